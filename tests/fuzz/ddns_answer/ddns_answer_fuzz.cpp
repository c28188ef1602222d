// The public dynamic-DNS clients' answers: any bytes a service (or whoever
// answers in its place) sends back to the DynDNS, No-IP and ChangeIP updates
// and to the address check.  No input may crash, give a result outside 0 to
// 4, or give an address that does not fit its buffer.
//
// Input: a byte whose low two bits choose the request (0 DynDNS, 1 No-IP,
// 2 ChangeIP, 3 the address check), then the answer's bytes to the end
// (at most 4 KiB are sent).  The connection is a socket pair whose far end
// holds the answer and then closes.
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "net_ddns_pub.h"
#include "plat_net.h"
#include "plat_net_client.h"
#include "plat_net_client_testing.h"

namespace {

std::string g_answer;
int g_far = -1;

int resolve(const char*, uint32_t* addrs, int max, int*) {
  if (max > 0) addrs[0] = 0x7F000002;
  return 1;
}

int connector(uint32_t, uint16_t) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return -1;
  if (!g_answer.empty()) {
    const ssize_t n = ::send(sv[1], g_answer.data(), g_answer.size(), MSG_NOSIGNAL);
    (void)n;
  }
  ::shutdown(sv[1], SHUT_WR);
  g_far = sv[1];
  return sv[0];
}

void setup_once() {
  static bool done = false;
  if (done) return;
  done = true;
  fuzz_root();
  plat_net_set_policy(PLAT_NET_BOARD);  // nothing is really connected
  plat_net_set_resolver(resolve);
  plat_net_set_test_connector(connector);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup_once();
  fuzz_input in(data, size);
  const int kind = in.u8() & 3;
  g_answer = in.rest().substr(0, 4096);
  char addr[DDNS_ADDR_TEXT_SIZE + 8];
  std::memset(addr, 0x5A, sizeof addr);
  int r;
  switch (kind) {
    case 0:
      r = update_dyndns("cam.example.org", "alice", "pw");
      break;
    case 1:
      r = update_noipdns("cam.example.org", "alice", "pw");
      break;
    case 2:
      r = update_changeipdns("cam.example.org", "alice", "pw");
      break;
    default:
      r = get_peerip_dyndns(addr);
      fuzz_check(r == 0 || r == 1, "the check answers 0 or 1");
      if (r == 1) fuzz_check(std::memchr(addr, 0, DDNS_ADDR_TEXT_SIZE) != nullptr, "the address fits its buffer");
      for (int i = DDNS_ADDR_TEXT_SIZE; i < static_cast<int>(sizeof addr); ++i)
        fuzz_check(addr[i] == 0x5A, "nothing written past the address buffer");
      break;
  }
  fuzz_check(r >= 0 && r <= 4, "results 0 to 4 only");
  if (g_far >= 0) ::close(g_far);
  g_far = -1;
  return 0;
}
