#include "operation_runner.h"

#include <QProgressBar>
#include <QProgressDialog>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <mutex>

#include "framework/message_box.h"
#include "wake_signals.h"

namespace {

constexpr char16_t kCancelText[] = u"取消";
constexpr int kPollMs = 100;

}  // namespace

// Pokes the worker thread once a cancel is asked for, so that an open, read
// or write that waits (a FIFO with no other end, a stalled pipe) returns and
// the engine sees the flag. The interface thread starts the pokes, the
// worker aims and ends them: the lock keeps the two apart.
class OperationRunner::Waker {
 public:
  // On the worker thread, before the work.
  void Attach() {
    std::lock_guard lock(m_mutex);
    if (m_poker.Aim() && m_wanted) m_poker.Start();
  }
  // On the worker thread, after the work: no poke outlives it.
  void Detach() {
    std::lock_guard lock(m_mutex);
    m_poker.Disarm();
    m_wanted = false;
  }
  void Wake() {
    std::lock_guard lock(m_mutex);
    m_wanted = true;
    m_poker.Start();
  }

 private:
  std::mutex m_mutex;
  tarvik::ThreadPoker m_poker;
  bool m_wanted = false;
};

OperationRunner::OperationRunner(QWidget* owner)
    : QObject(owner), m_owner(owner), m_waker(std::make_unique<Waker>()) {
  m_delay.setSingleShot(true);
  m_delay.setInterval(kProgressDelayMs);
  m_poll.setInterval(kPollMs);
  connect(&m_delay, &QTimer::timeout, this, &OperationRunner::ShowProgress);
  connect(&m_poll, &QTimer::timeout, this, &OperationRunner::UpdateProgress);
  connect(&m_watcher, &QFutureWatcher<tarvik::Result>::finished, this, &OperationRunner::OnWorkDone);
}

OperationRunner::~OperationRunner() {
  if (!m_running) return;
  Cancel(false);
  m_watcher.waitForFinished();
}

void OperationRunner::Start(Work work, Describe describe) {
  Q_ASSERT(!m_running);
  m_cancel.store(0);
  m_progress.BeginPass(0, 0);
  m_describe = std::move(describe);
  m_shownPercent = 0;
  m_running = true;
  m_cancelledByUser = false;
  m_progressShown = false;
  tarvik::Options options;
  options.cancel = &m_cancel;
  options.progress = &m_progress;
  m_watcher.setFuture(QtConcurrent::run([waker = m_waker.get(), work = std::move(work), options] {
    waker->Attach();
    tarvik::Result result = work(options);
    waker->Detach();
    return result;
  }));
  m_delay.start();
}

void OperationRunner::Cancel(bool byUser) {
  if (!m_running) return;
  if (byUser && m_cancel.load() == 0) m_cancelledByUser = true;
  m_cancel.store(1);
  m_waker->Wake();
}

void OperationRunner::ShowProgress() {
  if (!m_running) return;
  // Not modal in Qt's sense: that would also hold back the owner's close
  // box, which must still cancel. The owner refuses other input while busy.
  auto* dialog = new QProgressDialog(m_owner);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Its close box cancels, as the button does; nothing to maximize.
  dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  dialog->setWindowTitle(m_owner->windowTitle());
  dialog->setMinimumWidth(CaptionRoom(dialog->fontMetrics(), dialog->windowTitle()));
  dialog->setCancelButtonText(QString::fromUtf16(kCancelText));
  dialog->setAutoClose(false);
  dialog->setAutoReset(false);
  // The bar is set directly: QProgressDialog::setValue would spin the event
  // loop from inside our timer.
  m_bar = new QProgressBar(dialog);
  m_bar->setRange(0, 100);
  m_bar->setValue(0);
  dialog->setBar(m_bar);
  // The button and its Escape shortcut say canceled; Escape handled as a
  // plain dialog key says rejected.
  connect(dialog, &QProgressDialog::canceled, this, [this] { Cancel(true); });
  connect(dialog, &QProgressDialog::rejected, this, [this] { Cancel(true); });
  m_dialog = dialog;
  m_progressShown = true;
  UpdateProgress();
  dialog->show();
  m_poll.start();
}

void OperationRunner::UpdateProgress() {
  if (!m_dialog) return;
  const int pass = std::max(1, m_progress.pass());
  const int passes = std::max(pass, m_progress.passes());
  m_dialog->setLabelText(m_describe ? m_describe(pass, passes) : QString());
  const double fraction = m_progress.Fraction();
  if (fraction < 0) {
    m_bar->setRange(0, 0);  // a pipe: busy, no percentage
    return;
  }
  // The fields are read one by one; never step back.
  m_shownPercent = std::max(m_shownPercent, static_cast<int>(fraction * 100));
  m_bar->setRange(0, 100);
  m_bar->setValue(m_shownPercent);
}

void OperationRunner::CloseProgress() {
  m_delay.stop();
  m_poll.stop();
  if (m_dialog) {
    // Closing it must not read as a cancel.
    m_dialog->disconnect(this);
    m_dialog->close();
  }
  m_dialog = nullptr;
  m_bar = nullptr;
}

void OperationRunner::OnWorkDone() {
  CloseProgress();
  m_running = false;
  emit finished(m_watcher.result());
}
