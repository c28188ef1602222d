// Whole program: the factory diagnostics screen.  The service key sequence
// opens it from the live view (the settings reset to the factory defaults
// and saved), the MAC entry takes a line written to the recorder's console
// and programs the board's NVRAM, and "Exit" ends the program with the
// factory codes: 61, or 55 and /root/FIRST_BOOT when the jig's program is on
// the first disk.  /root/diag_mode opens the screen at start without keys.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "diag_program_fixture.h"
#include "hal_nvram_rtc_ds1307.h"
#include "main_sysconf.h"
#include "plat_dev.h"
#include "sim_rtc_ds1307.h"
#include "test_panel_keys.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

// The service key sequence, then the diagnostics key.
const int kServiceKeys[] = {26, 19, 26, 19, 98, 1};
constexpr int kExitFactory = 61;
constexpr int kExitFactoryJig = 55;

// The board settings the program left in the clock chip's NVRAM.
std::string nvram_after(const test_sandbox& sb, const char* name) {
  auto chip = sim_rtc_register(sb.root());
  char text[NVRAM_TEXT_MAX + 1] = {};
  const int rc = nvram_get_config(name, text);
  rtc_close();
  plat_dev_clear();
  return rc == 0 ? text : "(none)";
}

TEST(DvrcoreDiag, KeySequenceOpensTheScreenAndTheMacComesFromTheConsole) {
  if (test_emulated()) GTEST_SKIP() << "the console pipe is the host's";
  test_sandbox sb;
  const std::string sock = sb.root() + "/sim/control.sock";
  // PASSWD LOCK on, Admin's password 4231.
  test_write_settings(sb.root(), [](sysconf_record* c) {
    passwd_conf& p = c->m_system.m_passwd;
    p.passwd_lock = 1;
    std::memset(p.passwd[0], 0, sizeof p.passwd[0]);
    std::memcpy(p.passwd[0], "4231", 4);
  });
  test_program rec("dvrcore", "dvrcore");
  rec.set_console(true);
  ASSERT_TRUE(rec.start(sb.root()));
  ASSERT_TRUE(rec.wait_for_output("recorder_ready()", 180)) << rec.output();
  for (int code : kServiceKeys) test_press_logged(rec, sb, sock, code);
  // The password popup first: Admin's password, ENTER.
  ASSERT_TRUE(test_wait_menu_window(sock, 1));
  EXPECT_EQ(rec.output().find(kDiagOpened), std::string::npos) << "opened without the password";
  for (int code : {4, 2, 3, 1}) test_press_logged(rec, sb, sock, code);
  test_press_logged(rec, sb, sock, kPanelEnter);
  ASSERT_TRUE(rec.wait_for_output(kDiagOpened, 60)) << test_key_log(sb);
  ASSERT_TRUE(test_wait_menu_window(sock, 1));
  // UP to "Exit", UP to MODEL, UP to MAC; the line, then ENTER.
  for (int i = 0; i < 3; ++i) test_press_logged(rec, sb, sock, kPanelUp);
  ASSERT_TRUE(rec.console("0a1b2c3d4e5f\n"));
  test_press_logged(rec, sb, sock, kPanelEnter);
  ASSERT_TRUE(rec.wait_for_output("[LEAVE] MAC", 60)) << rec.output();
  EXPECT_NE(rec.output().find("[Diag] Mac input 0A:1B:2C:3D:4E:5F"), std::string::npos) << rec.output();
  // DOWN to MODEL, DOWN to the buttons ("Exit"), ENTER.
  test_press_logged(rec, sb, sock, kPanelDown);
  test_press_logged(rec, sb, sock, kPanelDown);
  test_press_logged(rec, sb, sock, kPanelEnter);
  const int status = rec.wait_exit(120);
  ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << rec.output();
  EXPECT_EQ(WEXITSTATUS(status), kExitFactory) << rec.output();
  EXPECT_NE(::access(sb.host("/root/FIRST_BOOT").c_str(), F_OK), 0);
  EXPECT_EQ(nvram_after(sb, "MAC_ADDRESS"), "0A:1B:2C:3D:4E:5F");
  EXPECT_EQ(nvram_after(sb, "SERVER_ADDRESS"), "192.168.1.201");
  EXPECT_EQ(nvram_after(sb, "IP_ADDRESS"), "192.168.1.200");
  EXPECT_EQ(nvram_after(sb, "GATEWAY"), "192.168.1.1");
  EXPECT_EQ(nvram_after(sb, "NETMASK"), "255.255.255.0");
  EXPECT_EQ(nvram_after(sb, "HOST_NAME"), "0");
}

TEST(DvrcoreDiag, MarkerOpensTheScreenAtStartAndTheJigGives55) {
  test_sandbox sb;
  const std::string sock = sb.root() + "/sim/control.sock";
  // On the first disk's first partition: where its files are now (mounted
  // or in its twin folder).
  const bool mounted = test_sandbox::read_file(sb.host("/proc/mounts")).find(" /mnt/hda1 ") != std::string::npos;
  const std::string bin = sb.host(mounted ? "/mnt/hda1/bin" : "/sim/storage/hda1.files/bin");
  ASSERT_EQ(test_run({"mkdir", "-p", bin}), 0);
  test_sandbox::write_file(bin + "/JIG_MAIN_BOARD", "jig\n");
  test_program rec("dvrcore", "dvrcore");
  ASSERT_TRUE(start_on_diag_screen(rec, sb));
  // UP from AUTO RUN: "Exit".
  test_press_logged(rec, sb, sock, kPanelUp);
  test_press_logged(rec, sb, sock, kPanelEnter);
  const int status = rec.wait_exit(120);
  ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << rec.output();
  EXPECT_EQ(WEXITSTATUS(status), kExitFactoryJig) << rec.output();
  EXPECT_EQ(::access(sb.host("/root/FIRST_BOOT").c_str(), F_OK), 0);
}

}  // namespace
