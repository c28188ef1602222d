// The web-server bridge as a whole program: dvrcore on the simulated board,
// reached on its socket by a client written from the bridge's request layout
// (webs_client.py) and through the web server stand-in on P+3 with curl, as
// the web pages reach it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "main_sysconf.h"
#include "main_sysconf_default.h"
#include "test_key_codes.h"
#include "test_net.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

constexpr const char* kClient = "tests/dvrcore/net/webs_client.py";
constexpr const char* kAdminPwWeb = "w3b4dm1n";
constexpr int kExitRebootWeb = 51;

class DvrcoreWeb : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = test_free_ports(4);
    ASSERT_NE(port_, 0) << "no free ports";
    sysconf_record rec;
    load_default_sysconf(&rec);
    rec.m_network.m_trans.tcp_port = port_;
    conf_set_text(rec.m_network.m_mode.admin_passwd, kAdminPwWeb);
    std::string bytes(SYSCONF_SIZE, '\0');
    sysconf_encode(rec, reinterpret_cast<uint8_t*>(&bytes[0]));
    test_sandbox::write_file(sb_.host("/root/sysconf.dat"), bytes);
    sock_ = sb_.host("/root/webs_sun");
    ctl_ = sb_.root() + "/sim/control.sock";
  }
  void TearDown() override { prog_.stop(SIGKILL); }

  std::string client(const plat_argv& args) {
    plat_argv a = {sock_};
    a.insert(a.end(), args.begin(), args.end());
    return test_python(kClient, a);
  }
  std::string ctl(const std::string& line) {
    int status = 0;
    return test_dvrctl(ctl_, line, &status);
  }
  static int mode_of(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
  }

  test_sandbox sb_;
  test_program prog_{"dvrcore", "dvrcore"};
  int port_ = 0;
  std::string sock_, ctl_;
};

TEST_F(DvrcoreWeb, TheWebServerReadsAndWritesTheSettingsThroughTheBridge) {
  DVR_REQUIRE_HOST_TOOL("python3");
  DVR_REQUIRE_HOST_TOOL("curl");
  ASSERT_TRUE(prog_.start(sb_.root()));
  ASSERT_TRUE(prog_.wait_for_output("recorder_ready()", 180)) << prog_.output();
  // The bridge binds, then narrows the socket's mode before it listens.
  ASSERT_TRUE(test_eventually([&] { return mode_of(sock_) == 0600; }))
      << "mode " << std::oct << mode_of(sock_) << std::dec << "\n"
      << prog_.output();
  EXPECT_EQ(mode_of(sb_.host("/root/umconfig.txt")), 0600);

  // Every get answers with the configured values.
  EXPECT_EQ(client({"gets", sb_.host("/mnt/hda1/etc/dvr_conf.txt")}), "ok\n") << prog_.output();
  // A request in three pieces is served once; a client that leaves is
  // followed by the next.
  EXPECT_EQ(client({"pieces"}), "2316 once\n");
  EXPECT_EQ(client({"gone"}), "2311\n");

  // A camera title set reaches the text configuration.
  EXPECT_EQ(client({"title", "3", "Back yard"}), "2322\n");
  EXPECT_TRUE(test_eventually([&] {
    const std::string conf = test_sandbox::read_file(sb_.host("/mnt/hda1/etc/dvr_conf.txt"));
    return conf.find("CAM_TITLE_03              : Back yard\n") != std::string::npos;
  })) << test_sandbox::read_file(sb_.host("/mnt/hda1/etc/dvr_conf.txt"));

  // The web page: the version and MAC the bridge gave, and the login.
  std::string page;
  ASSERT_TRUE(test_eventually([&] {
    test_run({"curl", "-s", "http://127.0.0.1:" + std::to_string(port_ + 3) + "/"}, &page);
    return page.find("login") != std::string::npos;
  })) << page
      << prog_.output();
  const size_t v = page.find("\nversion: ");
  ASSERT_NE(v, std::string::npos) << page;
  EXPECT_NE(page.find("V2.18", v), std::string::npos) << page;
  const size_t m = page.find("\nmac: ");
  ASSERT_NE(m, std::string::npos) << page;
  EXPECT_EQ(page.find('\n', m + 1) - (m + 6), 17u) << page;  // "%02X:..." of six bytes
  EXPECT_NE(page.find("login ok\n"), std::string::npos) << page;

  // While the setup menu (or its password popup) is open, sets are refused.
  ASSERT_TRUE(prog_.board_sleep(0.6)) << prog_.output();
  ctl("key " + std::to_string(kKeyMenu));
  ASSERT_TRUE(test_eventually([&] { return ctl("screen s.png --osd").find(" menu 1 ") != std::string::npos; }))
      << prog_.output();
  EXPECT_EQ(client({"lang", "1"}), "2352\n");
}

TEST_F(DvrcoreWeb, AClockSetRestartsTheRecorderAtTheNewTime) {
  DVR_REQUIRE_HOST_TOOL("python3");
  ASSERT_TRUE(prog_.start(sb_.root()));
  ASSERT_TRUE(prog_.wait_for_output("recorder_ready()", 180)) << prog_.output();
  ASSERT_TRUE(test_eventually([&] { return mode_of(sock_) >= 0; })) << prog_.output();
  const long target = static_cast<long>(prog_.board_clock()) + 3 * 86400;
  EXPECT_EQ(client({"clock", std::to_string(target)}), "2305\n");
  const int status = prog_.wait_exit(180);
  ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << prog_.output();
  EXPECT_EQ(WEXITSTATUS(status), kExitRebootWeb) << prog_.output();

  // The next start takes its time from the clock chip: about the target.
  test_program again("dvrcore", "dvrcore");
  ASSERT_TRUE(again.start(sb_.root()));
  ASSERT_TRUE(again.wait_for_output("recorder_ready()", 180)) << again.output();
  const double now = again.board_clock();
  EXPECT_GT(now, static_cast<double>(target) - 1800) << again.output();
  EXPECT_LT(now, static_cast<double>(target) + 900) << again.output();
  again.stop(SIGKILL);
}

}  // namespace
