// The server restart request, and the network apply functions of the system
// core reaching the real network service: pppd's files, the resolver file,
// the link watch's request and the restarts.
#include "net_api.h"

#include <cstring>

#include "main_net_apply.h"
#include "net_adsl.h"
#include "net_api_testing.h"
#include "net_connect.h"
#include "net_connect_testing.h"
#include "net_fixture.h"
#include "net_server.h"
#include "net_server_testing.h"
#include "plat_fs.h"
#include "test_target.h"

namespace {

TEST(NetApi, ServerRestartTakesZeroOrOne) {
  // Only 0 and 1 are accepted. The counter differences show that the two refused calls counted
  // nothing, one restart of 0 and two restarts of 1.
  const int before0 = get_dvrserver_restarts(0), before1 = get_dvrserver_restarts(1);
  EXPECT_EQ(restart_dvrserver(2), -1);
  EXPECT_EQ(restart_dvrserver(-1), -1);
  EXPECT_EQ(restart_dvrserver(0), 0);
  EXPECT_EQ(restart_dvrserver(1), 0);
  EXPECT_EQ(restart_dvrserver(1), 0);
  EXPECT_EQ(get_dvrserver_restarts(0) - before0, 1);
  EXPECT_EQ(get_dvrserver_restarts(1) - before1, 2);
}

// The table the program installs at start-up.
const net_service_hooks kService = {
    restart_dvrserver, request_reconnect_network, restart_web_server,
    apply_dns_setting, write_pppoe_config,        refresh_dhcp_address,
    get_current_ip,    get_current_gateway,       get_current_netmask,
};

class NetApplyService : public net_test {
 protected:
  // Installs the start-up hook table so the apply functions reach the real network code. TearDown
  // removes it before the base teardown.
  void SetUp() override {
    net_test::SetUp();
    net_apply_set_service_hooks(&kService);
  }
  void TearDown() override {
    net_apply_set_service_hooks(nullptr);
    net_test::TearDown();
  }
};

TEST_F(NetApplyService, ANewPppoeAccountReachesPppdsFilesAndTheLink) {
  DVR_REQUIRE_HOST_TOOL("python3");
  // A working copy of the mode settings. apply_network_mode compares it with the live record and
  // applies the differences.
  net_mode_conf nw = getconf_network_ptr()->m_mode;
  nw.mode = NET_MODE_ADSL;
  conf_set_text(nw.adsl_id, "dvr7@isp.example");
  conf_set_text(nw.adsl_passwd, "n3w!pw");
  nw.dns[0] = 192, nw.dns[1] = 0, nw.dns[2] = 2, nw.dns[3] = 53;
  const int restarts = get_dvrserver_restarts(0);
  int out = -1;
  testing::internal::CaptureStdout();
  // A changed account returns 1 and sets out to 1. The printed progress lines are captured and
  // dropped.
  EXPECT_EQ(apply_network_mode(&nw, &out), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, 1);
  EXPECT_EQ(
      test_python("tests/dvrcore/net/pppd_files_check.py", {sb_.root(), "dvr7@isp.example", "n3w!pw", "192.0.2.53"}),
      "ok /etc/ppp/pap-secrets\nok /etc/ppp/chap-secrets\nok /etc/ppp/options.pppoe\nok /etc/resolv.conf\n");
  // Server 0 is restarted exactly once, and a reconnect of the link is requested.
  EXPECT_EQ(get_dvrserver_restarts(0) - restarts, 1);
  EXPECT_EQ(net_flags().net_reconnect_request.load(), 1);

  // An account with a line feed is refused before any file or flag changes.
  const std::string secrets = read_board("/etc/ppp/pap-secrets");
  // The reset clears the reconnect request, so a 0 after the refused call shows that nothing
  // requested one.
  net_connect_reset();
  // 22 bytes are copied: the 21 characters of the text plus its terminator.
  std::memcpy(nw.adsl_id, "evil\nplugin /tmp/x.so", 22);
  EXPECT_EQ(apply_network_mode(&nw, &out), 0);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(read_board("/etc/ppp/pap-secrets"), secrets);
  EXPECT_EQ(net_flags().net_reconnect_request.load(), 0);
  // The live record keeps the previous valid id after the refusal.
  EXPECT_STREQ(getconf_network_ptr()->m_mode.adsl_id, "dvr7@isp.example");
}

TEST_F(NetApplyService, ANewBasePortRestartsTheServerAndTheWebServer) {
  const net_trans_conf saved = getconf_network_ptr()->m_trans;
  net_trans_conf nw = saved;
  // The port is toggled between 9000 and 9100, so the new value always differs from the saved one.
  nw.tcp_port = saved.tcp_port == 9000 ? 9100 : 9000;
  const int server = get_dvrserver_restarts(1), web = get_web_server_restarts();
  int out = -1;
  apply_network_trans(&nw, &out);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(get_dvrserver_restarts(1) - server, 1);
  EXPECT_EQ(get_web_server_restarts() - web, 1);
  // The saved transfer settings are restored for the following tests.
  getconf_network_ptr()->m_trans = saved;
}

TEST_F(NetApplyService, TheScreenShowsTheLinksCurrentAddress) {
  set_current_address(0xC0000238u, 0xC0000201u, 0xFFFFFF00u);  // 192.0.2.56/24 via 192.0.2.1
  net_mode_conf shown = {};
  // Returns the netmask and fills the octets of the ip, gateway and subnet arrays.
  EXPECT_EQ(get_net_if_addr(&shown), 0xFFFFFF00u);
  EXPECT_EQ(shown.ip[0], 192);
  EXPECT_EQ(shown.ip[3], 56);
  EXPECT_EQ(shown.gateway[3], 1);
  EXPECT_EQ(shown.subnet[2], 255);
  EXPECT_EQ(shown.subnet[3], 0);
}

}  // namespace
