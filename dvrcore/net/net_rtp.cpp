/*
 * Sends RTP for the RTSP sessions and the live feed. packetize_frame splits a frame made of pieces
 * into a first packet carrying a video or audio extension, followed by continuation packets, and
 * hands each one to a sink: multicast, the live chunk path, or one session's UDP or TCP transport.
 * Per-channel connection counts, their bitmask and their total are kept, and the live-stream count
 * switches the encoder on with the first live stream and off with the last. TCP connections on P+2
 * are held until their first line either names an RTSP session, which then takes the socket as its
 * RTP-over-TCP transport, or asks for a backup span, which is answered and passed to the backup
 * thread. Connections that are full, expired, malformed or refused are closed.
 */
#include "net_rtp.h"

#include <arpa/inet.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "main_sysconf.h"
#include "main_sysstat.h"
#include "mid_util_avpacket.h"
#include "mid_util_channels.h"
#include "mid_util_trace.h"
#include "net_connect.h"
#include "net_multicast.h"
#include "net_rtp_testing.h"
#include "net_rtsp.h"
#include "net_search_backup.h"
#include "net_user.h"
#include "net_xfer.h"
#include "plat_clock.h"
#include "plat_endian.h"
#include "plat_fs.h"
#include "plat_net.h"

namespace {
// At most 16 connections wait at once. rtp_tcp_connection_handler closes any further one
// immediately.
constexpr int WAITING_MAX = 16;
// A connection that has not sent a complete first line within 5000 ms is closed by
// add_rtp_tcp_fds.
constexpr uint64_t WAITING_MS = 5000;

// Connection accounting.
std::atomic<int> s_conn_ch[DVR_CHANNELS];
// Bit ch is set while s_conn_ch[ch] is at least 1.
std::atomic<uint32_t> s_conn_mask{0};
std::atomic<int> s_conn_total{0};
// The first live stream opened calls net_encoder_cntl(1), and closing the last one calls
// net_encoder_cntl(0).
std::atomic<int> s_live_streams{0};

// Connections of P+2 waiting for their first line (session thread).
struct waiting_conn {
  int sock;
  struct sockaddr_in peer;
  // Monotonic milliseconds at accept, used for the WAITING_MS expiry.
  uint64_t since_ms;
  // Bytes received so far. The reads keep this under 512 bytes while the connection waits.
  std::string text;
};
std::mutex s_wait_lock;  // the session thread changes the list; tests read the counts
std::vector<waiting_conn> s_waiting;
int s_added = 0;
long s_bytes_read = 0;
int s_backup_answers = 0;

// The caller holds s_wait_lock. The caller must not advance its index afterwards, because erase
// shifts the next entry into slot k.
void close_waiting_at(size_t k) {
  ::close(s_waiting[k].sock);
  s_waiting.erase(s_waiting.begin() + static_cast<long>(k));
}

// A session whose channel is out of range is counted against channel 0.
int channel_of(const rtsp_session* s) { return s->channel >= 0 && s->channel < DVR_CHANNELS ? s->channel : 0; }

bool video_on(int ch) {
  std::lock_guard<std::recursive_mutex> g(sysconf_mutex());
  return getconf_camera_ptr()->m_camera_config.cams[ch].video == 1;
}

// RTSP_COUNTED marks the session so that set_rtp_video_present and close_rtp_transport undo the
// count exactly once.
void count_connection(rtsp_session* s) {
  const int ch = channel_of(s);
  s->flags |= RTSP_COUNTED;
  ++s_conn_ch[ch];
  s_conn_mask.fetch_or(1u << ch);
  ++s_conn_total;
}

// Two digits at p as a number, -1 when they are not digits.
int two(const char* p) {
  // For example, "07" gives 7, and "7a" gives -1.
  if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return -1;
  return (p[0] - '0') * 10 + (p[1] - '0');
}

// YYYYMMDD?hhmmss as a local time; -1 when it is not one.
long parse_backup_time(const char* p, size_t n) {
  // The year comes from two digit pairs (y1*100+y2). Character 8 may be any non-digit separator.
  // Any field out of range refuses the text.
  if (n < 15) return -1;
  const int y1 = two(p), y2 = two(p + 2), mo = two(p + 4), d = two(p + 6), h = two(p + 9), mi = two(p + 11),
            se = two(p + 13);
  if (y1 < 0 || y2 < 0 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || se < 0 ||
      se > 59 || (p[8] >= '0' && p[8] <= '9'))
    return -1;
  struct tm tm = {};
  tm.tm_year = y1 * 100 + y2 - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = se;
  // With tm_isdst set to -1, mktime decides itself whether daylight saving applies.
  tm.tm_isdst = -1;
  const time_t t = mktime(&tm);
  // mktime normalises an impossible day, such as the 31st of a 30-day month, into the next month.
  // tm_mday then differs from d and the time is refused.
  if (t == static_cast<time_t>(-1) || tm.tm_mday != d) return -1;
  return static_cast<long>(t);
}

// live_sink uses channel, multicast, iframe and frame_bytes. session_sink uses session, tcp, whole
// and queue.
struct sink_ctx {
  int channel;
  bool multicast;
  bool iframe;
  uint32_t frame_bytes;
  rtsp_session* session;  // stored frames: the one receiver
  bool tcp;
  bool whole;
  bool queue;  // TCP: queue the packets only (the caller writes them)
};

// This always answers 0, so a failed send never stops the frame's remaining packets.
int live_sink(void* p, uint8_t* packet, int length, bool first) {
  const sink_ctx* c = static_cast<const sink_ctx*>(p);
  if (c->multicast) {
    multicast_sendto(c->channel, packet, length);
    return 0;
  }
  const rtp_chunk chunk = {c->channel, length, packet, first, c->iframe, c->frame_bytes};
  send_live_rtp_chunk(&chunk);
  return 0;
}

int session_sink(void* p, uint8_t* packet, int length, bool first) {
  sink_ctx* c = static_cast<sink_ctx*>(p);
  rtsp_session* s = c->session;
  // Whole-frame mode: the writes after the first carry no header.
  if (first || !c->whole) rtp_set_seq(packet, s->rtp_seq++);
  // queue only appends to the session's TCP buffer. tcp appends and flushes. Otherwise the packet
  // goes out as a UDP datagram.
  const int r = c->queue ? rtp_tcp_queue(s, length, packet)
                : c->tcp ? rtp_tcp_send(s, length, packet)
                         : rtp_udp_sendto(s, length, packet);
  // Positive byte counts are folded to 0, so packetize_frame stops only on a negative result.
  return r < 0 ? r : 0;
}
}  // namespace

// ---- header and payload ----------------------------------------------------------

void set_rtp_header(rtp_header* h, int marker, int payload_type, uint32_t ts) {
  // 0x90 is RTP version 2 with the extension bit set, with no padding and no CSRCs. The sequence
  // number is not set here.
  h->vpxcc = 0x90;
  // The marker is the top bit of the second byte, and the payload type takes its low 7 bits.
  h->mpt = static_cast<uint8_t>((marker ? 0x80 : 0) | (payload_type & 0x7F));
  h->ts = ts;
  h->ssrc = 0;
}

void set_rtp_extension(rtp_header* h, int type, int ext_bytes) {
  h->ext_type = static_cast<uint16_t>(type);
  // The extension length is counted in 32-bit words, so ext_bytes is expected to be a multiple of
  // 4.
  h->ext_words = static_cast<uint16_t>(ext_bytes / 4);
}

// This writes the fixed 12 bytes plus the 4-byte extension header in big-endian order.
void rtp_header_to_network(const rtp_header* h, uint8_t* p) {
  p[0] = h->vpxcc;
  p[1] = h->mpt;
  put_be16(p + 2, h->seq);
  put_be32(p + 4, h->ts);
  put_be32(p + 8, h->ssrc);
  put_be16(p + 12, h->ext_type);
  put_be16(p + 14, h->ext_words);
}

// The sequence number occupies bytes 2 and 3 of a packet already in network order.
void rtp_set_seq(uint8_t* packet, uint16_t seq) { put_be16(packet + 2, seq); }

uint32_t rtp_video_bits(int picture_type, bool audio, bool stored, bool alarm, bool motion, int rate,
                        uint32_t frame_len) {
  // The rate is at least 1 and is kept to 6 bits.
  const uint32_t r = rate < 1 ? 1u : static_cast<uint32_t>(rate) & 0x3F;
  // Bits 0-1 hold the picture type, bits 2-5 hold audio, stored, alarm and motion, bit 7 is always
  // set, bits 8-13 hold the rate and bits 14-31 hold the frame length. For example, type 1, rate
  // 25 and 1000 bytes with no flags give 0xFA1981.
  return (static_cast<uint32_t>(picture_type) & 3) | (audio ? 1u << 2 : 0) | (stored ? 1u << 3 : 0) |
         (alarm ? 1u << 4 : 0) | (motion ? 1u << 5 : 0) | (1u << 7) | (r << 8) | ((frame_len & 0x3FFFF) << 14);
}

namespace {
// Copies `n` bytes of the frame from position `pos` onwards, swapped.  The
// pieces of a frame split at even offsets, so no pair is split.
void gather(const rtp_frame* f, int* piece, uint32_t* off, uint8_t* dst, uint32_t n) {
  // The cursor (piece, off) persists across calls, so each packet continues exactly where the
  // previous one stopped.
  while (n > 0 && *piece < f->count) {
    const rtp_piece& pc = f->pieces[*piece];
    const uint32_t take = std::min(n, pc.length - *off);
    copy_swapped_pairs(dst, pc.data + *off, take, pc.readable - *off);
    dst += take;
    n -= take;
    *off += take;
    // Once a piece is used up, the cursor moves to the start of the next one.
    if (*off == pc.length) {
      ++*piece;
      *off = 0;
    }
  }
}

void gather_raw(const rtp_frame* f, int* piece, uint32_t* off, uint8_t* dst, uint32_t n) {
  gather(f, piece, off, dst, n);
}
}  // namespace

// With T frame bytes, the first packet carries min(RTP_MAX_PACKET minus its header, T) bytes. The
// rest is split into steps that each add a continuation header, except in whole mode, where no
// further headers are sent.
uint32_t frame_wire_bytes(const rtp_frame* f) {
  if (f->total == 0) return 0;
  const uint8_t* h = f->pieces[0].data;
  const bool video = (pkt_start_code(h) & 0xFFFFFFF0u) == PKT_VIDEO_START;
  const uint32_t first_hdr = RTP_HEADER_SIZE + (video ? RTP_EXT_VIDEO_SIZE : RTP_EXT_AUDIO_SIZE);
  const uint32_t first = std::min<uint32_t>(RTP_MAX_PACKET - first_hdr, f->total);
  const uint32_t rest = f->total - first;
  const uint32_t step = f->whole ? RTP_MAX_PACKET : RTP_MAX_PACKET - RTP_HEADER_SIZE - RTP_EXT_CONT_SIZE;
  // This is ceiling division, so a remainder of 0 needs no continuation packets.
  const uint32_t n = (rest + step - 1) / step;
  return first_hdr + f->total + (f->whole ? 0 : n * (RTP_HEADER_SIZE + RTP_EXT_CONT_SIZE));
}

int packetize_frame(const rtp_frame* f, rtp_sink sink, void* ctx) {
  // A frame that is empty, or shorter than the packet header within its first piece, produces no
  // packets and returns 0.
  if (f->count < 1 || f->total < PKT_HEADER_SIZE || f->pieces[0].length < PKT_HEADER_SIZE) return 0;
  const uint8_t* hdr = f->pieces[0].data;
  const bool video = (pkt_start_code(hdr) & 0xFFFFFFF0u) == PKT_VIDEO_START;
  const int pt = video ? RTP_PT_VIDEO : RTP_PT_AUDIO;
  // The 45 kHz stamp becomes milliseconds: for example, 90000 gives 2000.
  const uint32_t ts = pkt_stamp_45k(hdr) / 45;
  const uint32_t frame_len = f->total;
  uint8_t pkt[RTP_MAX_PACKET];
  int piece = 0;
  uint32_t off = 0;

  int h = RTP_HEADER_SIZE + (video ? RTP_EXT_VIDEO_SIZE : RTP_EXT_AUDIO_SIZE);
  uint32_t c = std::min<uint32_t>(RTP_MAX_PACKET - h, frame_len);
  uint32_t left = frame_len - c;
  gather(f, &piece, &off, pkt + h, c);
  rtp_header rh = {};
  // The marker is set on the first packet in whole mode, or when the frame fits in that one
  // packet.
  set_rtp_header(&rh, f->whole || left == 0, pt, ts);
  // In whole mode the first packet announces the whole frame length, because the writes that
  // follow carry no header. Otherwise it announces only this packet's payload.
  const uint32_t announced = f->whole ? frame_len : c;
  if (video) {
    set_rtp_extension(&rh, RTP_EXT_VIDEO, RTP_EXT_VIDEO_SIZE);
    rtp_ext_video* e = reinterpret_cast<rtp_ext_video*>(pkt + RTP_HEADER_SIZE);
    std::memset(e, 0, sizeof(*e));
    put_le32(e->payload_len, announced);
    put_le32(e->bits,
             rtp_video_bits(pkt_picture_type(hdr), f->audio_flag, f->stored, f->alarm, f->motion, f->rate, frame_len));
    put_le32(e->time_sec, pkt_time_sec(hdr));
  } else {
    set_rtp_extension(&rh, RTP_EXT_AUDIO, RTP_EXT_AUDIO_SIZE);
    rtp_ext_audio* e = reinterpret_cast<rtp_ext_audio*>(pkt + RTP_HEADER_SIZE);
    std::memset(e, 0, sizeof(*e));
    put_le32(e->payload_len, announced);
    // Only 14 bits of the audio frame length are kept.
    put_le16(e->frame_len, frame_len & 0x3FFF);
  }
  rtp_header_to_network(&rh, pkt);
  int sent = 0;
  // A negative sink result ends the frame at once and is returned.
  int r = sink(ctx, pkt, h + static_cast<int>(c), true);
  if (r < 0) return r;
  ++sent;
  while (left > 0) {
    // In whole mode the remaining bytes go out raw, up to RTP_MAX_PACKET at a time, with no header
    // at all.
    if (f->whole) {
      c = std::min<uint32_t>(RTP_MAX_PACKET, left);
      gather_raw(f, &piece, &off, pkt, c);
      left -= c;
      r = sink(ctx, pkt, static_cast<int>(c), false);
    } else {
      h = RTP_HEADER_SIZE + RTP_EXT_CONT_SIZE;
      c = std::min<uint32_t>(RTP_MAX_PACKET - h, left);
      gather(f, &piece, &off, pkt + h, c);
      left -= c;
      set_rtp_header(&rh, left == 0, pt, ts);
      set_rtp_extension(&rh, RTP_EXT_CONT, RTP_EXT_CONT_SIZE);
      // The sequence number stays 0 here. session_sink and multicast_sendto write the real number
      // into bytes 2-3.
      rh.seq = 0;
      rtp_header_to_network(&rh, pkt);
      // The continuation extension carries this packet's payload length, little-endian.
      put_le32(pkt + RTP_HEADER_SIZE, c);
      r = sink(ctx, pkt, h + static_cast<int>(c), false);
    }
    if (r < 0) return r;
    ++sent;
  }
  // The result is the number of packets handed to the sink.
  return sent;
}

// ---- transports --------------------------------------------------------------------

int open_rtp_udp(rtsp_session* s, int multicast) {
  // Any earlier transport of the session is closed first, so its counts and flags are undone
  // before the new one is counted.
  close_rtp_transport(s);
  // A multicast session gets no socket of its own. It only marks itself and is counted.
  if (multicast) {
    s->flags |= RTSP_MULTICAST;
    rtp_transport_opened(s);
    s->flags &= ~RTSP_RTP_TCP;
    return 0;
  }
  plat_fd fd(::socket(AF_INET, SOCK_DGRAM, 0));
  if (!fd.ok()) {
    std::perror("open_rtp_udp-socket()");
    return -1;
  }
  // Setting SO_SNDBUF to zero asks for the smallest send buffer the kernel allows.
  const int one = 1, zero = 0;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(plat_net_bind_addr());
  // The socket binds the session's server port on the platform's bind address.
  a.sin_port = htons(static_cast<uint16_t>(s->tp.server_port_lo));
  if (plat_bind(fd.get(), &a) != 0) {
    std::printf("*.*.*.*:%d\n", s->tp.server_port_lo);
    std::perror("open_rtp_udp-bind()");
    return -1;
  }
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDBUF, &zero, sizeof(zero));
  s->flags &= ~RTSP_MULTICAST;
  s->rtp_sock = std::move(fd);
  // rtp_dest stays cleared until filled elsewhere. Until then rtp_udp_sendto sends nothing and
  // answers 0.
  std::memset(&s->rtp_dest, 0, sizeof(s->rtp_dest));
  send_fdset_update();
  rtp_transport_opened(s);
  s->flags &= ~RTSP_RTP_TCP;
  return 0;
}

// The socket gets a 4 s send timeout, a zero linger that resets the connection on close, and a
// 5760-byte send buffer. If any option fails, -1 is returned and the caller still owns the socket.
int attach_rtp_tcp(rtsp_session* s, int sock) {
  close_rtp_transport(s);
  const struct timeval tv = {4, 0};
  const struct linger lg = {1, 0};
  const int sndbuf = 5760, one = 1;
  if (::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv)) != 0) {
    std::perror("setsockopt(SO_SNDTIMEO)");
    return -1;
  }
  if (::setsockopt(sock, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg)) != 0) {
    std::perror("setsockopt(SO_LINGER)");
    return -1;
  }
  if (::setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof(sndbuf)) != 0) {
    std::perror("setsockopt(SO_SNDBUF)");
    return -1;
  }
  if (::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0) {
    std::perror("setsockopt(SO_REUSEADDR)");
    return -1;
  }
  // The buffer and socket are swapped under the RTSP list mutex, the same one close_rtp_transport
  // takes.
  std::lock_guard<std::recursive_mutex> g(rtsp_list_mutex());
  // The output buffer is allocated once per session and is then reused by later attaches.
  if (!s->out) s->out = new uint8_t[RTP_TCP_OUTBUF];
  s->out_len = 0;
  s->full_since_ms = 0;
  s->skip_frame = false;
  s->wait_iframe = true;  // the stream starts at an I frame
  rtp_transport_opened(s);
  s->flags |= RTSP_RTP_TCP;
  s->rtp_sock.reset(sock);
  send_fdset_update();
  return 0;
}

// The first live stream turns the encoder on. The current video-loss mask is fed to the live feed
// at once, so viewers get the markers without waiting for a change.
void rtp_transport_opened(rtsp_session* s) {
  const int ch = channel_of(s);
  if (s->flags & RTSP_LIVE) {
    if (s_live_streams.fetch_add(1) == 0) net_encoder_cntl(1);
    const uint32_t vloss = static_cast<uint32_t>(getstat_vloss_mask());
    if (vloss) {
      const dvr_message m = {msg_evt_video_loss, vloss, 0, 0};
      feed_live_frame(&m);
    }
  }
  // The session is counted only when its camera's video is on and the channel has no video loss.
  // Otherwise it stays uncounted until set_rtp_video_present counts it.
  if (video_on(ch) && !(getstat_vloss_mask() & (1 << ch)))
    count_connection(s);
  else
    s->flags &= ~RTSP_COUNTED;
  s->flags |= RTSP_OPEN;
}

// The result is 1 when the session's counted state changed, else 0. Sessions that are not open are
// left alone.
int set_rtp_video_present(rtsp_session* s, int present) {
  if (!(s->flags & RTSP_OPEN)) return 0;
  if (present && !(s->flags & RTSP_COUNTED)) {
    count_connection(s);
    return 1;
  }
  if (!present && (s->flags & RTSP_COUNTED)) {
    const int ch = channel_of(s);
    s->flags &= ~RTSP_COUNTED;
    // The channel's mask bit is cleared once its count drops below 1.
    if (--s_conn_ch[ch] < 1) s_conn_mask.fetch_and(~(1u << ch));
    --s_conn_total;
    return 1;
  }
  return 0;
}

// This clears RTSP_OPEN but not RTSP_COUNTED. close_rtp_transport clears that flag itself after
// calling here.
void decrease_rtp_connection(rtsp_session* s) {
  const int ch = channel_of(s);
  DVR_ASSERT(s_conn_ch[ch].load() > 0);
  if (--s_conn_ch[ch] < 1) s_conn_mask.fetch_and(~(1u << ch));
  --s_conn_total;
  s->flags &= ~RTSP_OPEN;
}

void close_rtp_transport(rtsp_session* s) {
  std::lock_guard<std::recursive_mutex> g(rtsp_list_mutex());
  // Multicast sessions have no socket of their own to close. A non-multicast session without a
  // socket has nothing open, so the function returns.
  if (!(s->flags & RTSP_MULTICAST)) {
    if (!s->rtp_sock.ok()) return;
    s->rtp_sock.reset();
    s->out_len = 0;
    send_fdset_update();
  }
  if (s->flags & RTSP_OPEN) {
    // Closing the last live stream turns the encoder off.
    if ((s->flags & RTSP_LIVE) && s_live_streams.fetch_sub(1) == 1) net_encoder_cntl(0);
    if (s->flags & RTSP_COUNTED) {
      decrease_rtp_connection(s);
      s->flags &= ~RTSP_COUNTED;
    }
    s->flags &= ~(RTSP_OPEN | RTSP_MULTICAST);
  }
}

// A negative channel gives 0. DVR_CHANNELS or above gives the total over all channels.
int get_rtp_connection_count(int ch) {
  if (ch < 0) return 0;
  return ch >= DVR_CHANNELS ? s_conn_total.load() : s_conn_ch[ch].load();
}

int get_rtp_live_streams() { return s_live_streams.load(); }

int rtp_udp_sendto(rtsp_session* s, int length, const uint8_t* packet) {
  if (!s->rtp_sock.ok()) return -1;
  if (s->rtp_dest.sin_family != AF_INET || s->rtp_dest.sin_port == 0) return 0;  // no probe yet
  const ssize_t r = plat_sendto(s->rtp_sock.get(), packet, static_cast<size_t>(length), MSG_DONTWAIT, &s->rtp_dest);
  if (r >= 0) return static_cast<int>(r);
  // A momentarily full buffer counts as nothing sent (0) rather than a failure.
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) return 0;
  return -1;
}

// Sends as much of the queue as the socket takes without blocking. EAGAIN leaves the rest queued
// for a later flush, and EINTR retries.
int rtp_tcp_flush(rtsp_session* s) {
  if (!s->rtp_sock.ok()) return -1;
  while (s->out_len > 0) {
    const ssize_t r = ::send(s->rtp_sock.get(), s->out, s->out_len, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (r < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
      if (errno == EINTR) continue;
      std::printf("%s,%d:ch%d:send(%d,%u)=%d(%d)\n", dvr_base_name(__FILE__), __LINE__, s->channel, s->rtp_sock.get(),
                  s->out_len, static_cast<int>(r), errno);
      return -1;
    }
    // Whatever was not sent moves to the front of the buffer.
    std::memmove(s->out, s->out + r, s->out_len - static_cast<uint32_t>(r));
    s->out_len -= static_cast<uint32_t>(r);
  }
  return 0;
}

int rtp_tcp_queue(rtsp_session* s, int length, const uint8_t* packet) {
  if (!s->rtp_sock.ok() || !s->out) return -1;
  // When the packet does not fit, a flush is tried first. If it still does not fit, the packet is
  // dropped and 0 is returned.
  if (s->out_len + static_cast<uint32_t>(length) > RTP_TCP_OUTBUF) {
    if (rtp_tcp_flush(s) < 0) return -1;
    if (s->out_len + static_cast<uint32_t>(length) > RTP_TCP_OUTBUF) return 0;  // lost
  }
  std::memcpy(s->out + s->out_len, packet, static_cast<size_t>(length));
  s->out_len += static_cast<uint32_t>(length);
  return length;
}

// A dropped packet (0) passes through without a flush.
int rtp_tcp_send(rtsp_session* s, int length, const uint8_t* packet) {
  const int r = rtp_tcp_queue(s, length, packet);
  if (r <= 0) return r;
  return rtp_tcp_flush(s) < 0 ? -1 : length;
}

// ---- frames -------------------------------------------------------------------

void send_live_av_frame(const frame_group* g) {
  // Pieces are taken from the group's buffers and clipped to frame_len. For example, 5000 bytes
  // over two 4096-byte buffers give pieces of 4096 and 904.
  rtp_piece pieces[XFER_GROUP_PACKETS];
  uint32_t left = g->frame_len;
  int n = 0;
  for (int k = 0; k < g->count && left > 0; ++k) {
    const vbuf* b = g->vb[k];
    const uint32_t len = std::min(b->length, left);
    pieces[n++] = {b->data + b->offset, len, b->length};
    left -= len;
  }
  if (n == 0) return;
  const int ch = g->channel;
  rtp_frame f = {};
  f.channel = ch;
  f.pieces = pieces;
  f.count = n;
  f.total = g->frame_len - left;
  f.rate = g->rate;
  f.stored = false;
  f.whole = false;
  // The audio flag comes from format bit 2, unless the live stream is in low-band mode.
  f.audio_flag = (pkt_format_bits(pieces[0].data) & 4) && !is_live_low_band();
  f.alarm = (getstat_alarm_mask() >> ch) & 1;
  f.motion = (getstat_motion_mask() >> ch) & 1;
  sink_ctx c = {};
  c.channel = ch;
  c.multicast = is_multicast_on() != 0;
  c.iframe = g->type == 1 || g->type == 0;
  // The frame's total wire size is computed before packetizing, and each live chunk carries it.
  c.frame_bytes = frame_wire_bytes(&f);
  packetize_frame(&f, live_sink, &c);
}

void build_empty_video_packet(uint8_t* out) {
  rtp_header h = {};
  set_rtp_header(&h, 1, RTP_PT_VIDEO, 0);
  set_rtp_extension(&h, RTP_EXT_VIDEO, RTP_EXT_VIDEO_SIZE);
  std::memset(out, 0, RTP_HEADER_SIZE + RTP_EXT_VIDEO_SIZE);
  rtp_header_to_network(&h, out);
}

// For each channel set in the mask, an empty video packet (marker set, stamp 0) is sent as that
// channel's loss marker.
void send_vloss_info(uint32_t mask) {
  uint8_t pkt[RTP_HEADER_SIZE + RTP_EXT_VIDEO_SIZE];
  const bool multicast = is_multicast_on() != 0;
  for (int ch = 0; ch < DVR_CHANNELS; ++ch) {
    if (!(mask & (1u << ch))) continue;
    build_empty_video_packet(pkt);
    if (multicast) {
      multicast_sendto(ch, pkt, sizeof(pkt));
    } else {
      const rtp_chunk chunk = {ch, static_cast<int>(sizeof(pkt)), pkt, true, true, sizeof(pkt)};
      send_live_rtp_chunk(&chunk);
    }
  }
}

int queue_stored_frame(int ch, rtsp_session* s, const uint8_t* packet, int whole) {
  const bool video = (pkt_start_code(packet) & 0xFFFFFFF0u) == PKT_VIDEO_START;
  int rate = 0;
  if (video) {
    // Paced against this receiver's previous frame (streams of one channel
    // to several receivers do not disturb each other).
    const uint32_t stamp = pkt_stamp_45k(packet);
    uint32_t& last = s->play_stamp;
    // Stamps are converted to milliseconds with a floor of 33. A stamp earlier than the previous
    // one gives 15000 ms, and so a rate of 1.
    uint32_t gap = 15000;
    if (last <= stamp) {
      gap = (stamp - last) / 45;
      if (gap < 33) gap = 33;
    }
    // This rounds 1000/gap. For example, stamps 4500 apart give 100 ms and (100+5)/10 = 10, while
    // 33 ms gives (303+5)/10 = 30.
    rate = gap <= 999 ? static_cast<int>((10000 / gap + 5) / 10) : 1;
    last = stamp;
  }
  // The piece spans the frame length, and the stored length is passed as its third field.
  const rtp_piece piece = {packet, pkt_frame_length(packet), pkt_stored_length(packet)};
  rtp_frame f = {};
  f.channel = ch;
  f.pieces = &piece;
  f.count = 1;
  f.total = piece.length;
  f.rate = rate;
  f.stored = true;
  f.whole = whole != 0;
  f.audio_flag = (pkt_format_bits(packet) & 4) != 0;
  sink_ctx c = {};
  c.session = s;
  c.tcp = (s->flags & RTSP_RTP_TCP) != 0;
  c.whole = f.whole;
  // Over TCP the packets are only queued. send_stored_frame flushes them in one write.
  c.queue = c.tcp;
  return packetize_frame(&f, session_sink, &c);
}

int send_stored_frame(int ch, rtsp_session* s, const uint8_t* packet, int whole) {
  int r = queue_stored_frame(ch, s, packet, whole);
  // Over TCP the frame's packets were queued: one write for all of them.
  if ((s->flags & RTSP_RTP_TCP) && r >= 0 && rtp_tcp_flush(s) < 0) r = -1;
  return r;
}

// Without a socket nothing is sent and 0 is returned. A failed send closes the session's
// transport.
int send_empty_video_packet(rtsp_session* s) {
  if (!s->rtp_sock.ok()) return 0;
  uint8_t pkt[RTP_HEADER_SIZE + RTP_EXT_VIDEO_SIZE];
  build_empty_video_packet(pkt);
  rtp_set_seq(pkt, s->rtp_seq++);
  const int r = (s->flags & RTSP_RTP_TCP) ? rtp_tcp_send(s, sizeof(pkt), pkt) : rtp_udp_sendto(s, sizeof(pkt), pkt);
  if (r < 0) close_rtp_transport(s);
  return r;
}

// ---- connections on P+2 ---------------------------------------------------------

rtp_tcp_request parse_rtp_tcp_request(const char* text, size_t n, bool drained) {
  // kind is 0 while more bytes are needed, 1 for a session id, 2 for a backup span and -1 when the
  // line is refused.
  rtp_tcp_request r = {};
  static const char kSession[] = "Session: ";
  static const char kBackup[] = "Backup: channel=";
  const size_t ls = sizeof(kSession) - 1, lb = sizeof(kBackup) - 1;
  const std::string t(text, n);
  const bool line = t.find_first_of("\r\n") != std::string::npos;
  // Text that is still a prefix of "Session: " or "Backup: channel=", including empty text, keeps
  // waiting.
  if (t.compare(0, std::min(n, ls), kSession, std::min(n, ls)) == 0 && n < ls) return r;
  if (t.compare(0, std::min(n, lb), kBackup, std::min(n, lb)) == 0 && n < lb) return r;
  if (t.compare(0, ls, kSession) == 0) {
    size_t k = ls;
    uint64_t id = 0;
    while (k < n && t[k] >= '0' && t[k] <= '9' && id <= 0xFFFFFFFFu) id = id * 10 + static_cast<uint64_t>(t[k++] - '0');
    // When the digits run to the end of the data with no line end and more bytes pending, the
    // number may continue, so the parser waits.
    if (!line && !drained && k == n) return r;  // the number may go on
    // The id must have at least one digit and lie between 1 and 0xFFFFFFFF. For example, "Session:
    // 123\r\n" gives kind 1 with id 123.
    r.kind = k > ls && id > 0 && id <= 0xFFFFFFFFu ? 1 : -1;
    r.session_id = static_cast<uint32_t>(id);
    return r;
  }
  if (t.compare(0, lb, kBackup) == 0) {
    const size_t cr = t.find('\r');
    if (cr == std::string::npos) {
      // A backup line without CR waits until 512 bytes have arrived, and is then refused.
      r.kind = n >= 512 ? -1 : 0;
      return r;
    }
    // channel ",clock=" start "-" end "\r"
    size_t k = lb;
    int ch = 0;
    while (k < cr && t[k] >= '0' && t[k] <= '9' && ch < 100) ch = ch * 10 + (t[k++] - '0');
    r.kind = -1;
    // The channel is 1-based and lies between 1 and DVR_CHANNELS. serve_request passes channel-1
    // to the backup.
    if (k == lb || ch < 1 || ch > DVR_CHANNELS || k >= cr || t[k] != ',') return r;
    k += 1;
    if (t.compare(k, 6, "clock=") != 0) return r;
    k += 6;
    // Two times of 15 characters joined by "-".
    if (cr - k != 31 || t[k + 15] != '-') return r;
    const long start = parse_backup_time(t.data() + k, 15);
    const long end = parse_backup_time(t.data() + k + 16, 15);
    if (start < 0 || end < 0 || end < start) return r;
    r.kind = 2;
    r.channel = ch;
    r.start = start;
    r.end = end;
    return r;
  }
  // Any other first line is refused.
  r.kind = -1;
  return r;
}

std::string rtp_backup_answer(int video_std, int rec_size) {
  static const char* const ntsc[] = {"720_480", "720_240", "352_240"};
  static const char* const pal[] = {"720_576", "720_288", "352_288"};
  // rec_size 0 and 1 choose the first two sizes, and any other value chooses the third. A
  // video_std other than 0 or 1 adds no size.
  const int k = rec_size == 0 ? 0 : rec_size == 1 ? 1 : 2;
  std::string a = "m=video 0 TCP RTP/AVP 97 MP4V ";
  if (video_std == 0) a += ntsc[k];
  if (video_std == 1) a += pal[k];
  a += "m=audio 0 TCP RTP/AVP 101 G.711\r\n";
  return a;
}

void rtp_tcp_connection_handler(int sock, const struct sockaddr_in* peer) {
  {
    std::lock_guard<std::mutex> g(s_wait_lock);
    // A full list closes the new socket immediately.
    if (static_cast<int>(s_waiting.size()) >= WAITING_MAX) {
      ::close(sock);
      return;
    }
    waiting_conn w = {sock, {}, plat_mono_ms(), {}};
    // With a null peer the stored address stays zeroed.
    if (peer) w.peer = *peer;
    s_waiting.push_back(w);
    ++s_added;
  }
  send_fdset_update();
}

// Connections waiting WAITING_MS or longer are closed. The loop walks backwards so each erase
// leaves the entries still to be checked in place. The rest go into the set, and the highest
// descriptor is returned, or -1 when none is left.
int add_rtp_tcp_fds(net_fdset* set) {
  std::lock_guard<std::mutex> g(s_wait_lock);
  const uint64_t now = plat_mono_ms();
  bool closed = false;
  for (size_t k = s_waiting.size(); k-- > 0;)
    if (now - s_waiting[k].since_ms >= WAITING_MS) {
      close_waiting_at(k);
      closed = true;
    }
  (void)closed;
  int hi = -1;
  for (const waiting_conn& w : s_waiting) {
    set->add(w.sock);
    hi = std::max(hi, w.sock);
  }
  return hi;
}

namespace {
// Carries out a complete first line; true when the socket was handed on.
bool serve_request(const waiting_conn& w, const rtp_tcp_request& r) {
  // The RTSP session must exist and have the same peer address as this connection. If attaching
  // fails, the caller closes the socket.
  if (r.kind == 1) {
    rtsp_session* s = find_rtsp_session_by_id(r.session_id);
    if (s && s->peer.sin_addr.s_addr == w.peer.sin_addr.s_addr && attach_rtp_tcp(s, w.sock) == 0) return true;
    return false;
  }
  // A backup needs an admin user session from the same address.
  if (r.kind == 2 && has_admin_session_from(w.peer.sin_addr.s_addr)) {
    int video_std, rec_size;
    {
      std::lock_guard<std::recursive_mutex> g(sysconf_mutex());
      video_std = getconf_system_ptr()->video_std;
      rec_size = getconf_record_ptr()->m_record_video.rec_size;
    }
    // The answer goes out with its terminating NUL byte (size()+1), without blocking.
    const std::string a = rtp_backup_answer(video_std, rec_size);
    ::send(w.sock, a.c_str(), a.size() + 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    {
      std::lock_guard<std::mutex> g(s_wait_lock);
      ++s_backup_answers;
    }
    // The backup thread streams the span over the connection and closes it.
    return start_net_backup(r.channel - 1, w.sock, r.start, r.end) == 0;
  }
  return false;
}
}  // namespace

// Data is read under s_wait_lock and requests are served only after it is released, because
// serve_request locks s_wait_lock itself for the backup count.
int rtp_tcp_network_handler(const net_fdset* set, int count) {
  std::vector<waiting_conn> done;  // requests complete, taken off the list
  std::vector<rtp_tcp_request> reqs;
  {
    std::lock_guard<std::mutex> g(s_wait_lock);
    for (size_t k = 0; k < s_waiting.size() && count > 0;) {
      waiting_conn& w = s_waiting[k];
      if (!set->ready(w.sock)) {
        ++k;
        continue;
      }
      --count;
      char buf[512];
      // The read is capped so the held text never exceeds 512 bytes.
      const size_t room = sizeof(buf) - w.text.size();
      const ssize_t n = ::recv(w.sock, buf, room, MSG_DONTWAIT);
      if (n <= 0) {
        close_waiting_at(k);
        continue;
      }
      s_bytes_read += n;
      w.text.append(buf, static_cast<size_t>(n));
      int pending = 0;
      ::ioctl(w.sock, FIONREAD, &pending);
      const rtp_tcp_request r = parse_rtp_tcp_request(w.text.data(), w.text.size(), pending == 0);
      // An incomplete line under 512 bytes keeps the connection waiting.
      if (r.kind == 0 && w.text.size() < 512) {
        ++k;
        continue;
      }
      if (r.kind <= 0) {
        close_waiting_at(k);
        continue;
      }
      // The entry is copied before erase, since erase leaves w referring to a different element.
      done.push_back(w);
      reqs.push_back(r);
      s_waiting.erase(s_waiting.begin() + static_cast<long>(k));
    }
  }
  for (size_t k = 0; k < done.size(); ++k)
    if (!serve_request(done[k], reqs[k])) ::close(done[k].sock);
  if (!done.empty()) send_fdset_update();
  return count;
}

// ---- test-only ---------------------------------------------------------------------

net_rtp_counts net_rtp_get_counts() {
  std::lock_guard<std::mutex> g(s_wait_lock);
  return {static_cast<int>(s_waiting.size()), s_added, s_bytes_read, s_backup_answers};
}

// Closes every waiting connection and zeroes the counters.
void net_rtp_reset() {
  std::lock_guard<std::mutex> g(s_wait_lock);
  while (!s_waiting.empty()) close_waiting_at(s_waiting.size() - 1);
  s_added = 0;
  s_bytes_read = 0;
  s_backup_answers = 0;
}

void net_rtp_reset_counts() {
  for (auto& c : s_conn_ch) c = 0;
  s_conn_mask = 0;
  s_conn_total = 0;
  s_live_streams = 0;
}

// Sets the channel's count and moves the total by the difference: for example, 2 to 5 adds 3. The
// mask bit follows whether the count is positive.
void net_rtp_set_connection_count(int ch, int n) {
  const int old = s_conn_ch[ch].exchange(n);
  s_conn_total += n - old;
  if (n > 0)
    s_conn_mask.fetch_or(1u << ch);
  else
    s_conn_mask.fetch_and(~(1u << ch));
}

uint32_t net_rtp_connection_mask() { return s_conn_mask.load(); }
