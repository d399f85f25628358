#include "operation_runner.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <QProgressBar>
#include <QProgressDialog>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <mutex>

#include "framework/message_box.h"

#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

namespace {

constexpr char16_t kCancelText[] = u"取消";
constexpr int kPollMs = 100;
constexpr long kPokeNanoseconds = 50'000'000;

int PokeSignal() { return SIGRTMIN; }

void OnPoke(int) {}

}  // namespace

// Pokes the worker thread with a harmless signal every 50 ms once a cancel
// is asked for, so that an open, read or write that waits (a FIFO with no
// other end, a stalled pipe) returns and the engine sees the flag.
class OperationRunner::Waker {
 public:
  Waker() {
    static std::once_flag installed;
    std::call_once(installed, [] {
      // No SA_RESTART: the interrupted call must come back to the engine.
      struct sigaction poke {};
      poke.sa_handler = OnPoke;
      sigemptyset(&poke.sa_mask);
      ::sigaction(PokeSignal(), &poke, nullptr);
    });
  }

  // On the worker thread, before the work.
  void Attach() {
    std::lock_guard lock(m_mutex);
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = PokeSignal();
    event.sigev_notify_thread_id = ::gettid();
    m_ready = ::timer_create(CLOCK_MONOTONIC, &event, &m_timer) == 0;
    if (m_ready && m_wanted) Arm();
  }

  // On the worker thread, after the work: no poke outlives it.
  void Detach() {
    std::lock_guard lock(m_mutex);
    if (m_ready) ::timer_delete(m_timer);
    m_ready = false;
    m_wanted = false;
  }

  void Wake() {
    std::lock_guard lock(m_mutex);
    m_wanted = true;
    if (m_ready) Arm();
  }

 private:
  void Arm() {
    itimerspec every{};
    every.it_interval.tv_nsec = kPokeNanoseconds;
    every.it_value.tv_nsec = kPokeNanoseconds;
    ::timer_settime(m_timer, 0, &every, nullptr);
  }

  std::mutex m_mutex;
  timer_t m_timer{};
  bool m_ready = false;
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
