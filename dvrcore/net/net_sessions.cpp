#include "net_sessions.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>

#include "mid_util_trace.h"
#include "net_filexfer.h"
#include "net_rtp.h"
#include "net_rtsp.h"
#include "net_sessions_testing.h"
#include "net_user.h"
#include "plat_thread.h"
#include "plat_wait.h"

namespace {
// A sender other than the session thread waits this long for room in a full
// channel; then the message is given up (and traced) rather than keep a log
// writer, which sends while holding its log's mutex, waiting for ever.
constexpr int LOCAL_SEND_TIMEOUT_S = 5;

std::atomic<int> s_send_sock{-1};
int s_local_sock = -1;  // the session thread's end
net_fdset s_fdset;      // the session thread's read set
// Messages the session thread sent to itself while the channel was full.
std::deque<local_message> s_backlog;
thread_local bool s_on_session_thread = false;
std::atomic<bool> s_stop{false};
std::atomic<int> s_threads{0};

void post(uintptr_t sem) {
  if (sem) reinterpret_cast<plat_sema*>(sem)->post();
}

// What the session thread does for one message.
void carry_out(const local_message& m) {
  switch (m.type) {
    case LOCAL_HEARTBEAT:
      send_heartbeat_packet();
      break;
    case LOCAL_FDSET_UPDATE:
      rebuild_session_fdset();
      break;
    case LOCAL_ADD_USER:
      add_user_session(static_cast<int>(m.arg1), reinterpret_cast<const sockaddr_in*>(m.arg2));
      break;
    case LOCAL_ADD_RTSP:
      add_rtsp_session(static_cast<int>(m.arg1), reinterpret_cast<const sockaddr_in*>(m.arg2));
      break;
    case LOCAL_ADD_RTP_TCP:
      rtp_tcp_connection_handler(static_cast<int>(m.arg1), reinterpret_cast<const sockaddr_in*>(m.arg2));
      break;
    case LOCAL_CLOSE_USERS:
      close_all_user_sessions();
      break;
    case LOCAL_STOP_RTP:
      close_all_rtp_transports();
      break;
    case LOCAL_UPDATE_DONE:
      network_update_done(reinterpret_cast<user_session*>(m.arg1), reinterpret_cast<const char*>(m.arg2));
      break;
    case LOCAL_SYSTEM_LOG:
      push_syslog_text(static_cast<int>(m.arg1), nullptr);
      break;
    case LOCAL_EVENT_LOG:
      push_evelog_text(static_cast<int>(m.arg1), static_cast<int>(m.arg2));
      break;
    case LOCAL_TEXT:
      push_text_to_users(reinterpret_cast<const char*>(m.arg1));
      break;
    default:
      break;  // consumed; its semaphore is still posted
  }
  post(m.semaphore);
}

// Sends made on the session thread: never blocking, and in their own order.
int send_own(int fd, const local_message* msg) {
  if (s_backlog.empty()) {
    const ssize_t n = ::send(fd, msg, sizeof *msg, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(sizeof *msg)) return static_cast<int>(n);
    if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return -1;
  }
  s_backlog.push_back(*msg);
  return static_cast<int>(sizeof *msg);
}
}  // namespace

// ---- read set -----------------------------------------------------------------------

void net_fdset::clear() {
  fds_.clear();
  ready_.clear();
  highest_ = -1;
}

void net_fdset::add(int fd) {
  if (fd < 0 || has(fd)) return;
  fds_.push_back({fd, POLLIN, 0});
  if (fd > highest_) highest_ = fd;
}

bool net_fdset::has(int fd) const {
  for (const pollfd& p : fds_)
    if (p.fd == fd) return true;
  return false;
}

bool net_fdset::ready(int fd) const {
  return fd >= 0 && static_cast<size_t>(fd) < ready_.size() && ready_[static_cast<size_t>(fd)] != 0;
}

int net_fdset::wait(int timeout_ms) {
  ready_.assign(static_cast<size_t>(highest_ + 1), 0);
  invalid_ = false;
  for (pollfd& p : fds_) p.revents = 0;
  const int n = plat_wait_poll(fds_.data(), fds_.size(), timeout_ms);
  if (n <= 0) return n;
  int count = 0;
  for (const pollfd& p : fds_) {
    if (p.revents & POLLNVAL) {
      invalid_ = true;  // closed before the set was rebuilt
    } else if (p.revents & (POLLIN | POLLERR | POLLHUP)) {
      ready_[static_cast<size_t>(p.fd)] = 1;
      ++count;
    }
  }
  return count;
}

// ---- the channel ----------------------------------------------------------------------

int init_local_socket() {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) {
    std::perror("sun_serv-socket()");
    DVR_ASSERT(!"init_local_socket");
  }
  // Senders other than the session thread wait at most this long for room.
  struct timeval tv = {LOCAL_SEND_TIMEOUT_S, 0};
  ::setsockopt(sv[1], SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  s_local_sock = sv[0];
  s_send_sock = sv[1];
  return sv[0];
}

int get_local_send_socket() { return s_send_sock; }

int send_local_message(const local_message* msg) {
  const int fd = s_send_sock;
  if (fd < 0) return -1;  // no session thread yet: nobody to tell
  int n;
  if (s_on_session_thread) {
    n = send_own(fd, msg);
  } else {
    const ssize_t r = ::send(fd, msg, sizeof *msg, MSG_NOSIGNAL);
    n = r == static_cast<ssize_t>(sizeof *msg) ? static_cast<int>(r) : -1;
  }
  if (n < 0) {
    TRACE("local message %u not sent: %s\n", static_cast<unsigned>(msg->type), std::strerror(errno));
    return -1;
  }
  // Only the server thread waits; the session thread never waits on itself.
  if (msg->semaphore && !s_on_session_thread) {
    reinterpret_cast<plat_sema*>(msg->semaphore)->wait();
  }
  return n;
}

void send_fdset_update() {
  const local_message m = {LOCAL_FDSET_UPDATE, 0, 0, 0};
  send_local_message(&m);
}

int local_network_handler(int sock) {
  local_message m;
  const ssize_t n = ::recv(sock, &m, sizeof m, 0);
  if (n != static_cast<ssize_t>(sizeof m)) {
    std::fprintf(stderr, "%s:%d,%s(%d):recv()=%d\n", dvr_base_name(__FILE__), __LINE__, __func__, sock,
                 static_cast<int>(n));
    return static_cast<int>(n);
  }
  carry_out(m);
  return static_cast<int>(n);
}

// ---- the session thread ---------------------------------------------------------------

void rebuild_session_fdset() {
  s_fdset.clear();
  s_fdset.add(s_local_sock);
  get_user_maxfds(&s_fdset);
  add_rtsp_fds(&s_fdset);
  add_rtp_tcp_fds(&s_fdset);
}

void session_begin() {
  s_on_session_thread = true;
  init_user_module();
  init_rtsp_module();
  DVR_ASSERT(s_local_sock > 0);
  rebuild_session_fdset();
}

int session_pass(int timeout_ms) {
  net_fdset ready = s_fdset;
  const int n = ready.wait(s_backlog.empty() ? timeout_ms : 0);
  if (n < 0) {
    if (errno == EINTR) return 0;
    std::perror("session_handler:poll");
    rebuild_session_fdset();
    return -1;
  }
  int count = n;
  if (ready.ready(s_local_sock)) {
    local_network_handler(s_local_sock);
    --count;
  }
  if (!s_backlog.empty()) {
    const local_message m = s_backlog.front();
    s_backlog.pop_front();
    carry_out(m);
  }
  if (count > 0) count = user_network_handler(&ready, count);
  if (count > 0) count = rtsp_network_handler(&ready, count);
  if (count > 0) rtp_tcp_network_handler(&ready, count);
  // Sessions a push or an answer found broken go now, between two reads.
  close_broken_user_sessions();
  // A descriptor closed without its update (or before it): the set is made
  // again rather than waited on once more.
  if (ready.invalid()) rebuild_session_fdset();
  return n;
}

void session_handler(plat_sema* start) {
  plat_set_thread_name("net_sessions");
  ++s_threads;
  session_begin();
  if (start) start->post();
  while (!s_stop) session_pass(-1);
  s_on_session_thread = false;
  --s_threads;
}

// ---- end of the thread (the server's clean-up) -----------------------------------------

int net_sessions_stop() {
  if (s_threads == 0) return 0;
  s_stop = true;
  const local_message wake = {0, 0, 0, 0};
  send_local_message(&wake);
  for (int i = 0; i < 60000 && s_threads > 0; ++i) plat_pause_ms(1);
  const bool ended = s_threads == 0;
  if (ended) s_stop = false;
  return ended ? 0 : -1;
}

void net_sessions_reset() {
  const int send_sock = s_send_sock.exchange(-1);
  if (send_sock >= 0) ::close(send_sock);
  if (s_local_sock >= 0) ::close(s_local_sock);
  s_local_sock = -1;
  s_fdset.clear();
  s_backlog.clear();
  s_on_session_thread = false;
}

// ---- tests ---------------------------------------------------------------------------

int net_sessions_backlog() { return static_cast<int>(s_backlog.size()); }

const net_fdset& net_sessions_fdset() { return s_fdset; }
