// The step records of the Network screens (screen_golden_fixture.h).  After
// a change to these screens:
//   DVR_SCREEN_GOLDEN_UPDATE=1 build/host/tests/dvrcore_menu_tests --gtest_filter='*screen_golden_*'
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

// The network services the screens apply to: stand-ins that note what they
// were asked, on a link at 192.168.1.100/24.
int net_restart(int n) {
  golden_note("restart " + std::to_string(n));
  return 0;
}
void net_reconnect() { golden_note("reconnect"); }
void net_webs() { golden_note("webs"); }
int net_dns() {
  golden_note("dns");
  return 0;
}
int net_pppoe(const char* id, const char*) {
  golden_note(std::string("pppoe ") + id);
  return 0;
}
void net_dhcp() { golden_note("dhcp"); }
uint32_t net_ip() { return 0xC0A80164; }
uint32_t net_gateway() { return 0xC0A80101; }
uint32_t net_mask() { return 0xFFFFFF00; }
const net_service_hooks kGoldenNet = {net_restart, net_reconnect, net_webs,    net_dns, net_pppoe,
                                      net_dhcp,    net_ip,        net_gateway, net_mask};

void set_octets(int32_t* o, uint32_t a) {
  for (int i = 0; i < 4; ++i) o[i] = static_cast<int32_t>((a >> (24 - 8 * i)) & 0xFF);
}

// Static mode on the link's address, the DNS at 8.8.8.8.
void net_prepare(screen_harness&) {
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

// UDP multicast with a DDNS service that has an account: every row active.
void trans_prepare(screen_harness& h) {
  net_prepare(h);
  getconf_network_ptr()->m_trans =
      net_trans_conf{1, 554, 8000, 1, {224, 126, 63, 1}, 5, 2, "recorder.example.org", "owner", "secret", {}};
}

void callback_prepare(screen_harness& h) {
  net_prepare(h);
  getconf_network_ptr()->m_callback = net_callback_conf{1, {192, 168, 1, 10}, 7900, 5};
}

const golden_screen kNetworkScreens[] = {
    // Every row of static mode; DNS octets 0 and 1 one up; bandwidth 2 Mbps.
    golden("ip_setting", get_ip_setting_menu, "DDDDDDD D R", "U EURUE", "D R E", "D EDE", "UU E")
        .announcing(7, 0)
        .with(net_prepare, net_done),
    // The next DDNS service; TCP.  The apply restarts the server instead of
    // announcing.
    golden("trans_protocol", get_trans_protocol_menu, "DDDDDDDDD D R", "UUUU EDE", "DDDD R E", "EUE", "U E")
        .changing()
        .with(trans_prepare, net_done),
    // One retry more; address octets 0 and 1 one up.
    golden("callback", get_callback_menu, "DDD D R", "U EUE", "D R E", "D EURUE", "UU E")
        .changing()
        .with(callback_prepare, net_done),
};

class screen_golden_network : public ::testing::TestWithParam<golden_screen> {};
TEST_P(screen_golden_network, screen) { run_golden_screen("network", GetParam()); }
INSTANTIATE_TEST_SUITE_P(steps, screen_golden_network, ::testing::ValuesIn(kNetworkScreens), golden_test_name);

}  // namespace
