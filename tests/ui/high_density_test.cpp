// What a high-density screen changes. These run at whatever density the
// suite runs at; ctest runs the whole suite once more at twice the density,
// where each logical pixel is two by two device pixels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QtMath>

#include "framework/cstatic.h"
#include "framework/ctabctrl.h"
#include "framework/resources.h"
#include "main_dlg.h"
#include "recording_shell.h"

namespace {

// Whether `image` is `original` with each pixel a factor x factor square.
bool IsBlownUp(const QImage& image, const QImage& original, int factor) {
  if (image.size() != original.size() * factor) return false;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != original.pixel(x / factor, y / factor)) return false;
  return true;
}

}  // namespace

TEST(HighDensity, ABitmapKeepsItsSizeAndEachPixelBecomesASquare) {
  const QImage original = LoadBitmap(IDB_BANNER).toImage();
  ASSERT_EQ(original.size(), QSize(88, 31));
  const struct {
    qreal ratio;
    int factor;
  } cases[] = {{1, 1}, {1.25, 2}, {1.5, 2}, {2, 2}, {3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ratio);
    const QPixmap bitmap = LoadBitmap(IDB_BANNER, c.ratio);
    EXPECT_EQ(bitmap.devicePixelRatio(), c.factor);
    EXPECT_EQ(bitmap.deviceIndependentSize().toSize(), QSize(88, 31));
    EXPECT_TRUE(IsBlownUp(bitmap.toImage(), original, c.factor));
  }
}

class HighDensityDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dlg.Create());
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  }

  RecordingShell shell;
  CMainDlg dlg;
};

// On screen, the banner is the bitmap pixel for pixel, blown up to the
// screen's density: whole, and sharp rather than smoothed.
TEST_F(HighDensityDialogTest, TheBannerIsDrawnWholeAndSharp) {
  auto* banner = dlg.DlgItem<QLabel>(IDB_BANNER);
  ASSERT_TRUE(banner);
  const int factor = qCeil(dlg.devicePixelRatioF());
  EXPECT_EQ(banner->size(), QSize(88, 31));
  const QImage shown = banner->grab().toImage();
  ASSERT_EQ(shown.devicePixelRatio(), dlg.devicePixelRatioF());
  EXPECT_TRUE(IsBlownUp(shown, LoadBitmap(IDB_BANNER).toImage(), factor))
      << "at " << dlg.devicePixelRatioF() << "x";
}

TEST_F(HighDensityDialogTest, EveryTextFitsItsControl) {
  for (const ControlTemplate& row : dlg.dialogTemplate().controls) {
    SCOPED_TRACE(row.id);
    QWidget* control = dlg.GetDlgItem(row.id);
    const QFontMetrics fm(control->font());
    if (auto* label = qobject_cast<CStatic*>(control); label && !label->text().isEmpty()) {
      EXPECT_LE(fm.horizontalAdvance(label->text()), label->width());
      EXPECT_LE(fm.height(), label->height());
    } else if (auto* button = qobject_cast<QPushButton*>(control);
               button && !button->size().isEmpty()) {
      EXPECT_LT(fm.horizontalAdvance(button->text()), button->width());
      EXPECT_LT(fm.height(), button->height());
    }
  }
  auto* tabs = dlg.DlgItem<CTabCtrl>(IDC_PAGE_TABS);
  const QTabBar* bar = tabs->tabBar();
  EXPECT_TRUE(tabs->rect().contains(bar->geometry()));
  for (int i = 0; i < bar->count(); ++i) {
    EXPECT_TRUE(bar->rect().contains(bar->tabRect(i))) << i;
    EXPECT_LT(bar->fontMetrics().horizontalAdvance(bar->tabText(i)), bar->tabRect(i).width()) << i;
  }
}
