// The setup main screen in the whole recorder, as an operator meets it: with
// the password lock off, MENU and ENTER in the login popup open "MENU
// SETUP" (its page passes the screen checker, the microcontroller is told
// 0x31 01), MENU leaves it (0x31 00) for the live view as it was, the
// system log holds "Setup Start (Local)" then "Setup End (Local)", and the
// recording went on.  "Load Factory Default" and "System Shutdown" end the
// program through the reboot popup with their exit codes.  The log is read
// by an outside reader (python3 struct over the .db2 file).
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "main_sysconf.h"
#include "plat_cmd.h"
#include "setup_program_fixture.h"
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

const char kScreenCheckerSetup[] = "tests/dvrcore/osd/menu_screen_check.py";
// System log codes.
constexpr int kLogShutdown = 1;
constexpr int kLogSetupStart = 8;
constexpr int kLogSetupEnd = 9;
constexpr int kLogFactoryDefault = 17;
// Exit codes.
constexpr int kExitRebootSetup = 51;
constexpr int kExitPowerOff = 53;
constexpr int kExitPowerOffLang5 = 54;

// The system log's codes, oldest first.
std::vector<int> log_codes_setup(const std::string& host_path) {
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

// `want` appears in `codes` in this order, one right after the other.
bool has_run(const std::vector<int>& codes, const std::vector<int>& want) {
  for (size_t i = 0; i + want.size() <= codes.size(); ++i)
    if (std::equal(want.begin(), want.end(), codes.begin() + static_cast<long>(i))) return true;
  return false;
}

std::string codes_text(const std::vector<int>& codes) {
  std::string s;
  for (int c : codes) s += std::to_string(c) + " ";
  return s;
}

// "MENU SETUP" on a 720 x 480 screen as its description has it: bitmaps
// "m_<category>_n/s/g.bmp" (the display's bitmaps 27 to 52), System's ten
// entries in the panel at 80, the bottom bar 1 with its three help texts.
test_json main_page() {
  const int bmp[8][3] = {{51, 52, 50}, {33, 34, 32}, {39, 40, 38}, {45, 46, 44},
                         {36, 37, 35}, {48, 49, 47}, {28, 29, 27}, {42, 43, 41}};
  const char* const names[8] = {"System",       "Camera",          "Monitoring", "Record Mode",
                                "Event Record", "Record Schedule", "Backup",     "Network"};
  const int panel[8] = {80, 119, 0, 197, 236, 0, 0, 304};
  const std::vector<std::vector<std::string>> subs = {
      {"Date/Time/Language", "Password", "Load Factory Default", "System Log", "Event Log",
       "System Information and Setup", "Storage Setup", "Export/Import the Configuration", "Remote Control Device",
       "System Shutdown"},
      {"Camera Configuration", "PTZ Device", "Screen Setup"},
      {},
      {"Record Quality & Auto Deletion", "Record Rate & Video Size", "Event Record Duration"},
      {"Alarm Detection Setup", "Motion Detection Setup", "Video Loss Detection Setup"},
      {},
      {},
      {"IP Settings", "Transfer Protocol Settings", "Callback Settings"}};
  test_json items = test_json::array();
  for (int i = 0; i < 8; ++i) {
    test_json sub = test_json::array();
    for (const std::string& s : subs[i]) sub.push(s);
    test_json item = test_json::object()
                         .set("bitmaps", test_json::array().push(bmp[i][0]).push(bmp[i][1]).push(bmp[i][2]))
                         .set("text", names[i])
                         .set("panel_x", 10)
                         .set("panel_y", panel[i])
                         .set("sub_selected", 0);
    item.set("sub_texts", subs[i].empty() ? test_json() : sub);
    items.push(item);
  }
  test_json help = test_json::array()
                       .push(test_json::object().set("x", 110).set("text", "Move/Control"))
                       .push(test_json::object().set("x", 380).set("text", "Select"))
                       .push(test_json::object().set("x", 570).set("text", "Exit"));
  return test_json::object().set("page", test_json::object()
                                             .set("page_bitmap", 0)
                                             .set("title_icon", -1)
                                             .set("title", "MENU SETUP")
                                             .set("items", items)
                                             .set("item_focus", 0)
                                             .set("bottom_bitmap", 1)
                                             .set("help", help));
}

// A --diff answer: the same pictures, or a difference inside the live
// view's clock box.
bool clock_only(const std::string& box) {
  int x0 = -1, y0 = -1, x1 = -1, y1 = -1;
  return box.rfind("same", 0) == 0 || (std::sscanf(box.c_str(), "%d %d %d %d", &x0, &y0, &x1, &y1) == 4 && x0 >= 229 &&
                                       y0 >= 29 && x1 <= 540 && y1 <= 61);
}

class setup_program : public setup_program_test {
 protected:
  void start(int lang = 0) {
    write_settings([lang](sysconf_record* c) {
      c->m_system.m_date_time.lang = lang;
      std::snprintf(c->m_camera.m_camera_config.cams[0].title, sizeof c->m_camera.m_camera_config.cams[0].title, "%s",
                    "Door");
      // Every camera records at every hour.
      std::memset(c->m_schedule.sched, 1, sizeof c->m_schedule.sched);
    });
    boot("Safe Shutdown", 120);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(wait_frame("2101")) << rec_.output();
  }

  bool wait_frame(const std::string& prefix) { return test_wait_frame(sock_, prefix); }

  bool wait_menu(int on) { return test_wait_menu_window(sock_, on); }

  std::string png(const std::string& name) const { return sb_.host("/sim/screens/" + name + ".png"); }
  std::string shot(const std::string& name) {
    ctl("screen " + name + ".png --osd");
    return png(name);
  }

  // MENU, ENTER in the login popup: the setup main screen, once the
  // microcontroller heard 0x31 01 after the popup's 0x31 00.
  void open_setup() {
    ctl("frames clear");
    press(kKeyMenu);
    ASSERT_TRUE(wait_menu(1)) << rec_.output();
    press(kKeyEnter);
    test_guard limit{std::chrono::seconds(60)};
    bool opened = false;
    while (!opened && !limit.expired()) {
      const std::vector<std::string> f = test_frame_hex(ctl("frames"));
      bool left_popup = false;
      for (const std::string& x : f) {
        if (x.compare(0, 4, "3100") == 0) left_popup = true;
        if (left_popup && x.compare(0, 4, "3101") == 0) opened = true;
      }
      if (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(opened) << ctl("frames");
  }

  int recorded_bytes() {
    std::string out;
    plat_exec_runner().run({"du", "-sb", sb_.host("/mnt/hda3")}, &out);
    return std::atoi(out.c_str());
  }

  // Runs System's entry `entry` (1-based) and answers its question with OK.
  void confirm_system_entry(int entry) {
    press(kKeyRight);
    for (int i = 1; i < entry; ++i) press(kKeyDown);
    press(kKeyEnter);
    press(kKeyLeft);  // the question opens on Cancel
    // The last key ends the program: not waited for in the key log.
    ASSERT_TRUE(rec_.board_sleep(0.6)) << rec_.output();
    ctl("key " + std::to_string(kKeyEnter));
  }

  // "System Shutdown" with the language slot `lang`: the exit code, the
  // system log ending with "System Shutdown".
  void shut_down(int lang, int exit_code) {
    DVR_REQUIRE_HOST_TOOL("python3");
    start(lang);
    if (HasFatalFailure()) return;
    open_setup();
    if (HasFatalFailure()) return;
    confirm_system_entry(10);
    const int wait_status = rec_.wait_exit(120);
    const std::string& out = rec_.output();
    ASSERT_TRUE(WIFEXITED(wait_status)) << wait_status << "\n" << out;
    EXPECT_EQ(WEXITSTATUS(wait_status), exit_code) << out;
    const std::vector<int> codes = log_codes_setup(sb_.host("/mnt/hda1/log/system_log_qyv.db2"));
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), kLogShutdown) << codes_text(codes);
  }
};

TEST_F(setup_program, MenuOpensMenuSetupThroughTheLoginAndMenuLeavesItAsItWas) {
  DVR_REQUIRE_HOST_TOOL("python3");
  start();
  if (HasFatalFailure()) return;
  // The live view settled (recording has begun, two pictures a second
  // apart differ in the clock only), as the operator leaves it.
  ASSERT_TRUE(test_eventually([&] { return recorded_bytes() > 0; })) << rec_.output();
  std::string before;
  for (int i = 0; i < 40; ++i) {
    before = shot("before");
    ASSERT_TRUE(rec_.board_sleep(1.0)) << rec_.output();
    if (clock_only(test_python(kScreenCheckerSetup, {"--diff", before, shot("settled")}))) break;
  }
  const int recorded_at_entry = recorded_bytes();
  open_setup();
  if (HasFatalFailure()) return;

  if (sim_png_available()) {
    ::testing::AssertionResult ok = ::testing::AssertionFailure();
    for (int i = 0; i < 40; ++i) {
      const std::string fixture = sb_.root() + "/main.json";
      test_json f = test_json::object()
                        .set("picture", shot("main"))
                        .set("width", 720)
                        .set("height", 480)
                        .set("bmp_dir", sb_.host("/root/bmp"))
                        .set("elements", test_json::array().push(main_page()))
                        // The title's ink, white at (72, 50) in font 2.
                        .set("ink", test_json::array().push(test_json::object()
                                                                .set("text", "MENU SETUP")
                                                                .set("at", test_json::array().push(72).push(50))
                                                                .set("font", 2)
                                                                .set("colour", "ffffff")));
      test_sandbox::write_file(fixture, f.dump());
      const std::string report = test_python(kScreenCheckerSetup, {fixture});
      if (report.rfind("ok ", 0) == 0) {
        ok = ::testing::AssertionSuccess();
        break;
      }
      ok = ::testing::AssertionFailure() << report;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_TRUE(ok);
  }

  ctl("frames clear");
  press(kKeyMenu);
  ASSERT_TRUE(wait_frame("3100")) << ctl("frames");
  ASSERT_TRUE(wait_menu(0)) << rec_.output();

  // The live view as before, the clock's box apart.
  if (sim_png_available()) {
    std::string box;
    for (int i = 0; i < 40; ++i) {
      box = test_python(kScreenCheckerSetup, {"--diff", before, shot("after")});
      if (clock_only(box)) {
        box.clear();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_EQ(box, "") << "the live screen differs outside the clock";
  }

  const std::vector<int> codes = log_codes_setup(sb_.host("/mnt/hda1/log/system_log_qyv.db2"));
  EXPECT_TRUE(has_run(codes, {kLogSetupStart, kLogSetupEnd})) << codes_text(codes);
  // The recorder went on while setup was open.
  EXPECT_TRUE(test_eventually([&] { return recorded_bytes() > recorded_at_entry; })) << rec_.output();
  EXPECT_FALSE(rec_.ended()) << rec_.output();
}

TEST_F(setup_program, LoadFactoryDefaultEndsWith51WithTheFactoryValuesSaved) {
  DVR_REQUIRE_HOST_TOOL("python3");
  start();
  if (HasFatalFailure()) return;
  open_setup();
  if (HasFatalFailure()) return;
  confirm_system_entry(3);
  const int wait_status = rec_.wait_exit(120);
  const std::string& out = rec_.output();
  ASSERT_TRUE(WIFEXITED(wait_status)) << wait_status << "\n" << out;
  EXPECT_EQ(WEXITSTATUS(wait_status), kExitRebootSetup) << out;
  EXPECT_EQ(::access(sb_.host("/root/safe_shutdown").c_str(), F_OK), 0);
  const std::vector<int> codes = log_codes_setup(sb_.host("/mnt/hda1/log/system_log_qyv.db2"));
  EXPECT_TRUE(has_run(codes, {kLogFactoryDefault, kLogShutdown})) << codes_text(codes);
  // The saved record (read with python): camera 1's title back to its
  // factory value.
  std::string saved;
  EXPECT_EQ(test_run({"python3", "-c",
                      "import sys\n"
                      "d = open(sys.argv[1], 'rb').read()\n"
                      "print(d[268:268 + 16].split(b'\\0')[0].decode())\n",
                      sb_.host("/root/sysconf.dat")},
                     &saved),
            0);
  EXPECT_EQ(saved, "CAM 01\n");
}

TEST_F(setup_program, SystemShutdownEndsWith53) { shut_down(0, kExitPowerOff); }

TEST_F(setup_program, SystemShutdownInLanguageSlot5EndsWith54) { shut_down(5, kExitPowerOffLang5); }

}  // namespace
