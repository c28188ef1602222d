/*
 * Keeps the link state and runs the link watch. request_reconnect_network raises a flag, and each
 * net_watch_pass either acts on that flag or asks need_reconnect whether the cable, the PPPoE
 * session or udhcpc has been lost; it then takes the previous mode down and calls
 * reconnect_network for the configured mode. The static set-up is done here with ifconfig and
 * route commands, echoed before they run, while DHCP and PPPoE go to their own modules, which
 * share the flags through net_flags(). write_network_log keeps a write counter under a mutex, so
 * the log's size is checked only at the first write and every hundredth one.
 */
#include "net_connect.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "main_sysconf.h"
#include "main_sysstat.h"
#include "mid_util_first_hdd.h"
#include "mid_util_trace.h"
#include "net_adsl.h"
#include "net_connect_testing.h"
#include "net_ddns.h"
#include "net_dhcp.h"
#include "net_server.h"
#include "plat_clock.h"
#include "plat_cmd.h"
#include "plat_fs.h"
#include "plat_thread.h"
#include "plat_wait.h"

namespace {
// The one instance of the flags; the DHCP and PPPoE modules reach it through net_flags().
net_link_flags s_flags;

// current_address: address, default gateway, netmask in host order.
std::atomic<uint32_t> s_ip{0};
std::atomic<uint32_t> s_gateway{0};
std::atomic<uint32_t> s_netmask{0};

// Written only through set_tcp_mode and set_multicast_on; kept as atomic words so that any thread
// reads them without a lock.
std::atomic<int32_t> s_tcp_mode{0};
std::atomic<int32_t> s_multicast_on{0};

// The pppd files and the resolver file are written at the first request only.
std::atomic<bool> s_first_request{true};

// The network log's write counter (0..99) and rotation.
std::mutex s_log_lock;
// Counts the writes since the last size check; it is guarded by s_log_lock together with the
// rotation, so two writers cannot both see 0 and both move the log.
int s_log_count = 0;

// Watch threads running, and the request to end them (tests only).
std::atomic<int> s_watch_threads{0};
// Raised by net_watch_stop and lowered only once no watch thread runs, so a thread still asleep
// sees it when it wakes.
std::atomic<bool> s_watch_stop{false};

// One line (at most `max` characters) of a board file; false when it cannot
// be opened or read.
bool read_first_line(const char* path, char* buf, int max) {
  plat_file f(plat_fopen(path, "r"));
  // fgets is given max + 1, so it stores at most max characters and the NUL; buf must hold max + 1
  // bytes, as check_lan_cable's 31-byte line for max 30 does.
  return f.ok() && std::fgets(buf, max + 1, f.get()) != nullptr;
}

int run_printed(const plat_argv& argv) {
  // The command is echoed to standard output before it runs, and a non-zero status after it, so
  // the console shows each step of a set-up.
  std::printf("%s\n", plat_argv_text(argv).c_str());
  const int status = plat_run(argv);
  if (status != 0) std::printf("  failed (%d)\n", status);
  return status;
}

// A route change that the kernel refused leaves the recorder without its
// gateway: told in the network log, where the link's history is kept.
void run_route(const plat_argv& argv) {
  if (const int status = run_printed(argv); status != 0) {
    const std::string text = plat_argv_text(argv) + " failed (" + std::to_string(status) + ")";
    write_network_log(text.c_str());
  }
}

// A set-up of the previous mode that has not finished (a PPPoE attempt still
// dialling, a DHCP client of a lease that failed) is stopped before another
// mode is set up, so that nothing of it runs beside the new one.
void stop_unfinished_setup(int prev_mode, int mode) {
  if (prev_mode == mode) return;
  // adsl_try_count above 0 marks a PPPoE attempt that is still being checked; the connecting
  // status is cleared together with it.
  if (prev_mode == NET_MODE_ADSL && net_flags().adsl_try_count > 0) {
    disconnect_adsl();
    setstat_net_connecting(0);
  } else if (prev_mode == NET_MODE_DHCP && net_flags().dhcp_running) {
    disconnect_dhcp();
  }
}

uint32_t conf_address(const int32_t bytes[4]) {
  // Each setting byte is masked to 8 bits and the first is the most significant: {192, 168, 1, 10}
  // gives 0xC0A8010A.
  return static_cast<uint32_t>(bytes[0] & 0xFF) << 24 | static_cast<uint32_t>(bytes[1] & 0xFF) << 16 |
         static_cast<uint32_t>(bytes[2] & 0xFF) << 8 | static_cast<uint32_t>(bytes[3] & 0xFF);
}
}  // namespace

net_link_flags& net_flags() { return s_flags; }

// ---- helpers ---------------------------------------------------------------------

void net_addr_text(uint32_t addr, char* out) {
  std::snprintf(out, 16, "%u.%u.%u.%u", addr >> 24 & 0xFF, addr >> 16 & 0xFF, addr >> 8 & 0xFF, addr & 0xFF);
}

uint32_t net_addr_value(const char* text) {
  struct in_addr a;
  if (!text || ::inet_pton(AF_INET, text, &a) != 1) return 0;
  return ntohl(a.s_addr);
}

std::vector<std::string> net_text_lines(const std::string& text) {
  std::vector<std::string> lines;
  // A final line end adds no empty line ("a\nb\n" gives "a" and "b"), but an empty line in between
  // is kept, a '\r' stays in its line, and empty text gives no lines.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// ---- requests and views ----------------------------------------------------------

void request_reconnect_network() {
  s_flags.net_reconnect_request = 1;
  // exchange lets exactly one call do the first-request work, even when two threads call at once.
  if (!s_first_request.exchange(false)) return;
  s_flags.link_file_present = plat_exists(NET_LINK_STATE_FILE) ? 1 : 0;
  const net_mode_conf conf = conf_working_copy(&getconf_network_ptr()->m_mode);
  char id[CONF_ADSL_LEN + 1] = {};
  char passwd[CONF_ADSL_LEN + 1] = {};
  // The fixed-length fields are copied into zeroed buffers one byte longer, so they end with a NUL
  // even when a field is full; the password copy is wiped once the files are written.
  std::memcpy(id, conf.adsl_id, CONF_ADSL_LEN);
  std::memcpy(passwd, conf.adsl_passwd, CONF_ADSL_LEN);
  const int written = write_pppoe_config(id, passwd);
  std::memset(passwd, 0, sizeof passwd);
  if (written != 0) TRACE("the ADSL login files were not written\n");
  if (apply_dns_setting() != 0) TRACE("the name server file was not written\n");
}

bool is_network_up() { return s_flags.network_up != 0; }
uint32_t get_current_ip() { return s_ip; }
uint32_t get_current_gateway() { return s_gateway; }
uint32_t get_current_netmask() { return s_netmask; }

void set_current_address(uint32_t ip, uint32_t gateway, uint32_t netmask) {
  s_ip = ip;
  s_gateway = gateway;
  s_netmask = netmask;
}

void clear_current_address() { set_current_address(0, 0, 0); }

void refresh_dhcp_address() {
  if (getconf_network_ptr()->m_mode.mode == NET_MODE_DHCP) read_dhcp_address();
}

bool is_tcp_mode() { return s_tcp_mode != 0; }
bool is_multicast_on() { return s_multicast_on != 0; }
void set_tcp_mode(int on) { s_tcp_mode = on; }
void set_multicast_on(int on) { s_multicast_on = on; }

// ---- set-up ----------------------------------------------------------------------

int reconnect_network(int mode) {
  // An unknown mode keeps 1, so it counts as connected and still asks for a DDNS update.
  int result = 1;
  switch (mode) {
    case NET_MODE_STATIC:
      result = connect_static_ip();
      break;
    case NET_MODE_DHCP:
      result = reconnect_dhcp();
      break;
    case NET_MODE_ADSL:
      result = reconnect_adsl();
      break;
    default:
      break;
  }
  // Only a finished set-up asks for a DDNS update; 0 (PPPoE still dialling) and -1 do not.
  if (result > 0) request_ddns_update();
  return result;
}

void disconnect_network(int mode) {
  switch (mode) {
    case NET_MODE_STATIC:
      disconnect_static_ip();
      break;
    case NET_MODE_DHCP:
      disconnect_dhcp();
      break;
    case NET_MODE_ADSL:
      disconnect_adsl();
      break;
    default:
      break;
  }
}

void disconnect_static_ip() { run_printed({"ifconfig", "eth0", "0.0.0.0"}); }

int get_default_gw(char* out) {
  // out is emptied first, so every -1 leaves it empty; connect_static_ip relies on this to skip
  // the route deletion.
  out[0] = '\0';
  std::string listing;
  // Only a negative result of plat_run ends here; any other status still lets the listing be
  // parsed.
  if (plat_run({"route"}, &listing) < 0) return -1;
  for (const std::string& line : net_text_lines(listing)) {
    if (line.compare(0, 7, "default") != 0) continue;
    // The second token: the gateway column.
    const char* const blanks = " \t\r";
    size_t tok = line.find_first_of(blanks);
    tok = tok == std::string::npos ? tok : line.find_first_not_of(blanks, tok);
    if (tok == std::string::npos) return -1;
    const size_t tok_end = line.find_first_of(blanks, tok);
    const std::string gw = line.substr(tok, tok_end == std::string::npos ? std::string::npos : tok_end - tok);
    // A token of 16 or more characters cannot fit out's 16 bytes, so it is refused rather than cut
    // short.
    if (gw.size() >= 16) return -1;
    std::snprintf(out, 16, "%s", gw.c_str());
    return 0;
  }
  return -1;
}

int connect_static_ip() {
  const net_mode_conf& conf = getconf_network_ptr()->m_mode;
  const uint32_t ip = conf_address(conf.ip);
  const uint32_t gateway = conf_address(conf.gateway);
  const uint32_t netmask = conf_address(conf.subnet);
  // The values are stored before the commands run, so readers see the configured address even when
  // ifconfig or route fails.
  set_current_address(ip, gateway, netmask);
  if (ip == 0) {
    run_printed({"ifconfig", "eth0", "0.0.0.0"});
    return 1;
  }
  char ip_text[16], mask_text[16], bcast_text[16], gw_text[16], old_gw[16];
  net_addr_text(ip, ip_text);
  net_addr_text(netmask, mask_text);
  net_addr_text((ip & netmask) | ~netmask, bcast_text);
  net_addr_text(gateway, gw_text);
  run_printed({"ifconfig", "eth0", ip_text, "netmask", mask_text, "broadcast", bcast_text});
  get_default_gw(old_gw);
  // When the default route already uses the configured gateway, the routes are left alone;
  // otherwise the old default route, if there is one, is deleted before the new one is added.
  if (std::strcmp(old_gw, gw_text) == 0) return 1;
  if (old_gw[0]) run_route({"route", "del", "default", "gw", old_gw});
  run_route({"route", "add", "default", "gw", gw_text});
  return 1;
}

// ---- link watch --------------------------------------------------------------------

int check_lan_cable() {
  // Without the state file (noted at the first request) the cable always counts as in.
  if (!s_flags.link_file_present) {
    s_flags.lan_cable_ok = 1;
    return 0;
  }
  char line[31] = {};
  if (read_first_line(NET_LINK_STATE_FILE, line, 30)) {
    const char* const seps = " \t\r\n";
    char* save = nullptr;
    char* tok = strtok_r(line, seps, &save);
    // Two more calls step on to the third token; a line with fewer tokens returns -1 without
    // touching the flag, so nothing is logged.
    for (int i = 1; tok && i < 3; ++i) tok = strtok_r(nullptr, seps, &save);
    if (!tok) return -1;
    // Only the first character is looked at, so any token starting with '0' means the cable is
    // out.
    if (tok[0] == '0') {
      // Logging only when the flag was still set writes one line for each change, not one for each
      // pass.
      if (s_flags.lan_cable_ok) write_network_log("lan cable disconnected!");
      s_flags.lan_cable_ok = 0;
      return -1;
    }
  }
  // Up, or a state that cannot be read (then the cable is taken as in).
  if (!s_flags.lan_cable_ok) {
    write_network_log("lan cable connected!");
    s_flags.lan_cable_ok = 1;
  }
  return 0;
}

int check_network_link(int mode) {
  if (check_lan_cable() < 0) return -1;
  if (mode == NET_MODE_ADSL) {
    // pppoe_session_up returns 0 while the session is live.
    if (pppoe_session_up() == 0) return 0;
    write_network_log("adsl disconnected!");
    return -1;
  }
  if (mode == NET_MODE_DHCP) {
    std::string out;
    // Only the first line of pidof's output counts; an empty line and a leading value below 1 are
    // logged differently ("2:" marks the empty case), and both count as a lost link.
    if (plat_run({"pidof", "udhcpc"}, &out) < 0) {
      write_network_log("Can't find udhcpc process.");
      return -1;
    }
    const size_t end = out.find('\n');
    const std::string line = out.substr(0, end == std::string::npos ? out.size() : end);
    if (line.empty()) {
      write_network_log("2:Can't read udhcpc's pid.");
      return -1;
    }
    if (std::atoi(line.substr(0, 31).c_str()) < 1) {
      write_network_log("Can't read udhcpc's pid.");
      return -1;
    }
  }
  return 0;
}

int need_reconnect(int prev_mode, int countdown) {
  // A cable already seen as in is not read here again, because check_network_link reads it when
  // the countdown allows; after that, a reconfiguration that is not connecting leaves the link
  // alone, and a link that is not up is set up again on every pass.
  if (!s_flags.lan_cable_ok && check_lan_cable() < 0) return -1;
  if (getstat_net_reconfig() && !getstat_net_connecting()) return -1;
  if (!s_flags.network_up) return 0;
  if (countdown > 0) return -1;
  return check_network_link(prev_mode) == 0 ? -1 : 0;
}

void net_watch_begin(net_watch_state* st) {
  st->countdown = 0;
  st->prev_mode = NET_MODE_STATIC;
  // The cable flag starts down so the first need_reconnect reads the state file, and the up flag
  // starts set so the first set-up takes the static mode down before it brings up the configured
  // one.
  s_flags.lan_cable_ok = 0;
  s_flags.network_up = 1;
}

void net_watch_pass(net_watch_state* st) {
  // A pending request skips the checks, and the countdown stays where it is.
  if (!s_flags.net_reconnect_request) {
    const int need = need_reconnect(st->prev_mode, st->countdown);
    // From 0 the countdown restarts at 14, so a working link is looked at on passes 1, 16, 31 and
    // so on.
    st->countdown = st->countdown > 0 ? st->countdown - 1 : NET_WATCH_COUNTDOWN;
    if (need < 0) return;
  }
  const int mode = getconf_network_ptr()->m_mode.mode;
  // A link that was up is taken down in the mode it was set up in; a failed or unfinished one is
  // only stopped when the mode has changed.
  if (s_flags.network_up) {
    disconnect_network(st->prev_mode);
    s_flags.network_up = 0;
  } else {
    stop_unfinished_setup(st->prev_mode, mode);
  }
  // prev_mode is set before the attempt, so a later pass takes down or stops the mode that was
  // actually tried.
  st->prev_mode = mode;
  const int result = reconnect_network(mode);
  // On 0 (PPPoE still dialling) the request stays set, so the next pass calls reconnect_network
  // again with no checks and no disconnect, since network_up stays 0.
  if (result > 0) {
    s_flags.net_reconnect_request = 0;
    s_flags.network_up = 1;
    restart_web_server();
  } else if (result < 0) {
    // The watch tries again when need_reconnect next says so.
    s_flags.net_reconnect_request = 0;
  }
}

void reconnect_network_thread() {
  plat_set_thread_name("net_watch");
  net_watch_state st;
  net_watch_begin(&st);
  while (!s_watch_stop) {
    // The thread sleeps first, so the first pass comes one period after start, and a stop is seen
    // at most one period after the current pass.
    plat_sleep(NET_WATCH_PERIOD_S);
    if (s_watch_stop) break;
    net_watch_pass(&st);
  }
  // The count was raised by net_start_watch_thread; lowering it here is what net_watch_stop waits
  // for.
  --s_watch_threads;
}

int net_start_watch_thread() {
  // The thread is counted before it starts, so a stop issued before it runs still waits for it;
  // the count is undone when the start fails.
  ++s_watch_threads;
  if (const int rc = plat_start_detached(reconnect_network_thread); rc != 0) {
    --s_watch_threads;
    TRACE_ERR("the link watch cannot start (%s)\n", std::strerror(rc));
    return -1;
  }
  return 0;
}

int net_watch_stop() {
  s_watch_stop = true;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (s_watch_threads > 0 && std::chrono::steady_clock::now() < limit) plat_pause_ms(5);
  const bool ended = s_watch_threads == 0;
  // The stop flag is lowered only once no thread runs, so a thread that outlives the limit still
  // stops later, and a new watch can start after a full stop.
  if (ended) s_watch_stop = false;
  return ended ? 0 : -1;
}

// ---- network log -------------------------------------------------------------------

int write_network_log(const char* text) {
  char prefix[16];
  // Without a first disk there is nowhere to log, and the counter does not move.
  if (get_first_hdd(prefix) < 0) return -1;
  char path[64], backup[64];
  std::snprintf(path, sizeof path, NET_LOG_NAME, prefix);
  std::snprintf(backup, sizeof backup, NET_LOG_BACKUP_NAME, prefix);

  // The lock also covers the append, so lines from different threads do not interleave.
  std::lock_guard<std::mutex> g(s_log_lock);
  // At count 0 a log over NET_LOG_LIMIT bytes is renamed; a failed stat returns -1 before the
  // counter moves, so the next write checks again.
  if (s_log_count == 0 && plat_exists(path)) {
    struct stat st;
    if (plat_stat(path, &st) != 0) return -1;
    // "mv -f": an older backup is replaced.
    if (st.st_size > NET_LOG_LIMIT && plat_rename(path, backup) != 0) TRACE("mv -f %s %s failed\n", path, backup);
  }
  // The counter runs 0 to 99 and then wraps, so it is 0 again after the 100th write.
  if (++s_log_count >= NET_LOG_CHECK_EVERY) s_log_count = 0;

  plat_file f(plat_fopen(path, "a"));
  if (!f.ok()) return -1;
  const time_t now = plat_time();
  struct tm tm;
  localtime_r(&now, &tm);
  // The year takes 4 columns, the month and day 2 blank-padded ones (month 3 prints as " 3"), and
  // the time is zero-padded; a null text is written as empty quotes.
  std::fprintf(f.get(), "%4d.%2d.%2d %02d:%02d:%02d, \"%s\"\n", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
               tm.tm_hour, tm.tm_min, tm.tm_sec, text ? text : "");
  return f.close();
}

// ---- test-only entries (net_connect_testing.h) ------------------------------------

void net_connect_reset() {
  // Only this file's state is reset; s_watch_stop and the watch thread count stay as they are.
  s_flags.net_reconnect_request = 0;
  s_flags.link_file_present = 0;
  s_flags.lan_cable_ok = 0;
  s_flags.network_up = 0;
  s_flags.dhcp_running = 0;
  s_flags.adsl_try_count = 0;
  clear_current_address();
  s_tcp_mode = 0;
  s_multicast_on = 0;
  s_first_request = true;
  std::lock_guard<std::mutex> g(s_log_lock);
  s_log_count = 0;
}
