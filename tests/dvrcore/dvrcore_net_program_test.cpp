// The recorder as a whole program: its link watch on the simulated board.
// The Ethernet cable is pulled and plugged in again with the operator's
// client (scripts/dvrctl); the network log and the board's command log show
// what the recorder did.  The watch looks at a working link only every 30 s,
// so this test takes about a minute.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

// Lines of `text` that hold `part`.
int count_lines(const std::string& text, const std::string& part) {
  int n = 0;
  for (const std::string& l : test_lines(text)) n += l.find(part) != std::string::npos;
  return n;
}

}  // namespace

TEST(DvrcoreNet, CableOutAndInIsLoggedOnceEachAndTheLinkIsSetUpAgain) {
  DVR_REQUIRE_HOST_TOOL("python3");
  test_sandbox sb;
  const std::string sock = sb.root() + "/sim/control.sock";
  const std::string net_log = sb.host("/mnt/hda1/log/network.log");
  const std::string commands = sb.host("/sim/commands.log");
  const std::string setup = "ifconfig eth0 192.168.1.200 netmask 255.255.255.0 broadcast 192.168.1.255";
  test_program rec("dvrcore", "dvrcore");
  ASSERT_TRUE(rec.start(sb.root()));
  auto wait_for = [&](auto done, int seconds) {
    test_guard limit{std::chrono::seconds(seconds)};
    while (!done()) {
      if (rec.ended() || limit.expired()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return true;
  };
  auto log_has = [&](const char* text, int n) {
    return count_lines(test_sandbox::read_file(net_log), std::string("\"") + text + "\"") >= n;
  };

  // Start-up: the factory address is set up and the cable is seen.
  ASSERT_TRUE(wait_for([&] { return log_has("lan cable connected!", 1); }, 180)) << rec.output();
  EXPECT_EQ(count_lines(test_sandbox::read_file(commands), setup), 1);
  int status = -1;
  test_dvrctl_script(sock, "link down", &status);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(wait_for([&] { return log_has("lan cable disconnected!", 1); }, 120)) << rec.output();
  test_dvrctl_script(sock, "link up", &status);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(wait_for([&] { return log_has("lan cable connected!", 2); }, 60)) << rec.output();
  EXPECT_TRUE(rec.board_sleep(10)) << rec.output();  // a few more passes: nothing more is logged

  const std::string log = test_sandbox::read_file(net_log);
  EXPECT_EQ(count_lines(log, "\"lan cable disconnected!\""), 1) << log;
  EXPECT_EQ(count_lines(log, "\"lan cable connected!\""), 2) << log;
  EXPECT_EQ(count_lines(test_sandbox::read_file(commands), setup), 2) << "no new set-up after the cable was out";
  rec.stop();
}
