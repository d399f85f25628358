// How far an operation has come, for a display that runs on another thread.
//
// The engine writes it once per buffer it reads, so leaving it on costs
// nothing a pass would notice; a display reads it whenever it likes. The
// fields are separate relaxed atomics: a reader may see a new pass a moment
// before the count that goes with it, so a display that must never step
// back keeps the largest fraction it has shown.
#pragma once

#include <atomic>
#include <cstdint>

namespace tarvik {

class Progress {
 public:
  // The pass under way, counted from 1, and how many passes the operation
  // runs; 0 and 0 before the first pass.
  int pass() const { return pass_.load(std::memory_order_relaxed); }
  int passes() const { return passes_.load(std::memory_order_relaxed); }
  // Bytes of this pass's input read so far, and the input's size; the size
  // is -1 when it is not known (a pipe).
  std::int64_t read() const { return read_.load(std::memory_order_relaxed); }
  std::int64_t size() const { return size_.load(std::memory_order_relaxed); }
  // The size of the first pass's input, the source, for a rate in terms of
  // the page; -1 when it is not known.
  std::int64_t source_size() const { return source_size_.load(std::memory_order_relaxed); }

  // The whole operation's share done, from 0 to 1, or -1 while the current
  // pass's input has no known size. Each encode pass reads about three times
  // what the one before it read, each decode pass about a third, and its
  // share of the whole is weighed so.
  double Fraction() const;

  // Written by the engine. `shrinking`: each pass reads about a third of
  // what the one before it read.
  void BeginPass(int pass, int passes, bool shrinking = false);
  // The operation found out, during a pass, how many it runs in all.
  void SetPasses(int passes) { passes_.store(passes, std::memory_order_relaxed); }
  void BeginInput(std::int64_t size);
  void Advance(std::int64_t read) { read_.store(read, std::memory_order_relaxed); }

 private:
  std::atomic<int> pass_{0};
  std::atomic<int> passes_{0};
  std::atomic<bool> shrinking_{false};
  std::atomic<std::int64_t> read_{0};
  std::atomic<std::int64_t> size_{-1};
  std::atomic<std::int64_t> source_size_{-1};
};

}  // namespace tarvik
