// The user channel on port P+1: the command connection of the PC clients.
//
// Every message in both directions is a 44-byte header (net_msg_header)
// beginning with 'S' 'V', followed by a text or binary body of at most 15360
// bytes.  Text bodies are CR LF lines; the recorder sends them with their
// terminating NUL counted (total = 44 + text length + 1).
//
// Sessions: a pool of 6 records shared by the connections and by up to 3
// guest records (which authorize RTSP clients presenting the guest
// credentials and have no socket).  At most 3 connections are served (6 with
// multicast); a further one is refused with a SYSTEMLOG "Access Denied(limit
// over)" and closed.
//
// Reading never blocks on one client: each session keeps what has arrived
// and a message is dispatched once it is whole, however TCP split it.  Until
// a login has succeeded only AUTHENTICATE is dispatched; anything else gets
// no answer.  Sending never blocks on one client for long: a send that cannot
// finish within about a second closes that connection, so no half message is
// ever followed by another.
//
// Threads: everything runs on the session thread, except that a file-transfer
// thread receives and sends on its own busy session (holding the session's
// mutex, and taking what the session thread had received after the command
// from the session's receive buffer), and
// net_encoder_cntl runs on whichever thread opens the first or closes the
// last live transport.  The list and the records are changed only by the
// session thread.
#pragma once

#include <netinet/in.h>
#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "net_sessions.h"
#include "plat_fs.h"

// ---- wire format ---------------------------------------------------------------------

// The 44-byte header; numbers little-endian (use the put/get helpers).
struct net_msg_header {
  char magic[2];          // 'S' 'V'
  uint8_t reserved0[2];   // 0
  uint8_t total[4];       // 44 + body length
  char command[24];       // ASCII, NUL-padded: "AUTHENTICATE", "DESCRIBE_OK", ...
  uint8_t param;          // BINARY continuation number, IMPORT_TRANSIMAGE's network flag; else 0
  uint8_t reserved1;      // 0
  char content_type[10];  // "TEXT", "BINARY", or empty
};
static_assert(sizeof(net_msg_header) == 44, "net_msg_header is 44 bytes");
static_assert(offsetof(net_msg_header, magic) == 0, "magic");
static_assert(offsetof(net_msg_header, reserved0) == 2, "reserved0");
static_assert(offsetof(net_msg_header, total) == 4, "total");
static_assert(offsetof(net_msg_header, command) == 8, "command");
static_assert(offsetof(net_msg_header, param) == 32, "param");
static_assert(offsetof(net_msg_header, reserved1) == 33, "reserved1");
static_assert(offsetof(net_msg_header, content_type) == 34, "content_type");

constexpr size_t NET_MSG_HEADER_SIZE = 44;
constexpr size_t NET_MSG_BODY_MAX = 15360;
constexpr size_t NET_MSG_BUF_SIZE = NET_MSG_HEADER_SIZE + NET_MSG_BODY_MAX;  // 15404

// Builds a message into `out` (at least 44 + body_len bytes): header with
// `command`, `content_type` (null: empty) and `param`, then the body.  The
// total length.
size_t net_msg_build(uint8_t* out, const char* command, const char* content_type, const void* body, size_t body_len,
                     uint8_t param = 0);
// A text message: the body is `text` with its NUL counted.
size_t net_msg_build_text(uint8_t* out, const char* command, const char* content_type, const char* text);
uint32_t net_msg_total(const uint8_t* header);

// ---- sessions ------------------------------------------------------------------------

// User levels (high four bits of the flag byte).
enum net_user_level : uint8_t {
  NET_ID_NONE = 0,   // connected, not logged in
  NET_ID_ADMIN = 1,  // logged in as ADMIN
  NET_ID_USER = 2,   // logged in as USER
  NET_ID_GUEST = 3,  // guest record: authorizes RTSP clients, no socket
};
constexpr uint8_t NET_USER_BUSY = 0x08;  // the socket belongs to a file-transfer thread

constexpr int NET_USER_POOL = 6;
constexpr int NET_USER_LIMIT = 3;            // connections without multicast
constexpr int NET_USER_LIMIT_MULTICAST = 6;  // with multicast
constexpr int NET_GUEST_MAX = 3;
constexpr int NET_GUEST_STREAMS = 16;  // a guest record serves fewer
constexpr int NET_USER_IDLE_S = 61;    // heartbeat drops a client silent this long
constexpr int NET_AUTHORITY_CMP = 30;  // characters of `authority` compared

struct user_session {
  uint8_t flags;       // level << 4 | busy
  uint8_t index;       // place in the pool, fixed
  plat_fd socket{-1};  // the connection (closed: none)
  int32_t conflict_count;
  int32_t stream_count;
  struct sockaddr_in peer;
  char authority[32];
  struct timeval last_recv;
  user_session* next;
  user_session* prev;
  std::mutex lock;  // every send and receive on the socket
  // A send to it could not finish, or it was closed while busy: closed by
  // the next sweep (once no longer busy), sent nothing more meanwhile
  // (session thread only).
  bool broken;
  // Bytes received and not yet dispatched (session thread only; while the
  // session is busy, its transfer thread's).
  uint8_t rx[NET_MSG_BUF_SIZE];
  size_t rx_len;
};

inline int user_level(const user_session* s) { return s->flags >> 4; }
inline bool user_busy(const user_session* s) { return (s->flags & NET_USER_BUSY) != 0; }

// The pool and the empty list; once, on the session thread.
void init_user_module();

// One send / receive on the session's socket under its mutex.  user_send sends
// the whole buffer or fails: -1 with errno EAGAIN when nothing could be sent
// within the send time-out, -1 with errno EPIPE when only part was sent (the
// connection is then unusable).
ssize_t user_send(user_session* s, const void* buf, size_t len);
ssize_t user_recv(user_session* s, void* buf, size_t len);

// Adds the socket of every record with a socket that is not busy to `set`;
// the highest descriptor added (-1 for none).
int get_user_maxfds(net_fdset* set);
// LOCAL_ADD_USER: the new record, or null when the connection was refused
// (limit reached or pool empty; the socket is then closed).
user_session* add_user_session(int sock, const struct sockaddr_in* peer);
// Closes a session: network-log line, logout entry in the system log and
// its push to the others, then the socket, the session's RTSP sessions and
// the record.  A guest record makes no entry and stays.  A busy session's
// connection is cut at once and the rest waits until its transfer thread
// hands it back (user_transfer_end).
void close_user_session(user_session* s);
// LOCAL_CLOSE_USERS.
void close_all_user_sessions();
// Closes the sessions a send found broken (each close may break another
// with its logout push); the session thread runs it after every pass.
void close_broken_user_sessions();

// Serves the sessions whose sockets `set` reports readable while `count` is
// above 0; the count left.
int user_network_handler(const net_fdset* set, int count);
// Dispatches one whole message of `len` bytes.  0 when dispatched (or an
// unknown command), -1 when dropped.
int user_session_proc(user_session* s, const uint8_t* msg, size_t len);

// File transfers (net_filexfer.h), on the session thread.  begin: the
// session becomes busy (its socket leaves the read set and belongs to the
// transfer thread; heartbeats, announcements and pushes pass it over).  end:
// the transfer thread has let go of it; the session is read again, a close
// asked for meanwhile is carried out, and (with `read_on`) commands that
// followed the file in the receive buffer are carried out.  1 when the
// session was closed, else 0.
void user_transfer_begin(user_session* s);
int user_transfer_end(user_session* s, bool read_on);
// The transfer thread of a busy session: takes up to `max` bytes that the
// session thread had already received after the command (the first bytes of
// the file).  The bytes taken.
size_t user_take_pending(user_session* s, void* buf, size_t max);

// AUTHENTICATE.  0 after SUCCESS, -1 otherwise.
int dvr_authenticate_ok(user_session* s, const char* content_type, const char* body, size_t len);
// Whether an administrator is logged in.
bool has_admin_session();
// Whether a logged-in administrator's connection comes from this IPv4 address
// (network order).  Session thread.
bool has_admin_session_from(uint32_t ip);
// Sends the first admin session a SYSTEMLOG "Network Change" and closes it;
// 0, or -1 when there was none.
int disconnect_prev_admin();

// LOCAL_HEARTBEAT: "HEARTBEAT" {"time:%d\r\n"} to every connection; one
// silent for NET_USER_IDLE_S seconds or more is closed.
void send_heartbeat_packet();
// SYSTEMLOG {text} to every logged-in session but `except` (null: all).
void send_systemlog_to_users(const char* text, user_session* except);
// LOCAL_SYSTEM_LOG, LOCAL_EVENT_LOG, LOCAL_TEXT.
void push_syslog_text(int code, user_session* except);
void push_evelog_text(int type, int number);
void push_text_to_users(const char* text);
// ANNOUNCE to every logged-in session that is not busy.
void dvr_announce();
// The channel lines of ANNOUNCE and DESCRIBE_OK for a session of `level`.
std::string user_channel_lines(int level);

// The record that authorizes an RTSP client presenting `credential` from
// `peer_ip` (network order): a guest record for the guest credentials, else
// the session that was handed this authority token from that address.  Null
// when none.
user_session* authorize_rtsp_client(const char* credential, uint32_t peer_ip);
// 0 when `text` is the guest credentials (base64 of "GUEST:" and the user
// password; never with an empty password), else -1.
int check_guest_authorization(const char* text);
// Base64 (RFC 4648 alphabet; other characters skipped, '=' ends the data)
// into `out` (at most out_size - 1 bytes, NUL-terminated); the bytes decoded.
size_t base64_decode(const char* in, uint8_t* out, size_t out_size);

// Posts msg_rec_add_network_send (on) or msg_rec_del_network_send (off) to
// the recorder, waiting for queue room.
void net_encoder_cntl(int on);
