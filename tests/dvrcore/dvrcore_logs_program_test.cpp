// Whole program: the system log across restarts.  dvrcore runs twice on one
// sandbox root; the first run is killed (no safe-shutdown marker left
// behind), so the second start records a power failure.  The log is read by
// an outside reader (python3 struct over the .db2 file).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "test_sandbox.h"
#include "test_target.h"

namespace {

// Starts dvrcore on the simulated board with `root` (through the emulator in
// the board build), its output discarded.
pid_t start_dvrcore(const std::string& root) {
  const plat_argv argv = test_program_argv(test_dvrcore_program());
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("DVR_ROOT", root.c_str(), 1);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

void kill_dvrcore(pid_t pid) {
  ::kill(pid, SIGKILL);
  int st = 0;
  ::waitpid(pid, &st, 0);
}

// Entry count in the header of a log file (0 while it does not exist).
uint32_t log_count(const std::string& host_path) {
  std::ifstream in(host_path, std::ios::binary);
  uint8_t h[16] = {};
  in.read(reinterpret_cast<char*>(h), sizeof h);
  if (in.gcount() < 16) return 0;
  return static_cast<uint32_t>(h[12]) | static_cast<uint32_t>(h[13]) << 8 | static_cast<uint32_t>(h[14]) << 16 |
         static_cast<uint32_t>(h[15]) << 24;
}

// Waits (generously: the board build runs under an emulator) until `done`.
template <class F>
bool wait_for(F done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(180);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

std::vector<std::string> log_entries(const std::string& host_path) {
  const std::string cmd = "python3 " + std::string(DVR_SOURCE_DIR) + "/tests/dvrcore/core/log_dump.py '" + host_path + "'";
  std::vector<std::string> lines;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return lines;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) lines.emplace_back(buf);
  ::pclose(p);
  return lines;
}

TEST(DvrcoreLogs, SystemStartAndPowerFailureRecoveryAcrossRestarts) {
  DVR_REQUIRE_HOST_TOOL("python3");
  test_sandbox sb(true);
  const std::string log = sb.host("/mnt/hda1/log/system_log_qyv.db2");
  const std::string marker = sb.host("/root/safe_shutdown");
  // The board was last shut down in order.
  test_sandbox::write_file(marker, "");

  // First run: the marker is taken away, "System Start" only.  Then the
  // power goes (the process is killed): no marker is left.
  pid_t pid = start_dvrcore(sb.root());
  ASSERT_GT(pid, 0);
  const bool first = wait_for([&] { return log_count(log) >= 1 && ::access(marker.c_str(), F_OK) != 0; });
  kill_dvrcore(pid);
  ASSERT_TRUE(first) << "the first run did not log its start";
  ASSERT_NE(::access(marker.c_str(), F_OK), 0);

  // Second run: "System Start", then "Power Failure Recovery".
  pid = start_dvrcore(sb.root());
  ASSERT_GT(pid, 0);
  const bool second = wait_for([&] { return log_count(log) >= 3; });
  kill_dvrcore(pid);
  ASSERT_TRUE(second) << "the second run did not log its start";

  const std::vector<std::string> lines = log_entries(log);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].rfind("header 32 4 8 3 2000 0 0 305419896", 0), 0u) << lines[0];
  // entry <key> <code> <time>: codes 0 ("System Start"), 0, 21 ("Power
  // Failure Recovery").
  EXPECT_EQ(lines[1].rfind("entry 1 0 ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("entry 2 0 ", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3].rfind("entry 3 21 ", 0), 0u) << lines[3];
  // The event log was opened beside it.
  EXPECT_EQ(::access(sb.host("/mnt/hda1/log/event_log_qyv.db2").c_str(), F_OK), 0);
}

}  // namespace
