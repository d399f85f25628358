// A tab control: a row of tabs over a framed display area. It holds no pages;
// the dialog lays its own controls over the display area and shows or hides
// them when the selection changes.
#pragma once

#include <QWidget>

class QTabBar;

class CTabCtrl : public QWidget {
  Q_OBJECT

 public:
  explicit CTabCtrl(QWidget* parent = nullptr);

  int InsertItem(int index, const QString& text);
  // Selecting this way sends no SelChange.
  int SetCurSel(int index);
  // The next tab, or the previous one, wrapping around at either end, as
  // if the user had clicked it: SelChange follows.
  void SelectNext(bool forward);
  int GetCurSel() const;
  int GetItemCount() const;

  QTabBar* tabBar() const { return m_bar; }

 signals:
  // The user changed the selection.
  void SelChange();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void LayoutBar();

  QTabBar* m_bar;
};
