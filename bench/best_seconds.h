// The timing rule the decoder benchmarks share.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>

// The best of at least three runs and of those within about two seconds:
// the best run is the one least disturbed by the rest of the machine.
inline double bestSeconds(const std::function<void()>& run) {
  double best = 1e30;
  double total = 0;
  for (int i = 0; i < 3 || (total < 2.0 && i < 50); ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, seconds);
    total += seconds;
  }
  return best;
}
