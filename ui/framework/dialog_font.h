// The dialog font and the units it defines: which face the dialogs and boxes
// draw in, and how dialog units of a template turn into pixels of that face.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>

// The dialog font: `faceName` at `pointSize` when installed, else a Song/Ming
// face, else any font that covers Simplified Chinese.
QFont DialogFont(const QString& faceName, int pointSize);

// The font controls draw in when nobody chose one: the Song face at 9 points,
// as on the desktops this program's texts are written for.
QFont DefaultGuiFont();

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
