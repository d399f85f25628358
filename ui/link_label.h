// A static text in a colour and font of its own that can act as a link: in
// link mode a click opens the label's text and a cursor of its choice shows
// over it; otherwise the mouse passes through to the window underneath.
// Setters return the label so that calls chain.
#pragma once

#include <QFont>

#include "framework/cstatic.h"
#include "framework/win_defs.h"

class QCursor;

class CLinkLabel : public CStatic {
  Q_OBJECT

 public:
  explicit CLinkLabel(QWidget* parent = nullptr);

  CLinkLabel& SetTextColor(COLORREF color);
  CLinkLabel& SetFontUnderline(bool underline);
  CLinkLabel& SetLink(bool link);
  // Not owned; null turns the link cursor off.
  CLinkLabel& SetLinkCursor(const QCursor* cursor);

  COLORREF textColor() const { return m_textColor; }
  bool isLink() const { return notifies(); }
  const QCursor* linkCursor() const { return m_linkCursor; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void OnStyleChanged(DWORD oldStyle, DWORD newStyle) override;

 private:
  void OpenText();
  void ApplyColors();
  void ApplyCursor();
  void RepaintNow();

  COLORREF m_textColor;
  QColor m_background;
  QFont m_fontDescription;
  const QCursor* m_linkCursor = nullptr;
};
