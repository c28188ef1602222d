// DHCP set-up of eth0 through the outside client udhcpc, whose event script
// (/etc/simple.script) puts the lease's address and default route on the
// interface; and the readers of an interface's address ("ifconfig" output)
// and of the default gateway (/proc/net/route) that the DHCP and PPPoE
// set-ups share.
#pragma once

#include <cstdint>

// udhcpc gives up after a few unanswered discovers (-n) instead of trying for
// ever, so an absent server cannot stop the link watch.
constexpr const char* NET_DHCP_SCRIPT = "/etc/simple.script";
constexpr const char* NET_ROUTE_FILE = "/proc/net/route";

// Kills any udhcpc first when one was run; runs udhcpc and waits for it.
// When it exits with 0, the address and netmask of eth0 and the gateway of
// the routing table are stored when both the address and the gateway are not
// 0 (then 1), and "reconnect_dhcp <address>" is logged.  Posts
// msg_net_dyn_connection with 1 on success, 0 on failure.  1 or -1.
int reconnect_dhcp();
// Kills every udhcpc, clears the stored address, takes the address off eth0
// and logs "disconnect_dhcp".
void disconnect_dhcp();
// While udhcpc runs, stores the interface's address, netmask and the gateway
// again (only when the address and the gateway are not 0).
void read_dhcp_address();

// Gateway of the first "eth0" route with a non-zero gateway in
// /proc/net/route, host order; 0 when there is none or the file is missing.
uint32_t get_dhcp_gateway();

// Address texts of `ifname` from "ifconfig <ifname>" ("inet addr:",
// "P-t-P:" and "Mask:" of one line): each buffer gets 16 bytes; `peer` null
// when the point-to-point peer is not wanted.  0 when a netmask was found, -1
// otherwise.
int get_dynamic_ip_str(const char* ifname, char* addr, char* mask, char* peer);
// The same as host-order values (0 for a text that is not an address).
int get_if_address(const char* ifname, uint32_t* addr, uint32_t* mask, uint32_t* peer);

// The parsers behind the two: `text` is the whole "ifconfig" output or
// /proc/net/route.
int net_parse_ifconfig(const char* text, char* addr, char* mask, char* peer);
uint32_t net_parse_route_gateway(const char* text);
