#include "test_net.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>

#include "net_api_testing.h"
#include "net_connect_testing.h"
#include "net_ddns_testing.h"
#include "net_server_testing.h"
#include "net_xfer_testing.h"
#include "test_sandbox.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {
// The whole address is zeroed first, so sin_zero and any padding hold no leftover stack bytes.
struct sockaddr_in loopback(int port) {
  struct sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

// Binds with no socket options and closes at once; the answer only says the port was free at that
// instant.
bool bindable(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return false;
  const struct sockaddr_in a = loopback(port);
  const bool ok = ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}
}  // namespace

int test_free_ports(int count) {
  std::mt19937 rng(static_cast<unsigned>(::getpid()) ^
                   static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::uniform_int_distribution<int> pick(20000, 30000);
  // Up to 200 random bases in 20000..30000 are tried; a base fits when all count ports from it
  // bind, e.g. count 3 and base 24510 need 24510, 24511 and 24512.
  for (int tries = 0; tries < 200; ++tries) {
    const int base = pick(rng);
    bool all = true;
    for (int k = 0; k < count && all; ++k) all = bindable(base + k);
    if (all) return base;
  }
  return 0;
}

std::string test_bind_refusal(int port, int lowest) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return "";
  const struct sockaddr_in a = loopback(port);
  // The right to the port is checked before whether it is taken.
  const bool refused = ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 && errno == EACCES;
  ::close(s);
  if (!refused) return "";
  const std::string start = test_sandbox::read_file("/proc/sys/net/ipv4/ip_unprivileged_port_start");
  // Without a readable sysctl, or when the port is at or above its start, the refusal has some
  // other cause, so only the errno text is given.
  if (start.empty() || port >= std::atoi(start.c_str()))
    return "binding port " + std::to_string(port) + " is refused here (" + std::strerror(EACCES) + ")";
  const std::string lowest_port = std::to_string(lowest);
  return "needs ports from " + lowest_port + " up, which only root may bind below " +
         "net.ipv4.ip_unprivileged_port_start (" + std::to_string(std::atoi(start.c_str())) +
         " here): runs as root, or after sudo sysctl -w net.ipv4.ip_unprivileged_port_start=" + lowest_port;
}

int test_connect(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  const struct sockaddr_in a = loopback(port);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

bool test_wait_closed(int sock, int timeout_ms) {
  test_guard end{std::chrono::milliseconds(timeout_ms)};
  while (!end.expired()) {
    struct pollfd p = {sock, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::recv(sock, buf, sizeof buf, MSG_DONTWAIT);
    // recv returning 0 is an orderly close; an error other than EAGAIN, such as a reset, also
    // counts as closed.
    if (n <= 0) return n == 0 || errno != EAGAIN;
  }
  return false;
}

int test_udp_socket(int* port) {
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  // Binding to port 0 lets the kernel choose the port; getsockname then reads back which one it
  // picked.
  struct sockaddr_in a = loopback(0);
  socklen_t len = sizeof a;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(s);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return s;
}

bool test_udp_receive(int sock, std::string* out, int timeout_ms) {
  struct pollfd p = {sock, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) <= 0) return false;
  // 65536 bytes is more than any IPv4 UDP payload, so a datagram is never cut short by this
  // buffer.
  std::string buf(65536, '\0');
  const ssize_t n = ::recv(sock, &buf[0], buf.size(), 0);
  if (n < 0) return false;
  buf.resize(static_cast<size_t>(n));
  *out = buf;
  return true;
}

test_listeners test_ss_listeners() {
  test_listeners l;
  std::string out;
  // A nonzero exit leaves ok false and both lists empty, which is how callers tell a missing ss
  // from no listeners.
  if (test_run({"ss", "-ltnH"}, &out) != 0) return l;
  l.ok = true;
  for (const std::string& line : test_lines(out)) {
    // State Recv-Q Send-Q Local-Address:Port Peer-Address:Port ...
    std::vector<std::string> words;
    size_t k = 0;
    while (k < line.size()) {
      const size_t b = line.find_first_not_of(" \t", k);
      if (b == std::string::npos) break;
      const size_t e = line.find_first_of(" \t", b);
      words.push_back(line.substr(b, e == std::string::npos ? std::string::npos : e - b));
      k = e == std::string::npos ? line.size() : e;
    }
    if (words.size() < 4) continue;
    const std::string& local = words[3];
    // rfind takes the last colon, so an IPv6 form such as [::]:80 splits into "[::]" and 80.
    const size_t colon = local.rfind(':');
    if (colon == std::string::npos) continue;
    const int port = std::atoi(local.c_str() + colon + 1);
    const std::string addr = local.substr(0, colon);
    (addr == "127.0.0.1" ? l.loopback : l.other).push_back(port);
  }
  return l;
}

int test_fd_count(int pid) {
  DIR* d = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (!d) return -1;
  int n = 0;
  while (struct dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') ++n;
  ::closedir(d);
  return n;
}

int test_accept_queue(int port) {
  // sl local_address rem_address st tx_queue:rx_queue ...; a listener's
  // rx_queue is its accept queue.
  char want[32];
  // The port is written as four uppercase hex digits, as the table shows it, e.g. port 8080 gives
  // 1F90.
  std::snprintf(want, sizeof want, "0100007F:%04X", port);
  const std::string table = test_sandbox::read_file("/proc/net/tcp");
  for (const std::string& line : test_lines(table)) {
    std::istringstream in(line);
    std::string sl, local, remote, st, queues;
    if (!(in >> sl >> local >> remote >> st >> queues)) continue;
    if (local != want || st != "0A") continue;
    const size_t colon = queues.find(':');
    if (colon == std::string::npos) continue;
    return static_cast<int>(std::strtol(queues.c_str() + colon + 1, nullptr, 16));
  }
  return -1;
}

std::string test_http_get(int port, const std::string& path) {
  const int s = test_connect(port);
  if (s < 0) return "";
  // HTTP/1.0 has the server close the connection after its answer, so reading until end of stream
  // collects the whole response.
  const std::string req = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  std::string out;
  if (::send(s, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size())) {
    char buf[1024];
    for (;;) {
      struct pollfd p = {s, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      const ssize_t n = ::recv(s, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(s);
  return out;
}

std::string test_base64(const std::string& in) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each group of three input bytes makes four characters and a short last group pads with '=',
  // e.g. "Ma" gives v 0x4D6100, indexes 19, 22 and 4 and then padding, so "TWE=".
  for (size_t i = 0; i < in.size(); i += 3) {
    uint32_t v = static_cast<uint32_t>(static_cast<uint8_t>(in[i])) << 16;
    if (i + 1 < in.size()) v |= static_cast<uint32_t>(static_cast<uint8_t>(in[i + 1])) << 8;
    if (i + 2 < in.size()) v |= static_cast<uint8_t>(in[i + 2]);
    out += a[v >> 18 & 63];
    out += a[v >> 12 & 63];
    out += i + 1 < in.size() ? a[v >> 6 & 63] : '=';
    out += i + 2 < in.size() ? a[v & 63] : '=';
  }
  return out;
}

// Each stop runs even when an earlier one failed, so one stuck thread does not leave the others
// running; the link set-up and pause state are reset after all stop calls.
int net_threads_stop() {
  const int server = net_server_stop();
  const int watch = net_watch_stop();
  const int ddns = net_ddns_stop();
  net_livexfer_stop();
  net_connect_reset();
  net_pause_reset();
  return server == 0 && watch == 0 && ddns == 0 ? 0 : -1;
}
