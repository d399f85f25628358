// A static control: text or picture, deaf to the mouse unless its style has
// SS_NOTIFY, so that clicks and the cursor belong to the window underneath.
#pragma once

#include <QLabel>

#include "win_defs.h"

class CStatic : public QLabel {
  Q_OBJECT

 public:
  explicit CStatic(QWidget* parent = nullptr);

  void ModifyStyle(DWORD remove, DWORD add);
  bool notifies() const;
  // Widens a one-line text that would be cut off, as far as the parent's
  // right edge allows.
  void FitText();

 protected:
  // Keeps widget state in step with the style word.
  virtual void OnStyleChanged(DWORD oldStyle, DWORD newStyle);
};
