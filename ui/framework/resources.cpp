/*
 * Reads a tab-separated table from the compiled-in resources once, mapping integer ids to a type,
 * a resource path and an optional hot spot. The icon, bitmap and cursor loaders look rows up by id
 * and accept a row only when its type matches.
 */
#include "resources.h"

#include <QFile>
#include <QHash>
#include <QtMath>

namespace {

struct ResourceRow {
  QString type;
  QString file;
  QPoint hotSpot;
};

// The table is built on the first call and kept. If the file cannot be opened it stays empty, so
// every lookup fails.
const QHash<int, ResourceRow>& Rows() {
  static const QHash<int, ResourceRow> rows = [] {
    InitResources();
    QHash<int, ResourceRow> out;
    QFile file(QStringLiteral(":/resources.tsv"));
    if (!file.open(QIODevice::ReadOnly)) return out;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
      // Skips blank lines and lines starting with '#'. Fields are id, type, file, then an optional
      // hot-spot x and y. Rows with fewer than three fields are skipped, and a repeated id
      // replaces the earlier row.
      if (line.trimmed().isEmpty() || line.startsWith(u'#')) continue;
      const QStringList f = line.trimmed().split(u'\t');
      if (f.size() < 3) continue;
      ResourceRow row{f[1], QStringLiteral(":/") + f[2], {}};
      if (f.size() >= 5) row.hotSpot = QPoint(f[3].toInt(), f[4].toInt());
      out.insert(f[0].toInt(), row);
    }
    return out;
  }();
  return rows;
}

// Returns an empty string when the id is absent or its row has another type.
QString PathOf(int id, const QString& type) {
  const auto it = Rows().find(id);
  return it != Rows().end() && it->type == type ? it->file : QString();
}

}  // namespace

void InitResources() {
  // The resources live in a static library; nothing would pull them in
  // unless asked.
  static const bool done = [] {
    Q_INIT_RESOURCE(tarvik);
    return true;
  }();
  (void)done;
}

QIcon LoadIcon(int id) {
  const QString path = PathOf(id, QStringLiteral("ICON"));
  return path.isEmpty() ? QIcon() : QIcon(path);
}

QPixmap LoadBitmap(int id, qreal devicePixelRatio) {
  const QString path = PathOf(id, QStringLiteral("BITMAP"));
  if (path.isEmpty()) return {};
  QPixmap bitmap(path);
  // Rounds the ratio up to whole device pixels: at 1.25 the factor is 2, so a 16x16 bitmap becomes
  // 32x32 at ratio 2 and still covers 16x16 logical pixels.
  const int factor = qCeil(devicePixelRatio);
  if (factor <= 1 || bitmap.isNull()) return bitmap;
  bitmap = bitmap.scaled(bitmap.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  bitmap.setDevicePixelRatio(factor);
  return bitmap;
}

QCursor LoadCursor(int id) {
  const auto it = Rows().find(id);
  if (it == Rows().end() || it->type != u"CURSOR") return QCursor(Qt::ArrowCursor);
  const QPixmap image(it->file);
  if (image.isNull()) return QCursor(Qt::ArrowCursor);
  return QCursor(image, it->hotSpot.x(), it->hotSpot.y());
}
