// The System Information screen in the whole recorder, reached by keys
// (MENU, the login, System → "System Information and Setup"): the page
// shows the software version, the broadcast format and the MAC address of
// the clock chip's NVRAM, "  None" without a USB stick, and with a FAT32
// stick holding a package (made by Debian's tar) its version; ticking the
// box and confirming stages the package and restarts the recorder (exit 52).
// Texts are looked for in the pictures by the screen checker's ink probes.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "main_sysconf.h"
#include "main_sysconf_file.h"
#include "setup_program_fixture.h"
#include "sim_disks.h"
#include "sim_display.h"
#include "test_json.h"
#include "test_key_codes.h"
#include "test_panel_keys.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_screen_probes.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

constexpr int kSyslogSystemUpgrade = 18;
constexpr int kExitSoftwareUpdate = 52;
// Where the cells' texts sit on a 720 x 480 screen: the tables from
// (72, 90), rows 31 lines apart, texts 10 right of the cell and 7 below the
// row's top; labels 278 wide in the first table; the upgrade row's value
// cell from 72 + 720 - 144 - (720 - 367).
constexpr int kValueXSysinfo = 72 + 278 + 10;
constexpr int kLabelX = 72 + 10;
constexpr int kUpgradeValueX = 72 + 223 + 10;
constexpr int row_text_y_sysinfo(int table_y, int row) { return table_y + 31 * row + 7; }
constexpr int kTable1Y = 90;
constexpr int kTable2Y = 90 + 134;
constexpr const char* kCellInk = "bfc9ea";
constexpr const char* kPackage = "zrk-738x-pkg(B1.02-)(K2.06-)_V1.30_070502.tgz";

bool exists_sysinfo(const std::string& host_path) {
  struct stat st;
  return ::lstat(host_path.c_str(), &st) == 0;
}

test_json ink(const std::string& text, int x, int y) { return test_ink_probe(text, x, y, kCellInk); }

class sysinfo_program : public setup_program_test {
 protected:
  sysinfo_program() : setup_program_test(false) {}

  void start(bool stick) {
    std::vector<sim_disk_spec> d;
    ASSERT_EQ(sim_disks_parse(stick ? "hda:4G,sdb:1G:fat32" : "hda:4G", &d), 0);
    ASSERT_EQ(sim_disks_create(sb_.root(), d), 0);
    write_settings(nullptr);
    boot("Safe Shutdown", 120);
  }

  // The MAC address the recorder read from the clock chip's NVRAM at start
  // ("mac[k] : 0x.." lines), as "%02X:...".
  std::string started_mac() {
    int bytes[6] = {-1, -1, -1, -1, -1, -1};
    for (const std::string& line : test_lines(rec_.output())) {
      int k = -1;
      unsigned v = 0;
      if (std::sscanf(line.c_str(), "mac[%d] : 0x%x", &k, &v) == 2 && k >= 0 && k < 6) bytes[k] = static_cast<int>(v);
    }
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                  bytes[5]);
    return text;
  }

  // MENU, ENTER (login), System's sixth entry.
  void open_sysinfo() {
    press(kKeyMenu);
    if (HasFatalFailure()) return;
    press(kKeyEnter);
    press(kKeyRight);
    for (int i = 0; i < 5; ++i) press(kKeyDown);
    press(kKeyEnter);
  }

  // The picture now, checked for the probes (retried while the screen is
  // still being drawn); the checker's report when it never passed.
  ::testing::AssertionResult shows(const std::string& name, const test_json& probes,
                                   const test_json& elements = test_json::array()) {
    return screen_shows(name, elements, probes);
  }

  std::vector<int> syslog() {
    std::string out;
    test_run({"python3", std::string(DVR_SOURCE_DIR) + "/tests/dvrcore/core/logs/log_dump.py",
              sb_.host("/mnt/hda1/log/system_log_qyv.db2")},
             &out);
    std::vector<int> codes;
    for (const std::string& l : test_lines(out)) {
      int key = 0, code = -1;
      if (std::sscanf(l.c_str(), "entry %d %d", &key, &code) == 2) codes.push_back(code);
    }
    return codes;
  }

  // The version text the recorder built at start: "B" + the BIOS version
  // of the NVRAM (its "BIOS =" line), "-K" + the kernel tag (the first four
  // characters of the sandbox's /proc/version when it begins with a digit,
  // else "1.00"), "-", the application version, "_", the build stamp.
  std::string started_version() {
    std::string boot;
    for (const std::string& line : test_lines(rec_.output())) {
      const size_t at = line.find("BIOS =  ");
      if (at != std::string::npos) boot = line.substr(at + 8);
    }
    std::string kernel;
    if (exists_sysinfo(sb_.host("/proc/version"))) {
      const std::string v = test_sandbox::read_file(sb_.host("/proc/version"));
      kernel = !v.empty() && v[0] >= '0' && v[0] <= '9' ? v.substr(0, 4) : "1.00";
    }
    return boot + "-K" + kernel + "-" + dvr_app_version() + "_" + dvr_build_stamp();
  }

  void information_shown(bool pal) {
    DVR_REQUIRE_HOST_TOOL("python3");
    if (!sim_png_available()) GTEST_SKIP() << "no PNG pictures in this build";
    if (pal) test_sandbox::write_file(sb_.host("/sim/display.desc"), "standard=pal\n");
    start(false);
    if (HasFatalFailure()) return;
    open_sysinfo();
    if (HasFatalFailure()) return;
    const std::string mac = started_mac();
    ASSERT_EQ(mac.find("-"), std::string::npos) << rec_.output();
    test_json probes = test_json::array()
                           .push(ink("Software Version", kLabelX, row_text_y_sysinfo(kTable1Y, 1)))
                           .push(ink(started_version(), kValueXSysinfo, row_text_y_sysinfo(kTable1Y, 1)))
                           .push(ink("Broadcast Format", kLabelX, row_text_y_sysinfo(kTable1Y, 2)))
                           .push(ink(pal ? "PAL" : "NTSC", kValueXSysinfo, row_text_y_sysinfo(kTable1Y, 2)))
                           .push(ink("Mac Address", kLabelX, row_text_y_sysinfo(kTable1Y, 3)))
                           .push(ink(mac, kValueXSysinfo, row_text_y_sysinfo(kTable1Y, 3)))
                           .push(ink("Version", kLabelX, row_text_y_sysinfo(kTable2Y, 1)))
                           .push(ink("  None", kUpgradeValueX, row_text_y_sysinfo(kTable2Y, 1)));
    EXPECT_TRUE(shows(pal ? "sysinfo_pal" : "sysinfo", probes));
    // OK leaves for the setup main screen; the recorder goes on.
    press(kKeyEnter);
    EXPECT_FALSE(rec_.ended()) << rec_.output();
  }

  // A package on the stick (its twin folder) with one tool.
  void put_package() {
    const std::string work = sb_.host("/sim/pkgwork");
    ASSERT_EQ(test_run({"mkdir", "-p", work + "/uptools"}), 0);
    test_sandbox::write_file(work + "/uptools/tool1", "#!/bin/sh\necho tool one\n");
    test_sandbox::write_file(work + "/swupgrader", "#!/bin/sh\n");
    ASSERT_EQ(
        test_run({"tar", "-czf", sb_.host("/sim/storage/sdb1.files/") + kPackage, "-C", work, "swupgrader", "uptools"}),
        0);
  }

  // The upgrade row, ticked, OK, the question's OK focused (not pressed).
  void ask() {
    press(kKeyDown);
    press(kKeyEnter);
    press(kKeyUp);
    press(kKeyEnter);  // the question opens on Cancel
    press(kKeyLeft);
  }
};

TEST_F(sysinfo_program, WithoutAStickTheInformationAndNoneAreShown) { information_shown(false); }

TEST_F(sysinfo_program, OnAPalBoardTheFormatIsPal) { information_shown(true); }

TEST_F(sysinfo_program, AStickPackageIsShownAndStagedThroughTheRestart) {
  DVR_REQUIRE_HOST_TOOL("python3");
  DVR_REQUIRE_HOST_TOOL("tar");
  start(true);
  if (HasFatalFailure()) return;
  put_package();
  if (HasFatalFailure()) return;
  const std::string name = kPackage;
  open_sysinfo();
  if (HasFatalFailure()) return;
  if (sim_png_available()) {
    EXPECT_TRUE(shows("sysinfo_stick", test_json::array().push(ink("B1.02-K2.06-V1.30_070502", kUpgradeValueX,
                                                                   row_text_y_sysinfo(kTable2Y, 1)))));
  }
  // The search released the stick.
  EXPECT_EQ(test_sandbox::read_file(sb_.host("/proc/mounts")).find("/dev/sdb1 "), std::string::npos);
  ask();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(rec_.board_sleep(0.6)) << rec_.output();
  ctl("key " + std::to_string(kKeyEnter));
  const int status = rec_.wait_exit(120);
  ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << rec_.output();
  EXPECT_EQ(WEXITSTATUS(status), kExitSoftwareUpdate) << rec_.output();
  EXPECT_TRUE(exists_sysinfo(sb_.host("/mnt/hda1/upload/" + name)));
  EXPECT_TRUE(exists_sysinfo(sb_.host("/root/PKG_UPGRADE_NOW")));
  EXPECT_EQ(test_sandbox::read_file(sb_.host("/root/tool1")), "#!/bin/sh\necho tool one\n");
  const std::vector<int> codes = syslog();
  EXPECT_NE(std::find(codes.begin(), codes.end(), kSyslogSystemUpgrade), codes.end());
  EXPECT_EQ(test_sandbox::read_file(sb_.host("/proc/mounts")).find("/dev/sdb1 "), std::string::npos);
}

TEST_F(sysinfo_program, AStickGoneBeforeTheUpgradeIsAConnectionFailure) {
  DVR_REQUIRE_HOST_TOOL("python3");
  DVR_REQUIRE_HOST_TOOL("tar");
  start(true);
  if (HasFatalFailure()) return;
  put_package();
  if (HasFatalFailure()) return;
  open_sysinfo();
  if (HasFatalFailure()) return;
  if (sim_png_available()) {
    EXPECT_TRUE(shows("sysinfo_found", test_json::array().push(ink("B1.02-K2.06-V1.30_070502", kUpgradeValueX,
                                                                   row_text_y_sysinfo(kTable2Y, 1)))));
  }
  // The partition's boot-sector signature wiped: the stick no longer mounts.
  ASSERT_EQ(test_run({"python3", "-c",
                      "import struct, sys\n"
                      "f = open(sys.argv[1], 'r+b')\n"
                      "start = struct.unpack_from('<I', f.read(512), 454)[0]\n"
                      "f.seek(start * 512 + 510)\n"
                      "f.write(b'\\0\\0')\n",
                      sb_.host("/sim/storage/sdb.img")}),
            0);
  ask();
  if (HasFatalFailure()) return;
  press(kKeyEnter);
  if (sim_png_available()) {
    test_json box = test_json::array().push(test_json::object().set(
        "popup", test_json::object().set("kind", 3).set(
                     "lines", test_json::array().push("USB S/W Upgrade Fail").push("USB connection fail"))));
    EXPECT_TRUE(shows("sysinfo_fail", test_json::array(), box));
  }
  // ENTER closes the box; the screen stays, nothing was staged.
  press(kKeyEnter);
  if (sim_png_available()) {
    // The version row, under the box before, is back.
    EXPECT_TRUE(shows("sysinfo_after", test_json::array().push(ink("B1.02-K2.06-V1.30_070502", kUpgradeValueX,
                                                                   row_text_y_sysinfo(kTable2Y, 1)))));
  }
  EXPECT_FALSE(rec_.ended()) << rec_.output();
  EXPECT_FALSE(exists_sysinfo(sb_.host("/root/PKG_UPGRADE_NOW")));
  EXPECT_FALSE(exists_sysinfo(sb_.host("/mnt/hda1/upload/") + kPackage));
  EXPECT_EQ(test_sandbox::read_file(sb_.host("/proc/mounts")).find("/dev/sdb1 "), std::string::npos);
}

}  // namespace
