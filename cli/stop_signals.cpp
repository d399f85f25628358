#include "stop_signals.h"

#include <atomic>

#include "wake_signals.h"

namespace tarvik::cli {

namespace {

constexpr int kStopSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1, SIGUSR2,
                                SIGALRM, SIGXFSZ, SIGXCPU, SIGVTALRM, SIGPROF};

// Handlers can reach nothing else. The flag is the running work's; between
// two pieces of work (several sources) there is none.
std::atomic<CancelFlag*> g_flag = nullptr;
volatile sig_atomic_t g_caught = 0;
ThreadPoker* g_poker = nullptr;

void OnStop(int sig) {
  if (g_caught == 0) g_caught = sig;
  if (CancelFlag* flag = g_flag.load(); flag != nullptr) *flag = 1;
  if (g_poker != nullptr) g_poker->Start();
}

}  // namespace

void CatchStopSignals(CancelFlag* flag) {
  g_flag = flag;
  // A signal that came between two pieces of work stops the next at once.
  if (g_caught != 0) *flag = 1;
  // Lives as long as the program: a handler may use it at any moment.
  static ThreadPoker poker;
  if (poker.Aim()) g_poker = &poker;

  struct sigaction stop {};
  stop.sa_handler = OnStop;
  sigfillset(&stop.sa_mask);
  CatchUnlessIgnored(kStopSignals, stop);
}

void StopWaking() {
  g_flag = nullptr;
  if (g_poker != nullptr) g_poker->Disarm();
}

int CaughtSignal() { return g_caught; }

}  // namespace tarvik::cli
