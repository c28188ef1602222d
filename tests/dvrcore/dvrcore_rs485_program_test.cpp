// The RS-485 line of the running recorder, reached from outside as a person
// would: the far end's terminal linked in the sandbox, bytes typed into it
// reaching the recorder's receive ring, and the board's line commands.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "test_program.h"
#include "test_sandbox.h"
#include "test_tools.h"
#include "test_wait.h"

TEST(DvrcoreRs485, TheLinesFarEndIsReachableFromOutside) {
  test_sandbox sb;
  const std::string sock = sb.root() + "/sim/control.sock";
  test_program rec("dvrcore", "dvrcore");
  ASSERT_TRUE(rec.start(sb.root()));

  std::string line;
  int status = -1;
  test_guard give_up{std::chrono::seconds(60)};
  while (status != 0 && !give_up.expired()) {
    ASSERT_FALSE(rec.ended()) << "dvrcore ended:\n" << rec.output();
    line = test_dvrctl(sock, "rs485-line", &status);
    if (status != 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(status, 0) << rec.output();
  EXPECT_NE(line.find("settings none\n"), std::string::npos) << line;
  EXPECT_NE(line.find("loopback off\n"), std::string::npos) << line;

  // The far end is a terminal named in the answer and linked in the sandbox.
  const std::string tag = "far-end ";
  ASSERT_EQ(line.rfind(tag, 0), 0u) << line;
  const std::string far = line.substr(tag.size(), line.find('\n') - tag.size());
  if (far == "none") GTEST_SKIP() << "no pseudo-terminal here";
  char target[PATH_MAX] = {};
  ASSERT_GT(::readlink((sb.root() + "/sim/rs485").c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(far, target);

  // Bytes typed into the far end reach the recorder's receive task (the
  // keyboard and PTZ readers drain the ring, so its overflow is a unit test
  // of the port).
  const int fd = ::open(far.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const uint8_t noise[4] = {0x55, 0x55, 0x55, 0x55};
  EXPECT_EQ(::write(fd, noise, sizeof noise), ssize_t(sizeof noise));
  ::close(fd);
  EXPECT_FALSE(rec.ended()) << rec.output();

  EXPECT_EQ(test_dvrctl(sock, "rs485-send a0 05 01 1a ff ff ff ff 44", &status), "sent 9 byte(s)\n");
  EXPECT_EQ(status, 0);
  test_dvrctl(sock, "rs485-send a0 5", &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(test_dvrctl(sock, "rs485", &status), "");
  EXPECT_EQ(status, 0);
}
