// The screen framework in the whole recorder, as an operator meets it: the
// diagnostics request opens a screen over the live view, the live view's
// keys stop reaching the layout while it is open, MENU leaves it (the
// microcontroller is told), and the layout keys work again; under the key
// lock MENU opens no setup login, only the key-lock password popup, and an
// open screen still gets its keys.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_key_codes.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

bool has_frame(const std::vector<std::string>& frames, const std::string& prefix) {
  for (const std::string& f : frames)
    if (f.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

class menu_program : public ::testing::Test {
 protected:
  // Starts the recorder and waits for the first live screen (sixteen tiles).
  void start(bool key_lock) {
    sock_ = sb_.root() + "/sim/control.sock";
    if (key_lock) {
      test_write_settings(sb_.root(), nullptr);
      // The key-lock word of m_system has no text key: written into the
      // settings copy at its offset.
      ASSERT_EQ(test_run({"python3", "-c",
                          "import struct, sys\n"
                          "with open(sys.argv[1], 'r+b') as f:\n"
                          "    f.seek(148)\n"
                          "    f.write(struct.pack('<i', 1))\n",
                          sb_.root() + "/mnt/hda1/etc/sysconf.dat"}),
                0);
    }
    ASSERT_TRUE(rec_.start(sb_.root()));
    ASSERT_TRUE(rec_.wait_for_output("Safe Shutdown", 120)) << rec_.output();
    ASSERT_TRUE(wait_frame("2101")) << rec_.output();
  }

  std::string ctl(const std::string& line) {
    int status = 0;
    return test_dvrctl(sock_, line, &status);
  }

  // Waits until the frame log holds a frame beginning with `prefix`; the
  // frames logged so far stay in `seen_`.
  bool wait_frame(const std::string& prefix) {
    test_guard limit{std::chrono::seconds(60)};
    while (!limit.expired()) {
      seen_ = test_frame_hex(ctl("frames"));
      if (has_frame(seen_, prefix)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // Waits until the "screen" answer shows the menu window `on`.
  bool wait_menu(int on) {
    const std::string want = " menu " + std::to_string(on) + " ";
    test_guard limit{std::chrono::seconds(60)};
    while (!limit.expired()) {
      if (ctl("screen s.png --osd").find(want) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // A key as a person presses it: the key thread drops MODE and MENU
  // presses closer than 500 ms of board time to the last one it took.
  void press(int code) {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ctl("key " + std::to_string(code));
  }

  test_sandbox sb_;
  test_program rec_{"dvrcore", "dvrcore"};
  std::string sock_;
  std::vector<std::string> seen_;
};

TEST_F(menu_program, DiagnosticsScreenHoldsTheKeysUntilMenuLeavesIt) {
  DVR_REQUIRE_HOST_TOOL("python3");
  start(false);
  if (HasFatalFailure()) return;
  ctl("post 134");
  ASSERT_TRUE(wait_menu(1)) << rec_.output();
  ctl("frames clear");
  press(kKeyMode);
  press(kKeyMenu);
  // MENU was taken after MODE: once the screen is left (0x31 {0}), MODE has
  // been handled, and it asked for no layout (0x21).
  ASSERT_TRUE(wait_frame("3100")) << rec_.output();
  EXPECT_FALSE(has_frame(seen_, "21")) << ctl("frames");
  EXPECT_TRUE(wait_menu(0));
  // The live view has the keys again: MODE steps to nine tiles.
  ctl("frames clear");
  press(kKeyMode);
  EXPECT_TRUE(wait_frame("2102")) << ctl("frames");
  EXPECT_FALSE(rec_.ended()) << rec_.output();
}

TEST_F(menu_program, UnderTheKeyLockMenuAsksForTheReleaseAndAnOpenScreenGetsIt) {
  DVR_REQUIRE_HOST_TOOL("python3");
  start(true);
  if (HasFatalFailure()) return;
  const std::string key_log = sb_.root() + "/mnt/hda1/log/key.log";
  const int menus_before = test_count(test_sandbox::read_file(key_log), "msg_key_menu");
  press(kKeyMenu);
  test_guard limit{std::chrono::seconds(60)};
  while (test_count(test_sandbox::read_file(key_log), "msg_key_menu") == menus_before && !limit.expired())
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_GT(test_count(test_sandbox::read_file(key_log), "msg_key_menu"), menus_before);
  // MENU opened the key-lock password popup (its picture is checked in
  // dvrcore_passwd_program_test); the diagnostics request opens over it.
  EXPECT_TRUE(wait_menu(1)) << rec_.output();
  ctl("post 134");
  ASSERT_TRUE(wait_menu(1)) << rec_.output();
  ctl("frames clear");
  press(kKeyMenu);
  EXPECT_TRUE(wait_frame("3100")) << rec_.output();
  EXPECT_TRUE(wait_menu(0));
  EXPECT_FALSE(rec_.ended()) << rec_.output();
}

}  // namespace
