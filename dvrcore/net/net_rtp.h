// RTP transport: frames on the wire as RTP packets, the RTP transports of the
// RTSP sessions (UDP, TCP on port P+2, multicast), the connection counts per
// channel, and the connections accepted on P+2.
//
// Packet: a 16-byte RTP header in network order (version 2, extension bit,
// payload type 97 video / 101 audio, time stamp in milliseconds, SSRC 0),
// the extension header (type 2 video first packet, 3 audio first packet, 1
// continuation; its length in 32-bit words) and the extension body in
// little-endian order, then the payload: the frame as stored (every packet
// with its 32-byte header) with the bytes of each 16-bit word swapped back.
// At most 1440 bytes per datagram or TCP write.
//
// Threads: transports are opened and closed on the session thread (and by
// the live thread when a send fails, under the list mutex); live frames are
// sent by the live transfer thread, stored frames by their streaming thread.
// The connection counts are atomics read by the recorder thread.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "mid_util_avpacket.h"
#include "net_sessions.h"

struct rtsp_session;
struct frame_group;

constexpr int RTP_MAX_PACKET = 1440;
constexpr int RTP_HEADER_SIZE = 16;
constexpr int RTP_PT_VIDEO = 97;
constexpr int RTP_PT_AUDIO = 101;
constexpr int RTP_EXT_CONT = 1;
constexpr int RTP_EXT_VIDEO = 2;
constexpr int RTP_EXT_AUDIO = 3;
constexpr int RTP_EXT_VIDEO_SIZE = 28;
constexpr int RTP_EXT_AUDIO_SIZE = 8;
constexpr int RTP_EXT_CONT_SIZE = 4;

// The RTP header in host order.
struct rtp_header {
  uint8_t vpxcc;  // 0x90
  uint8_t mpt;    // marker << 7 | payload type
  uint16_t seq;
  uint32_t ts;
  uint32_t ssrc;
  uint16_t ext_type;
  uint16_t ext_words;
};
static_assert(sizeof(rtp_header) == RTP_HEADER_SIZE, "16-byte RTP header");

// Extension bodies as sent (little-endian fields).
struct rtp_ext_video {
  uint8_t payload_len[4];
  uint8_t zero[16];
  uint8_t bits[4];  // picture type, audio, stored, alarm, motion, 1, rate, length
  uint8_t time_sec[4];
};
static_assert(sizeof(rtp_ext_video) == RTP_EXT_VIDEO_SIZE, "video extension");
static_assert(offsetof(rtp_ext_video, bits) == 20 && offsetof(rtp_ext_video, time_sec) == 24, "video extension");
struct rtp_ext_audio {
  uint8_t payload_len[4];
  uint8_t frame_len[2];
  uint8_t zero[2];
};
static_assert(sizeof(rtp_ext_audio) == RTP_EXT_AUDIO_SIZE, "audio extension");
struct rtp_ext_cont {
  uint8_t payload_len[4];
};
static_assert(sizeof(rtp_ext_cont) == RTP_EXT_CONT_SIZE, "continuation extension");

// ---- header and payload ----------------------------------------------------------

void set_rtp_header(rtp_header* h, int marker, int payload_type, uint32_t ts);
// ext_bytes: the extension body's length in bytes (28, 8 or 4).
void set_rtp_extension(rtp_header* h, int type, int ext_bytes);
// Writes the header into the first 16 bytes of `packet` in network order.
void rtp_header_to_network(const rtp_header* h, uint8_t* packet);
// Puts a sequence number into a packet already written.
void rtp_set_seq(uint8_t* packet, uint16_t seq);
// copy_swapped_pairs (swapping the stored words back) is mid_util_avpacket.h's.

// Video extension bit word.
uint32_t rtp_video_bits(int picture_type, bool audio, bool stored, bool alarm, bool motion, int rate,
                        uint32_t frame_len);

// A frame to packetise: pieces of stored bytes (the first begins with the
// frame's 32-byte header) of `total` bytes in all.
struct rtp_piece {
  const uint8_t* data;
  uint32_t length;    // bytes of the frame
  uint32_t readable;  // bytes the buffer holds from data on (>= length)
};
struct rtp_frame {
  int channel;
  const rtp_piece* pieces;
  int count;
  uint32_t total;
  int rate;            // frames per second (video)
  bool stored;         // stored frame (else live)
  bool whole;          // whole-frame mode: one header, then raw writes
  bool audio_flag;     // bit 2 of the video bits
  bool alarm, motion;  // bits 4 and 5
};
// Sends each packet built: (packet, length, first packet of the frame);
// a negative result ends the frame.
using rtp_sink = int (*)(void* ctx, uint8_t* packet, int length, bool first);
// Packetises the frame; the number of packets sent, or the sink's negative
// result.  frame_wire_bytes(): the bytes all its packets take.
int packetize_frame(const rtp_frame* f, rtp_sink sink, void* ctx);
uint32_t frame_wire_bytes(const rtp_frame* f);

// ---- transports (session thread) ---------------------------------------------------

// UDP transport (or multicast: no socket of its own).  0, or -1 when no
// socket could be had (the session stays without transport).
int open_rtp_udp(rtsp_session* s, int multicast);
// TCP transport on a connection of P+2 that named the session.  0, or -1
// (the caller closes the socket).
int attach_rtp_tcp(rtsp_session* s, int sock);
void close_rtp_transport(rtsp_session* s);
void rtp_transport_opened(rtsp_session* s);
int set_rtp_video_present(rtsp_session* s, int present);
void decrease_rtp_connection(rtsp_session* s);
// Counted connections of a channel; channel 16 or above: the total.
int get_rtp_connection_count(int ch);
// Live sessions with an open transport.
int get_rtp_live_streams();

// Sends to the session (UDP: without waiting, a full buffer loses the
// datagram; nothing before the destination is known).  The bytes sent, 0
// when the datagram was lost, -1 on failure.
int rtp_udp_sendto(rtsp_session* s, int length, const uint8_t* packet);
// Appends to the session's TCP output buffer and writes what the socket
// takes without waiting.  The bytes taken, -1 on failure.
int rtp_tcp_send(rtsp_session* s, int length, const uint8_t* packet);
// Appends to the session's TCP output buffer only (written by the next
// rtp_tcp_send or rtp_tcp_flush).  The bytes taken, 0 when it is full, -1 on
// failure.
int rtp_tcp_queue(rtsp_session* s, int length, const uint8_t* packet);
// Writes what the TCP output buffer holds without waiting; -1 on failure.
int rtp_tcp_flush(rtsp_session* s);

// ---- frames -------------------------------------------------------------------

// A live frame group, to the channel's multicast group or to every live
// session of the channel.
void send_live_av_frame(const frame_group* g);
// One empty video packet (the video-loss marker) per channel of the mask.
void send_vloss_info(uint32_t mask);
// A stored frame (one packet of pkt_frame_length bytes) to one session, paced
// by the frame's stamp against this session's previous one.  The buffer
// holds the packet as the stream file does, in whole 32-byte units
// (pkt_stored_length bytes): the last byte of an odd length is the partner
// byte behind the length.  Over TCP the frame's packets are queued whole in
// the session's output buffer (the caller sees that it has room) and written
// together.  The packets sent or the first failed send's result.
int send_stored_frame(int ch, rtsp_session* s, const uint8_t* packet, int whole);
// send_stored_frame without the write over TCP: the packets wait in the
// output buffer for the next rtp_tcp_flush (a bulk stream writes many frames
// at once).  Over UDP the same as send_stored_frame.
int queue_stored_frame(int ch, rtsp_session* s, const uint8_t* packet, int whole);
// One empty video packet with the session's next sequence number; a failed
// send closes the transport.
int send_empty_video_packet(rtsp_session* s);
// The empty video packet (44 bytes) with sequence number 0.
void build_empty_video_packet(uint8_t* out);

// ---- connections on P+2 ---------------------------------------------------------

// What the first line of a P+2 connection asks.
struct rtp_tcp_request {
  int kind;  // 0 more text needed, 1 "Session: N", 2 "Backup: channel=", -1 refused
  uint32_t session_id;
  int channel;      // 1-16
  long start, end;  // local times
};
// Parses the text received so far (n bytes, not NUL-terminated); `drained`:
// no more bytes are waiting.
rtp_tcp_request parse_rtp_tcp_request(const char* text, size_t n, bool drained);
// The answer to a backup request for the video standard and record size.
std::string rtp_backup_answer(int video_std, int rec_size);

// LOCAL_ADD_RTP_TCP: a connection accepted on P+2 waits (at most 16) for its
// first line, at most 5 s.
void rtp_tcp_connection_handler(int sock, const struct sockaddr_in* peer);
// Adds every waiting connection to `set`; the highest descriptor added (-1
// for none).  Connections waiting for more than 5 s are closed first.
int add_rtp_tcp_fds(net_fdset* set);
// Serves the waiting connections that `set` reports readable while `count` is
// above 0; the count left.
int rtp_tcp_network_handler(const net_fdset* set, int count);
