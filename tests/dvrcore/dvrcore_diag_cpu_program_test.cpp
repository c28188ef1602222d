// Whole program: the burn-in of the factory diagnostics screen on a first
// disk whose stream partition holds 16 MiB.  "CPU TEST" fails in its first
// cycle when the disk is full, the fail message stays with the record and
// backup indicators lit, and the burn-in file is gone after the next start.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag_program_fixture.h"
#include "sim_board.h"
#include "test_panel_keys.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

constexpr const char* kFail = "!!!!!!!!  CPU TEST : FAIL (count : 1)!!!!!!!!";

sim_sandbox_options small_disk() {
  sim_sandbox_options opt;
  opt.disks = "hda:hddsize=16M";
  return opt;
}

// The burn-in file where it is now: on the mounted partition, or in its
// twin folder while the partition is not mounted.
bool test_file_exists(const test_sandbox& sb) {
  return ::access(sb.host("/mnt/hda3/test.dat").c_str(), F_OK) == 0 ||
         ::access(sb.host("/sim/storage/hda3.files/test.dat").c_str(), F_OK) == 0;
}

// The last value of an output in the commdev log, "" when it never changed.
std::string last_value(const std::string& log, const std::string& name) {
  std::string value;
  for (const std::string& l : test_lines(log))
    if (l.find(" " + name + " ") != std::string::npos) value = l.substr(l.rfind(' ') + 1);
  return value;
}

TEST(DvrcoreDiagCpu, FullDiskFailsTheFirstCycleAndTheFileGoesAtTheNextStart) {
  test_sandbox sb(small_disk());
  const std::string sock = sb.root() + "/sim/control.sock";
  {
    test_program rec("dvrcore", "dvrcore");
    ASSERT_TRUE(start_on_diag_screen(rec, sb));
    // UP from AUTO RUN is "Exit"; LEFT "CPU TEST".
    test_press_logged(rec, sb, sock, kPanelUp);
    test_press_logged(rec, sb, sock, kPanelLeft);
    test_press_logged(rec, sb, sock, kPanelEnter);
    ASSERT_TRUE(rec.wait_for_output(kFail, 180)) << rec.output();
    const std::string out = rec.output();
    EXPECT_NE(out.find("start wrinting 1\n"), std::string::npos);
    EXPECT_NE(out.find("write return "), std::string::npos);
    EXPECT_EQ(out.find("start comparing"), std::string::npos);
    // The indicators come on after the fail message.
    std::string log;
    EXPECT_TRUE(test_eventually([&] {
      int status = 0;
      log = test_dvrctl(sock, "commdev", &status);
      return status == 0 && last_value(log, "rec_indicator") == "1" && last_value(log, "second_indicator") == "1";
    })) << log;
    EXPECT_TRUE(test_file_exists(sb));
    rec.stop();
  }
  test_program again("dvrcore", "dvrcore");
  ASSERT_TRUE(again.start(sb.root()));
  ASSERT_TRUE(again.wait_for_output("recorder_ready()", 180)) << again.output();
  EXPECT_FALSE(test_file_exists(sb));
}

}  // namespace
