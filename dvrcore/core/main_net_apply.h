// Applying edited network settings.  The network setup screens and the
// web-server bridge hand a whole edited copy of one group of m_network (the
// link m_mode, the transfer m_trans, the call-back m_callback) to its apply
// function, which copies into the live record only what differs, saves the
// configuration when anything changed and restarts exactly the network
// services the change concerns, in a fixed order.  A group passed unchanged
// does nothing at all.
//
// The network services live in a layer above this one: their operations are
// reached through a table installed at start-up (net_apply_set_service_hooks);
// an operation the table leaves null is skipped.
//
// Threads: called on the caller's thread (the main thread for the screens,
// the bridge's thread for the web pages).  The live group is compared and
// written under the configuration mutex, released before any save, file or
// restart.
#pragma once

#include <cstdint>

#include "main_sysconf.h"

// Valid base TCP port (the web server listens on base + 3) and UDP port.
constexpr int32_t NET_TCP_PORT_MIN = 1;
constexpr int32_t NET_TCP_PORT_MAX = 65532;
constexpr int32_t NET_UDP_PORT_MIN = 1;
constexpr int32_t NET_UDP_PORT_MAX = 65535;

// `msg_menu_update` page of the network menu announced after a bandwidth change.
constexpr int NET_MENU_NETWORK = 7;

// Operations of the network service the apply functions call.
struct net_service_hooks {
  // Queues a restart of the server thread's listeners; n is 0 or 1.
  int (*restart_dvrserver)(int n);
  // Asks the link watch to set the link up again in the configured mode.
  void (*request_reconnect_network)();
  // Kills the web server and starts it again on the current address.
  void (*restart_web_server)();
  // Writes the resolver file from the configured DNS address.
  int (*apply_dns_setting)();
  // Writes pppd's account files for an ID and password.
  int (*write_pppoe_config)(const char* id, const char* passwd);
  // In DHCP mode re-reads the interface's current address.
  void (*refresh_dhcp_address)();
  // The link's current address, gateway and netmask (host order; the most
  // significant byte is the first of the dotted text).
  uint32_t (*get_current_ip)();
  uint32_t (*get_current_gateway)();
  uint32_t (*get_current_netmask)();
};
// Installs the table (null: none).  The table must outlive its use.
void net_apply_set_service_hooks(const net_service_hooks* hooks);

// Applies a link group.  Static mode compares the address, gateway and
// netmask; DHCP always reconnects; ADSL compares the PPPoE account (a changed
// account is written to pppd's files) and always reconnects; then the mode,
// the two passwords, the DNS address and the bandwidth.  Saves when anything
// was copied; a new DNS address rewrites the resolver file; a link change
// restarts the server and, 1 s later, reconnects the link, while a new
// administrator password (the web server's) restarts the server and, 1 s
// later, the web server; a bandwidth change posts msg_menu_update {7, 0, 0}.
// `out` (may be null) becomes 1 when a network service was restarted.  1 when
// the link is reconnected, else 0.
//
// A changed PPPoE account that is not valid (pppoe_account_valid) refuses the
// whole group: nothing is copied, saved or restarted, 0 and `out` 0.
int apply_network_mode(const net_mode_conf* nw, int* out);

// Applies a transfer group: protocol, UDP port and multicast restart the
// server; the base TCP port restarts the server and, 1 s later, the web
// server; the multicast address and TTL restart the server only while
// multicast is on; the dynamic-DNS texts are only stored.  A port outside its
// valid range is refused with a trace and its old value kept.  `out` (may be
// null) becomes 1 when a service was restarted.  The result of the last call
// made (save or server restart), 0 when nothing changed.
int apply_network_trans(const net_trans_conf* nw, int* out);

// Applies a call-back group; saves when anything changed, restarts nothing
// (the call-back sender reads the record at every event).  The save's
// result, 0 when nothing changed.
int apply_network_callback(const net_callback_conf* nw);

// Fills the address, gateway and netmask of `rec` (one byte value per word,
// most significant first) with what the link uses now, after re-reading a
// DHCP lease.  The netmask word.
uint32_t get_net_if_addr(net_mode_conf* rec);
