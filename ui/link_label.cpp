#include "link_label.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include "framework/dialog_font.h"
#include "framework/shell.h"

namespace {

// %1 is the label's text. The link in this program is an e-mail address;
// any other target gets the plain text.
constexpr char16_t kMailFailed[] = u"无法给 %1 写邮件。\n请检查是否安装了邮件程序。";
constexpr char16_t kOpenFailed[] = u"无法打开 %1。";

COLORREF RefFromColor(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

}  // namespace

// The desktop's colours and font are read once, here; later changes are not
// followed.
CLinkLabel::CLinkLabel(QWidget* parent)
    : CStatic(parent),
      m_textColor(RefFromColor(QApplication::palette().color(QPalette::WindowText))),
      // The dialog's face colour: what the button face is where dialogs
      // are drawn in it.
      m_background(QApplication::palette().color(QPalette::Window)),
      m_fontDescription(DefaultGuiFont()) {
  setFont(m_fontDescription);
  setAutoFillBackground(true);
  ApplyColors();
}

CLinkLabel& CLinkLabel::SetTextColor(COLORREF color) {
  m_textColor = color;
  ApplyColors();
  RepaintNow();
  return *this;
}

CLinkLabel& CLinkLabel::SetFontUnderline(bool underline) {
  m_fontDescription.setUnderline(underline);
  setFont(m_fontDescription);
  RepaintNow();
  return *this;
}

CLinkLabel& CLinkLabel::SetLink(bool link) {
  ModifyStyle(link ? 0 : SS_NOTIFY, link ? SS_NOTIFY : 0);
  return *this;
}

CLinkLabel& CLinkLabel::SetLinkCursor(const QCursor* cursor) {
  m_linkCursor = cursor;
  ApplyCursor();
  return *this;
}

// Only a label in link mode gets mouse presses at all.
void CLinkLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) OpenText();
  CStatic::mousePressEvent(event);
  event->accept();  // the label's click: the window underneath never sees it
}

// Tells the user, over the label's window and in its caption, when the
// desktop has nothing to open the text with.
void CLinkLabel::OpenText() {
  const QString target = text();
  if (Shell::Current().Open(target)) return;
  const bool mail = UrlForTarget(target).scheme() == u"mailto";
  Shell::Current().MessageBox(window(),
                              QString::fromUtf16(mail ? kMailFailed : kOpenFailed).arg(target),
                              window()->windowTitle(), MessageIcon::kExclamation);
}

// Text on the background brush, no text background of its own. The underline
// is drawn by hand: a 9-point Song face fills the whole 8-unit line, and the
// font's own underline would fall just below the control.
void CLinkLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), m_background);
  QFont plain = font();
  plain.setUnderline(false);
  painter.setFont(plain);
  painter.setPen(ColorFromRef(m_textColor));
  const QFontMetrics fm(plain);
  painter.drawText(0, fm.ascent(), text());
  if (font().underline()) {
    const int y = qMin(fm.ascent() + qMax(1, fm.underlinePos()), height() - 1);
    painter.drawLine(0, y, qMin(width(), fm.horizontalAdvance(text())) - 1, y);
  }
}

void CLinkLabel::OnStyleChanged(DWORD oldStyle, DWORD newStyle) {
  CStatic::OnStyleChanged(oldStyle, newStyle);
  ApplyCursor();
}

void CLinkLabel::ApplyColors() {
  QPalette p = palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    p.setColor(group, QPalette::WindowText, ColorFromRef(m_textColor));
    p.setColor(group, QPalette::Window, m_background);
  }
  setPalette(p);
}

void CLinkLabel::ApplyCursor() {
  if (isLink() && m_linkCursor)
    setCursor(*m_linkCursor);
  else
    unsetCursor();
}

void CLinkLabel::RepaintNow() {
  if (isVisible()) repaint();
}
