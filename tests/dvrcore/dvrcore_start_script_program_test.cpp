// The board's start script (scripts/sim-start.sh, as ./run.sh runs it)
// through a restart the recorder asks for: with a FAT32 stick
// (hda:4G,sdb:1G:fat32), MENU, the login, System → "Export/Import the
// Configuration": an export writes the stick's file, then Import of that
// file, Apply and OK end the recorder with 51; the script boots the board
// again and the recorder comes back to the live view, its sixteen cameras
// on the monitor.  A SIGTERM to the script then ends the board, leaving
// nothing running.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "main_sysconf.h"
#include "main_sysconf_default.h"
#include "sim_disks.h"
#include "sim_display.h"
#include "test_key_codes.h"
#include "test_live_screen.h"
#include "test_panel_keys.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

constexpr const char* kAdminPwStartScript = "4321";

class start_script_program : public ::testing::Test {
 protected:
  void TearDown() override { rec_.stop(SIGKILL); }

  void press(int code) { test_press_logged(rec_, sb_, sock_, code); }

  test_sandbox sb_{false};
  test_program rec_{"dvrcore", "dvrcore"};
  std::string sock_ = sb_.root() + "/sim/control.sock";
};

}  // namespace

TEST_F(start_script_program, AnImportAsksForARestartAndTheBoardComesBackToTheLiveView) {
  DVR_REQUIRE_HOST_TOOL("python3");
  DVR_REQUIRE_HOST_TOOL("bash");
  if (test_emulated()) GTEST_SKIP() << "the start script runs the host build's programs";
  std::vector<sim_disk_spec> disks;
  ASSERT_EQ(sim_disks_parse("hda:4G,sdb:1G:fat32", &disks), 0);
  ASSERT_EQ(sim_disks_create(sb_.root(), disks), 0);
  sysconf_record conf;
  load_default_sysconf(&conf);
  test_write_settings(sb_.root(), [](sysconf_record* c) {
    c->m_system.m_passwd.passwd_lock = 0;
    conf_set_text(c->m_system.m_passwd.passwd[0], kAdminPwStartScript);
  });
  rec_.set_start_script(true);
  ASSERT_TRUE(rec_.start(sb_.root()));
  ASSERT_TRUE(rec_.wait_for_output("Safe Shutdown", 180)) << rec_.output();

  // MENU, the login, RIGHT into System's list, item 8; Apply exports.
  test_press_to_system_item(rec_, sb_, sock_, 7);
  if (HasFatalFailure()) return;
  press(kKeyEnter);
  press(kKeyUp);
  press(kKeyEnter);
  ASSERT_TRUE(test_eventually([&] {
    rec_.output();
    return !test_names_ending(sb_.host("/sim/storage/sdb1.files/738x"), ".dat").empty();
  })) << rec_.output();

  // The screen again: Mode → Import, Apply, and OK in the question.
  press(kKeyEnter);
  press(kKeyEnter);
  press(kKeyDown);
  press(kKeyEnter);
  press(kKeyUp);
  press(kKeyEnter);
  press(kKeyLeft);
  press(kKeyEnter);

  // The recorder ends with 51; the script boots again.
  ASSERT_TRUE(rec_.wait_for_output("start-up: dvrcore ended with 51, a reboot: booting again", 300)) << rec_.output();
  const size_t restart = rec_.output().size();
  ASSERT_TRUE(test_eventually(
      [&] {
        rec_.output();
        return rec_.output().find("Safe Shutdown", restart) != std::string::npos;
      },
      std::chrono::seconds(180), std::chrono::milliseconds(200)))
      << rec_.output().substr(restart);
  EXPECT_NE(rec_.output().find("simulated board: power on", restart), std::string::npos) << "a power cycle";

  // The live view: no menu window, and on the monitor the sixteen cameras
  // in their tiles.
  EXPECT_TRUE(test_wait_menu_window(sock_, 0)) << rec_.output().substr(restart);
  std::vector<int> order;
  for (int t = 0; t < 16; ++t) order.push_back(static_cast<int>(conf.m_live_order.fold16[t]));
  if (sim_png_available()) {
    const std::string monitor = test_monitor_check(sock_, sb_.root(), "after-restart", "live16", order, false, 60);
    EXPECT_EQ(test_lines(monitor).at(0), "ok") << monitor;
  }
  EXPECT_FALSE(rec_.ended()) << rec_.output().substr(restart);

  // SIGTERM to the script alone, as to ./run.sh's pid: the recorder ends
  // with it, the script says so, and nothing of the board is left: no
  // process of its group, no control socket.
  const pid_t script = rec_.pid();
  ASSERT_EQ(::kill(script, SIGTERM), 0);
  const int status = rec_.wait_exit(60);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status << rec_.output().substr(restart);
  EXPECT_EQ(test_lines(rec_.output()).back(), "start-up: SIGTERM received: dvrcore ended; stopped");
  std::vector<std::string> left;
  EXPECT_TRUE(test_eventually([&] { return (left = test_group_processes(script)).empty(); }))
      << "left running: " << (left.empty() ? "" : left.front());
  EXPECT_NE(::access(sock_.c_str(), F_OK), 0) << "the control socket is left";
}
