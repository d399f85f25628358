// The signals that ask the desktop program to end: TERM (a logout, a kill),
// INT (Ctrl+C in the terminal that started it) and HUP (that terminal
// closing). Each arrives as stopRequested() on the interface thread, where the
// dialog cancels its work, waits for the clean-up and ends; the program then
// dies of the signal as it would have without us.
#pragma once

#include <QObject>

class QSocketNotifier;

class StopSignals : public QObject {
  Q_OBJECT

 public:
  // Installs the handlers for the program's life. A signal the caller chose
  // to ignore (nohup) stays ignored. One instance at a time.
  explicit StopSignals(QObject* parent = nullptr);
  ~StopSignals() override;

  // The first stop signal caught, or 0.
  static int Caught();

 signals:
  void stopRequested(int sig);

 private:
  void OnReadable();

  QSocketNotifier* m_notifier = nullptr;
};
