/*
 * Checks halt_program and kill_process against the sandbox's command runner. Each halt runs in a
 * death-test child, where the exit hook prints the runner's command log to stderr so the parent
 * can match it. Codes 51 and 53 to 56 exit with no commands and no record. Other codes write a
 * record in /root/error before exiting, and the codec-failure code also asks for a reboot.
 * kill_process runs pidof through the runner, sends kill -9 to each usable process id and returns
 * pidof's status.
 */
#include "mid_util_halt.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "plat_exit.h"
#include "plat_fs.h"
#include "test_sandbox.h"

namespace {
// The exit hook is a plain function with no context argument, so the current sandbox is reached
// through this global.
test_sandbox* g_sb = nullptr;

// Runs in the halted child just before it exits: shows which commands the
// halt asked for, so the parent can match them.
void show_commands(int code) {
  std::string all;
  for (const auto& c : g_sb->runner().log()) all += "[" + c + "]";
  std::fprintf(stderr, "exit %d commands %s\n", code, all.c_str());
}

class Halt : public ::testing::Test {
 protected:
  // The hook may fire in any test, so the global is set before any test body runs.
  void SetUp() override { g_sb = &sb_; }
  std::string error_dir() { return sb_.host("/root/error"); }
  bool exists(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
  }
  test_sandbox sb_;
};

TEST_F(Halt, OrderlyRestartCodesLeaveNoRecord) {
  for (int code : {51, 53, 54, 55, 56}) {
    EXPECT_EXIT(
        {
          plat_set_exit_hook(show_commands);
          halt_program(code, "/src/dvrcore/osd/menu_popup_reboot.cpp", 120, "ignored");
        },
        ::testing::ExitedWithCode(code), "exit " + std::to_string(code) + " commands \n");
  }
  // The parent checks the error folder after the child has exited; an orderly code leaves no
  // record.
  EXPECT_FALSE(exists(error_dir() + "/051_menu_popup_reboot.cpp[120]"));
  EXPECT_FALSE(exists(error_dir() + "/055_menu_popup_reboot.cpp[120]"));
}

TEST_F(Halt, OtherCodesWriteTheirRecordFirst) {
  struct row {
    int code;
    const char* text;
    const char* record;
    const char* content;
  };
  const row rows[] = {
      {52, nullptr, "052_menu_popup_reboot.cpp[77]", ""},
      {61, nullptr, "061_menu_popup_reboot.cpp[77]", ""},
      {2, "q_create error", "002_menu_popup_reboot.cpp[77]", "q_create error"},
      {0, nullptr, "000_menu_popup_reboot.cpp[77]", ""},
      {10, "PAM file open fail", "010_menu_popup_reboot.cpp[77]", "PAM file open fail"},
  };
  for (const row& r : rows) {
    EXPECT_EXIT(
        {
          plat_set_exit_hook(show_commands);
          halt_program(r.code, "dvrcore/osd/menu_popup_reboot.cpp", 77, r.text);
        },
        ::testing::ExitedWithCode(r.code), "commands \n");
    const std::string rec = error_dir() + "/" + r.record;
    EXPECT_TRUE(exists(rec)) << rec;
    EXPECT_EQ(test_sandbox::read_file(rec), r.content);
  }
  // A record is emptied when the same place halts again.
  EXPECT_EXIT(halt_program(2, "x/menu_popup_reboot.cpp", 77, nullptr), ::testing::ExitedWithCode(2), "");
  // The second halt came from a different folder ("x/") but has the same base name, line and code,
  // so it reuses the record name and leaves the record empty.
  EXPECT_EQ(test_sandbox::read_file(error_dir() + "/002_menu_popup_reboot.cpp[77]"), "");
}

TEST_F(Halt, CodecFailureRecordsThenRebootsAndExits34) {
  // The pattern requires reboot to be the only command run before the exit with code 34.
  EXPECT_EXIT(
      {
        plat_set_exit_hook(show_commands);
        halt_program(HALT_PLAY_CODEC_ERROR, "main_sched.cpp", 300, nullptr);
      },
      ::testing::ExitedWithCode(34), "exit 34 commands \\[reboot\\]\n");
  EXPECT_TRUE(exists(error_dir() + "/034_main_sched.cpp[300]"));
}

// With /root/error gone, the halt still exits with its code and does not make the folder again.
TEST_F(Halt, MissingErrorFolderStillExits) {
  ASSERT_EQ(plat_remove_all("/root/error"), 0);
  EXPECT_EXIT(HALT(4, nullptr), ::testing::ExitedWithCode(4), "");
  EXPECT_FALSE(exists(error_dir()));
}

TEST(KillProcess, SignalsTheListedProcessesThroughTheRunner) {
  struct row {
    const char* pidof_out;
    int pidof_status;
    std::vector<std::string> kills;
  };
  // Each row gives pidof's output, pidof's status and the kills expected. Zero, negative and
  // non-numeric entries are skipped.
  const row rows[] = {
      {"12 34\n", 0, {"kill -9 12", "kill -9 34"}}, {"\n", 0, {}}, {"", 1, {}},
      {"1 2 3 4 5 6 7 8 9 10 11\n", 0, {}},  // cut at 31 characters: 1 to 9 and part of 10
      {"0 -1 abc 4711\n", 0, {"kill -9 4711"}},
  };
  for (const row& r : rows) {
    test_sandbox sb;
    sb.runner().on_status("pidof", r.pidof_status, r.pidof_out);
    // kill_process returns pidof's status, so "no such process" (status 1) is passed back with no
    // kills.
    EXPECT_EQ(kill_process("udhcpc"), r.pidof_status);
    std::vector<std::string> log = sb.runner().log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "pidof udhcpc");
    std::vector<std::string> kills(log.begin() + 1, log.end());
    // rfind with position 0 tests for a prefix and picks out the long-output row.
    if (std::string(r.pidof_out).rfind("1 2 3", 0) == 0) {
      ASSERT_EQ(kills.size(), 10u);  // at most ten ids
      EXPECT_EQ(kills.front(), "kill -9 1");
      EXPECT_EQ(kills.back(), "kill -9 10");
    } else {
      EXPECT_EQ(kills, r.kills) << r.pidof_out;
    }
  }
}

TEST(KillProcess, RunnerFailureIsReported) {
  test_sandbox sb;
  sb.runner().on("pidof", [](const plat_argv&, std::string*) { return -1; });
  // A runner failure of -1 is passed back, and no kill follows the pidof call.
  EXPECT_EQ(kill_process("pppd"), -1);
  EXPECT_EQ(sb.runner().log().size(), 1u);
}

}  // namespace
