#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QPushButton>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextEdit>

#include "framework/dialog_font.h"
#include "framework/message_box.h"

namespace {

const QString kCaption = QStringLiteral(u"TarvikHTML编辑器--加密压缩");

// A path of `length` characters with no spaces and few slashes: the glyphs
// that reach lowest, and folder names too long to break between words.
QString LongPath(int length) {
  QString path = QStringLiteral("/tmp/");
  while (path.size() < length - 5) path += QStringLiteral("no_such_gjpqy_folder_name_");
  path.truncate(length - 5);
  return path + QStringLiteral(".html");
}

// Pixels dark enough to be ink on the box's light face.
int InkPixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += qGray(image.pixel(x, y)) < 128;
  return count;
}

// The boxes draw in the dialog font, which the program makes the
// application's font.
class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QApplication::setFont(DefaultGuiFont());
    owner.resize(360, 230);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
  }
  void TearDown() override { QApplication::setFont(m_savedFont); }

  // Shown as exec() would show it, without waiting for the user.
  std::unique_ptr<QMessageBox> Show(const QString& text,
                                    MessageIcon icon = MessageIcon::kExclamation) {
    auto box = MakeMessageBox(&owner, text, kCaption, icon);
    box->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    return box;
  }

  static QTextEdit* Text(QMessageBox& box) { return box.findChild<QTextEdit*>(); }

  // The ink of the text as the field draws it, against the same text drawn
  // with room to spare all round: any glyph cut at an edge shows as a
  // difference.
  static void ExpectNoInkCut(QMessageBox& box) {
    QTextEdit* field = Text(box);
    const QRect area = field->geometry();
    const QImage shown = box.grab(area).toImage();

    const std::unique_ptr<QTextDocument> doc(field->document()->clone());
    doc->setTextWidth(field->viewport()->width());
    // In device pixels, as the grab is.
    const qreal ratio = shown.devicePixelRatio();
    QImage roomy((QSizeF(area.size() + QSize(40, 40)) * ratio).toSize(), QImage::Format_RGB32);
    roomy.setDevicePixelRatio(ratio);
    roomy.fill(box.palette().color(QPalette::Window));
    QPainter painter(&roomy);
    painter.translate(20, 20);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, field->palette().color(QPalette::Text));
    doc->documentLayout()->draw(&painter, context);
    painter.end();

    EXPECT_GT(InkPixels(roomy), 0);
    EXPECT_EQ(InkPixels(shown), InkPixels(roomy)) << field->toPlainText().toStdString();
  }

  QWidget owner;

 private:
  const QFont m_savedFont = QApplication::font();
};

}  // namespace

TEST_F(MessageBoxTest, EveryGlyphIsWholeDescendersIncluded) {
  const QString texts[] = {
      QStringLiteral("_gjpqy"),
      QStringLiteral("____"),
      QStringLiteral(u"无法读取源文件!!\n/home/user/no_such_file.html: No such file or directory"),
      QStringLiteral(u"保存路径不能为空!!"),
  };
  for (const QString& text : texts) {
    SCOPED_TRACE(text.toStdString());
    auto box = Show(text);
    QTextEdit* field = Text(*box);
    ASSERT_TRUE(field);
    // One line holds the font's whole cell and every pixel of its glyphs.
    const QFontMetrics fm(field->font());
    const int lines = text.count(u'\n') + 1;
    EXPECT_GE(field->contentsRect().height(), lines * (fm.ascent() + fm.descent()));
    if (lines == 1) {
      EXPECT_GE(field->contentsRect().height(), fm.boundingRect(text).height());
    }
    ExpectNoInkCut(*box);
  }
}

TEST_F(MessageBoxTest, LongPathWrapsWithinTwoThirdsOfTheScreen) {
  const QString texts[] = {
      QStringLiteral(u"无法读取源文件!!\n") + LongPath(300) +
          QStringLiteral(": No such file or directory"),
      QString(300, u'_'),  // not one place to break between words
  };
  const int screenWidth = owner.screen()->availableGeometry().width();
  for (const QString& text : texts) {
    SCOPED_TRACE(text.toStdString());
    auto box = Show(text);
    QTextEdit* field = Text(*box);
    EXPECT_LE(box->width(), screenWidth * 2 / 3);
    EXPECT_TRUE(box->rect().contains(field->geometry())) << "the field lies inside the box";
    // Every line within the field, every line on show.
    field->document()->setTextWidth(field->viewport()->width());
    EXPECT_LE(field->document()->size().width(), field->viewport()->width());
    EXPECT_LE(field->document()->size().height(), field->viewport()->height());
    EXPECT_GT(field->document()->documentLayout()->documentSize().height(),
              3 * QFontMetrics(field->font()).height())
        << "wrapped onto several lines";
    ExpectNoInkCut(*box);
  }
}

TEST_F(MessageBoxTest, ShortTextKeepsItsLinesAndItsWidth) {
  const QString text = QStringLiteral(u"文件压缩完毕!!");
  auto box = Show(text, MessageIcon::kInformation);
  QTextEdit* field = Text(*box);
  EXPECT_EQ(field->document()->begin().layout()->lineCount(), 1);
  EXPECT_LT(box->width(), owner.screen()->availableGeometry().width() / 2);
}

TEST_F(MessageBoxTest, TextCanBeSelectedAndCopiedExactly) {
  const QString path = QStringLiteral("/home/user/a_very_long_folder_name/") + LongPath(200);
  const QString text = QStringLiteral(u"无法读取源文件!!\n") + path;
  auto box = Show(text);
  QTextEdit* field = Text(*box);
  EXPECT_EQ(field->toPlainText(), text);
  EXPECT_TRUE(field->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_TRUE(field->textInteractionFlags() & Qt::TextSelectableByKeyboard);
  EXPECT_FALSE(field->textInteractionFlags() & Qt::TextEditable);

  // By keyboard: into the field, everything, copy.
  field->setFocus();
  QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), text)
      << "no break marks, no line ends of the wrapping";

  // By mouse: a drag over the second paragraph's first line selects the start of
  // the path. (A press inside the old selection would start dragging it.)
  field->moveCursor(QTextCursor::Start);
  QTextCursor start = field->textCursor();
  start.setPosition(text.indexOf(u'/'));
  const QPoint from = field->cursorRect(start).center();
  const QPoint to(field->viewport()->width() - 2, from.y());
  QTest::mousePress(field->viewport(), Qt::LeftButton, {}, from);
  // A move with the button held, which QTest does not send.
  QMouseEvent drag(QEvent::MouseMove, to, field->viewport()->mapToGlobal(to), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(field->viewport(), &drag);
  QTest::mouseRelease(field->viewport(), Qt::LeftButton, {}, to);
  const QString selected = field->textCursor().selectedText();
  EXPECT_GT(selected.size(), 10);
  EXPECT_TRUE(path.startsWith(selected)) << selected.toStdString();
}

TEST_F(MessageBoxTest, KeepsCaptionIconOneOkButtonPlainTextAndModality) {
  const struct {
    MessageIcon icon;
    QMessageBox::Icon shown;
  } cases[] = {{MessageIcon::kExclamation, QMessageBox::Warning},
               {MessageIcon::kInformation, QMessageBox::Information},
               {MessageIcon::kNone, QMessageBox::NoIcon}};
  for (const auto& c : cases) {
    const QString text = QStringLiteral("<b>not bold</b> & no_such_file.html");
    auto box = Show(text, c.icon);
    EXPECT_EQ(box->windowTitle(), kCaption);
    EXPECT_EQ(box->icon(), c.shown);
    EXPECT_EQ(box->parentWidget(), &owner);
    EXPECT_TRUE(box->isModal());
    EXPECT_EQ(box->text(), text);
    EXPECT_EQ(Text(*box)->toPlainText(), text) << "plain text, shown as it is";
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->standardButton(box->buttons().first()), QMessageBox::Ok);
    EXPECT_EQ(box->defaultButton(), box->buttons().first());
    EXPECT_EQ(QApplication::focusWidget(), box->buttons().first()) << "Enter or Space dismisses it";
    // Wide enough for the caption with the title bar's icon and buttons.
    EXPECT_GE(box->width(), box->fontMetrics().horizontalAdvance(kCaption) * 5 / 4 + 120);
  }
}

TEST_F(MessageBoxTest, EscapeClosesItFromTheText) {
  auto box = Show(QStringLiteral("/tmp/no_such_file.html"));
  Text(*box)->setFocus();
  QTest::keyClick(Text(*box), Qt::Key_Escape);
  EXPECT_FALSE(box->isVisible());
}
