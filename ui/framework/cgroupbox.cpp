/*
 * Draws an etched frame whose top edge runs through the middle of the title's text line; setText
 * stores the title and schedules a repaint.
 */
#include "cgroupbox.h"

#include <QPainter>

CGroupBox::CGroupBox(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
}

void CGroupBox::setText(const QString& text) {
  m_text = text;
  update();
}

void CGroupBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QFontMetrics fm(font());
  // Half the line height, so the frame's top line crosses the middle of the title text.
  const int top = fm.height() / 2;
  const QRect frame = rect().adjusted(0, top, -1, -1);
  // Etched: a shadow line with a highlight just inside and below it.
  painter.setPen(palette().color(QPalette::Light));
  painter.drawRect(frame.translated(1, 1).adjusted(0, 0, -1, -1));
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(frame.adjusted(0, 0, -1, -1));
  if (m_text.isEmpty()) return;
  const int left = fm.averageCharWidth() + 2;
  const QRect title(left, 0, fm.horizontalAdvance(m_text) + 4, fm.height());
  // Filling the title box with the window colour blanks out the frame lines behind the text.
  painter.fillRect(title, palette().color(QPalette::Window));
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(title, Qt::AlignCenter, m_text);
}
