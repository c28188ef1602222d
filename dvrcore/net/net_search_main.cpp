#include "net_search_main.h"

#include <poll.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "mid_util_avpacket.h"
#include "mid_util_channels.h"
#include "mid_util_trace.h"
#include "net_rtp.h"
#include "net_rtsp.h"
#include "net_search_api.h"
#include "net_search_main_testing.h"
#include "net_search_stream.h"
#include "plat_clock.h"
#include "plat_thread.h"

namespace {

constexpr unsigned kPollMs = 5;
constexpr uint32_t kJumpMs = 15000;
// A TCP session whose output buffer stays full this long loses the frame
// (the transport's 4-second send time-out).
constexpr uint64_t kStallMs = 4000;
// A single step waits for room in real time: this many polls of kRoomPollMs.
constexpr int kRoomPolls = 200;
constexpr int kRoomPollMs = 20;

// The channel contexts (163 KB each), made once and never freed: the thread
// never ends.
search_stream_ctx* s_ctx[DVR_CHANNELS];

// The shared clock.
uint32_t s_sending = 0;       // timestamp_for_sending_frame
uint32_t s_acceleration = 0;  // timestamp_for_acceleration
uint32_t s_second = 0;        // the clock's second
uint32_t s_reference = 0;
uint64_t s_noted_us = 0;  // the time of day last noted (monotonic)

uint32_t s_set = 0;         // channels stepped: those of the last batch
bool s_new_play = false;    // a play request since the last start in step
int s_play_mode = 0;        // the mode of the last play request of a batch
bool s_next_waits = false;  // the next cycle waits for a batch
std::atomic<bool> s_started{false};

bool is_backward(int mode) { return mode == SEARCH_MODE_BACKWARD || mode == SEARCH_MODE_FAST_BACKWARD; }

search_stream_ctx* ctx(int ch) {
  if (!s_ctx[ch]) {
    s_ctx[ch] = new search_stream_ctx;
    init_search_stream(s_ctx[ch], ch);
  }
  return s_ctx[ch];
}

// ---- sending -------------------------------------------------------------------------

// The context's session while it is still the one asked for: open (in the
// list, same id), a search session of the context's channel.  Hold the list
// mutex.
rtsp_session* live_session(const search_stream_ctx* c) {
  for (rtsp_session* s = rtsp_first_session(); s; s = s->next)
    if (s == c->session)
      return s->id == c->session_id && !(s->flags & RTSP_LIVE) && s->channel == c->channel ? s : nullptr;
  return nullptr;
}

uint32_t wire_bytes(const uint8_t* packet) {
  const rtp_piece piece = {packet, pkt_frame_length(packet), pkt_frame_length(packet)};
  rtp_frame f = {};
  f.pieces = &piece;
  f.count = 1;
  f.total = piece.length;
  return frame_wire_bytes(&f);
}

// Sends the loaded frame under the list mutex.  SEARCH_SENT, or
// SEARCH_SEND_LATER with *sock the TCP socket when the output buffer has no
// room, or SEARCH_SEND_FAILED (the transport is closed).
int try_send(search_stream_ctx* c, int* sock) {
  std::lock_guard<std::recursive_mutex> g(rtsp_list_mutex());
  rtsp_session* s = live_session(c);
  if (!s) return SEARCH_SEND_FAILED;
  if (s->flags & RTSP_RTP_TCP) {
    if (rtp_tcp_flush(s) < 0) {
      close_rtp_transport(s);
      return SEARCH_SEND_FAILED;
    }
    if (RTP_TCP_OUTBUF - s->out_len < wire_bytes(c->frame)) {
      *sock = s->rtp_sock.get();
      return SEARCH_SEND_LATER;
    }
  }
  if (send_stored_frame(c->channel, s, c->frame, 0) < 0) {
    close_rtp_transport(s);
    return SEARCH_SEND_FAILED;
  }
  return SEARCH_SENT;
}

int session_send_frame(search_stream_ctx* c, int at_once) {
  for (int polls = 0;; ++polls) {
    int sock = -1;
    const int r = try_send(c, &sock);
    if (r != SEARCH_SEND_LATER) {
      c->stall_since_ms = 0;
      return r;
    }
    if (!at_once) {
      const uint64_t now = plat_mono_ms();
      if (!c->stall_since_ms) c->stall_since_ms = now;
      if (now - c->stall_since_ms < kStallMs) return SEARCH_SEND_LATER;
    } else if (polls < kRoomPolls) {
      struct pollfd p = {sock, POLLOUT, 0};
      ::poll(&p, 1, kRoomPollMs);
      continue;
    }
    std::fprintf(stderr, "%s:%d,ch%d: frame lost, the client takes nothing\n", dvr_base_name(__FILE__), __LINE__,
                 c->channel);
    c->stall_since_ms = 0;
    return SEARCH_SENT;
  }
}

int session_send_empty(search_stream_ctx* c) {
  std::lock_guard<std::recursive_mutex> g(rtsp_list_mutex());
  rtsp_session* s = live_session(c);
  if (!s) return -1;
  return send_empty_video_packet(s) < 0 ? -1 : 0;
}

const net_search_sender kSessionSender = {session_send_frame, session_send_empty};
std::atomic<const net_search_sender*> s_sender{&kSessionSender};

int send_frame(search_stream_ctx* c, bool at_once) { return s_sender.load()->frame(c, at_once ? 1 : 0); }
void send_empty(search_stream_ctx* c) { s_sender.load()->empty(c); }

// ---- clock ---------------------------------------------------------------------------

void note_time_of_day() { s_noted_us = plat_mono_us(); }

// By the whole milliseconds passed since the time last noted (the rest is
// carried over).
void advance_clock() {
  const uint64_t now = plat_mono_us();
  const uint64_t ms = (now - s_noted_us) / 1000;
  s_sending += static_cast<uint32_t>(ms);
  s_noted_us += ms * 1000;
}

void set_clock(uint32_t second, uint32_t stamp) {
  s_second = second;
  s_sending = stamp;
  s_acceleration = stamp;
  s_reference = stamp;
}

// Whether (second, stamp) goes before the best so far: forward the earliest
// (smallest second, then smallest stamp); backward the latest second, and
// among equal seconds `larger_stamp` decides.
bool better(bool backward, bool larger_stamp, uint32_t sec, uint32_t stamp, uint32_t best_sec, uint32_t best_stamp) {
  if (sec != best_sec) return backward ? sec > best_sec : sec < best_sec;
  return larger_stamp ? stamp > best_stamp : stamp < best_stamp;
}

// The context's place, kept while its first frame is read for the clock.
struct saved_place {
  char fname[sizeof(search_stream_ctx::fname)];
  uint64_t pos;
  uint32_t time[2];
  uint64_t retry_at_ms;
};
saved_place save_place(const search_stream_ctx* c) {
  saved_place p;
  std::memcpy(p.fname, c->fname, sizeof p.fname);
  p.pos = c->pos;
  p.time[0] = c->search_current_time[0];
  p.time[1] = c->search_current_time[1];
  p.retry_at_ms = c->retry_at_ms;
  return p;
}
void restore_place(search_stream_ctx* c, const saved_place& p) {
  if (std::strcmp(p.fname, c->fname) != 0) {
    c->fd.reset();
    std::memcpy(c->fname, p.fname, sizeof p.fname);
    // A file that does not open again is looked for by the next read.
    if (c->fname[0] && open_search_file(c) != 0) c->fd.reset();
  }
  c->pos = p.pos;
  c->search_current_time[0] = p.time[0];
  c->search_current_time[1] = p.time[1];
  c->retry_at_ms = p.retry_at_ms;
}

// A new play starts in step: every streaming channel reads its first I
// frame (forward, or backward from its time), which sets the clock, and
// goes back to its place.
void sync_start(bool backward) {
  bool found = false;
  uint32_t best_sec = 0, best_stamp = 0;
  for (int ch = 0; ch < DVR_CHANNELS; ++ch) {
    if (!(s_set & (1u << ch))) continue;
    search_stream_ctx* c = ctx(ch);
    if (c->state != SEARCH_STATE_STREAMING) continue;
    const saved_place place = save_place(c);
    const int r = backward ? read_one_I_frame_backward(c) : read_one_I_frame_from_file(c);
    if (r == SREAD_FRAME &&
        (!found || better(backward, backward, search_time(c), c->read_stamp, best_sec, best_stamp))) {
      found = true;
      best_sec = search_time(c);
      best_stamp = c->read_stamp;
    }
    mark_frame_consumed(c);
    restore_place(c, place);
  }
  if (found) set_clock(best_sec, best_stamp);
  note_time_of_day();
}

// Every channel waited: the clock starts again at the earliest (forward) or
// latest (backward) frame of the channels, by their stamps as read.
void resync(bool backward) {
  bool found = false;
  uint32_t best_sec = 0, best_stamp = 0;
  for (int ch = 0; ch < DVR_CHANNELS; ++ch) {
    if (!(s_set & (1u << ch))) continue;
    search_stream_ctx* c = ctx(ch);
    if (c->state != SEARCH_STATE_STREAMING) continue;
    c->due_stamp = c->read_stamp;
    if (!found || better(backward, false, search_time(c), c->read_stamp, best_sec, best_stamp)) {
      found = true;
      best_sec = search_time(c);
      best_stamp = c->read_stamp;
    }
  }
  if (found) set_clock(best_sec, best_stamp);
}

// ---- steps ---------------------------------------------------------------------------

void stop_channel(search_stream_ctx* c) { reset_search_stream(c, SEARCH_STATE_STOPPED); }

// The loaded frame: sent when due.  True when the channel waits: its frame
// lies beyond a gap of more than 15 s in the recording.  (A frame sent does
// not count as waiting: one channel would then set the clock back to its
// stamp as read after every frame, which undoes the stamp rewriting of fast
// and backward play.)
bool offer_frame(search_stream_ctx* c, bool backward) {
  const uint32_t f = search_time(c);
  if (frame_is_due(backward, s_second, f, s_sending, c->due_stamp)) {
    const int r = send_frame(c, false);
    if (r == SEARCH_SENT) {
      mark_frame_consumed(c);
      s_second = f;
      c->gap_noted = false;
      return false;
    }
    if (r == SEARCH_SEND_LATER) return false;
    if (backward) {
      if (c->channel == 0)
        std::printf("%s:%d,[CH%d]Send Backward Frames(%u) Failed\n", dvr_base_name(__FILE__), __LINE__, c->channel,
                    pkt_frame_length(c->frame));
    } else {
      std::printf("%s:%d,[CH%d-%p]Send Forward Frames(%u) Failed\n", dvr_base_name(__FILE__), __LINE__, c->channel,
                  static_cast<void*>(c->session), pkt_frame_length(c->frame));
    }
    stop_channel(c);
    return false;
  }
  const bool gap = backward ? f + SEARCH_TIME_WINDOW < s_second : f > s_second + SEARCH_TIME_WINDOW;
  if (!gap) return false;
  // Printed once a gap, not every cycle.
  if (!backward && c->channel == 0 && !c->gap_noted)
    std::printf("%s:%d,CH[%d] There is Time Gap...:  frame timestamp = %d : timestamp_for_sending_frame = %d\n",
                dvr_base_name(__FILE__), __LINE__, c->channel, static_cast<int>(c->due_stamp),
                static_cast<int>(s_sending));
  c->gap_noted = true;
  return true;
}

// One I frame forward, sent at once (the single steps).
void step_once(search_stream_ctx* c, bool backward) {
  const int r = read_one_I_frame_from_file(c);
  if (r == SREAD_FRAME) {
    send_frame(c, true);
    return;
  }
  if (backward)
    std::printf("%s:%d,[Ch=%d]There is no Data to read one I frame\n", dvr_base_name(__FILE__), __LINE__, c->channel);
  send_empty(c);
}

bool stream_forward_step(search_stream_ctx* c, int mode) {
  switch (mode) {
    case SEARCH_MODE_STEP_FORWARD:
      step_once(c, false);
      return true;
    case SEARCH_MODE_FORWARD:
    case SEARCH_MODE_PLAIN_FORWARD:
      if (frame_consumed(c)) {
        const int r = read_next_frame(c);
        if (r != SREAD_FRAME) {
          // No frame yet (the channel keeps trying), or damage (it stops).
          send_empty(c);
          if (r == SREAD_BAD) stop_channel(c);
          return false;
        }
        c->due_stamp = c->read_stamp;
      }
      break;
    case SEARCH_MODE_FAST_FORWARD:
      if (frame_consumed(c)) {
        if (read_one_I_frame_from_file(c) != SREAD_FRAME) {
          send_empty(c);
          stop_channel(c);
          return false;
        }
        const uint32_t t = c->read_stamp, a = s_acceleration;
        c->due_stamp = t;
        if (t >= a) {
          c->due_stamp = (t - a) / 2 + a;
          set_pkt_stamp_45k(c->due_stamp * 45u, c->frame);
        }
      }
      break;
    default:
      std::printf("%s:%d,Invalidate Value at File = %s, line = %d\n", dvr_base_name(__FILE__), __LINE__,
                  dvr_base_name(__FILE__), __LINE__);
      stop_channel(c);
      return false;
  }
  return offer_frame(c, false);
}

bool stream_backward_step(search_stream_ctx* c, int mode) {
  if (mode == SEARCH_MODE_STEP_BACKWARD) {
    step_once(c, true);
    return true;
  }
  if (frame_consumed(c)) {
    if (read_prev_iframe(c) != SREAD_FRAME) {
      send_empty(c);
      stop_channel(c);
      return false;
    }
    const uint32_t t = c->read_stamp, a = s_acceleration;
    c->due_stamp = t;
    if (a > t) {
      c->due_stamp = mode == SEARCH_MODE_BACKWARD ? a + (a - t) : a + (a - t) / 2;
      set_pkt_stamp_45k(c->due_stamp * 45u, c->frame);
    }
  }
  return offer_frame(c, true);
}

// ---- requests --------------------------------------------------------------------------

void play_request(const search_request& req) {
  search_stream_ctx* c = ctx(req.channel);
  reset_search_stream(c, SEARCH_STATE_STREAMING);
  c->session = req.session;
  c->session_id = req.session_id;
  const uint32_t t = req.time > 0 ? static_cast<uint32_t>(req.time) : 0;
  c->search_current_time[0] = t;
  const int r = seek_stream_by_time(c, t);
  // No recording within 15 s of the time: the client is told, and the
  // channel goes on from what was found.
  if (r != 0) send_empty(c);
  // A file that does not open is looked for again by the channel's reads.
  if (r >= 0 && open_search_file(c) != 0) c->fd.reset();
  c->mode = req.play_mode;
  note_time_of_day();
  s_new_play = true;
  s_play_mode = req.play_mode;
  if (c->mode == SEARCH_MODE_STEP_FORWARD || c->mode == SEARCH_MODE_STEP_BACKWARD) {
    if (c->mode == SEARCH_MODE_STEP_FORWARD)
      stream_forward_step(c, c->mode);
    else
      stream_backward_step(c, c->mode);
    stop_channel(c);
    s_new_play = false;
    s_next_waits = true;
  }
}

void take_batch(const search_request* table, int n) {
  s_set = 0;
  for (int k = 0; k < n; ++k)
    if (table[k].channel >= 0 && table[k].channel < DVR_CHANNELS) s_set |= 1u << table[k].channel;
  plat_msleep(SEARCH_SEEK_WAIT_MS);
  for (int k = 0; k < n; ++k) {
    const search_request& req = table[k];
    if (req.channel < 0 || req.channel >= DVR_CHANNELS) continue;
    if (req.command == SEARCH_PAUSE)
      stop_channel(ctx(req.channel));
    else if (req.command == SEARCH_PLAY)
      play_request(req);
  }
}

bool any_streaming() {
  for (int ch = 0; ch < DVR_CHANNELS; ++ch)
    if ((s_set & (1u << ch)) && ctx(ch)->state == SEARCH_STATE_STREAMING) return true;
  return false;
}

}  // namespace

bool frame_is_due(bool backward, uint32_t clock_second, uint32_t frame_second, uint32_t now, uint32_t stamp) {
  if (backward) {
    if (static_cast<uint64_t>(frame_second) + SEARCH_TIME_WINDOW < clock_second) return false;
    if (frame_second > clock_second) return true;
  } else {
    if (frame_second > static_cast<uint64_t>(clock_second) + SEARCH_TIME_WINDOW) return false;
    if (frame_second < clock_second) return true;
  }
  return now >= stamp;
}

int network_search_cycle(int may_wait) {
  search_request table[SEARCH_BATCH_MAX];
  const bool wait = s_next_waits || !any_streaming();
  const int n = read_search_request_message(table, wait && may_wait ? 1 : 0);
  if (n > 0) {
    s_next_waits = false;
    take_batch(table, n);
  } else if (wait) {
    return SEARCH_CYCLE_IDLE;
  }
  if (s_new_play) {
    s_new_play = false;
    sync_start(is_backward(s_play_mode));
  }
  bool all_waiting = true;
  for (int ch = 0; ch < DVR_CHANNELS; ++ch) {
    if (!(s_set & (1u << ch))) continue;
    search_stream_ctx* c = ctx(ch);
    if (c->state != SEARCH_STATE_STREAMING) continue;
    const bool w = is_backward(c->mode) ? stream_backward_step(c, c->mode) : stream_forward_step(c, c->mode);
    all_waiting = all_waiting && w;
  }
  if (!any_streaming()) {
    s_sending = 0;
    s_acceleration = 0;
    return SEARCH_CYCLE_STOPPED;
  }
  if (all_waiting) {
    resync(is_backward(s_play_mode));
    return SEARCH_CYCLE_RESYNC;
  }
  if (static_cast<uint64_t>(s_reference) >= static_cast<uint64_t>(s_sending) + kJumpMs) {
    std::printf("%s:%d,timestamp_for_sending_frame(cmp)=%d\n", dvr_base_name(__FILE__), __LINE__,
                static_cast<int>(s_reference));
    s_sending = s_reference;
    note_time_of_day();
  } else {
    plat_msleep(kPollMs);
    advance_clock();
  }
  return SEARCH_CYCLE_STREAMING;
}

void network_search_task() {
  plat_set_thread_name("net_search");
  for (;;) network_search_cycle(1);
}

int start_network_search_task() {
  if (s_started.exchange(true)) return 0;
  if (const int rc = plat_start_detached(network_search_task); rc != 0) {
    s_started = false;
    TRACE_ERR("the remote playback thread cannot start (%s)\n", std::strerror(rc));
    return -1;
  }
  return 0;
}

// ---- test-only ---------------------------------------------------------------------

void net_search_set_sender(const net_search_sender* sender) { s_sender = sender ? sender : &kSessionSender; }

net_search_clock net_search_get_clock() { return {s_sending, s_acceleration, s_second, s_reference}; }

search_stream_ctx* net_search_context(int ch) { return ch >= 0 && ch < DVR_CHANNELS ? ctx(ch) : nullptr; }

uint32_t net_search_stepped() { return s_set; }

void net_search_reset() {
  for (int ch = 0; ch < DVR_CHANNELS; ++ch) {
    search_stream_ctx* c = ctx(ch);
    init_search_stream(c, ch);
  }
  s_set = 0;
  s_sending = s_acceleration = s_second = s_reference = 0;
  s_new_play = false;
  s_play_mode = 0;
  s_next_waits = false;
}
