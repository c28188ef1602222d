/*
 * Keeps a fixed pool of RTSP session records, handed out from a free list and linked, while in
 * use, into one list guarded by a recursive mutex. The session thread adds each session's RTSP and
 * RTP sockets to the select set, reads requests and UDP probes, and closes sessions. The live
 * thread walks the same list under the mutex to send RTP chunks over UDP or TCP. Per-channel
 * bandwidth limits are kept as atomics, with a change flag that take_bandwidth_limit_change
 * consumes. PTZ requests go through a replaceable table of operations.
 */
#include "net_rtsp.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "mid_util_channels.h"
#include "mid_util_list.h"
#include "mid_util_trace.h"
#include "net_rtp.h"
#include "net_rtsp_testing.h"
#include "net_user.h"
#include "plat_clock.h"
#include "ptz_control.h"

namespace {
// How long a TCP live transport may keep leaving frames out before send_live_rtp_chunk closes it;
// the clock starts at the first frame that did not fit.
constexpr uint64_t TCP_STALL_MS = 10000;

// Allocated once by init_rtsp_module and never freed; closed records go back to s_free.
rtsp_session* s_pool = nullptr;
std::vector<rtsp_session*> s_free;  // under the list mutex
rtsp_session* s_head = nullptr;
rtsp_session* s_tail = nullptr;
// Ids start at 1 and skip 0 when they wrap.
uint32_t s_next_id = 1;

// The default table; net_rtsp_set_ptz_ops replaces it, and a null argument restores it.
const rtsp_ptz_ops kPtzOps = {ptz_cmd, ptz_proc_power_ptz};
std::atomic<const rtsp_ptz_ops*> s_ptz_ops{&kPtzOps};

// The smallest positive bandwidth among the channel's sessions times 1024; 0 when no session of
// the channel has one.
std::atomic<int> s_limit[DVR_CHANNELS];
std::atomic<int> s_limit_changed{0};

// Test counters.
std::atomic<int> s_added{0};
std::atomic<long> s_bytes_read{0};
std::atomic<int> s_rtp_stops{0};
std::atomic<int> s_active{0};
std::atomic<long> s_probes{0};

void unlink(rtsp_session* s) { list_unlink(s_head, s_tail, s); }

// The caller holds the list mutex. With sessions at 512 and 256 and one at 0, the result is 256.
int smallest_bandwidth(int ch) {
  int best = 0;
  for (rtsp_session* s = s_head; s; s = s->next)
    if (s->channel == ch && s->bandwidth > 0 && (best == 0 || s->bandwidth < best)) best = s->bandwidth;
  return best;
}

// The UDP probe: one byte from the RTSP client's own address names the
// destination and is echoed.
void serve_rtp_socket(rtsp_session* s) {
  // Over TCP, readiness of the RTP socket closes the transport; nothing is read from it.
  if (s->flags & RTSP_RTP_TCP) {
    close_rtp_transport(s);
    return;
  }
  uint8_t b = 0;
  struct sockaddr_in from = {};
  socklen_t len = sizeof(from);
  const ssize_t n = ::recvfrom(s->rtp_sock.get(), &b, 1, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
  if (n <= 0 || from.sin_family != AF_INET) return;
  // Only the RTSP client's own address may name the destination; its port comes from the probe.
  if (from.sin_addr.s_addr != s->peer.sin_addr.s_addr) return;  // not the client: ignored
  {
    std::lock_guard<std::recursive_mutex> g(rtsp_list_mutex());
    // Set under the list mutex, which send_live_rtp_chunk holds while it sends.
    s->rtp_dest = from;
  }
  ++s_probes;
  ::sendto(s->rtp_sock.get(), &b, 1, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), sizeof(from));
}
}  // namespace

std::recursive_mutex& rtsp_list_mutex() {
  // Recursive because close_rtsp_session holds it while calling update_channel_bandwidth_limit and
  // close_rtp_transport.
  static std::recursive_mutex m;
  return m;
}

rtsp_session* rtsp_first_session() { return s_head; }

void init_rtsp_module() {
  std::lock_guard<std::recursive_mutex> g(rtsp_list_mutex());
  // Repeated calls do nothing, so add_rtsp_session can call this for each connection.
  if (s_pool) return;
  s_pool = new rtsp_session[RTSP_SESSIONS]();
  for (int k = 0; k < RTSP_SESSIONS; ++k) {
    s_pool[k].index = static_cast<uint16_t>(k);
    s_free.push_back(&s_pool[k]);
  }
}

rtsp_session* add_rtsp_session(int sock, const struct sockaddr_in* peer) {
  init_rtsp_module();
  rtsp_session* s = nullptr;
  {
    std::lock_guard<std::recursive_mutex> g(rtsp_list_mutex());
    // With all RTSP_SESSIONS records in use, the accepted socket is closed and nullptr returned.
    if (s_free.empty()) {
      ::close(sock);
      return nullptr;
    }
    s = s_free.front();
    s_free.erase(s_free.begin());
    DVR_ASSERT(!s->sock.ok());
    DVR_ASSERT(!s->rtp_sock.ok());
    // The record is reset whole, but its pool index and output buffer belong to the slot and are
    // kept.
    const uint16_t index = s->index;
    uint8_t* out = s->out;
    *s = rtsp_session{};
    s->index = index;
    s->out = out;
    s->sock.reset(sock);
    s->id = s_next_id++;
    if (s_next_id == 0) s_next_id = 1;
    if (peer) s->peer = *peer;
    list_push_back(s_head, s_tail, s);
    ++s_active;
  }
  ++s_added;
  send_fdset_update();
  return s;
}

int add_rtsp_fds(net_fdset* set) {
  std::lock_guard<std::recursive_mutex> g(rtsp_list_mutex());
  int hi = -1;
  for (rtsp_session* s = s_head; s; s = s->next) {
    if (s->sock.ok()) {
      set->add(s->sock.get());
      hi = std::max(hi, s->sock.get());
    }
    if (s->rtp_sock.ok()) {
      set->add(s->rtp_sock.get());
      hi = std::max(hi, s->rtp_sock.get());
    }
  }
  return hi;
}

int rtsp_network_handler(const net_fdset* set, int count) {
  // A snapshot, so that closing a session, which unlinks it, does not disturb the walk.
  std::vector<rtsp_session*> ready;
  {
    std::lock_guard<std::recursive_mutex> g(rtsp_list_mutex());
    for (rtsp_session* s = s_head; s; s = s->next) ready.push_back(s);
  }
  // Only the session thread unlinks sessions, so the records stay valid.
  for (rtsp_session* s : ready) {
    if (count <= 0) break;
    if (s->sock.ok() && set->ready(s->sock.get())) {
      --count;
      char buf[RTSP_RECV_SIZE + 1];
      // The spare byte keeps the request text NUL-terminated.
      std::memset(buf, 0, sizeof buf);
      const ssize_t n = ::recv(s->sock.get(), buf, RTSP_RECV_SIZE, MSG_DONTWAIT);
      if (n <= 0) {
        close_rtsp_session(s);
        continue;
      }
      s_bytes_read += n;
      char more = 0;
      // A full buffer with more bytes still waiting means the request did not fit.
      if (n == RTSP_RECV_SIZE && ::recv(s->sock.get(), &more, 1, MSG_DONTWAIT | MSG_PEEK) > 0) {
        // A request longer than the receive buffer: no client of ours sends one.
        close_rtsp_session(s);
        continue;
      }
      dispatch_rtsp_request(s, buf, static_cast<int>(n));
    }
    // The same session's RTP socket is served too while the ready count lasts.
    if (count > 0 && s->rtp_sock.ok() && set->ready(s->rtp_sock.get())) {
      --count;
      serve_rtp_socket(s);
    }
  }
  return count;
}

void close_rtsp_session(rtsp_session* s) {
  {
    std::lock_guard<std::recursive_mutex> g(rtsp_list_mutex());
    // Unlinked first, so no walk of the list reaches the record while it is being cleared.
    unlink(s);
    if (s->sock.ok()) {
      s->sock.reset();
      // Zeroed before the recount, so this session no longer sets the channel's limit.
      s->bandwidth = 0;
      update_channel_bandwidth_limit(s->channel);
    }
    // The owner's stream count drops only for a session that counted itself, and never below 0.
    if (s->counted_stream && s->owner && s->owner->stream_count > 0) --s->owner->stream_count;
    s->owner = nullptr;
    s->counted_stream = false;
    close_rtp_transport(s);
    s->rtp_sock.reset();
    s->flags = 0;
    s_free.push_back(s);
    --s_active;
  }
  send_fdset_update();
}

void close_all_rtp_transports() {
  ++s_rtp_stops;
  std::lock_guard<std::recursive_mutex> g(rtsp_list_mutex());
  for (rtsp_session* s = s_head; s; s = s->next) close_rtp_transport(s);
}

void close_user_rtsp_sessions(user_session* owner) {
  // Collected under the lock first, because close_rtsp_session unlinks each one.
  std::vector<rtsp_session*> owned;
  {
    std::lock_guard<std::recursive_mutex> g(rtsp_list_mutex());
    for (rtsp_session* s = s_head; s; s = s->next)
      if (s->owner == owner) owned.push_back(s);
  }
  for (rtsp_session* s : owned) close_rtsp_session(s);
}

rtsp_session* find_rtsp_session_by_id(uint32_t id) {
  std::lock_guard<std::recursive_mutex> g(rtsp_list_mutex());
  for (rtsp_session* s = s_head; s; s = s->next)
    if (s->id == id) return s;
  return nullptr;
}

// Called for each packet of a live frame; c->first marks the first packet, where each TCP session
// decides to send or skip the whole frame. A skipped packet takes no sequence number, so the
// receiver sees no gap.
void send_live_rtp_chunk(const rtp_chunk* c) {
  std::lock_guard<std::recursive_mutex> g(rtsp_list_mutex());
  const uint64_t now = plat_mono_ms();
  for (rtsp_session* s = s_head; s; s = s->next) {
    if (!(s->flags & RTSP_LIVE) || s->channel != c->channel || s->bandwidth <= 0 || !s->rtp_sock.ok()) continue;
    int r;
    if (s->flags & RTSP_RTP_TCP) {
      if (c->first) {
        // A frame goes out whole or not at all; after a frame left out the
        // stream resumes at an I frame.
        const uint32_t waiting = s->out_len;
        if (rtp_tcp_flush(s) < 0) {
          close_rtp_transport(s);
          continue;
        }
        // The stall clock runs from the first frame left out and stops only
        // when the receiver takes something: smaller frames that would fit
        // while it takes nothing do not restart it.
        if (s->out_len == 0 || s->out_len < waiting) s->full_since_ms = 0;
        // With 1000 bytes still waiting and a 3000-byte frame, the frame fits only if
        // RTP_TCP_OUTBUF is at least 4000.
        const bool fits = s->out_len + c->frame_bytes <= RTP_TCP_OUTBUF;
        s->skip_frame = !fits || (s->wait_iframe && !c->iframe);
        if (!fits) {
          s->wait_iframe = true;
          // 0 means the stall clock is stopped, so a reading of 0 is stored as 1.
          if (s->full_since_ms == 0) s->full_since_ms = now ? now : 1;
          if (now - s->full_since_ms >= TCP_STALL_MS) {
            close_rtp_transport(s);
            continue;
          }
        } else if (!s->skip_frame) {
          s->wait_iframe = false;
        }
      }
      if (s->skip_frame) continue;
      rtp_set_seq(c->packet, s->rtp_seq++);
      // The frame fits whole: its packets are written together with its last.
      const bool last = c->length > 1 && (c->packet[1] & 0x80);
      r = last ? rtp_tcp_send(s, c->length, c->packet) : rtp_tcp_queue(s, c->length, c->packet);
    } else {
      rtp_set_seq(c->packet, s->rtp_seq++);
      r = rtp_udp_sendto(s, c->length, c->packet);
    }
    // A failed send closes only this session's transport; the RTSP session stays open.
    if (r < 0) close_rtp_transport(s);
  }
}

void update_channel_bandwidth_limit(int ch) {
  if (ch < 0 || ch >= DVR_CHANNELS) return;
  std::lock_guard<std::recursive_mutex> g(rtsp_list_mutex());
  s_limit[ch] = smallest_bandwidth(ch) * 1024;
  s_limit_changed = 1;
}

void update_session_video_states(uint32_t vloss_mask) {
  std::lock_guard<std::recursive_mutex> g(rtsp_list_mutex());
  int best[DVR_CHANNELS] = {};
  for (rtsp_session* s = s_head; s; s = s->next) {
    if (!(s->flags & RTSP_LIVE) || !(s->flags & RTSP_OPEN)) continue;
    // The mask keeps the index inside the 16 per-channel slots.
    const int ch = s->channel & 15;
    set_rtp_video_present(s, !(vloss_mask & (1u << ch)));
    if (s->bandwidth > 0 && (best[ch] == 0 || s->bandwidth < best[ch])) best[ch] = s->bandwidth;
  }
  for (int ch = 0; ch < DVR_CHANNELS; ++ch)
    if (s_limit[ch].exchange(best[ch] * 1024) != best[ch] * 1024) s_limit_changed = 1;
}

// 1 once after any change, then 0 until the next.
int take_bandwidth_limit_change() { return s_limit_changed.exchange(0); }

int get_channel_bandwidth_limit(int ch) { return ch >= 0 && ch < DVR_CHANNELS ? s_limit[ch].load() : 0; }

int rtsp_ptz_cmd(int ch, int code, int param) { return s_ptz_ops.load()->cmd(ch, code, param, PTZ_MODE_NETWORK); }

int rtsp_ptz_power(int ch, int x, int y, int kind) { return s_ptz_ops.load()->power(ch, x, y, kind); }

// ---- test-only ---------------------------------------------------------------------

net_rtsp_counts net_rtsp_get_counts() {
  return {s_active.load(), s_added.load(), s_bytes_read.load(), s_rtp_stops.load(), s_probes.load()};
}

// Closing each session brings the active count down to 0; the other counters are then zeroed by
// hand.
void net_rtsp_reset() {
  std::vector<rtsp_session*> all;
  {
    std::lock_guard<std::recursive_mutex> g(rtsp_list_mutex());
    for (rtsp_session* s = s_head; s; s = s->next) all.push_back(s);
  }
  for (rtsp_session* s : all) close_rtsp_session(s);
  s_added = 0;
  s_bytes_read = 0;
  s_rtp_stops = 0;
  s_probes = 0;
  for (auto& l : s_limit) l = 0;
  s_limit_changed = 0;
}

void net_rtsp_set_ptz_ops(const rtsp_ptz_ops* ops) { s_ptz_ops = ops ? ops : &kPtzOps; }
