#include "dialog_font.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

namespace {

// Rounds a * b / c to the nearest integer, halves away from zero, as the
// platform's unit conversion does.
int MulDiv(int a, int b, int c) {
  const long long p = static_cast<long long>(a) * b;
  const long long q = (2 * (p < 0 ? -p : p) + c) / (2LL * c);
  return static_cast<int>(p < 0 ? -q : q);
}

}  // namespace

QFont DialogFont(const QString& faceName, int pointSize) {
  const QStringList families = QFontDatabase::families();
  QString family;
  // The template names the face by its Chinese name; the same font may be
  // installed under its Latin one.
  for (const QString& wanted : {faceName, QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                                QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL SungtiL GB")}) {
    if (families.contains(wanted, Qt::CaseInsensitive)) {
      family = wanted;
      break;
    }
  }
  if (family.isEmpty()) {
    const QStringList cjk = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    if (!cjk.isEmpty()) family = cjk.first();
  }
  QFont font;
  if (!family.isEmpty()) font.setFamily(family);
  font.setPointSize(pointSize);
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  return font;
}

QFont DefaultGuiFont() { return DialogFont(QStringLiteral(u"宋体"), 9); }

BaseUnits BaseUnitsFromMetrics(int widthOf52Letters, int height) {
  return {(widthOf52Letters / 26 + 1) / 2, height};
}

BaseUnits BaseUnitsForFont(const QFont& font) {
  const QFontMetrics fm(font);
  const int width =
      fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return BaseUnitsFromMetrics(width, fm.ascent() + fm.descent());
}

QRect MapDialogRect(const QRect& r, BaseUnits u) {
  return QRect(MulDiv(r.x(), u.cx, 4), MulDiv(r.y(), u.cy, 8), MulDiv(r.width(), u.cx, 4),
               MulDiv(r.height(), u.cy, 8));
}
