// Waiting for a condition where a test needs real time (threads, programs):
// polls until it holds or a generous time-out passes, so a slow machine makes
// a test slower, never flaky.  Timings themselves are benchmarks, not tests.
//
// While a test runs a simulated board (test_program), what it waits for
// comes at some board time, and on a loaded machine the board's clock may
// run at a fraction of its rate (it waits for starved firmware threads).  A
// time-out is then the machine time the wait may take with the board at its
// rate: the guard runs on while the board's clock advances more slowly, and
// ends once the board has had the whole of its time, once its clock stood
// still for a while (a board that stopped fails), or at the test's deadline
// below CTest's time-out, whichever comes first.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

// A board the guards watch: how to read its clock and how fast it runs.
struct test_board_watch {
  std::function<double()> clock;  // board seconds; 0 when it cannot be read
  double rate = 1;                // board seconds per machine second, when nothing holds it back
  // The board stopped when its clock stood still this long.
  std::chrono::milliseconds still = std::chrono::seconds(120);
};
// Adds a board to watch: the last one added and not removed is watched.  A
// handle for test_wait_unwatch.  Safe from any thread.
int test_wait_watch(const test_board_watch& watch);
// Removes a board added by test_wait_watch (no-op for 0 or a removed one).
void test_wait_unwatch(int handle);

// The machine time by which every guard gives up, whatever the board does:
// CTest's time-out of this test program from its start, less a margin to
// report the failure.
std::chrono::steady_clock::time_point test_deadline();

// The end of a wait that takes `limit` of machine time at the board's rate
// (without a board: `limit`, as a plain time-out).
class test_guard {
 public:
  explicit test_guard(std::chrono::milliseconds limit, std::chrono::steady_clock::time_point until = test_deadline());
  // True once the wait should give up.  Reads the board's clock now and
  // then (not at every call).
  bool expired();

 private:
  void look(std::chrono::steady_clock::time_point now);

  std::chrono::steady_clock::time_point limit_end_, until_;
  double budget_ = 0;  // board seconds the wait may take
  std::shared_ptr<const test_board_watch> board_;
  bool read_ = false;  // the board's clock was read at least once
  double last_ = 0;    // its last reading
  double ran_ = 0;     // board seconds it moved forward since the first reading
  std::chrono::steady_clock::time_point moved_, next_look_;
  std::chrono::milliseconds look_every_{0};
};

// True as soon as `done()` holds; false when it still does not once the
// guard of `limit` expires.  Polls every `poll`.
template <class F>
bool test_eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(60),
                     std::chrono::milliseconds poll = std::chrono::milliseconds(2)) {
  test_guard guard(limit);
  while (!done()) {
    if (guard.expired()) return false;
    std::this_thread::sleep_for(poll);
  }
  return true;
}
