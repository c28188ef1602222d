#include "test_wait.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "test_build_config.h"

namespace {

using steady = std::chrono::steady_clock;

// Taken when the test program is loaded: CTest's clock for it starts then.
const steady::time_point s_program_start = steady::now();
// Left of CTest's time-out for a failed guard to be reported and its board
// stopped.
constexpr std::chrono::seconds kReportMargin{30};
// How often a guard reads the board's clock at most (a control socket round
// trip each); a short wait looks more often, so that it is not stretched
// to the next look.
constexpr std::chrono::milliseconds kLookEvery{1000};
constexpr std::chrono::milliseconds kLookAtLeast{20};

std::mutex s_lock;
std::vector<std::pair<int, std::shared_ptr<const test_board_watch>>> s_boards;
int s_next_handle = 1;

std::shared_ptr<const test_board_watch> watched() {
  std::lock_guard<std::mutex> g(s_lock);
  return s_boards.empty() ? nullptr : s_boards.back().second;
}

}  // namespace

int test_wait_watch(const test_board_watch& watch) {
  std::lock_guard<std::mutex> g(s_lock);
  const int handle = s_next_handle++;
  s_boards.emplace_back(handle, std::make_shared<const test_board_watch>(watch));
  return handle;
}

void test_wait_unwatch(int handle) {
  std::lock_guard<std::mutex> g(s_lock);
  s_boards.erase(
      std::remove_if(s_boards.begin(), s_boards.end(), [handle](const auto& b) { return b.first == handle; }),
      s_boards.end());
}

steady::time_point test_deadline() {
  return s_program_start + std::chrono::seconds(DVR_TEST_TIMEOUT_S) - kReportMargin;
}

test_guard::test_guard(std::chrono::milliseconds limit, steady::time_point until)
    : limit_end_(steady::now() + limit), until_(until), board_(watched()) {
  if (!board_) return;
  budget_ = std::chrono::duration<double>(limit).count() * board_->rate;
  look_every_ = std::max(kLookAtLeast, std::min({kLookEvery, limit / 4, board_->still / 8}));
}

void test_guard::look(steady::time_point now) {
  if (now < next_look_) return;
  next_look_ = now + look_every_;
  const double t = board_->clock();
  if (t <= 0) return;  // unreadable: no news of the board
  if (!read_) {
    read_ = true;
    moved_ = now;
  } else if (t != last_) {
    // Any change is news of a running board; only forward steps count as
    // time it ran (a clock set back by the test is not time lost).
    if (t > last_) ran_ += t - last_;
    moved_ = now;
  }
  last_ = t;
}

bool test_guard::expired() {
  const steady::time_point now = steady::now();
  if (now >= until_) return true;
  if (!board_) return now >= limit_end_;
  look(now);
  if (now < limit_end_) return false;
  if (!read_) return true;               // no board clock to judge by: the plain limit
  if (ran_ >= budget_) return true;      // the board had the whole of its time
  return now - moved_ >= board_->still;  // the board stopped
}
