/*
 * Keeps a timer that signals one thread every 50 ms with a handler that does nothing, so that
 * thread's blocking calls return EINTR; a ThreadPoker is aimed from that thread, then started, and
 * Disarm or its destructor deletes the timer. Also installs handlers that leave ignored signals
 * alone, and ends the process by a signal.
 */
#include "wake_signals.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

namespace tarvik {

namespace {

constexpr long kPokeNanoseconds = 50'000'000;

int PokeSignal() { return SIGRTMIN; }

void OnPoke(int) {}

}  // namespace

ThreadPoker::ThreadPoker() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    // No SA_RESTART: the interrupted call must come back to the run.
    struct sigaction poke {};
    poke.sa_handler = OnPoke;
    sigemptyset(&poke.sa_mask);
    ::sigaction(PokeSignal(), &poke, nullptr);
  });
}

bool ThreadPoker::Aim() {
  // Aiming again first deletes any earlier timer, so one poker holds at most one timer.
  Disarm();
  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = PokeSignal();
  event.sigev_notify_thread_id = ::gettid();
  if (::timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) return false;
  ready_.store(true);
  return true;
}

void ThreadPoker::Start() {
  if (!ready_.load()) return;
  itimerspec every{};
  every.it_interval.tv_nsec = kPokeNanoseconds;
  every.it_value.tv_nsec = kPokeNanoseconds;
  ::timer_settime(timer_, 0, &every, nullptr);  // async-signal-safe
}

void ThreadPoker::Disarm() {
  if (ready_.exchange(false)) ::timer_delete(timer_);
}

void CatchUnlessIgnored(std::span<const int> which, const struct sigaction& action) {
  for (int sig : which) {
    struct sigaction before {};
    if (::sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &action, nullptr);
  }
}

void DieOfSignal(int sig) {
  ::signal(sig, SIG_DFL);
  // The signal may still be blocked inside its own handler; unblocking it lets raise deliver it at
  // once.
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  std::_Exit(128 + sig);  // a signal whose default is to be ignored
}

}  // namespace tarvik
