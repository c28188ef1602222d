// The RTSP server's requests as clients may send them: one or two
// connections get the input's chunks in the order it gives, each chunk one
// receive of the session thread.  No input may crash, leave a session open
// once its client has gone, or leave a stream counted on its owner.  The
// clients know the guest credentials ("GUEST:5678" in base64) and an
// administrator's token ("TOKEN"), so every request is reached.
//
// Input: a byte (bit 0: two clients; bit 1: TCP mode; bit 2: multicast;
// bit 3: the recorder's PTZ menu is open), then records {client byte, chunk
// (16-bit length, then the bytes)} to the end.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "net_connect.h"
#include "net_rtsp.h"
#include "net_rtsp_testing.h"
#include "net_search_api_testing.h"
#include "net_sessions.h"
#include "net_user.h"
#include "plat_clock.h"

namespace {

int no_ptz(int, int, int, int) { return 0; }
const rtsp_ptz_ops kNoPtz = {no_ptz, no_ptz};
user_session* s_admin = nullptr;

void setup_once() {
  static bool done = false;
  if (done) return;
  done = true;
  fuzz_root();
  plat_set_clock(std::make_shared<plat_fake_clock>());
  conf_set_text(getconf_network_ptr()->m_mode.user_passwd, "5678");
  getconf_network_ptr()->m_trans.udp_port = 47000;
  getconf_network_ptr()->m_trans.tcp_port = 47300;
  msg_queue_open();  // this thread is the controller: its posts never wait
  init_local_socket();
  session_begin();  // and the session thread
  net_rtsp_set_ptz_ops(&kNoPtz);
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return;
  struct sockaddr_in peer = {};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = htonl(0x7F000001);
  s_admin = add_user_session(sv[0], &peer);
  if (s_admin) {
    s_admin->flags = static_cast<uint8_t>(NET_ID_ADMIN << 4);
    std::snprintf(s_admin->authority, sizeof s_admin->authority, "TOKEN");
  }
}

void serve() {
  int idle = 0;
  for (int i = 0; i < 1000 && idle < 2; ++i) idle = session_pass(0) > 0 ? 0 : idle + 1;
  dvr_message m;
  while (msg_take(&m, 0) == 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup_once();
  fuzz_input in(data, size);
  const uint8_t mode = in.u8();
  const int clients = (mode & 1) + 1;
  set_tcp_mode(mode >> 1 & 1);
  set_multicast_on(mode >> 2 & 1);
  setstat_op_mode(mode & 8 ? 4 : 0);
  const std::vector<int> far =
      fuzz_make_clients(clients, [](int sock, const struct sockaddr_in* peer) { add_rtsp_session(sock, peer); });
  serve();
  fuzz_feed_clients(in, far, RTSP_RECV_SIZE + 64, serve);
  for (int fd : far) ::close(fd);
  serve();
  fuzz_check(net_rtsp_get_counts().sessions == 0, "every session closes once its client has gone");
  fuzz_check(!s_admin || s_admin->stream_count == 0, "no stream left counted on its owner");
  for (int ch = 0; ch < 16; ++ch) fuzz_check(get_channel_bandwidth_limit(ch) == 0, "no limit without a viewer");
  net_search_take_requests();
  return 0;
}
