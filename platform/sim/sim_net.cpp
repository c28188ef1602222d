/*
 * Simulates the board's Ethernet link in one sim_net object guarded by its mutex. Tests and the
 * control-socket commands link, dhcp and pppoe set the cable, the DHCP server and the PPPoE peer.
 * Handlers registered on the recording runner answer ifconfig, route, udhcpc, pppd, ppp-off, pidof
 * and kill, reading and changing that same state. Each change to addresses, routes, the session or
 * the link rewrites the sandbox's route, PPPoE and link files through write_files. A ticker thread
 * started by sim_net_install calls update every 100 ms; sim_net_remove stops it. Real-tool mode
 * sends the same program names to busybox instead.
 */
#include "sim_net.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "plat_clock.h"
#include "plat_cmd.h"
#include "plat_fs.h"
#include "plat_thread.h"
#include "sim_control.h"
#include "sim_icmp.h"

namespace {

// Board paths in the sandbox; write_board_file and the real-tool mode resolve them through the
// plat_ file layer.
constexpr const char* kRouteFile = "/proc/net/route";
constexpr const char* kPppoeFile = "/proc/net/pppoe";
constexpr const char* kLinkFile = "/proc/eth/rtl8139";
constexpr const char* kScript = "/etc/simple.script";

// The PPPoE session the peer opens: our address, the peer's, and the
// session's id and the peer's MAC address in /proc/net/pppoe.
constexpr uint32_t kPppAddress = 0x0A40400A;  // 10.64.64.10
// The peer address appears as the ppp0 host route and as the default gateway that update adds when
// no default route exists yet.
constexpr uint32_t kPppPeer = 0x0A404001;     // 10.64.64.1
// Printed as eight hex digits in the Id column of /proc/net/pppoe while a session is up.
constexpr uint32_t kPppoeSessionId = 0x0A3C;
constexpr const char* kPeerMac = "00:1B:2C:3D:4E:5F";
constexpr const char* kEthMac = "00:0E:53:11:22:33";

// The udhcpc event script of the simulated board.  It uses busybox's own
// programs, so that it works wherever busybox is, also in the one test that
// runs the real udhcpc in a network namespace of its own.
constexpr const char* kScriptText =
    "#!/bin/sh\n"
    "# udhcpc event script: puts the lease's address and default route on the\n"
    "# interface, and takes the address off when the lease ends.\n"
    "[ -n \"$interface\" ] || exit 1\n"
    "case \"$1\" in\n"
    "  deconfig)\n"
    "    busybox ifconfig \"$interface\" 0.0.0.0\n"
    "    ;;\n"
    "  bound|renew)\n"
    "    busybox ifconfig \"$interface\" \"$ip\" netmask \"${subnet:-255.255.255.0}\" ${broadcast:+broadcast "
    "$broadcast}\n"
    "    if [ -n \"$router\" ]; then\n"
    "      while busybox route del default dev \"$interface\" 2>/dev/null; do :; done\n"
    "      for r in $router; do\n"
    "        busybox route add default gw \"$r\" dev \"$interface\"\n"
    "        break\n"
    "      done\n"
    "    fi\n"
    "    ;;\n"
    "esac\n"
    "exit 0\n";

// Formats a host-order address as a dotted quad, most significant byte first; 0xC0A80164 gives
// 192.168.1.100.
std::string dotted(uint32_t a) {
  char t[16];
  std::snprintf(t, sizeof t, "%u.%u.%u.%u", a >> 24 & 0xFF, a >> 16 & 0xFF, a >> 8 & 0xFF, a & 0xFF);
  return t;
}

// inet_pton accepts only a full dotted-quad IPv4 text. The result is turned into host order so
// that masks and comparisons elsewhere work on plain integers.
bool parse_addr(const std::string& s, uint32_t* out) {
  struct in_addr a;
  if (::inet_pton(AF_INET, s.c_str(), &a) != 1) return false;
  *out = ntohl(a.s_addr);
  return true;
}

// The kernel prints the network-order word of an address as a host (here
// little-endian) number.
uint32_t route_word(uint32_t a) { return (a & 0xFF) << 24 | (a & 0xFF00) << 8 | (a >> 8 & 0xFF00) | a >> 24; }

uint32_t class_mask(uint32_t ip) {
  if (ip >> 31 == 0) return 0xFF000000;
  if (ip >> 30 == 2) return 0xFFFF0000;
  return 0xFFFFFF00;
}

// Replaces a sandbox file at once, so that the firmware never reads half of
// it.
void write_board_file(const char* path, const std::string& text) {
  // The text goes to a ".sim" file next to the target and is renamed over it only after a
  // successful close. On any failure the scope guard unlinks the temporary file and the old file
  // stays in place.
  const std::string tmp = std::string(path) + ".sim";
  plat_file f(plat_fopen(tmp.c_str(), "we"));
  if (!f) return;
  plat_scope_exit remove_aside([&tmp] { plat_unlink(tmp.c_str()); });
  std::fputs(text.c_str(), f.get());
  if (f.close() == 0 && plat_rename(tmp.c_str(), path) == 0) remove_aside.dismiss();
}

std::string route_line(const char* dev, uint32_t dest, uint32_t gw, unsigned flags, uint32_t mask) {
  char line[160];
  std::snprintf(line, sizeof line, "%s\t%08X\t%08X\t%04X\t%d\t%u\t%d\t%08X\t%d\t%u\t%u", dev, route_word(dest),
                route_word(gw), flags, 0, 0u, 0, route_word(mask), 0, 0u, 0u);
  char padded[200];
  std::snprintf(padded, sizeof padded, "%-127s\n", line);
  return padded;
}

// One row of busybox route's listing. Destination and gateway are cut to 15 characters; metric,
// ref and use are always 0.
std::string listing_line(const std::string& dest, const std::string& gw, uint32_t mask, const char* flags,
                         const std::string& dev) {
  char line[160];
  std::snprintf(line, sizeof line, "%-15.15s %-15.15s %-16s%-6s%-6d %-2d %7d %s\n", dest.c_str(), gw.c_str(),
                dotted(mask).c_str(), flags, 0, 0, 0, dev.c_str());
  return line;
}

// The installed link, shared with the ticker. Both read and write it only under s_ticker_lock.
std::shared_ptr<sim_net> s_net;
// Never destroyed: a program that ends without removing the link must not
// end on a thread that is still joinable.
std::thread& s_ticker = *new std::thread();
// Guards s_net and s_ticker_stop, and is the mutex the ticker waits on between updates.
std::mutex s_ticker_lock;
std::condition_variable s_ticker_cv;
bool s_ticker_stop = false;

}  // namespace

// A new link has eth0 with no address, the cable in, PPPoE due 3 s after pppd, and a DHCP lease
// ready. No default route exists until udhcpc or route adds one.
sim_net::sim_net() {
  set_dhcp_lease(0xC0A80164, 0xC0A80101, 0xFFFFFF00);  // 192.168.1.100/24 via 192.168.1.1
  ifaces_["eth0"].exists = true;
}

// write_files reads the shared state, so it runs under lock_. The registered handlers capture this
// raw pointer and each takes lock_ itself.
void sim_net::install(plat_recording_runner& r) {
  {
    std::lock_guard<std::mutex> g(lock_);
    write_files();
  }
  sim_net_write_script();
  using argv_t = std::vector<std::string>;
  r.on("ifconfig", [this](const argv_t& a, std::string* o) { return cmd_ifconfig(a, o); });
  r.on("route", [this](const argv_t& a, std::string* o) { return cmd_route(a, o); });
  r.on("udhcpc", [this](const argv_t& a, std::string* o) { return cmd_udhcpc(a, o); });
  r.on("pppd", [this](const argv_t& a, std::string* o) { return cmd_pppd(a, o); });
  r.on("ppp-off", [this](const argv_t& a, std::string* o) { return cmd_ppp_off(a, o); });
  r.on("pidof", [this](const argv_t& a, std::string* o) { return cmd_pidof(a, o); });
  r.on("kill", [this](const argv_t& a, std::string* o) { return cmd_kill(a, o); });
}

// ---- test side --------------------------------------------------------------------

void sim_net::set_link(bool up) {
  // Taking the cable out does not remove eth0's address or its default route; only the PPP session
  // ends.
  std::lock_guard<std::mutex> g(lock_);
  link_up_ = up;
  // Without carrier the PPPoE peer is gone, and pppd with it.
  if (!up && pppd_pid_) end_process(pppd_pid_);
  // Rewritten in both directions, so /proc/eth/rtl8139 reads "eth0 link 1" or "eth0 link 0".
  write_files();
}

bool sim_net::link_up() {
  std::lock_guard<std::mutex> g(lock_);
  return link_up_;
}

// Also switches the mode back to lease after fail or norouter. The new lease only reaches eth0 on
// the next udhcpc call.
void sim_net::set_dhcp_lease(uint32_t ip, uint32_t gateway, uint32_t mask) {
  std::lock_guard<std::mutex> g(lock_);
  dhcp_ = dhcp_mode::lease;
  lease_ip_ = ip;
  lease_gw_ = gateway;
  lease_mask_ = mask;
}

void sim_net::set_dhcp_fail() {
  std::lock_guard<std::mutex> g(lock_);
  dhcp_ = dhcp_mode::fail;
}

void sim_net::set_dhcp_norouter() {
  std::lock_guard<std::mutex> g(lock_);
  dhcp_ = dhcp_mode::norouter;
}

void sim_net::set_pppoe_after(int seconds) {
  std::lock_guard<std::mutex> g(lock_);
  // Negative values are clamped to 0, a session at once; only set_pppoe_never stores -1.
  pppoe_after_s_ = seconds < 0 ? 0 : seconds;
}

void sim_net::set_pppoe_never() {
  std::lock_guard<std::mutex> g(lock_);
  pppoe_after_s_ = -1;
}

// A pppd still waiting for its session is left running here; only an established session is
// dropped.
bool sim_net::pppoe_drop() {
  std::lock_guard<std::mutex> g(lock_);
  if (!session_up_) return false;
  end_process(pppd_pid_);
  write_files();
  return true;
}

// Does nothing unless a pppd waits, no session is up yet, the peer is not set to never, and the
// cable is in. Example: pppd started at mono 10000 ms with a 3 s delay comes up on the first call
// at or after 13000 ms, which with the ticker is within about 100 ms of that.
void sim_net::update() {
  std::lock_guard<std::mutex> g(lock_);
  if (!pppd_pid_ || session_up_ || pppoe_after_s_ < 0 || !link_up_) return;
  if (plat_mono_ms() < pppd_started_ms_ + static_cast<uint64_t>(pppoe_after_s_) * 1000) return;
  session_up_ = true;
  iface& ppp = ifaces_["ppp0"];
  ppp.exists = true;
  ppp.ip = kPppAddress;
  ppp.peer = kPppPeer;
  ppp.mask = 0xFFFFFFFF;
  // pppd's "defaultroute" adds a default route only when there is none.
  if (!default_gw_) {
    default_gw_ = kPppPeer;
    default_dev_ = "ppp0";
  }
  write_files();
}

std::string sim_net::status() {
  std::lock_guard<std::mutex> g(lock_);
  std::string s = std::string("link ") + (link_up_ ? "up" : "down") + "\n";
  for (const auto& [name, i] : ifaces_) {
    if (!i.exists) continue;
    s += name + " " + (i.ip ? dotted(i.ip) + " mask " + dotted(i.mask) : std::string("no address"));
    if (i.peer) s += " peer " + dotted(i.peer);
    s += "\n";
  }
  s += "default " + (default_gw_ ? dotted(default_gw_) + " " + default_dev_ : std::string("none")) + "\n";
  s += "dhcp " +
       std::string(dhcp_ == dhcp_mode::fail ? "fail"
                   : dhcp_ == dhcp_mode::norouter
                       ? "norouter " + dotted(lease_ip_)
                       : dotted(lease_ip_) + " " + dotted(lease_gw_) + " " + dotted(lease_mask_)) +
       "\n";
  s += "pppoe " + (pppoe_after_s_ < 0 ? std::string("never") : "after " + std::to_string(pppoe_after_s_)) +
       (session_up_ ? ", session up" : "") + "\n";
  for (const auto& [pid, name] : processes_) s += "process " + std::to_string(pid) + " " + name + "\n";
  return s;
}

// Counts entries by exact name, so each successful udhcpc call adds one.
int sim_net::process_count(const std::string& name) {
  std::lock_guard<std::mutex> g(lock_);
  int n = 0;
  for (const auto& p : processes_) n += p.second == name;
  return n;
}

uint32_t sim_net::address(const std::string& ifname) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = ifaces_.find(ifname);
  // Uses find rather than operator[], so asking about an unknown interface creates no entry and
  // returns 0.
  return it != ifaces_.end() && it->second.exists ? it->second.ip : 0;
}

uint32_t sim_net::default_gateway() {
  std::lock_guard<std::mutex> g(lock_);
  return default_gw_;
}

// ---- state --------------------------------------------------------------------------

int sim_net::start_process(const std::string& name) {
  // Made-up pids count up from 4100 and are never reused, so a higher pid means a later start. The
  // caller holds lock_.
  const int pid = next_pid_++;
  processes_[pid] = name;
  return pid;
}

int sim_net::add_process(const std::string& name, std::function<void()> on_end) {
  std::lock_guard<std::mutex> g(lock_);
  const int pid = start_process(name);
  if (on_end) on_end_[pid] = std::move(on_end);
  return pid;
}

// Shared by kill, ppp-off, pppoe_drop and set_link. The on_end callback is moved out and its entry
// erased before the call, so it runs exactly once and finds no entry left for its pid.
void sim_net::end_process(int pid) {
  auto it = processes_.find(pid);
  if (it == processes_.end()) return;
  const bool pppd = it->second == "pppd";
  processes_.erase(it);
  auto end = on_end_.find(pid);
  if (end != on_end_.end()) {
    const std::function<void()> fn = std::move(end->second);
    on_end_.erase(end);
    fn();
  }
  // Only the pppd recorded in pppd_pid_ owns the session; ending an extra pppd started while one
  // was already waiting leaves the session state alone.
  if (pppd && pid == pppd_pid_) session_down();
}

// Removes ppp0 entirely and clears the default route only when that route went through ppp0, so an
// eth0 default route survives the PPP session.
void sim_net::session_down() {
  session_up_ = false;
  pppd_pid_ = 0;
  ifaces_.erase("ppp0");
  if (default_dev_ == "ppp0") {
    default_gw_ = 0;
    default_dev_.clear();
  }
}

void sim_net::set_address(const std::string& ifname, uint32_t ip, uint32_t mask, uint32_t bcast) {
  // operator[] creates the interface entry if needed, with exists still false for a name not seen
  // before.
  iface& i = ifaces_[ifname];
  // A new address takes the routes through the interface with the old one.
  if (default_dev_ == ifname) {
    default_gw_ = 0;
    default_dev_.clear();
  }
  i.ip = ip;
  // Address 0 means no address, so mask and broadcast are zeroed with it. write_files and the
  // route listing then skip the interface.
  i.mask = ip ? mask : 0;
  i.bcast = ip ? bcast : 0;
}

void sim_net::write_files() {
  write_board_file(kLinkFile, std::string("eth0 link ") + (link_up_ ? "1" : "0") + "\n");
  char head[160];
  std::snprintf(head, sizeof head, "%-127s\n",
                "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT");
  std::string route = head;
  if (default_gw_) route += route_line(default_dev_.c_str(), 0, default_gw_, 0x0003, 0);
  for (const auto& [name, i] : ifaces_) {
    if (!i.exists || !i.ip) continue;
    if (i.peer)
      route += route_line(name.c_str(), i.peer, 0, 0x0005, 0xFFFFFFFF);
    else
      route += route_line(name.c_str(), i.ip & i.mask, 0, 0x0001, i.mask);
  }
  write_board_file(kRouteFile, route);
  std::string pppoe = "Id       Address              Device\n";
  if (session_up_) {
    char line[64];
    // The Address column is the peer's MAC and the Device column the Ethernet interface the
    // session runs over.
    std::snprintf(line, sizeof line, "%08X %s %8s\n", kPppoeSessionId, kPeerMac, "eth0");
    pppoe += line;
  }
  write_board_file(kPppoeFile, pppoe);
}

std::string sim_net::ifconfig_text(const std::string& ifname) {
  // Callers only pass existing interfaces, so operator[] here does not add entries.
  const iface& i = ifaces_[ifname];
  std::string s;
  char line[160];
  if (ifname == "ppp0") {
    std::snprintf(line, sizeof line, "%-10sLink encap:Point-to-Point Protocol  \n", ifname.c_str());
    s += line;
    std::snprintf(line, sizeof line, "          inet addr:%s  P-t-P:%s  Mask:%s\n", dotted(i.ip).c_str(),
                  dotted(i.peer).c_str(), dotted(i.mask).c_str());
    s += line;
    s += "          UP POINTOPOINT RUNNING NOARP MULTICAST  MTU:1492  Metric:1\n";
  } else {
    std::snprintf(line, sizeof line, "%-10sLink encap:Ethernet  HWaddr %s  \n", ifname.c_str(), kEthMac);
    s += line;
    if (i.ip) {
      std::snprintf(line, sizeof line, "          inet addr:%s  Bcast:%s  Mask:%s\n", dotted(i.ip).c_str(),
                    dotted(i.bcast).c_str(), dotted(i.mask).c_str());
      s += line;
    }
    // RUNNING follows the cable, the field the firmware can read for carrier in ifconfig output.
    s += std::string("          UP BROADCAST ") + (link_up_ ? "RUNNING " : "") + "MULTICAST  MTU:1500  Metric:1\n";
  }
  s += "          RX packets:0 errors:0 dropped:0 overruns:0 frame:0\n";
  s += "          TX packets:0 errors:0 dropped:0 overruns:0 carrier:0\n";
  s += "          collisions:0 txqueuelen:1000 \n";
  s += "          RX bytes:0 (0.0 B)  TX bytes:0 (0.0 B)\n\n";
  return s;
}

std::string sim_net::route_listing() {
  std::string s = "Kernel IP routing table\n";
  s += "Destination     Gateway         Genmask         Flags Metric Ref    Use Iface\n";
  if (default_gw_) s += listing_line("default", dotted(default_gw_), 0, "UG", default_dev_);
  for (const auto& [name, i] : ifaces_) {
    if (!i.exists || !i.ip) continue;
    if (i.peer)
      s += listing_line(dotted(i.peer), "*", 0xFFFFFFFF, "UH", name);
    else
      s += listing_line(dotted(i.ip & i.mask), "*", i.mask, "U", name);
  }
  return s;
}

// ---- stand-ins ----------------------------------------------------------------------

int sim_net::cmd_ifconfig(const std::vector<std::string>& a, std::string* out) {
  std::lock_guard<std::mutex> g(lock_);
  // With no interface name, prints every existing interface in name order, as busybox does.
  if (a.size() < 2) {
    std::string all;
    for (const auto& [name, i] : ifaces_)
      if (i.exists) all += ifconfig_text(name);
    if (out) *out += all;
    return 0;
  }
  const std::string& ifname = a[1];
  auto it = ifaces_.find(ifname);
  if (it == ifaces_.end() || !it->second.exists) return 1;  // "Device not found"
  if (a.size() == 2) {
    if (out) *out += ifconfig_text(ifname);
    return 0;
  }
  uint32_t ip = 0, mask = 0, bcast = 0;
  if (!parse_addr(a[2], &ip)) return 1;
  mask = class_mask(ip);
  bool bcast_given = false;
  // Reads word pairs from the fourth word on. An odd trailing word is not consumed by the loop;
  // the check after it rejects that case.
  for (size_t k = 3; k + 1 < a.size(); k += 2) {
    uint32_t v;
    if (!parse_addr(a[k + 1], &v)) return 1;
    if (a[k] == "netmask") {
      mask = v;
    } else if (a[k] == "broadcast") {
      bcast = v;
      bcast_given = true;
    } else {
      return 1;
    }
  }
  if ((a.size() - 3) % 2) return 1;
  if (!bcast_given) bcast = (ip & mask) | ~mask;
  set_address(ifname, ip, mask, bcast);
  write_files();
  return 0;
}

int sim_net::cmd_route(const std::vector<std::string>& a, std::string* out) {
  std::lock_guard<std::mutex> g(lock_);
  if (a.size() == 1) {
    if (out) *out += route_listing();
    return 0;
  }
  // route add|del default gw <address>
  uint32_t gw;
  // Only "route add|del default gw <addr>" is understood; any other form returns 1, like a failing
  // route command.
  if (a.size() != 5 || a[2] != "default" || a[3] != "gw" || !parse_addr(a[4], &gw)) return 1;
  if (a[1] == "del") {
    if (!default_gw_ || default_gw_ != gw) return 1;  // "SIOCDELRT: No such process"
    default_gw_ = 0;
    default_dev_.clear();
  } else if (a[1] == "add") {
    if (default_gw_) return 1;  // "SIOCADDRT: File exists"
    const iface& eth = ifaces_["eth0"];
    if (!eth.ip || (gw & eth.mask) != (eth.ip & eth.mask)) return 1;  // "Network is unreachable"
    default_gw_ = gw;
    default_dev_ = "eth0";
  } else {
    return 1;
  }
  write_files();
  return 0;
}

int sim_net::cmd_udhcpc(const std::vector<std::string>&, std::string*) {
  std::lock_guard<std::mutex> g(lock_);
  // The event script's "deconfig" comes first.
  set_address("eth0", 0, 0, 0);
  if (!link_up_ || dhcp_ == dhcp_mode::fail) {
    write_files();
    return 1;  // "no lease, failing"
  }
  set_address("eth0", lease_ip_, lease_mask_, (lease_ip_ & lease_mask_) | ~lease_mask_);
  // In norouter mode eth0 gets its address but no default route is set.
  if (dhcp_ == dhcp_mode::lease) {
    default_gw_ = lease_gw_;
    default_dev_ = "eth0";
  }
  // udhcpc stays, in the background, to renew the lease.
  start_process("udhcpc");
  write_files();
  return 0;
}

// Arguments are ignored. Every call registers a pppd entry, but only the first while none is
// awaited becomes pppd_pid_ and starts the delay clock that update checks.
int sim_net::cmd_pppd(const std::vector<std::string>&, std::string*) {
  std::lock_guard<std::mutex> g(lock_);
  const int pid = start_process("pppd");
  if (!pppd_pid_) {
    pppd_pid_ = pid;
    pppd_started_ms_ = plat_mono_ms();
  }
  return 0;
}

int sim_net::cmd_ppp_off(const std::vector<std::string>&, std::string*) {
  std::lock_guard<std::mutex> g(lock_);
  // The pids are copied first because end_process erases from processes_, which would invalidate a
  // running iterator.
  std::vector<int> pids;
  for (const auto& [pid, name] : processes_)
    if (name == "pppd") pids.push_back(pid);
  for (int pid : pids) end_process(pid);
  write_files();
  return 0;
}

int sim_net::cmd_pidof(const std::vector<std::string>& a, std::string* out) {
  std::lock_guard<std::mutex> g(lock_);
  std::string ids;
  // Walks from the highest pid down, so the newest process is listed first, as pidof prints.
  for (auto it = processes_.rbegin(); it != processes_.rend(); ++it)
    for (size_t k = 1; k < a.size(); ++k)
      if (it->second == a[k]) ids += (ids.empty() ? "" : " ") + std::to_string(it->first);
  if (ids.empty()) return 1;
  if (out) *out += ids + "\n";
  return 0;
}

int sim_net::cmd_kill(const std::vector<std::string>& a, std::string*) {
  std::lock_guard<std::mutex> g(lock_);
  int status = 0;
  for (size_t k = 1; k < a.size(); ++k) {
    // Any argument starting with '-' is taken as the signal and ignored; every listed pid is
    // simply ended.
    if (a[k][0] == '-') continue;  // the signal
    char* end = nullptr;
    const long pid = std::strtol(a[k].c_str(), &end, 10);
    // Only the simulation's own processes: nothing of the machine is signalled.
    if (!end || *end || processes_.find(static_cast<int>(pid)) == processes_.end()) {
      status = 1;  // "No such process"
      continue;
    }
    end_process(static_cast<int>(pid));
  }
  // Written even when nothing ended, which leaves the files unchanged.
  write_files();
  return status;
}

// ---- the board's link -----------------------------------------------------------------

namespace {
// Wakes every 100 ms or when notified. lock_ is never taken while s_ticker_lock is held: the lock
// is released around update, and the shared_ptr copy keeps the link alive even if sim_net_remove
// resets s_net meanwhile.
void ticker() {
  plat_set_thread_name("sim_net");
  std::unique_lock<std::mutex> lk(s_ticker_lock);
  while (!s_ticker_stop) {
    s_ticker_cv.wait_for(lk, std::chrono::milliseconds(100));
    if (s_ticker_stop) break;
    std::shared_ptr<sim_net> net = s_net;
    lk.unlock();
    if (net) net->update();
    lk.lock();
  }
}

// "link" with no words prints the network status followed by the ICMP status when one is
// installed; "up" or "down" moves the cable.
int cmd_link(const std::vector<std::string>& a, std::string& out, std::string& err) {
  auto net = sim_net_get();
  if (!net) {
    err = "no network";
    return -1;
  }
  if (a.empty()) {
    out += net->status();
    if (const auto icmp = sim_icmp_get()) out += icmp->status();
    return 0;
  }
  if (a.size() == 1 && (a[0] == "up" || a[0] == "down")) {
    net->set_link(a[0] == "up");
    return 0;
  }
  err = "usage: link [up|down]";
  return -1;
}

int cmd_dhcp(const std::vector<std::string>& a, std::string&, std::string& err) {
  auto net = sim_net_get();
  if (!net) {
    err = "no network";
    return -1;
  }
  uint32_t ip, gw, mask;
  if (a.size() == 1 && a[0] == "fail") {
    net->set_dhcp_fail();
  } else if (a.size() == 1 && a[0] == "norouter") {
    net->set_dhcp_norouter();
  } else if (a.size() == 3 && parse_addr(a[0], &ip) && parse_addr(a[1], &gw) && parse_addr(a[2], &mask)) {
    net->set_dhcp_lease(ip, gw, mask);
  } else {
    err = "usage: dhcp <addr> <gw> <mask>|fail|norouter";
    return -1;
  }
  return 0;
}

int cmd_pppoe(const std::vector<std::string>& a, std::string&, std::string& err) {
  auto net = sim_net_get();
  if (!net) {
    err = "no network";
    return -1;
  }
  unsigned long n;
  if (a.size() == 2 && a[0] == "after" && sim_control_parse_uint(a[1], 3600, &n)) {
    net->set_pppoe_after(static_cast<int>(n));
  } else if (a.size() == 1 && a[0] == "never") {
    net->set_pppoe_never();
  } else if (a.size() == 1 && a[0] == "drop") {
    // Fails with "no session" when no session is up, including while pppd still waits for its
    // peer.
    if (!net->pppoe_drop()) {
      err = "no session";
      return -1;
    }
  } else {
    err = "usage: pppoe after <n>|never|drop";
    return -1;
  }
  return 0;
}
}  // namespace

int sim_net_write_script() {
  // An existing script is left as it is, so one placed in the sandbox beforehand survives
  // installs.
  if (plat_exists(kScript)) return 0;
  plat_file f(plat_fopen(kScript, "we"));
  if (!f) return -1;
  std::fputs(kScriptText, f.get());
  if (f.close() != 0) return -1;
  // The script must be executable for udhcpc to run it; the chmod result is the return value.
  return plat_chmod(kScript, 0755);
}

int sim_net_install(plat_recording_runner& runner) {
  // Stops and joins any earlier ticker first, since assigning a new thread to a joinable
  // std::thread would terminate the program.
  sim_net_remove();
  plat_mkdirs("/proc/net", 0755);
  plat_mkdirs("/proc/eth", 0755);
  plat_mkdirs("/etc/ppp", 0755);
  auto net = std::make_shared<sim_net>();
  net->install(runner);
  {
    std::lock_guard<std::mutex> g(s_ticker_lock);
    s_net = net;
    s_ticker_stop = false;
  }
  // Started only after s_net is set and the stop flag cleared, so the first tick already sees the
  // new link.
  s_ticker = std::thread(ticker);
  sim_control_register_net();
  return 0;
}

void sim_net_remove() {
  {
    std::lock_guard<std::mutex> g(s_ticker_lock);
    s_ticker_stop = true;
  }
  s_ticker_cv.notify_all();
  // The join happens without s_ticker_lock, which the ticker needs to see the stop flag and leave
  // its loop.
  if (s_ticker.joinable()) s_ticker.join();
  std::lock_guard<std::mutex> g(s_ticker_lock);
  s_net.reset();
}

std::shared_ptr<sim_net> sim_net_get() {
  std::lock_guard<std::mutex> g(s_ticker_lock);
  return s_net;
}

void sim_control_register_net() {
  // Registered with the control socket each time a link is installed; each handler looks up the
  // current link and answers "no network" when none is installed.
  static const sim_control_command kCmds[] = {
      {"link", "[up|down]",
       "Ethernet cable in or out; without a word: the link's addresses, routes, processes and last ICMP datagram",
       cmd_link},
      {"dhcp", "<addr> <gw> <mask>|fail|norouter",
       "what the DHCP server hands out: a lease, nothing, or a lease without router", cmd_dhcp},
      {"pppoe", "after <n>|never|drop",
       "the PPPoE peer opens a session n seconds after pppd starts, never answers, or ends the session now", cmd_pppoe},
  };
  for (const auto& c : kCmds) sim_control_register(c);
}

// ---- real-tool mode ---------------------------------------------------------------------

int sim_net_use_real_tools(plat_recording_runner& runner) {
  std::string busybox;
  // The first executable busybox found is used; without one the mode is refused with -1.
  for (const char* p : {"/bin/busybox", "/usr/bin/busybox"})
    if (::access(p, X_OK) == 0) {
      busybox = p;
      break;
    }
  if (busybox.empty()) return -1;
  // Each program is a link named after it, so that the process carries the
  // program's name (pidof finds "udhcpc", not "busybox").
  plat_mkdirs("/sim/bin", 0755);
  // pppd and ppp-off get no handler here, so those programs are not run in this mode.
  for (const char* prog : {"ifconfig", "route", "udhcpc", "pidof", "kill"}) {
    const std::string link = std::string("/sim/bin/") + prog;
    plat_unlink(link.c_str());
    if (plat_symlink(busybox.c_str(), link.c_str()) != 0) return -1;
    const std::string host = plat_path(link);
    // Board paths in the arguments are mapped to host paths and argv[0] becomes the link's host
    // path, so the process runs under the program's own name.
    runner.on(prog, [host](const std::vector<std::string>& argv, std::string* out) {
      plat_argv real = plat_map_argv(argv);
      real[0] = host;
      return plat_exec_runner(false).run(real, out);
    });
  }
  plat_mkdirs("/proc/net", 0755);
  plat_unlink(kRouteFile);
  // The link's target is the absolute /proc/net/route, so reads through the sandbox path reach the
  // procfs of the test's own network namespace.
  if (plat_symlink("/proc/net/route", kRouteFile) != 0) return -1;
  // Without the link state file the cable counts as in.
  plat_unlink(kLinkFile);
  return sim_net_write_script();
}
