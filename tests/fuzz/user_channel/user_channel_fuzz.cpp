// The user channel as clients may drive it: up to four connections (the
// fourth is refused) each get the input's byte chunks in the order it gives,
// and the session thread's passes take them apart.  Optionally the first
// client is logged in as the administrator and the others as users before
// the chunks arrive, so the commands behind the login (DESCRIBE, PLAYSEARCH,
// GETPARAMETER's searches, TEARDOWN, the transfers) see the bytes too; the
// searches then read a period list made from the input.  No input may crash,
// keep more than three connections, send a malformed message or a BINARY
// search answer above 15356 bytes, or leave a session open (or a transfer
// running) once its client has gone.
//
// Input: a byte whose low two bits + 1 give the number of clients and whose
// bit 2 logs them in; when logged in, a 16-bit period count (below 5000) and
// a 32-bit seed of the periods; then records {client byte, chunk (16-bit
// length, then the bytes)} to the end.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "main_msg.h"
#include "main_sysconf.h"
#include "mid_fman_eve_list.h"
#include "net_connect.h"
#include "net_filexfer_testing.h"
#include "net_sessions.h"
#include "net_user.h"
#include "net_user_cmds_testing.h"
#include "net_user_testing.h"
#include "plat_clock.h"

namespace {

constexpr size_t kBinaryMax = 15356;

// The periods every channel's search finds in this input.
uint32_t g_periods = 0;
uint32_t g_seed = 0;

int made_periods(uint32_t channel, int32_t from, int32_t to, eve_period** out) {
  *out = nullptr;
  std::mt19937 gen(g_seed + channel);
  eve_period* tail = nullptr;
  for (uint32_t i = 0; i < g_periods; ++i) {
    auto* p = static_cast<eve_period*>(std::calloc(1, sizeof(eve_period)));
    if (!p) break;
    p->channel = channel;
    p->start = static_cast<int32_t>(gen());
    p->end = i % 3 == 0 ? from + static_cast<int32_t>(gen() % 86401u) : static_cast<int32_t>(gen());
    p->mode = "NSAMV?X"[gen() % 7];
    (tail ? tail->next : *out) = p;
    tail = p;
  }
  (void)to;
  return 0;
}

// The export file is itself a message (its raw bytes follow
// EXPORT_TRANSIMAGE), so the client's reader stays in step; imports change
// nothing.
int stub_export(const char* name, int, int, int) {
  std::string m(44, '\0');
  m[0] = 'S';
  m[1] = 'V';
  m[4] = 44;
  std::memcpy(&m[8], "EXPORTED", 8);
  fuzz_write_file(name, m);
  return 0;
}
int stub_import(const char*, int, int) { return 0; }
const filexfer_conf_ops kConfOps = {stub_export, stub_import};

void setup_once() {
  static bool done = false;
  if (done) return;
  done = true;
  fuzz_root();
  // Waits of the refusal and the takeover pass at once.
  plat_set_clock(std::make_shared<plat_fake_clock>());
  conf_set_text(getconf_network_ptr()->m_mode.admin_passwd, "1234");
  conf_set_text(getconf_network_ptr()->m_mode.user_passwd, "5678");
  // Transfers that wait for bytes give up soon.
  net_filexfer_set_timeout_ms(20);
  net_filexfer_set_conf_ops(&kConfOps);
  net_user_cmds_set_period_reader(made_periods);
  msg_queue_open();  // this thread takes what the commands post
  init_local_socket();
  session_begin();  // this thread is the session thread from now on
}

void drain_posts() {
  dvr_message m;
  while (msg_take(&m, 0) == 0) {
  }
}

bool transfers_busy() {
  if (net_filexfer_running() > 0) return true;
  for (user_session* s = net_user_first(); s; s = s->next)
    if (user_busy(s)) return true;
  return false;
}

void serve() {
  int idle = 0;
  for (int i = 0; i < 100000 && (idle < 2 || transfers_busy()); ++i) {
    idle = session_pass(transfers_busy() ? 1 : 0) > 0 ? 0 : idle + 1;
    drain_posts();
  }
}

// What each client has been sent, checked message by message.
struct reader {
  std::string buf;
  void take(int fd) {
    char tmp[65536];
    for (;;) {
      const ssize_t n = ::recv(fd, tmp, sizeof tmp, MSG_DONTWAIT);
      if (n <= 0) break;
      buf.append(tmp, static_cast<size_t>(n));
    }
    while (buf.size() >= 44) {
      fuzz_check(buf[0] == 'S' && buf[1] == 'V', "every message begins with SV");
      uint32_t total = 0;
      for (int i = 0; i < 4; ++i) total |= static_cast<uint32_t>(static_cast<uint8_t>(buf[4 + i])) << (8 * i);
      fuzz_check(total >= 44 && total <= 15404, "every total fits the buffers");
      if (buf.size() < total) break;
      if (buf.compare(8, 16, std::string("GETPARAMETER_OK\0", 16)) == 0 &&
          buf.compare(34, 7, std::string("BINARY\0", 7)) == 0)
        fuzz_check(total <= kBinaryMax && (total - 44) % 8 == 0, "BINARY answers hold whole records, 1914 at most");
      buf.erase(0, total);
    }
  }
};

std::string login(const char* id, const char* pw) {
  const std::string body = std::string("ID:") + id + "\r\nPW:" + pw + "\r\n" + '\0';
  std::string h(44, '\0');
  h[0] = 'S';
  h[1] = 'V';
  const uint32_t total = static_cast<uint32_t>(44 + body.size());
  for (int i = 0; i < 4; ++i) h[4 + i] = static_cast<char>(total >> (8 * i));
  std::memcpy(&h[8], "AUTHENTICATE", 12);
  std::memcpy(&h[34], "TEXT", 4);
  return h + body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup_once();
  fuzz_input in(data, size);
  const uint8_t first = in.u8();
  const int clients = (first & 3) + 1;
  const bool logged_in = (first & 4) != 0;
  g_periods = 0;
  if (logged_in) {
    g_periods = in.u16() % 5000;
    g_seed = in.u32();
  }
  // A client that does not read must not block the test: its end is
  // drained after every chunk.
  const std::vector<int> far =
      fuzz_make_clients(clients, [](int sock, const struct sockaddr_in* peer) { add_user_session(sock, peer); });
  serve();
  fuzz_check(net_user_get_counts().sessions <= NET_USER_LIMIT, "at most three connections");
  std::vector<reader> seen(far.size());
  if (logged_in) {
    for (size_t c = 0; c < far.size(); ++c) {
      const std::string l = c == 0 ? login("ADMIN", "1234") : login("USER", "5678");
      if (::send(far[c], l.data(), l.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) continue;
      serve();
      seen[c].take(far[c]);
    }
  }
  while (in.left() > 0 && !far.empty()) {
    const size_t c = in.u8() % far.size();
    const std::string chunk = in.chunk(NET_MSG_BUF_SIZE + 64);
    if (!chunk.empty()) ::send(far[c], chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    serve();
    for (size_t k = 0; k < far.size(); ++k) seen[k].take(far[k]);
  }
  for (int fd : far) ::close(fd);
  serve();
  fuzz_check(!transfers_busy(), "every transfer ends once its client has gone");
  fuzz_check(net_user_get_counts().sessions == 0, "every session closes once its client has gone");
  net_user_reset();
  init_user_module();
  net_filexfer_reset();
  serve();
  return 0;
}
