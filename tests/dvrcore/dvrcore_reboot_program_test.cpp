// Whole program: the orderly reboot.  While every camera records, the
// framework's reboot request (msg_menu_reboot) opens the reboot popup; the
// recorder, player, backup and network pause, and dvrcore ends with exit
// code 51, the system log ending with "System Shutdown" and the
// safe-shutdown marker left for the start-up scripts.  The log is read by an
// outside reader (python3 struct over the .db2 file).
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "plat_cmd.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

constexpr int kMsgMenuReboot = 135;
constexpr int kExitReboot = 51;
constexpr int kLogSystemShutdown = 1;

std::vector<std::string> log_entries(const std::string& host_path) {
  std::string out;
  plat_exec_runner().run({"python3", std::string(DVR_SOURCE_DIR) + "/tests/dvrcore/core/logs/log_dump.py", host_path},
                         &out);
  return test_lines(out);
}

TEST(DvrcoreReboot, MenuRebootWhileRecordingPausesEveryoneAndEndsWith51) {
  DVR_REQUIRE_HOST_TOOL("python3");
  test_sandbox sb;
  test_write_record_schedule(sb.root(), 1);  // every camera records at every hour
  const std::string sock = sb.root() + "/sim/control.sock";
  const std::string marker = sb.host("/root/safe_shutdown");
  test_program rec("dvrcore", "dvrcore");
  ASSERT_TRUE(rec.start(sb.root()));
  ASSERT_TRUE(rec.wait_for_output("recorder_ready()", 180)) << rec.output();
  const std::string stream = sb.host("/mnt/hda3/MPEG_STREAM");
  ASSERT_TRUE(test_eventually([&] {
    rec.output();
    return ::access(stream.c_str(), F_OK) == 0;
  })) << rec.output();
  // The start took the marker of the last orderly shutdown away.
  ASSERT_NE(::access(marker.c_str(), F_OK), 0);

  int status = 0;
  test_dvrctl(sock, "post " + std::to_string(kMsgMenuReboot), &status);
  EXPECT_EQ(status, 0);
  const int wait_status = rec.wait_exit(120);
  const std::string& out = rec.output();
  ASSERT_TRUE(WIFEXITED(wait_status)) << wait_status << "\n" << out;
  EXPECT_EQ(WEXITSTATUS(wait_status), kExitReboot) << out;
  // Every sub-system answered the pause.
  for (int sub = 0; sub < 4; ++sub)
    EXPECT_NE(out.find(":SYSTEM PAUSED (" + std::to_string(sub) + ")"), std::string::npos) << sub << "\n" << out;
  EXPECT_NE(out.find("halt_program(51) menu_popup_reboot"), std::string::npos) << out;
  EXPECT_EQ(::access(marker.c_str(), F_OK), 0);

  // entry <key> <code> <time>: the last one "System Shutdown".
  const std::vector<std::string> lines = log_entries(sb.host("/mnt/hda1/log/system_log_qyv.db2"));
  ASSERT_GE(lines.size(), 2u) << out;
  int key = 0, code = -1;
  ASSERT_EQ(std::sscanf(lines.back().c_str(), "entry %d %d", &key, &code), 2) << lines.back();
  EXPECT_EQ(code, kLogSystemShutdown) << lines.back();
}

}  // namespace
