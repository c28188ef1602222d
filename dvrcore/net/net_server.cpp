/*
 * Runs the network server thread and the notices that log writers send to the network.
 * dvr_server_main creates the control queue, starts the session thread and waits for it, then
 * loops: it sleeps, builds the three listeners and serves them until a restart message, pause or
 * stop, after which it tells the session thread to close its users. serve blocks in poll on the
 * listeners and hands each accepted socket to the session thread by local message. State is shared
 * with other threads only through atomics and two mutexes, so control calls, log writers and test
 * getters can run on any thread.
 */
#include "net_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "main_sysconf.h"
#include "mid_util_queue.h"
#include "mid_util_trace.h"
#include "net_connect.h"
#include "net_multicast.h"
#include "net_server_testing.h"
#include "net_sessions.h"
#include "net_xfer.h"
#include "plat_clock.h"
#include "plat_cmd.h"
#include "plat_fs.h"
#include "plat_net.h"
#include "plat_thread.h"
#include "plat_wait.h"

namespace {
// The text whose address travels in LOCAL_TEXT on a restart.
const char s_network_change[] = "Network Change";

// Atomic so senders on other threads see null before the server thread creates the queue and after
// net_server_stop has taken it away.
std::atomic<msg_queue*> s_queue{nullptr};  // dvrserver_queue

// Atomic so net_server_get_listeners may read it from another thread; open_listener compares the
// port to decide whether a socket can be kept.
struct listener {
  std::atomic<int> sock{-1};
  std::atomic<int> port{0};  // 0: not open
};
listener s_user, s_rtsp, s_rtp;

// s_threads counts running server threads and is what net_server_stop polls; s_attempts counts
// every build tried after the wait, s_builds only the successful ones.
std::atomic<int> s_state{NET_SERVER_STOPPED};
std::atomic<int> s_builds{0};
std::atomic<int> s_attempts{0};
std::atomic<bool> s_stop{false};
std::atomic<int> s_threads{0};
std::atomic<int> s_web_restarts{0};

// Written by whichever thread logs an entry, read as a whole copy by get_net_log_notices.
std::mutex s_notice_lock;
net_log_notices s_notices = {};

// Opened on first use by send_callback_message and closed only by net_server_reset_callback.
std::mutex s_callback_lock;
int s_callback_sock = -1;

// The transfer settings the server applies, read together.
struct trans_settings {
  int tcp_port;
  int protocol;
  int multicast;
  int udp_port;
};

// One lock for all four fields, so a build never mixes old and new settings.
trans_settings read_trans() {
  std::lock_guard<std::recursive_mutex> g(sysconf_mutex());
  const net_trans_conf& t = getconf_network_ptr()->m_trans;
  return {t.tcp_port, t.protocol_type, t.multicast, t.udp_port};
}

int base_port() {
  std::lock_guard<std::recursive_mutex> g(sysconf_mutex());
  return getconf_network_ptr()->m_trans.tcp_port;
}

void close_listener(listener* l) {
  // exchange leaves -1 behind, so a second close of the same listener has nothing to release; the
  // plat_fd owns the old socket for the rest of the call.
  plat_fd s(l->sock.exchange(-1));
  l->port = 0;
}

// Steps 3, 4 and 6 for one listener: kept when it is open on `port`, else
// reopened there.  0, or -1 after the error line.
int open_listener(listener* l, int port, bool rtp, int line) {
  // With an unchanged base port, e.g. P=8000 before and after a restart, all three sockets stay
  // open; a change to 9000 closes and reopens each.
  if (l->port == port && l->sock >= 0) return 0;
  close_listener(l);
  const int s = rtp ? rtp_tcp_initialize(port) : init_sock(port);
  if (s < 0) {
    std::fprintf(stderr, "%s,%d:init_sock(%d) error\n", dvr_base_name(__FILE__), line, port);
    return -1;
  }
  l->sock = s;
  l->port = port;
  return 0;
}

// Steps 3 to 7: the listeners on the current ports and the transfer
// settings.  0 when serving can begin.
int build_listeners() {
  const trans_settings t = read_trans();
  // Ports from P=8000: user channel 8001, RTSP 8000, RTP over TCP 8002. A failure returns at once,
  // leaving the listeners already opened, and the thread retries after the next build wait.
  if (open_listener(&s_user, t.tcp_port + 1, false, __LINE__) < 0) return -1;
  if (open_listener(&s_rtsp, t.tcp_port, false, __LINE__) < 0) return -1;
  // Protocol 0 is TCP transfer; multicast is then forced off whatever the setting says.
  const int tcp_mode = t.protocol == 0 ? 1 : 0;
  set_tcp_mode(tcp_mode);
  change_xfer_buffer();
  if (tcp_mode) {
    set_multicast_on(0);
  } else {
    set_multicast_on(t.multicast);
    apply_multicast_setting(t.multicast);
  }
  if (open_listener(&s_rtp, t.tcp_port + 2, true, __LINE__) < 0) return -1;
  std::printf("#### Start DVR Server (%d,%d) ####\n", t.tcp_port, tcp_mode ? t.tcp_port + 2 : t.udp_port);
  std::fflush(stdout);
  return 0;
}

// Accepts one connection on a ready listener and hands it to the session
// thread, waiting until it has been taken.  -1 when the accept failed.
int hand_over(int lsock, uint32_t type, const char* what, plat_sema* sem) {
  struct sockaddr_in peer;
  socklen_t len = sizeof peer;
  std::memset(&peer, 0, sizeof peer);
  // SOCK_CLOEXEC keeps the connection out of commands and the web server started by plat_run and
  // plat_spawn.
  const int s = ::accept4(lsock, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
  if (s < 0) {
    std::perror(what);
    return -1;
  }
  // The message carries the address of `peer` in this stack frame; per the header's threading
  // rule, the server waits on `sem` for this message, which keeps the buffer alive until the
  // session thread has copied it.
  const local_message m = {type, static_cast<uintptr_t>(s), reinterpret_cast<uintptr_t>(&peer),
                           reinterpret_cast<uintptr_t>(sem)};
  // A connection the session thread never got is closed here.
  if (send_local_message(&m) < 0) ::close(s);
  return 0;
}

// Monotonic seconds, so a change of the wall clock cannot delay or hasten the heartbeat.
uint64_t mono_s() { return plat_mono_ms() / 1000; }

// Step 8: serves until a restart (or a failed wait).
void serve(int* paused, plat_sema* sem) {
  uint64_t last_heartbeat = mono_s();
  while (!s_stop) {
    s_state = *paused ? NET_SERVER_PAUSED : NET_SERVER_SERVING;
    // While paused nothing but the control queue is looked at: wait for it.
    if (read_dvrserver_message(paused, sem, *paused) < 0) return;
    if (*paused || s_stop) continue;
    s_state = NET_SERVER_SERVING;  // a resume just read serves in this pass
    // In order: user channel, RTSP, then RTP over TCP.
    const listener* ls[3] = {&s_user, &s_rtsp, &s_rtp};
    const uint32_t types[3] = {LOCAL_ADD_USER, LOCAL_ADD_RTSP, LOCAL_ADD_RTP_TCP};
    const char* names[3] = {"user_sock-accept", "rtsp_sock-accept", "rtp_sock-accept"};
    struct pollfd fds[3];
    int kind[3];
    nfds_t nfds = 0;
    for (int k = 0; k < 3; ++k) {
      const int s = ls[k]->sock;
      // Closed listeners (-1) are left out of the poll set.
      if (s <= 0) continue;
      fds[nfds] = {s, POLLIN, 0};
      kind[nfds++] = k;
    }
    int n = plat_wait_poll(fds, nfds, NET_SERVER_WAIT_MS);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::perror("dvr_server:select");
      return;
    }
    if (n == 0) {
      const uint64_t now = mono_s();
      // With NET_HEARTBEAT_AFTER_S = 9 the strict test means at least 10 s between heartbeats, and
      // they are sent only on an idle wait, so steady arrivals postpone them.
      if (now > last_heartbeat + NET_HEARTBEAT_AFTER_S) {
        last_heartbeat = now;
        const local_message hb = {LOCAL_HEARTBEAT, 0, 0, reinterpret_cast<uintptr_t>(sem)};
        send_local_message(&hb);
      }
      continue;
    }
    for (nfds_t k = 0; k < nfds && n > 0; ++k) {
      if (!(fds[k].revents & (POLLIN | POLLERR | POLLHUP))) continue;
      // A failed accept ends this pass; the remaining ready listeners are still ready on the next
      // poll.
      if (hand_over(fds[k].fd, types[kind[k]], names[kind[k]], sem) < 0) break;
      --n;
    }
  }
}

void server_cleanup() {
  // Sessions go first, so no session is still being fed sockets from listeners that are about to
  // close.
  net_sessions_stop();
  net_sessions_reset();
  close_listener(&s_user);
  close_listener(&s_rtsp);
  close_listener(&s_rtp);
  // The queue stays: whoever stops the thread may still be putting its wake
  // message; net_server_stop destroys it once the thread has ended.
}
}  // namespace

// ---- server thread --------------------------------------------------------------------

void dvr_server_main(plat_sema* start) {
  plat_set_thread_name("net_server");
  // Counted before anything else, so net_server_stop already waits for this thread while it is
  // starting.
  ++s_threads;
  s_state = NET_SERVER_BUILDING;
  msg_queue* q = q_create(DVRSERVER_QUEUE_DEPTH);
  DVR_ASSERT(q);
  s_queue = q;
  init_local_socket();
  plat_sema sem;
  if (const int rc = plat_start_detached([&sem] { session_handler(&sem); }); rc != 0) {
    // Nothing can be served without the session thread: the server ends,
    // and whoever waits for its start goes on.
    TRACE_ERR("the session thread cannot start (%s)\n", std::strerror(rc));
    server_cleanup();
    s_state = NET_SERVER_STOPPED;
    --s_threads;
    if (start) start->post();
    return;
  }
  // start is posted only after the session thread has posted sem, so whoever waits for the start
  // sees the session side running.
  sem.wait();
  // Kept outside the build loop: a pause stays in force across a restart and rebuild.
  int paused = 0;
  if (start) start->post();

  while (!s_stop) {
    s_state = NET_SERVER_BUILDING;
    // The wait comes before every build, the first included; a stop arriving during it is seen
    // right after.
    plat_sleep(NET_SERVER_BUILD_WAIT_S);
    if (s_stop) break;
    ++s_attempts;
    if (build_listeners() < 0) continue;
    ++s_builds;
    serve(&paused, &sem);
    // Reached on a restart message or a failed wait; with s_stop set the loop ends instead.
    if (s_stop) break;
    // Restart: the users go; listeners on unchanged ports stay open.
    const local_message close_users = {LOCAL_CLOSE_USERS, 0, 0, 0};
    send_local_message(&close_users);
  }
  server_cleanup();
  s_state = NET_SERVER_STOPPED;
  --s_threads;
}

// Posts with the waiting flag, so a full queue of 8 blocks the caller until the server reads.
int send_msg2dvrserver(uint32_t code) {
  msg_queue* q = s_queue;
  if (!q) return -1;
  const dvr_message m = {code, 0, 0, 0};
  return q_put(q, &m, 1);
}

int read_dvrserver_message(int* paused, plat_sema* sem, int wait) {
  msg_queue* q = s_queue;
  dvr_message m;
  // No queue, or nothing received, counts as an ordinary 0: serve just goes on polling.
  if (!q || q_receive(q, &m, wait) != 0) return 0;
  const uintptr_t s = reinterpret_cast<uintptr_t>(sem);
  switch (m.id) {
    case DVRSERVER_RESTART: {
      // The static text lives for the whole program, so passing its address to the session thread
      // is enough.
      const local_message t = {LOCAL_TEXT, reinterpret_cast<uintptr_t>(s_network_change), 0, s};
      send_local_message(&t);
      return -1;
    }
    case DVRSERVER_PAUSE: {
      const local_message stop = {LOCAL_STOP_RTP, 0, 0, s};
      send_local_message(&stop);
      *paused = 1;
      break;
    }
    case DVRSERVER_RESUME:
      *paused = 0;
      break;
    default:
      break;
  }
  return 0;
}

// ---- listeners ------------------------------------------------------------------------

namespace {
struct sockaddr_in local_addr(int port) {
  struct sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  // plat_net_bind_addr gives a host-order address; htonl converts it for the socket call.
  a.sin_addr.s_addr = htonl(plat_net_bind_addr());
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}
}  // namespace

int init_sock(int port) {
  // Each early return leaves the socket in the plat_fd, which disposes of it; release hands it to
  // the caller only on success.
  plat_fd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.ok()) {
    std::perror("init_sock:socket");
    return -1;
  }
  const int on = 1;
  if (::setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0) {
    std::perror("init_sock:setsockopt");
    return -1;
  }
  const struct sockaddr_in a = local_addr(port);
  if (plat_bind(s.get(), &a) < 0) {
    std::perror("init_sock:bind");
    return -1;
  }
  if (::listen(s.get(), NET_LISTEN_BACKLOG) < 0) {
    std::perror("init_sock:listen");
    return -1;
  }
  return s.release();
}

int rtp_tcp_initialize(int port) {
  plat_fd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.ok()) {
    std::perror("rtp(tcp)-socket()");
    return -1;
  }
  const int on = 1;
  // Failures of the reuse, time-out and linger options are only traced; only a failed send buffer
  // size aborts.
  if (::setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0)
    std::perror("rtp(tcp)-setsockopt() SO_REUSEADDR");
  const struct timeval tv = {NET_RTP_TCP_SNDTIMEO_S, 0};
  if (::setsockopt(s.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) < 0)
    std::perror("rtp(tcp)-setsockopt() SO_SNDTIMEO");
  // Linger on with 0 s makes a close reset the connection and drop unsent data rather than wait.
  const struct linger lg = {1, 0};
  if (::setsockopt(s.get(), SOL_SOCKET, SO_LINGER, &lg, sizeof lg) < 0) std::perror("rtp(tcp)-setsockopt() SO_LINGER");
  const int sndbuf = NET_RTP_TCP_SNDBUF;
  if (::setsockopt(s.get(), SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf) < 0) {
    std::perror("rtp(tcp)-setsockopt() SO_SNDBUF");
    return -1;
  }
  const struct sockaddr_in a = local_addr(port);
  bool ok = false;
  // Each stage tries up to 5 times with 1 s sleeps between, so a busy port can hold the build up
  // to about 8 s.
  for (int i = 0; i < NET_RTP_TCP_TRIES && !ok; ++i) {
    if (i) plat_sleep(1);
    ok = plat_bind(s.get(), &a) == 0;
    if (!ok) std::perror("rtp(tcp)-bind()");
  }
  if (ok) {
    ok = false;
    for (int i = 0; i < NET_RTP_TCP_TRIES && !ok; ++i) {
      if (i) plat_sleep(1);
      ok = ::listen(s.get(), NET_RTP_TCP_BACKLOG) == 0;
      if (!ok) std::perror("rtp(tcp)-listen()");
    }
  }
  if (!ok) {
    std::fprintf(stderr, "%s() error\n", __func__);
    ::shutdown(s.get(), SHUT_RDWR);
    return -1;
  }
  return s.release();
}

void apply_multicast_setting(int on) {
  set_multicast_on(on);
  update_multicast_sessions(on);
}

// ---- web server -----------------------------------------------------------------------

void kill_web_server() {
  std::string out;
  if (plat_run({"pidof", "webs"}, &out) < 0) return;  // could not be run
  // The first line, cut to 9 characters: for "123 456\n" that is "123 456", which atoi reads as
  // 123, the first pid.
  const std::string line = out.substr(0, out.find('\n')).substr(0, 9);
  if (line.empty()) {
    std::fprintf(stderr, "Can't read GoAhead's pid\n");
    return;
  }
  const int pid = std::atoi(line.c_str());
  // A pid of 0 means atoi found no number, and nothing is killed.
  if (pid != 0 && plat_run({"kill", "-9", std::to_string(pid)}) != 0) TRACE("kill -9 %d failed\n", pid);
}

void restart_web_server() {
  ++s_web_restarts;
  kill_web_server();
  // The address is refreshed before it is read, so the web server starts on the current lease.
  refresh_dhcp_address();
  const uint32_t ip = get_current_ip();
  if (ip == 0) {
    std::fprintf(stderr, "%s:%d, Can't get current ip address\n", dvr_base_name(__FILE__), __LINE__);
    return;
  }
  char addr[16];
  net_addr_text(ip, addr);
  // Port P+3, e.g. 8003 for P=8000.
  if (plat_spawn({NET_WEB_SERVER, addr, std::to_string(base_port() + NET_WEB_PORT_OFFSET)}) < 0)
    TRACE("cannot start %s\n", NET_WEB_SERVER);
}

// ---- notices --------------------------------------------------------------------------

namespace {
int open_callback_socket() {
  plat_fd s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!s.ok()) {
    std::fprintf(stderr, "callback(auto-connection) socket error\n");
    return -1;
  }
  // Port 0 lets the system pick the source port on the bind address.
  const struct sockaddr_in a = local_addr(0);
  if (::bind(s.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) < 0) {
    std::fprintf(stderr, "callback(auto-connection) socket binding error\n");
    return -1;
  }
  return s.release();
}

std::string ctime_text(time_t t) {
  char buf[32] = {};
  // ctime_r's text ends in a newline; on failure "\n" keeps the message's line layout.
  if (!ctime_r(&t, buf)) return "\n";
  return buf;
}

std::string dotted(const int32_t v[4]) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
  return buf;
}
}  // namespace

int send_callback_message(const char* text) {
  std::lock_guard<std::mutex> g(s_callback_lock);
  // The socket is opened before the text is checked, so an empty text still opens it; the lock
  // serializes every sender for the whole send.
  if (s_callback_sock < 1) {
    s_callback_sock = open_callback_socket();
    if (s_callback_sock < 1) return -1;
  }
  if (!text || !*text) return -1;

  std::string dest_text, ip_text, passwd;
  int port, call_port;
  {
    std::lock_guard<std::recursive_mutex> c(sysconf_mutex());
    const network_conf* n = getconf_network_ptr();
    dest_text = dotted(n->m_callback.ip);
    call_port = n->m_callback.ipport;
    ip_text = dotted(n->m_mode.ip);
    port = n->m_trans.tcp_port;
    // strnlen keeps the copy inside the field even when the password fills it without a NUL.
    passwd.assign(n->m_mode.user_passwd, strnlen(n->m_mode.user_passwd, sizeof n->m_mode.user_passwd));
  }
  struct sockaddr_in dest;
  std::memset(&dest, 0, sizeof dest);
  dest.sin_family = AF_INET;
  dest.sin_port = htons(static_cast<uint16_t>(call_port));
  if (inet_aton(dest_text.c_str(), &dest.sin_addr) == 0) {
    std::fprintf(stderr, "callback(auto-connection) bad address %s\n", dest_text.c_str());
    return -1;
  }

  const std::string msg = "ip:" + ip_text + "\r\nport:" + std::to_string(port) + "-" +
                          std::to_string(port + NET_WEB_PORT_OFFSET) + "\r\nid:USER\r\npassword:" + passwd +
                          "\r\ntime:" + ctime_text(plat_time()) + "\r\nmessage:" + text + "\r\n";
  // Sent once with its NUL; nothing is read back and nothing retried.
  const ssize_t n = plat_sendto(s_callback_sock, msg.c_str(), msg.size() + 1, 0, &dest);
  return n < 0 ? -1 : static_cast<int>(n);
}

int push_system_log(const syslog_record* rec) {
  if (!rec) return -1;
  {
    std::lock_guard<std::mutex> g(s_notice_lock);
    // Counted and kept before sending, so the notice is recorded even when nobody takes the
    // message.
    s_notices.syslog_count++;
    s_notices.last_syslog = *rec;
  }
  const local_message m = {LOCAL_SYSTEM_LOG, rec->code, 0, 0};
  send_local_message(&m);
  return 0;
}

void notify_event_log(const evelog_record* rec) {
  if (!rec) return;
  {
    std::lock_guard<std::mutex> g(s_notice_lock);
    // Every entry is counted, including the types filtered out just below.
    s_notices.evelog_count++;
    s_notices.last_evelog = *rec;
  }
  if (rec->type > EVELOG_MOTION) return;
  int onoff;
  {
    std::lock_guard<std::recursive_mutex> c(sysconf_mutex());
    onoff = getconf_network_ptr()->m_callback.onoff;
  }
  if (onoff != 0) {
    char text[LOG_TEXT_SIZE] = {};
    get_evelog_text(static_cast<int>(rec->type), static_cast<int>(rec->channel), text);
    const std::string body = std::string(text) + "\n" + ctime_text(static_cast<time_t>(rec->time)) + "\n";
    send_callback_message(body.c_str());
  }
  // Only video loss is pushed to the sessions; motion and the other kept types go out by call-back
  // alone.
  if (rec->type == EVELOG_VIDEO_LOSS) {
    const local_message m = {LOCAL_EVENT_LOG, rec->type, rec->channel, 0};
    send_local_message(&m);
  }
}

net_log_notices get_net_log_notices() {
  std::lock_guard<std::mutex> g(s_notice_lock);
  return s_notices;
}

// ---- tests ---------------------------------------------------------------------------

int get_web_server_restarts() { return s_web_restarts; }

int net_server_state() { return s_state; }
int net_server_builds() { return s_builds; }
int net_server_build_attempts() { return s_attempts; }

net_server_listeners net_server_get_listeners() {
  return {{s_user.sock, s_rtsp.sock, s_rtp.sock}, {s_user.port, s_rtsp.port, s_rtp.port}};
}

int net_server_stop() {
  // With no server thread there is nothing to stop, and the counters and queue are left as they
  // are.
  if (s_threads == 0) return 0;
  s_stop = true;
  if (msg_queue* q = s_queue.load()) {
    // Put without the waiting flag; its only job is to end a paused wait so the thread sees
    // s_stop.
    const dvr_message wake = {0, 0, 0, 0};  // ignored; wakes a paused wait
    q_put(q, &wake, 0);
  }
  // Polls up to 60000 times 1 ms, about a minute, for the thread to finish.
  for (int i = 0; i < 60000 && s_threads > 0; ++i) plat_pause_ms(1);
  const bool ended = s_threads == 0;
  // Only an ended thread lets the queue be destroyed and the flags cleared; on timeout s_stop
  // stays set and -1 is returned.
  if (ended) {
    if (msg_queue* q = s_queue.exchange(nullptr)) q_destroy(q);
    s_stop = false;
    s_builds = 0;
    s_attempts = 0;
  }
  return ended ? 0 : -1;
}

void net_server_reset_callback() {
  std::lock_guard<std::mutex> g(s_callback_lock);
  // Closes under the same lock the sender holds, so no send is in flight on the socket.
  if (s_callback_sock >= 0) ::close(s_callback_sock);
  s_callback_sock = -1;
}
