/*
 * Resolves names for the board's network seam from a table that tests and the control command
 * "dns" fill, and appends each outgoing connection attempt to a log file. sim_dns_install hands
 * resolve and log_connection to the seam. Both share s_lock with the test-side setters, and that
 * lock guards the name table and the log path. Names are stored lower-cased so look-ups ignore
 * case. An entry holding kFail marks a name whose look-up fails, which is different from a name
 * that is unknown.
 */
#include "sim_dns.h"

#include <netdb.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <map>
#include <mutex>

#include "plat_clock.h"
#include "plat_net_client.h"
#include "sim_control.h"

namespace {

constexpr uint32_t kFail = 0;  // an entry whose look-up fails

std::mutex s_lock;
std::map<std::string, uint32_t> s_names;  // lower-case name -> address (kFail: fails)
std::string s_log_path;                   // host path of the connection log
std::atomic<int> s_lookups{0};

std::string lower(const std::string& s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string addr_text(uint32_t a) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", a >> 24, a >> 16 & 0xFF, a >> 8 & 0xFF, a & 0xFF);
  return buf;
}

bool parse_addr(const std::string& s, uint32_t* out) {
  unsigned v[4];
  char tail;
  if (std::sscanf(s.c_str(), "%u.%u.%u.%u%c", &v[0], &v[1], &v[2], &v[3], &tail) != 4) return false;
  uint32_t a = 0;
  for (unsigned part : v) {
    if (part > 255) return false;
    a = a << 8 | part;
  }
  *out = a;
  return a != kFail;
}

int resolve(const char* name, uint32_t* addrs, int max, int* herr) {
  // Counted before the lock and for every name, found or not, so sim_dns_lookups counts attempts
  // rather than successes.
  ++s_lookups;
  std::lock_guard<std::mutex> g(s_lock);
  const auto it = s_names.find(lower(name));
  if (it == s_names.end()) {
    *herr = HOST_NOT_FOUND;
    return -1;
  }
  // A name set to fail answers TRY_AGAIN and an unknown one HOST_NOT_FOUND; a caller with no room
  // (max < 1) still gets success with 0 addresses.
  if (it->second == kFail) {
    *herr = TRY_AGAIN;
    return -1;
  }
  if (max < 1) return 0;
  addrs[0] = it->second;
  return 1;
}

void log_connection(uint32_t addr, uint16_t port, int result, bool refused) {
  std::string path;
  {
    std::lock_guard<std::mutex> g(s_lock);
    path = s_log_path;
  }
  // With no log path (installed with an empty root, or removed), nothing is written.
  if (path.empty()) return;
  struct timeval tv;
  plat_gettimeofday(&tv);
  // The lock is taken again while appending so lines from concurrent connections do not
  // interleave; a file that cannot be opened is skipped without a message.
  std::lock_guard<std::mutex> g(s_lock);
  if (FILE* f = std::fopen(path.c_str(), "a")) {
    // A refused attempt is logged as refused whatever `result` holds; otherwise only 0 counts as
    // made.
    std::fprintf(f, "%lld.%03d %s:%u %s\n", static_cast<long long>(tv.tv_sec), static_cast<int>(tv.tv_usec / 1000),
                 addr_text(addr).c_str(), port,
                 refused       ? "refused"
                 : result == 0 ? "made"
                               : "failed");
    std::fclose(f);
  }
}

int cmd_dns(const std::vector<std::string>& args, std::string& out, std::string& err) {
  if (args.empty()) {
    out += sim_dns_list();
    return 0;
  }
  // Any other call needs exactly a name and one of fail, clear or an address.
  if (args.size() != 2) {
    err = "usage: dns [<name> <a.b.c.d>|fail|clear]";
    return -1;
  }
  uint32_t a = 0;
  if (args[1] == "fail")
    sim_dns_fail(args[0]);
  else if (args[1] == "clear")
    sim_dns_clear(args[0]);
  else if (parse_addr(args[1], &a))
    sim_dns_set(args[0], a);
  else {
    err = "not an address: " + args[1];
    return -1;
  }
  return 0;
}

}  // namespace

void sim_dns_install(const std::string& root) {
  // Starts from an empty table and zero look-ups, so a new install knows no name.
  sim_dns_reset();
  {
    std::lock_guard<std::mutex> g(s_lock);
    s_log_path = root.empty() ? std::string() : root + "/sim/connections.log";
  }
  plat_net_set_resolver(resolve);
  plat_net_set_connect_observer(log_connection);
  sim_control_register_dns();
}

void sim_dns_remove() {
  plat_net_set_resolver(nullptr);
  plat_net_set_connect_observer(nullptr);
  std::lock_guard<std::mutex> g(s_lock);
  s_log_path.clear();
}

void sim_dns_set(const std::string& name, uint32_t addr) {
  std::lock_guard<std::mutex> g(s_lock);
  s_names[lower(name)] = addr;
}

void sim_dns_fail(const std::string& name) {
  std::lock_guard<std::mutex> g(s_lock);
  s_names[lower(name)] = kFail;
}

void sim_dns_clear(const std::string& name) {
  std::lock_guard<std::mutex> g(s_lock);
  s_names.erase(lower(name));
}

void sim_dns_reset() {
  std::lock_guard<std::mutex> g(s_lock);
  s_names.clear();
  s_lookups = 0;
}

int sim_dns_lookups() { return s_lookups; }

std::string sim_dns_list() {
  std::lock_guard<std::mutex> g(s_lock);
  std::string out;
  for (const auto& e : s_names) out += e.first + " " + (e.second == kFail ? "fail" : addr_text(e.second)) + "\n";
  return out;
}

void sim_control_register_dns() {
  static const sim_control_command kCmd = {
      "dns", "[<name> <a.b.c.d>|fail|clear]",
      "the board's name service: a name resolves to an address, fails, or is unknown again; without words: the names",
      cmd_dns};
  sim_control_register(kCmd);
}
