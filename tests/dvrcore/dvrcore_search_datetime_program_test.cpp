// The Date/Time search in the whole recorder, as an operator at the front
// panel (720 x 480): camera 1 records the last seconds before 11:00 and
// camera 9 the first seconds after it (one schedule hour each).  From the
// live view SEARCH asks for a password and opens the search menu; on
// "Date/Time" the operator shows cameras 9-16, ticks CH 9, types a time
// past its recording (snapped to its last second), then a few seconds
// earlier, with the spin boxes, and presses Start: the decoder then takes
// channel 8 alone, from an I-picture at or after the typed time.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "play_program_fixture.h"
#include "test_key_codes.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

constexpr int kAdminFactorySearchDatetime[] = {7, 10, 8, 5};  // "7085": the digits 1-9 and 0 are codes 1-10
constexpr int kNever = 3;                                     // an hour nobody records at here
constexpr int kBack = 5;                                      // seconds back from camera 9's last one

class DvrcoreSearchDatetime : public play_program_test {
 protected:
  void SetUp() override {
    // Camera 1 at hour 10, cameras 2-8 at an hour the test never reaches,
    // camera 9 at hour 11.
    ASSERT_EQ(test_write_schedule_hours(sb_.root(), {10, kNever, kNever, kNever, kNever, kNever, kNever, kNever, 11}),
              0);
  }
};

TEST_F(DvrcoreSearchDatetime, ChannelNineFromATypedTimeInsideItsRecording) {
  if (test_emulated()) GTEST_SKIP() << "records and plays in real time: the host builds only";
  const time_t eleven = test_local_time(2024, 3, 13, 11, 0, 0);
  ASSERT_TRUE(start(eleven - 30));  // the board takes some seconds to start recording
  ASSERT_TRUE(encoders_on(0x0001));
  record_until(eleven + 1);
  ASSERT_TRUE(encoders_on(0x0100)) << "camera 9 takes over at 11:00";
  const time_t end = eleven + 12;
  record_until(end);
  ASSERT_TRUE(close_recording());

  // Live view: SEARCH, Admin's factory password, the search menu.
  press(kKeySearch);
  ASSERT_TRUE(wait_menu(1)) << rec_.output();
  for (int code : kAdminFactorySearchDatetime) press(code);
  press(kKeyEnter);
  // "Date/Time" is the third item.
  press(kKeyDown);
  press(kKeyDown);
  press(kKeyEnter);
  // The focus is on camera 1; DOWN: the date/time field (no other camera of
  // 1-8 recorded), RIGHT: the page button, ENTER: cameras 9-16.
  press(kKeyDown);
  press(kKeyRight);
  press(kKeyEnter);
  // UP: the lowest camera of the page with recordings, CH 9; ENTER ticks it
  // and the search time becomes its first recorded second.
  press(kKeyUp);
  press(kKeyEnter);
  // DOWN: the field.  ENTER opens the first spin box (the year), RIGHT three
  // times the hour, UP an hour later: past the recording, so ENTER snaps
  // the time to its last second.  ENTER again, RIGHT five times the seconds
  // (LEFT and RIGHT once more), DOWN kBack times: ENTER keeps that time,
  // inside the recording.
  press(kKeyDown);
  press(kKeyEnter);
  for (int i = 0; i < 3; ++i) press(kKeyRight);
  press(kKeyUp);
  press(kKeyEnter);
  press(kKeyEnter);
  for (int i = 0; i < 5; ++i) press(kKeyRight);
  press(kKeyLeft);
  press(kKeyRight);
  for (int i = 0; i < kBack; ++i) press(kKeyDown);
  press(kKeyEnter);
  // RIGHT: the page button, RIGHT: Start (a camera is chosen).
  press(kKeyRight);
  press(kKeyRight);
  take();
  press(kKeyEnter);
  ASSERT_TRUE(wait_menu(0)) << rec_.output();

  const std::vector<decoded_piece> got = collect(
      [](const std::vector<decoded_piece>& all) {
        std::map<int, int> per;
        for (const decoded_piece& p : decoded_video_only(all)) ++per[p.ch];
        return per[8] >= 4;
      },
      60);
  const std::vector<decoded_piece> video = decoded_video_only(got);
  const decoded_piece* first = nullptr;
  for (const decoded_piece& p : video) {
    EXPECT_EQ(p.ch, 8) << seen_;
    if (first == nullptr && p.ch == 8) first = &p;
  }
  ASSERT_NE(first, nullptr) << seen_ << rec_.output();
  // Camera 9 recorded until 11:00:12 or a little earlier (the last index
  // second minus one): the typed time lies after 11:00:04, well after its
  // first picture (at 11:00:00 or a second before), and playback starts
  // from an I-picture there.
  EXPECT_EQ(first->kind, 'I') << seen_;
  EXPECT_GE(first->tc, static_cast<unsigned>(end - kBack - 3)) << seen_ << rec_.output();
  EXPECT_LE(first->tc, static_cast<unsigned>(end + 10)) << seen_;  // the orderly pause ends it a little later
  EXPECT_FALSE(rec_.ended()) << rec_.output();
}

}  // namespace
