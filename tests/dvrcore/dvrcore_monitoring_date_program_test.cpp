// The Monitoring and Date/Time/Language screens in the whole recorder, by
// the front-panel keys an operator presses: the date and time cells tick
// (two pictures two board seconds apart differ only there), a new year set
// and confirmed restarts the recorder with the new time (exit 51, system
// log "time change", the next start's clock there); Monitoring's "Title"
// and "Date" Off reach the text settings alone and the live screen; a
// VGA monitor output asked, confirmed, restarts with the board setting
// stored, and the question's Cancel saves nothing.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "hal_nvram_rtc_ds1307.h"
#include "main_sysconf.h"
#include "plat_cmd.h"
#include "plat_dev.h"
#include "sim_rtc_ds1307.h"
#include "test_key_codes.h"
#include "test_live_screen.h"
#include "test_panel_keys.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

constexpr int kExitRebootMonitoringDate = 51;
constexpr int kLogTimeChange = 16;
const char kText[] = "/mnt/hda1/etc/dvr_conf.txt";
const char kScreenCheckerMonitoringDate[] = "tests/dvrcore/osd/menu_screen_check.py";

// "KEY   : value" lines of the text settings, by key.
std::map<std::string, std::string> settings(const std::string& text) {
  std::map<std::string, std::string> m;
  for (const std::string& line : test_lines(text)) {
    const size_t colon = line.find(" : ");
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    key.erase(key.find_last_not_of(' ') + 1);
    m[key] = line.substr(colon + 3);
  }
  return m;
}

std::string changed_keys(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
  std::string out;
  for (const auto& kv : b) {
    auto it = a.find(kv.first);
    if (it == a.end() || it->second != kv.second) out += kv.first + " ";
  }
  return out;
}

std::vector<int> log_codes(const std::string& host_path) {
  std::string out;
  plat_exec_runner().run({"python3", std::string(DVR_SOURCE_DIR) + "/tests/dvrcore/core/logs/log_dump.py", host_path},
                         &out);
  std::vector<int> codes;
  for (const std::string& line : test_lines(out)) {
    int key = 0, code = -1;
    if (std::sscanf(line.c_str(), "entry %d %d", &key, &code) == 2) codes.push_back(code);
  }
  return codes;
}

class monitoring_date_program : public ::testing::Test {
 protected:
  void start() {
    sock_ = sb_.root() + "/sim/control.sock";
    test_write_settings(sb_.root(), [](sysconf_record* c) { c->m_system.m_passwd.passwd_lock = 0; });
    ASSERT_TRUE(rec_.start(sb_.root()));
    ASSERT_TRUE(rec_.wait_for_output("Safe Shutdown", 120)) << rec_.output();
    ASSERT_TRUE(test_eventually([&] { return !text().empty(); })) << rec_.output();
  }
  std::string ctl(const std::string& line) {
    int status = 0;
    return test_dvrctl(sock_, line, &status);
  }
  void press(int code) { test_press_logged(rec_, sb_, sock_, code); }
  void presses(const std::vector<int>& codes) {
    for (int c : codes) press(c);
  }
  // The last key of a road that ends the program: not waited for.
  void last_key(int code) {
    ASSERT_TRUE(rec_.board_sleep(0.6)) << rec_.output();
    ctl("key " + std::to_string(code));
  }
  std::string text() { return test_sandbox::read_file(sb_.host(kText)); }
  std::string shot(const std::string& name) {
    ctl("screen " + name + ".png --osd");
    return sb_.host("/sim/screens/" + name + ".png");
  }
  // MENU and ENTER in the login popup: "MENU SETUP".
  void open_setup() {
    press(kKeyMenu);
    ASSERT_TRUE(test_wait_menu_window(sock_, 1));
    press(kKeyEnter);
  }
  int exit_code() {
    const int status = rec_.wait_exit(120);
    if (!WIFEXITED(status)) {
      ADD_FAILURE() << status << "\n" << rec_.output();
      return -1;
    }
    return WEXITSTATUS(status);
  }

  test_sandbox sb_;
  test_program rec_{"dvrcore", "dvrcore"};
  std::string sock_;
};

// The date and time cells of a 720 x 480 screen (from the table at
// (72, 90): a 188-pixel label, then a value cell of 720 - 333 pixels).
bool in_clock_cells(const std::string& box) {
  int x0 = -1, y0 = -1, x1 = -1, y1 = -1;
  if (std::sscanf(box.c_str(), "%d %d %d %d", &x0, &y0, &x1, &y1) != 4) return false;
  return x0 >= 72 + 188 && x1 < 72 + 188 + 387 && y0 >= 90 && y1 < 90 + 62;
}

TEST_F(monitoring_date_program, DateTimeTicksAndANewYearRestartsWithTheClockThere) {
  DVR_REQUIRE_HOST_TOOL("python3");
  start();
  if (HasFatalFailure()) return;
  open_setup();
  if (HasFatalFailure()) return;
  // System's list, its first entry: Date/Time/Language.
  presses({kKeyRight, kKeyEnter});
  std::string a, b, diff;
  for (int i = 0; i < 10 && !in_clock_cells(diff); ++i) {
    a = shot("date_a");
    ASSERT_TRUE(rec_.board_sleep(2.0)) << rec_.output();
    b = shot("date_b");
    diff = test_python(kScreenCheckerMonitoringDate, {"--diff", a, b});
  }
  EXPECT_TRUE(in_clock_cells(diff)) << diff;
  // The year one up; the date then stands, the clock stops.
  const double edited_at = rec_.board_clock();
  presses({kKeyEnter, kKeyUp, kKeyEnter});
  // The button row (UP from the Date row), OK, and the question's OK.
  presses({kKeyUp, kKeyEnter, kKeyLeft});
  last_key(kKeyEnter);
  EXPECT_EQ(exit_code(), kExitRebootMonitoringDate);
  const std::vector<int> codes = log_codes(sb_.host("/mnt/hda1/log/system_log_qyv.db2"));
  EXPECT_NE(std::find(codes.begin(), codes.end(), kLogTimeChange), codes.end());

  // The next start reads the chip: a year after the edit, plus the time
  // since (the chip keeps machine seconds, the first run's board ran
  // ahead of them by its time scale: a margin).
  struct tm tm;
  const time_t edited = static_cast<time_t>(edited_at);
  gmtime_r(&edited, &tm);
  tm.tm_year += 1;
  const double target = static_cast<double>(timegm(&tm));
  test_program again("dvrcore", "dvrcore");
  ASSERT_TRUE(again.start(sb_.root()));
  ASSERT_TRUE(again.wait_for_output("Safe Shutdown", 120)) << again.output();
  const double now = again.board_clock();
  EXPECT_GT(now, target - 1800) << again.output();
  EXPECT_LT(now, target + 900) << again.output();
}

TEST_F(monitoring_date_program, TitleAndDateOffReachTheSettingsAndTheLiveScreen) {
  DVR_REQUIRE_HOST_TOOL("python3");
  start();
  if (HasFatalFailure()) return;
  const auto before = settings(text());
  open_setup();
  if (HasFatalFailure()) return;
  // Monitoring (two rows down), ENTER.  Rows 1 (Date) and 3 (Title): Off.
  presses({kKeyDown, kKeyDown, kKeyEnter});
  presses({kKeyDown, kKeyEnter, kKeyUp, kKeyEnter, kKeyDown, kKeyDown, kKeyEnter, kKeyUp, kKeyEnter});
  // UP x4 to the button row, OK.
  presses({kKeyUp, kKeyUp, kKeyUp, kKeyUp, kKeyEnter});
  ASSERT_TRUE(test_eventually([&] { return settings(text())["OSG_TITLE"] == "0"; })) << text();
  EXPECT_EQ(changed_keys(before, settings(text())), "OSG_DATE OSG_TITLE ");
  // MENU leaves setup: the live screen without titles and date.
  press(kKeyMenu);
  ASSERT_TRUE(test_wait_menu_window(sock_, 0));
  const std::string bytes = test_sandbox::read_file(sb_.host("/root/sysconf.dat"));
  ASSERT_EQ(bytes.size(), sizeof(sysconf_record));
  sysconf_record rec;
  std::memcpy(&rec, bytes.data(), sizeof rec);
  EXPECT_EQ(rec.m_monitoring.osg_title, 0);
  EXPECT_EQ(rec.m_monitoring.osg_date, 0);
  const std::string fixture = sb_.root() + "/live.json";
  test_sandbox::write_file(fixture, test_live_screen_fixture(rec, sb_.host("/root/bmp"), 1));
  std::string got;
  for (int i = 0; i < 60; ++i) {
    got = test_python("tests/dvrcore/osd/live_screen_check.py", {shot("live"), fixture});
    if (got.rfind("ok", 0) == 0) break;
    ASSERT_TRUE(rec_.board_sleep(0.5));
  }
  EXPECT_EQ(got.substr(0, 2), "ok") << got;
}

TEST_F(monitoring_date_program, VgaOutputConfirmedRestartsWithTheBoardSettingStored) {
  DVR_REQUIRE_HOST_TOOL("python3");
  start();
  if (HasFatalFailure()) return;
  const std::string text0 = text();
  open_setup();
  if (HasFatalFailure()) return;
  // Monitoring, row 7 (Monitor Out): VGA Out; UP x8 to the button row... the
  // button row is below row 9: DOWN x3; OK; the question opens on Cancel.
  presses({kKeyDown, kKeyDown, kKeyEnter});
  presses({kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyEnter, kKeyDown, kKeyEnter});
  presses({kKeyDown, kKeyDown, kKeyDown, kKeyEnter});
  // Cancel: nothing saved, back on MENU SETUP.
  press(kKeyEnter);
  ASSERT_TRUE(rec_.board_sleep(2.0));
  EXPECT_EQ(text(), text0);
  // Again, answered OK: the program restarts.
  presses({kKeyEnter});
  presses({kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyEnter, kKeyDown, kKeyEnter});
  presses({kKeyDown, kKeyDown, kKeyDown, kKeyEnter, kKeyLeft});
  last_key(kKeyEnter);
  EXPECT_EQ(exit_code(), kExitRebootMonitoringDate);
  EXPECT_EQ(settings(text())["MONITOR_OUT"], "1");
  // The board setting, read back as the firmware reads it.
  plat_dev_register("/dev/rtc", std::make_shared<sim_ds1307>(sb_.root() + "/sim/ds1307.dat"));
  char value[32] = {};
  EXPECT_EQ(nvram_get_config("VIDEO_OUT", value), 0);
  plat_dev_unregister("/dev/rtc");
  EXPECT_STREQ(value, "1");
}

}  // namespace
