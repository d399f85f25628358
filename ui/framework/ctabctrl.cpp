/*
 * Wraps a QTabBar placed at the top left and draws the display area's frame itself. InsertItem and
 * SetCurSel block the bar's signals, so SelChange comes only from user changes and SelectNext.
 */
#include "ctabctrl.h"

#include <QSignalBlocker>
#include <QPainter>
#include <QStyle>
#include <QTabBar>

CTabCtrl::CTabCtrl(QWidget* parent) : QWidget(parent), m_bar(new QTabBar(this)) {
  m_bar->setDrawBase(false);
  m_bar->setExpanding(false);
  m_bar->setFocusPolicy(Qt::ClickFocus);
  // Focus given to the control goes to the tab bar, which handles the keys.
  setFocusProxy(m_bar);
  setFocusPolicy(Qt::ClickFocus);
  connect(m_bar, &QTabBar::currentChanged, this, &CTabCtrl::SelChange);
}

int CTabCtrl::InsertItem(int index, const QString& text) {
  const QSignalBlocker quiet(m_bar);
  const int at = m_bar->insertTab(index, text);
  LayoutBar();
  return at;
}

int CTabCtrl::SetCurSel(int index) {
  const int previous = m_bar->currentIndex();
  const QSignalBlocker quiet(m_bar);
  m_bar->setCurrentIndex(index);
  // Returns the index that was selected before, or -1 when no tab was selected.
  return previous;
}

void CTabCtrl::SelectNext(bool forward) {
  const int count = m_bar->count();
  if (count < 2) return;
  const int current = qMax(0, m_bar->currentIndex());
  // Adding count - 1 steps back one place without a negative remainder: with 3 tabs, going back
  // from 0 gives (0 + 2) % 3 = 2.
  m_bar->setCurrentIndex((current + (forward ? 1 : count - 1)) % count);
}

int CTabCtrl::GetCurSel() const { return m_bar->currentIndex(); }

int CTabCtrl::GetItemCount() const { return m_bar->count(); }

void CTabCtrl::LayoutBar() {
  const QSize hint = m_bar->sizeHint();
  // The bar keeps its preferred height but is cut to the control's width.
  m_bar->setGeometry(0, 0, qMin(hint.width(), width()), hint.height());
}

void CTabCtrl::resizeEvent(QResizeEvent*) { LayoutBar(); }

// The display area keeps the dialog's face colour, so that the controls laid
// over it and their backgrounds match: only a raised edge is drawn.
void CTabCtrl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int overlap = style()->pixelMetric(QStyle::PM_TabBarBaseOverlap, nullptr, this);
  const QRect pane = rect().adjusted(0, qMax(0, m_bar->height() - qMax(overlap, 1)), -1, -1);
  const QPalette& p = palette();
  painter.setPen(p.color(QPalette::Light));
  painter.drawLine(pane.topLeft(), pane.topRight());
  painter.drawLine(pane.topLeft(), pane.bottomLeft());
  painter.setPen(p.color(QPalette::Mid));
  painter.drawLine(pane.bottomLeft(), pane.bottomRight());
  painter.drawLine(pane.topRight(), pane.bottomRight());
}
