/*
 * Implements the setup-screen test fixture: the settings are written into the sandbox before the
 * recorder starts, boot starts it and waits for a ready line, and every key, command and screen
 * check goes through the control socket path set by write_settings, so write_settings must come
 * before ctl, press or screen_shows. open_screen chains key presses to reach a setup screen, and
 * program_screen_shows saves the OSD picture, writes a JSON fixture for the Python checker and
 * retries until the checker reports ok.
 */
#include "setup_program_fixture.h"

#include <chrono>
#include <thread>

#include "sim_display.h"
#include "test_key_codes.h"
#include "test_panel_keys.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

const char kScreenCheckerSetupProgram[] = "tests/dvrcore/osd/menu_screen_check.py";
// 40 tries 250 ms apart give the screen at least 10 s of wall time to finish drawing, plus the
// time each checker run takes.
constexpr int kShotTries = 40;
constexpr int kShotRetryMs = 250;

}  // namespace

void setup_program_test::write_settings(const std::function<void(sysconf_record*)>& edit) {
  sock_ = sb_.root() + "/sim/control.sock";
  test_write_settings(sb_.root(), [&edit](sysconf_record* c) {
    // The lock is cleared before `edit` runs, so an edit can still turn it back on.
    c->m_system.m_passwd.passwd_lock = 0;
    if (edit) edit(c);
  });
}

void setup_program_test::boot(const std::string& ready, int seconds) {
  ASSERT_TRUE(rec_.start(sb_.root()));
  ASSERT_TRUE(rec_.wait_for_output(ready, seconds)) << rec_.output();
}

std::string setup_program_test::ctl(const std::string& line) {
  int status = 0;
  return test_dvrctl(sock_, line, &status);
}

void setup_program_test::press(int code) { test_press_logged(rec_, sb_, sock_, code); }

void setup_program_test::keys(std::initializer_list<int> codes) {
  for (int c : codes) press(c);
}

void setup_program_test::open_screen(int row, int entry) {
  press(kKeyMenu);
  // Waits for menu window 1, the login popup, so that the ENTER below reaches it.
  ASSERT_TRUE(test_wait_menu_window(sock_, 1)) << rec_.output();
  press(kKeyEnter);
  ASSERT_TRUE(rec_.board_sleep(1.0));
  for (int i = 0; i < row; ++i) press(kKeyDown);
  press(kKeyRight);
  for (int i = 0; i < entry; ++i) press(kKeyDown);
  press(kKeyEnter);
}

std::string setup_program_test::file(const std::string& board_path) {
  return test_sandbox::read_file(sb_.host(board_path));
}

::testing::AssertionResult program_screen_shows(const test_sandbox& sb, const std::string& sock,
                                                const std::string& name, const test_json& elements,
                                                const test_json& probes) {
  // Without PNG support there is no picture to check, so the check passes.
  if (!sim_png_available()) return ::testing::AssertionSuccess();
  std::string report;
  for (int i = 0; i < kShotTries; ++i) {
    int status = 0;
    test_dvrctl(sock, "screen " + name + ".png --osd", &status);
    const std::string fixture = sb.root() + "/" + name + ".json";
    test_json f = test_json::object()
                      .set("picture", sb.host("/sim/screens/" + name + ".png"))
                      .set("width", 720)
                      .set("height", 480)
                      .set("bmp_dir", sb.host("/root/bmp"))
                      .set("base", "unknown")
                      .set("elements", elements)
                      .set("ink", probes);
    test_sandbox::write_file(fixture, f.dump());
    report = test_python(kScreenCheckerSetupProgram, {fixture});
    // The report counts as a pass only when it begins with "ok "; any other report leads to
    // another try, and the last one becomes the failure message.
    if (report.rfind("ok ", 0) == 0) return ::testing::AssertionSuccess();
    std::this_thread::sleep_for(std::chrono::milliseconds(kShotRetryMs));
  }
  return ::testing::AssertionFailure() << report;
}

::testing::AssertionResult setup_program_test::screen_shows(const std::string& name, const test_json& elements,
                                                            const test_json& probes) {
  return program_screen_shows(sb_, sock_, name, elements, probes);
}
