/*
 * Builds a file dialog request once, in the constructor, and DoModal passes it to the current
 * shell. The chosen path replaces the initial file name only when the shell returns one.
 * ParseFileFilter fills the request's labels and Qt name filters from the pipe-separated filter
 * string.
 */
#include "cfiledialog.h"

CFileDialog::CFileDialog(bool openFileDialog, const QString& defaultExt, const QString& fileName,
                         DWORD flags, const QString& filter, QWidget* parent)
    : m_parent(parent), m_pathName(fileName) {
  m_request.open = openFileDialog;
  m_request.initialPath = fileName;
  m_request.defaultSuffix = defaultExt;
  // The overwrite prompt is set only for save dialogs; an open dialog ignores the flag.
  m_request.overwritePrompt = !openFileDialog && (flags & OFN_OVERWRITEPROMPT);
  ParseFileFilter(filter, m_request.filterLabels, m_request.nameFilters);
}

int CFileDialog::DoModal() {
  const std::optional<QString> chosen = Shell::Current().FileDialog(m_parent, m_request);
  if (!chosen) return IDCANCEL;
  m_pathName = *chosen;
  return IDOK;
}

void ParseFileFilter(const QString& filter, QStringList& labels, QStringList& nameFilters) {
  labels.clear();
  nameFilters.clear();
  const QStringList parts = filter.split(u'|');
  // Entries are read as label and patterns pairs. For example, "Text|*.txt;*.*||" gives the label
  // Text and the filter "Text (*.txt *)", and then the empty label ends the loop.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty()) break;  // the "||" that ends the list
    QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
    for (QString& p : patterns) {
      p = p.trimmed();
      if (p == u"*.*") p = QStringLiteral("*");
    }
    labels << parts[i];
    // Qt takes the patterns from the last parentheses and, with the details
    // hidden, shows the label before them unchanged.
    nameFilters << parts[i] + QStringLiteral(" (") + patterns.join(u' ') + u')';
  }
}
