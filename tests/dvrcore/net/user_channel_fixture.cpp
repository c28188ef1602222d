#include "user_channel_fixture.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "mid_fman_eve_list.h"
#include "mid_fman_eve_list_testing.h"
#include "mid_fman_hdd.h"
#include "mid_fman_hdd_testing.h"
#include "mid_storage_main_testing.h"
#include "mid_util_first_hdd.h"
#include "net_connect.h"
#include "net_connect_testing.h"
#include "net_filexfer_testing.h"
#include "net_search_api_testing.h"
#include "net_sessions.h"
#include "net_sessions_testing.h"
#include "net_user.h"
#include "net_user_cmds_testing.h"
#include "net_user_testing.h"
#include "sim_storage_cmds.h"
#include "test_control_spy.h"

namespace uc {

// Bytes 2, 3 and 33 stay zero, and a command or type shorter than its field ends in a NUL; longer
// ones are cut to 24 and 10 bytes. Example: total 50 gives bytes 4..7 = 0x32, 0, 0, 0.
std::string header(uint32_t total, const std::string& command, const std::string& ctype, uint8_t param) {
  std::string h(44, '\0');
  h[0] = 'S';
  h[1] = 'V';
  for (int i = 0; i < 4; ++i) h[4 + i] = static_cast<char>(total >> (8 * i));
  std::memcpy(&h[8], command.data(), std::min<size_t>(command.size(), 24));
  h[32] = static_cast<char>(param);
  std::memcpy(&h[34], ctype.data(), std::min<size_t>(ctype.size(), 10));
  return h;
}

std::string text_msg(const std::string& command, const std::string& text, const std::string& ctype) {
  // The NUL belongs to the body, so total counts it: text "ab" gives a 3-byte body and total 47.
  const std::string body = text + std::string(1, '\0');
  return header(static_cast<uint32_t>(44 + body.size()), command, ctype) + body;
}

std::string raw_msg(const std::string& command, const std::string& body, const std::string& ctype, uint8_t param) {
  return header(static_cast<uint32_t>(44 + body.size()), command, ctype, param) + body;
}

std::string login(const std::string& id, const std::string& pw) {
  return text_msg("AUTHENTICATE", "ID:" + id + "\r\nPW:" + pw + "\r\n");
}

std::string trans_info(uint32_t size, const std::string& name) {
  // The size is little-endian in bytes 0..3 and the name fills bytes 4..259, cut at 256 bytes and
  // zero-padded.
  std::string b(260, '\0');
  for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = static_cast<char>(size >> (8 * i));
  std::memcpy(&b[4], name.data(), std::min<size_t>(name.size(), 256));
  return b;
}

namespace {
// Each recv asks only for the bytes still missing, so it never consumes part of the next message.
// The timeout applies to each poll, not to the whole read. On timeout, peer close or error it
// returns false and buf keeps the bytes received so far.
bool fill(int fd, std::string* buf, size_t want, int timeout_ms) {
  while (buf->size() < want) {
    struct pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    char tmp[16384];
    const ssize_t n = ::recv(fd, tmp, std::min(sizeof tmp, want - buf->size()), 0);
    if (n <= 0) return false;
    buf->append(tmp, static_cast<size_t>(n));
  }
  return true;
}
}  // namespace

wire_msg read_msg(int fd, int timeout_ms) {
  wire_msg m;
  std::string buf;
  // An incomplete header or one not starting with 'S' 'V' returns m with ok still false.
  if (!fill(fd, &buf, 44, timeout_ms) || buf[0] != 'S' || buf[1] != 'V') return m;
  for (int i = 0; i < 4; ++i) m.total |= static_cast<uint32_t>(static_cast<uint8_t>(buf[4 + i])) << (8 * i);
  // A total below 44 could not hold the header. The second fill continues from the 44 bytes
  // already in buf.
  if (m.total < 44 || !fill(fd, &buf, m.total, timeout_ms)) return m;
  m.command = std::string(buf.data() + 8, strnlen(buf.data() + 8, 24));
  m.param = static_cast<uint8_t>(buf[32]);
  m.content_type = std::string(buf.data() + 34, strnlen(buf.data() + 34, 10));
  m.body = buf.substr(44);
  m.ok = true;
  return m;
}

std::string read_bytes(int fd, size_t n, int timeout_ms) {
  std::string buf;
  fill(fd, &buf, n, timeout_ms);
  return buf;
}

bool nothing_arrives(int fd, int ms) {
  struct pollfd p = {fd, POLLIN, 0};
  // Readable data, a hang-up or an error all make poll return nonzero, so each of them counts as
  // an arrival.
  return ::poll(&p, 1, ms) == 0;
}

bool closed_by_peer(int fd) {
  char c;
  for (;;) {
    struct pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, 3000) <= 0) return false;
    // Received bytes are discarded one at a time; recv returning 0 (close) or an error counts as
    // closed.
    if (::recv(fd, &c, 1, 0) <= 0) return true;
  }
}

}  // namespace uc

void user_channel_test::SetUp() {
  clock_ = &sb_.fake_clock(1'700'000'000);
  first_hdd_init();
  saved_net_ = *getconf_network_ptr();
  saved_cam_ = *getconf_camera_ptr();
  conf_set_text(getconf_network_ptr()->m_mode.admin_passwd, "1234");
  conf_set_text(getconf_network_ptr()->m_mode.user_passwd, "5678");
  set_multicast_on(0);
  set_tcp_mode(0);
  net_user_reset();
  net_filexfer_reset();
  net_search_take_requests();
  net_search_take_periods();
  test_spy_install("network");
  ASSERT_GT(init_local_socket(), 0);
  session_begin();
}

void user_channel_test::TearDown() {
  EXPECT_TRUE(transfers_done()) << "a transfer thread still runs";
  for (int fd : clients_) ::close(fd);
  serve();
  net_user_reset();
  net_sessions_reset();
  net_filexfer_reset();
  net_filexfer_set_conf_ops(nullptr);
  net_filexfer_set_timeout_ms(0);
  net_user_cmds_set_search_ops(nullptr);
  test_spy_remove();
  set_multicast_on(0);
  set_tcp_mode(0);
  *getconf_network_ptr() = saved_net_;
  *getconf_camera_ptr() = saved_cam_;
}

int user_channel_test::connect_client() {
  int sv[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  struct sockaddr_in peer = {};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = htonl(0x7F000001);
  // Each client gets its own source port: the first 40000, the second 40001. The client end is
  // stored first, so TearDown closes it even when the session is refused.
  peer.sin_port = htons(static_cast<uint16_t>(40000 + clients_.size()));
  clients_.push_back(sv[1]);
  user_session* s = add_user_session(sv[0], &peer);
  serve();
  EXPECT_NE(s, nullptr) << "refused";
  return s ? sv[1] : -1;
}

user_session* user_channel_test::session(int n) {
  user_session* s = net_user_first();
  while (s && (!s->socket.ok() || n-- > 0)) s = s->next;
  return s;
}

void user_channel_test::serve() {
  int idle = 0;
  // Two idle passes in a row end the loop, and a pass that did work resets the count; 400 passes
  // bound it.
  for (int i = 0; i < 400 && idle < 2; ++i) idle = session_pass(0) > 0 ? 0 : idle + 1;
}

bool user_channel_test::serve_until(const std::function<bool()>& done, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    // done is checked once more, so a condition met during the last pass still counts.
    if (std::chrono::steady_clock::now() > end) return done();
    if (session_pass(5) == 0) std::this_thread::yield();
  }
  return true;
}

void user_channel_test::send_bytes(int fd, const std::string& bytes) {
  // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE.
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  serve();
}

int user_channel_test::admin() {
  const int fd = connect_client();
  send_bytes(fd, uc::login("ADMIN", "1234"));
  EXPECT_EQ(uc::read_msg(fd).body, std::string("SUCCESS\r\n") + '\0');
  return fd;
}

int user_channel_test::user() {
  const int fd = connect_client();
  send_bytes(fd, uc::login("USER", "5678"));
  EXPECT_EQ(uc::read_msg(fd).body, std::string("SUCCESS\r\n") + '\0');
  return fd;
}

bool user_channel_test::transfers_done(int timeout_ms) {
  return serve_until(
      [] {
        // Transfers are finished only when no transfer thread runs and no session is still busy.
        if (net_filexfer_running() > 0) return false;
        for (user_session* s = net_user_first(); s; s = s->next)
          if (user_busy(s)) return false;
        return true;
      },
      timeout_ms);
}

test_segments::test_segments(test_sandbox& sb) {
  sim_storage_install_commands(sb.runner());
  storage_table_reset();
  hddman_reset();
  evelist_reset();
  check_mounted_hdds();
  hddman_install_hdd();
  build();
}

void test_segments::build() {
  // The event lists are reset first so that a second build starts from empty lists instead of
  // adding to the old ones.
  evelist_reset();
  build_evelist();
}

test_segments::~test_segments() {
  evelist_reset();
  hddman_reset();
  storage_table_reset();
}
