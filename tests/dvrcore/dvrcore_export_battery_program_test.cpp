// The configuration export screen and the battery-failure screen in the
// whole recorder, reached by front-panel keys:
//   - with a FAT32 stick (DVR_SIM_DISKS=hda:4G,sdb:1G:fat32): MENU, the
//     login, System → "Export/Import the Configuration", Apply: the stick's
//     folder holds 738x/<YYMMDD>00.dat of the board's date, with the export
//     header and no password line, and fsck.fat finds the image clean; a
//     second export writes ...01;
//   - started with a flat clock battery (DVR_SIM_RTC_INVALID=1): the
//     "Battery is failed" box, ENTER, the administrator password, the
//     battery screen; a new date and time, MAC byte, model and monitor
//     output, OK and OK: the program ends with 51, the clock chip's NVRAM
//     holds the MAC, HOST_NAME 1 and VIDEO_OUT 1, and the next start's clock
//     reads the new time without the notice.
// Pages are checked by the screen checker's ink probes of their titles.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "hal_nvram_rtc_ds1307.h"
#include "main_sysconf.h"
#include "setup_program_fixture.h"
#include "sim_disks.h"
#include "sim_display.h"
#include "sim_rtc_ds1307.h"
#include "test_json.h"
#include "test_key_codes.h"
#include "test_panel_keys.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

constexpr int kKeyNum[10] = {10, 1, 2, 3, 4, 5, 6, 7, 8, 9};  // front-panel codes of digits 0-9
constexpr int kExitReboot = 51;
constexpr const char* kAdminPwExportBattery = "4321";
// 2028-02-28 00:20:30 UTC: the export run starts there (a day it does not
// leave).
constexpr time_t kStart = 1835310030;

test_json ink(const std::string& text, int x, int y, const char* colour, int font = 1) {
  return test_json::object()
      .set("text", text)
      .set("at", test_json::array().push(x).push(y))
      .set("font", font)
      .set("colour", colour)
      .set("slack", 2);
}

class export_battery_program : public ::testing::Test {
 protected:
  void TearDown() override {
    rec_.stop(SIGKILL);
    ::unsetenv("DVR_SIM_RTC_INVALID");
  }

  // `at`: the board clock's start (0: the machine's time, as the clock chip
  // keeps its time from it).
  void start(time_t at = kStart) {
    sock_ = sb_.root() + "/sim/control.sock";
    test_write_settings(sb_.root(), [](sysconf_record* c) {
      c->m_system.m_passwd.passwd_lock = 0;
      conf_set_text(c->m_system.m_passwd.passwd[0], kAdminPwExportBattery);
      c->m_monitoring.monitor_out = 0;
    });
    rec_.set_start_time(at);
    ASSERT_TRUE(rec_.start(sb_.root()));
    ASSERT_TRUE(rec_.wait_for_output("Safe Shutdown", 180)) << rec_.output();
  }
  std::string ctl(const std::string& line) {
    int status = 0;
    return test_dvrctl(sock_, line, &status);
  }
  void press(int code) { test_press_logged(rec_, sb_, sock_, code); }
  void presses(int code, int n) {
    for (int i = 0; i < n; ++i) press(code);
  }
  // UP or DOWN (whichever is shorter) from `from` to `to` in a box of
  // `count` values with wrap-around.
  void step(int from, int to, int count) {
    const int up = ((to - from) % count + count) % count;
    if (up <= count - up)
      presses(kKeyUp, up);
    else
      presses(kKeyDown, count - up);
  }

  // The picture now against the probes, retried while the screen is drawn.
  ::testing::AssertionResult shows(const std::string& name, const test_json& probes,
                                   const test_json& elements = test_json::array()) {
    return program_screen_shows(sb_, sock_, name, elements, probes);
  }
  ::testing::AssertionResult title_shown(const std::string& name, const std::string& title) {
    return shows(name, test_json::array().push(ink(title, 132, 50, "ffffff", 2)));
  }

  std::string board_date() {
    const time_t t = static_cast<time_t>(rec_.board_clock());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char b[32];
    std::snprintf(b, sizeof b, "%02d%02d%02d", tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday);
    return b;
  }

  // The disks each test makes.
  void make_disks(const char* text) {
    std::vector<sim_disk_spec> disks;
    ASSERT_EQ(sim_disks_parse(text, &disks), 0);
    ASSERT_EQ(sim_disks_create(sb_.root(), disks), 0);
  }

  test_sandbox sb_{false};
  test_program rec_{"dvrcore", "dvrcore"};
  std::string sock_;
};

TEST_F(export_battery_program, ExportWritesTheDatedFileOnTheStick) {
  DVR_REQUIRE_HOST_TOOL("python3");
  make_disks("hda:4G,sdb:1G:fat32");
  if (HasFatalFailure()) return;
  start();
  if (HasFatalFailure()) return;
  for (const char* seq : {"00", "01"}) {
    SCOPED_TRACE(seq);
    // MENU, the login, RIGHT into System's list, item 8; the second time
    // MENU SETUP kept the entry.
    if (std::string(seq) == "00") test_press_to_system_item(rec_, sb_, sock_, 7);
    if (HasFatalFailure()) return;
    press(kKeyEnter);
    EXPECT_TRUE(title_shown(std::string("exim") + seq, "Export/Import the Configuration"));
    const std::string name = board_date() + seq;
    EXPECT_TRUE(shows(std::string("exim_name") + seq,
                      test_json::array().push(ink(name, 72 + 290 + 10, 90 + 2 * 31 + 7, "ffffff"))));
    // UP from Mode to the buttons (Apply focused), ENTER.
    press(kKeyUp);
    press(kKeyEnter);
    const std::string file = sb_.host("/sim/storage/sdb1.files/738x/" + name + ".dat");
    ASSERT_TRUE(test_eventually([&] {
      rec_.output();
      return test_sandbox::read_file(file).size() > 1000;
    })) << rec_.output();
    const std::vector<std::string> lines = test_lines(test_sandbox::read_file(file));
    ASSERT_GT(lines.size(), 1000u);
    EXPECT_EQ(lines[0], "CONF_VER=0.1");
    EXPECT_EQ(lines[1], "MODEL=ZRK-738x");
    std::string grep;
    test_run({"grep", "-c", "-E", "^(SET|SET_USER[1-5]|NET_ADMIN|NET_USER|NET_ADSL|NET_TRANS_USER)_PASSWD ", file},
             &grep);
    EXPECT_EQ(grep, "0\n");
    EXPECT_EQ(test_sandbox::read_file(file).find(kAdminPwExportBattery), std::string::npos);
    EXPECT_TRUE(title_shown(std::string("setup") + seq, "MENU SETUP") ||
                shows(std::string("setup_") + seq, test_json::array().push(ink("MENU SETUP", 72, 50, "ffffff", 2))));
  }
  rec_.stop();
  // The stick's first partition, cut out of its image by the partition
  // table's first entry, is a clean FAT file system.
  const std::string part = sb_.root() + "/sdb1.part";
  std::string cut;
  ASSERT_EQ(test_run({"python3", "-c",
                      "import struct,sys\n"
                      "d=open(sys.argv[1],'rb').read()\n"
                      "s,n=struct.unpack_from('<II',d,446+8)\n"
                      "open(sys.argv[2],'wb').write(d[s*512:(s+n)*512])\n",
                      sb_.host("/sim/storage/sdb.img"), part},
                     &cut),
            0)
      << cut;
  std::string fsck;
  EXPECT_EQ(test_run({"fsck.fat", "-n", part}, &fsck), 0) << fsck;
}

TEST_F(export_battery_program, FlatBatteryLeadsToTheClockScreenAndARestart) {
  DVR_REQUIRE_HOST_TOOL("python3");
  make_disks("hda:4G");
  if (HasFatalFailure()) return;
  {
    sim_ds1307 chip(sb_.root() + "/sim/ds1307.dat");
    const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x50};
    chip.poke(36, mac, sizeof mac);
  }
  ::setenv("DVR_SIM_RTC_INVALID", "1", 1);
  start(0);
  if (HasFatalFailure()) return;
  ::unsetenv("DVR_SIM_RTC_INVALID");
  test_json lines = test_json::array().push("Battery is failed. Please set the date and time.");
  ASSERT_TRUE(shows("battery_notice", test_json::array(),
                    test_json::array().push(
                        test_json::object().set("popup", test_json::object().set("kind", 1).set("lines", lines)))));
  press(kKeyEnter);
  for (char c : std::string(kAdminPwExportBattery)) press(kKeyNum[c - '0']);
  press(kKeyEnter);
  EXPECT_TRUE(title_shown("battery", "Battery Information"));

  // Date: today to 2030-01-02 (year, month, day; the day box then offers
  // January's 31 days).
  const time_t today = static_cast<time_t>(rec_.board_clock());
  std::tm d{};
  gmtime_r(&today, &d);
  press(kKeyEnter);
  step(d.tm_year + 1900 - 2000, 30, 38);
  press(kKeyRight);
  step(d.tm_mon, 0, 12);
  press(kKeyRight);
  step(d.tm_mday - 1, 1, 31);
  press(kKeyEnter);
  // Time: the box takes the clock at ENTER; then 03:04:05.
  press(kKeyDown);
  int now_s = 0;
  ASSERT_TRUE(test_eventually(
      [&] {
        now_s = static_cast<int>(static_cast<int64_t>(rec_.board_clock()) % 86400);
        return now_s % 60 >= 5 && now_s % 60 <= 30;
      },
      std::chrono::seconds(60), std::chrono::milliseconds(20)));
  press(kKeyEnter);
  step(now_s / 3600, 3, 24);
  press(kKeyRight);
  step(now_s / 60 % 60, 4, 60);
  press(kKeyRight);
  step(now_s % 60, 5, 60);
  press(kKeyEnter);
  // DVR: "ZRK7382"; MAC byte 5: 50 to 55; MONITOR OUT: "VGA Out".
  press(kKeyDown);
  press(kKeyEnter);
  press(kKeyDown);
  press(kKeyEnter);
  press(kKeyDown);
  press(kKeyEnter);
  presses(kKeyRight, 5);
  presses(kKeyUp, 5);
  press(kKeyEnter);
  press(kKeyDown);
  press(kKeyEnter);
  press(kKeyDown);
  press(kKeyEnter);
  EXPECT_TRUE(shows("battery_values", test_json::array()
                                          .push(ink("2030-01-02", 72 + 188 + 10, 140 + 7, "ffffff"))
                                          .push(ink("ZRK7382", 72 + 188 + 10, 140 + 2 * 31 + 7, "ffffff"))
                                          .push(ink("00:11:22:33:44:55", 72 + 188 + 10, 140 + 3 * 31 + 7, "ffffff"))
                                          .push(ink("VGA Out", 72 + 188 + 10, 140 + 4 * 31 + 7, "142869"))));
  // OK, then OK in the confirmation (Cancel is focused first).
  press(kKeyDown);
  press(kKeyEnter);
  press(kKeyLeft);
  press(kKeyEnter);
  const int wait_status = rec_.wait_exit(120);
  ASSERT_TRUE(WIFEXITED(wait_status)) << wait_status << "\n" << rec_.output();
  EXPECT_EQ(WEXITSTATUS(wait_status), kExitReboot) << rec_.output();

  // The board settings, through the hardware layer's reading and raw.
  {
    rtc_close();
    sim_rtc_register(sb_.root());
    char text[NVRAM_TEXT_MAX + 1] = {};
    ASSERT_EQ(nvram_get_config("MAC_ADDRESS", text), 0);
    EXPECT_STREQ(text, "00:11:22:33:44:55");
    std::memset(text, 0, sizeof text);
    ASSERT_EQ(nvram_get_config("HOST_NAME", text), 0);
    EXPECT_STREQ(text, "1");
    std::memset(text, 0, sizeof text);
    ASSERT_EQ(nvram_get_config("VIDEO_OUT", text), 0);
    EXPECT_STREQ(text, "1");
    rtc_close();
  }
  std::string raw;
  test_run({"python3", "-c", "import sys;d=open(sys.argv[1],'rb').read();print(d[8+36:8+42].hex(),d[8+59])",
            sb_.host("/sim/ds1307.dat")},
           &raw);
  EXPECT_EQ(raw, "001122334455 1\n");

  // The next start: the clock chip's new time, no notice.  (The simulated
  // chip keeps its offset from the machine's time while the first run's
  // board clock ran at its own time scale: minutes of margin.)
  test_program again("dvrcore", "dvrcore");
  ASSERT_TRUE(again.start(sb_.root()));
  ASSERT_TRUE(again.wait_for_output("Safe Shutdown", 180)) << again.output();
  const double target = 1893553445;  // 2030-01-02 03:04:05 UTC
  const double now = again.board_clock();
  EXPECT_GT(now, target - 600) << static_cast<int64_t>(now - target) << " s from the target";
  EXPECT_LT(now, target + 1800) << static_cast<int64_t>(now - target) << " s from the target";
  EXPECT_EQ(again.output().find("Battery is failed"), std::string::npos);
  again.stop(SIGKILL);
}

}  // namespace
