/*
 * Maps the trackbar calls onto QSlider: the range ends, tick interval and position go straight to
 * the slider's properties, and the channel rectangle comes from the current style.
 */
#include "csliderctrl.h"

#include <QStyle>
#include <QStyleOptionSlider>

CSliderCtrl::CSliderCtrl(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setTickPosition(QSlider::TicksBelow);
  setTickInterval(1);
  setSingleStep(1);
  // With a page step of 1, Page Up and Page Down move one position, as the arrow keys do.
  setPageStep(1);
}

void CSliderCtrl::SetRangeMin(int min, bool redraw) {
  setMinimum(min);
  if (redraw) update();
}

void CSliderCtrl::SetRangeMax(int max, bool redraw) {
  setMaximum(max);
  if (redraw) update();
}

void CSliderCtrl::SetTicFreq(int freq) { setTickInterval(freq); }

void CSliderCtrl::SetPos(int pos) { setValue(pos); }

QRect CSliderCtrl::GetChannelRect() const {
  QStyleOptionSlider option;
  initStyleOption(&option);
  return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
}
