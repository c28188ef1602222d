// The guards of the tests' waits against a board whose clock the test
// makes: a board slower than its rate gets the machine time it needs; one
// whose clock is set back is not taken for a stopped one; a stopped board,
// one that never gets there and the test's deadline still end the wait.
// Judged by the board's time, never by the machine's.
#include "test_wait.h"

#include <chrono>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

namespace {

using steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A board clock that runs `rate` board seconds per machine second from the
// moment it is made; it may stand still after `stop_after` machine seconds
// and be set back by `back_by` seconds at `back_at`.
struct fake_board {
  double rate = 1;
  double stop_after = -1;
  double back_at = -1, back_by = 0;
  const steady::time_point t0 = steady::now();
  static constexpr double kStart = 1'700'000'000;

  double machine() const { return std::chrono::duration<double>(steady::now() - t0).count(); }
  // The board time it ran (forward), as a test judges its progress.
  double ran() const {
    const double m = machine();
    return rate * (stop_after >= 0 && m > stop_after ? stop_after : m);
  }
  double clock() const { return kStart + ran() - (back_at >= 0 && machine() >= back_at ? back_by : 0); }
};

// Watches the board while it lives; `rate` is what the guards expect of it.
class watched_board {
 public:
  watched_board(std::shared_ptr<fake_board> board, double rate, milliseconds still) : board_(std::move(board)) {
    test_board_watch w;
    w.clock = [b = board_] { return b->clock(); };
    w.rate = rate;
    w.still = still;
    handle_ = test_wait_watch(w);
  }
  ~watched_board() { test_wait_unwatch(handle_); }
  watched_board(const watched_board&) = delete;
  watched_board& operator=(const watched_board&) = delete;
  const fake_board& board() const { return *board_; }

 private:
  std::shared_ptr<fake_board> board_;
  int handle_ = 0;
};

std::shared_ptr<fake_board> board_at(double rate) {
  auto b = std::make_shared<fake_board>();
  b->rate = rate;
  return b;
}

constexpr double kRate = 10;         // board seconds per machine second the guards expect
constexpr milliseconds kLimit{200};  // 2 board seconds at that rate
constexpr milliseconds kStill{300};  // a board that stood still this long stopped
constexpr milliseconds kPoll{5};

// A board at an eighth of its rate: what it does 1.5 board seconds after
// the wait began comes after six times the limit of machine time, and is
// waited for.  The same board with its clock set back an hour on the way (as
// a test that sets the date does) is still a running board, though its
// clock reads less than before for longer than a stopped board's.
TEST(TestWait, ABoardBehindItsRateGetsItsTime) {
  struct row {
    const char* what;
    double back_at, back_by;
  };
  for (const row& r : {row{"steady clock", -1, 0}, row{"clock set back an hour", 0.1, 3600}}) {
    SCOPED_TRACE(r.what);
    auto b = board_at(kRate / 8);
    b->back_at = r.back_at;
    b->back_by = r.back_by;
    watched_board w(b, kRate, kStill);
    EXPECT_TRUE(test_eventually([&] { return w.board().ran() >= 1.5; }, kLimit, kPoll));
  }
}

// What never comes: a board at its rate ends the wait once it has had its
// limit; a board whose clock stopped ends it too; and the test's deadline
// ends a wait on a board too slow to have had its time.
TEST(TestWait, AWaitForWhatNeverComesEnds) {
  {
    watched_board w(board_at(kRate), kRate, kStill);
    EXPECT_FALSE(test_eventually([] { return false; }, kLimit, kPoll));
    EXPECT_GE(w.board().ran(), 2.0) << "the board had the whole of its time";
  }
  {
    auto b = board_at(kRate);
    b->stop_after = 0.05;
    watched_board w(b, kRate, kStill);
    EXPECT_FALSE(test_eventually([] { return false; }, kLimit, kPoll));
    EXPECT_LT(w.board().ran(), 2.0);
  }
  {
    watched_board w(board_at(kRate / 100), kRate, kStill);
    test_guard guard(kLimit, steady::now() + 3 * kLimit);
    while (!guard.expired()) std::this_thread::sleep_for(kPoll);
    EXPECT_LT(w.board().ran(), 2.0) << "the deadline came first";
  }
}

// Without a board the limit is machine time, as it always was.
TEST(TestWait, WithoutABoardTheLimitIsMachineTime) {
  int polls = 0;
  EXPECT_FALSE(test_eventually([&] { return ++polls < 0; }, kLimit, kPoll));
  EXPECT_GT(polls, 1);
  EXPECT_TRUE(test_eventually([&] { return ++polls > 5; }, kLimit, milliseconds(1)));
  EXPECT_GT(test_deadline(), steady::now());
}

}  // namespace
