// The Record Schedule screen in the whole recorder, as an operator uses it:
// every camera records on events only; MENU, the login, "Record Schedule",
// then camera 1's cell of the current day and hour set to continuous and OK.
// Camera 1's encoder starts within seconds without a restart, and the saved
// files (read by python struct) hold 1 at that byte, every other grid byte
// unchanged.  A second visit left with Cancel changes no file.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "main_sysconf.h"
#include "sim_display.h"
#include "test_json.h"
#include "test_key_codes.h"
#include "test_panel_keys.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

constexpr int kEventOnly = 2;
constexpr int kScheduleOffset = 3784;  // m_schedule in sysconf.dat
const char kCheckerScheduleScreen[] = "tests/dvrcore/menu/sched_bytes_check.py";

const char kScreenCheckerScheduleScreen[] = "tests/dvrcore/osd/menu_screen_check.py";

std::string hex(uint32_t c) {
  char b[8];
  std::snprintf(b, sizeof b, "%06x", c & 0xFFFFFF);
  return b;
}

// The schedule screen at 720 x 480 from its layout rules (grid top 85,
// camera rows 24, header 34, day rows 24; cells from x 121 on a 720-wide
// screen): the camera cells with CH 1 current, camera 1's 192 cells in
// their value colours (all event-only but `day` at `hour`, which holds
// `value` and carries the focus block), and the legend swatches.
test_json schedule_page(int day, int hour, int value) {
  const uint32_t colour[4] = {0x606EA1, 0xE3CB81, 0xBBCDFF, 0xFF9E91};
  const int top = 85, header = 34, row = 24;
  test_json el = test_json::array();
  auto fill = [&](int x, int y, int w, int h, uint32_t c) {
    el.push(test_json::object().set("fill", test_json::array({x, y, w, h})).set("colour", hex(c)));
  };
  for (int n = 0; n < 16; ++n) {
    const int x = 121 + 66 * (n % 8), y = top + 25 * (n / 8);
    fill(x, y, 65, 24, n == 0 ? 0x142869 : 0x465073);
    el.push(test_json::object()
                .set("text", (n + 1 >= 10 ? "CH" : "CH ") + std::to_string(n + 1))
                .set("rect", test_json::array({x, y, 65, 24}))
                .set("font", 1)
                .set("colour", "ffffff")
                .set("align", 0));
  }
  for (int d = 0; d < 8; ++d)
    for (int h = 0; h < 24; ++h) {
      const int x = 121 + 22 * h, y = top + 48 + header + 2 + d * (row + 1) + 1;
      const bool here = d == day && h == hour;
      fill(x, y, 21, row, colour[here ? value : kEventOnly]);
      if (here) fill(x + 5, y + row / 4, 10, row / 2, 0xFFFFFF);
    }
  return test_json::object().set("base", "unknown").set("elements", el);
}

class schedule_program : public ::testing::Test {
 protected:
  // `sensor_cams`: the cameras alarm input 1 triggers (0: the input is off).
  void start(uint32_t sensor_cams = 0) {
    sock_ = sb_.root() + "/sim/control.sock";
    test_write_settings(sb_.root(), [sensor_cams](sysconf_record* c) {
      c->m_system.m_passwd.passwd_lock = 0;
      std::memset(c->m_schedule.sched, kEventOnly, sizeof c->m_schedule.sched);
      for (int i = 0; i < CONF_SENSORS; ++i) c->m_event.m_event_alarm.sensor[i].state = 0;
      if (sensor_cams != 0) {
        c->m_event.m_event_alarm.sensor[0].state = 1;
        c->m_event.m_event_alarm.sensor[0].cams = sensor_cams;
      }
    });
    // Wednesday 13 March 2024, 10:20 (day kind 3, hour 10).
    rec_.set_start_time(test_local_time(2024, 3, 13, 10, 20, 0));
    ASSERT_TRUE(rec_.start(sb_.root()));
    ASSERT_TRUE(rec_.wait_for_output("Safe Shutdown", 120)) << rec_.output();
  }
  std::string ctl(const std::string& line) {
    int status = 0;
    return test_dvrctl(sock_, line, &status);
  }
  void press(int code) { test_press_logged(rec_, sb_, sock_, code); }
  void presses(int code, int n) {
    for (int i = 0; i < n; ++i) press(code);
  }
  // MENU, ENTER in the login popup, then "Record Schedule" (the sixth
  // category) and ENTER.
  void open_schedule() {
    press(kKeyMenu);
    ASSERT_TRUE(test_wait_menu_window(sock_, 1)) << rec_.output();
    press(kKeyEnter);  // the controller takes the keys in order: the main screen is open for the next
    presses(kKeyDown, 5);
    press(kKeyEnter);
  }
  std::string check(const std::string& board_path, int offset, const std::vector<std::string>& cells) {
    plat_argv args = {sb_.host(board_path), std::to_string(offset), std::to_string(kEventOnly)};
    for (const std::string& c : cells) args.push_back(c);
    return test_python(kCheckerScheduleScreen, args);
  }
  long mtime(const std::string& board_path) {
    struct stat st;
    if (::stat(sb_.host(board_path).c_str(), &st) != 0) return -1;
    return static_cast<long>(st.st_mtim.tv_sec) * 1000000000L + st.st_mtim.tv_nsec;
  }

  void holiday_road(bool rule);

  test_local_zone zone_{"UTC0"};
  test_sandbox sb_;
  test_program rec_{"dvrcore", "dvrcore"};
  std::string sock_;
};

TEST_F(schedule_program, ContinuousCellMakesCameraOneRecordAtOnceAndIsSaved) {
  DVR_REQUIRE_HOST_TOOL("python3");
  start();
  if (HasFatalFailure()) return;
  // Event-only: no encoder runs.
  ASSERT_TRUE(rec_.board_sleep(3.0)) << rec_.output();
  EXPECT_EQ(test_encoders_on(ctl("codec")) & 1u, 0u);

  open_schedule();
  if (HasFatalFailure()) return;
  // The focus opens on CH 1: DOWN to CH 9, the " All" corner, Sunday's
  // label and on to Wednesday's; RIGHT to hour 10; ENTER three times:
  // event -> both -> none -> continuous.
  presses(kKeyDown, 6);
  presses(kKeyRight, 11);
  presses(kKeyEnter, 3);
  if (sim_png_available()) {
    // The edited grid on screen, checked from the layout rules.
    std::string report;
    for (int i = 0; i < 40; ++i) {
      ctl("screen sched.png --osd");
      const std::string fixture = sb_.root() + "/sched.json";
      test_json f = schedule_page(3, 10, 1);
      test_sandbox::write_file(fixture, f.set("picture", sb_.host("/sim/screens/sched.png"))
                                            .set("width", 720)
                                            .set("height", 480)
                                            .set("bmp_dir", sb_.host("/root/bmp"))
                                            .dump());
      report = test_python(kScreenCheckerScheduleScreen, {fixture});
      if (report.rfind("ok ", 0) == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_EQ(report.rfind("ok ", 0), 0u) << report;
  }
  // DOWN five times: Holiday's row, then the buttons (Holiday); RIGHT: OK.
  presses(kKeyDown, 5);
  press(kKeyRight);
  press(kKeyEnter);

  // Camera 1 records within seconds, no restart.
  const double asked = rec_.board_clock();
  ASSERT_TRUE(test_eventually([&] { return (test_encoders_on(ctl("codec")) & 1u) != 0; }))
      << ctl("codec") << rec_.output();
  EXPECT_LT(rec_.board_clock() - asked, 10.0);
  EXPECT_FALSE(rec_.ended()) << rec_.output();

  // The saved files: 1 at camera 0, Wednesday, 10:00; every other byte 2.
  EXPECT_EQ(check("/mnt/hda1/etc/rec_sched_conf.dat", 0, {"0,3,10=1"}), "ok\n");
  EXPECT_EQ(check("/root/sysconf.dat", kScheduleOffset, {"0,3,10=1"}), "ok\n");

  // Back in the screen (MENU left it at the main screen): change a cell
  // and Cancel: no file is written.
  const long before = mtime("/mnt/hda1/etc/rec_sched_conf.dat");
  press(kKeyEnter);  // the main screen's focus stayed on Record Schedule
  presses(kKeyDown, 3);
  press(kKeyEnter);
  presses(kKeyDown, 8);  // to the buttons, then Cancel
  press(kKeyRight);
  press(kKeyRight);
  press(kKeyEnter);
  ASSERT_TRUE(rec_.board_sleep(2.0)) << rec_.output();
  EXPECT_EQ(mtime("/mnt/hda1/etc/rec_sched_conf.dat"), before);
  EXPECT_EQ(check("/mnt/hda1/etc/rec_sched_conf.dat", 0, {"0,3,10=1"}), "ok\n");
  EXPECT_FALSE(rec_.ended()) << rec_.output();
}

// Holidays: today (13 March, a Wednesday) marked in the calendar opened
// with "Holiday" as a fixed date, or by its weekday rule (March, 2nd week,
// Wednesday), camera 3's Holiday row set to continuous at 10:00 while its
// Wednesday stays event-only; OK in both screens: camera 3 records now, and
// the holiday byte is saved.
void schedule_program::holiday_road(bool rule) {
  start();
  if (::testing::Test::HasFatalFailure()) return;
  open_schedule();
  if (::testing::Test::HasFatalFailure()) return;
  // CH 3 current; down to the Holiday row (row 10), hour 10, 2 -> 1.
  presses(kKeyRight, 2);
  press(kKeyEnter);
  presses(kKeyDown, 10);
  presses(kKeyRight, 11);
  presses(kKeyEnter, 3);
  // The Holiday button, then the calendar of March 2024 (the 1st a
  // Friday): DOWN to the 1st (row 2, column 5), DOWN twice, LEFT twice: the
  // 13th.  ENTER opens the day popup; ENTER ticks the fixed date; DOWN
  // twice reaches " All", RIGHT "OK".
  press(kKeyDown);
  press(kKeyEnter);
  presses(kKeyDown, 3);
  presses(kKeyLeft, 2);
  press(kKeyEnter);
  if (rule) press(kKeyDown);  // the second line: the weekday rule
  press(kKeyEnter);
  presses(kKeyDown, rule ? 1 : 2);
  press(kKeyRight);
  press(kKeyEnter);
  // Down past the last row to OK (the 13th's column lies after the 31st's).
  presses(kKeyDown, 3);
  press(kKeyEnter);
  // Back on the schedule screen on "Holiday": RIGHT to OK.
  press(kKeyRight);
  press(kKeyEnter);

  const double asked = rec_.board_clock();
  ASSERT_TRUE(test_eventually([&] { return (test_encoders_on(ctl("codec")) & 4u) != 0; }))
      << ctl("codec") << rec_.output();
  EXPECT_LT(rec_.board_clock() - asked, 10.0);
  EXPECT_EQ(test_encoders_on(ctl("codec")) & 1u, 0u) << "camera 1 stays event-only";
  // Fixed date: [month 2][day 12]; rule: [month 2][week 1][weekday 3].
  const int fixed = 3072 + 2 * 31 + 12, weekly = 3444 + (2 * 5 + 1) * 7 + 3;
  const std::string date_byte = "@" + std::to_string(fixed) + (rule ? "=0" : "=1");
  const std::string rule_byte = "@" + std::to_string(weekly) + (rule ? "=1" : "=0");
  EXPECT_EQ(check("/mnt/hda1/etc/rec_sched_conf.dat", 0, {"2,7,10=1", date_byte, rule_byte}), "ok\n");
  EXPECT_EQ(check("/root/sysconf.dat", kScheduleOffset, {"2,7,10=1", date_byte, rule_byte}), "ok\n");
  EXPECT_FALSE(rec_.ended()) << rec_.output();
}

TEST_F(schedule_program, TodayAsAFixedDateRecordsByTheHolidayRow) {
  DVR_REQUIRE_HOST_TOOL("python3");
  holiday_road(false);
}

TEST_F(schedule_program, TodayByItsWeekdayRuleRecordsByTheHolidayRow) {
  DVR_REQUIRE_HOST_TOOL("python3");
  holiday_road(true);
}

// Camera 2's current hour set to "none": an alarm linked to cameras 2 and
// 3 records camera 3 (event-only) and nothing of camera 2.
TEST_F(schedule_program, NoRecordingHourKeepsAnAlarmFromRecording) {
  DVR_REQUIRE_HOST_TOOL("python3");
  start((1u << 1) | (1u << 2));
  if (HasFatalFailure()) return;
  open_schedule();
  if (HasFatalFailure()) return;
  // CH 2; Wednesday (row 6) at 10:00: event -> both -> none.
  press(kKeyRight);
  press(kKeyEnter);
  presses(kKeyDown, 6);
  presses(kKeyRight, 11);
  presses(kKeyEnter, 2);
  presses(kKeyDown, 5);
  press(kKeyRight);
  press(kKeyEnter);
  ASSERT_TRUE(test_eventually([&] { return check("/mnt/hda1/etc/rec_sched_conf.dat", 0, {"1,3,10=0"}) == "ok\n"; }))
      << check("/mnt/hda1/etc/rec_sched_conf.dat", 0, {"1,3,10=0"});

  ctl("alarm 0x1");
  ASSERT_TRUE(test_eventually([&] { return (test_encoders_on(ctl("codec")) & 4u) != 0; }))
      << ctl("codec") << rec_.output();
  EXPECT_EQ(test_encoders_on(ctl("codec")) & 2u, 0u);
  ASSERT_TRUE(rec_.board_sleep(3.0)) << rec_.output();
  EXPECT_EQ(test_encoders_on(ctl("codec")) & 2u, 0u) << ctl("codec");
  EXPECT_FALSE(rec_.ended()) << rec_.output();
}

}  // namespace
