/*
 * Runs udhcpc on eth0 and reads back what it set: the interface address comes from "ifconfig"
 * output, parsed line by line into 16-byte texts, and the gateway comes from the first usable eth0
 * row of /proc/net/route. reconnect_dhcp runs the client and then both readers, and stores the
 * result only when the address and the gateway are both non-zero. read_dhcp_address stores again
 * in the same way. The flag net_flags().dhcp_running is shared: it lets read_dhcp_address run and
 * makes reconnect_dhcp call disconnect_dhcp first.
 */
#include "net_dhcp.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "main_controller.h"
#include "main_sysstat.h"
#include "mid_util_halt.h"
#include "mid_util_trace.h"
#include "net_connect.h"
#include "plat_cmd.h"
#include "plat_fs.h"

namespace {
// /proc/net/route is small; a longer file is read this far.
constexpr size_t kRouteFileMax = 64 * 1024;

// The address after `marker` at `at` in `line`: blanks and tabs skipped, then
// the run of digits and dots.  Only a run shorter than 16 characters is kept
// (a longer one, up to the 20 characters ever looked at, is not an address).
void take_address(const std::string& line, size_t at, char* out) {
  out[0] = '\0';
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  size_t end = at;
  while (end < line.size() && (std::isdigit(static_cast<unsigned char>(line[end])) || line[end] == '.')) ++end;
  if (end - at >= 16) return;
  std::memcpy(out, line.data() + at, end - at);
  out[end - at] = '\0';
}

bool is_hex8(const std::string& s) {
  if (s.size() != 8) return false;
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

void post_dyn_connection(int ok) { send_message(msg_net_dyn_connection, ok ? 1 : 0, 0, 0, 1); }
}  // namespace

int net_parse_ifconfig(const char* text, char* addr, char* mask, char* peer) {
  addr[0] = mask[0] = '\0';
  if (peer) peer[0] = '\0';
  for (const std::string& line : net_text_lines(text ? text : "")) {
    static const char kInet[] = "inet addr:";
    static const char kPeer[] = "P-t-P:";
    static const char kMask[] = "Mask:";
    const size_t inet = line.find(kInet);
    if (inet == std::string::npos) continue;
    take_address(line, inet + sizeof kInet - 1, addr);
    // When a peer is wanted, a line without "P-t-P:" is skipped before its mask is read, so `addr`
    // may already be filled while the call still returns -1.
    if (peer) {
      const size_t p = line.find(kPeer);
      if (p == std::string::npos) continue;
      take_address(line, p + sizeof kPeer - 1, peer);
    }
    const size_t m = line.find(kMask);
    if (m == std::string::npos) continue;
    take_address(line, m + sizeof kMask - 1, mask);
    // Success needs a non-empty mask; otherwise a later "inet addr:" line overwrites the texts.
    if (mask[0]) return 0;
  }
  return -1;
}

int get_dynamic_ip_str(const char* ifname, char* addr, char* mask, char* peer) {
  std::string out;
  addr[0] = mask[0] = '\0';
  if (peer) peer[0] = '\0';
  if (plat_run({"ifconfig", ifname}, &out) < 0) return -1;
  return net_parse_ifconfig(out.c_str(), addr, mask, peer);
}

int get_if_address(const char* ifname, uint32_t* addr, uint32_t* mask, uint32_t* peer) {
  char a[16], m[16], p[16];
  // The conversion runs even when rc is -1, because get_dynamic_ip_str has emptied the buffers
  // first.
  const int rc = get_dynamic_ip_str(ifname, a, m, peer ? p : nullptr);
  *addr = net_addr_value(a);
  *mask = net_addr_value(m);
  if (peer) *peer = net_addr_value(p);
  return rc;
}

uint32_t net_parse_route_gateway(const char* text) {
  for (const std::string& line : net_text_lines(text ? text : "")) {
    // "eth0\t<destination>\t<gateway>\t...": the gateway column at offset 14,
    // the kernel's word printed in hex, network byte order.
    if (line.compare(0, 4, "eth0") != 0 || line.size() < 22) continue;
    const std::string gw = line.substr(14, 8);
    if (gw == "00000000" || !is_hex8(gw)) continue;
    const uint32_t v = static_cast<uint32_t>(std::strtoul(gw.c_str(), nullptr, 16));
    // Reverses the byte order, so "0101A8C0" gives v = 0x0101A8C0 and the result 0xC0A80101, which
    // is 192.168.1.1.
    return (v & 0xFF) << 24 | (v & 0xFF00) << 8 | (v >> 8 & 0xFF00) | v >> 24;
  }
  return 0;
}

uint32_t get_dhcp_gateway() {
  plat_file f(plat_fopen(NET_ROUTE_FILE, "r"));
  if (!f.ok()) {
    std::perror("fopen");
    return 0;
  }
  std::string text;
  char buf[4096];
  size_t n;
  while (text.size() < kRouteFileMax && (n = std::fread(buf, 1, sizeof buf, f.get())) > 0) text.append(buf, n);
  return net_parse_route_gateway(text.c_str());
}

void read_dhcp_address() {
  if (!net_flags().dhcp_running) return;
  uint32_t ip = 0, mask = 0;
  get_if_address("eth0", &ip, &mask, nullptr);
  const uint32_t gateway = get_dhcp_gateway();
  if (ip && gateway) set_current_address(ip, gateway, mask);
}

void disconnect_dhcp() {
  kill_process("udhcpc");
  clear_current_address();
  if (plat_run({"ifconfig", "eth0", "0.0.0.0"}) != 0) TRACE("ifconfig eth0 0.0.0.0 failed\n");
  net_flags().dhcp_running = 0;
  write_network_log("disconnect_dhcp");
}

int reconnect_dhcp() {
  // Any client already running is stopped first, so only one udhcpc holds the interface.
  if (net_flags().dhcp_running) disconnect_dhcp();
  setstat_net_connecting(1);
  int result = -1;
  if (plat_run({"udhcpc", "-n", "-s", NET_DHCP_SCRIPT}) == 0) {
    uint32_t ip = 0, mask = 0;
    get_if_address("eth0", &ip, &mask, nullptr);
    const uint32_t gateway = get_dhcp_gateway();
    if (ip && gateway) {
      set_current_address(ip, gateway, mask);
      result = 1;
    }
    // The flag is set whenever udhcpc exited with 0, even when nothing was stored and the result
    // stays -1.
    net_flags().dhcp_running = 1;
    char text[64], dotted[16];
    net_addr_text(ip, dotted);
    std::snprintf(text, sizeof text, "%s %s", "reconnect_dhcp", dotted);
    write_network_log(text);
  }
  std::printf("%s:%d,  DHCP CONNECT : %s\n", dvr_base_name(__FILE__), __LINE__, result > 0 ? "OK" : "FAIL");
  setstat_net_connecting(0);
  // The message is posted on failure as well, carrying 0.
  post_dyn_connection(result > 0);
  return result;
}
