// A horizontal trackbar with ticks below it, addressed the way the platform's
// trackbar is (range, tick frequency, position).
#pragma once

#include <QSlider>

class CSliderCtrl : public QSlider {
  Q_OBJECT

 public:
  explicit CSliderCtrl(QWidget* parent = nullptr);

  void SetRangeMin(int min, bool redraw = false);
  void SetRangeMax(int max, bool redraw = false);
  void SetTicFreq(int freq);
  void SetPos(int pos);
  int GetPos() const { return value(); }
  // The groove the thumb runs in, in the control's coordinates.
  QRect GetChannelRect() const;
};
