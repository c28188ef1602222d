// The RTSP control server on port P: live and search sessions of the remote
// clients.
//
// A connection on P becomes a session record (a pool of 96; the 97th
// connection is closed unanswered).  Its requests -- DESCRIBE, SETUP, PLAY,
// PAUSE, TEARDOWN, GET_PARAMETER, SET_PARAMETER -- are read one per receive
// (at most 1280 bytes; a longer request closes the connection) and answered
// with "RTSP/1.0 200 OK" or "RTSP/1.0 401 Unauthorized" texts sent together
// with their terminating NUL byte.
//
// A client is known by the Authorization of its DESCRIBE: an authority token
// handed out on the user channel (from the same address) or the guest
// credentials.  Without one every request but TEARDOWN is answered
// Unauthorized; the third refused DESCRIBE closes the connection.  PTZ and
// preset commands need a session owned by a logged-in administrator.
//
// Requests are handled on the session thread; the live transfer thread and
// the search threads walk the list under rtsp_list_mutex().
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <mutex>

#include "net_sessions.h"
#include "plat_fs.h"

struct user_session;

constexpr int RTSP_SESSIONS = 96;

// Flag bits of rtsp_session::flags.
enum : uint8_t {
  RTSP_LIVE = 1u << 0,       // live session (else search)
  RTSP_RTP_TCP = 1u << 1,    // RTP over TCP (port P+2)
  RTSP_MULTICAST = 1u << 2,  // multicast transport, no socket of its own
  RTSP_AUDIO = 1u << 3,      // audio asked for
  RTSP_COUNTED = 1u << 4,    // counted as a connection of its channel
  RTSP_OPEN = 1u << 5,       // transport open
};

// Output buffer of an RTP-over-TCP transport: whole frames only.
constexpr int RTP_TCP_OUTBUF = 256 * 1024;

struct rtsp_transport_params {
  char protocol[10];
  char profile[10];
  char lower[10];
  char cast[15];
  char destination[27];
  int32_t interleaved_lo, interleaved_hi;
  int32_t append;
  int32_t ttl;
  int32_t layers;
  int32_t port_lo, port_hi;
  int32_t client_port_lo, client_port_hi;
  int32_t server_port_lo, server_port_hi;  // server_port_lo: the session's RTP port
  char ssrc[100];
  char mode[36];
};

struct rtsp_session {
  uint8_t flags;
  uint16_t index;  // place in the pool, fixed
  int16_t channel;
  plat_fd sock{-1};  // RTSP socket (closed: none)
  uint32_t id;
  char authorization[30];
  uint16_t cseq;
  user_session* owner;
  struct sockaddr_in peer;
  rtsp_transport_params tp;
  plat_fd rtp_sock{-1};  // RTP socket (closed: none)
  int32_t bandwidth;     // kbit/s asked for; 0 = no frames
  uint16_t rtp_seq;
  struct sockaddr_in rtp_dest;  // UDP destination, learned from the client's probe
  rtsp_session* next;
  rtsp_session* prev;

  // RTP over TCP (live thread, under the list mutex): bytes not yet written.
  uint8_t* out;
  uint32_t out_len;
  uint64_t full_since_ms;  // a frame did not fit since then (0: it fits)
  bool skip_frame;         // this frame is left out for this session
  bool wait_iframe;        // a frame was left out: the next one sent is an I frame
  uint32_t play_stamp;     // stored frames: stamp of the last one sent to this session

  // Session thread only.
  uint8_t auth_failures;  // DESCRIBEs refused so far
  bool counted_stream;    // owner's stream count holds this session
};

// The pool, the free queue, the empty list; once, on the session thread.
void init_rtsp_module();
// LOCAL_ADD_RTSP: takes over the accepted socket; the new session, or null
// when all 96 are in use (the socket is then closed).
rtsp_session* add_rtsp_session(int sock, const struct sockaddr_in* peer);
// Adds every RTSP and RTP socket to `set`; the highest descriptor added (-1
// for none).
int add_rtsp_fds(net_fdset* set);
// Serves the sessions whose sockets `set` reports readable while `count` is
// above 0; the count left.  An RTP socket: over UDP the client's one-byte
// probe (accepted from the RTSP client's own address only) names the
// destination and is echoed; over TCP anything readable closes the transport.
int rtsp_network_handler(const net_fdset* set, int count);
// Unlinks the session, closes its sockets and returns it to the pool.
void close_rtsp_session(rtsp_session* s);
// LOCAL_STOP_RTP: closes the RTP transport of every session.
void close_all_rtp_transports();
// Closes every RTSP session owned by the user session `owner` (closing).
void close_user_rtsp_sessions(user_session* owner);
// The session with this id, or null (session thread).
rtsp_session* find_rtsp_session_by_id(uint32_t id);
// The list mutex: held by every walk of the list from another thread.
std::recursive_mutex& rtsp_list_mutex();
// The first session of the list (follow `next`); hold the list mutex.
rtsp_session* rtsp_first_session();

// One packet of a live frame for every live session of `channel` that plays
// (bandwidth above 0) and has a transport.  The packet's sequence number is
// the session's.  first: the packet begins a frame of `frame_bytes` bytes on
// the wire (all its packets); iframe: that frame is an I frame (or audio).
struct rtp_chunk {
  int channel;
  int length;
  uint8_t* packet;
  bool first;
  bool iframe;
  uint32_t frame_bytes;
};
void send_live_rtp_chunk(const rtp_chunk* chunk);

// ---- requests (session thread) ---------------------------------------------------

// Handler results.
enum : int {
  RTSP_DONE = 0,
  RTSP_OTHER_SESSION = 3,  // the Session header names another session: unanswered
  RTSP_UNAUTHORIZED = 4,
  RTSP_SEND_FAILED = 12,
};
constexpr int RTSP_RECV_SIZE = 1280;
constexpr int RTSP_ANSWER_BODY = 1024;
constexpr int RTSP_MAX_AUTH_FAILURES = 3;

using rtsp_handler = int (*)(rtsp_session* s, const char* text, int len);
struct rtsp_method {
  const char* name;
  rtsp_handler handler;
};
// "DESCRIBE", "SETUP", "PLAY", "PAUSE", "TEARDOWN", "GET_PARAMETER",
// "SET_PARAMETER", then {null, null}.
extern const rtsp_method rtsp_method_table[];

// Runs the handler of the first method `text` begins with; other texts are
// ignored.  The handler's result (0 when ignored).
int dispatch_rtsp_request(rtsp_session* s, const char* text, int len);
int rtsp_describe(rtsp_session* s, const char* text, int len);
int rtsp_setup(rtsp_session* s, const char* text, int len);
int rtsp_play(rtsp_session* s, const char* text, int len);
int rtsp_pause(rtsp_session* s, const char* text, int len);
int rtsp_teardown(rtsp_session* s, const char* text, int len);
int rtsp_get_parameter(rtsp_session* s, const char* text, int len);
int rtsp_set_parameter(rtsp_session* s, const char* text, int len);

// Sends "RTSP/1.0 401 Unauthorized" (status 401) or "RTSP/1.0 200 OK" with
// CSeq, Date and the body (null or empty: none), with the terminating NUL.
// 200 when all was sent, else 12.
int send_rtsp_response(rtsp_session* s, const char* body, int status);
// The SDP text of a DESCRIBE answer for the session's kind and channel.
// The length written (at most size - 1).
int make_describe_sdp(const rtsp_session* s, char* out, int size);
// The PTZ protocol name shown in the SDP for a protocol number.
const char* rtsp_ptz_protocol_name(int protocol);
// One "ptzparam:" or "audioparam:" line of SET_PARAMETER (NUL-terminated,
// without its line end).  The status (200, 400); `reply` (at least
// RTSP_ANSWER_BODY bytes) gets the answer text or stays empty.
int parse_ptzparam(rtsp_session* s, const char* line, char* reply);
// "ptzparam: preset:list\r\n", "NN:name\x07" for every named preset of the
// channel, "\r\n"; the length written.
int make_preset_list(int ch, char* out, int size);

// SET_PARAMETER's camera commands for a channel: the PTZ control's ptz_cmd
// (network mode) and ptz_proc_power_ptz.
int rtsp_ptz_cmd(int ch, int code, int param);
int rtsp_ptz_power(int ch, int x, int y, int kind);

// ---- remote playback (user channel's PLAYSEARCH / PAUSESEARCH) -------------------

// Stores the bandwidth in every search session of `owner` whose channel is in
// `mask` (a negative bandwidth: each keeps its own) and asks the streaming
// thread to play each from `time` in `play_mode`.  The number of sessions
// asked.
int play_search_streams(user_session* owner, uint32_t mask, int play_mode, long time, int bandwidth);
// Asks the streaming thread to pause every search session of `owner`.
int pause_search_streams(user_session* owner);

// Per-channel bandwidth limits (bits per second, 0 = none).
void update_channel_bandwidth_limit(int ch);
void update_session_video_states(uint32_t vloss_mask);
int take_bandwidth_limit_change();
int get_channel_bandwidth_limit(int ch);
