// Q9's DDNS answers: any bytes as the answers to a plain or an enciphered
// request, and to the further exchanges they ask for.  No input may crash,
// read past what was received (the sanitizers watch), give a result other
// than 0 or 1, or make more further exchanges than three redirections and
// one ask for encipherment.
//
// Input: a byte whose low bit is the first request's cipher flag, then up to
// six answers, each a 16-bit length and its bytes (at most 1100); past them
// the server closes at once.  Each connection is a socket pair whose far end
// holds its answer and then closes.
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "net_ddns_q9.h"
#include "net_ddns_q9_testing.h"
#include "plat_net.h"
#include "plat_net_client_testing.h"

namespace {

std::vector<std::string> g_answers;
size_t g_next = 0;
std::vector<int> g_far;

int connector(uint32_t, uint16_t) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return -1;
  const std::string a = g_next < g_answers.size() ? g_answers[g_next] : std::string();
  ++g_next;
  if (!a.empty()) {
    const ssize_t n = ::send(sv[1], a.data(), a.size(), MSG_NOSIGNAL);
    (void)n;
  }
  ::shutdown(sv[1], SHUT_WR);
  g_far.push_back(sv[1]);
  return sv[0];
}

void setup_once() {
  static bool done = false;
  if (done) return;
  done = true;
  fuzz_root();
  plat_net_set_policy(PLAT_NET_BOARD);  // nothing is really connected
  plat_net_set_test_connector(connector);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup_once();
  fuzz_input in(data, size);
  const int cipher = in.u8() & 1;
  g_answers.clear();
  g_next = 0;
  for (int i = 0; i < 6 && in.left() > 0; ++i) g_answers.push_back(in.chunk(1100));
  const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x73, 0x80, 0x01};
  q9_exchange_count_reset();
  const int r = q9_ddns_exchange("127.0.0.3", Q9_DDNS_PORT, mac, 8000, cipher);
  fuzz_check(r == 0 || r == 1, "results 0 or 1");
  fuzz_check(q9_exchange_count() <= 1 + Q9_MAX_REDIRECTS + (cipher ? 0 : 1), "bounded further exchanges");
  for (int fd : g_far) ::close(fd);
  g_far.clear();
  return 0;
}
