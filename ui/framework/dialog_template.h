// Dialog templates: the controls of a dialog, their identifiers, texts, styles
// and positions in dialog units, kept as data in the program's resources and
// turned into widgets by CDialog.
#pragma once

#include <QFont>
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

// Dialog base units: the average character width and the character height of
// the dialog font, in pixels.
struct BaseUnits {
  int cx = 0;
  int cy = 0;
  bool operator==(const BaseUnits&) const = default;
};

// As the platform measures them: the width of the 52 Latin letters averaged
// and rounded, and the full cell height (ascent + descent).
BaseUnits BaseUnitsFromMetrics(int widthOf52Letters, int height);
BaseUnits BaseUnitsForFont(const QFont& font);

// Dialog units to pixels: x * cx / 4 and y * cy / 8, each rounded.
QRect MapDialogRect(const QRect& dialogUnits, BaseUnits units);

// The dialog font: `faceName` at `pointSize` when installed, else a Song/Ming
// face, else any font that covers Simplified Chinese.
QFont DialogFont(const QString& faceName, int pointSize);

// The font controls draw in when nobody chose one: the Song face at 9 points,
// as on the desktops this program's texts are written for.
QFont DefaultGuiFont();
