#include "csliderctrl.h"

CSliderCtrl::CSliderCtrl(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setTickPosition(QSlider::TicksBelow);
  setTickInterval(1);
  setSingleStep(1);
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
