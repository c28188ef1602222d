// Applying the three network groups: what is copied and saved, and which
// network services are restarted, in which order and how far apart, for each
// kind of change.
#include "main_net_apply.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conf_test_env.h"
#include "main_sysconf_default.h"
#include "main_sysconf_file.h"
#include "plat_clock.h"

namespace {

// The recorder takes the appearance of this file as the sign that the configuration was saved;
// begin() deletes it before each case.
const char* kDiskCopyMainNetApply = "/mnt/hda1/etc/sysconf.dat";

// The network service as the apply functions see it: every call is noted
// with the time since the previous one; the first call after a save is
// preceded by "save" (the disk copy appeared).
struct net_calls {
  std::vector<std::string> seen;
  uint64_t last_ms = 0;
  bool saved = false;
  uint32_t ip = 0, gateway = 0, netmask = 0;

  // "save" is added at most once per case, before the first hook call made after the file appears.
  // The list therefore shows whether the save came before or after each call.
  void note(const std::string& what) {
    if (!saved && plat_exists(kDiskCopyMainNetApply)) {
      saved = true;
      seen.push_back("save");
    }
    uint64_t now = plat_mono_ms();
    // Gaps are whole seconds, rounded down, and are added only from 1000 ms on. A restart at 0 ms
    // and a reconnect at 1000 ms give "+1s", a gap of 2500 ms gives "+2s", and 999 ms adds
    // nothing. The very first entry of a case gets no gap.
    if (!seen.empty() && now - last_ms >= 1000) seen.push_back("+" + std::to_string((now - last_ms) / 1000) + "s");
    last_ms = now;
    seen.push_back(what);
  }
};
// The recorder is a global because the hooks below are captureless lambdas with no way to reach
// the fixture; SetUp points it at the fixture's recorder and TearDown clears it.
net_calls* g_calls = nullptr;

// The hooks follow the order of net_service_hooks' fields. Each notes its call, and those that
// must return a result return 0. The last three hand back the ip, gateway and netmask a test put
// into the recorder.
const net_service_hooks kRecording = {
    [](int n) {
      g_calls->note("restart_dvrserver(" + std::to_string(n) + ")");
      return 0;
    },
    [] { g_calls->note("request_reconnect_network"); },
    [] { g_calls->note("restart_web_server"); },
    [] {
      g_calls->note("apply_dns_setting");
      return 0;
    },
    [](const char* id, const char* pw) {
      g_calls->note(std::string("write_pppoe_config(") + id + "," + pw + ")");
      return 0;
    },
    [] { g_calls->note("refresh_dhcp_address"); },
    [] { return g_calls->ip; },
    [] { return g_calls->gateway; },
    [] { return g_calls->netmask; },
};

class NetApply : public conf_env {
 protected:
  // Each test starts from the default configuration. g_calls is set before the recording hooks are
  // installed.
  void SetUp() override {
    conf_env::SetUp();
    sb.fake_clock();
    load_default_sysconf(getconf_ptr());
    g_calls = &calls;
    net_apply_set_service_hooks(&kRecording);
    posted();
  }
  void TearDown() override {
    // The hooks are removed before the recorder pointer is cleared, in the reverse order of SetUp.
    net_apply_set_service_hooks(nullptr);
    g_calls = nullptr;
    conf_env::TearDown();
  }

  // Starts a case: no disk copy (so a save shows), nothing seen.
  void begin() {
    // Removing the disk copy lets the apply's save show up as the file appearing again.
    plat_unlink(kDiskCopyMainNetApply);
    calls = net_calls();
    // The first gap of a case is measured from here.
    calls.last_ms = plat_mono_ms();
  }
  // What happened since begin(), with a trailing "save" when the only effect
  // was a save.
  std::vector<std::string> seen() {
    // A save that no hook call followed is caught only here.
    if (!calls.saved && plat_exists(kDiskCopyMainNetApply)) calls.seen.push_back("save");
    return calls.seen;
  }
  // Each posted message is formatted as name{p1,p2,p3}, for example "msg_menu_update{7,0,0}".
  std::vector<std::string> menu_updates() {
    std::vector<std::string> out;
    for (const dvr_message& m : posted())
      out.push_back(std::string(get_msg_name(m.id)) + "{" + std::to_string(m.p1) + "," + std::to_string(m.p2) + "," +
                    std::to_string(m.p3) + "}");
    return out;
  }

  net_calls calls;
};

using strings = std::vector<std::string>;

// One link-group case: calls is the expected seen() list, out is what the apply writes through its
// out pointer, result is its return value, and messages lists the posted menu updates.
struct mode_case {
  const char* what;
  std::function<void(net_mode_conf&)> edit;
  strings calls;
  int out, result;
  strings messages;
};

TEST_F(NetApply, LinkChangesRestartWhatTheyConcern) {
  // A link change must show a save, then a server restart with 0, one second of delay, then the
  // reconnect.
  const strings reconnect0 = {"save", "restart_dvrserver(0)", "+1s", "request_reconnect_network"};
  // In the table, address, netmask, gateway and mode changes return 1 and set out to 1. The
  // administrator password returns 0 but sets out to 1 and restarts the web server. User password,
  // DNS and bandwidth leave out at 0. A new PPPoE account is written before the save.
  const mode_case cases[] = {
      {"unchanged static", [](net_mode_conf&) {}, {}, 0, 0, {}},
      {"static to DHCP with the same address",
       [](net_mode_conf& m) {
         m.mode = 1;
         m.ip[3] = 77;  // not looked at in DHCP mode
       },
       reconnect0,
       1,
       1,
       {}},
      {"netmask only", [](net_mode_conf& m) { m.subnet[3] = 128; }, reconnect0, 1, 1, {}},
      {"gateway only", [](net_mode_conf& m) { m.gateway[2] = 9; }, reconnect0, 1, 1, {}},
      {"administrator password only",
       [](net_mode_conf& m) { conf_set_text(m.admin_passwd, "web123"); },
       {"save", "restart_dvrserver(0)", "+1s", "restart_web_server"},
       1,
       0,
       {}},
      {"user password only", [](net_mode_conf& m) { conf_set_text(m.user_passwd, "u1"); }, {"save"}, 0, 0, {}},
      {"DNS only", [](net_mode_conf& m) { m.dns[0] = 9; }, {"save", "apply_dns_setting"}, 0, 0, {}},
      {"bandwidth only", [](net_mode_conf& m) { m.bandwidth = 3; }, {"save"}, 0, 0, {"msg_menu_update{7,0,0}"}},
      {"password and address",
       [](net_mode_conf& m) {
         conf_set_text(m.admin_passwd, "web123");
         m.ip[3] = 5;
       },
       reconnect0,
       1,
       1,
       {}},
      {"to PPPoE with a new account",
       [](net_mode_conf& m) {
         m.mode = 2;
         conf_set_text(m.adsl_id, "user@isp");
         conf_set_text(m.adsl_passwd, "s3cret");
       },
       {"write_pppoe_config(user@isp,s3cret)", "save", "restart_dvrserver(0)", "+1s", "request_reconnect_network"},
       1,
       1,
       {}},
      {"to PPPoE with the stored account", [](net_mode_conf& m) { m.mode = 2; }, reconnect0, 1, 1, {}},
  };
  // Defaults are reloaded for every case so edits do not add up; nw is a copy, so the live group
  // changes only through the apply.
  for (const mode_case& c : cases) {
    SCOPED_TRACE(c.what);
    load_default_sysconf(getconf_ptr());
    net_mode_conf nw = getconf_network_ptr()->m_mode;
    c.edit(nw);
    begin();
    // out starts at -1, so a path that never writes it fails the check.
    int out = -1;
    EXPECT_EQ(apply_network_mode(&nw, &out), c.result);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(seen(), c.calls);
    EXPECT_EQ(menu_updates(), c.messages);
    // The live group now holds what was given, but for the fields the mode
    // does not look at.
    net_mode_conf want = nw;
    // In DHCP mode the live ip is copied into want, so the byte comparison ignores ip. The
    // static-to-DHCP row, which sets ip[3] to 77, passes whether or not that byte was stored.
    if (nw.mode == 1) std::memcpy(want.ip, getconf_network_ptr()->m_mode.ip, sizeof want.ip);
    EXPECT_EQ(std::memcmp(&getconf_network_ptr()->m_mode, &want, sizeof want), 0);
  }
}

TEST_F(NetApply, DhcpAndPppoeReconnectOnEveryApply) {
  // In these modes the link is set up again whenever the group is applied,
  // without a save when nothing differs.
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    // The mode is set directly in the live group without a save, so nw equals the live group and
    // nothing differs. The reconnect must still happen, with result 1, but with no "save" entry.
    getconf_network_ptr()->m_mode.mode = mode;
    net_mode_conf nw = getconf_network_ptr()->m_mode;
    begin();
    EXPECT_EQ(apply_network_mode(&nw, nullptr), 1);
    EXPECT_EQ(seen(), (strings{"restart_dvrserver(0)", "+1s", "request_reconnect_network"}));
  }
}

TEST_F(NetApply, AnUnsafePppoeAccountChangesNothing) {
  // Line feeds, spaces, quotes, comment marks, backslashes and control bytes are each tried in
  // both account fields.
  const char* bad[] = {"user\nplugin /tmp/x.so", "a b", "quote\"d", "it's", "#comment", "back\\slash", "", "\x7f"};
  for (int field = 0; field < 2; ++field)
    for (const char* text : bad) {
      SCOPED_TRACE(std::to_string(field) + ":" + text);
      load_default_sysconf(getconf_ptr());
      const sysconf_record before = *getconf_ptr();
      net_mode_conf nw = before.m_network.m_mode;
      nw.mode = 2;
      // A DNS and a bandwidth edit travel with the bad account, so a partly applied group would
      // show a save, a DNS call or a menu update.
      nw.dns[0] = 1;
      nw.bandwidth = 7;
      // As the bridge may hand it over, line feed and all.
      char* f = field == 0 ? nw.adsl_id : nw.adsl_passwd;
      // The field is cleared first, so text copied without its terminator still ends at a zero
      // byte.
      std::memset(f, 0, CONF_ADSL_LEN);
      std::memcpy(f, text, std::strlen(text));
      begin();
      int out = -1;
      EXPECT_EQ(apply_network_mode(&nw, &out), 0);
      EXPECT_EQ(out, 0);
      EXPECT_EQ(seen(), strings{});
      EXPECT_EQ(menu_updates(), strings{});
      // The whole configuration is compared, not only the network group.
      EXPECT_EQ(std::memcmp(getconf_ptr(), &before, sizeof before), 0);
    }
  // A text without its terminating zero is refused as well.
  net_mode_conf nw = getconf_network_ptr()->m_mode;
  nw.mode = 2;
  // Filling every byte with 'A' leaves no terminating zero inside the field.
  std::memset(nw.adsl_id, 'A', sizeof nw.adsl_id);
  begin();
  EXPECT_EQ(apply_network_mode(&nw, nullptr), 0);
  EXPECT_EQ(seen(), strings{});
}

struct trans_case {
  const char* what;
  std::function<void(net_trans_conf&)> edit;
  strings calls;
  int out;
};

TEST_F(NetApply, TransferChangesRestartWhatTheyConcern) {
  // A server-side transfer change must show a save, then a restart with 1.
  const strings server = {"save", "restart_dvrserver(1)"};
  const trans_case cases[] = {
      {"unchanged", [](net_trans_conf&) {}, {}, 0},
      {"TCP base port only",
       [](net_trans_conf& t) { t.tcp_port = 9000; },
       {"save", "restart_dvrserver(1)", "+1s", "restart_web_server"},
       1},
      {"UDP port only", [](net_trans_conf& t) { t.udp_port = 9100; }, server, 1},
      {"protocol only", [](net_trans_conf& t) { t.protocol_type = 0; }, server, 1},
      {"multicast switched on", [](net_trans_conf& t) { t.multicast = 1; }, server, 1},
      {"TTL only, multicast off", [](net_trans_conf& t) { t.ttl = 9; }, {"save"}, 0},
      {"multicast address only, multicast off", [](net_trans_conf& t) { t.multicast_ip[3] = 2; }, {"save"}, 0},
      {"dynamic-DNS host only", [](net_trans_conf& t) { conf_set_text(t.host, "dvr.example.org"); }, {"save"}, 0},
      {"dynamic-DNS site and password",
       [](net_trans_conf& t) {
         t.ddns_site = 2;
         conf_set_text(t.user_passwd, "pw");
       },
       {"save"},
       0},
      {"TCP port above 65532 refused", [](net_trans_conf& t) { t.tcp_port = 65533; }, {}, 0},
      {"TCP port 0 refused", [](net_trans_conf& t) { t.tcp_port = 0; }, {}, 0},
      {"UDP port above 65535 refused", [](net_trans_conf& t) { t.udp_port = 65536; }, {}, 0},
      {"UDP port -1 refused, TTL taken",
       [](net_trans_conf& t) {
         t.udp_port = -1;
         t.ttl = 3;
       },
       {"save"},
       0},
      {"highest ports taken",
       [](net_trans_conf& t) {
         t.tcp_port = 65532;
         t.udp_port = 65535;
       },
       {"save", "restart_dvrserver(1)", "+1s", "restart_web_server"},
       1},
  };
  // As in the link test, defaults are reloaded per case and the apply works on a copy.
  for (const trans_case& c : cases) {
    SCOPED_TRACE(c.what);
    load_default_sysconf(getconf_ptr());
    const net_trans_conf before = getconf_network_ptr()->m_trans;
    net_trans_conf nw = before;
    c.edit(nw);
    begin();
    int out = -1;
    // The return value is not checked here; out and the calls carry the result.
    apply_network_trans(&nw, &out);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(seen(), c.calls);
    net_trans_conf want = nw;
    // A port outside 1..65532 for TCP, or 1..65535 for UDP, keeps its previous value while the
    // rest of the group is still taken. So a UDP port of -1 with a TTL of 3 stores the TTL, keeps
    // the old UDP port and saves.
    if (nw.tcp_port < 1 || nw.tcp_port > 65532) want.tcp_port = before.tcp_port;
    if (nw.udp_port < 1 || nw.udp_port > 65535) want.udp_port = before.udp_port;
    EXPECT_EQ(std::memcmp(&getconf_network_ptr()->m_trans, &want, sizeof want), 0);
  }
  // With multicast on, a new TTL or group address moves the senders.
  getconf_network_ptr()->m_trans.multicast = 1;
  for (int k = 0; k < 2; ++k) {
    // Each k starts from the live group, so the second pass changes only the group address.
    net_trans_conf nw = getconf_network_ptr()->m_trans;
    if (k == 0)
      nw.ttl = 11;
    else
      nw.multicast_ip[2] = 7;
    begin();
    int out = -1;
    apply_network_trans(&nw, &out);
    EXPECT_EQ(seen(), server);
    EXPECT_EQ(out, 1);
  }
}

TEST_F(NetApply, CallbackChangesAreOnlySaved) {
  // Applying the unchanged callback group neither saves nor calls any service.
  net_callback_conf nw = getconf_network_ptr()->m_callback;
  begin();
  EXPECT_EQ(apply_network_callback(&nw), 0);
  EXPECT_EQ(seen(), strings{});
  for (int k = 0; k < 4; ++k) {
    // Each pass starts from the live group, which already holds the previous pass's change, so the
    // changes add up. After k = 3 the group has onoff 1, ip[0] 10, port 7999 and retry 20, the
    // four values read back from the file.
    nw = getconf_network_ptr()->m_callback;
    if (k == 0) nw.onoff = 1;
    if (k == 1) nw.ip[0] = 10;
    if (k == 2) nw.ipport = 7999;
    if (k == 3) nw.retry = 20;
    begin();
    apply_network_callback(&nw);
    EXPECT_EQ(seen(), strings{"save"}) << k;
    EXPECT_EQ(std::memcmp(&getconf_network_ptr()->m_callback, &nw, sizeof nw), 0);
  }
  // What was saved is what the file holds.
  EXPECT_EQ(peek(kDiskCopyMainNetApply, {"i:9768", "i:9772", "i:9788", "i:9792"}), (strings{"1", "10", "7999", "20"}));
}

TEST_F(NetApply, InterfaceAddressIsShownByteByByte) {
  // The address is read most significant byte first: 0xC0, 0xA8, 0x01, 0x0A give 192, 168, 1, 10.
  calls.ip = 0xC0A8010Au;  // 192.168.1.10
  calls.gateway = 0x0A000001u;
  calls.netmask = 0xFFFFFF00u;
  net_mode_conf rec = {};
  // The call returns the netmask it was handed.
  EXPECT_EQ(get_net_if_addr(&rec), 0xFFFFFF00u);
  // begin() was not called, so the list holds only the refresh the call made.
  EXPECT_EQ(calls.seen, strings{"refresh_dhcp_address"});
  const int32_t ip[4] = {192, 168, 1, 10}, gw[4] = {10, 0, 0, 1}, mask[4] = {255, 255, 255, 0};
  EXPECT_EQ(std::memcmp(rec.ip, ip, sizeof ip), 0);
  EXPECT_EQ(std::memcmp(rec.gateway, gw, sizeof gw), 0);
  EXPECT_EQ(std::memcmp(rec.subnet, mask, sizeof mask), 0);
}

}  // namespace
