/*
 * Keeps the label's mouse transparency tied to the SS_NOTIFY bit of the style word stored on the
 * widget; ModifyStyle updates both together.
 */
#include "cstatic.h"

#include "cwnd.h"

CStatic::CStatic(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setMargin(0);
  setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

void CStatic::ModifyStyle(DWORD remove, DWORD add) {
  const DWORD before = GetStyle(this);
  const DWORD after = (before & ~remove) | add;
  SetStyle(this, after);
  OnStyleChanged(before, after);
}

void CStatic::FitText() {
  const int need = fontMetrics().horizontalAdvance(text());
  if (need <= width()) return;
  // Without a parent the full text width is allowed; with one, the label never shrinks and grows
  // no further than the parent's right edge.
  const int room = parentWidget() ? parentWidget()->width() - x() : need;
  resize(qMin(need, qMax(width(), room)), height());
}

bool CStatic::notifies() const { return GetStyle(this) & SS_NOTIFY; }

void CStatic::OnStyleChanged(DWORD, DWORD newStyle) {
  setAttribute(Qt::WA_TransparentForMouseEvents, !(newStyle & SS_NOTIFY));
}
