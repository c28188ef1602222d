/*
 * Replaces the network connector with Unix socket pairs. Each connection the code under test opens
 * gets one end of a pair. The fixture's end is first loaded with the next scripted answer and then
 * shut for writing, so the code reads that answer followed by end of file. The far ends are kept
 * with the requested address and port until conns() reads what was sent on them and closes them.
 * The script, the answer index and the open list are shared under g_lock. Expected requests come
 * from a python script that prints hex lines, which are decoded here.
 */
#include "ddns_fixture.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

#include "net_ddns_testing.h"
#include "plat_net.h"
#include "plat_net_client_testing.h"
#include "sim_dns.h"
#include "test_tools.h"

namespace {

// One connection still held by the fixture. addr and port are the values the connector was asked
// for; far is the descriptor the fixture reads from.
struct pending {
  uint32_t addr;
  uint16_t port;
  int far;  // the test's end
};

std::mutex g_lock;
std::vector<std::string> g_answers;
size_t g_next = 0;
std::vector<pending> g_open;

// Returns -1 when no socket pair can be made. Past the end of the script the answer is empty, so
// only the shutdown happens and the peer sees the close at once.
int connector(uint32_t addr, uint16_t port) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return -1;
  std::lock_guard<std::mutex> g(g_lock);
  const std::string answer = g_next < g_answers.size() ? g_answers[g_next] : std::string();
  ++g_next;
  size_t done = 0;
  while (done < answer.size()) {
    // The loop handles partial sends. MSG_NOSIGNAL turns a closed peer into an error return rather
    // than SIGPIPE, and any error ends the loop.
    const ssize_t n = ::send(sv[1], answer.data() + done, answer.size() - done, MSG_NOSIGNAL);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::shutdown(sv[1], SHUT_WR);
  g_open.push_back({addr, port, sv[1]});
  return sv[0];
}

// Reads pairs of hex digits as bytes, for example "4142" gives "AB". A trailing odd digit is
// dropped, and a pair that is not hex makes std::stoi throw.
std::string unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// An empty list means the script exited with a nonzero status. expected() and expected2() then
// return "".
std::vector<std::string> run_expected(const std::vector<std::string>& args) {
  plat_argv argv = {"python3", std::string(DVR_SOURCE_DIR) + "/tests/dvrcore/net/ddns_requests.py"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  if (test_run(argv, &out) != 0) return {};
  std::vector<std::string> lines;
  for (const std::string& l : test_lines(out)) lines.push_back(unhex(l));
  return lines;
}

}  // namespace

// The scripted answers are cleared and the connections left over from earlier are drained before
// the connector is installed.
void ddns_test::SetUp() {
  plat_net_set_policy(PLAT_NET_LOOPBACK);
  sim_dns_install("");
  answer_with({});
  conns();
  plat_net_set_test_connector(connector);
}

void ddns_test::TearDown() {
  // The connector is removed before the final drain, so no new pair appears while the open list is
  // being emptied.
  plat_net_set_test_connector(nullptr);
  net_ddns_set_clients(nullptr);
  sim_dns_remove();
  conns();
}

void ddns_test::answer_with(const std::vector<std::string>& answers) {
  std::lock_guard<std::mutex> g(g_lock);
  g_answers = answers;
  g_next = 0;
}

std::vector<ddns_conn> ddns_test::conns() {
  std::lock_guard<std::mutex> g(g_lock);
  std::vector<ddns_conn> out;
  for (const pending& p : g_open) {
    ddns_conn c{p.addr, p.port, {}};
    char buf[4096];
    ssize_t n;
    // The recorder has closed its end: everything it sent is there.
    while ((n = ::recv(p.far, buf, sizeof buf, MSG_DONTWAIT)) > 0) c.request.append(buf, static_cast<size_t>(n));
    ::close(p.far);
    out.push_back(c);
  }
  g_open.clear();
  return out;
}

std::string ddns_test::expected(const std::vector<std::string>& args) {
  const std::vector<std::string> lines = run_expected(args);
  return lines.empty() ? std::string() : lines[0];
}

std::string ddns_test::expected2(const std::vector<std::string>& args) {
  const std::vector<std::string> lines = run_expected(args);
  return lines.size() < 2 ? std::string() : lines[1];
}

uint32_t ddns_test::addr(const char* dotted) {
  struct in_addr a;
  return ::inet_pton(AF_INET, dotted, &a) == 1 ? ntohl(a.s_addr) : 0;
}
