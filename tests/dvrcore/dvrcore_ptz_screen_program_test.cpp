// The PTZ popup and the PTZ function bar in the running recorder: the
// front-panel keys (through the control socket) put camera 1 under PTZ
// control, open the popup and the bar, and start a camera function, which
// reaches the camera as a Pelco-D frame on the simulated RS-485 line and is
// kept in the saved configuration.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

#include "test_program.h"
#include "test_sandbox.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

class DvrcorePtzScreen : public ::testing::Test {
 protected:
  std::string ctl(const std::string& args) {
    int status = -1;
    const std::string out = test_dvrctl(sock_, args, &status);
    EXPECT_EQ(status, 0) << args << ": " << out;
    return out;
  }
  // A key as a person presses it: well apart from the last one.
  void key(int code) {
    ASSERT_TRUE(rec_.board_sleep(0.6)) << rec_.output();
    ctl("key " + std::to_string(code));
  }
  // Waits until the "screen" answer shows the menu window on (or off).
  bool wait_menu(bool on) {
    const std::string want = on ? " menu 1" : " menu 0";
    test_guard limit{std::chrono::seconds(60)};
    while (!limit.expired()) {
      if (ctl("screen ptz.png --osd").find(want) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // Waits until the RS-485 log holds a sent frame holding these bytes (hex
  // without blanks, as the log writes them).
  bool wait_tx(const std::string& hex) {
    test_guard limit{std::chrono::seconds(60)};
    while (!limit.expired()) {
      for (const std::string& l : test_lines(ctl("rs485")))
        if (l.find(" tx ") != std::string::npos && l.find(hex) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  bool wait_conf(const std::string& line) {
    test_guard limit{std::chrono::seconds(60)};
    while (!limit.expired()) {
      if (test_sandbox::read_file(sb_.host("/mnt/hda1/etc/dvr_conf.txt")).find(line) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  test_sandbox sb_;
  std::string sock_ = sb_.root() + "/sim/control.sock";
  test_program rec_{"dvrcore", "dvrcore"};
};

TEST_F(DvrcorePtzScreen, FunctionBarStartsAPelcoCameraFunction) {
  // Camera 1 Pelco-D at address 1, camera 2 the maker's protocol; no
  // password asked; a keyboard on the line.
  ASSERT_EQ(::mkdir(sb_.host("/mnt/hda1/etc").c_str(), 0755), 0);
  test_sandbox::write_file(sb_.host("/mnt/hda1/etc/dvr_conf.txt"),
                           "REM_CONT_DEV              : 1\n"
                           "PASSWD LOCK               : 0\n"
                           "PTZ_ID_00                 : 1\n"
                           "PTZ_PROTOCOL_00           : 7\n"
                           "PTZ_PROTOCOL_01           : 1\n");
  ASSERT_TRUE(rec_.start(sb_.root()));
  ASSERT_TRUE(rec_.wait_for_output("Safe Shutdown", 120)) << rec_.output();

  // Camera 1 full screen, then PTZ control of it.
  key(1);
  key(18);
  ASSERT_TRUE(rec_.wait_for_output("enter ptz mode!!", 60)) << rec_.output();

  // PRESET: the popup; PRESET again closes it.
  // The keyboard is told of each (state frames {a0, 0, 0, 1c, 0, item, value}).
  ctl("rs485 clear");
  key(150);
  ASSERT_TRUE(wait_menu(true)) << rec_.output();
  EXPECT_TRUE(wait_tx("a000001c003a01")) << ctl("rs485");
  ctl("rs485 clear");
  key(150);
  ASSERT_TRUE(wait_menu(false)) << rec_.output();
  EXPECT_TRUE(wait_tx("a000001c003a00")) << ctl("rs485");

  // VIEW: the function bar; RIGHT, ENTER starts "Auto Scan".
  ctl("rs485 clear");
  key(149);
  ASSERT_TRUE(wait_menu(true)) << rec_.output();
  EXPECT_TRUE(wait_tx("a000001c003b01")) << ctl("rs485");
  key(243);
  key(244);
  // Pelco-D {ff, address 1, 0, 07, 0, 0x63, check}: Auto Scan on camera 1.
  EXPECT_TRUE(wait_tx("ff01000700636b")) << ctl("rs485");
  EXPECT_TRUE(wait_conf("PTZ_FLAG_00_00            : 1\n"))
      << test_sandbox::read_file(sb_.host("/mnt/hda1/etc/dvr_conf.txt"));

  // VIEW leaves the bar for the live view.
  key(149);
  EXPECT_TRUE(wait_menu(false)) << rec_.output();
  EXPECT_TRUE(wait_tx("a000001c003b00")) << ctl("rs485");
  EXPECT_FALSE(rec_.ended()) << rec_.output();
}

}  // namespace
