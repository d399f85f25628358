// Dialog templates: the controls of a dialog, their identifiers, texts, styles
// and positions in dialog units, kept as data in the program's resources and
// turned into widgets by CDialog.
#pragma once

#include <QRect>
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

#include "win_defs.h"

struct ControlTemplate {
  int id = 0;
  QString windowClass;  // "Button", "Edit", "Static", "SysTabControl32", ...
  QString text;
  DWORD style = 0;
  QRect rect;  // dialog units
  // The tab page that shows the control, by name; a control on every page
  // names a page nobody hides ("both" in the main dialog).
  QString page;
};

struct DialogTemplate {
  int id = 0;
  QString caption;
  DWORD style = 0;
  QRect rect;  // dialog units
  int pointSize = 0;
  QString faceName;
  std::vector<ControlTemplate> controls;  // template order: creation and keyboard order
};

// Reads the tab-separated table format of res/dialog<id>.tsv; nullopt when a
// row is malformed or the dialog row is missing. `{NAME}` in a control text is
// replaced by the value the caller gives for NAME.
std::optional<DialogTemplate> ParseDialogTemplate(
    QStringView text, const std::vector<std::pair<QString, QString>>& symbols = {});

// Loads template `id` from the compiled-in resources.
std::optional<DialogTemplate> LoadDialogTemplate(
    int id, const std::vector<std::pair<QString, QString>>& symbols = {});
