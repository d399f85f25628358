// Runs one engine operation for a dialog, on a worker thread, so the dialog
// keeps repainting. Work that outlasts a second gets a progress dialog with a
// percentage and a cancel button. A cancel, from there or from the owner,
// raises the engine's cancel flag and wakes the worker if it waits in a
// system call; the engine then stops at its next buffer and cleans up.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

#include "operations.h"

class QProgressBar;
class QWidget;

class OperationRunner : public QObject {
  Q_OBJECT

 public:
  // The work, on the worker thread; `options` carries the runner's cancel
  // flag and progress report.
  using Work = std::function<tarvik::Result(const tarvik::Options& options)>;
  // The progress dialog's text while pass `pass` of `passes` runs.
  using Describe = std::function<QString(int pass, int passes)>;

  // How long work runs before the progress dialog shows.
  static constexpr int kProgressDelayMs = 1000;

  explicit OperationRunner(QWidget* owner);
  // Cancels what still runs and waits for it.
  ~OperationRunner() override;

  // Starts `work`; finished() follows, always, once it has ended.
  void Start(Work work, Describe describe);
  bool isRunning() const { return m_running; }

  // Asks the running work to stop. `byUser` marks a cancel the user meant
  // for the work itself, as against closing the program.
  void Cancel(bool byUser);
  bool cancelledByUser() const { return m_cancelledByUser; }
  // Whether the progress dialog came up during the current or last run.
  bool progressShown() const { return m_progressShown; }
  QProgressDialog* progressDialog() const { return m_dialog; }

 signals:
  void finished(const tarvik::Result& result);

 private:
  void ShowProgress();
  void UpdateProgress();
  void OnWorkDone();
  void CloseProgress();

  class Waker;

  QWidget* m_owner;
  tarvik::CancelFlag m_cancel{0};
  tarvik::Progress m_progress;
  std::unique_ptr<Waker> m_waker;
  QFutureWatcher<tarvik::Result> m_watcher;
  QTimer m_delay;
  QTimer m_poll;
  QPointer<QProgressDialog> m_dialog;
  QProgressBar* m_bar = nullptr;
  Describe m_describe;
  int m_shownPercent = 0;
  bool m_running = false;
  bool m_cancelledByUser = false;
  bool m_progressShown = false;
};
