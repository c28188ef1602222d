/*
 * Applies the network setup groups (link, transfer, call-back) that the screens and the web bridge
 * hand over. Each apply function compares the edited copy with the live group under the
 * configuration mutex, copies only the fields whose bytes differ, and records in a set of marks
 * what the change asks for. After the lock is released it saves and then calls the installed
 * service hooks in a fixed order, skipping any hook that is null. get_net_if_addr reads the link's
 * current address through the same hooks and splits it into one byte per word.
 */
#include "main_net_apply.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "main_controller.h"
#include "main_sysconf_file.h"
#include "mid_util_trace.h"
#include "plat_clock.h"

namespace {

// Atomic, so a table installed on one thread is seen by the applying thread; null means there are
// no service operations.
std::atomic<const net_service_hooks*> s_hooks{nullptr};

// The pause between a server restart and the next restart or reconnect.
constexpr unsigned kRestartPauseS = 1;

const net_service_hooks* hooks() { return s_hooks.load(); }

void restart_dvrserver_of(int n) {
  const net_service_hooks* h = hooks();
  if (h && h->restart_dvrserver) h->restart_dvrserver(n);
}

// Copies `n` bytes of `from` over `to` when they differ.  true when copied.
bool copy_if_differs(void* to, const void* from, size_t n) {
  // The comparison is bytewise, so text arrays holding the same text but different bytes after the
  // terminator still count as changed and are copied.
  if (std::memcmp(to, from, n) == 0) return false;
  std::memcpy(to, from, n);
  return true;
}
template <class T>
bool copy_field(T& to, const T& from) {
  return copy_if_differs(&to, &from, sizeof(T));
}

// A text field holding a terminated account text that pppd may read.
template <size_t N>
bool account_text_ok(const char (&text)[N]) {
  // The terminator check comes first and short-circuits, so pppoe_account_valid never reads past
  // the array.
  return std::memchr(text, 0, N) != nullptr && pppoe_account_valid(text);
}

bool port_in_range(int32_t port, int32_t lo, int32_t hi) { return port >= lo && port <= hi; }

// What a link change asks for.
struct mode_marks {
  bool changed = false, reconnect = false, web = false, dns = false, bandwidth = false, account = false;
};

// Steps 1 to 6 of the link group, under the configuration mutex.
mode_marks copy_mode_group(net_mode_conf& live, const net_mode_conf& nw) {
  mode_marks m;
  // The switch is on the incoming mode, so only the fields of that mode are compared; an unknown
  // mode still copies the mode and the shared fields below.
  switch (nw.mode) {
    case 0:  // static address
      if (copy_field(live.ip, nw.ip)) m.changed = m.reconnect = true;
      if (copy_field(live.gateway, nw.gateway)) m.changed = m.reconnect = true;
      if (copy_field(live.subnet, nw.subnet)) m.changed = m.reconnect = true;
      break;
    case 1:  // DHCP
      // DHCP marks a reconnect without marking `changed`, so a save follows only if another field
      // also differs.
      m.reconnect = true;
      break;
    case 2:  // ADSL (PPPoE)
      if (copy_field(live.adsl_id, nw.adsl_id)) m.changed = m.account = true;
      if (copy_field(live.adsl_passwd, nw.adsl_passwd)) m.changed = m.account = true;
      m.reconnect = true;
      break;
    default:
      break;
  }
  // The mode is copied after its own fields, and a mode change alone is enough to reconnect the
  // link.
  if (copy_field(live.mode, nw.mode)) m.changed = m.reconnect = true;
  // Only `web` is marked here, yet it still triggers the save, a server restart and a web-server
  // restart in apply_network_mode.
  if (copy_field(live.admin_passwd, nw.admin_passwd)) m.web = true;
  if (copy_field(live.user_passwd, nw.user_passwd)) m.changed = true;
  if (copy_field(live.dns, nw.dns)) m.dns = true;
  if (copy_field(live.bandwidth, nw.bandwidth)) m.changed = m.bandwidth = true;
  return m;
}

// A new PPPoE account must be valid before anything of the group is taken.
bool account_acceptable(const net_mode_conf& live, const net_mode_conf& nw) {
  if (nw.mode != 2) return true;
  bool differs = std::memcmp(live.adsl_id, nw.adsl_id, sizeof nw.adsl_id) != 0 ||
                 std::memcmp(live.adsl_passwd, nw.adsl_passwd, sizeof nw.adsl_passwd) != 0;
  // Only a changed account is checked, so a live account that is already invalid is passed through
  // untouched.
  return !differs || (account_text_ok(nw.adsl_id) && account_text_ok(nw.adsl_passwd));
}

// Steps 1 to 6 of the transfer group, under the configuration mutex.
struct trans_marks {
  bool changed = false, server = false, web = false;
};
trans_marks copy_trans_group(net_trans_conf& live, const net_trans_conf& nw) {
  trans_marks m;
  if (copy_field(live.protocol_type, nw.protocol_type)) m.server = true;
  // The range check runs only when the value differs; for example, 70000 against a live 80 is
  // traced, 80 is kept and no web restart is marked.
  if (nw.tcp_port != live.tcp_port && !port_in_range(nw.tcp_port, NET_TCP_PORT_MIN, NET_TCP_PORT_MAX))
    TRACE_FN("tcp port %d refused, %d kept\n", nw.tcp_port, live.tcp_port);
  else if (copy_field(live.tcp_port, nw.tcp_port))
    m.web = true;
  if (nw.udp_port != live.udp_port && !port_in_range(nw.udp_port, NET_UDP_PORT_MIN, NET_UDP_PORT_MAX))
    TRACE_FN("udp port %d refused, %d kept\n", nw.udp_port, live.udp_port);
  else if (copy_field(live.udp_port, nw.udp_port))
    m.server = true;
  if (copy_field(live.multicast, nw.multicast)) m.server = true;
  bool group = copy_field(live.multicast_ip, nw.multicast_ip);
  // The copy is written first and `group` second, so the TTL is copied even when the address
  // already set `group`.
  group = copy_field(live.ttl, nw.ttl) || group;
  if (group) m.changed = true;
  // The address or TTL restarts the server only while the incoming record has multicast on.
  if (nw.multicast != 0 && group) m.server = true;
  if (copy_field(live.ddns_site, nw.ddns_site)) m.changed = true;
  if (copy_field(live.host, nw.host)) m.changed = true;
  if (copy_field(live.user_name, nw.user_name)) m.changed = true;
  if (copy_field(live.user_passwd, nw.user_passwd)) m.changed = true;
  return m;
}

}  // namespace

void net_apply_set_service_hooks(const net_service_hooks* h) { s_hooks.store(h); }

int apply_network_mode(const net_mode_conf* nw, int* out) {
  if (out) *out = 0;
  if (!nw) return 0;
  net_mode_conf& live = getconf_network_ptr()->m_mode;
  mode_marks m;
  // The account is copied out under the lock so that pppd's files can be written outside it; the
  // password copy is zeroed afterwards.
  char id[CONF_ADSL_LEN] = {}, passwd[CONF_ADSL_LEN] = {};
  {
    std::lock_guard<std::recursive_mutex> g(sysconf_mutex());
    if (!account_acceptable(live, *nw)) {
      TRACE_FN("invalid PPPoE account, nothing applied\n");
      return 0;
    }
    m = copy_mode_group(live, *nw);
    if (m.account) {
      std::memcpy(id, nw->adsl_id, sizeof id);
      std::memcpy(passwd, nw->adsl_passwd, sizeof passwd);
    }
  }
  const net_service_hooks* h = hooks();
  // pppd's files are written before the save and the reconnect, so the reconnected link uses the
  // new account.
  if (m.account && h && h->write_pppoe_config) h->write_pppoe_config(id, passwd);
  std::memset(passwd, 0, sizeof passwd);

  if (m.changed || m.web || m.dns) save_sysconf();
  if (m.dns && h && h->apply_dns_setting) h->apply_dns_setting();
  if (m.reconnect || m.web) {
    restart_dvrserver_of(0);
    plat_sleep(kRestartPauseS);
    // When both a reconnect and a web change are marked, only the reconnect is requested; the web
    // server is not restarted here.
    if (m.reconnect) {
      if (h && h->request_reconnect_network) h->request_reconnect_network();
    } else if (h && h->restart_web_server) {
      h->restart_web_server();
    }
  }
  if (out) *out = (m.reconnect || m.web) ? 1 : 0;
  // The recorder and the network service take the new bandwidth from the
  // announcement.
  if (m.bandwidth) send_message(msg_menu_update, NET_MENU_NETWORK, 0, 0, 1);
  return m.reconnect ? 1 : 0;
}

int apply_network_trans(const net_trans_conf* nw, int* out) {
  if (out) *out = 0;
  if (!nw) return 0;
  trans_marks m;
  {
    std::lock_guard<std::recursive_mutex> g(sysconf_mutex());
    m = copy_trans_group(getconf_network_ptr()->m_trans, *nw);
  }
  int rc = 0;
  // The save's result is replaced by the server restart's result whenever a restart follows.
  if (m.changed || m.server || m.web) rc = save_sysconf();
  if (m.server || m.web) {
    const net_service_hooks* h = hooks();
    rc = h && h->restart_dvrserver ? h->restart_dvrserver(1) : 0;
    if (m.web) {
      plat_sleep(kRestartPauseS);
      if (h && h->restart_web_server) h->restart_web_server();
    }
  }
  if (out) *out = (m.server || m.web) ? 1 : 0;
  return rc;
}

int apply_network_callback(const net_callback_conf* nw) {
  if (!nw) return 0;
  bool changed = false;
  {
    std::lock_guard<std::recursive_mutex> g(sysconf_mutex());
    net_callback_conf& live = getconf_network_ptr()->m_callback;
    // Each copy is evaluated before `changed`, so every differing field is copied, not only the
    // first.
    changed = copy_field(live.onoff, nw->onoff) || changed;
    changed = copy_field(live.ip, nw->ip) || changed;
    changed = copy_field(live.ipport, nw->ipport) || changed;
    changed = copy_field(live.retry, nw->retry) || changed;
  }
  return changed ? save_sysconf() : 0;
}

uint32_t get_net_if_addr(net_mode_conf* rec) {
  const net_service_hooks* h = hooks();
  // The DHCP lease is refreshed before reading, so the values below reflect it.
  if (h && h->refresh_dhcp_address) h->refresh_dhcp_address();
  uint32_t ip = h && h->get_current_ip ? h->get_current_ip() : 0;
  uint32_t gw = h && h->get_current_gateway ? h->get_current_gateway() : 0;
  uint32_t mask = h && h->get_current_netmask ? h->get_current_netmask() : 0;
  if (!rec) return mask;
  for (int i = 0; i < 4; ++i) {
    // For example, an ip of 0xC0A80102 gives 192, 168, 1, 2, and a mask of 0xFFFFFF00 gives 255,
    // 255, 255, 0.
    int shift = 24 - 8 * i;
    rec->ip[i] = static_cast<int32_t>((ip >> shift) & 0xFF);
    rec->gateway[i] = static_cast<int32_t>((gw >> shift) & 0xFF);
    rec->subnet[i] = static_cast<int32_t>((mask >> shift) & 0xFF);
  }
  return mask;
}
