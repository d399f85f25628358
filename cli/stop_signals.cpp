#include "stop_signals.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

namespace tarvik::cli {

namespace {

constexpr int kStopSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1, SIGUSR2,
                                SIGALRM, SIGXFSZ, SIGXCPU, SIGVTALRM, SIGPROF};
constexpr long kPokeNanoseconds = 50'000'000;

// Handlers can reach nothing else.
CancelFlag* g_flag = nullptr;
volatile sig_atomic_t g_caught = 0;
timer_t g_poker;
volatile sig_atomic_t g_poking_ready = 0;

int PokeSignal() { return SIGRTMIN; }

void OnPoke(int) {}

void OnStop(int sig) {
  if (g_caught == 0) g_caught = sig;
  if (g_flag != nullptr) *g_flag = 1;
  if (g_poking_ready) {
    itimerspec every{};
    every.it_interval.tv_nsec = kPokeNanoseconds;
    every.it_value.tv_nsec = kPokeNanoseconds;
    ::timer_settime(g_poker, 0, &every, nullptr);  // async-signal-safe
  }
}

}  // namespace

void CatchStopSignals(CancelFlag* flag) {
  g_flag = flag;

  // No SA_RESTART anywhere: an interrupted wait must come back to look at
  // the flag.
  struct sigaction poke {};
  poke.sa_handler = OnPoke;
  sigemptyset(&poke.sa_mask);
  ::sigaction(PokeSignal(), &poke, nullptr);
  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = PokeSignal();
  event.sigev_notify_thread_id = ::gettid();
  g_poking_ready = ::timer_create(CLOCK_MONOTONIC, &event, &g_poker) == 0;

  struct sigaction stop {};
  stop.sa_handler = OnStop;
  sigfillset(&stop.sa_mask);
  for (int sig : kStopSignals) {
    struct sigaction before {};
    if (::sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &stop, nullptr);
  }
}

void StopWaking() {
  if (!g_poking_ready) return;
  g_poking_ready = 0;
  ::timer_delete(g_poker);
}

int CaughtSignal() { return g_caught; }

void DieOfSignal(int sig) {
  ::signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  std::_Exit(128 + sig);  // a signal whose default is to be ignored
}

}  // namespace tarvik::cli
