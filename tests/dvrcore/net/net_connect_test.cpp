// The link watch, the static set-up and the network log.
#include "net_connect.h"

#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "main_sysstat.h"
#include "mid_util_first_hdd.h"
#include "net_connect_testing.h"
#include "net_ddns_testing.h"
#include "net_fixture.h"
#include "net_server_testing.h"
#include "plat_fs.h"

namespace {

using lines = std::vector<std::string>;

// The two heading lines of a route listing, which come before any route rows.
const char kRouteHead[] =
    "Kernel IP routing table\n"
    "Destination     Gateway         Genmask         Flags Metric Ref    Use Iface\n";

// A listing with a default route via gw and one subnet row. gw is inserted as given, followed by
// fixed padding.
std::string listing_with_default(const std::string& gw) {
  return std::string(kRouteHead) + "default         " + gw + "       0.0.0.0         UG    0      0        0 eth0\n" +
         "192.0.2.0       *               255.255.255.0   U     0      0        0 eth0\n";
}

// ---- static set-up ---------------------------------------------------------------

struct static_case {
  const char* what;
  // Settings as dotted text, passed to set_static.
  const char *ip, *gateway, *netmask;
  std::string listing;  // what "route" prints
  lines expected;       // every command run
};

class NetStatic : public net_test {};

TEST_F(NetStatic, CommandLinesAndStoredAddress) {
  const static_case cases[] = {
      {"new gateway replaces the old default route",
       "192.0.2.56",
       "192.0.2.1",
       "255.255.255.0",
       listing_with_default("192.0.2.9"),
       {"ifconfig eth0 192.0.2.56 netmask 255.255.255.0 broadcast 192.0.2.255", "route",
        "route del default gw 192.0.2.9", "route add default gw 192.0.2.1"}},
      {"same gateway: no route command",
       "192.0.2.56",
       "192.0.2.1",
       "255.255.255.0",
       listing_with_default("192.0.2.1"),
       {"ifconfig eth0 192.0.2.56 netmask 255.255.255.0 broadcast 192.0.2.255", "route"}},
      {"no default route yet: only added",
       "10.1.2.3",
       "10.1.0.1",
       "255.255.240.0",
       kRouteHead,
       {"ifconfig eth0 10.1.2.3 netmask 255.255.240.0 broadcast 10.1.15.255", "route",
        "route add default gw 10.1.0.1"}},
      {"a gateway column of 16 characters is not an address",
       "172.16.0.9",
       "172.16.0.1",
       "255.255.0.0",
       listing_with_default("gateway.example.test"),
       {"ifconfig eth0 172.16.0.9 netmask 255.255.0.0 broadcast 172.16.255.255", "route",
        "route add default gw 172.16.0.1"}},
      {"address 0 leaves eth0 without an address",
       "0.0.0.0",
       "192.0.2.1",
       "255.255.255.0",
       listing_with_default("192.0.2.9"),
       {"ifconfig eth0 0.0.0.0"}},
  };
  for (const static_case& c : cases) {
    SCOPED_TRACE(c.what);
    // A bare route prints the case's listing, and every other route command succeeds. The lambda
    // holds a reference to c, which lives for this pass of the loop.
    sb_.runner().on("route", [&c](const plat_argv& a, std::string* out) {
      if (a.size() == 1 && out) *out += c.listing;
      return 0;
    });
    sb_.runner().on_status("ifconfig", 0);
    set_static(c.ip, c.gateway, c.netmask);
    commands(true);
    // 1 is returned in every case, including address 0, where only the address is cleared and no
    // route is looked at.
    EXPECT_EQ(connect_static_ip(), 1);
    EXPECT_EQ(commands(), c.expected);
    EXPECT_EQ(get_current_ip(), net_addr_value(c.ip));
    EXPECT_EQ(get_current_gateway(), net_addr_value(c.gateway));
    EXPECT_EQ(get_current_netmask(), net_addr_value(c.netmask));
  }
}

// A gateway change that the kernel refuses is told in the network log; a
// change that works writes nothing there.
TEST_F(NetStatic, AFailedRouteChangeIsLogged) {
  set_static("192.0.2.56", "192.0.2.1", "255.255.255.0");
  sb_.runner().on_status("ifconfig", 0);
  const struct {
    const char* what;
    int del_status, add_status;
    lines log;
  } cases[] = {
      {"both work", 0, 0, {}},
      {"the new route is refused", 0, 7, {"route add default gw 192.0.2.1 failed (7)"}},
      {"the old route cannot be removed", 1, 0, {"route del default gw 192.0.2.9 failed (1)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    plat_unlink("/mnt/hda1/log/network.log");
    sb_.runner().on("route", [&c](const plat_argv& a, std::string* out) {
      if (a.size() == 1) {
        if (out) *out += listing_with_default("192.0.2.9");
        return 0;
      }
      return a[1] == "del" ? c.del_status : c.add_status;
    });
    EXPECT_EQ(connect_static_ip(), 1);
    EXPECT_EQ(log_texts(), c.log);
  }
}

TEST_F(NetStatic, ModeRowsAndDisconnect) {
  set_static("192.0.2.56", "192.0.2.1", "255.255.255.0");
  const int ddns = get_ddns_update_requests();
  // Each reconnect requests one DDNS update, which is why the count rises by 2, including for an
  // unknown mode.
  EXPECT_EQ(reconnect_network(NET_MODE_STATIC), 1);
  EXPECT_EQ(reconnect_network(7), 1);  // an unknown mode counts as connected
  EXPECT_EQ(get_ddns_update_requests(), ddns + 2);
  commands(true);
  // Only the static mode clears eth0. Disconnecting an unknown mode runs no command.
  disconnect_network(NET_MODE_STATIC);
  disconnect_network(9);
  EXPECT_EQ(commands(), lines({"ifconfig eth0 0.0.0.0"}));
}

// ---- link watch --------------------------------------------------------------------

class NetWatch : public net_test {
 protected:
  void SetUp() override {
    net_test::SetUp();
    set_static("192.0.2.56", "192.0.2.1", "255.255.255.0");
    sb_.runner().on_status("ifconfig", 0);
    sb_.runner().on_status("route", 0);
  }
  // Link state text whose third token tells whether the cable is in (1) or out (0).
  void cable(bool in) { write_board(NET_LINK_STATE_FILE, in ? "eth0 link 1\n" : "eth0 link 0\n"); }
  // request_reconnect_network and the thread's start, as at start-up.
  void start_watch(net_watch_state* st) {
    request_reconnect_network();
    net_watch_begin(st);
  }
  int count(const std::string& command) {
    int n = 0;
    for (const std::string& c : commands()) n += c == command;
    return n;
  }
  int log_count(const std::string& text) {
    int n = 0;
    for (const std::string& t : log_texts()) n += t == text;
    return n;
  }
};

// One row of need_reconnect's decision table. mode 0, 1 and 2 are the static, DHCP and PPPoE rows.
// expected is 0 when a set-up is needed and -1 otherwise.
struct need_case {
  const char* what;
  int cable_ok, link_file;
  const char* link_state;  // file content; null = no file
  int reconfig, connecting, up, countdown, mode;
  int pidof_status;
  const char* pidof_out;
  const char* pppoe;  // /proc/net/pppoe; null = missing
  int expected;
  lines log;
};

TEST_F(NetWatch, NeedReconnectDecisionOrder) {
  const char* kHead = "Id       Address              Device\n";
  const std::string kSession = std::string(kHead) + "00000A3C 00:1B:2C:3D:4E:5F     eth0\n";
  // Order shown by the rows: the cable first, then the IP screen's reconfiguring flag, then a link
  // that is down, then the countdown, and only then the per-mode look. "countdown running" returns
  // -1 even though pidof would fail.
  const need_case cases[] = {
      {"cable out and known out", 0, 1, "eth0 link 0\n", 0, 0, 0, 0, 0, 0, "", nullptr, -1, {}},
      {"cable line of two tokens", 0, 1, "eth0 link\n", 0, 0, 0, 0, 0, 0, "", nullptr, -1, {}},
      {"cable comes in: logged, link down so set up",
       0,
       1,
       "eth0 link 1\n",
       0,
       0,
       0,
       0,
       0,
       0,
       "",
       nullptr,
       0,
       {"lan cable connected!"}},
      {"unreadable state counts as in", 0, 1, nullptr, 0, 0, 0, 0, 0, 0, "", nullptr, 0, {"lan cable connected!"}},
      {"no state file at the first request: always in", 0, 0, "eth0 link 0\n", 0, 0, 0, 0, 0, 0, "", nullptr, 0, {}},
      {"IP screen reconfiguring, nothing connecting", 1, 0, nullptr, 1, 0, 0, 0, 0, 0, "", nullptr, -1, {}},
      {"IP screen reconfiguring while connecting", 1, 0, nullptr, 1, 1, 0, 0, 0, 0, "", nullptr, 0, {}},
      {"link down", 1, 0, nullptr, 0, 0, 0, 5, 0, 0, "", nullptr, 0, {}},
      {"countdown running", 1, 0, nullptr, 0, 0, 1, 3, 1, 1, "", nullptr, -1, {}},
      {"static link checked", 1, 0, nullptr, 0, 0, 1, 0, 0, 0, "", nullptr, -1, {}},
      {"cable pulled at the check",
       1,
       1,
       "eth0 link 0\n",
       0,
       0,
       1,
       0,
       0,
       0,
       "",
       nullptr,
       0,
       {"lan cable disconnected!"}},
      {"udhcpc runs", 1, 0, nullptr, 0, 0, 1, 0, 1, 0, "4123\n", nullptr, -1, {}},
      {"no udhcpc", 1, 0, nullptr, 0, 0, 1, 0, 1, 1, "", nullptr, 0, {"2:Can't read udhcpc's pid."}},
      {"pidof cannot run", 1, 0, nullptr, 0, 0, 1, 0, 1, -1, "", nullptr, 0, {"Can't find udhcpc process."}},
      {"pid 0", 1, 0, nullptr, 0, 0, 1, 0, 1, 0, "0\n", nullptr, 0, {"Can't read udhcpc's pid."}},
      {"PPPoE session listed", 1, 0, nullptr, 0, 0, 1, 0, 2, 0, "", kSession.c_str(), -1, {}},
      {"PPPoE session gone", 1, 0, nullptr, 0, 0, 1, 0, 2, 0, "", kHead, 0, {"adsl disconnected!"}},
      {"no PPPoE state file", 1, 0, nullptr, 0, 0, 1, 0, 2, 0, "", nullptr, 0, {"adsl disconnected!"}},
  };
  // Every file, the log and the flags are set from the row, so no case depends on the one before
  // it.
  for (const need_case& c : cases) {
    SCOPED_TRACE(c.what);
    plat_unlink(NET_LINK_STATE_FILE);
    plat_unlink("/proc/net/pppoe");
    plat_unlink("/mnt/hda1/log/network.log");
    if (c.link_state) write_board(NET_LINK_STATE_FILE, c.link_state);
    if (c.pppoe) write_board("/proc/net/pppoe", c.pppoe);
    net_flags().lan_cable_ok = c.cable_ok;
    net_flags().link_file_present = c.link_file;
    net_flags().network_up = c.up;
    setstat_net_reconfig(c.reconfig);
    setstat_net_connecting(c.connecting);
    sb_.runner().on_status("pidof", c.pidof_status, c.pidof_out);
    EXPECT_EQ(need_reconnect(c.mode, c.countdown), c.expected);
    EXPECT_EQ(log_texts(), c.log);
  }
}

TEST_F(NetWatch, FirstPassTakesTheLinkDownThenSetsItUp) {
  // With the cable in and a static mode, the first pass clears eth0 and then sets it up. The bare
  // route prints nothing, so the default route is only added.
  cable(true);
  net_watch_state st;
  start_watch(&st);
  EXPECT_EQ(net_flags().link_file_present, 1);
  const int web = get_web_server_restarts();
  net_watch_pass(&st);
  // Then the web server starts on the new address (port P + 3; P is 0 here).
  EXPECT_EQ(commands(),
            lines({"ifconfig eth0 0.0.0.0", "ifconfig eth0 192.0.2.56 netmask 255.255.255.0 broadcast 192.0.2.255",
                   "route", "route add default gw 192.0.2.1", "pidof webs", "/root/webs 192.0.2.56 3"}));
  EXPECT_EQ(net_flags().network_up, 1);
  EXPECT_EQ(net_flags().net_reconnect_request, 0);
  EXPECT_EQ(get_web_server_restarts(), web + 1);
  EXPECT_EQ(is_network_up(), 1);
}

// DHCP mode shows each look at the link as one "pidof udhcpc".
TEST_F(NetWatch, WorkingLinkIsLookedAtEveryFifteenthPass) {
  set_mode(NET_MODE_DHCP);
  cable(true);
  sb_.runner().on_status("udhcpc", 0);
  sb_.runner().on_status("pidof", 0, "4123\n");
  sb_.runner().on("ifconfig", [](const plat_argv& a, std::string* out) {
    if (a.size() == 2 && out) *out += ifconfig_eth0("192.0.2.99", "255.255.255.0");
    return 0;
  });
  // The route file gives the DHCP lease's gateway.
  write_board("/proc/net/route", route_file("192.0.2.1"));
  net_watch_state st;
  start_watch(&st);
  net_watch_pass(&st);
  ASSERT_EQ(count("udhcpc -n -s /etc/simple.script"), 1);
  commands(true);
  std::vector<int> looked;
  for (int pass = 1; pass <= 46; ++pass) {
    const int before = count("pidof udhcpc");
    net_watch_pass(&st);
    if (count("pidof udhcpc") > before) looked.push_back(pass);
  }
  // The set-up pass is followed by a look on pass 1 and then every 15 passes. While udhcpc's pid
  // is listed, no new udhcpc is started.
  EXPECT_EQ(looked, std::vector<int>({1, 16, 31, 46}));
  EXPECT_EQ(count("udhcpc -n -s /etc/simple.script"), 0);
}

TEST_F(NetWatch, CableChangesAreLoggedOnceEachAndLeadToASetUp) {
  cable(true);
  net_watch_state st;
  start_watch(&st);
  // Twenty passes with the cable in log "connected" once and set up the link once.
  for (int i = 0; i < 20; ++i) net_watch_pass(&st);
  EXPECT_EQ(log_count("lan cable connected!"), 1);
  const std::string setup = "ifconfig eth0 192.0.2.56 netmask 255.255.255.0 broadcast 192.0.2.255";
  ASSERT_EQ(count(setup), 1);

  cable(false);
  int passes = 0;
  while (log_count("lan cable disconnected!") == 0 && passes < 20) {
    net_watch_pass(&st);
    ++passes;
  }
  // The cable is read at the 15-pass look, so the pull is noticed within 15 passes.
  ASSERT_LE(passes, 15) << "the cable was not looked at";
  // The failed check takes the link down and sets it up again.
  EXPECT_EQ(count(setup), 2);
  commands(true);
  for (int i = 0; i < 40; ++i) net_watch_pass(&st);
  EXPECT_EQ(log_count("lan cable disconnected!"), 1);
  // Forty passes with the cable out log nothing more and run no command.
  EXPECT_TRUE(commands().empty()) << "nothing is set up while the cable is out";

  cable(true);
  net_watch_pass(&st);
  // Plugging the cable back in is logged once on the next pass, and 40 more passes add no log
  // line.
  EXPECT_EQ(log_count("lan cable connected!"), 2);
  for (int i = 0; i < 40; ++i) net_watch_pass(&st);
  EXPECT_EQ(log_count("lan cable connected!"), 2);
  EXPECT_EQ(log_count("lan cable disconnected!"), 1);
}

TEST_F(NetWatch, CableInWhileTheLinkIsDownSetsItUp) {
  set_mode(NET_MODE_DHCP);
  cable(false);
  sb_.runner().on_status("udhcpc", 1);  // no server
  net_watch_state st;
  start_watch(&st);
  net_watch_pass(&st);  // the requested set-up runs regardless of the cable, and fails
  EXPECT_EQ(is_network_up(), 0);
  commands(true);
  // While the cable is out, the failed DHCP link is not retried.
  for (int i = 0; i < 5; ++i) net_watch_pass(&st);
  EXPECT_TRUE(commands().empty());
  cable(true);
  net_watch_pass(&st);
  EXPECT_EQ(count("udhcpc -n -s /etc/simple.script"), 1);
  EXPECT_EQ(log_count("lan cable connected!"), 1);
}

TEST_F(NetWatch, FirstRequestOnlyWritesTheFiles) {
  request_reconnect_network();
  // The first request writes pppd's files. The second keeps the edited file and does not update
  // link_file_present, although the link file now exists.
  const std::string first = read_board("/etc/ppp/options.pppoe");
  ASSERT_FALSE(first.empty());
  write_board("/etc/ppp/options.pppoe", "changed");
  write_board(NET_LINK_STATE_FILE, "eth0 link 1\n");
  request_reconnect_network();
  EXPECT_EQ(read_board("/etc/ppp/options.pppoe"), "changed");
  EXPECT_EQ(net_flags().link_file_present, 0) << "noted at the first request only";
  EXPECT_EQ(net_flags().net_reconnect_request, 1);
}

TEST_F(NetWatch, ThreadRunsPassesUntilStopped) {
  cable(true);
  request_reconnect_network();
  net_start_watch_thread();
  // Polls every 5 ms, for at most 60 s, until the watch thread has added the default route. The
  // thread is then stopped.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (count("route add default gw 192.0.2.1") == 0 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(net_watch_stop(), 0);
  EXPECT_EQ(count("route add default gw 192.0.2.1"), 1);
  EXPECT_EQ(is_network_up(), 1);
}

// is_tcp_mode and is_multicast_on report what was set on the server, not protocol_type: they read
// 0 and then 1 whatever the configuration holds.
TEST_F(NetWatch, TransferModeWordsAreTheServersNotTheConfiguration) {
  getconf_network_ptr()->m_trans.protocol_type = 0;
  EXPECT_EQ(is_tcp_mode(), 0);
  set_tcp_mode(1);
  set_multicast_on(1);
  getconf_network_ptr()->m_trans.protocol_type = 1;
  EXPECT_EQ(is_tcp_mode(), 1);
  EXPECT_EQ(is_multicast_on(), 1);
}

// ---- network log ---------------------------------------------------------------------

class NetLog : public net_test {
 protected:
  std::string log() { return read_board("/mnt/hda1/log/network.log"); }
  // File size of a board path, or -1 when stat fails.
  off_t size_of(const std::string& board) {
    struct stat st;
    return ::stat(sb_.host(board).c_str(), &st) == 0 ? st.st_size : -1;
  }
  // Replaces the file with size bytes of 'x'.
  void fill(const std::string& board, off_t size) { write_board(board, std::string(static_cast<size_t>(size), 'x')); }
};

TEST_F(NetLog, LineFormat) {
  ASSERT_EQ(write_network_log("reconnect_dhcp 192.0.2.56"), 0);
  // The clock starts at the moment printed as 2023.11.14 22:13:20. Single-digit months and days
  // are padded with a space, as in "2024. 3. 4", and inner quotes are written unchanged.
  clock_->advance_us(uint64_t{9536149} * 1000000);  // 2024-03-04 07:09:09 UTC
  ASSERT_EQ(write_network_log("a \"quoted\" text"), 0);
  EXPECT_EQ(log(),
            "2023.11.14 22:13:20, \"reconnect_dhcp 192.0.2.56\"\n"
            "2024. 3. 4 07:09:09, \"a \"quoted\" text\"\n");
}

TEST_F(NetLog, NothingWithoutAFirstDisk) {
  // A first-disk file reading no_hdd leaves no log disk, so the write returns -1. Once the disk is
  // back, no log file exists, so the failed write created none.
  write_board("/root/first_hdd", "no_hdd\n");
  first_hdd_init();
  EXPECT_EQ(write_network_log("lost"), -1);
  write_board("/root/first_hdd", "/mnt/hda\n");
  first_hdd_init();
  EXPECT_EQ(size_of("/mnt/hda1/log/network.log"), -1);
}

TEST_F(NetLog, MovedAsideOnlyAboveOneMebibyteAtASizeCheck) {
  fill("/mnt/hda1/log/network.log", 1048576);
  write_board("/mnt/hda1/log/bk_network.log", "older backup");
  // Each line is 24 characters plus the text, so "first" adds 29 and "x" adds 25. This write's
  // size check finds exactly 1048576 bytes, which is not above the limit, so the file stays and
  // the older backup is kept.
  ASSERT_EQ(write_network_log("first"), 0);                       // size check: exactly 1 MiB stays
  EXPECT_EQ(size_of("/mnt/hda1/log/network.log"), 1048576 + 29);  // one line: 24 + text
  EXPECT_EQ(read_board("/mnt/hda1/log/bk_network.log"), "older backup");

  fill("/mnt/hda1/log/network.log", 1048577);
  // Writes 2 to 100 make no size check, so the 1048577-byte file keeps growing and the backup
  // stays at its 12 bytes.
  for (int i = 2; i <= 100; ++i) ASSERT_EQ(write_network_log("x"), 0);  // no check
  EXPECT_EQ(size_of("/mnt/hda1/log/bk_network.log"), 12);
  ASSERT_EQ(write_network_log("check"), 0);  // the 101st write checks again
  // The 101st write checks the size and moves the 1048577 + 99 * 25 byte file over the backup. The
  // new log then holds only the checking write's line.
  EXPECT_EQ(size_of("/mnt/hda1/log/bk_network.log"), 1048577 + 99 * 25);
  EXPECT_EQ(log(), "2023.11.14 22:13:20, \"check\"\n");
}

TEST_F(NetLog, ThreadsShareTheCounterAndTheFile) {
  std::vector<std::thread> writers;
  // Three threads each write 150 lines. All 450 must arrive whole, each text starting with "writer
  // ", with none lost or interleaved.
  for (int t = 0; t < 3; ++t)
    writers.emplace_back([t] {
      for (int i = 0; i < 150; ++i) write_network_log(("writer " + std::to_string(t)).c_str());
    });
  for (auto& w : writers) w.join();
  const std::vector<std::string> texts = log_texts();
  ASSERT_EQ(texts.size(), 450u);
  for (const std::string& t : texts) EXPECT_EQ(t.compare(0, 7, "writer "), 0) << t;
}

}  // namespace
