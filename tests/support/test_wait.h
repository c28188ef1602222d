// Waiting for a condition where a test needs real time (threads, programs):
// polls until it holds or a generous time-out passes, so a slow machine makes
// a test slower, never flaky.  Timings themselves are benchmarks, not tests.
#pragma once

#include <chrono>
#include <thread>

// True as soon as `done()` holds; false when it still does not after
// `limit`.  Polls every `poll`.
template <class F>
bool test_eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(60),
                     std::chrono::milliseconds poll = std::chrono::milliseconds(2)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(poll);
  }
  return true;
}
