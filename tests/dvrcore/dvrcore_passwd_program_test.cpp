// The password popup in the whole recorder, as an operator at the front
// panel meets it (720 x 480): with the password lock, MENU asks for Admin's
// password; the popup and each step are checked by the screen checker;
// three wrong passwords give the live view back with the beeper on, the
// right one opens the setup menu; the key log never spells a digit typed
// into the popup.  Under the key lock a key asks for the key-lock password,
// and the release is saved in the settings copy.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "main_sysconf.h"
#include "test_json.h"
#include "test_key_codes.h"
#include "test_panel_keys.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

const char kScreenCheckerPasswd[] = "tests/dvrcore/osd/menu_screen_check.py";
const char kAdminPasswd[] = "4231";

int digit_code(char c) { return c == '0' ? 10 : c - '0'; }

// The popup as the screen checker describes it.
test_json popup_passwd(const char* title, bool bitmap, const std::vector<std::pair<const char*, std::string>>& rows,
                       test_json focus) {
  test_json r = test_json::array();
  for (const auto& row : rows) r.push(test_json::array().push(row.first).push(row.second));
  return test_json::object().set("title", title).set("bitmap", bitmap).set("rows", r).set("focus", std::move(focus));
}

class passwd_program : public ::testing::Test {
 protected:
  // Starts the recorder with Admin's password kAdmin, the password lock on
  // and the key lock as asked, and waits for the first live screen.
  void start(int key_lock) {
    sock_ = sb_.root() + "/sim/control.sock";
    test_write_settings(sb_.root(), [key_lock](sysconf_record* c) {
      passwd_conf& p = c->m_system.m_passwd;
      p.passwd_lock = 1;
      std::memset(p.passwd[0], 0, sizeof p.passwd[0]);
      std::memcpy(p.passwd[0], kAdminPasswd, std::strlen(kAdminPasswd));
      c->m_system.key_lock = key_lock;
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

  // The frames logged since the last "frames clear", in order.
  std::vector<std::string> frames() { return test_frame_hex(ctl("frames")); }

  // A key as a person presses it, and waits until the controller has taken
  // it (its key-log line).  Keys come 600 ms of board time apart: the key
  // thread drops MENU closer than 500 ms to the last one and takes the same
  // key within 99 ms for a held one.
  void press(int code) { test_press_logged(rec_, sb_, sock_, code); }
  void type(const std::string& digits) {
    for (char c : digits) press(digit_code(c));
  }

  bool wait_menu(int on) { return test_wait_menu_window(sock_, on); }

  std::string png(const std::string& name) const { return sb_.host("/sim/screens/" + name + ".png"); }

  // Saves the screen as `name` and checks it against `elements` drawn over
  // `base` ("unknown" or an earlier picture), again while the recorder may
  // still be drawing; the checker's first line ("ok ..." when it passed).
  std::string check(const std::string& name, const test_json& elements, const std::string& base = "") {
    const std::string fx = sb_.root() + "/" + name + ".json";
    test_json f = test_json::object()
                      .set("picture", png(name))
                      .set("width", 720)
                      .set("height", 480)
                      .set("bmp_dir", sb_.host("/root/bmp"))
                      .set("elements", elements);
    if (base.empty())
      f.set("base", "unknown");
    else
      f.set("base", test_json::object().set("picture", png(base)));
    std::ofstream(fx) << f.dump();
    std::string got = "no answer";
    test_guard limit{std::chrono::seconds(30)};
    while (!limit.expired()) {
      ctl("screen " + name + ".png --osd");
      const auto lines = test_lines(test_python(kScreenCheckerPasswd, {fx}));
      got = lines.empty() ? "no answer" : lines[0];
      if (got.compare(0, 3, "ok ") == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return got;
  }

  // The beeper's last state in the board's output log (-1: never set).
  int beeper() {
    int state = -1;
    for (const std::string& l : test_lines(ctl("commdev"))) {
      char name[32];
      int value = 0;
      if (std::sscanf(l.c_str(), "%*d %*f %31s %d", name, &value) == 2 && std::string(name) == "beeper") state = value;
    }
    return state;
  }

  test_sandbox sb_;
  test_program rec_{"dvrcore", "dvrcore"};
  std::string sock_;
};

// The checker's first line is "ok <picture>" when the picture passed.
void expect_ok(const std::string& got) { EXPECT_EQ(got.compare(0, 3, "ok "), 0) << got; }

test_json one(test_json e) { return test_json::array().push(std::move(e)); }

test_json row(const test_json& p, int r, bool focused) {
  return test_json::object().set("password_row",
                                 test_json::object().set("popup", p).set("row", r).set("focused", focused));
}

TEST_F(passwd_program, MenuAsksAdminThreeMissesRaiseTheAlarmTheRightPasswordOpensSetup) {
  DVR_REQUIRE_HOST_TOOL("python3");
  start(0);
  if (HasFatalFailure()) return;
  ctl("frames clear");
  press(kKeyMenu);
  ASSERT_TRUE(wait_menu(1)) << rec_.output();
  // Centred: x 225, y 121, three rows 207 high from y 136, 45 apart; the
  // Password row focused; OK and Cancel at (254, 281) and (370, 281).
  const char* title = "Enter ID and Password";
  test_json p = popup_passwd(title, false, {{"Setup", "Menu"}, {" ID", "Admin"}, {"Password", ""}}, 2);
  expect_ok(check("opened", one(test_json::object().set("password_popup", p))));
  EXPECT_TRUE(wait_frame("3101")) << ctl("frames");
  // Four digits: four stars, and no digit in the key log by name.
  type("1235");
  p = popup_passwd(title, false, {{"Setup", "Menu"}, {" ID", "Admin"}, {"Password", "****"}}, 2);
  expect_ok(check("digits", one(row(p, 2, true)), "opened"));
  // A wrong ENTER: the warning box over the popup; ENTER empties the field.
  press(kKeyEnter);
  test_json box = test_json::object().set(
      "popup", test_json::object().set("kind", 3).set("lines", test_json::array().push("Incorrect Password")));
  expect_ok(check("wrong", test_json::array().push(row(p, 2, false)).push(box), "digits"));
  press(kKeyEnter);
  p = popup_passwd(title, false, {{"Setup", "Menu"}, {" ID", "Admin"}, {"Password", ""}}, 2);
  expect_ok(check("emptied", one(row(p, 2, true)), "digits"));
  // Two more misses (an empty field is wrong too): the live view, beeper on.
  EXPECT_NE(beeper(), 1);
  type("9");
  press(kKeyEnter);
  press(kKeyEnter);
  EXPECT_TRUE(wait_menu(1));
  press(kKeyEnter);
  press(kKeyEnter);
  EXPECT_TRUE(wait_menu(0)) << rec_.output();
  EXPECT_TRUE(wait_frame("3100")) << ctl("frames");
  test_guard limit{std::chrono::seconds(30)};
  while (beeper() != 1 && !limit.expired()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(beeper(), 1) << ctl("commdev");

  // Again, with Admin's password: the setup menu opens (0x31 {1} when the
  // popup opened, 0x31 {0} when it was left for the setup menu).
  ctl("frames clear");
  press(kKeyMenu);
  ASSERT_TRUE(wait_menu(1)) << rec_.output();
  type(kAdminPasswd);
  press(kKeyEnter);
  ASSERT_TRUE(wait_frame("3100")) << ctl("frames");
  const std::vector<std::string> f = frames();
  size_t opened = f.size(), left = f.size();
  for (size_t i = 0; i < f.size(); ++i) {
    if (opened == f.size() && f[i].compare(0, 4, "3101") == 0) opened = i;
    if (opened < i && f[i].compare(0, 4, "3100") == 0 && left == f.size()) left = i;
  }
  EXPECT_LT(opened, left) << ctl("frames");
  // The setup main screen is open: MENU leaves it for the live view.
  EXPECT_TRUE(wait_menu(1));
  // The key log has a line for every digit, none by its name.
  const std::string log = test_key_log(sb_);
  EXPECT_EQ(test_count(log, "msg_key_num*\n"), 9) << log;
  for (int d = 1; d <= 9; ++d) EXPECT_EQ(test_count(log, "msg_key_num" + std::to_string(d) + "\n"), 0) << log;
  EXPECT_EQ(test_count(log, "msg_key_num0\n"), 0) << log;
  EXPECT_FALSE(rec_.ended()) << rec_.output();
}

TEST_F(passwd_program, UnderTheKeyLockAKeyAsksTheKeyLockPasswordAndTheReleaseIsSaved) {
  DVR_REQUIRE_HOST_TOOL("python3");
  start(1);
  if (HasFatalFailure()) return;
  // MENU asks for the key-lock password, not the setup login: one row under
  // the key bitmap, 137 high.
  press(kKeyMenu);
  ASSERT_TRUE(wait_menu(1)) << rec_.output();
  test_json p = popup_passwd("Key Lock Password", true, {{"Password", ""}}, 0);
  expect_ok(check("key_lock", one(test_json::object().set("password_popup", p))));
  type(kAdminPasswd);
  press(kKeyEnter);
  p = popup_passwd("Key Lock Password", true, {{"Password", "****"}}, 0);
  test_json box = test_json::object().set(
      "popup", test_json::object().set("kind", 2).set("lines", test_json::array().push("Key lock released.")));
  expect_ok(check("released", test_json::array().push(row(p, 0, true)).push(row(p, 0, false)).push(box), "key_lock"));
  press(kKeyEnter);
  EXPECT_TRUE(wait_menu(0)) << rec_.output();
  // The settings copy holds the key-lock word 0 at offset 148.
  const char* read_lock =
      "import struct, sys\n"
      "with open(sys.argv[1], 'rb') as f:\n"
      "    f.seek(148)\n"
      "    print(struct.unpack('<i', f.read(4))[0])\n";
  std::string lock;
  test_guard limit{std::chrono::seconds(60)};
  while (!limit.expired()) {
    std::string out;
    test_run({"python3", "-c", read_lock, sb_.root() + "/mnt/hda1/etc/sysconf.dat"}, &out);
    const auto lines = test_lines(out);
    lock = lines.empty() ? "" : lines[0];
    if (lock == "0") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(lock, "0");
  // The keys work again: MODE steps the live layout to nine tiles.
  ctl("frames clear");
  press(kKeyMode);
  EXPECT_TRUE(wait_frame("2102")) << ctl("frames");
  EXPECT_FALSE(rec_.ended()) << rec_.output();
}

}  // namespace
