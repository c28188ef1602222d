// The simulated decoder's display clock goes from one time stamp to another
// in their distance, divided in fast play by the trick word's speed, in the
// direction of play only, and never in more than half a second (how the
// pictures are paced on it: sim_dec_display_test.cpp).  The control socket
// sets the pace as a decimal number.
#include <gtest/gtest.h>

#include <cstdint>

#include "kshim.h"
#include "sim_at2041.h"
#include "sim_board.h"
#include "sim_control.h"
#include "test_sandbox.h"

namespace {

struct pace_row {
  const char* what;
  uint16_t trick;
  uint64_t prev_pts, pts;
  uint64_t shown;
};

// Stamps around an hour's worth of 90 kHz ticks, so that a backward
// distance would wrap if taken the wrong way round.
constexpr uint64_t kT = 90000ull * 3600;

const pace_row kRows[] = {
    {"normal play: one NTSC picture", 0x100, kT, kT + 3003, 3003},
    {"before any trick word: normal play", 0x000, kT, kT + 3003, 3003},
    {"normal play: a gap in the recording", 0x100, kT, kT + 90000 * 20, SIM_AT2041_MAX_SHOWN_TICKS},
    {"normal play: an earlier stamp", 0x100, kT + 3003, kT, 0},
    {"normal play: the same stamp", 0x100, kT, kT, 0},
    {"normal play ignores the direction bit", 0x110, kT, kT + 3003, 3003},
    {"fast x1 (exponent 0)", 0x120, kT, kT + 39039, 39039},
    {"fast forward x2: one group of 13 pictures", 0x121, kT, kT + 39039, 19519},
    {"fast forward x8", 0x123, kT, kT + 90000, 11250},
    {"fast forward x64: twenty groups", 0x126, kT, kT + 20 * 39039, 12199},
    {"fast forward x64: a gap in the recording", 0x126, kT, kT + 90000 * 60, SIM_AT2041_MAX_SHOWN_TICKS},
    {"fast forward: an earlier stamp", 0x121, kT + 39039, kT, 0},
    {"fast backward x2", 0x131, kT + 39039, kT, 19519},
    {"fast backward x4", 0x132, kT + 90000, kT, 22500},
    {"fast backward x64", 0x136, kT + 20 * 39039, kT, 12199},
    {"fast backward: a later stamp", 0x131, kT, kT + 39039, 0},
    {"single step forward", 0x160, kT, kT + 3003, 0},
    {"single step backward", 0x170, kT + 3003, kT, 0},
    {"pause", 0x180, kT, kT + 3003, 0},
};

}  // namespace

TEST(SimAt2041Pace, TheClockTakesTheStampDistanceOverTheSpeed) {
  for (const pace_row& r : kRows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(sim_at2041_shown_ticks(r.trick, r.prev_pts, r.pts), r.shown);
  }
}

// "decoded pace" slows the decoder below real time too (a test plays fast
// play at a fraction of real time to press keys in between); anything but a
// plain decimal number up to 1,000,000 is refused.
TEST(SimAt2041Pace, PaceCommandTakesADecimalNumber) {
  test_sandbox sb;
  kshim_reset();
  ASSERT_EQ(sim_board_install(sb.root()), 0);
  for (const char* good : {"decoded pace 0", "decoded pace 10", "decoded pace 0.05", "decoded pace .5",
                           "decoded pace 1000000", "decoded pace 1"})
    EXPECT_EQ(sim_control_execute(good), "ok\n") << good;
  for (const char* bad : {"decoded pace", "decoded pace -1", "decoded pace .", "decoded pace 1.", "decoded pace 1e3",
                          "decoded pace 1000000.5", "decoded pace 0x10", "decoded pace 1 2", "decoded pace 12345678"})
    EXPECT_EQ(sim_control_execute(bad).rfind("error ", 0), 0u) << bad;
  sim_board_shutdown();
  kshim_set_log_file("");
}
