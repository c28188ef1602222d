// DHCP set-up and the readers of interface addresses and of the routing
// table.
#include "net_dhcp.h"

#include <string>
#include <vector>

#include "main_sysstat.h"
#include "net_connect.h"
#include "net_connect_testing.h"
#include "net_fixture.h"
#include "plat_fs.h"

namespace {

using lines = std::vector<std::string>;

// Expected outcome of net_parse_ifconfig for one text; "" in an output means the buffer was
// emptied, since the test fills each buffer with "?" first.
struct ifconfig_case {
  const char* what;
  std::string text;
  bool want_peer;
  int rc;
  const char *addr, *mask, *peer;
};

TEST(NetParse, IfconfigForms) {
  const std::string busybox_eth0 =
      "eth0      Link encap:Ethernet  HWaddr 00:0E:53:11:22:33  \n"
      "          inet addr:192.0.2.99  Bcast:192.0.2.255  Mask:255.255.255.0\n"
      "          UP BROADCAST RUNNING MULTICAST  MTU:1500  Metric:1\n";
  const std::string busybox_ppp0 =
      "ppp0      Link encap:Point-to-Point Protocol  \n"
      "          inet addr:10.64.64.10  P-t-P:10.64.64.1  Mask:255.255.255.255\n";
  // Only the "inet addr:" and "Mask:" labels are read: a missing address or a missing wanted peer
  // gives -1, a run of 16 or more characters leaves the address empty, lines without a valid mask
  // are passed over and the first line with one wins.
  const ifconfig_case cases[] = {
      {"busybox, Ethernet", busybox_eth0, false, 0, "192.0.2.99", "255.255.255.0", ""},
      {"busybox, point-to-point", busybox_ppp0, true, 0, "10.64.64.10", "255.255.255.255", "10.64.64.1"},
      {"peer wanted, line without one", busybox_eth0, true, -1, "192.0.2.99", "", ""},
      {"net-tools form cannot be read",
       "eth0: flags=4163<UP,BROADCAST,RUNNING,MULTICAST>  mtu 1500\n"
       "        inet 192.0.2.56  netmask 255.255.255.0  broadcast 192.0.2.255\n",
       false, -1, "", "", ""},
      {"no address at all", "eth0      Link encap:Ethernet\n          UP BROADCAST MULTICAST  MTU:1500\n", false, -1,
       "", "", ""},
      {"blanks and tabs before the address", "inet addr: \t192.0.2.7 Mask:\t255.0.0.0\n", false, 0, "192.0.2.7",
       "255.0.0.0", ""},
      {"a run of 20 characters is not taken", "inet addr:12345678901234567890 Mask:255.0.0.0\n", false, 0, "",
       "255.0.0.0", ""},
      {"16 characters are not kept", "inet addr:192.168.100.1001 Mask:255.0.0.0\n", false, 0, "", "255.0.0.0", ""},
      {"15 characters are", "inet addr:192.168.100.100 Mask:255.0.0.0\n", false, 0, "192.168.100.100", "255.0.0.0", ""},
      {"a line without netmask is passed over",
       "inet addr:10.0.0.1\ninet addr:10.0.0.2  Mask:abc\ninet addr:10.0.0.3  Mask:255.255.0.0\n", false, 0, "10.0.0.3",
       "255.255.0.0", ""},
      {"the first line with a netmask ends the search",
       "inet addr:10.0.0.1  Mask:255.0.0.0\ninet addr:10.0.0.2  Mask:255.255.0.0\n", false, 0, "10.0.0.1", "255.0.0.0",
       ""},
      {"no line end", "inet addr:10.9.8.7  Mask:255.255.255.128", false, 0, "10.9.8.7", "255.255.255.128", ""},
  };
  for (const ifconfig_case& c : cases) {
    SCOPED_TRACE(c.what);
    char addr[16] = "?", mask[16] = "?", peer[16] = "?";
    // A null peer buffer is passed when no peer is wanted.
    EXPECT_EQ(net_parse_ifconfig(c.text.c_str(), addr, mask, c.want_peer ? peer : nullptr), c.rc);
    EXPECT_STREQ(addr, c.addr);
    EXPECT_STREQ(mask, c.mask);
    if (c.want_peer) {
      EXPECT_STREQ(peer, c.peer);
    }
  }
}

TEST(NetParse, RouteFileGateway) {
  // Header line of the route table, which the parser passes over.
  const std::string head = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
  const struct {
    const char* what;
    std::string text;
    const char* gateway;
  } cases[] = {
      {"default route first", head + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", "192.0.2.1"},
      {"connected route first",
       head + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\neth0\t00000000\tFE01A8C0\t0003\t0\t0\t0\n",
       "192.168.1.254"},
      {"other interfaces skipped", head + "ppp0\t00000000\t0140400A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", "0.0.0.0"},
      {"no gateway anywhere", head + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", "0.0.0.0"},
      {"cut short", head + "eth0\t00000000\t0102", "0.0.0.0"},
      {"not a number", head + "eth0\t00000000\t01G200C0\t0003\n", "0.0.0.0"},
      {"empty", "", "0.0.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    char text[16];
    // A gateway of 0 comes out as 0.0.0.0.
    net_addr_text(net_parse_route_gateway(c.text.c_str()), text);
    EXPECT_STREQ(text, c.gateway);
  }
}

class NetDhcp : public net_test {
 protected:
  void SetUp() override {
    net_test::SetUp();
    set_mode(NET_MODE_DHCP);
    // Output is given only for the two-word "ifconfig eth0" read, so commands that set the address
    // produce none.
    sb_.runner().on("ifconfig", [this](const plat_argv& a, std::string* out) {
      if (a.size() == 2 && out) *out += ifconfig_;
      return 0;
    });
    sb_.runner().on("udhcpc", [this](const plat_argv&, std::string*) {
      // Records whether the connecting status was raised while udhcpc ran; every case expects 1.
      connecting_while_running_ = getstat_net_connecting();
      return udhcpc_status_;
    });
    // pidof names 4123 for any program asked about.
    sb_.runner().on_status("pidof", 0, "4123\n");
    sb_.runner().on_status("kill", 0);
  }
  std::string ifconfig_ = ifconfig_eth0("192.0.2.99", "255.255.255.0");
  int udhcpc_status_ = 0;
  int connecting_while_running_ = -1;
};

// result is 1 on success and -1 on failure; running is the dhcp_running flag afterwards.
struct dhcp_case {
  const char* what;
  int udhcpc_status;
  bool has_address;
  const char* gateway;  // default route in /proc/net/route; null = none
  int result;
  int running;
  const char* stored_ip;
  lines log;
};

TEST_F(NetDhcp, SetUpResults) {
  const dhcp_case cases[] = {
      {"lease with a default route", 0, true, "192.0.2.1", 1, 1, "192.0.2.99", {"reconnect_dhcp 192.0.2.99"}},
      {"no server: udhcpc exits with 1", 1, false, "192.0.2.1", -1, 0, "0.0.0.0", {}},
      {"lease without a default route", 0, true, nullptr, -1, 1, "0.0.0.0", {"reconnect_dhcp 192.0.2.99"}},
      {"exit 0 but no address", 0, false, "192.0.2.1", -1, 1, "0.0.0.0", {"reconnect_dhcp 0.0.0.0"}},
  };
  for (const dhcp_case& c : cases) {
    SCOPED_TRACE(c.what);
    net_connect_reset();
    // The log is removed so log_texts shows only this case's entries.
    plat_unlink("/mnt/hda1/log/network.log");
    udhcpc_status_ = c.udhcpc_status;
    ifconfig_ = c.has_address ? ifconfig_eth0("192.0.2.99", "255.255.255.0") : "eth0      Link encap:Ethernet\n";
    write_board("/proc/net/route", route_file(c.gateway));
    commands(true);
    EXPECT_EQ(reconnect_dhcp(), c.result);
    lines expected = {"udhcpc -n -s /etc/simple.script"};
    // The address is read only after udhcpc exits with 0; exit 1 ends the set-up there.
    if (c.udhcpc_status == 0) expected.push_back("ifconfig eth0");
    EXPECT_EQ(commands(), expected);
    // The client is still marked running whenever udhcpc exited 0, even when the lease then failed
    // for lack of a route or an address.
    EXPECT_EQ(net_flags().dhcp_running, c.running);
    char ip[16];
    net_addr_text(get_current_ip(), ip);
    EXPECT_STREQ(ip, c.stored_ip);
    // Gateway and netmask are checked only on success; on failure the stored address stays zero.
    if (c.result > 0) {
      EXPECT_EQ(get_current_gateway(), net_addr_value(c.gateway));
      EXPECT_EQ(get_current_netmask(), net_addr_value("255.255.255.0"));
    }
    EXPECT_EQ(log_texts(), c.log);
    EXPECT_EQ(dyn_connections(), std::vector<uintptr_t>({c.result > 0 ? 1u : 0u}));
    EXPECT_EQ(connecting_while_running_, 1);
    EXPECT_EQ(getstat_net_connecting(), 0);
  }
}

TEST_F(NetDhcp, RunningClientIsKilledFirst) {
  write_board("/proc/net/route", route_file("192.0.2.1"));
  ASSERT_EQ(reconnect_dhcp(), 1);
  commands(true);
  ASSERT_EQ(reconnect_dhcp(), 1);
  EXPECT_EQ(commands(), lines({"pidof udhcpc", "kill -9 4123", "ifconfig eth0 0.0.0.0",
                               "udhcpc -n -s /etc/simple.script", "ifconfig eth0"}));
  // The second reconnect finds the client through pidof, kills it and clears eth0 before running
  // udhcpc again, logging disconnect_dhcp in between.
  EXPECT_EQ(log_texts(), lines({"reconnect_dhcp 192.0.2.99", "disconnect_dhcp", "reconnect_dhcp 192.0.2.99"}));
}

TEST_F(NetDhcp, DisconnectClearsTheStoredAddress) {
  write_board("/proc/net/route", route_file("192.0.2.1"));
  ASSERT_EQ(reconnect_dhcp(), 1);
  disconnect_network(NET_MODE_DHCP);
  EXPECT_EQ(get_current_ip(), 0u);
  EXPECT_EQ(get_current_gateway(), 0u);
  EXPECT_EQ(get_current_netmask(), 0u);
  EXPECT_EQ(net_flags().dhcp_running, 0);
}

// A lease without a default route fails, and the watch tries again at its
// next pass, killing the client of the failed lease first.
TEST_F(NetDhcp, LeaseWithoutRouteIsRetriedAtTheNextPass) {
  write_board("/proc/net/route", route_file(nullptr));
  net_watch_state st;
  request_reconnect_network();
  net_watch_begin(&st);
  net_watch_pass(&st);
  EXPECT_EQ(is_network_up(), 0);
  // The request flag is cleared even though the lease failed; the retry comes from the watch's
  // next pass.
  EXPECT_EQ(net_flags().net_reconnect_request, 0);
  EXPECT_EQ(dyn_connections(), std::vector<uintptr_t>({0}));
  commands(true);
  write_board("/proc/net/route", route_file("192.0.2.1"));
  net_watch_pass(&st);
  // The web server restart that follows: this test's pidof names 4123 for
  // any program; the lease's address is read again before the start.
  EXPECT_EQ(commands(),
            lines({"pidof udhcpc", "kill -9 4123", "ifconfig eth0 0.0.0.0", "udhcpc -n -s /etc/simple.script",
                   "ifconfig eth0", "pidof webs", "kill -9 4123", "ifconfig eth0", "/root/webs 192.0.2.99 3"}));
  EXPECT_EQ(is_network_up(), 1);
  EXPECT_EQ(dyn_connections(), std::vector<uintptr_t>({1}));
}

// A lease that failed leaves its client running; a change to a static
// address ends it before the static set-up, so it cannot change eth0 later.
TEST_F(NetDhcp, AModeChangeEndsTheClientOfAFailedLease) {
  write_board("/proc/net/route", route_file(nullptr));
  // Static settings are prepared now, but the mode stays DHCP until set_mode below.
  set_static("192.0.2.56", "192.0.2.1", "255.255.255.0");
  // A successful route command so the static set-up can finish.
  sb_.runner().on_status("route", 0);
  net_watch_state st;
  request_reconnect_network();
  net_watch_begin(&st);
  net_watch_pass(&st);
  ASSERT_EQ(is_network_up(), 0);
  ASSERT_EQ(net_flags().dhcp_running, 1);
  commands(true);
  set_mode(NET_MODE_STATIC);
  request_reconnect_network();
  net_watch_pass(&st);
  const lines cmds = commands();
  ASSERT_GE(cmds.size(), 4u) << testing::PrintToString(cmds);
  // Only the first four commands are checked: the failed lease's client is killed and eth0 cleared
  // before the static address is set.
  EXPECT_EQ(lines(cmds.begin(), cmds.begin() + 4),
            lines({"pidof udhcpc", "kill -9 4123", "ifconfig eth0 0.0.0.0",
                   "ifconfig eth0 192.0.2.56 netmask 255.255.255.0 broadcast 192.0.2.255"}));
  EXPECT_EQ(net_flags().dhcp_running, 0);
  EXPECT_EQ(is_network_up(), 1);
}

TEST_F(NetDhcp, RefreshReadsTheLeaseOnlyInDhcpModeWhileTheClientRuns) {
  write_board("/proc/net/route", route_file("192.0.2.1"));
  // Nothing is read before any reconnect, since the client has not been run.
  refresh_dhcp_address();
  EXPECT_EQ(get_current_ip(), 0u) << "udhcpc was not run";
  ASSERT_EQ(reconnect_dhcp(), 1);

  ifconfig_ = ifconfig_eth0("192.0.2.77", "255.255.0.0");  // renewed with another address
  set_mode(NET_MODE_STATIC);
  refresh_dhcp_address();
  EXPECT_EQ(get_current_ip(), net_addr_value("192.0.2.99"));
  set_mode(NET_MODE_DHCP);
  refresh_dhcp_address();
  EXPECT_EQ(get_current_ip(), net_addr_value("192.0.2.77"));
  EXPECT_EQ(get_current_netmask(), net_addr_value("255.255.0.0"));

  write_board("/proc/net/route", route_file(nullptr));  // no gateway: nothing stored
  ifconfig_ = ifconfig_eth0("192.0.2.78", "255.255.0.0");
  refresh_dhcp_address();
  EXPECT_EQ(get_current_ip(), net_addr_value("192.0.2.77"));
}

TEST_F(NetDhcp, MissingRouteFileGivesNoGateway) {
  plat_unlink("/proc/net/route");
  EXPECT_EQ(get_dhcp_gateway(), 0u);
}

}  // namespace
