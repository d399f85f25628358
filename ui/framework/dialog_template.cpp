/*
 * Parses a tab-separated dialog template with one DIALOG row and one row per control, kept in file
 * order. Any malformed row fails the whole parse, and {NAME} placeholders in control texts are
 * expanded. LoadDialogTemplate reads the template from the resources by its identifier.
 */
#include "dialog_template.h"

#include <QFile>

#include "resources.h"

namespace {

bool ToInt(QStringView field, int& out) {
  bool ok = false;
  // Base 0 accepts decimal, 0x hexadecimal and leading-0 octal, so "010" reads as 8.
  out = field.trimmed().toInt(&ok, 0);
  return ok;
}

bool ToStyle(QStringView field, DWORD& out) {
  bool ok = false;
  out = static_cast<DWORD>(field.trimmed().toULong(&ok, 0));
  return ok;
}

bool ToRect(const QList<QStringView>& f, qsizetype first, QRect& out) {
  int x, y, w, h;
  if (!ToInt(f[first], x) || !ToInt(f[first + 1], y) || !ToInt(f[first + 2], w) ||
      !ToInt(f[first + 3], h))
    return false;
  out = QRect(x, y, w, h);
  return true;
}

QString Expand(QString text, const std::vector<std::pair<QString, QString>>& symbols) {
  // The pairs are applied in turn, so a value that contains another {NAME} can be expanded by a
  // later pair.
  for (const auto& [name, value] : symbols) text.replace(u'{' + name + u'}', value);
  return text;
}

}  // namespace

std::optional<DialogTemplate> ParseDialogTemplate(
    QStringView text, const std::vector<std::pair<QString, QString>>& symbols) {
  DialogTemplate tpl;
  bool haveDialog = false;
  for (QStringView line : text.split(u'\n')) {
    if (line.endsWith(u'\r')) line.chop(1);
    // Only lines that begin with # are comments; an indented # line is parsed as a row.
    if (line.trimmed().isEmpty() || line.startsWith(u'#')) continue;
    const QList<QStringView> f = line.split(u'\t');
    if (f[0] == u"DIALOG") {
      // DIALOG id caption style x y w h points face
      if (f.size() != 10 || !ToInt(f[1], tpl.id) || !ToStyle(f[3], tpl.style) ||
          !ToRect(f, 4, tpl.rect) || !ToInt(f[8], tpl.pointSize))
        return std::nullopt;
      tpl.caption = f[2].toString();
      tpl.faceName = f[9].toString();
      haveDialog = true;
      continue;
    }
    // id class text style x y w h page
    ControlTemplate c;
    if (f.size() != 9 || !ToInt(f[0], c.id) || !ToStyle(f[3], c.style) || !ToRect(f, 4, c.rect) ||
        f[8].trimmed().isEmpty())
      return std::nullopt;
    c.windowClass = f[1].toString();
    c.text = Expand(f[2].toString(), symbols);
    // A control row needs a non-blank page field, which is stored trimmed.
    c.page = f[8].trimmed().toString();
    tpl.controls.push_back(std::move(c));
  }
  if (!haveDialog) return std::nullopt;
  return tpl;
}

std::optional<DialogTemplate> LoadDialogTemplate(
    int id, const std::vector<std::pair<QString, QString>>& symbols) {
  InitResources();
  QFile file(QStringLiteral(":/dialog/%1.tsv").arg(id));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return ParseDialogTemplate(QString::fromUtf8(file.readAll()), symbols);
}
