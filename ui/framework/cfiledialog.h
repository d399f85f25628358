// The standard open and save dialogs, set up the way the platform's file
// dialog class is: default extension, initial file name, flags and a filter
// string of "label|patterns|...||" pairs.
#pragma once

#include <QString>

#include "shell.h"
#include "win_defs.h"

class QWidget;

inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;

class CFileDialog {
 public:
  CFileDialog(bool openFileDialog, const QString& defaultExt, const QString& fileName, DWORD flags,
              const QString& filter, QWidget* parent);

  // IDOK or IDCANCEL.
  int DoModal();
  // The chosen file after IDOK, the initial file name after IDCANCEL.
  QString GetPathName() const { return m_pathName; }

  const FileDialogRequest& request() const { return m_request; }

 private:
  FileDialogRequest m_request;
  QWidget* m_parent;
  QString m_pathName;
};

// Splits a filter string into its entries. Patterns are translated to this
// platform: "*.*" means every file, with or without a dot.
void ParseFileFilter(const QString& filter, QStringList& labels, QStringList& nameFilters);
