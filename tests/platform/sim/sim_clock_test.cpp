// The simulated board's time scale: the board's clocks run N times faster
// than the machine's, pauses last 1/N, and a time set on the board is kept.
#include <sys/time.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "sim_clock.h"

namespace {
int64_t wall_us(sim_scaled_clock& c) {
  struct timeval tv;
  c.wall(&tv);
  return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
}
}  // namespace

TEST(SimClock, ABoardSecondPassesInATenthAtScaleTen) {
  sim_scaled_clock c(10);
  const uint64_t mono0 = c.mono_us();
  const int64_t wall0 = wall_us(c);
  const auto real0 = std::chrono::steady_clock::now();
  c.sleep_us(2'000'000);  // two board seconds
  const auto real_us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - real0).count();
  const uint64_t mono = c.mono_us() - mono0;
  const int64_t wall = wall_us(c) - wall0;
  // The pause took at least 0.2 s of real time and well under the 2 s asked.
  EXPECT_GE(real_us, 200'000);
  EXPECT_LT(real_us, 1'500'000);
  // Both board clocks moved ten times the real time that passed (give or
  // take the moments between the readings).
  EXPECT_GE(mono, 2'000'000u);
  EXPECT_NEAR(double(mono), double(real_us) * 10, 10 * 50'000.0);
  EXPECT_NEAR(double(wall), double(mono), 10 * 50'000.0);
}

TEST(SimClock, TimeSetOnTheBoardMovesOnAtTheScale) {
  sim_scaled_clock c(20);
  struct timeval set = {1'000'000'000, 500'000};
  ASSERT_EQ(c.set_wall(&set), 0);
  const int64_t at = wall_us(c);
  EXPECT_GE(at, 1'000'000'000'500'000);
  EXPECT_LT(at, 1'000'000'000'500'000 + 20 * 100'000);
  c.sleep_us(1'000'000);
  EXPECT_GE(wall_us(c), at + 1'000'000);
}

TEST(SimClock, ScaleFromTheEnvironment) {
  struct row {
    const char* value;  // null = unset
    int scale;
  };
  const row rows[] = {{nullptr, 1}, {"", 1},      {"1", 1},   {"10", 10},  {"1000", 1000},
                      {"0", -1},    {"1001", -1}, {"-3", -1}, {"ten", -1}, {"10x", -1}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.value ? r.value : "(unset)");
    if (r.value)
      ::setenv("DVR_SIM_TIME_SCALE", r.value, 1);
    else
      ::unsetenv("DVR_SIM_TIME_SCALE");
    EXPECT_EQ(sim_time_scale_from_env(), r.scale);
  }
  ::unsetenv("DVR_SIM_TIME_SCALE");
}
