// PPPoE set-up, the pppd account files and the resolver file.
#include "net_adsl.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "main_sysstat.h"
#include "net_connect.h"
#include "net_connect_testing.h"
#include "net_fixture.h"
#include "plat_fs.h"
#include "test_target.h"

namespace {

using lines = std::vector<std::string>;

// The session listing's heading line. A listing holding only this line means no PPPoE session is
// up.
const char kPppoeHead[] = "Id       Address              Device\n";
const char kPppoeSession[] = "00000A3C 00:1B:2C:3D:4E:5F     eth0\n";

class NetAdsl : public net_test {
 protected:
  // Each test starts in ADSL mode with no session listed. ifconfig ppp0 prints the address,
  // gateway and mask of the link. pidof prints pid 4200, which later appears in "kill -9 4200".
  void SetUp() override {
    net_test::SetUp();
    set_mode(NET_MODE_ADSL);
    write_board("/proc/net/pppoe", kPppoeHead);
    sb_.runner().on("ifconfig", [](const plat_argv& a, std::string* out) {
      if (a.size() == 2 && a[1] == "ppp0" && out) *out += ifconfig_ppp0("10.64.64.10", "10.64.64.1", "255.255.255.255");
      return 0;
    });
    sb_.runner().on_status("pppd", 0);
    sb_.runner().on_status("ppp-off", 0);
    sb_.runner().on_status("pidof", 0, "4200\n");
    sb_.runner().on_status("kill", 0);
  }
  // Counts the recorded command lines that equal the given text exactly, among those recorded
  // since the last clear.
  int count(const std::string& command) {
    int n = 0;
    for (const std::string& c : commands()) n += c == command;
    return n;
  }
  // Permission bits of a board path, or -1 when stat fails.
  int mode_of(const char* board) {
    struct stat st;
    return ::stat(sb_.host(board).c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  }
};

TEST_F(NetAdsl, AccountFilesAreByteExactAndPrivate) {
  DVR_REQUIRE_HOST_TOOL("python3");
  // An older secrets file readable by everyone becomes private.
  write_board("/etc/ppp/pap-secrets", "old");
  ::chmod(sb_.host("/etc/ppp/pap-secrets").c_str(), 0644);
  int32_t* dns = getconf_network_ptr()->m_mode.dns;
  dns[0] = 192, dns[1] = 0, dns[2] = 2, dns[3] = 53;
  // Both streams are captured, so the three progress lines must be the only output of the two
  // calls.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ASSERT_EQ(write_pppoe_config("user@isp.example", "s3cr3t!pw"), 0);
  ASSERT_EQ(apply_dns_setting(), 0);
  const std::string printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed, "change_adsl_pap_id\nchange_adsl_chap_id\nchange_adsl_pppoe_option_id\n");
  EXPECT_EQ(
      test_python("tests/dvrcore/net/pppd_files_check.py", {sb_.root(), "user@isp.example", "s3cr3t!pw", "192.0.2.53"}),
      "ok /etc/ppp/pap-secrets\nok /etc/ppp/chap-secrets\nok /etc/ppp/options.pppoe\nok /etc/resolv.conf\n");
}

TEST_F(NetAdsl, UnsafeAccountWritesNothing) {
  // Refused characters seen here: line feed, space, tab, both quote marks, backslash, DEL, bytes
  // above 0x7f, a leading '#', and an empty id or password. For each case the call returns -1,
  // logs one line, creates no pap-secrets and leaves options.pppoe untouched.
  const struct {
    const char *id, *passwd;
  } refused[] = {
      {"user\nplugin /tmp/evil.so", "pw"},  // a line feed would add pppd options
      {"user name", "pw"},
      {"user", "pass word"},
      {"user\t", "pw"},
      {"us\"er", "pw"},
      {"user", "pw'"},
      {"#user", "pw"},
      {"user", "p\\w"},
      {"", "pw"},
      {"user", ""},
      {"us\x7f"
       "er",
       "pw"},
      {"us\xc3\xa9r", "pw"},
  };
  write_board("/etc/ppp/options.pppoe", "kept");
  for (const auto& r : refused) {
    SCOPED_TRACE(r.id);
    // The log is removed for each case, so log_texts() holds only that case's line.
    plat_unlink("/mnt/hda1/log/network.log");
    EXPECT_EQ(write_pppoe_config(r.id, r.passwd), -1);
    EXPECT_EQ(log_texts(), lines({"invalid PPPoE account"}));
    EXPECT_FALSE(plat_exists("/etc/ppp/pap-secrets"));
    EXPECT_EQ(read_board("/etc/ppp/options.pppoe"), "kept");
  }
  // Other printable punctuation is accepted, so the refusals come from the specific characters
  // above and not from punctuation in general.
  for (const char* ok : {"user@isp.example", "a-b_c.d+e=f", "x", "!$%&()*,/:;<>?[]^`{|}~"}) {
    SCOPED_TRACE(ok);
    EXPECT_TRUE(pppoe_account_valid(ok));
  }
}

TEST_F(NetAdsl, UnwritableFileIsSkipped) {
  // Without /etc/ppp none of the three files can be opened. Each failure prints one line, and the
  // call still returns 0.
  plat_remove_all("/etc/ppp");
  testing::internal::CaptureStdout();
  EXPECT_EQ(write_pppoe_config("user", "pw"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Can't open \"/etc/ppp/pap-secrets\"\nCan't open \"/etc/ppp/chap-secrets\"\n"
            "Can't open \"/etc/ppp/options.pppoe\"\n");
}

// pppoe_session_up returns 0 only when a nonempty line follows the heading. A missing file, the
// heading alone, or an empty second line all give -1.
TEST_F(NetAdsl, SessionListing) {
  const struct {
    const char* what;
    const char* text;  // null: no file
    int up;
  } cases[] = {
      {"no file", nullptr, -1},
      {"heading only", kPppoeHead, -1},
      {"empty second line", "Id       Address              Device\n\n", -1},
      {"a session", "Id       Address              Device\n00000A3C 00:1B:2C:3D:4E:5F     eth0\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    plat_unlink(NET_PPPOE_STATE_FILE);
    if (c.text) write_board(NET_PPPOE_STATE_FILE, c.text);
    EXPECT_EQ(pppoe_session_up(), c.up);
  }
}

TEST_F(NetAdsl, SessionUpOnCheckN) {
  // For n = 5, checks 1 to 4 find no session and return 0 while the link stays connecting. Check 5
  // finds the session and returns 1.
  for (int n : {1, 5, 14}) {
    SCOPED_TRACE(n);
    // The connection state is reset between values of n, so each run starts its own attempt.
    net_connect_reset();
    write_board("/proc/net/pppoe", kPppoeHead);
    plat_unlink("/mnt/hda1/log/network.log");
    commands(true);
    for (int check = 1; check < n; ++check) {
      ASSERT_EQ(reconnect_adsl(), 0) << "check " << check;
      EXPECT_EQ(getstat_net_connecting(), 1);
    }
    write_board("/proc/net/pppoe", std::string(kPppoeHead) + kPppoeSession);
    EXPECT_EQ(reconnect_adsl(), 1);
    // pppd is started once per attempt, not once per check.
    EXPECT_EQ(count("pppd file /etc/ppp/options.pppoe"), 1);
    EXPECT_EQ(commands().back(), "ifconfig ppp0");
    EXPECT_EQ(get_current_ip(), net_addr_value("10.64.64.10"));
    EXPECT_EQ(get_current_gateway(), net_addr_value("10.64.64.1"));
    EXPECT_EQ(get_current_netmask(), 0xFFFFFFFFu);
    EXPECT_EQ(getstat_net_connecting(), 0);
    EXPECT_EQ(dyn_connections(), std::vector<uintptr_t>({1}));
    EXPECT_EQ(log_texts(), lines({"reconnect_adsl 10.64.64.10"}));
  }
}

TEST_F(NetAdsl, GivenUpAfterFourteenChecks) {
  // Every check within NET_ADSL_MAX_CHECKS returns 0. The next one gives up with -1.
  for (int check = 1; check <= NET_ADSL_MAX_CHECKS; ++check) ASSERT_EQ(reconnect_adsl(), 0) << check;
  EXPECT_EQ(count("pppd file /etc/ppp/options.pppoe"), 1);
  EXPECT_EQ(dyn_connections(), std::vector<uintptr_t>());
  commands(true);
  EXPECT_EQ(reconnect_adsl(), -1);
  // Giving up stops pppd with ppp-off, then kills the pid that pidof printed, then resets the try
  // count to 0.
  EXPECT_EQ(commands(), lines({"ppp-off", "pidof pppd", "kill -9 4200"}));
  EXPECT_EQ(log_texts(), lines({"disconnect_adsl"}));
  EXPECT_EQ(dyn_connections(), std::vector<uintptr_t>({0}));
  EXPECT_EQ(net_flags().adsl_try_count, 0);
  EXPECT_EQ(getstat_net_connecting(), 0);
  // The next step starts a new attempt.
  EXPECT_EQ(reconnect_adsl(), 0);
  EXPECT_EQ(count("pppd file /etc/ppp/options.pppoe"), 1);
}

// A peer that never answers: the watch gives each attempt 14 checks and
// starts the next one at once, about every 30 s.
TEST_F(NetAdsl, SilentPeerIsRetriedAboutEveryThirtySeconds) {
  net_watch_state st;
  request_reconnect_network();
  net_watch_begin(&st);
  std::vector<int> given_up;
  // Passes at which a dynamic connection report appeared. With no session ever listed, one appears
  // every 15th pass, and pppd is started three times in 45 passes.
  for (int pass = 1; pass <= 45; ++pass) {
    net_watch_pass(&st);
    if (!dyn_connections().empty()) given_up.push_back(pass);
  }
  EXPECT_EQ(given_up, std::vector<int>({15, 30, 45}));
  EXPECT_EQ(count("pppd file /etc/ppp/options.pppoe"), 3);
  EXPECT_EQ(is_network_up(), 0);
}

// NET_MODE changed to a static address or DHCP while a PPPoE attempt is
// still dialling: the dial-up is ended before the new set-up, and nothing
// of it is left running beside it.
TEST_F(NetAdsl, AModeChangeEndsTheDiallingFirst) {
  // Runs once for each non-PPPoE mode, starting each time from a reset state and an empty log.
  for (int next : {NET_MODE_STATIC, NET_MODE_DHCP}) {
    SCOPED_TRACE(next);
    net_connect_reset();
    plat_unlink("/mnt/hda1/log/network.log");
    set_mode(NET_MODE_ADSL);
    set_static("192.0.2.56", "192.0.2.1", "255.255.255.0");
    sb_.runner().on_status("route", 0);
    sb_.runner().on_status("udhcpc", 1);  // no DHCP server: the set-up fails, which is enough here
    net_watch_state st;
    request_reconnect_network();
    net_watch_begin(&st);
    net_watch_pass(&st);
    net_watch_pass(&st);
    // After the begin and two passes the PPPoE attempt is under way: try count 3, still
    // connecting.
    ASSERT_EQ(net_flags().adsl_try_count, 3);
    ASSERT_EQ(getstat_net_connecting(), 1);
    commands(true);

    set_mode(next);
    request_reconnect_network();
    net_watch_pass(&st);
    const lines cmds = commands();
    const auto off = std::find(cmds.begin(), cmds.end(), "ppp-off");
    ASSERT_NE(off, cmds.end()) << testing::PrintToString(cmds);
    const auto kill = std::find(cmds.begin(), cmds.end(), "kill -9 4200");
    ASSERT_NE(kill, cmds.end()) << testing::PrintToString(cmds);
    const std::string first_new = next == NET_MODE_STATIC
                                      ? "ifconfig eth0 192.0.2.56 netmask 255.255.255.0 broadcast 192.0.2.255"
                                      : "udhcpc -n -s /etc/simple.script";
    const auto setup = std::find(cmds.begin(), cmds.end(), first_new);
    ASSERT_NE(setup, cmds.end()) << testing::PrintToString(cmds);
    // The two iterators point into the same vector, so this comparison checks that pppd was killed
    // before the new mode's first set-up command ran.
    EXPECT_LT(kill, setup) << testing::PrintToString(cmds);
    EXPECT_EQ(net_flags().adsl_try_count, 0);
    EXPECT_EQ(log_texts().front(), "disconnect_adsl");
    // Back to PPPoE later: a new attempt, counted from its start.
    set_mode(NET_MODE_ADSL);
    request_reconnect_network();
    commands(true);
    net_watch_pass(&st);
    EXPECT_EQ(count("pppd file /etc/ppp/options.pppoe"), 1);
    // After one pass the count is 2. It starts over rather than carrying on from the attempt that
    // the mode change ended.
    EXPECT_EQ(net_flags().adsl_try_count, 2);
  }
}

TEST_F(NetAdsl, DroppedSessionIsNoticedAndDialledAgain) {
  // The first pass finds a session, so the link comes up on PPPoE.
  write_board("/proc/net/pppoe", std::string(kPppoeHead) + kPppoeSession);
  net_watch_state st;
  request_reconnect_network();
  net_watch_begin(&st);
  net_watch_pass(&st);
  ASSERT_EQ(is_network_up(), 1);
  write_board("/proc/net/pppoe", kPppoeHead);
  commands(true);
  int pass = 0;
  // Runs at most 20 passes until ppp-off appears. The lost session must be noticed within 16
  // passes.
  while (count("ppp-off") == 0 && pass < 20) {
    net_watch_pass(&st);
    ++pass;
  }
  EXPECT_LE(pass, 16);
  EXPECT_EQ(log_texts(), lines({"reconnect_adsl 10.64.64.10", "adsl disconnected!", "disconnect_adsl"}));
  EXPECT_EQ(count("pppd file /etc/ppp/options.pppoe"), 1) << "a new attempt starts at once";
  EXPECT_EQ(is_network_up(), 0);
}

}  // namespace
