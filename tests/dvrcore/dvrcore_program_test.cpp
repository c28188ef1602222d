// Whole-program start-up: dvrcore runs on a sandbox root with the simulated
// board until it reports that the microcontroller answered, then is stopped.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <vector>

#include "test_program.h"
#include "test_sandbox.h"

namespace {
// Runs dvrcore on `root` until `until` appears in what it prints (or a
// generous limit passes); returns what it printed.
std::string run_until(const std::string& root, const std::string& until) {
  test_program prog("dvrcore", "dvrcore");
  if (!prog.start(root)) return "";
  prog.wait_for_output(until, 60);
  prog.stop();
  return prog.output();
}

bool exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

TEST(DvrcoreProgram, StartsWithAFirstDisk) {
  test_sandbox sb(true);
  ASSERT_EQ(::mkdir(sb.host("/mnt/hda1/upload").c_str(), 0755), 0);
  test_sandbox::write_file(sb.host("/mnt/hda1/upload/image.bin"), "firmware");
  test_sandbox::write_file(sb.host("/mnt/hda3/test.dat"), "left over");
  const std::string out = run_until(sb.root(), "Micom Init OK");
  EXPECT_NE(out.find("First HDD is /mnt/hda\n"), std::string::npos) << out;
  EXPECT_NE(out.find("System start at "), std::string::npos) << out;
  EXPECT_NE(out.find("Safe Shutdown : -1"), std::string::npos) << out;
  EXPECT_NE(out.find("Micom Init OK"), std::string::npos) << out;
  EXPECT_EQ(out.find("no hdd"), std::string::npos) << out;
  EXPECT_TRUE(exists(sb.host("/mnt/hda1/upload")));
  EXPECT_FALSE(exists(sb.host("/mnt/hda1/upload/image.bin")));
  EXPECT_FALSE(exists(sb.host("/mnt/hda3/test.dat")));
  EXPECT_TRUE(exists(sb.host("/dev/fd")));
  EXPECT_NE(test_sandbox::read_file(sb.host("/mnt/hda1/log/key.log")).find(",  system start\n"), std::string::npos);
}

// The timer service runs from start-up on: its jobs take their slots, and the
// watchdog job kicks the simulated board's watchdog every second.
TEST(DvrcoreProgram, TimerJobsKickTheWatchdog) {
  test_sandbox sb(true);
  const std::string state = sb.host("/sim/watchdog");
  auto kicks = [&] {
    unsigned long long n = 0;
    std::sscanf(test_sandbox::read_file(state).c_str(), "kicks %llu", &n);
    return n;
  };
  test_program prog("dvrcore", "dvrcore");
  ASSERT_TRUE(prog.start(sb.root()));
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (kicks() < 3 && prog.running() && !prog.ended() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  prog.stop();
  const std::string out = prog.output();
  EXPECT_GE(kicks(), 3u) << out;
  // The jobs take their slots in order, before the controls' inits.
  size_t at = 0;
  for (const char* line : {"# req_sched_svc cmd 4(1) from client 6\n", "# req_sched_svc cmd 4(60) from client 7\n",
                           "# req_sched_svc cmd 4(3600) from client 11\n", "### MAX_CONTROLS"}) {
    const size_t next = out.find(line, at);
    ASSERT_NE(next, std::string::npos) << line << "\n" << out;
    at = next;
  }
}

TEST(DvrcoreProgram, StartsWithoutAFirstDisk) {
  test_sandbox sb(false);
  test_sandbox::write_file(sb.host("/root/safe_shutdown"), "");
  const std::string out = run_until(sb.root(), "Micom Init OK");
  EXPECT_NE(out.find("[main]no hdd"), std::string::npos) << out;
  EXPECT_NE(out.find("[key_log_open]no hdd"), std::string::npos) << out;
  EXPECT_NE(out.find("Safe Shutdown : 0"), std::string::npos) << out;
  EXPECT_NE(out.find("Micom Init OK"), std::string::npos) << out;
  EXPECT_FALSE(exists(sb.host("/root/safe_shutdown")));
  EXPECT_FALSE(exists(sb.host("/mnt/hda1")));
}
}  // namespace
