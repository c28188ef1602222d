/*
 * Drives the simulated board's front panel through its control socket and confirms each key by the
 * controller's key log. A key counts as taken when the log gains a line, so presses go one at a
 * time; test_press_to_system_item chains them after waiting for the menu window to open.
 */
#include "test_panel_keys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "test_key_codes.h"
#include "test_tools.h"
#include "test_wait.h"

std::string test_key_log(const test_sandbox& sb) { return test_sandbox::read_file(sb.host("/mnt/hda1/log/key.log")); }

void test_press_logged(test_program& rec, const test_sandbox& sb, const std::string& sock, int code) {
  const auto key_lines = [&sb] { return test_count(test_key_log(sb), "\n"); };
  // The line count before the press is the baseline; any newer line ends the wait, whichever key
  // wrote it.
  const int before = key_lines();
  ASSERT_TRUE(rec.board_sleep(0.6)) << rec.output();
  int status = 0;
  test_dvrctl(sock, "key " + std::to_string(code), &status);
  test_guard limit{std::chrono::seconds(60)};
  while (key_lines() == before && !limit.expired()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_GT(key_lines(), before) << "key " << code << " not taken";
}

bool test_wait_menu_window(const std::string& sock, int on) {
  // Blanks on both sides keep "menu 1" from matching inside a longer number such as "menu 12".
  const std::string want = " menu " + std::to_string(on) + " ";
  test_guard limit{std::chrono::seconds(60)};
  while (!limit.expired()) {
    int status = 0;
    if (test_dvrctl(sock, "screen s.png --osd", &status).find(want) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

void test_press_to_system_item(test_program& rec, const test_sandbox& sb, const std::string& sock, int item) {
  test_press_logged(rec, sb, sock, kKeyMenu);
  ASSERT_TRUE(test_wait_menu_window(sock, 1)) << rec.output();
  for (int code : {kKeyEnter, kKeyRight}) test_press_logged(rec, sb, sock, code);
  for (int i = 0; i < item; ++i) test_press_logged(rec, sb, sock, kKeyDown);
}
