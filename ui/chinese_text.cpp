/*
 * Looks up the Chinese for an English text in a catalog loaded once from the compiled-in resource.
 * A missing resource or text gives back the English unchanged.
 */
#include "chinese_text.h"

#include <QFile>

#include "framework/resources.h"
#include "message_catalog.h"

const char* ChineseText(const char* english) {
  static const MessageCatalog catalog = [] {
    InitResources();
    QFile file(QStringLiteral(":/catalog/zh_CN.mo"));
    return MessageCatalog(file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string());
  }();
  const char* chinese = catalog.Find(english);
  return chinese != nullptr ? chinese : english;
}
