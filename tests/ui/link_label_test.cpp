/*
 * Checks CLinkLabel on its own in a small window, and the labels the main dialog sets up with it.
 * The fixture places a label on a Backdrop window that counts presses, so each test can tell
 * whether a click was taken by the label or fell through to the window. The RecordingShell
 * collects the text each link click opens. The tests pin down the default look, chained setters,
 * underline toggling, the drawn underline, and when clicks open text and the link cursor applies.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include "framework/dialog_font.h"
#include "framework/resources.h"
#include "link_label.h"
#include "main_dlg.h"
#include "recording_shell.h"

namespace {

// A window that counts the presses that reach it.
class Backdrop : public QWidget {
 public:
  // Counts only presses the window itself receives, not presses a child widget takes.
  int presses = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override { ++presses; }
};

class LinkLabelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(200, 60);
    label.setParent(&window);
    label.setGeometry(10, 10, 150, 12);
    label.setText(QStringLiteral("someone@example.org"));
    window.show();
    // Waits until the window is exposed, so the synthesised clicks reach a mapped window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  // Clicks through the window, so that whatever the pointer is over gets it.
  void ClickLabel() {
    // The click goes to the window's handle at the label's centre. It reaches the label only while
    // the label accepts mouse events; otherwise the Backdrop gets it.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, label.geometry().center());
  }

  RecordingShell shell;
  Backdrop window;
  CLinkLabel label;
};

}  // namespace

TEST_F(LinkLabelTest, UntouchedLabelUsesDesktopColoursAndFontAndIgnoresTheMouse) {
  const QColor text = QApplication::palette().color(QPalette::WindowText);
  EXPECT_EQ(ColorFromRef(label.textColor()), text);
  EXPECT_EQ(label.palette().color(QPalette::WindowText), text);
  EXPECT_EQ(label.font().family(), DefaultGuiFont().family());
  EXPECT_FALSE(label.font().underline());
  EXPECT_FALSE(label.isLink());
  // An untouched label is transparent to the mouse, which is why the click below reaches the
  // window.
  EXPECT_TRUE(label.testAttribute(Qt::WA_TransparentForMouseEvents));

  ClickLabel();
  EXPECT_TRUE(shell.opened.isEmpty());
  EXPECT_EQ(window.presses, 1) << "the click falls through to the window";
}

TEST_F(LinkLabelTest, SettersChainAndApply) {
  const QCursor hand = LoadCursor(IDC_LINK_HAND);
  CLinkLabel& chained =
      label.SetLink(true).SetTextColor(RGB(0, 0, 255)).SetFontUnderline(true).SetLinkCursor(&hand);
  EXPECT_EQ(&chained, &label);
  // RGB packs red into the low byte and blue into the third, so RGB(0, 0, 255) is 0x00FF0000.
  EXPECT_EQ(label.textColor(), 0x00FF0000u);
  EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(0, 0, 255));
  EXPECT_TRUE(label.font().underline());
  EXPECT_EQ(label.cursor().shape(), Qt::BitmapCursor);
  EXPECT_EQ(label.cursor().hotSpot(), QPoint(6, 0));
}

TEST_F(LinkLabelTest, UnderlineTwiceIsOneUnderlineAndOffGivesThePlainFontBack) {
  // Setting underline twice must not stack, and clearing it must give back a font equal to the one
  // before, not just one with underline off.
  const QFont plain = label.font();
  label.SetFontUnderline(true).SetFontUnderline(true);
  EXPECT_TRUE(label.font().underline());
  label.SetFontUnderline(false);
  EXPECT_EQ(label.font(), plain);
}

TEST_F(LinkLabelTest, UnderlineIsDrawnInsideAOneLineLabel) {
  // The height is exactly the font's line height, so an underline drawn below the label's box
  // would be clipped and the test would fail.
  label.setGeometry(10, 10, 150, QFontMetrics(label.font()).height());
  label.SetTextColor(RGB(0, 0, 255)).SetFontUnderline(true);
  const QImage image = label.grab().toImage();
  // Some row has blue pixels across most of the text's width: the underline.
  const int textWidth = QFontMetrics(label.font()).horizontalAdvance(label.text());
  int widest = 0;
  for (int y = 0; y < image.height(); ++y) {
    int run = 0;
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // A pixel counts as blue when blue is high and red and green are low, which allows for
      // softened edges. The run counts consecutive blue pixels in a row and resets on any other
      // colour.
      run = (c.blue() > 200 && c.red() < 80 && c.green() < 80) ? run + 1 : 0;
      widest = qMax(widest, run);
    }
  }
  // Needs 90% of the text width; e.g. text 120 pixels wide needs a run of 108.
  EXPECT_GE(widest, textWidth * 9 / 10);
}

// The text is read at click time: each click opens what setText last gave, including an empty
// string, and none of the clicks reach the window.
TEST_F(LinkLabelTest, LinkModeOpensTheTextHeldAtTheMomentOfTheClick) {
  label.SetLink(true);
  ClickLabel();
  label.setText(QStringLiteral("https://tarvik.example.org/"));
  ClickLabel();
  label.setText(QString());
  ClickLabel();
  EXPECT_EQ(shell.opened, (QStringList{QStringLiteral("someone@example.org"),
                                       QStringLiteral("https://tarvik.example.org/"), QString()}));
  EXPECT_EQ(window.presses, 0);
}

TEST_F(LinkLabelTest, LinkModeOffAgainStopsClicksAndTheCursor) {
  const QCursor hand = LoadCursor(IDC_LINK_HAND);
  label.SetLinkCursor(&hand);
  // Outside link mode the cursor is only stored; the widget cursor is set when link mode turns on
  // and unset when it turns off.
  EXPECT_FALSE(label.testAttribute(Qt::WA_SetCursor)) << "no link cursor outside link mode";
  label.SetLink(true);
  EXPECT_EQ(label.cursor().shape(), Qt::BitmapCursor);
  label.SetLink(false);
  EXPECT_FALSE(label.testAttribute(Qt::WA_SetCursor));
  EXPECT_TRUE(label.testAttribute(Qt::WA_TransparentForMouseEvents));
  ClickLabel();
  EXPECT_TRUE(shell.opened.isEmpty());
  EXPECT_EQ(window.presses, 1);
}

TEST_F(LinkLabelTest, LinkWithoutCursorKeepsTheOrdinaryCursorAndStillOpens) {
  label.SetLink(true);
  EXPECT_FALSE(label.testAttribute(Qt::WA_SetCursor));
  ClickLabel();
  // Without a link cursor the widget keeps its ordinary cursor, but a click still opens exactly
  // one text.
  EXPECT_EQ(shell.opened.size(), 1);
}

TEST(MainDialogLabels, AuthorAndMailCaptionBlueLinkBlueUnderlinedWithHand) {
  RecordingShell shell;
  CMainDlg dlg;
  ASSERT_TRUE(dlg.Create());
  const QColor blue(0, 0, 255);
  // The author and mail-caption labels are blue but plain: not links and not underlined.
  for (const CLinkLabel* label : {&dlg.authorLabel(), &dlg.emailCaptionLabel()}) {
    EXPECT_EQ(label->palette().color(QPalette::WindowText), blue);
    EXPECT_FALSE(label->font().underline());
    EXPECT_FALSE(label->isLink());
  }
  const CLinkLabel& mail = dlg.emailLinkLabel();
  EXPECT_EQ(dlg.GetDlgItem(IDC_EMAIL), &mail);
  EXPECT_EQ(mail.palette().color(QPalette::WindowText), blue);
  EXPECT_TRUE(mail.font().underline());
  EXPECT_TRUE(mail.isLink());
  EXPECT_EQ(mail.cursor().shape(), Qt::BitmapCursor);
  EXPECT_EQ(mail.cursor().hotSpot(), QPoint(6, 0));
  // The mail link's cursor is a 32 by 32 bitmap with hot spot 6,0, matching what the fixture tests
  // see from IDC_LINK_HAND.
  EXPECT_EQ(mail.cursor().pixmap().size(), QSize(32, 32));
  EXPECT_EQ(dlg.GetDlgItem(IDC_AUTHOR), &dlg.authorLabel());
  EXPECT_EQ(dlg.authorLabel().text(), QStringLiteral(u"作者:  Dravel"));
}
