// Whole program: the orderly reboot.  While every camera records, the
// framework's reboot request (msg_menu_reboot) opens the reboot popup; the
// recorder, player, backup and network pause, and dvrcore ends with exit
// code 51, the system log ending with "System Shutdown" and the
// safe-shutdown marker left for the start-up scripts.  A time change back
// removes the later recordings and sets the clock chip back.  A fan failure
// shows the fan popup until ENTER.  The log is read by an
// outside reader (python3 struct over the .db2 file).
#include <dirent.h>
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
constexpr int kMsgTimeChange = 114;
constexpr int kPanelEnter = 244;  // the front panel's ENTER key code
const char kScreenCheckerReboot[] = "tests/dvrcore/osd/menu_screen_check.py";
constexpr int kExitRebootReboot = 51;
constexpr int kLogSystemShutdown = 1;

std::vector<std::string> log_entries_reboot(const std::string& host_path) {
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
  EXPECT_EQ(WEXITSTATUS(wait_status), kExitRebootReboot) << out;
  // Every sub-system answered the pause.
  for (int sub = 0; sub < 4; ++sub)
    EXPECT_NE(out.find(":SYSTEM PAUSED (" + std::to_string(sub) + ")"), std::string::npos) << sub << "\n" << out;
  EXPECT_NE(out.find("halt_program(51) menu_popup_reboot"), std::string::npos) << out;
  EXPECT_EQ(::access(marker.c_str(), F_OK), 0);

  // entry <key> <code> <time>: the last one "System Shutdown".
  const std::vector<std::string> lines = log_entries_reboot(sb.host("/mnt/hda1/log/system_log_qyv.db2"));
  ASSERT_GE(lines.size(), 2u) << out;
  int key = 0, code = -1;
  ASSERT_EQ(std::sscanf(lines.back().c_str(), "entry %d %d", &key, &code), 2) << lines.back();
  EXPECT_EQ(code, kLogSystemShutdown) << lines.back();
}

// Index hours (<hour>.db2) on the first disk's first partition.
std::vector<long> index_hours(const std::string& host_dir) {
  std::vector<long> hours;
  if (DIR* d = ::opendir(host_dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      long h = 0;
      char tail[8] = {};
      if (std::sscanf(e->d_name, "%ld.%7s", &h, tail) == 2 && std::string(tail) == "db2") hours.push_back(h);
    }
    ::closedir(d);
  }
  return hours;
}

// A time change two hours back while recording: the recordings after the
// new time are removed before the program ends with 51, and the next start
// finds the board's clock chip two hours back.
TEST(DvrcoreReboot, TimeChangeBackRemovesLaterHoursAndMovesTheClock) {
  DVR_REQUIRE_HOST_TOOL("python3");
  test_sandbox sb;
  test_write_record_schedule(sb.root(), 1);
  const std::string sock = sb.root() + "/sim/control.sock";
  const std::string disk = sb.host("/mnt/hda1");
  time_t target = 0;
  {
    test_program rec("dvrcore", "dvrcore");
    ASSERT_TRUE(rec.start(sb.root()));
    ASSERT_TRUE(rec.wait_for_output("recorder_ready()", 180)) << rec.output();
    ASSERT_TRUE(test_eventually([&] {
      rec.output();
      return !index_hours(disk).empty();
    })) << rec.output();
    target = static_cast<time_t>(rec.board_clock()) - 2 * 3600;
    ASSERT_GT(target, 0);
    int status = 0;
    test_dvrctl(sock, "post " + std::to_string(kMsgTimeChange) + " " + std::to_string(target), &status);
    EXPECT_EQ(status, 0);
    const int wait_status = rec.wait_exit(120);
    const std::string& out = rec.output();
    ASSERT_TRUE(WIFEXITED(wait_status)) << wait_status << "\n" << out;
    EXPECT_EQ(WEXITSTATUS(wait_status), kExitRebootReboot) << out;
    EXPECT_NE(out.find("!!!!! DB Arrange for Time Change...done"), std::string::npos) << out;
  }
  for (long h : index_hours(disk)) EXPECT_LE(h, static_cast<long>(target)) << "index hour " << h << " remained";

  // The next start takes its time from the clock chip: about the target.
  // (The simulated chip keeps its offset from the machine's time, and the
  // first run's board clock ran ahead of it by its time scale: a margin.)
  test_program again("dvrcore", "dvrcore");
  ASSERT_TRUE(again.start(sb.root()));
  ASSERT_TRUE(again.wait_for_output("recorder_ready()", 180)) << again.output();
  const double now = again.board_clock();
  EXPECT_GT(now, static_cast<double>(target) - 1800) << again.output();
  EXPECT_LT(now, static_cast<double>(target) + 900) << again.output();
}

// The fan fails while the live view is shown: the fan popup (checked by the
// screen checker) until ENTER, then the live view without the menu window.
TEST(DvrcoreReboot, FanFailureShowsTheFanPopupUntilEnter) {
  DVR_REQUIRE_HOST_TOOL("python3");
  test_sandbox sb;
  const std::string sock = sb.root() + "/sim/control.sock";
  test_program rec("dvrcore", "dvrcore");
  ASSERT_TRUE(rec.start(sb.root()));
  ASSERT_TRUE(rec.wait_for_output("recorder_ready()", 180)) << rec.output();
  int status = 0;
  auto ctl = [&](const std::string& line) { return test_dvrctl(sock, line, &status); };
  auto wait_menu = [&](int on) {
    const std::string want = " menu " + std::to_string(on) + " ";
    return test_eventually([&] {
      rec.output();
      return ctl("screen fan.png --osd").find(want) != std::string::npos;
    });
  };
  ctl("fan 1");
  ASSERT_TRUE(wait_menu(1)) << rec.output();
  // The menu window comes on before the popup is drawn: pictures are taken
  // until the checker passes one.
  const std::string fx = sb.root() + "/fan.json";
  test_sandbox::write_file(fx, "{\"picture\":\"" + sb.host("/sim/screens/fan.png") +
                                   "\",\"width\":720,\"height\":480,\"bmp_dir\":\"" + sb.host("/root/bmp") +
                                   "\",\"base\":\"unknown\",\"elements\":[{\"fan_popup\":{\"lang\":0}}]}");
  std::string verdict;
  test_eventually(
      [&] {
        rec.output();
        ctl("screen fan.png --osd");
        verdict = test_python(kScreenCheckerReboot, {fx});
        return verdict.rfind("ok", 0) == 0;
      },
      std::chrono::seconds(60), std::chrono::milliseconds(200));
  EXPECT_EQ(verdict.rfind("ok", 0), 0u) << verdict;
  ctl("key " + std::to_string(kPanelEnter));
  EXPECT_TRUE(wait_menu(0)) << rec.output();
}

}  // namespace
