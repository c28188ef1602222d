// The calendar search in the whole recorder, as an operator at the front
// panel (720 x 480): cameras 1 and 2 record a few seconds on 13 March 2024;
// from the live view SEARCH asks for a password and then opens the search
// menu, ENTER on "Calendar" shows the current
// month; CH 1 and CH 2 are chosen, the day with recordings is selected, the
// time bar entered and OK pressed.  The picture before OK passes a checker
// of the calendar's look (grid, marked day, chosen half hour), and the
// decoder then takes channels 0 and 1 alone, each from an I-picture of the
// recording.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "play_program_fixture.h"
#include "sim_display.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

// Front-panel key codes.
constexpr int kKeySearch = 21, kKeyDown = 241, kKeyRight = 243, kKeyEnter = 244;
constexpr int kAdminFactory[] = {7, 10, 8, 5};  // "7085": the digits 1-9 and 0 are codes 1-10
constexpr int kBarWidth = 600;                  // "calendar_timebar.bmp"
constexpr int kSlot10h = 20;                    // the half hour 10:00-10:30

class DvrcoreSearchCalendar : public play_program_test {
 protected:
  void SetUp() override { ASSERT_EQ(test_write_schedule_hours(sb_.root(), {10, 10}), 0); }

  std::string key_log() { return test_sandbox::read_file(sb_.host("/mnt/hda1/log/key.log")); }

  // A key as a person presses it: 0.6 s of board time after the last one
  // (the key thread takes the same key again within 99 ms as a held one),
  // and waits until the controller has logged it.
  void press(int code) {
    const int before = test_count(key_log(), "\n");
    ASSERT_TRUE(board_sleep(0.6)) << rec_.output();
    key(code);
    for (int i = 0; i < 600 && test_count(key_log(), "\n") == before; ++i) sleep_ms(50);
    ASSERT_GT(test_count(key_log(), "\n"), before) << "key " << code << " not taken\n" << rec_.output();
  }

  bool wait_menu(int on) {
    const std::string want = " menu " + std::to_string(on) + " ";
    for (int i = 0; i < 240; ++i) {
      if (ctl("screen probe").find(want) != std::string::npos) return true;
      sleep_ms(250);
    }
    return false;
  }
};

TEST_F(DvrcoreSearchCalendar, ChannelsAndADayChosenOnTheCalendarPlayFromTheChosenHalfHour) {
  DVR_REQUIRE_HOST_TOOL("python3");
  if (test_emulated()) GTEST_SKIP() << "records and plays in real time: the host builds only";
  const time_t opened = test_local_time(2024, 3, 13, 10, 20, 0);
  ASSERT_TRUE(start(opened));
  ASSERT_TRUE(encoders_on(0x0003));
  const time_t from = static_cast<time_t>(board_now());
  record_until(from + 6);
  ASSERT_TRUE(close_recording());

  // Live view: SEARCH asks for a password (the factory settings have the
  // password lock on): Admin's factory password, then the search menu with
  // "Calendar" focused.
  press(kKeySearch);
  ASSERT_TRUE(wait_menu(1)) << rec_.output();
  for (int code : kAdminFactory) press(code);
  press(kKeyEnter);
  press(kKeyEnter);
  // The calendar opens on the "CH" button: CH 1 and CH 2.
  press(kKeyRight);
  press(kKeyEnter);
  press(kKeyRight);
  press(kKeyEnter);
  // Down through the second channel row to the month arrow, then into the
  // grid: the focus rests only on days with recordings, the 13th.
  press(kKeyDown);
  press(kKeyDown);
  press(kKeyDown);
  press(kKeyEnter);  // the 13th selected: its time bar is built
  // No day with recordings below: DOWN goes on to the time bar (playable),
  // which takes the first half hour with recordings; DOWN again: OK.
  press(kKeyDown);
  press(kKeyDown);

  if (sim_png_available()) {
    ::testing::AssertionResult ok = ::testing::AssertionFailure();
    for (int i = 0; i < 40; ++i) {
      const std::string png = screen("search_calendar");
      const std::string report =
          test_python("tests/dvrcore/calendar_screen_check.py",
                      {png, "2024", "3", "13", std::to_string(kBarWidth), std::to_string(kSlot10h)});
      if (report.rfind("ok ", 0) == 0) {
        ok = ::testing::AssertionSuccess();
        break;
      }
      ok = ::testing::AssertionFailure() << report;
      sleep_ms(250);
    }
    EXPECT_TRUE(ok);
  }

  take();            // nothing played so far
  press(kKeyEnter);  // OK: every screen closes, playback from 10:00:00
  ASSERT_TRUE(wait_menu(0)) << rec_.output();
  const std::vector<decoded_piece> got = collect(
      [](const std::vector<decoded_piece>& all) {
        std::map<int, int> per;
        for (const decoded_piece& p : decoded_video_only(all)) ++per[p.ch];
        return per[0] >= 4 && per[1] >= 4;
      },
      60);
  std::map<int, decoded_piece> first;
  for (const decoded_piece& p : decoded_video_only(got)) {
    EXPECT_TRUE(p.ch == 0 || p.ch == 1) << "channel " << p.ch << "\n" << seen_;
    first.emplace(p.ch, p);
  }
  for (int ch = 0; ch < 2; ++ch) {
    SCOPED_TRACE("channel " + std::to_string(ch));
    ASSERT_EQ(first.count(ch), 1u) << seen_ << rec_.output();
    // The first picture is an I-picture of the recording (it began when the
    // board opened at 10:20:00, after the chosen 10:00:00).
    EXPECT_EQ(first[ch].kind, 'I') << seen_;
    EXPECT_GE(first[ch].tc, static_cast<unsigned>(opened)) << seen_;
    EXPECT_LE(first[ch].tc, static_cast<unsigned>(from + 6)) << seen_;
  }
  EXPECT_FALSE(rec_.ended()) << rec_.output();
}

}  // namespace
