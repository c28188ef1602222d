#include "net_search_backup.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "mid_util_avpacket.h"
#include "mid_util_trace.h"
#include "net_rtp.h"
#include "net_rtsp.h"
#include "net_search_stream.h"
#include "plat_clock.h"
#include "plat_thread.h"
#include "plat_wait.h"

namespace {

constexpr int kBackupBandwidth = 2048;
// The thread yields after this many frames.
constexpr int kYieldEvery = 11;
// The client takes nothing for this long (real time, the connection's send
// time-out): the backup ends.
constexpr int kSendWaitMs = 8000;
constexpr int kPollStepMs = 100;
// At the recorder's writing position the thread looks again this often, and
// ends with the end mark once the span's end lies this far in the past.
constexpr unsigned kEdgeWaitMs = 20;
constexpr long kEdgeGraceS = 60;
// The stretch of the stream file read at a time.
constexpr uint32_t kReadAhead = 256 * 1024;

// Waits until the output buffer has room for `need` bytes, writing what it
// holds when it has not.  0, or -1 when the connection failed or the client
// took nothing for kSendWaitMs.
int wait_room(rtsp_session* s, uint32_t need) {
  for (int waited = 0;;) {
    if (RTP_TCP_OUTBUF - s->out_len >= need) return 0;
    if (rtp_tcp_flush(s) < 0) return -1;
    if (RTP_TCP_OUTBUF - s->out_len >= need) return 0;
    if (waited >= kSendWaitMs) return -1;
    struct pollfd p = {s->rtp_sock.get(), POLLOUT, 0};
    const int r = ::poll(&p, 1, kPollStepMs);
    if (r < 0 && errno != EINTR) return -1;
    if (r > 0 && (p.revents & (POLLERR | POLLNVAL))) return -1;
    if (r == 0) waited += kPollStepMs;
  }
}

uint32_t whole_frame_bytes(const uint8_t* packet) {
  const rtp_piece piece = {packet, pkt_frame_length(packet), pkt_frame_length(packet)};
  rtp_frame f = {};
  f.pieces = &piece;
  f.count = 1;
  f.total = piece.length;
  f.whole = true;
  return frame_wire_bytes(&f);
}

void send_end_mark(rtsp_session* s) {
  if (wait_room(s, RTP_HEADER_SIZE + RTP_EXT_VIDEO_SIZE) == 0) send_empty_video_packet(s);
}

// True when the client closed its end (or the connection failed).
bool client_gone(const rtsp_session* s) {
  char b;
  const ssize_t r = ::recv(s->rtp_sock.get(), &b, 1, MSG_PEEK | MSG_DONTWAIT);
  return r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

// One turn of the backup: the channel's next frame, sent whole when it
// lies in the span.  1 to go on, 0 at the end (the end mark sent when the
// connection still works).
int send_backup_frame(search_stream_ctx* c, rtsp_session* s, long end) {
  const int r = read_next_frame(c);
  if (r == SREAD_NONE) {
    if (!c->at_edge) return 1;  // the header budget ran out: on
    // At the recorder's writing position: the rest of the span is still to
    // be written, unless its end has long passed or the client left.
    if (client_gone(s) || rtp_tcp_flush(s) < 0) return 0;
    if (static_cast<long>(plat_time()) > end + kEdgeGraceS) {
      send_end_mark(s);
      return 0;
    }
    plat_msleep(kEdgeWaitMs);
    return 1;
  }
  if (r != SREAD_FRAME || static_cast<long>(search_time(c)) > end) {
    send_end_mark(s);
    return 0;
  }
  // Frames gather in the output buffer; it is written when full.
  if (wait_room(s, whole_frame_bytes(c->frame)) != 0) return 0;
  return queue_stored_frame(c->channel, s, c->frame, 1) < 0 ? 0 : 1;
}

// Sends what the output still holds, then closes the connection: gently, so
// that the end mark reaches the client before the end of the stream (the
// listener's sockets would reset the connection on close).
void close_backup(rtsp_session* s, int sock) {
  if (s->rtp_sock.get() != sock) return;  // a failed send closed it already
  wait_room(s, RTP_TCP_OUTBUF);
  const struct linger off = {0, 0};
  ::setsockopt(sock, SOL_SOCKET, SO_LINGER, &off, sizeof off);
  s->rtp_sock.reset();
}

}  // namespace

int get_netbackup_start_point(search_stream_ctx* c, long start) {
  const search_stream_ops& ops = search_ops();
  const search_query q = {1u << c->channel, 0, start > 0 ? static_cast<uint32_t>(start) : 0};
  stream_pos p{};
  if (ops.range(&q, &p) != 0) {
    p = stream_pos{};
    if (ops.latest(&q, &p) != 0) return -1;
  }
  return take_position(c, p) ? 0 : -1;
}

void net_backup_streaming_proc(net_backup_args* a) {
  plat_set_thread_name("net_backup");
  const net_backup_args args = *a;
  std::unique_ptr<search_stream_ctx> c(new search_stream_ctx);
  std::unique_ptr<uint8_t[]> out(new uint8_t[RTP_TCP_OUTBUF]);
  rtsp_session s{};
  s.flags = RTSP_RTP_TCP;
  s.channel = static_cast<int16_t>(args.channel);
  s.rtp_sock.reset(args.sock);
  s.bandwidth = kBackupBandwidth;
  s.out = out.get();
  args.copied->post();
  // A bulk transfer that must arrive whole: the connection takes what the
  // output buffer holds at once (the P+2 listener's small send buffer suits
  // live streams, which drop frames instead of queueing them).
  const int sndbuf = RTP_TCP_OUTBUF;
  ::setsockopt(args.sock, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);

  init_search_stream(c.get(), args.channel);
  std::unique_ptr<uint8_t[]> ahead(new uint8_t[kReadAhead]);
  set_search_read_ahead(c.get(), ahead.get(), kReadAhead);
  const int r = get_netbackup_start_point(c.get(), args.start);
  if (r != 0 || static_cast<long>(search_time(c.get())) >= args.end || open_search_file(c.get()) != 0) {
    std::printf("%s:%d,netback fail!!! : ret[%d], search_current_time[%ld], endtime[%ld]\n", dvr_base_name(__FILE__),
                __LINE__, r, static_cast<long>(search_time(c.get())), args.end);
    close_backup(&s, args.sock);
    return;
  }
  c->state = SEARCH_STATE_STREAMING;
  for (int loops = 1; send_backup_frame(c.get(), &s, args.end) > 0; ++loops)
    if (loops % kYieldEvery == 0) plat_usleep(1);
  close_backup(&s, args.sock);
}

int start_net_backup(int channel, int sock, long start, long end) {
  net_backup_args a = {channel, sock, start, end, nullptr};
  const int rc = plat_start_detached_and_wait([&a](plat_sema* copied) {
    a.copied = copied;
    net_backup_streaming_proc(&a);
  });
  if (rc == 0) return 0;
  TRACE_ERR("no thread for the network backup (%s)\n", std::strerror(rc));
  return -1;
}
