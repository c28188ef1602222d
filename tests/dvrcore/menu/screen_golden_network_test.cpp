// The step records of the Network screens (screen_golden_fixture.h).  After
// a change to these screens:
//   DVR_SCREEN_GOLDEN_UPDATE=1 build/host/tests/dvrcore_menu_tests --gtest_filter='screen_golden_*'
// rewrites tests/dvrcore/menu/golden/*.txt; the difference is then read
// line by line.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "main_net_apply.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "menu_callback.h"
#include "menu_ip_setting.h"
#include "menu_trans_protocol.h"
#include "screen_golden_fixture.h"

namespace {

// The network services the screens apply to, as stand-ins that note what
// they were asked.
std::string g_net_notes;
std::string take_net_notes() {
  std::string n;
  n.swap(g_net_notes);
  return n;
}
void note_net(const std::string& s) { g_net_notes += (g_net_notes.empty() ? "" : ",") + s; }
int net_restart(int n) {
  note_net("restart " + std::to_string(n));
  return 0;
}
void net_reconnect() { note_net("reconnect"); }
void net_webs() { note_net("webs"); }
int net_dns() {
  note_net("dns");
  return 0;
}
int net_pppoe(const char* id, const char*) {
  note_net(std::string("pppoe ") + id);
  return 0;
}
void net_dhcp() { note_net("dhcp"); }
uint32_t net_ip() { return 0xC0A80164; }  // 192.168.1.100
uint32_t net_gateway() { return 0xC0A80101; }
uint32_t net_mask() { return 0xFFFFFF00; }
const net_service_hooks kGoldenNet = {net_restart, net_reconnect, net_webs,    net_dns, net_pppoe,
                                      net_dhcp,    net_ip,        net_gateway, net_mask};

void set_octets(int32_t* o, uint32_t a) {
  for (int i = 0; i < 4; ++i) o[i] = static_cast<int32_t>((a >> (24 - 8 * i)) & 0xFF);
}

void net_prepare(screen_harness&) {
  g_net_notes.clear();
  net_apply_set_service_hooks(&kGoldenNet);
  net_mode_conf& m = getconf_network_ptr()->m_mode;
  m.mode = 0;
  m.bandwidth = 0;
  std::strcpy(m.admin_passwd, "1111");
  std::strcpy(m.user_passwd, "2222");
  set_octets(m.ip, net_ip());
  set_octets(m.gateway, net_gateway());
  set_octets(m.subnet, net_mask());
  set_octets(m.dns, 0x08080808);
  setstat_net_connecting(0);
  setstat_net_reconfig(0);
}
void net_done(screen_harness&) { net_apply_set_service_hooks(nullptr); }

// Static mode: every row, the DNS octets, the bandwidth.
TEST(screen_golden_network, ip_setting) {
  golden_screen s{};
  s.name = "ip_setting";
  s.screen = get_ip_setting_menu;
  s.rows = "DDDDDDD D R";
  s.edit = "U EURUE";  // DNS octets 0 and 1 one up
  s.cancel = "D R E";
  s.change = "D EDE";  // bandwidth 2 Mbps
  s.ok = "UU E";
  s.ok_outcome = {true, true, 7, 0};
  s.notes = take_net_notes;
  s.prepare = net_prepare;
  s.done = net_done;
  run_golden_screen("network", s);
}

// UDP multicast with a DDNS service that has an account: every row active.
TEST(screen_golden_network, trans_protocol) {
  golden_screen s{};
  s.name = "trans_protocol";
  s.screen = get_trans_protocol_menu;
  s.rows = "DDDDDDDDD D R";
  s.edit = "UUUU EDE";  // the next DDNS service
  s.cancel = "DDDD R E";
  s.change = "EUE";  // TCP
  s.ok = "U E";
  s.ok_outcome.changes = true;
  s.notes = take_net_notes;
  s.prepare = [](screen_harness& h) {
    net_prepare(h);
    net_trans_conf& t = getconf_network_ptr()->m_trans;
    t.protocol_type = 1;
    t.tcp_port = 554;
    t.udp_port = 8000;
    t.multicast = 1;
    const int32_t group[4] = {224, 126, 63, 1};
    std::memcpy(t.multicast_ip, group, sizeof group);
    t.ttl = 5;
    t.ddns_site = 2;
    std::strcpy(t.host, "recorder.example.org");
    std::strcpy(t.user_name, "owner");
    std::strcpy(t.user_passwd, "secret");
  };
  s.done = net_done;
  run_golden_screen("network", s);
}

TEST(screen_golden_network, callback) {
  golden_screen s{};
  s.name = "callback";
  s.screen = get_callback_menu;
  s.rows = "DDD D R";
  s.edit = "U EUE";  // retry one more
  s.cancel = "D R E";
  s.change = "D EURUE";  // address octets 0 and 1 one up
  s.ok = "UU E";
  s.ok_outcome.changes = true;
  s.notes = take_net_notes;
  s.prepare = [](screen_harness& h) {
    net_prepare(h);
    getconf_network_ptr()->m_callback = net_callback_conf{1, {192, 168, 1, 10}, 7900, 5};
  };
  s.done = net_done;
  run_golden_screen("network", s);
}

}  // namespace
