#include "stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

#include "wake_signals.h"

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler can reach nothing else: it writes the signal's number into a
// pipe that the interface thread watches.
int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_caught = 0;

void OnStop(int sig) {
  const int saved = errno;
  if (g_caught == 0) g_caught = sig;
  const unsigned char byte = static_cast<unsigned char>(sig);
  [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::OnReadable);

  struct sigaction stop {};
  stop.sa_handler = OnStop;
  sigfillset(&stop.sa_mask);
  stop.sa_flags = SA_RESTART;  // the interface thread's own calls need not see it
  tarvik::CatchUnlessIgnored(kStopSignals, stop);
  // A destination that is a pipe whose reader went away is a failure to
  // report, not a reason to die.
  ::signal(SIGPIPE, SIG_IGN);
}

StopSignals::~StopSignals() {
  for (int sig : kStopSignals) {
    struct sigaction now {};
    if (::sigaction(sig, nullptr, &now) == 0 && now.sa_handler == OnStop) ::signal(sig, SIG_DFL);
  }
  if (g_pipe[0] >= 0) {
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
  }
  g_pipe[0] = g_pipe[1] = -1;
}

int StopSignals::Caught() { return g_caught; }

void StopSignals::OnReadable() {
  unsigned char byte;
  while (::read(g_pipe[0], &byte, 1) == 1) emit stopRequested(byte);
}

