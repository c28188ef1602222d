// The RTSP control server on port P: live and search sessions of the remote
// clients.
//
// What exists: the session records (a pool of 96, the list of active ones
// and its mutex), the RTP transports they own (net_rtp), the live fan-out
// to every session of a channel, the per-channel bandwidth limits and the
// video states.  The requests themselves (DESCRIBE, SETUP, PLAY, ...) are
// not spoken yet: an accepted connection gets a session record, its bytes
// are read and left, and it is closed when its peer closes.
//
// Requests are handled on the session thread; the live transfer thread and
// the search threads walk the list under rtsp_list_mutex().
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <mutex>

#include "net_sessions.h"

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
  int32_t sock;  // RTSP socket, 0 = closed
  uint32_t id;
  char authorization[30];
  uint16_t cseq;
  user_session* owner;
  struct sockaddr_in peer;
  rtsp_transport_params tp;
  int32_t rtp_sock;   // 0 = none
  int32_t bandwidth;  // kbit/s asked for; 0 = no frames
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

// Per-channel bandwidth limits (bits per second, 0 = none).
void update_channel_bandwidth_limit(int ch);
void update_session_video_states(uint32_t vloss_mask);
int take_bandwidth_limit_change();
int get_channel_bandwidth_limit(int ch);
