// Firmware upgrade on the whole recorder: packages made by Debian's tar,
// uploaded over the user channel by the file-transfer client
// (tests/dvrcore/net/user_xfer_client.py) or found on a FAT32 USB stick
// through the System Information screen's road (dvrctl usb-upgrade).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "main_sysconf.h"
#include "sim_disks.h"
#include "test_net.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

constexpr const char* kAdminPwUpgrade = "31415926";
constexpr const char* kUserPwUpgrade = "27182818";
constexpr int kSyslogSystemUpgradeUpgrade = 18;
constexpr int kExitSoftwareUpdateUpgrade = 52;  // the reboot popup's exit for a staged upgrade

bool exists_upgrade(const std::string& host_path) {
  struct stat st;
  return ::lstat(host_path.c_str(), &st) == 0;
}

class DvrcoreUpgrade : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<sim_disk_spec> d;
    ASSERT_EQ(sim_disks_parse("hda:4G,sdb:1G:fat32", &d), 0);
    ASSERT_EQ(sim_disks_create(sb_.root(), d), 0);
    port_ = test_free_ports(4);
    ASSERT_NE(port_, 0) << "no free ports";
    test_write_settings(sb_.root(), [this](sysconf_record* c) {
      c->m_network.m_trans.tcp_port = port_;
      c->m_network.m_trans.protocol_type = 0;
      conf_set_text(c->m_network.m_mode.admin_passwd, kAdminPwUpgrade);
      conf_set_text(c->m_network.m_mode.user_passwd, kUserPwUpgrade);
    });
    work_ = sb_.host("/sim/pkgwork");
    ASSERT_EQ(test_run({"mkdir", "-p", work_ + "/good/uptools", work_ + "/evil/a/b", work_ + "/out"}), 0);
  }
  void TearDown() override {
    prog_.stop(SIGKILL);
    again_.stop(SIGKILL);
  }

  std::string ctl(const std::string& line) {
    int status = 0;
    return test_dvrctl(sb_.root() + "/sim/control.sock", line, &status);
  }
  std::string upload(const std::string& file) {
    return test_python("tests/dvrcore/net/user_xfer_client.py",
                       {std::to_string(port_ + 1), kAdminPwUpgrade, kUserPwUpgrade, sb_.root(), "package", file});
  }
  // A package made with tar -czf in folder `dir`, of its `members`.
  std::string make_package(const std::string& dir, const std::string& name, const std::vector<std::string>& members,
                           const std::vector<std::string>& extra = {}) {
    const std::string out = work_ + "/out/" + name;
    plat_argv argv = {"tar", "-czf", out};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), {"-C", dir});
    argv.insert(argv.end(), members.begin(), members.end());
    EXPECT_EQ(test_run(argv), 0);
    return out;
  }
  std::vector<uint32_t> syslog() {
    std::string out;
    test_run({"python3", std::string(DVR_SOURCE_DIR) + "/tests/dvrcore/core/logs/log_dump.py",
              sb_.host("/mnt/hda1/log/system_log_qyv.db2")},
             &out);
    std::vector<uint32_t> codes;
    for (const std::string& l : test_lines(out)) {
      unsigned key, code, time;
      if (std::sscanf(l.c_str(), "entry %u %u %u", &key, &code, &time) == 3) codes.push_back(code);
    }
    return codes;
  }

  test_local_zone zone_{"UTC0"};
  test_sandbox sb_{false};
  test_program prog_{"dvrcore", "dvrcore"};
  test_program again_{"dvrcore", "dvrcore"};  // the start after the first upgrade
  int port_ = 0;
  std::string work_;
};

}  // namespace

TEST_F(DvrcoreUpgrade, UploadedAndUsbPackagesAreCheckedAndStaged) {
  DVR_REQUIRE_HOST_TOOL("python3");
  DVR_REQUIRE_HOST_TOOL("tar");
  // A package whose member would leave the upload folder.
  // (-P keeps the name as given.)
  ASSERT_EQ(test_run({"mkdir", "-p", work_ + "/evil/root"}), 0);
  test_sandbox::write_file(work_ + "/evil/root/evil", "evil");
  const std::string evil =
      make_package(work_ + "/evil/a/b", "zrk-738x-pkg_V1.29_070401.tgz", {"../../root/evil"}, {"-P"});
  std::string listing;
  ASSERT_EQ(test_run({"tar", "-tzf", evil}, &listing), 0);
  ASSERT_EQ(listing, "../../root/evil\n");
  // A good one: the upgrader and one new tool.
  test_sandbox::write_file(work_ + "/good/swupgrader", "#!/bin/sh\necho upgrader\n");
  test_sandbox::write_file(work_ + "/good/uptools/tool1", "#!/bin/sh\necho tool one\n");
  const std::string good = make_package(work_ + "/good", "zrk-738x-pkg_V1.30_070502.tgz", {"swupgrader", "uptools"});
  // The USB stick holds V1.23 and V1.30 packages.
  const std::string stick = sb_.host("/sim/storage/sdb1.files");
  ASSERT_EQ(test_run({"mkdir", "-p", stick}), 0);
  test_sandbox::write_file(work_ + "/good/uptools/tool1", "#!/bin/sh\necho tool one from usb\n");
  make_package(work_ + "/good", "zrk-738x-pkg(B1.02-)(K2.06-)_V1.30_070502.tgz", {"swupgrader", "uptools"});
  make_package(work_ + "/good", "zrk-738x-pkg_V1.23_070101.tgz", {"swupgrader"});
  ASSERT_EQ(test_run({"cp", work_ + "/out/zrk-738x-pkg(B1.02-)(K2.06-)_V1.30_070502.tgz",
                      work_ + "/out/zrk-738x-pkg_V1.23_070101.tgz", stick}),
            0);

  ASSERT_TRUE(prog_.start(sb_.root())) << prog_.output();
  ASSERT_TRUE(prog_.wait_for_output("#### Start DVR Server (" + std::to_string(port_) + ",", 300)) << prog_.output();

  // The evil package is refused before tar runs: nothing created.
  EXPECT_EQ(upload(evil), "ok\n") << prog_.output();
  EXPECT_TRUE(prog_.wait_for_output("Uncompressed Failed(tar -zxvf /mnt/hda1/upload/zrk-738x-pkg_V1.29_070401.tgz", 60))
      << prog_.output();
  EXPECT_FALSE(exists_upgrade(sb_.host("/mnt/root/evil")));
  EXPECT_FALSE(exists_upgrade(sb_.host("/root/evil")));
  // The refusal is printed before the upload folder is emptied.
  EXPECT_TRUE(test_eventually([&] {
    return !exists_upgrade(sb_.host("/mnt/hda1/upload/zrk-738x-pkg_V1.29_070401.tgz"));
  })) << "the upload folder is emptied";
  EXPECT_FALSE(exists_upgrade(sb_.host("/root/PKG_UPGRADE_NOW")));

  // The good one is unpacked and staged with its tools.
  EXPECT_EQ(upload(good), "ok\n") << prog_.output();
  ASSERT_TRUE(
      test_eventually([&] { return exists_upgrade(sb_.host("/root/PKG_UPGRADE_NOW")); }, std::chrono::seconds(60)))
      << prog_.output();
  EXPECT_EQ(test_sandbox::read_file(sb_.host("/root/tool1")), "#!/bin/sh\necho tool one\n");
  EXPECT_FALSE(exists_upgrade(sb_.host("/root/swupgrader")));
  EXPECT_TRUE(exists_upgrade(sb_.host("/mnt/hda1/upload/swupgrader")));
  EXPECT_TRUE(exists_upgrade(sb_.host("/mnt/hda1/upload/uptools/tool1")));
  EXPECT_TRUE(test_eventually(
      [&] {
        for (uint32_t c : syslog())
          if (c == kSyslogSystemUpgradeUpgrade) return true;
        return false;
      },
      std::chrono::seconds(30)));

  // The staged package restarts the recorder: software-update exit code.
  int status = prog_.wait_exit(120);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kExitSoftwareUpdateUpgrade) << status << prog_.output();

  // The USB stick on the next start: the newest package's version, then the
  // upgrade from it, which restarts the recorder again.
  ASSERT_TRUE(again_.start(sb_.root())) << again_.output();
  ASSERT_TRUE(again_.wait_for_output("#### Start DVR Server (" + std::to_string(port_) + ",", 300)) << again_.output();
  EXPECT_EQ(ctl("usb-upgrade check"), "version B1.02-K2.06-V1.30_070502\n") << again_.output();
  EXPECT_EQ(ctl("usb-upgrade"), "result 0\n") << again_.output();
  EXPECT_EQ(test_sandbox::read_file(sb_.host("/root/tool1")), "#!/bin/sh\necho tool one from usb\n");
  EXPECT_TRUE(exists_upgrade(sb_.host("/mnt/hda1/upload/zrk-738x-pkg(B1.02-)(K2.06-)_V1.30_070502.tgz")));
  EXPECT_EQ(test_sandbox::read_file(sb_.host("/proc/mounts")).find("/dev/sdb1 "), std::string::npos)
      << "the stick is released";

  // Outside programs ran as argument vectors: tar and chown, never a shell.
  const std::vector<std::string> commands = test_lines(test_sandbox::read_file(sb_.host("/sim/commands.log")));
  int tars = 0, chowns = 0;
  for (const std::string& c : commands) {
    EXPECT_NE(c.rfind("sh ", 0), 0u) << c;
    if (c.rfind("tar -zxvf /mnt/hda1/upload/", 0) == 0 && c.find(" -C /mnt/hda1/upload") != std::string::npos) ++tars;
    if (c == "chown -R root.root /mnt/hda1/upload") ++chowns;
    EXPECT_EQ(c.find("zrk-738x-pkg_V1.29"), std::string::npos) << "tar never saw the evil package: " << c;
  }
  EXPECT_EQ(tars, 2);
  EXPECT_EQ(chowns, 2);
  status = again_.wait_exit(120);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kExitSoftwareUpdateUpgrade) << status << again_.output();
}
