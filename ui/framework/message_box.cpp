#include "message_box.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QLabel>
#include <QScreen>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QtMath>

namespace {

// Plain text that reads like a static text but can be selected with the
// mouse and the keyboard. A word too long for the width, such as a path,
// breaks at any character; a copy gives back the text as it was given.
class MessageText final : public QTextEdit {
 public:
  MessageText(const QString& text, QWidget* parent) : QTextEdit(parent) {
    setObjectName(QStringLiteral("messageText"));
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The box's face shows through, and the text has a label's colour.
    viewport()->setAutoFillBackground(false);
    QPalette colours = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
      colours.setColor(group, QPalette::Text, colours.color(group, QPalette::WindowText));
    setPalette(colours);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    document()->setUndoRedoEnabled(false);
    document()->setDocumentMargin(0);
    setPlainText(text);
    FitLinesToInk();
  }

  bool hasHeightForWidth() const override { return true; }

  int heightForWidth(int width) const override {
    const std::unique_ptr<QTextDocument> doc(document()->clone());
    doc->setTextWidth(width);
    return qCeil(doc->size().height());
  }

  // One line per paragraph, as wide as the widest.
  QSize sizeHint() const override {
    const int width = NaturalWidth();
    return {width, heightForWidth(width)};
  }

  // The box gives the text what it can of its natural width; this is only a
  // floor for a box on a very narrow screen.
  QSize minimumSizeHint() const override {
    const int width = qMin(NaturalWidth(), fontMetrics().averageCharWidth() * 20);
    return {width, heightForWidth(width)};
  }

 protected:
  void changeEvent(QEvent* event) override {
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
      FitLinesToInk();
      updateGeometry();
    }
  }

 private:
  int NaturalWidth() const {
    const std::unique_ptr<QTextDocument> doc(document()->clone());
    doc->setTextWidth(-1);
    return qCeil(doc->idealWidth());
  }

  // A line is as tall as the font's ascent and descent, yet some faces draw
  // past them: the Song/Ming face at 9 points puts the underscore wholly
  // below its descent. Each line gets room for the ink of the text's glyphs,
  // so that the last line keeps its underscores and lines never touch.
  void FitLinesToInk() {
    const QFontMetricsF fm(font());
    QString glyphs = toPlainText();
    glyphs.replace(u'\n', u' ');
    const QRectF ink = fm.tightBoundingRect(glyphs);
    const qreal above = qMax(0.0, std::ceil(-ink.top() - fm.ascent()));
    const qreal below = qMax(0.0, std::ceil(ink.bottom() - fm.descent()));

    QTextFrameFormat frame = document()->rootFrame()->frameFormat();
    frame.setTopMargin(above);
    document()->rootFrame()->setFrameFormat(frame);
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    QTextBlockFormat lines;
    lines.setLineHeight(above + below, QTextBlockFormat::LineDistanceHeight);
    all.mergeBlockFormat(lines);
  }
};

// The toolkit's box sizes itself again whenever it lays out; this one then
// takes the width its text asks for, up to two thirds of the owner's screen,
// and the height the text needs at that width.
class FittedMessageBox final : public QMessageBox {
 public:
  FittedMessageBox(Icon icon, const QString& caption, const QString& text, QWidget* owner)
      : QMessageBox(icon, caption, text, QMessageBox::Ok, owner),
        m_text(new MessageText(text, this)),
        m_captionWidth(CaptionRoom(fontMetrics(), caption)) {
    setTextFormat(Qt::PlainText);
    setDefaultButton(QMessageBox::Ok);
    Fit();
  }

 protected:
  bool event(QEvent* event) override {
    const bool result = QMessageBox::event(event);
    if (event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest) {
      const QSize given = size();
      Fit();
      // The box was just centred over its owner at the size the toolkit
      // chose; centre it again at this one, unless someone placed it.
      if (event->type() == QEvent::Show && size() != given && !testAttribute(Qt::WA_Moved))
        adjustPosition(parentWidget());
    }
    return result;
  }

 private:
  // Puts the text field where the box's own label was; the label stays,
  // hidden, holding the text for whoever asks the box. Below the buttons, a
  // spacer makes the box wide enough that the window manager need not cut
  // the caption short; the allowance is for the title bar's icon and
  // buttons. The box lays itself out anew when its style changes, so this
  // may have to be done again.
  void Arrange() {
    auto* grid = qobject_cast<QGridLayout*>(layout());
    auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!grid || !label || grid->indexOf(m_text) >= 0) return;
    label->hide();
    delete grid->replaceWidget(label, m_text);
    grid->setAlignment(m_text, Qt::AlignVCenter);
    grid->addItem(new QSpacerItem(m_captionWidth, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }

  void Fit() {
    Arrange();
    QLayout* grid = layout();
    if (!grid) return;
    grid->activate();
    const QWidget* anchor = parentWidget() ? parentWidget() : this;
    const QScreen* screen = anchor->screen();
    const int limit = screen ? screen->availableGeometry().width() * 2 / 3 : QWIDGETSIZE_MAX;
    // On a screen too narrow for the caption's room, the caption gives way.
    const int width = qMin(grid->totalSizeHint().width(), limit);
    setFixedSize(width, grid->hasHeightForWidth() ? heightForWidth(width)
                                                  : grid->totalSizeHint().height());
  }

  MessageText* m_text;
  int m_captionWidth;
};

}  // namespace

int CaptionRoom(const QFontMetrics& metrics, const QString& caption) {
  return metrics.horizontalAdvance(caption) * 5 / 4 + 120;
}

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* owner, const QString& text,
                                            const QString& caption, MessageIcon icon) {
  const QMessageBox::Icon qicon = icon == MessageIcon::kInformation   ? QMessageBox::Information
                                  : icon == MessageIcon::kExclamation ? QMessageBox::Warning
                                                                      : QMessageBox::NoIcon;
  return std::make_unique<FittedMessageBox>(qicon, caption, text, owner);
}
