// The network link: how `eth0` is brought up (a static address, DHCP through
// udhcpc, or PPPoE through pppd, chosen by NET_MODE), the store of the
// link's current address, gateway and netmask, the link watch thread that
// sets the link up at start-up and whenever it is lost or a new set-up is
// requested, and the network log.  The DHCP and PPPoE set-ups are in
// net_dhcp.h and net_adsl.h.
//
// Every outside program runs through the command runner as an argument
// vector; the link state comes from /proc/eth/rtl8139, /proc/net/route and
// /proc/net/pppoe.
//
// Threads: the link watch is the only thread that sets the link up or down.
// The stored address and the flags are atomic words that any thread reads;
// write_network_log is called from the watch, the session thread and the
// transfer threads and serialises itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// NET_MODE values.
enum net_mode_id : int32_t {
  NET_MODE_STATIC = 0,
  NET_MODE_DHCP = 1,
  NET_MODE_ADSL = 2,  // PPPoE
};

// The link watch runs a pass every 2 s and looks at a working link every
// 15th pass (the countdown runs 14..0).
constexpr unsigned NET_WATCH_PERIOD_S = 2;
constexpr int NET_WATCH_COUNTDOWN = 14;

// The network log on the first disk, and where it is moved when it has grown
// past NET_LOG_LIMIT bytes at a size check (every NET_LOG_CHECK_EVERY writes,
// the first write after start-up included).
constexpr const char* NET_LOG_NAME = "%s1/log/network.log";
constexpr const char* NET_LOG_BACKUP_NAME = "%s1/log/bk_network.log";
constexpr long NET_LOG_LIMIT = 1048576;
constexpr int NET_LOG_CHECK_EVERY = 100;

// Ethernet link state file: its third token begins with '0' while the cable
// is out.
constexpr const char* NET_LINK_STATE_FILE = "/proc/eth/rtl8139";

// Link-state flags.  Written by the link watch and the set-ups, read by any
// thread without a lock.
struct net_link_flags {
  std::atomic<int32_t> net_reconnect_request{0};  // a set-up is requested
  std::atomic<int32_t> link_file_present{0};      // NET_LINK_STATE_FILE existed at the first request
  std::atomic<int32_t> lan_cable_ok{0};           // the cable was in at the last look
  std::atomic<int32_t> network_up{0};             // the last set-up succeeded
  std::atomic<int32_t> dhcp_running{0};           // udhcpc was run and not killed since
  std::atomic<int32_t> adsl_try_count{0};         // checks of the PPPoE attempt; 0 = none runs
};
net_link_flags& net_flags();

// ---- requests and views --------------------------------------------------------

// Asks the watch for a new set-up.  The first call also notes whether the
// link state file exists and writes the pppd files and the resolver file.
void request_reconnect_network();
// Whether the last set-up succeeded.
bool is_network_up();
// The stored address, gateway and netmask in host order; 0 while none is
// stored.
uint32_t get_current_ip();
uint32_t get_current_gateway();
uint32_t get_current_netmask();
// Stores (or clears) the three values at once.
void set_current_address(uint32_t ip, uint32_t gateway, uint32_t netmask);
void clear_current_address();
// In DHCP mode re-reads the lease's address from the interface; else nothing.
void refresh_dhcp_address();

// The server thread's transfer mode, cached when it (re)builds its listeners:
// RTP over TCP or not, and its multicast flag (always off in TCP mode).  The
// server thread stores them; everyone else reads these values, not the
// configuration.
bool is_tcp_mode();
bool is_multicast_on();
void set_tcp_mode(int on);
void set_multicast_on(int on);

// ---- set-up -------------------------------------------------------------------

// Sets the link up in `mode`: 1 connected, 0 still trying (PPPoE), -1 failed.
// A success also asks the DDNS client for an update.  Any other mode counts
// as connected.
int reconnect_network(int mode);
// Takes the link of `mode` down.
void disconnect_network(int mode);

// Static set-up from NET_IP/NET_GATE/NET_SUBNET; always 1.  Address 0 only
// takes the address off eth0.  A route change that fails is written to the
// network log ("route add default gw <gateway> failed (<status>)").
int connect_static_ip();
// "ifconfig eth0 0.0.0.0".
void disconnect_static_ip();
// The default gateway in the "route" listing into `out` (16 bytes); 0, or -1
// with `out` empty when there is none.
int get_default_gw(char* out);

// ---- link watch ---------------------------------------------------------------

// The watch thread: sets the cable flag down and the up flag (so the first
// set-up takes the interface down first), then runs a pass every 2 s for the
// life of the program (tests end it, net_connect_testing.h).
void reconnect_network_thread();
// Starts reconnect_network_thread, detached.  0, or -1 when it cannot start
// (traced).
int net_start_watch_thread();
// 0 when the link must be set up again, -1 when it is left as it is.
int need_reconnect(int prev_mode, int countdown);
// 0 when the link of `mode` works, -1 when not (cable, PPPoE session, udhcpc).
int check_network_link(int mode);
// 0 when the cable is in (or its state cannot be known), -1 when not.  Logs
// each change of the cable once.
int check_lan_cable();

// One watch pass, for the thread and for tests.  `countdown` and `prev_mode`
// start at 0; net_watch_begin sets the flags as the thread does at start.
// A set-up of another mode that has not finished (PPPoE still dialling, a
// DHCP client left from a failed lease) is taken down before the new mode's.
struct net_watch_state {
  int countdown = 0;
  int prev_mode = NET_MODE_STATIC;
};
void net_watch_begin(net_watch_state* st);
void net_watch_pass(net_watch_state* st);

// ---- network log --------------------------------------------------------------

// Appends `"YYYY.MM.DD hh:mm:ss, \"text\"\n"` (local time; month and day
// padded with blanks) to the network log on the first disk.  0 when written;
// -1 without a first disk or when the file cannot be written.
int write_network_log(const char* text);

// ---- helpers ------------------------------------------------------------------

// Dotted text of a host-order address into `out` (16 bytes).
void net_addr_text(uint32_t addr, char* out);
// Host-order value of a dotted address; 0 when the text is not one.
uint32_t net_addr_value(const char* text);
// The lines of a program's output or of a file, without their line ends.
std::vector<std::string> net_text_lines(const std::string& text);
