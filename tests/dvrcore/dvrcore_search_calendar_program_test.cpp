// The calendar search in the whole recorder, as an operator at the front
// panel, in three screen modes (720 x 480, and the narrow button places of
// 800 x 600 and 640 x 480): cameras 1 and 2 record a few seconds on 13 March
// 2024; from the live view SEARCH asks for a password and then opens the
// search menu, ENTER on "Calendar" shows the current month; CH 1 and CH 2 are
// chosen, the day with recordings is selected, the time bar entered and OK
// pressed.  The picture before OK passes a checker of the calendar's look
// (grid, marked day, chosen half hour); the decoder then takes channels 0
// and 1 alone, each from an I-picture of the recording, and the screen shows
// the four-tile playback layout with those two tiles played.
// A second road boots the board three times on one sandbox (two earlier
// runs in February, then March): the previous-month arrow shows both
// recorded days, and the third of February plays.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "main_sysconf.h"
#include "main_sysconf_default.h"
#include "play_program_fixture.h"
#include "sim_display.h"
#include "test_key_codes.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

constexpr int kAdminFactorySearchCalendar[] = {7, 10, 8, 5};  // "7085": the digits 1-9 and 0 are codes 1-10
constexpr int kBarWidth = 600;                                // "calendar_timebar.bmp"
constexpr int kSlot10h = 20;                                  // the half hour 10:00-10:30
constexpr int kRecordSeconds = 15;                            // long enough to still play at the playback check
const char kLayoutChecker[] = "tests/dvrcore/osd/live_screen_check.py";

// A screen mode of the simulated display.
struct screen_mode_search_calendar {
  const char* name;
  const char* desc;  // sim/display.desc
  int width, height, pal;
};

// The resolution code of a picture size: 1 below 704 wide, else 2 below
// 301 lines, else 3.
int resolution_code_search_calendar(int width, int height) { return width < 704 ? 1 : height < 301 ? 2 : 3; }

const screen_mode_search_calendar kNtsc720{"ntsc720x480", "mode=720x480\n", 720, 480, 0};

// The recorder in a screen mode, driven at the front panel; the checks of
// the calendar's road.
class calendar_road : public play_program_test {
 protected:
  // The display's mode and the settings: cameras of `hours` record at
  // those hours (test_write_schedule_hours).
  void prepare(const screen_mode_search_calendar& mode, const std::vector<int>& hours) {
    mode_ = mode;
    test_sandbox::write_file(sb_.host("/sim/display.desc"), mode.desc);
    ASSERT_EQ(test_write_schedule_hours(sb_.root(), hours), 0);
    load_default_sysconf(&conf_);
  }

  // The layout checker's fixture of the playback after OK: four tiles, the
  // first two playing channels 0 and 1 (their pictures of size class
  // `resol`), nothing heard; the two recording cameras' record icons
  // unknown.
  std::string playback_fixture(int resol) const {
    const monitoring_conf& m = conf_.m_monitoring;
    const screen_mode_search_calendar& sm = mode_;
    std::string j = "{\"width\":" + std::to_string(sm.width) + ",\"height\":" + std::to_string(sm.height) +
                    ",\"pal\":" + std::to_string(sm.pal) + ",\"monitor_out\":" + std::to_string(m.monitor_out) +
                    ",\"layout\":0,\"page9\":0,\"page4\":0,\"seq_page\":0,\"single_channel\":0,\"audio_single\":0,"
                    "\"audio_split\":0,\"seq_audio\":0,\"alarm\":0,\"motion\":0,\"vloss\":0,\"pip_pos\":0,";
    j += "\"bmp_dir\":\"" + sb_.host("/root/bmp") + "\",\"osg\":{\"date\":" + std::to_string(m.osg_date) +
         ",\"time\":" + std::to_string(m.osg_time) + ",\"title\":" + std::to_string(m.osg_title) +
         ",\"status\":" + std::to_string(m.osg_status) + "},\"cams\":[";
    for (int i = 0; i < 16; ++i) {
      const camera_cam& c = conf_.m_camera.m_camera_config.cams[i];
      j += std::string(i ? "," : "") + "{\"title\":\"" + std::string(c.title, strnlen(c.title, CONF_TITLE_LEN)) +
           "\",\"video\":" + std::to_string(c.video) + ",\"audio\":" + std::to_string(c.audio) +
           ",\"ptz\":" + std::to_string(conf_.m_camera.m_ptz_dev.cams[i].protocol) +
           ",\"rec\":" + (i < 2 ? "null" : "0") + "}";
    }
    j += "],\"play\":{\"class\":0,\"enc_ch\":[0,1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1],\"sel_ch\":-1,"
         "\"audio\":0,\"audio_ch\":-1,\"ch_audio\":0,\"shown\":3,\"resol\":" +
         std::to_string(resol) +
         ",\"cursor_mode\":0,\"cursor_ch\":-1,\"speed\":1,\"pb_channel\":" + std::to_string(m.pb_channel) +
         ",\"pb_pip_pos\":0,\"pb_live_ch\":0,\"pb_live8\":[0,1,2,3,4,5,6,7],\"pb_live12\":[0,1,2,3,4,5,6,7,8,9,10,11],"
         "\"pb_live15\":[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14],\"backup\":0}}";
    return j;
  }

  // The size class of what the decoder took of channel 0, as ffprobe reads
  // its captured stream; 0 when it could not be read.
  int played_resolution() {
    const std::string es = sb_.root() + "/sim/decoded/ch00.m4v";
    int width = 0, height = 0;
    const bool read = test_eventually(
        [&] {
          std::string out;
          if (::access(es.c_str(), R_OK) != 0) return false;
          test_run({"ffprobe", "-v", "error", "-f", "m4v", "-select_streams", "v:0", "-show_entries",
                    "stream=width,height", "-of", "csv=p=0", es},
                   &out);
          return std::sscanf(out.c_str(), "%d,%d", &width, &height) == 2 && width > 0;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(500));
    return read ? resolution_code_search_calendar(width, height) : 0;
  }

  // Saves the screen until the layout checker passes it as `fixture` (the
  // black screen and the decoder windows take their time); its last answer.
  std::string check_layout(const std::string& fixture, const std::string& name) {
    const std::string fx = sb_.root() + "/" + name + ".json";
    std::ofstream(fx) << fixture;
    std::string got;
    test_guard limit{std::chrono::seconds(30)};
    while (!limit.expired()) {
      const std::vector<std::string> lines = test_lines(test_python(kLayoutChecker, {screen(name), fx}));
      got = lines.empty() ? "no answer" : lines[0];
      for (size_t i = 1; i < lines.size() && i < 4; ++i) got += "\n" + lines[i];
      if (got.rfind("ok", 0) == 0) return "ok";
      sleep_ms(300);
    }
    return got;
  }

  // The calendar's picture passes calendar_screen_check.py: `month` of
  // `year` with recordings on `days` ("3,17", "-" none), `slot` chosen (-1
  // none).
  ::testing::AssertionResult calendar_shows(int year, int month, const std::string& days, int slot) {
    ::testing::AssertionResult ok = ::testing::AssertionFailure();
    for (int i = 0; i < 40; ++i) {
      const std::string png = screen("search_calendar");
      const std::string report = test_python(
          "tests/dvrcore/calendar_screen_check.py",
          {png, std::to_string(year), std::to_string(month), days, std::to_string(kBarWidth), std::to_string(slot)});
      if (report.rfind("ok ", 0) == 0) return ::testing::AssertionSuccess();
      ok = ::testing::AssertionFailure() << report;
      sleep_ms(250);
    }
    return ok;
  }

  // Through the password popup (the factory settings have the password
  // lock on: Admin's factory password) into the search menu, and ENTER on
  // "Calendar".
  void open_calendar() {
    press(kKeySearch);
    ASSERT_TRUE(wait_menu(1)) << rec_.output();
    for (int code : kAdminFactorySearchCalendar) press(code);
    press(kKeyEnter);
    press(kKeyEnter);
  }

  // ENTER on OK with the decoded pictures captured: the video the decoder
  // took until channels 0 and 1 have four pictures each; the first of each
  // channel in `first`.
  std::map<int, decoded_piece> play_chosen() {
    take();  // nothing played so far
    EXPECT_EQ(ctl("decoded capture on"), "capture " + sb_.root() + "/sim/decoded\n");
    press(kKeyEnter);  // OK: every screen closes, playback from the chosen half hour
    EXPECT_TRUE(wait_menu(0)) << rec_.output();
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
    return first;
  }

  // The playback screen after OK: the four tiles, channels 0 and 1 in the
  // first two.
  void expect_two_of_four_tiles() {
    const int resol = played_resolution();
    ctl("decoded capture off");
    EXPECT_NE(resol, 0) << "the captured pictures of channel 0 not readable";
    if (sim_png_available()) {
      EXPECT_EQ(check_layout(playback_fixture(resol), "playback"), "ok") << rec_.output();
    }
  }

  screen_mode_search_calendar mode_ = kNtsc720;
  sysconf_record conf_;
};

class DvrcoreSearchCalendar : public calendar_road, public ::testing::WithParamInterface<screen_mode_search_calendar> {
 protected:
  void SetUp() override { prepare(GetParam(), {10, 10}); }
};

TEST_P(DvrcoreSearchCalendar, ChannelsAndADayChosenOnTheCalendarPlayFromTheChosenHalfHour) {
  DVR_REQUIRE_HOST_TOOL("python3");
  DVR_REQUIRE_HOST_TOOL("ffprobe");
  if (test_emulated()) GTEST_SKIP() << "records and plays in real time: the host builds only";
#if DVR_TEST_ASAN || DVR_TEST_TSAN
  // The modes differ in their places, not in the code that reads them: the
  // sanitizer builds walk the road in one mode.
  if (std::string(GetParam().name) != "ntsc720x480") GTEST_SKIP() << "one screen mode in the sanitizer builds";
#endif
  const time_t opened = test_local_time(2024, 3, 13, 10, 20, 0);
  ASSERT_TRUE(start(opened));
  ASSERT_TRUE(encoders_on(0x0003));
  const time_t from = static_cast<time_t>(board_now());
  record_until(from + kRecordSeconds);
  ASSERT_TRUE(close_recording());

  // Live view: SEARCH, the password, the search menu, "Calendar".
  open_calendar();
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
    EXPECT_TRUE(calendar_shows(2024, 3, "13", kSlot10h));
  }

  std::map<int, decoded_piece> first = play_chosen();
  for (int ch = 0; ch < 2; ++ch) {
    SCOPED_TRACE("channel " + std::to_string(ch));
    ASSERT_EQ(first.count(ch), 1u) << seen_ << rec_.output();
    // The first picture is an I-picture of the recording (it began when the
    // board opened at 10:20:00, after the chosen 10:00:00).
    EXPECT_EQ(first[ch].kind, 'I') << seen_;
    EXPECT_GE(first[ch].tc, static_cast<unsigned>(opened)) << seen_;
    EXPECT_LE(first[ch].tc, static_cast<unsigned>(from + kRecordSeconds)) << seen_;
  }
  expect_two_of_four_tiles();
  EXPECT_FALSE(rec_.ended()) << rec_.output();
}

INSTANTIATE_TEST_SUITE_P(
    ScreenModes, DvrcoreSearchCalendar,
    ::testing::Values(kNtsc720, screen_mode_search_calendar{"pal800x600", "mode=800x600\nstandard=pal\n", 800, 600, 1},
                      screen_mode_search_calendar{"ntsc640x480", "mode=640x480\nstandard=ntsc\n", 640, 480, 0}),
    [](const ::testing::TestParamInfo<screen_mode_search_calendar>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// The recordings of earlier months: the board run twice before today (3
// February 2024 10:00, cameras 1 and 2; 17 February 06:40, camera 5 alone by
// its schedule), each run ended by the orderly pause and a stop, then booted
// on 13 March.  The calendar's previous-month arrow shows February with
// both days marked whatever channels are chosen; CH 1 and CH 2 on the 3rd
// play from its first recorded half hour.
class DvrcoreSearchCalendarPreviousMonth : public calendar_road {
 protected:
  void SetUp() override { prepare(kNtsc720, {10, 10, 23, 23, 6}); }

  // One run of the board from `at`: the cameras of `mask` record `seconds`,
  // the orderly pause closes the stream, the program is stopped.  The
  // recording's first and last board seconds.
  std::pair<time_t, time_t> record_run(time_t at, uint32_t mask, int seconds) {
    const bool again = rec_.output().find("recorder_ready()") != std::string::npos;
    EXPECT_TRUE(start(at));
    if (again) expect_stream_resumed();
    EXPECT_TRUE(encoders_on(mask));
    const time_t from = static_cast<time_t>(board_now());
    record_until(from + seconds);
    EXPECT_TRUE(close_recording());
    // The hour's index written out before the stop: a recorder killed
    // before that loses the hour (see the issue note: the end code can
    // reach the stream before the index entries reach their file).
    const std::string index = sb_.host("/mnt/hda1/" + std::to_string(from - from % 3600) + ".db2");
    EXPECT_TRUE(test_eventually([&] { return test_sandbox::read_file(index).size() > 0; }, std::chrono::seconds(30),
                                std::chrono::milliseconds(250)))
        << index;
    EXPECT_TRUE(board_sleep(2));
    const time_t to = static_cast<time_t>(board_now());
    rec_.stop();
    return {from, to};
  }

  // The boot just done found where the stream file's recorded data ends
  // (the end code the orderly pause wrote), so the recorder goes on after
  // it instead of writing over the earlier runs from the file's start.
  void expect_stream_resumed() {
    EXPECT_TRUE(test_eventually([&] { return rec_.output_since_start().find("recorder_ready()") != std::string::npos; },
                                std::chrono::seconds(120), std::chrono::milliseconds(250)))
        << rec_.output_since_start();
    const std::string boot = rec_.output_since_start();
    EXPECT_EQ(boot.find("Can't find last I offset"), std::string::npos) << boot;
    EXPECT_NE(boot.find("inspect-code=0x1B70000"), std::string::npos) << boot;
  }

  // The recording disk's first and last recorded seconds as the boot just
  // done listed them ({-1, -1} when it did not list the disk).
  std::pair<long, long> listed_disk_times() {
    const std::string want = "/mnt/hda3: kind";
    for (int i = 0; i < 240; ++i) {
      const std::string out = rec_.output_since_start();
      const size_t at = out.find(want);
      const size_t time = at == std::string::npos ? at : out.find(" time ", at);
      long first = -1, last = -1;
      if (time != std::string::npos && std::sscanf(out.c_str() + time, " time %ld - %ld", &first, &last) == 2)
        return {first, last};
      sleep_ms(250);
    }
    return {-1, -1};
  }
};

TEST_F(DvrcoreSearchCalendarPreviousMonth, BothRecordedDaysMarkedForEveryChannelAndTheThirdPlays) {
  DVR_REQUIRE_HOST_TOOL("python3");
  DVR_REQUIRE_HOST_TOOL("ffprobe");
  if (test_emulated()) GTEST_SKIP() << "records and plays in real time: the host builds only";
  const std::pair<time_t, time_t> third = record_run(test_local_time(2024, 2, 3, 10, 0, 0), 0x0003, kRecordSeconds);
  const std::pair<time_t, time_t> seventeenth = record_run(test_local_time(2024, 2, 17, 6, 40, 0), 0x0010, 3);
  ASSERT_FALSE(HasFailure()) << rec_.output();

  ASSERT_TRUE(start(test_local_time(2024, 3, 13, 12, 0, 0)));
  expect_stream_resumed();
  // The boot finds both earlier runs' recordings on the disk.
  const std::pair<long, long> listed = listed_disk_times();
  EXPECT_LE(listed.first, static_cast<long>(third.first)) << rec_.output_since_start();
  EXPECT_GE(listed.first, static_cast<long>(third.first) - 60) << rec_.output_since_start();
  EXPECT_GE(listed.second, static_cast<long>(seventeenth.first)) << rec_.output_since_start();
  EXPECT_LE(listed.second, static_cast<long>(seventeenth.second)) << rec_.output_since_start();

  open_calendar();
  if (sim_png_available()) {
    EXPECT_TRUE(calendar_shows(2024, 3, "-", -1));
  }
  // CH 1 alone, down through the second channel row to the previous-month
  // arrow: February, both days marked (the marks are for every channel).
  press(kKeyRight);
  press(kKeyEnter);
  press(kKeyDown);
  press(kKeyDown);
  press(kKeyEnter);
  if (sim_png_available()) {
    EXPECT_TRUE(calendar_shows(2024, 2, "3,17", -1));
  }
  // Up to the "CH" button, CH 2 chosen too; down to the arrow and into the
  // grid (the first recorded day, the 3rd), selected; down past the 17th
  // to the time bar (its first recorded half hour) and OK.
  press(kKeyUp);
  press(kKeyRight);
  press(kKeyRight);
  press(kKeyEnter);
  press(kKeyDown);
  press(kKeyDown);
  press(kKeyDown);
  press(kKeyEnter);
  press(kKeyDown);
  press(kKeyDown);
  press(kKeyDown);
  if (sim_png_available()) {
    EXPECT_TRUE(calendar_shows(2024, 2, "3,17", kSlot10h));
  }

  std::map<int, decoded_piece> first = play_chosen();
  for (int ch = 0; ch < 2; ++ch) {
    SCOPED_TRACE("channel " + std::to_string(ch));
    ASSERT_EQ(first.count(ch), 1u) << seen_ << rec_.output_since_start();
    // From the first I-picture at or after 10:00:00 of the 3rd: the first
    // the disk holds (the board booted at 10:00:00).
    EXPECT_EQ(first[ch].kind, 'I') << seen_;
    EXPECT_GE(first[ch].tc, static_cast<unsigned>(listed.first)) << seen_;
    EXPECT_LE(first[ch].tc, static_cast<unsigned>(listed.first) + 2) << seen_;
  }
  expect_two_of_four_tiles();
  EXPECT_FALSE(rec_.ended()) << rec_.output_since_start();
}

}  // namespace
