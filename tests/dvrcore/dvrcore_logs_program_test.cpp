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

#include "plat_cmd.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_wait.h"

namespace {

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
  return test_eventually(done, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(180)),
                         std::chrono::milliseconds(100));
}

std::vector<std::string> log_entries_logs(const std::string& host_path) {
  std::string out;
  plat_exec_runner().run({"python3", std::string(DVR_SOURCE_DIR) + "/tests/dvrcore/core/logs/log_dump.py", host_path},
                         &out);
  std::vector<std::string> lines;
  for (size_t at = 0; at < out.size();) {
    size_t nl = out.find('\n', at);
    if (nl == std::string::npos) nl = out.size() - 1;
    lines.push_back(out.substr(at, nl + 1 - at));
    at = nl + 1;
  }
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
  test_program run1("dvrcore", "dvrcore");
  ASSERT_TRUE(run1.start(sb.root()));
  const bool first = wait_for([&] {
    run1.output();
    return log_count(log) >= 1 && ::access(marker.c_str(), F_OK) != 0;
  });
  run1.stop(SIGKILL);
  ASSERT_TRUE(first) << "the first run did not log its start";
  ASSERT_NE(::access(marker.c_str(), F_OK), 0);

  // Second run: "System Start", then "Power Failure Recovery".
  test_program run2("dvrcore", "dvrcore");
  ASSERT_TRUE(run2.start(sb.root()));
  const bool second = wait_for([&] {
    run2.output();
    return log_count(log) >= 3;
  });
  run2.stop(SIGKILL);
  ASSERT_TRUE(second) << "the second run did not log its start";

  const std::vector<std::string> lines = log_entries_logs(log);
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
