// Normal play keeps the recorded pace: camera 1 records a minute and more
// of its test clip (coded with B-pictures), a search plays it, and the
// decoder takes the pictures of a recorded minute in a minute of board time
// (the decoder's log: when it took each picture, in the simulated devices'
// time, and the picture's stamp).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "main_sysconf.h"
#include "play_program_fixture.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

constexpr unsigned long long kStampsPerMs = 90;
constexpr unsigned long long kMinute = 60 * 1000 * kStampsPerMs;

void record_camera_one(sysconf_record* c) {
  std::memset(c->m_schedule.sched, 0, sizeof c->m_schedule.sched);
  std::memset(c->m_schedule.sched[0], 1, sizeof c->m_schedule.sched[0]);
}

class play_pace : public play_program_test {};

}  // namespace

TEST_F(play_pace, NormalPlayShowsARecordedMinuteInABoardMinute) {
  DVR_REQUIRE_HOST_TOOL("python3");
  if (test_emulated()) GTEST_SKIP() << "records and plays in real time: the host builds only";
  test_write_settings(sb_.root(), record_camera_one);
  ASSERT_TRUE(start(test_local_time(2024, 3, 13, 10, 20, 0)));
  ASSERT_TRUE(encoders_on(0x0001));
  const time_t from = static_cast<time_t>(board_now()) + 2;
  record_until(from + 66);
  ASSERT_TRUE(close_recording());

  EXPECT_EQ(ctl("search " + std::to_string(from) + " 0"), "posted 77\n");
  // The first picture of each video packet of camera 1, until a recorded
  // minute went by.
  std::vector<decoded_piece> pictures;
  collect(
      [&](const std::vector<decoded_piece>& all) {
        pictures.clear();
        for (const decoded_piece& p : all)
          if (decoded_video(p) && p.ch == 0 && trick_mode(p.trick) == 0) pictures.push_back(p);
        return pictures.size() > 1 && pictures.back().pts > pictures.front().pts + kMinute;
      },
      150);
  ASSERT_GT(pictures.size(), 1u) << seen_;
  const decoded_piece& first = pictures.front();
  // The last picture a minute of stamps after the first, and how many
  // B-pictures came between.
  size_t last = 0;
  int b_pictures = 0;
  for (size_t i = 0; i < pictures.size(); ++i) {
    if (pictures[i].pts > first.pts + kMinute) break;
    last = i;
    b_pictures += pictures[i].kind == 'B';
  }
  ASSERT_GT(pictures.back().pts, first.pts + kMinute) << "less than a recorded minute was played\n" << seen_;
  EXPECT_GT(b_pictures, 100) << "the recording holds B-pictures";
  const double recorded_ms = double(pictures[last].pts - first.pts) / kStampsPerMs;
  // The recorder runs at the board's time scale 1: the devices' time is board time.
  const double board_ms = double(pictures[last].ms - first.ms);
  std::printf("a recorded %.3f s played in %.3f s of board time\n", recorded_ms / 1000, board_ms / 1000);
  EXPECT_NEAR(board_ms / recorded_ms, 1.0, 0.02)
      << "a recorded " << recorded_ms / 1000 << " s took " << board_ms / 1000 << " s of board time";
  EXPECT_FALSE(rec_.ended()) << rec_.output();
}
