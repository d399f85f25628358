#include "dialog_template.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>

#include "resources.h"

namespace {

bool ToInt(QStringView field, int& out) {
  bool ok = false;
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
  for (const auto& [name, value] : symbols) text.replace(u'{' + name + u'}', value);
  return text;
}

// Rounds a * b / c to the nearest integer, halves away from zero, as the
// platform's unit conversion does.
int MulDiv(int a, int b, int c) {
  const long long p = static_cast<long long>(a) * b;
  const long long q = (2 * (p < 0 ? -p : p) + c) / (2LL * c);
  return static_cast<int>(p < 0 ? -q : q);
}

}  // namespace

std::optional<DialogTemplate> ParseDialogTemplate(
    QStringView text, const std::vector<std::pair<QString, QString>>& symbols) {
  DialogTemplate tpl;
  bool haveDialog = false;
  for (QStringView line : text.split(u'\n')) {
    if (line.endsWith(u'\r')) line.chop(1);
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
    // id class text style x y w h
    ControlTemplate c;
    if (f.size() != 8 || !ToInt(f[0], c.id) || !ToStyle(f[3], c.style) || !ToRect(f, 4, c.rect))
      return std::nullopt;
    c.windowClass = f[1].toString();
    c.text = Expand(f[2].toString(), symbols);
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
