// The Password screen and the System Log viewer in the whole recorder, by
// the front panel's keys (720 x 480): the administrator's password changed
// to 4321 lands in the settings copy (bytes 56-64, zero-filled) and the next
// setup login refuses the old one and takes the new; the System Log opens on
// its newest page (0x2F {1} to the microcontroller, {0} when left) listing
// the setup's own entries; no password is spelled in the program's output,
// the board's command log or the logs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log_program_fixture.h"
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

const char kScreenCheckerPasswdSetup[] = "tests/dvrcore/osd/menu_screen_check.py";
const char kOld[] = "7913";
const char kNew[] = "4321";

int digit_code_passwd_setup(char c) { return c == '0' ? 10 : c - '0'; }

class passwd_setup_program : public ::testing::Test {
 protected:
  // With `events`: cameras 1-4 record, alarm input 1 and camera 3's video
  // loss are watched.
  void start(bool events = false) {
    sock_ = sb_.root() + "/sim/control.sock";
    test_write_settings(sb_.root(), [events](sysconf_record* c) {
      if (events) {
        log_program_settings(c);
        c->m_event.m_event_videoloss.cams[2].state = 1;
      }
      passwd_conf& p = c->m_system.m_passwd;
      p.passwd_lock = 1;
      std::memset(p.passwd[0], 0, sizeof p.passwd[0]);
      std::memcpy(p.passwd[0], kOld, std::strlen(kOld));
      c->m_system.key_lock = 0;
    });
    ASSERT_TRUE(rec_.start(sb_.root()));
    ASSERT_TRUE(rec_.wait_for_output("Safe Shutdown", 120)) << rec_.output();
    ASSERT_TRUE(wait_frame("2101")) << rec_.output();
  }
  std::string ctl(const std::string& line) {
    int status = 0;
    return test_dvrctl(sock_, line, &status);
  }
  bool wait_frame(const std::string& prefix) { return test_wait_frame(sock_, prefix); }
  bool has_frame(const std::string& prefix) {
    for (const std::string& f : test_frame_hex(ctl("frames")))
      if (f.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }
  void press(int code) { test_press_logged(rec_, sb_, sock_, code); }
  void type(const std::string& digits) {
    for (char c : digits) press(digit_code_passwd_setup(c));
  }
  bool wait_menu(int on) { return test_wait_menu_window(sock_, on); }
  // MENU and the administrator's password: the setup main screen.
  void login(const char* password) {
    ctl("frames clear");
    press(kKeyMenu);
    ASSERT_TRUE(wait_menu(1)) << rec_.output();
    ASSERT_TRUE(wait_frame("3101")) << ctl("frames");
    ctl("frames clear");
    type(password);
    press(kKeyEnter);
    ASSERT_TRUE(wait_frame("3100")) << ctl("frames");
    ASSERT_TRUE(wait_frame("3101")) << ctl("frames");
  }
  // `n` bytes of the settings copy from byte `at`, as hex.
  std::string conf_hex(int at, int n) {
    const char* read =
        "import sys\n"
        "with open(sys.argv[1], 'rb') as f:\n"
        "    f.seek(int(sys.argv[2]))\n"
        "    print(f.read(int(sys.argv[3])).hex())\n";
    std::string out;
    test_run({"python3", "-c", read, sb_.root() + "/mnt/hda1/etc/sysconf.dat", std::to_string(at), std::to_string(n)},
             &out);
    const auto lines = test_lines(out);
    return lines.empty() ? "" : lines[0];
  }
  // Waits (a minute at most) until the settings copy holds `hex` at `at`.
  std::string wait_conf(int at, const std::string& hex) {
    std::string got;
    test_guard limit{std::chrono::seconds(60)};
    while (!limit.expired() && (got = conf_hex(at, int(hex.size() / 2))) != hex)
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return got;
  }
  // A log's entries, oldest first, each its data words (an outside reader
  // of the file).
  std::vector<std::vector<long>> log_entries(const char* board_path) {
    std::string out;
    test_run({"python3", std::string(DVR_SOURCE_DIR) + "/tests/dvrcore/core/logs/log_dump.py", sb_.host(board_path)},
             &out);
    std::vector<std::vector<long>> entries;
    for (const std::string& line : test_lines(out)) {
      std::istringstream w(line);
      std::string word;
      long key = 0;
      if (!(w >> word >> key) || word != "entry") continue;
      std::vector<long> data;
      for (long d = 0; w >> d;) data.push_back(d);
      entries.push_back(data);
    }
    return entries;
  }
  // The system log's codes, oldest first.
  std::vector<int> log_codes() {
    std::vector<int> codes;
    for (const auto& e : log_entries("/mnt/hda1/log/system_log_qyv.db2"))
      if (!e.empty()) codes.push_back(static_cast<int>(e[0]));
    return codes;
  }
  std::string check(const std::string& name, const test_json& ink) {
    const std::string fx = sb_.root() + "/" + name + ".json";
    const std::string png = sb_.host("/sim/screens/" + name + ".png");
    test_json f = test_json::object()
                      .set("picture", png)
                      .set("width", 720)
                      .set("height", 480)
                      .set("bmp_dir", sb_.host("/root/bmp"))
                      .set("base", "unknown")
                      .set("elements", test_json::array())
                      .set("ink", ink);
    std::ofstream(fx) << f.dump();
    std::string got = "no answer";
    test_guard limit{std::chrono::seconds(30)};
    while (!limit.expired()) {
      ctl("screen " + name + ".png --osd");
      const auto lines = test_lines(test_python(kScreenCheckerPasswdSetup, {fx}));
      got = lines.empty() ? "no answer" : lines[0];
      if (got.compare(0, 3, "ok ") == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return got;
  }

  test_sandbox sb_;
  test_program rec_{"dvrcore", "dvrcore"};
  std::string sock_;
};

test_json ink(const char* text, int x, int y, const char* colour, int font = 1) {
  return test_json::object()
      .set("text", text)
      .set("at", test_json::array().push(x).push(y))
      .set("font", font)
      .set("colour", colour)
      .set("slack", 2);
}

TEST_F(passwd_setup_program, AdminPasswordChangedByKeysGuardsTheNextLoginAndTheLogViewerPages) {
  DVR_REQUIRE_HOST_TOOL("python3");
  start();
  if (HasFatalFailure()) return;
  login(kOld);
  if (HasFatalFailure()) return;
  // System -> Password; row 1: ENTER, the digits, ENTER, again, ENTER.
  press(kKeyRight);
  press(kKeyDown);
  press(kKeyEnter);
  press(kKeyEnter);
  type(kNew);
  press(kKeyEnter);
  type(kNew);
  press(kKeyEnter);
  press(kKeyEnter);  // "Password changed."
  press(kKeyUp);     // the buttons, OK focused
  press(kKeyEnter);
  EXPECT_EQ(wait_conf(56, "343332310000000000"), "343332310000000000");

  // System Log (two entries further down): the newest page, 0x2F {1}.
  ctl("frames clear");
  press(kKeyDown);
  press(kKeyDown);
  press(kKeyEnter);
  EXPECT_TRUE(wait_frame("2f01")) << ctl("frames");
  if (sim_png_available()) {
    // The newest "Setup Start (Local)" (code 8) sits as many rows down as
    // it is old: row 1 holds the newest entry.
    const std::vector<int> codes = log_codes();
    int row = 0;
    for (size_t i = codes.size(); i-- > 0;)
      if (codes[i] == 8) {
        row = static_cast<int>(codes.size() - i);
        break;
      }
    ASSERT_GE(row, 1);
    ASSERT_LE(row, 8);
    test_json probes = test_json::array()
                           .push(ink("System Log", 132, 50, "ffffff", 2))
                           .push(ink("System Log List", 137, 97, "cdcdcd"))
                           .push(ink("Setup Start (Local)", 137, 97 + 31 * row, "bfc9ea"));
    const std::string got = check("sys_log", probes);
    EXPECT_EQ(got.compare(0, 3, "ok "), 0) << got;
  }
  ctl("frames clear");
  press(kKeyMenu);
  EXPECT_TRUE(wait_frame("2f00")) << ctl("frames");
  press(kKeyMenu);  // leaves System's list
  press(kKeyMenu);  // leaves setup
  ASSERT_TRUE(wait_menu(0)) << rec_.output();

  // The old password is refused, the new one taken.
  ctl("frames clear");
  press(kKeyMenu);
  ASSERT_TRUE(wait_menu(1)) << rec_.output();
  ASSERT_TRUE(wait_frame("3101")) << ctl("frames");
  type(kOld);
  press(kKeyEnter);
  EXPECT_TRUE(rec_.board_sleep(1.0));
  EXPECT_FALSE(has_frame("3100")) << "the old password opened setup: " << ctl("frames");
  press(kKeyEnter);  // closes "Incorrect Password"
  type(kNew);
  press(kKeyEnter);
  EXPECT_TRUE(wait_frame("3100")) << ctl("frames");
  press(kKeyMenu);
  EXPECT_TRUE(wait_menu(0)) << rec_.output();

  // Neither password is spelled anywhere the recorder writes text.
  for (const char* secret : {kOld, kNew}) {
    EXPECT_EQ(rec_.output().find(secret), std::string::npos) << secret;
    std::string out;
    const int rc = test_run(
        {"grep", "-r", "-a", "-l", secret, sb_.root() + "/sim/commands.log", sb_.root() + "/mnt/hda1/log"}, &out);
    EXPECT_NE(rc, 0) << secret << " found in " << out;
  }
}

// Record Lock On, User3 with "Search" and "PTZ", then "All Key Lock On":
// the settings copy holds them, the system log ends with "Setup End
// (Local)", the live view returns with the keys locked (MODE changes no
// layout until the key lock is released through the password popup), and
// the REC key's stop asks for a password.
TEST_F(passwd_setup_program, AllKeyLockOnSavesLocksTheKeysAndLeavesSetup) {
  DVR_REQUIRE_HOST_TOOL("python3");
  start();
  if (HasFatalFailure()) return;
  login(kOld);
  if (HasFatalFailure()) return;
  press(kKeyRight);
  press(kKeyDown);
  press(kKeyEnter);  // Password, row 1
  press(kKeyDown);
  press(kKeyDown);  // row 3: Record Lock
  for (int k : {kKeyEnter, kKeyDown, kKeyEnter}) press(k);
  press(kKeyDown);  // row 5: User Setup -> User3
  for (int k : {kKeyEnter, kKeyDown, kKeyDown, kKeyEnter}) press(k);
  for (int k : {kKeyDown, kKeyDown, kKeyDown}) press(k);                // row 8
  for (int k : {kKeyEnter, kKeyRight, kKeyRight, kKeyEnter}) press(k);  // Search, PTZ
  press(kKeyDown);                                                      // the buttons (OK)
  press(kKeyLeft);                                                      // "All Key Lock On"
  ctl("frames clear");
  press(kKeyEnter);
  ASSERT_TRUE(wait_menu(0)) << rec_.output();
  EXPECT_TRUE(wait_frame("3100")) << ctl("frames");
  // Word 33 (User3) 5, word 37 (key lock) 1, word 38 (record lock) 1.
  EXPECT_EQ(wait_conf(132, "05000000"), "05000000");
  EXPECT_EQ(wait_conf(148, "0100000001000000"), "0100000001000000");
  const std::vector<int> codes = log_codes();
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.back(), 9);

  // MODE under the key lock: no layout frame, the key-lock password asked.
  ctl("frames clear");
  press(kKeyMode);
  ASSERT_TRUE(wait_menu(1)) << rec_.output();
  EXPECT_FALSE(has_frame("2102")) << ctl("frames");
  type(kOld);
  press(kKeyEnter);
  press(kKeyEnter);  // "Key lock released."
  ASSERT_TRUE(wait_menu(0)) << rec_.output();
  EXPECT_EQ(wait_conf(148, "00000000"), "00000000");
  ctl("frames clear");
  press(kKeyMode);
  EXPECT_TRUE(wait_frame("2102")) << ctl("frames");

  // The record lock: REC starts the key recording, and its stop asks for
  // a password.
  press(kKeyRec);
  // The key thread takes REC again only 2 s of board time after the last.
  EXPECT_TRUE(rec_.board_sleep(2.5));
  EXPECT_TRUE(wait_menu(0));
  press(kKeyRec);
  EXPECT_TRUE(wait_menu(1)) << rec_.output();
  press(kKeyMenu);
  EXPECT_TRUE(wait_menu(0)) << rec_.output();
}

// The Event Log after a video loss on camera 3 and an alarm on sensor 1
// (the cameras recording): the newest page lists them newest first, with
// their texts.
TEST_F(passwd_setup_program, EventLogListsTheLatestEventsNewestFirst) {
  DVR_REQUIRE_HOST_TOOL("python3");
  start(true);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(rec_.board_sleep(3)) << rec_.output();  // REC is dropped early after the start
  press(kKeyRec);
  ASSERT_TRUE(test_eventually([&] { return test_encoders_on(ctl("codec")) == (1u << kLogRecordingCams) - 1; },
                              std::chrono::seconds(120), std::chrono::milliseconds(200)))
      << rec_.output();
  const char kEvelog[] = "/mnt/hda1/log/event_log_qyv.db2";
  auto logged = [&](long number, long type) {
    for (const auto& e : log_entries(kEvelog))
      if (e.size() == 3 && e[0] == number && e[1] == type) return true;
    return false;
  };
  // The video loss is logged again each time it is told while it lasts, and
  // it lasts until the test ends it: the longer the test takes to see the
  // first entry, the more follow.  The loss comes first, then, and the
  // alarm once the log has stayed as it is for two board seconds, so both
  // are on the newest page however many entries the loss left.
  auto settled = [&] {
    std::vector<std::vector<long>> eve = log_entries(kEvelog);
    for (int i = 0; i < 30; ++i) {
      EXPECT_TRUE(rec_.board_sleep(2.0)) << rec_.output();
      const std::vector<std::vector<long>> again = log_entries(kEvelog);
      if (again == eve) break;
      eve = again;
    }
    return eve;
  };
  ASSERT_EQ(ctl("vloss 0x0004").rfind("failed", 0), std::string::npos);
  ASSERT_TRUE(test_eventually([&] { return logged(3, 0); }, std::chrono::seconds(120))) << rec_.output();
  ASSERT_EQ(ctl("vloss 0").rfind("failed", 0), std::string::npos);
  settled();
  ASSERT_EQ(ctl("alarm 0x0001").rfind("failed", 0), std::string::npos);
  ASSERT_TRUE(test_eventually([&] { return logged(1, 1); }, std::chrono::seconds(120))) << rec_.output();
  const std::vector<std::vector<long>> eve = settled();
  // Where each is on the newest page: row 1 holds the newest entry.
  int alarm_row = 0;
  int loss_row = 0;
  for (size_t i = 0; i < eve.size(); ++i) {
    const int row = static_cast<int>(eve.size() - i);
    if (eve[i].size() == 3 && eve[i][0] == 1 && eve[i][1] == 1) alarm_row = row;
    if (eve[i].size() == 3 && eve[i][0] == 3 && eve[i][1] == 0) loss_row = row;
  }
  ASSERT_GE(alarm_row, 1);
  ASSERT_GE(loss_row, 1);
  std::string listed;
  for (const std::vector<long>& e : eve) {
    for (long v : e) listed += " " + std::to_string(v);
    listed += "\n";
  }
  ASSERT_LE(alarm_row, 8) << "both on the newest page; the log:\n" << listed;
  ASSERT_LE(loss_row, 8) << "both on the newest page; the log:\n" << listed;

  login(kOld);
  if (HasFatalFailure()) return;
  press(kKeyRight);
  for (int i = 0; i < 4; ++i) press(kKeyDown);  // Event Log
  ctl("frames clear");
  press(kKeyEnter);
  EXPECT_TRUE(wait_frame("2f01")) << ctl("frames");
  if (sim_png_available()) {
    test_json probes = test_json::array()
                           .push(ink("Event Log", 132, 50, "ffffff", 2))
                           .push(ink("Event Log List", 137, 97, "cdcdcd"))
                           .push(ink("Alarm Detection Sensor[1]", 137, 97 + 31 * alarm_row, "bfc9ea"))
                           .push(ink("Video Loss CH[3]", 137, 97 + 31 * loss_row, "bfc9ea"));
    const std::string got = check("event_log", probes);
    std::string now;
    for (const auto& e : log_entries(kEvelog)) now += std::to_string(e[0]) + "/" + std::to_string(e[1]) + " ";
    EXPECT_EQ(got.compare(0, 3, "ok "), 0) << got << "\nevents now: " << now;
  }
  ctl("frames clear");
  press(kKeyMenu);
  EXPECT_TRUE(wait_frame("2f00")) << ctl("frames");
}

}  // namespace
