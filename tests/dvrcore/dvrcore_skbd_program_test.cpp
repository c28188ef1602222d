// A system keyboard on the far end of the running recorder's RS-485 line,
// driven through the board's control socket: its init request is answered
// with the status, model and camera-address frames, its keys reach the
// controller's key log with the keyboard's throttles, and the line is set to
// the keyboard's settings at start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "test_program.h"
#include "test_rs485_client.h"
#include "test_sandbox.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

using strings = std::vector<std::string>;

class DvrcoreSkbd : public ::testing::Test {
 protected:
  std::string ctl(const std::string& args) {
    int status = -1;
    const std::string out = test_dvrctl(sock_, args, &status);
    EXPECT_EQ(status, 0) << args << ": " << out;
    return out;
  }
  void send(const rs485_bytes& b) {
    EXPECT_EQ(ctl("rs485-send " + rs485_hex(b)), "sent " + std::to_string(b.size()) + " byte(s)\n");
  }

  // Waits until the named frames the recorder sent since the last clear
  // number at least n; returns them (and clears the log).  State items are
  // left out: the recorder pushes them whenever its state changes (record
  // indicator, audio tile); they are only checked to be well formed.
  strings sent_frames(size_t n) {
    strings got;
    test_guard limit{std::chrono::seconds(60)};
    rs485_bytes bytes;
    for (;;) {
      const rs485_bytes more = rs485_tx_of_log(ctl("rs485 clear"));
      bytes.insert(bytes.end(), more.begin(), more.end());
      got.clear();
      for (const std::string& f : rs485_describe(bytes)) {
        if (f.rfind("item ", 0) == 0)
          EXPECT_EQ(f.find("BAD-CHECK"), std::string::npos) << f;
        else
          got.push_back(f);
      }
      if (got.size() >= n || limit.expired()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return got;
  }

  int key_log_count(const std::string& name) {
    return test_count(test_sandbox::read_file(sb_.host("/mnt/hda1/log/key.log")), ",  " + name + "\n");
  }
  bool wait_key_log(const std::string& name, int n) {
    test_guard limit{std::chrono::seconds(60)};
    while (key_log_count(name) < n && !limit.expired()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return key_log_count(name) >= n;
  }

  test_sandbox sb_;
  std::string sock_ = sb_.root() + "/sim/control.sock";
};

TEST_F(DvrcoreSkbd, AKeyboardOnTheLineDrivesTheRecorder) {
  // The configuration's text form on an otherwise new disk: keyboard at
  // 19200 baud, recorder address 3; camera 1 a maker camera at address 7,
  // camera 2 Pelco-D (the keys count cameras from 00).
  ASSERT_EQ(::mkdir(sb_.host("/mnt/hda1/etc").c_str(), 0755), 0);
  test_sandbox::write_file(sb_.host("/mnt/hda1/etc/dvr_conf.txt"),
                           "REM_CONT_DEV              : 1\n"
                           "REM_CONT_ID               : 3\n"
                           "REM_CONT_BAUD             : 5\n"
                           "PTZ_ID_00                 : 7\n"
                           "PTZ_PROTOCOL_00           : 1\n"
                           "PTZ_PROTOCOL_01           : 7\n");
  test_program rec("dvrcore", "dvrcore");
  ASSERT_TRUE(rec.start(sb_.root()));
  ASSERT_TRUE(rec.wait_for_output("Micom Init OK", 120)) << rec.output();

  // The PTZ start-up set the line to the keyboard's settings.
  const std::string line = ctl("rs485-line");
  EXPECT_NE(line.find("settings 19200 8 1 0 0\n"), std::string::npos) << line;
  ctl("rs485 clear");

  // The model the recorder found in the board settings: ZRK-7380 or 7382.
  const std::string tag = "MODEL = ZRK-738";
  const size_t at = rec.output().find(tag);
  ASSERT_NE(at, std::string::npos) << rec.output();
  const bool m2 = rec.output()[at + tag.size()] == '2';

  // The keyboard at address 9 asks to be initialised.
  send(rs485_key(9, 3, 0xFF, 0xFF, 0xFF, 0xFF));
  EXPECT_EQ(sent_frames(7), strings({"status 0 0 0 0 0 0 3->9", m2 ? "model 73 82 21 5a" : "model 73 80 21 5a",
                                     m2 ? "version 06 79 b0 00" : "version 06 79 00 00", "cams 0 bits 1 7 0 0 0",
                                     "cams 1 bits 0 0 0 0 0", "cams 2 bits 0 0 0 0 0", "cams 3 bits 0 0 0 0 0"}));
  EXPECT_TRUE(rec.wait_for_output(" SYSTEM KEYBOARD key 97\n", 30)) << rec.output();

  // MENU twice in a row: the second falls in the keyboard's 500 ms.  The
  // camera key 2 and a frame for another recorder follow.
  rs485_bytes keys = rs485_key(9, 3, 1);
  for (const rs485_bytes& k : {rs485_key(9, 3, 1), rs485_key(9, 4, 2), rs485_key(9, 3, 66)})
    keys.insert(keys.end(), k.begin(), k.end());
  send(keys);
  // MENU opened the login popup (the factory settings ask for passwords):
  // the camera key 2 types a password digit there, which the key log hides.
  ASSERT_TRUE(wait_key_log("msg_key_num*", 1)) << rec.output();
  EXPECT_EQ(key_log_count("msg_key_num2"), 0);
  EXPECT_EQ(key_log_count("msg_key_menu"), 1);
  EXPECT_EQ(key_log_count("msg_key_search"), 0);
  EXPECT_NE(rec.output().find("[SK] not available command, dvr addr 3"), std::string::npos);
  // Nothing answers a key.
  EXPECT_EQ(sent_frames(0), strings());
  EXPECT_FALSE(rec.ended()) << rec.output();
}

}  // namespace
