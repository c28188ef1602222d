// The event search and Go to First in the whole recorder, as an operator at
// the front panel (720 x 480).  Camera 1 records three times: by the record
// key (with camera 5), by alarm input 1 and by motion; then camera 5 alone
// by alarm input 2.  From the live view SEARCH asks for a password and opens
// the search menu; "Event" lists camera 1's periods; the second newest is
// marked and played; SEARCH during that playback reopens the event search,
// SEARCH there the search menu; Go to First with cameras 1 and 5 plays from
// the record key's start, Go to Last from camera 5's last second.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "main_sysconf.h"
#include "play_program_fixture.h"
#include "sim_display.h"
#include "test_key_codes.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

constexpr int kAdminFactorySearchEvent[] = {7, 10, 8, 5};  // "7085": the digits 1-9 and 0 are codes 1-10

// The event search's layout at 720 x 480 (NTSC): the channel buttons from
// (63, 85) on a 72 x 21 pitch, the table's rows from (63, 127) 31 apart,
// its Date / Time column from x 163, 250 wide.
constexpr int kChX = 63, kChY = 85, kChPitchX = 72;
constexpr int kTableY = 127, kRowPitch = 31, kDateX = 163, kDateW = 250;

// Cameras 1 and 5 record at rate 3 by the record key, no other camera
// records; every hour allows events only; events record 5 s after their
// trigger.  Alarm input 1 records camera 1, input 2 camera 5; motion is
// detected on camera 1.
void road_settings(sysconf_record* c) {
  for (int ch = 0; ch < CONF_CAMS; ++ch) {
    const bool used = ch == 0 || ch == 4;
    c->m_camera.m_camera_config.cams[ch].video = 1;
    c->m_record.m_record_mode.cams[ch].rate = used ? 3 : 6;
    c->m_event.m_event_record.cams[ch] = {0, 2, 0, 1};
    c->m_event.m_event_motion.cams[ch].state = ch == 0;
    c->m_event.m_event_videoloss.cams[ch].state = 0;
    c->m_event.m_event_alarm.sensor[ch].state = 0;
  }
  c->m_event.m_event_alarm.sensor[0].state = 1;
  c->m_event.m_event_alarm.sensor[0].cams = 0x0001;
  c->m_event.m_event_alarm.sensor[1].state = 1;
  c->m_event.m_event_alarm.sensor[1].cams = 0x0010;
  std::memset(c->m_schedule.sched, 2, sizeof c->m_schedule.sched);
}

class DvrcoreSearchEvent : public play_program_test {
 protected:
  void SetUp() override { test_write_settings(sb_.root(), road_settings); }

  // Sends `what` (an input command) until the encoders of `mask` run, then
  // waits until none runs; the board time just before the first send.
  double record_event(const std::string& what, uint32_t mask) {
    const double before = board_now();
    bool seen = false;
    for (int i = 0; i < 20 && !seen; ++i) {
      ctl(what);
      for (int j = 0; j < 8 && !seen; ++j) {
        seen = test_encoders_on(ctl("codec")) == mask;
        if (!seen) sleep_ms(250);
      }
    }
    EXPECT_TRUE(seen) << what << "\n" << rec_.output();
    EXPECT_TRUE(encoders_on(0));
    return before;
  }

  // The screen's colour at (x, y) (rrggbb), as the independent probe reads it.
  std::string pixel(const std::string& png, int x, int y) {
    std::string out =
        test_python("tests/support/png_probe.py", {png, "pixel " + std::to_string(x) + " " + std::to_string(y)});
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // White text pixels in the Date / Time cell of event row r.
  int row_ink(const std::string& png, int r) {
    const int y = kTableY + r * kRowPitch + 3;
    const std::string out =
        test_python("tests/support/png_probe.py", {png, "count " + std::to_string(kDateX) + " " + std::to_string(y) +
                                                            " " + std::to_string(kDateW - 2) + " 24 ffffff"});
    return std::atoi(out.c_str());
  }
  // Waits until the screen shows `colour` at (x, y) (or differs from it).
  bool wait_pixel(const std::string& name, int x, int y, const std::string& colour, bool equal, std::string* png) {
    for (int i = 0; i < 80; ++i) {
      *png = screen(name);
      if ((pixel(*png, x, y) == colour) == equal) return true;
      sleep_ms(250);
    }
    return false;
  }

  // The first video picture of each channel the decoder takes now.
  std::map<int, decoded_piece> first_pictures(uint32_t channels) {
    const std::vector<decoded_piece> got = collect(
        [&](const std::vector<decoded_piece>& all) {
          std::map<int, int> per;
          for (const decoded_piece& p : decoded_video_only(all)) ++per[p.ch];
          for (int ch = 0; ch < 16; ++ch)
            if ((channels >> ch & 1) && per[ch] < 4) return false;
          return true;
        },
        60);
    std::map<int, decoded_piece> first;
    for (const decoded_piece& p : decoded_video_only(got)) {
      EXPECT_TRUE(channels >> p.ch & 1) << "channel " << p.ch << "\n" << seen_;
      first.emplace(p.ch, p);
    }
    return first;
  }
};

TEST_F(DvrcoreSearchEvent, APeriodOfCamera1PlaysThenGoToFirstAndGoToLast) {
  DVR_REQUIRE_HOST_TOOL("python3");
  if (test_emulated()) GTEST_SKIP() << "records and plays in real time: the host builds only";
  if (!sim_png_available()) GTEST_SKIP() << "no PNG pictures in this build";
  ASSERT_TRUE(start(test_local_time(2024, 3, 13, 10, 0, 0)));
  ASSERT_TRUE(rec_.wait_for_output("Safe Shutdown", 120)) << rec_.output();
  // The key thread drops a REC press within two board seconds of its start.
  ASSERT_TRUE(board_sleep(3)) << rec_.output();

  // The record key: cameras 1 and 5 for about 5 s.
  const double rec_on = board_now();
  key(kKeyRec);
  ASSERT_TRUE(encoders_on(0x0011));
  ASSERT_TRUE(board_sleep(5));
  ASSERT_TRUE(board_sleep(2.5));  // the key thread drops a second REC within two seconds
  key(kKeyRec);
  ASSERT_TRUE(encoders_on(0));
  ASSERT_TRUE(board_sleep(2));
  const double alarm_on = record_event("alarm 0x1", 0x0001);
  ASSERT_TRUE(board_sleep(2));
  const double motion_on = record_event("motion 0x1", 0x0001);
  ASSERT_TRUE(board_sleep(2));
  const double alarm2_on = record_event("alarm 0x2", 0x0010);
  ASSERT_TRUE(close_recording());

  // Live view: SEARCH, Admin's factory password, the search menu; DOWN to
  // "Event", ENTER: the event search with CH 1 focused.
  press(kKeySearch);
  ASSERT_TRUE(wait_menu(1)) << rec_.output();
  for (int code : kAdminFactorySearchEvent) press(code);
  press(kKeyEnter);
  press(kKeyDown);
  ctl("frames clear");
  press(kKeyEnter);
  press(kKeyEnter);  // CH 1 loaded
  press(kKeyDown);   // CH 9: CH 1 shows as loaded
  std::string png;
  ASSERT_TRUE(wait_pixel("event_loaded", kChX + 2, kChY + 2, "142869", true, &png)) << rec_.output();
  EXPECT_EQ(pixel(png, kChX + kChPitchX + 2, kChY + 2), "465073");  // CH 2
  // Camera 1's three periods, newest first: rows 1 to 3 hold text, row 4
  // none; one page: the thumb fills the track (x 623 + 8, 16 to 261 below
  // the table's top).
  for (int r = 1; r <= 3; ++r) EXPECT_GT(row_ink(png, r), 20) << "row " << r;
  EXPECT_EQ(row_ink(png, 4), 0);
  EXPECT_EQ(pixel(png, 631, kTableY + 16), "999999");
  EXPECT_EQ(pixel(png, 631, kTableY + 261), "999999");
  // The microcontroller was told the event search is open.
  bool told = false;
  for (const std::string& line : test_lines(ctl("frames"))) {
    std::istringstream w(line);
    std::string n, t, kind, len, hex;
    if (w >> n >> t >> kind >> len >> hex && kind == "frame" && hex.rfind("2f01", 0) == 0) told = true;
  }
  EXPECT_TRUE(told) << ctl("frames");

  // Row 1 (the motion period), row 2 (the alarm's): mark it, then down to
  // the buttons (First) and right to Start.
  press(kKeyDown);
  press(kKeyDown);
  press(kKeyEnter);
  press(kKeyDown);
  press(kKeyDown);
  for (int i = 0; i < 4; ++i) press(kKeyRight);
  take();
  press(kKeyEnter);
  ASSERT_TRUE(wait_menu(0)) << rec_.output();
  std::map<int, decoded_piece> first = first_pictures(0x0001);
  ASSERT_EQ(first.count(0), 1u) << seen_ << rec_.output();
  // From the first I-picture at or after the alarm period's start.
  EXPECT_EQ(first[0].kind, 'I') << seen_;
  EXPECT_GE(first[0].tc + 1, static_cast<unsigned>(alarm_on)) << seen_;
  EXPECT_LT(first[0].tc, static_cast<unsigned>(motion_on)) << seen_;

  // SEARCH during that playback: the event search again (channel buttons).
  press(kKeySearch);
  ASSERT_TRUE(wait_menu(1)) << rec_.output();
  ASSERT_TRUE(wait_pixel("event_again", kChX + kChPitchX + 2, kChY + 2, "465073", true, &png)) << rec_.output();
  // SEARCH there: the search menu (no channel buttons).
  press(kKeySearch);
  ASSERT_TRUE(wait_pixel("search_menu", kChX + kChPitchX + 2, kChY + 2, "465073", false, &png)) << rec_.output();
  EXPECT_TRUE(wait_menu(1));

  // Go to First: cameras 1 and 5 (rows 2 to 4 have no recordings: DOWN goes
  // from row 1 to row 5), then Start.
  press(kKeyDown);
  press(kKeyDown);
  press(kKeyDown);
  press(kKeyEnter);
  press(kKeyEnter);  // CH 1
  press(kKeyDown);
  press(kKeyEnter);  // CH 5
  press(kKeyDown);   // the page button
  press(kKeyRight);  // Start
  take();
  press(kKeyEnter);
  ASSERT_TRUE(wait_menu(0)) << rec_.output();
  first = first_pictures(0x0011);
  for (int ch : {0, 4}) {
    SCOPED_TRACE("channel " + std::to_string(ch));
    ASSERT_EQ(first.count(ch), 1u) << seen_ << rec_.output();
    EXPECT_EQ(first[ch].kind, 'I') << seen_;
    EXPECT_GE(first[ch].tc + 1, static_cast<unsigned>(rec_on)) << seen_;
    EXPECT_LT(first[ch].tc, static_cast<unsigned>(alarm_on)) << seen_;
  }

  // SEARCH during that playback: the search menu (Go to First leaves the
  // return flag alone).  Go to Last with cameras 1 and 5: from the last
  // second of camera 5's alarm recording, the latest of the two; nothing
  // older plays, and the data ends there.
  press(kKeySearch);
  ASSERT_TRUE(wait_menu(1)) << rec_.output();
  for (int i = 0; i < 4; ++i) press(kKeyDown);
  press(kKeyEnter);
  press(kKeyEnter);  // CH 1
  press(kKeyDown);
  press(kKeyEnter);  // CH 5
  press(kKeyDown);
  press(kKeyRight);
  take();
  press(kKeyEnter);
  ASSERT_TRUE(wait_menu(0)) << rec_.output();
  ASSERT_TRUE(board_sleep(8));
  for (const decoded_piece& p : decoded_video_only(take()))
    EXPECT_GE(p.tc + 1, static_cast<unsigned>(alarm2_on)) << "channel " << p.ch << "\n" << seen_;
  EXPECT_FALSE(rec_.ended()) << rec_.output();
}

}  // namespace
