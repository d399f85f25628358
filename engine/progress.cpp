/*
 * Turns the relaxed counters the engine stores into a share of the whole operation, weighing
 * passes geometrically; BeginPass resets the per-pass counts, and BeginInput sets the size that
 * later Advance calls are measured against.
 */
#include "progress.h"

#include <algorithm>

namespace tarvik {

double Progress::Fraction() const {
  const int n = passes();
  const int k = pass();
  if (n <= 0 || k <= 0) return 0.0;
  const std::int64_t total_bytes = size();
  if (total_bytes < 0) return -1.0;
  const double within = total_bytes == 0 ? 1.0 : std::min(1.0, static_cast<double>(read()) / total_bytes);
  // Pass i (from 1) weighs 3^(i-1) when what it reads grows threefold per
  // pass, 3^-(i-1) when it shrinks so.
  const double step = shrinking_.load(std::memory_order_relaxed) ? 1.0 / 3 : 3;
  // With three growing passes and half of the second read, the weights 1, 3 and 9 give (1 + 3 ×
  // 0.5) / 13, about 0.19.
  double before = 0, weight = 1, total = 0;
  for (int i = 1; i <= n; ++i, weight *= step) {
    if (i < k) before += weight;
    if (i == k) before += weight * within;
    total += weight;
  }
  return std::clamp(before / total, 0.0, 1.0);
}

void Progress::BeginPass(int pass, int passes, bool shrinking) {
  read_.store(0, std::memory_order_relaxed);
  size_.store(-1, std::memory_order_relaxed);
  shrinking_.store(shrinking, std::memory_order_relaxed);
  passes_.store(passes, std::memory_order_relaxed);
  pass_.store(pass, std::memory_order_relaxed);
}

void Progress::BeginInput(std::int64_t size) {
  read_.store(0, std::memory_order_relaxed);
  size_.store(size, std::memory_order_relaxed);
  // Pass 0 counts too, so an input begun before any BeginPass is also taken as the source.
  if (pass_.load(std::memory_order_relaxed) <= 1) source_size_.store(size, std::memory_order_relaxed);
}

}  // namespace tarvik
