// A group box: an etched frame with its title set into the top edge. Only a
// frame: it takes no mouse input and no focus.
#pragma once

#include <QWidget>

class CGroupBox : public QWidget {
  Q_OBJECT

 public:
  explicit CGroupBox(QWidget* parent = nullptr);

  void setText(const QString& text);
  QString text() const { return m_text; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_text;
};
