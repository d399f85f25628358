// What both front ends need to stop a run by signal: waking a thread that a
// run keeps blocked in a system call, catching a signal unless the caller
// chose to ignore it, and dying of a signal once the run has cleaned up.
//
// A run waits in open, read or write on a FIFO or a stalled pipe; raising the
// cancel flag alone does not end that wait. A ThreadPoker sends the waiting
// thread a harmless signal every 50 ms, so each call returns with EINTR and
// the streams see the flag.
#pragma once

#include <signal.h>
#include <time.h>

#include <atomic>
#include <span>

namespace tarvik {

class ThreadPoker {
 public:
  ThreadPoker();
  ~ThreadPoker() { Disarm(); }
  ThreadPoker(const ThreadPoker&) = delete;
  ThreadPoker& operator=(const ThreadPoker&) = delete;

  // Aims the pokes at the calling thread; false when no timer can be had.
  bool Aim();
  // Pokes from now on. Async-signal-safe, so a stop signal's handler may call
  // it; does nothing before Aim or after Disarm.
  void Start();
  // No poke after this.
  void Disarm();

 private:
  timer_t timer_{};
  std::atomic<bool> ready_{false};
};

// Installs `action` for each of the signals `which`, except those the
// caller chose to ignore (nohup, a shell's trap '', a background job's INT).
void CatchUnlessIgnored(std::span<const int> which, const struct sigaction& action);

// Ends the process by `sig`, with the signal's default action.
[[noreturn]] void DieOfSignal(int sig);

}  // namespace tarvik
