/*
 * Runs the user channel on top of a fixed pool of session records. add_user_session and
 * authorize_rtsp_client take records from s_free and link them after s_tail; close_user_session
 * gives them back. On the session thread, user_network_handler reads into each record's rx buffer,
 * process_rx cuts out whole "SV" messages, and user_session_proc sends each one to its handler in
 * kCommands. Sends go through user_send, which holds the record's lock. A failed push only marks
 * the record broken; close_broken_user_sessions closes it later, because closing unlinks records
 * during list walks. The busy bit marks a socket lent to a transfer thread, which keeps that
 * socket out of the read set and out of pushes.
 */
#include "net_user.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "log_eve.h"
#include "log_sys.h"
#include "main_controller.h"
#include "main_sysconf.h"
#include "mid_util_list.h"
#include "mid_util_trace.h"
#include "mid_util_variant.h"
#include "net_connect.h"
#include "net_filexfer.h"
#include "net_rtsp.h"
#include "net_user_cmds.h"
#include "net_user_testing.h"
#include "plat_clock.h"
#include "plat_endian.h"

namespace {
// A send that cannot go on for this long gives up (the client does not read).
constexpr int USER_SEND_TIMEOUT_MS = 1000;
// A refused or replaced client gets this long to read its last message.
constexpr unsigned USER_CLOSE_DELAY_MS = 50;
// Codes of the logins and logouts: the session code pushes those itself.
constexpr int SYSLOG_FIRST_LOGIN_CODE = SYSLOG_LOGIN_ADMIN;
// push_syslog_text drops every code from SYSLOG_FIRST_LOGIN_CODE through this one, inclusive.
constexpr int SYSLOG_LAST_LOGIN_CODE = SYSLOG_LOGOUT_USER;

// The records live here for the life of the program; init_user_module gives each one its index.
user_session s_pool[NET_USER_POOL];
// Used as a stack. init_user_module pushes from the highest index down, so the first
// alloc_user_session returns s_pool[0].
std::vector<user_session*> s_free;  // records not in use
// This list also holds guest records, which have no socket; authorize_rtsp_client creates them for
// RTSP clients.
user_session* s_head = nullptr;     // records in use, in order of creation
user_session* s_tail = nullptr;
// send_systemlog_to_users does nothing until this is set, and net_user_reset only walks the list
// once it is.
std::atomic<bool> s_ready{false};  // the pool exists
// close_user_session and net_user_reset decrement it, and net_user_get_counts reports it as the
// number of sessions.
std::atomic<int> s_open{0};        // records with a socket

// Guards s_counts; count() and net_user_get_counts take it.
std::mutex s_count_lock;
net_user_counts s_counts = {};

// Runs f on the counters under the lock, so one event can update several fields together.
template <class F>
void count(F f) {
  std::lock_guard<std::mutex> g(s_count_lock);
  f(s_counts);
}

bool logged_in(const user_session* s) { return user_level(s) == NET_ID_ADMIN || user_level(s) == NET_ID_USER; }

// The level goes into bits 4 and up, and only the NET_USER_BUSY bit of the old flags survives, so
// a transfer in progress stays marked.
void set_level(user_session* s, int level) {
  s->flags = static_cast<uint8_t>((level << 4) | (s->flags & NET_USER_BUSY));
}

// Idle times are measured on the steady clock: setting the wall clock must
// not drop or keep clients.
struct timeval now_tv() {
  // For example, 12,345,678 µs becomes tv_sec 12 and tv_usec 345678.
  const uint64_t us = plat_mono_us();
  struct timeval tv;
  tv.tv_sec = static_cast<time_t>(us / 1000000);
  tv.tv_usec = static_cast<suseconds_t>(us % 1000000);
  return tv;
}

// Gives the peer's IPv4 address in dotted form, for log lines.
std::string peer_text(const user_session* s) {
  char addr[INET_ADDRSTRLEN] = "0.0.0.0";
  inet_ntop(AF_INET, &s->peer.sin_addr, addr, sizeof addr);
  return addr;
}

void append(user_session* s) { list_push_back(s_head, s_tail, s); }

void unlink(user_session* s) { list_unlink(s_head, s_tail, s); }

// Returns null once all NET_USER_POOL records are in use, guest records included; each caller
// treats null as "no room".
user_session* alloc_user_session() {
  if (s_free.empty()) return nullptr;
  user_session* s = s_free.back();
  s_free.pop_back();
  return s;
}

void free_user_session(user_session* s) { s_free.push_back(s); }

// Sets level and flags and clears the busy bit. Storing the time of the reset in last_recv means a
// new session does not count as idle at the next heartbeat.
void reset_record(user_session* s, int level, int sock, const struct sockaddr_in* peer) {
  s->flags = static_cast<uint8_t>(level << 4);
  s->socket.reset(sock);
  s->conflict_count = 0;
  s->stream_count = 0;
  std::memset(&s->peer, 0, sizeof s->peer);
  if (peer) s->peer = *peer;
  std::memset(s->authority, 0, sizeof s->authority);
  s->last_recv = now_tv();
  s->rx_len = 0;
  s->broken = false;
}

// Sends one built message on a socket no record owns (the refusal).
void send_raw(int sock, const uint8_t* msg, size_t len) { ::send(sock, msg, len, MSG_NOSIGNAL | MSG_DONTWAIT); }

// Sends a built message to every logged-in session with a socket but
// `except`.  Sessions owned by a transfer thread are left out: their socket
// carries a file, and waiting for the transfer would stall every session.
void send_to_users(const uint8_t* msg, size_t len, user_session* except) {
  // A failed send marks the record broken instead of closing it, because closing would unlink
  // records while this loop walks the list.
  for (user_session* s = s_head; s; s = s->next) {
    if (s == except || !s->socket.ok() || s->broken || !logged_in(s) || user_busy(s)) continue;
    if (user_send(s, msg, len) < 0) s->broken = true;
  }
}

// Splits a text body at CR and LF; empty lines vanish.
std::vector<std::string> body_lines(const char* body, size_t len) {
  // Stops at len or at the first NUL. For example, "A\r\n\r\nB" gives ["A", "B"].
  std::vector<std::string> lines;
  std::string cur;
  for (size_t i = 0; i < len && body[i] != '\0'; ++i) {
    const char c = body[i];
    if (c == '\r' || c == '\n') {
      if (!cur.empty()) lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

// A login field: the first three characters skipped unchecked, at most 16
// kept.
std::string login_field(const std::string& line) { return line.size() <= 3 ? "" : line.substr(3, 16); }

// 32 bytes of body is enough for every result given here; the longest, "ACCESS_CONFLICTED\r\n"
// plus its NUL, takes 20.
int answer_authenticate(user_session* s, const char* result) {
  uint8_t msg[NET_MSG_HEADER_SIZE + 32];
  const size_t n = net_msg_build_text(msg, "AUTHENTICATE_OK", "TEXT", result);
  if (user_send(s, msg, n) < 0) {
    std::perror("send_user");
    return -1;
  }
  return 0;
}

// Config fields may fill their whole size without a NUL, so strnlen bounds the length; a full
// 8-byte field gives 8 characters.
std::string conf_text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// The commands of the channel, in the order they are matched (a prefix test
// over each name's own length).
struct user_command {
  // Matched as a prefix of the header's command field.
  const char* name;
  // Receives the whole message, header included, and its total length.
  int (*handler)(user_session* s, const uint8_t* msg, size_t len);
};

// A handler's arguments: the content type as a string, the body and its
// length.
using text_handler = int (*)(user_session* s, const char* content_type, const char* body, size_t len);

// The content type is copied into a buffer one byte longer than the field, because net_msg_build
// pads the field with NULs but does not terminate it. The body starts just after the header.
// process_rx wrote a NUL after the message, so a text body reads as a C string.
template <text_handler F>
int cmd_text(user_session* s, const uint8_t* msg, size_t len) {
  const net_msg_header* h = reinterpret_cast<const net_msg_header*>(msg);
  char ctype[sizeof h->content_type + 1] = {};
  std::memcpy(ctype, h->content_type, sizeof h->content_type);
  return F(s, ctype, reinterpret_cast<const char*>(msg + NET_MSG_HEADER_SIZE), len - NET_MSG_HEADER_SIZE);
}

// Kept as a named function because user_session_proc compares handler pointers against it; it is
// the only command let through before a login.
int cmd_authenticate(user_session* s, const uint8_t* msg, size_t len) {
  return cmd_text<dvr_authenticate_ok>(s, msg, len);
}

// IMPORT_TRANSIMAGE takes the header's parameter byte instead of a body.
int cmd_import_image(user_session* s, const uint8_t* msg, size_t) {
  const net_msg_header* h = reinterpret_cast<const net_msg_header*>(msg);
  char ctype[sizeof h->content_type + 1] = {};
  std::memcpy(ctype, h->content_type, sizeof h->content_type);
  return dvr_import_transimage_ok(s, ctype, h->param);
}

// The first match wins. No name here is a prefix of another, but a command field such as
// "DESCRIBEX" still matches "DESCRIBE".
const user_command kCommands[] = {
    {"AUTHENTICATE", cmd_authenticate},
    {"DESCRIBE", cmd_text<dvr_describe_ok>},
    {"PLAYSEARCH", cmd_text<dvr_playsearch_ok>},
    {"PAUSESEARCH", cmd_text<dvr_pausesearch_ok>},
    {"GETPARAMETER", cmd_text<dvr_getparameter_ok>},
    {"TEARDOWN", cmd_text<dvr_teardown_ok>},
    {"UPLOAD_TRANSINFO", cmd_text<dvr_upload_transinfo_ok>},
    {"UPLOAD_TRANSIMAGE", cmd_text<dvr_upload_transimage_ok>},
    {"IMPORT_TRANSINFO", cmd_text<dvr_import_transinfo_ok>},
    {"IMPORT_TRANSIMAGE", cmd_import_image},
    {"EXPORT_TRANSINFO", cmd_text<dvr_export_transinfo_ok>},
    {"EXPORT_TRANSIMAGE", cmd_text<dvr_export_transimage_ok>},
};

// Takes whole messages off the session's receive buffer.  -1 when the
// session was closed.  A command that hands the socket to a transfer thread
// ends the walk: what follows it is the file's (user_take_pending).
int process_rx(user_session* s) {
  // Each pass either waits for more bytes, closes the session, or removes one message or one bad
  // header and then loops.
  for (;;) {
    // Resynchronise on the next 'S' 'V': what comes before it is dropped.
    size_t start = 0;
    while (start < s->rx_len && !(s->rx[start] == 'S' && (start + 1 == s->rx_len || s->rx[start + 1] == 'V'))) ++start;
    // For example, rx "xxSV…" gives start 2, and the two bytes are shifted out. A lone 'S' as the
    // last byte is kept, because its 'V' may still arrive. Dropped bytes also count as activity.
    if (start > 0) {
      std::memmove(s->rx, s->rx + start, s->rx_len - start);
      s->rx_len -= start;
      s->last_recv = now_tv();
    }
    // Fewer bytes than a header: wait for the next read.
    if (s->rx_len < NET_MSG_HEADER_SIZE) return 0;
    const uint32_t total = net_msg_total(s->rx);
    size_t take;
    // A header whose total is too small to be real. Only the header's bytes are dropped, and the
    // next pass searches again for "SV".
    if (total < NET_MSG_HEADER_SIZE) {
      take = NET_MSG_HEADER_SIZE;  // a header that cannot be: dropped
    } else if (total > NET_MSG_BUF_SIZE) {
      char line[96];
      std::snprintf(line, sizeof line, "user message too long(%s:%d):%u", peer_text(s).c_str(), ntohs(s->peer.sin_port),
                    total);
      write_network_log(line);
      close_user_session(s);
      return -1;
    } else if (s->rx_len < total) {
      return 0;  // the rest has not arrived yet
    } else {
      // A text body shorter than the buffer always ends in NUL.
      uint8_t msg[NET_MSG_BUF_SIZE + 1];
      // The local copy has one byte more than NET_MSG_BUF_SIZE, so the NUL always fits.
      std::memcpy(msg, s->rx, total);
      msg[total] = 0;
      s->last_recv = now_tv();
      // Off the buffer before it is carried out: a transfer it starts reads
      // the buffer from the next byte on.
      std::memmove(s->rx, s->rx + total, s->rx_len - total);
      s->rx_len -= total;
      // The handler may close this session (for example, a login that replaces an admin). A
      // changed or released socket means the record must not be touched any further.
      const int socket_before = s->socket.get();
      user_session_proc(s, msg, total);
      if (s->socket.get() != socket_before || !s->socket.ok()) return -1;  // closed meanwhile
      // The socket now belongs to a transfer thread, and the bytes still in rx are its file's.
      if (user_busy(s)) return 0;
      continue;
    }
    // Reached only from the bad-header branch: its bytes are removed and the walk goes on.
    s->last_recv = now_tv();
    std::memmove(s->rx, s->rx + take, s->rx_len - take);
    s->rx_len -= take;
  }
}
}  // namespace

// ---- wire format ---------------------------------------------------------------------

size_t net_msg_build(uint8_t* out, const char* command, const char* content_type, const void* body, size_t body_len,
                     uint8_t param) {
  // The header is zeroed first, so unused fields and a null content_type stay at zero. A command
  // longer than its field is cut short. out must have room for NET_MSG_HEADER_SIZE + body_len
  // bytes. For example, a 20-byte body gives a total of NET_MSG_HEADER_SIZE + 20.
  net_msg_header* h = reinterpret_cast<net_msg_header*>(out);
  std::memset(h, 0, sizeof *h);
  h->magic[0] = 'S';
  h->magic[1] = 'V';
  const size_t total = NET_MSG_HEADER_SIZE + body_len;
  put_le32(h->total, static_cast<uint32_t>(total));
  std::memcpy(h->command, command, strnlen(command, sizeof h->command));  // NUL-padded, not terminated
  h->param = param;
  if (content_type) std::memcpy(h->content_type, content_type, strnlen(content_type, sizeof h->content_type));
  if (body_len) std::memcpy(out + NET_MSG_HEADER_SIZE, body, body_len);
  return total;
}

// The NUL is sent as part of the body: "SUCCESS\r\n" (9 characters) gives a 10-byte body.
size_t net_msg_build_text(uint8_t* out, const char* command, const char* content_type, const char* text) {
  return net_msg_build(out, command, content_type, text, std::strlen(text) + 1);
}

// Reads the little-endian total at offset 4. The header must already be present.
uint32_t net_msg_total(const uint8_t* header) { return get_le32(header + 4); }

// ---- pool and sockets ----------------------------------------------------------------

void init_user_module() {
  // Puts every record back on the free stack and empties the list. It runs from session_begin,
  // before the read set is first built.
  s_free.clear();
  s_head = s_tail = nullptr;
  for (int i = NET_USER_POOL - 1; i >= 0; --i) {
    user_session* s = &s_pool[i];
    s->index = static_cast<uint8_t>(i);
    reset_record(s, NET_ID_NONE, -1, nullptr);
    s->next = s->prev = nullptr;
    s_free.push_back(s);
  }
  s_ready = true;
}

// The record's lock keeps two senders from interleaving their bytes and keeps close_user_session
// from releasing the socket mid-send. Partial sends continue and EINTR is retried. A send that
// returns 0 is reported as EPIPE. The SO_SNDTIMEO set in add_user_session ends a stalled send with
// EAGAIN, unless part of the message has gone out. bytes_sent counts only complete messages.
ssize_t user_send(user_session* s, const void* buf, size_t len) {
  std::lock_guard<std::mutex> g(s->lock);
  if (!s->socket.ok()) {
    errno = EBADF;
    return -1;
  }
  const uint8_t* p = static_cast<const uint8_t*>(buf);
  size_t sent = 0;
  while (sent < len) {
    const ssize_t n = ::send(s->socket.get(), p + sent, len - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    const int err = n < 0 ? errno : EPIPE;
    // Part of a message went out: the stream can no longer be framed.
    errno = sent > 0 ? EPIPE : err;
    return -1;
  }
  count([&](net_user_counts& c) { c.bytes_sent += static_cast<long>(len); });
  return static_cast<ssize_t>(sent);
}

// Non-blocking, so a readiness report that turns out empty returns EAGAIN, which
// user_network_handler skips.
ssize_t user_recv(user_session* s, void* buf, size_t len) {
  std::lock_guard<std::mutex> g(s->lock);
  return ::recv(s->socket.get(), buf, len, MSG_DONTWAIT);
}

// Busy sockets are left out, so the session thread never reads a transfer's file bytes. The return
// value is the highest descriptor added here, or -1.
int get_user_maxfds(net_fdset* set) {
  int highest = -1;
  for (user_session* s = s_head; s; s = s->next) {
    if (!s->socket.ok() || user_busy(s)) continue;
    set->add(s->socket.get());
    if (s->socket.get() > highest) highest = s->socket.get();
  }
  return highest;
}

// Guest records do not take up login slots. With a limit of L and L non-guest records, the new
// client is refused. It is also refused when guest records have used up the pool.
user_session* add_user_session(int sock, const struct sockaddr_in* peer) {
  int in_use = 0;
  for (user_session* s = s_head; s; s = s->next) in_use += user_level(s) != NET_ID_GUEST;
  const int limit = is_multicast_on() ? NET_USER_LIMIT_MULTICAST : NET_USER_LIMIT;
  user_session* s = in_use < limit ? alloc_user_session() : nullptr;
  if (s) {
    // Sends give up after about a second rather than stall every session.
    struct timeval tv = {USER_SEND_TIMEOUT_MS / 1000, (USER_SEND_TIMEOUT_MS % 1000) * 1000};
    ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    reset_record(s, NET_ID_NONE, sock, peer);
    append(s);
    char line[80];
    std::snprintf(line, sizeof line, "user login from %s:%d", peer_text(s).c_str(), ntohs(s->peer.sin_port));
    write_network_log(line);
    ++s_open;
    count([](net_user_counts& c) { ++c.added; });
  } else {
    // The refusal is sent without waiting; the socket is closed after USER_CLOSE_DELAY_MS, and
    // null is returned.
    static const char kDenied[] = "Access Denied(limit over)";
    uint8_t msg[NET_MSG_HEADER_SIZE + sizeof kDenied];
    const size_t n = net_msg_build_text(msg, "SYSTEMLOG", "TEXT", kDenied);
    send_raw(sock, msg, n);
    write_network_log(kDenied);
    plat_msleep(USER_CLOSE_DELAY_MS);
    ::close(sock);
    count([](net_user_counts& c) { ++c.refused; });
  }
  // Sent on both paths; on the refusal path the refused socket is closed and never added.
  send_fdset_update();
  return s;
}

void close_user_session(user_session* s) {
  // The broken flag makes sure the shutdown happens only once. user_transfer_end later sees the
  // flag and finishes the close.
  if (user_busy(s) && s->socket.ok()) {
    // A transfer thread holds the socket: the connection is cut now (its
    // transfer fails at once) and the session closes when it is handed back.
    if (!s->broken) ::shutdown(s->socket.get(), SHUT_RDWR);
    s->broken = true;
    return;
  }
  // A guest record without a socket is closed silently: no log line and no logout push.
  const bool guest = user_level(s) == NET_ID_GUEST && !s->socket.ok();
  if (!guest) {
    char line[96];
    std::snprintf(line, sizeof line, "close_user_session(%s:%d):%d", peer_text(s).c_str(), ntohs(s->peer.sin_port),
                  s->stream_count);
    write_network_log(line);
    const bool admin = user_level(s) == NET_ID_ADMIN;
    // Every other record, logged in or not, is logged as a user logout unless its level is admin.
    write_syslog(admin ? SYSLOG_LOGOUT_ADMIN : SYSLOG_LOGOUT_USER);
    send_systemlog_to_users(admin ? "Logout(Admin)" : "Logout(User)", s);
  }
  if (!s->socket.ok()) return;  // a guest record stays
  filexfer_session_closed(s);
  --s_open;  // before the close: whoever sees the connection end sees the count
  {
    // Waits for any user_send still running on another thread before the socket is released.
    std::lock_guard<std::mutex> g(s->lock);
    s->socket.reset();
  }
  s->flags &= NET_USER_BUSY;  // the busy bit is its transfer thread's
  std::memset(s->authority, 0, sizeof s->authority);
  std::memset(&s->peer, 0, sizeof s->peer);
  s->last_recv = {0, 0};
  s->rx_len = 0;
  s->broken = false;
  // Ends the RTSP sessions tied to this record before the record returns to the free stack.
  close_user_rtsp_sessions(s);
  unlink(s);
  free_user_session(s);
  count([](net_user_counts& c) { ++c.closed; });
  send_fdset_update();
}

void close_broken_user_sessions() {
  // Closing unlinks a record, so the walk starts over after each close and stops after a walk with
  // nothing to close.
  for (bool again = true; again;) {
    again = false;
    for (user_session* s = s_head; s; s = s->next) {
      if (!s->broken || !s->socket.ok() || user_busy(s)) continue;
      close_user_session(s);  // changes the list: walk it again
      again = true;
      break;
    }
  }
}

void close_all_user_sessions() {
  std::fprintf(stderr, "%s:%d,%s()\n", dvr_base_name(__FILE__), __LINE__, __func__);
  // next is saved first, because closing unlinks s.
  user_session* s = s_head;
  while (s) {
    user_session* next = s->next;
    close_user_session(s);
    s = next;
  }
}

// ---- reading and dispatch ------------------------------------------------------------

int user_network_handler(const net_fdset* set, int count_left) {
  // count_left is the number of ready descriptors not yet accounted for. The walk stops once it
  // reaches zero, and the rest is handed on to the RTSP and RTP handlers.
  user_session* s = s_head;
  while (s && count_left > 0) {
    user_session* next = s->next;
    if (!s->socket.ok() || user_busy(s) || !set->ready(s->socket.get())) {
      s = next;
      continue;
    }
    --count_left;
    // At most NET_MSG_BUF_SIZE bytes ever sit in rx.
    const size_t room = NET_MSG_BUF_SIZE - s->rx_len;
    const ssize_t n = user_recv(s, s->rx + s->rx_len, room);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      s = next;
      continue;
    }
    // A return of 0 means the peer closed the connection; any other error left here also ends the
    // session.
    if (n <= 0) {
      std::fprintf(stderr, "%s:%d,recv()=%d\n", dvr_base_name(__FILE__), __LINE__, static_cast<int>(n));
      if (n < 0) std::perror("user:recv");
      close_user_session(s);
      s = next;
      continue;
    }
    count([&](net_user_counts& c) { c.bytes_read += n; });
    s->rx_len += static_cast<size_t>(n);
    process_rx(s);
    s = next;
  }
  // Closes the sessions that handlers marked broken while this pass ran.
  close_broken_user_sessions();
  return count_left;
}

// Rejects a message that does not start with "SV" or whose total does not match len. A command not
// found in the table is ignored and still returns 0.
int user_session_proc(user_session* s, const uint8_t* msg, size_t len) {
  if (len < NET_MSG_HEADER_SIZE || msg[0] != 'S' || msg[1] != 'V' || net_msg_total(msg) != len) return -1;
  const net_msg_header* h = reinterpret_cast<const net_msg_header*>(msg);
  for (const user_command& c : kCommands) {
    // Compares only the first strlen(name) characters of the command field.
    if (std::strncmp(h->command, c.name, std::strlen(c.name)) != 0) continue;
    // Nothing but the login before a login has succeeded.
    if (c.handler != cmd_authenticate && !logged_in(s)) {
      count([](net_user_counts& k) { ++k.refused_commands; });
      return -1;
    }
    c.handler(s, msg, len);
    return 0;
  }
  return 0;
}

// ---- file transfers -------------------------------------------------------------------

void user_transfer_begin(user_session* s) {
  // The fdset update makes the session thread rebuild its read set without this socket before it
  // polls again.
  s->flags |= NET_USER_BUSY;
  send_fdset_update();
}

// Returns 1 when the session is gone, and 0 when it is still open.
int user_transfer_end(user_session* s, bool read_on) {
  s->flags &= static_cast<uint8_t>(~NET_USER_BUSY);
  send_fdset_update();
  // The session was closed or released while the transfer ran.
  if (!s->socket.ok()) return 1;
  if (s->broken) {
    close_user_session(s);  // asked for while the transfer ran
    return 1;
  }
  // Commands the client sent right after the file are carried out now:
  // nothing else may arrive to wake the reader.
  return read_on && s->rx_len > 0 && process_rx(s) < 0 ? 1 : 0;
}

// Hands bytes that arrived behind the command to the transfer thread, because they belong to the
// file. Returns how many bytes were moved, at most max.
size_t user_take_pending(user_session* s, void* buf, size_t max) {
  const size_t n = std::min(max, s->rx_len);
  if (n == 0) return 0;
  std::memcpy(buf, s->rx, n);
  std::memmove(s->rx, s->rx + n, s->rx_len - n);
  s->rx_len -= n;
  return n;
}

// ---- login ---------------------------------------------------------------------------

int dvr_authenticate_ok(user_session* s, const char* content_type, const char* body, size_t len) {
  // A second attempt from the same session takes over the admin login. For example: while an admin
  // is logged in, the first correct admin login gets ACCESS_CONFLICTED and conflict_count becomes
  // 1; the next one closes the old admin and succeeds. Only reset_record clears conflict_count.
  if (std::strncmp(content_type, "TEXT", 4) != 0 || len < 1) return -1;
  const std::vector<std::string> lines = body_lines(body, len);
  if (lines.size() < 2) {
    answer_authenticate(s, "ACCESS_DENIED\r\n");
    return -1;
  }
  const std::string id = login_field(lines[0]);
  const std::string password = login_field(lines[1]);
  std::string admin_pw, user_pw;
  {
    std::lock_guard<std::recursive_mutex> g(sysconf_mutex());
    const net_mode_conf& m = getconf_network_ptr()->m_mode;
    admin_pw = conf_text(m.admin_passwd, sizeof m.admin_passwd);
    user_pw = conf_text(m.user_passwd, sizeof m.user_passwd);
  }
  // A login that does not succeed leaves the session logged out.
  set_level(s, NET_ID_NONE);
  const char* result;
  int level = NET_ID_NONE;
  // This is a prefix test, so an id of "ADMINX" also counts as ADMIN.
  if (id.compare(0, 5, "ADMIN") == 0) {
    if (password != admin_pw) {
      result = "WRONG_PASSWORD\r\n";
    } else if (!has_admin_session()) {
      result = "SUCCESS\r\n";
      level = NET_ID_ADMIN;
    } else if (s->conflict_count < 1) {
      ++s->conflict_count;
      result = "ACCESS_CONFLICTED\r\n";
      std::fprintf(stderr, "%s:%d,(%d)%s", dvr_base_name(__FILE__), __LINE__, s->conflict_count, result);
    } else {
      disconnect_prev_admin();
      result = "SUCCESS\r\n";
      level = NET_ID_ADMIN;
    }
  } else if (id.compare(0, 4, "USER") == 0) {
    if (password == user_pw) {
      result = "SUCCESS\r\n";
      level = NET_ID_USER;
    } else {
      result = "WRONG_PASSWORD\r\n";
    }
  } else {
    result = "WRONG_ID\r\n";
  }
  set_level(s, level);
  answer_authenticate(s, result);
  return level == NET_ID_NONE ? -1 : 0;
}

// Busy and broken admin sessions also count.
bool has_admin_session() {
  for (user_session* s = s_head; s; s = s->next)
    if (user_level(s) == NET_ID_ADMIN) return true;
  return false;
}

// ip is compared with sin_addr.s_addr as stored, so it must be in network byte order.
bool has_admin_session_from(uint32_t ip) {
  for (user_session* s = s_head; s; s = s->next)
    if (user_level(s) == NET_ID_ADMIN && s->socket.ok() && !s->broken && s->peer.sin_addr.s_addr == ip) return true;
  return false;
}

// Closes the first admin in list order. The message is sent without a content type, then the
// client gets USER_CLOSE_DELAY_MS to read it before the close.
int disconnect_prev_admin() {
  user_session* s = s_head;
  while (s && user_level(s) != NET_ID_ADMIN) s = s->next;
  if (!s) return -1;
  static const char kChange[] = "Network Change";
  uint8_t msg[NET_MSG_HEADER_SIZE + sizeof kChange];
  const size_t n = net_msg_build_text(msg, "SYSTEMLOG", nullptr, kChange);
  if (!user_busy(s)) user_send(s, msg, n);  // a transfer's socket carries a file
  plat_msleep(USER_CLOSE_DELAY_MS);
  std::fprintf(stderr, "%s:%d,%s()\n", dvr_base_name(__FILE__), __LINE__, __func__);
  close_user_session(s);
  return 0;
}

// ---- heartbeat and pushes ------------------------------------------------------------

void send_heartbeat_packet() {
  count([](net_user_counts& c) { ++c.heartbeats; });
  const struct timeval now = now_tv();
  char text[32];
  // The pushed time comes from plat_time; the idle check below uses the steady clock.
  std::snprintf(text, sizeof text, "time:%d\r\n", static_cast<int>(plat_time()));
  uint8_t msg[NET_MSG_HEADER_SIZE + sizeof text];
  const size_t n = net_msg_build_text(msg, "HEARTBEAT", "TEXT", text);
  for (user_session* s = s_head; s; s = s->next) {
    if (user_level(s) == NET_ID_GUEST || !s->socket.ok() || s->broken) continue;
    // dvrcore counts a transfer as activity; the earlier build judges the
    // idle time first and only skips the heartbeat of a busy session.
    const bool idle = now.tv_sec - s->last_recv.tv_sec >= NET_USER_IDLE_S;
    if (user_busy(s) && !(dvr_build_is_earlier() && idle)) {
      if (!dvr_build_is_earlier()) s->last_recv = now;
      continue;
    }
    if (user_busy(s)) {
      // Idle too long while busy (earlier build): the connection is cut
      // now, the session closes when its transfer hands it back.
      std::fprintf(stderr, "%s:%d,heartbeat timeout(%s:%d)\n", dvr_base_name(__FILE__), __LINE__, peer_text(s).c_str(),
                   ntohs(s->peer.sin_port));
      close_user_session(s);
      continue;
    }
    // An EAGAIN here is the send time-out running out; that session is left open. Any other
    // failure, or being idle, marks it broken.
    if (!idle) {
      if (user_send(s, msg, n) >= 0) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        std::fprintf(stderr, "%s:%d,heartbeat blocked\n", dvr_base_name(__FILE__), __LINE__);
        continue;
      }
      std::perror("hearbeat_send");
    } else {
      std::fprintf(stderr, "%s:%d,heartbeat timeout(%s:%d)\n", dvr_base_name(__FILE__), __LINE__, peer_text(s).c_str(),
                   ntohs(s->peer.sin_port));
    }
    s->broken = true;
  }
  close_broken_user_sessions();
}

// The text is cut to NET_MSG_BODY_MAX − 1 characters, so with its NUL the body stays within
// NET_MSG_BODY_MAX.
void send_systemlog_to_users(const char* text, user_session* except) {
  if (!s_ready || !text) return;
  uint8_t msg[NET_MSG_BUF_SIZE];
  const size_t len = std::min(std::strlen(text), NET_MSG_BODY_MAX - 1);
  std::string body(text, len);
  const size_t n = net_msg_build_text(msg, "SYSTEMLOG", "TEXT", body.c_str());
  send_to_users(msg, n, except);
}

void push_syslog_text(int code, user_session* except) {
  count([&](net_user_counts& c) {
    ++c.syslog_pushes;
    c.last_syslog_code = code;
  });
  // The counters above are updated even for codes that are not pushed.
  if (code >= SYSLOG_FIRST_LOGIN_CODE && code <= SYSLOG_LAST_LOGIN_CODE) return;
  char text[LOG_TEXT_SIZE] = {};
  get_syslog_text(code, text);
  // A code without a text pushes nothing.
  if (text[0] == '\0') return;
  send_systemlog_to_users(text, except);
}

void push_evelog_text(int type, int number) {
  count([&](net_user_counts& c) {
    ++c.evelog_pushes;
    c.last_evelog_type = type;
    c.last_evelog_number = number;
  });
  char text[LOG_TEXT_SIZE] = {};
  get_evelog_text(type, number, text);
  if (text[0] == '\0') return;
  send_systemlog_to_users(text, nullptr);
}

void push_text_to_users(const char* text) {
  count([&](net_user_counts& c) {
    ++c.text_pushes;
    c.last_text = text ? text : "";
  });
  send_systemlog_to_users(text, nullptr);
}

// Each camera has one character per line. Audio is shown only in UDP mode, and PTZ protocols only
// at admin level (other levels see '0'). Camera names end in BEL. For example, four cameras with
// video on 0 and 2 give "video:1010".
std::string user_channel_lines(int level) {
  std::string video(CONF_CAMS, '0'), audio(CONF_CAMS, '0'), ptz(CONF_CAMS, '0'), names;
  const bool udp = is_tcp_mode() == 0;
  // The config lock is held for the whole loop, so all the lines come from one consistent config.
  std::lock_guard<std::recursive_mutex> g(sysconf_mutex());
  const camera_conf* cam = getconf_camera_ptr();
  for (int i = 0; i < CONF_CAMS; ++i) {
    const camera_cam& c = cam->m_camera_config.cams[i];
    if (c.video == 1) video[i] = '1';
    if (udp && c.audio != 0) audio[i] = '1';
    if (level == NET_ID_ADMIN) ptz[i] = static_cast<char>('0' + cam->m_ptz_dev.cams[i].protocol);
    names += conf_text(c.title, sizeof c.title);
    names += '\x07';
  }
  return "video:" + video + "\r\naudio:" + audio + "\r\nptz:" + ptz + "\r\ncameraname:" + names + "\r\n";
}

// The head is built once per call; the channel lines are built per session, because the PTZ line
// depends on its level.
void dvr_announce() {
  count([](net_user_counts& c) { ++c.announces; });
  std::string version;
  {
    std::lock_guard<std::recursive_mutex> g(sysconf_mutex());
    const system_conf* sys = getconf_system_ptr();
    version = conf_text(sys->version, sizeof sys->version);
  }
  const std::string head = "encoder_number:" + std::to_string(CONF_CAMS) + "\r\nversion:" + version +
                           "\r\ntime:" + std::to_string(static_cast<int>(plat_time())) + "\r\n";
  for (user_session* s = s_head; s; s = s->next) {
    if (!s->socket.ok() || s->broken || user_busy(s) || !logged_in(s)) continue;
    const std::string body = head + user_channel_lines(user_level(s));
    uint8_t msg[NET_MSG_BUF_SIZE];
    const size_t n = net_msg_build_text(msg, "ANNOUNCE", "TEXT", body.c_str());
    if (user_send(s, msg, n) < 0) s->broken = true;
  }
  close_broken_user_sessions();
}

// ---- RTSP authorization --------------------------------------------------------------

size_t base64_decode(const char* in, uint8_t* out, size_t out_size) {
  if (out_size == 0) return 0;
  uint32_t acc = 0;
  int bits = 0;
  size_t n = 0;
  for (const char* p = in; *p && *p != '='; ++p) {
    const char c = *p;
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else
      continue;  // outside the alphabet: skipped
    acc = (acc << 6 | static_cast<uint32_t>(v)) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      if (n + 1 < out_size) out[n++] = static_cast<uint8_t>(acc >> bits & 0xFF);
    }
  }
  out[n] = 0;
  return n;
}

// The decoded bytes must equal "GUEST:" plus the user password exactly. An empty user password
// refuses every guest.
int check_guest_authorization(const char* text) {
  if (!text) return -1;
  uint8_t decoded[128];
  const size_t n = base64_decode(text, decoded, sizeof decoded);
  std::string user_pw;
  {
    std::lock_guard<std::recursive_mutex> g(sysconf_mutex());
    const net_mode_conf& m = getconf_network_ptr()->m_mode;
    user_pw = conf_text(m.user_passwd, sizeof m.user_passwd);
  }
  if (user_pw.empty()) return -1;
  const std::string want = "GUEST:" + user_pw;
  if (n != want.size() || std::memcmp(decoded, want.data(), n) != 0) return -1;
  std::fprintf(stderr, "guest connection : authorized\n");
  return 0;
}

// A credential that is not a guest credential must match the authority stored by a logged-in
// session (first NET_AUTHORITY_CMP characters) and come from the same IP. A guest reuses the first
// guest record with fewer than NET_GUEST_STREAMS streams; otherwise a new socketless record is
// made while fewer than NET_GUEST_MAX exist.
user_session* authorize_rtsp_client(const char* credential, uint32_t peer_ip) {
  if (!credential) return nullptr;
  if (check_guest_authorization(credential) != 0) {
    for (user_session* s = s_head; s; s = s->next) {
      if (user_level(s) == NET_ID_GUEST || s->authority[0] == '\0') continue;
      if (std::strncmp(s->authority, credential, NET_AUTHORITY_CMP) == 0 && s->peer.sin_addr.s_addr == peer_ip)
        return s;
    }
    return nullptr;
  }
  int guests = 0;
  for (user_session* s = s_head; s; s = s->next) {
    if (user_level(s) != NET_ID_GUEST) continue;
    ++guests;
    if (s->stream_count < NET_GUEST_STREAMS) return s;
  }
  if (guests >= NET_GUEST_MAX) return nullptr;
  user_session* s = alloc_user_session();
  if (!s) return nullptr;
  reset_record(s, NET_ID_GUEST, -1, nullptr);
  append(s);
  return s;
}

// Asks the controller to add or remove network sending of the recordings.
void net_encoder_cntl(int on) { send_message(on ? msg_rec_add_network_send : msg_rec_del_network_send, 0, 0, 0, 1); }

// ---- tests ---------------------------------------------------------------------------

net_user_counts net_user_get_counts() {
  // The counters are copied under their lock; the session count comes from s_open.
  net_user_counts c;
  {
    std::lock_guard<std::mutex> g(s_count_lock);
    c = s_counts;
  }
  c.sessions = s_open;
  return c;
}

// Releases sockets and records without log lines, logout pushes or fdset updates, then zeroes the
// counters. s_ready is left as it is.
void net_user_reset() {
  if (s_ready) {
    user_session* s = s_head;
    while (s) {
      user_session* next = s->next;
      if (s->socket.ok()) {
        s->socket.reset();
        --s_open;
      }
      unlink(s);
      free_user_session(s);
      s = next;
    }
  }
  std::lock_guard<std::mutex> g(s_count_lock);
  s_counts = {};
}

// The first record in use, for tests that walk the list.
user_session* net_user_first() { return s_head; }

// Sets or clears only the busy bit, without the fdset update that user_transfer_begin and
// user_transfer_end send.
void net_user_set_busy(user_session* s, bool busy) {
  if (busy)
    s->flags |= NET_USER_BUSY;
  else
    s->flags &= static_cast<uint8_t>(~NET_USER_BUSY);
}
