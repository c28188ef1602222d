// The user channel's framing and login as clients may drive them: up to four
// connections (the fourth is refused) each get the input's byte chunks in
// the order it gives, and the session thread's passes take them apart.  No
// input may crash, keep more than three connections, or leave a session open
// once its client has gone.
//
// Input: a byte whose low two bits + 1 give the number of clients, then
// records {client byte, chunk (16-bit length, then the bytes)} to the end.
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "main_sysconf.h"
#include "net_connect.h"
#include "net_sessions.h"
#include "net_user.h"
#include "net_user_testing.h"
#include "plat_clock.h"

namespace {

void setup_once() {
  static bool done = false;
  if (done) return;
  done = true;
  fuzz_root();
  // Waits of the refusal and the takeover pass at once.
  plat_set_clock(std::make_shared<plat_fake_clock>());
  conf_set_text(getconf_network_ptr()->m_mode.admin_passwd, "1234");
  conf_set_text(getconf_network_ptr()->m_mode.user_passwd, "5678");
  init_local_socket();
  session_begin();  // this thread is the session thread from now on
}

void serve() {
  int idle = 0;
  for (int i = 0; i < 10000 && idle < 2; ++i) idle = session_pass(0) > 0 ? 0 : idle + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup_once();
  fuzz_input in(data, size);
  const int clients = (in.u8() & 3) + 1;
  std::vector<int> far;
  for (int i = 0; i < clients; ++i) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
    struct sockaddr_in peer = {};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(0x7F000001);
    // A client that does not read must not block the test: small pushes
    // only, and the far end is drained after every chunk.
    add_user_session(sv[0], &peer);
    far.push_back(sv[1]);
  }
  serve();
  fuzz_check(net_user_get_counts().sessions <= NET_USER_LIMIT, "at most three connections");
  while (in.left() > 0) {
    const int k = in.u8() % clients;
    const std::string chunk = in.chunk(NET_MSG_BUF_SIZE + 64);
    if (!chunk.empty()) ::send(far[k], chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    serve();
    char sink[4096];
    for (int fd : far)
      while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
      }
  }
  for (int fd : far) ::close(fd);
  serve();
  fuzz_check(net_user_get_counts().sessions == 0, "every session closes once its client has gone");
  net_user_reset();
  init_user_module();
  serve();
  return 0;
}
