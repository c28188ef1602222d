#include "sim_ports.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <utility>

#include "plat_net.h"

namespace {

constexpr const char* kUnprivilegedStartFile = "/proc/sys/net/ipv4/ip_unprivileged_port_start";
// The lowest base port the recorder's settings offer (Transfer Protocol
// Settings, 554 to 998): users allowed from there up can have every port
// the settings can give.
constexpr int kLowestBasePort = 554;

int unprivileged_start() {
  std::ifstream in(kUnprivilegedStartFile);
  int v = -1;
  if (!(in >> v)) return -1;
  return v;
}

std::string user_name() {
  const uid_t uid = ::geteuid();
  if (const passwd* pw = ::getpwuid(uid)) return pw->pw_name;
  return "uid " + std::to_string(uid);
}

// The recorder's ports come in fours from a base port of the settings'
// grid (554, 558, ... 998 for the RTSP, user, RTP and web ports): the four
// ports of the grid that `port` belongs to, by the lowest of them.
int port_set(int port) {
  const int from = port - kLowestBasePort;
  return kLowestBasePort + (from >= 0 ? from / 4 : -((-from + 3) / 4)) * 4;
}

std::mutex s_lock;
std::set<std::pair<int, int>> s_told;  // (cause (errno), port set) already explained

// The advice on stderr, once per cause and set of ports: the retries of one
// base port stay quiet, a base port moved onto refused ports is told again.
void explain(int port, int err) {
  {
    std::lock_guard<std::mutex> g(s_lock);
    if (!s_told.insert({err, port_set(port)}).second) return;
  }
  const sim_bind_refusal r{port, err, user_name(), ::geteuid() == 0, unprivileged_start()};
  std::fprintf(stderr, "%s\n", sim_bind_advice(r).c_str());
  std::fflush(stderr);
}

}  // namespace

std::string sim_bind_advice(const sim_bind_refusal& r) {
  const std::string port = std::to_string(r.port);
  const std::string closed = "the recorder's network side stays closed while it retries";
  if (r.err == EADDRINUSE)
    return "simulated board: port " + port +
           " is taken by another program on this machine (another recorder?): " + closed +
           ". Stop the other, or give this board another base port: Setup, Network, Transfer Protocol Settings, "
           "Port (TCP) (554 to 998 in steps of 4, e.g. 558).";
  if (!r.root && r.unprivileged_start > r.port) {
    const std::string from = std::to_string(std::min(r.port, kLowestBasePort));
    return "simulated board: port " + port + " is below " + std::to_string(r.unprivileged_start) +
           " (net.ipv4.ip_unprivileged_port_start), which only root may bind, and this runs as " + r.user + ": " +
           closed + ". Run ./run.sh as root, or let every user bind from " + from +
           " up: sudo sysctl -w net.ipv4.ip_unprivileged_port_start=" + from + ".";
  }
  return "simulated board: binding port " + port + " was refused (permission denied) for " + r.user + ": " + closed +
         ".";
}

void sim_ports_install() {
  {
    std::lock_guard<std::mutex> g(s_lock);
    s_told.clear();
  }
  plat_net_set_bind_explainer(explain);
}
