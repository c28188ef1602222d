/*
 * Carries recorded audio and video records to the live network senders and fits each channel's
 * frame mix to the available bandwidth. feed_live_frame hands each record to feed_record, which
 * either drops it or appends it to the channel's open frame_group. A completed group goes on that
 * channel's full queue, and its channel number goes on the index queue. The live thread
 * (net_livexfer_pass) reads the index queue, sends the group and returns it to the empty queue; it
 * also handles video-loss and stop messages. Queues come from make_task_state and groups from
 * change_xfer_buffer, and until both have run every record is dropped.
 */
#include "net_xfer.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "main_controller.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "mid_util_avpacket.h"
#include "mid_util_trace.h"
#include "net_avstat.h"
#include "net_connect.h"
#include "net_rtp.h"
#include "net_rtsp.h"
#include "net_xfer_testing.h"
#include "plat_clock.h"
#include "plat_thread.h"
#include "rec_encoder.h"

// Indexed by bandwidth_index (0..9); get_cur_bandwidth multiplies the entry by 1024, so index 1
// gives 2097152.
const int NET_BANDWIDTH_KBPS[10] = {8192, 2048, 1536, 1024, 800, 600, 500, 400, 300, 128};

namespace {
// Index-queue ids; net_livexfer_pass tests STOP and VLOSS before treating an id below
// XFER_CHANNELS as a channel number.
constexpr uintptr_t INDEX_VLOSS = 16;  // {16, mask}: the video-loss mask changed
constexpr uintptr_t INDEX_STOP = 17;   // test-only: the thread returns
// Records whose kind nibble (prefix byte 0) equals this are dropped while s_low_band is set.
constexpr int AUDIO_KIND = 3;

// Per-channel transfer state; init_xinfo and net_xfer_reset_channels give each entry its channel
// index and max_type 1.
xinfo s_xinfo[XFER_CHANNELS];
std::once_flag s_xinfo_once;

// Each group's address travels as the id of a message in its channel's io_queue.
frame_group* s_groups = nullptr;  // the 96 groups, one allocation
io_queue* s_ioq[XFER_CHANNELS];
// Null until make_task_state runs; feed_record and post_index check it first.
std::atomic<msg_queue*> s_index_q{nullptr};
// Becomes XFER_GROUPS_PER_CHANNEL once change_xfer_buffer has queued every group; feed_record
// drops records until then.
std::atomic<int> s_vfrm_count{0};
std::once_flag s_task_once;
std::mutex s_buffer_lock;  // change_xfer_buffer against a second caller

// Shared between the recorder thread and the live thread.
std::atomic<int> s_low_band{0};
// Set by the live thread on video loss; the next get_cur_bandwidth call consumes it and marks all
// channels pending.
std::atomic<int> s_recompute_all{0};
// One bit per channel whose bandwidth must be recomputed; each get_cur_bandwidth call clears its
// own channel's bit.
std::atomic<uint32_t> s_pending{0};
// Out of the 0..9 range, so the first get_cur_bandwidth call always marks every channel pending.
int s_saved_bw_index = 1000000;  // recorder thread
int s_saved_conns = 0;           // recorder thread

// Live thread.
uint32_t s_marker_mask = 0;
// Seconds of video-loss info still to send; a video-loss message sets it to 5.
int s_marker_countdown = 0;
// At most one send_markers output per distinct plat_time value.
time_t s_marker_second = 0;

// Test counters.
std::mutex s_count_lock;
// Per-id counts of every message except LIVE_MSG_RECORD, read by net_livexfer_fed.
std::map<uintptr_t, int> s_fed;
int s_buffer_changes = 0;
std::atomic<long> s_frames_sent{0};

void count(uintptr_t id) {
  std::lock_guard<std::mutex> g(s_count_lock);
  ++s_fed[id];
}

void init_xinfo() {
  std::call_once(s_xinfo_once, [] {
    for (int c = 0; c < XFER_CHANNELS; ++c) {
      s_xinfo[c] = xinfo{};
      s_xinfo[c].channel = c;
      s_xinfo[c].max_type = 1;
    }
  });
}

bool audio_on(int ch) {
  std::lock_guard<std::recursive_mutex> g(sysconf_mutex());
  return getconf_camera_ptr()->m_camera_config.cams[ch].audio != 0;
}

// A value outside 0..9 falls back to index 0, the 8192 entry.
int bandwidth_index() {
  std::lock_guard<std::recursive_mutex> g(sysconf_mutex());
  const int v = getconf_network_ptr()->m_mode.bandwidth;
  return v >= 0 && v <= 9 ? v : 0;
}

// The drop rule: a video frame that is lost closes the layers above it until
// the next I frame.
void drop(xinfo* st, vbuf* b, bool video, int type) {
  if (video && type <= st->max_type) st->max_type = type < 2 ? 1 : type - 1;
  vbuf_release(b);
}

// The vbuf's ownership ends here: each path either stores it in a group or releases it through
// drop.
void feed_record(vbuf* b) {
  const uint8_t* prefix = b->data;
  const uint8_t* pkt = b->data + b->offset;
  // The prefix gives the channel (high nibble) and kind (low nibble) in byte 0, and the frame type
  // in bits 4-5 of byte 1.
  const int ch = prefix[0] >> 4;
  const int kind = prefix[0] & 0x0F;
  int type = (prefix[1] >> 4) & 3;
  const uint32_t sc = b->length >= 4 ? pkt_start_code(pkt) & 0xFFFFFFF0u : 0;
  const bool video = sc == PKT_VIDEO_START;
  const bool audio = sc == PKT_AUDIO_START;
  xinfo* st = &s_xinfo[ch];

  if (!s_index_q.load() || s_vfrm_count.load() != XFER_GROUPS_PER_CHANNEL) return drop(st, b, video, type);
  if (!is_multicast_on() && get_rtp_connection_count(ch) == 0) return drop(st, b, video, type);
  if (!video && !audio) {
    // A record that starts neither video nor audio continues a frame and is kept only while that
    // frame is still unfinished; type -1 marks it as such.
    if (st->remain == 0) return drop(st, b, false, type);
    type = -1;
  } else {
    if (b->length < PKT_HEADER_SIZE) return drop(st, b, video, type);
    // Audio is counted with type 0.
    proc_avstat(ch, audio ? 0 : type, pkt_frame_length(pkt));
  }
  update_live_rate(ch, type, st);
  if (kind == AUDIO_KIND && s_low_band.load()) return drop(st, b, video, type);
  if (type == 1) {
    if (st->skip_countdown > 0) {
      --st->skip_countdown;
      return drop(st, b, video, type);
    }
    if (st->skip > 0) st->skip_countdown = st->skip;
  }
  // Continuations (type -1) always pass the max_type test; a push failure also drops the record.
  if (type > st->max_type || push_vfrm_packet(st, b, type) != 0) return drop(st, b, video, type);
  if (type == 1) st->max_type = st->mode;
}

void post_index(const dvr_message& m) {
  if (msg_queue* q = s_index_q.load()) q_put(q, &m, 1);
}

void send_markers() {
  const time_t now = plat_time();
  // While the countdown is running, it falls even when the mask is 0, so the info is sent at most
  // five times, one second apart.
  if (s_marker_countdown <= 0 || now == s_marker_second) return;
  if (s_marker_mask) send_vloss_info(s_marker_mask);
  --s_marker_countdown;
  s_marker_second = now;
}

// Runs once, from net_livexfer_begin or change_xfer_buffer, whichever comes first; a failed
// allocation ends in DVR_ASSERT.
void make_task_state() {
  std::call_once(s_task_once, [] {
    init_avstat();
    s_groups = static_cast<frame_group*>(std::calloc(XFER_CHANNELS * XFER_GROUPS_PER_CHANNEL, sizeof(frame_group)));
    if (!s_groups) {
      std::printf("malloc(%d*%d) fail!\n", static_cast<int>(sizeof(frame_group)),
                  XFER_CHANNELS * XFER_GROUPS_PER_CHANNEL * static_cast<int>(sizeof(frame_group)) /
                      static_cast<int>(sizeof(frame_group)));
      DVR_ASSERT(!"s_groups");
    }
    for (int c = 0; c < XFER_CHANNELS; ++c) {
      s_ioq[c] = ioq_create(XFER_GROUPS_PER_CHANNEL);
      if (!s_ioq[c]) {
        std::printf("ioq_create(%d) fail!\n", c);
        DVR_ASSERT(!"ioq_create");
      }
    }
    s_index_q = q_create(XFER_INDEX_DEPTH);
    DVR_ASSERT(s_index_q.load() != nullptr);
  });
}
}  // namespace

bool is_live_low_band() { return s_low_band.load() != 0; }

// init_xinfo runs on every call, so the per-channel state exists before the first record. Unknown
// ids are counted and answered with -1.
int feed_live_frame(const dvr_message* msg) {
  init_xinfo();
  switch (msg->id) {
    case LIVE_MSG_RECORD:
      feed_record(reinterpret_cast<vbuf*>(msg->p1));
      return 0;
    case msg_evt_video_loss:
      count(msg->id);
      // The video-loss mask travels in p1 to the live thread.
      post_index({INDEX_VLOSS, msg->p1, 0, 0});
      return 0;
    case msg_menu_update:
      count(msg->id);
      reset_avstat(-1);
      return 0;
    default:
      count(msg->id);
      return -1;
  }
}

// Returns -1 when no empty group is available or when the frame is inconsistent; the caller then
// releases the vbuf.
int push_vfrm_packet(xinfo* st, vbuf* b, int type) {
  if (!st->group) {
    dvr_message m{};
    if (ioq_getempty(s_ioq[st->channel], &m, 0) != 0) return -1;
    frame_group* g = reinterpret_cast<frame_group*>(m.id);
    g->channel = st->channel;
    g->count = 0;
    // The group keeps the send rate and the frame type current when its first record arrived.
    g->rate = st->send_rate;
    g->type = type;
    g->frame_len = 0;
    st->group = g;
  }
  frame_group* g = st->group;
  if (type >= 0) {
    st->remain = pkt_frame_length(b->data + b->offset);
    g->frame_len = st->remain;
  }
  // A record longer than what is missing of its frame, or a frame of more
  // records than a group holds: the frame is inconsistent and dropped.
  uint32_t n = b->length;
  // The codec hands a packet over in whole 32-byte units: the last record
  // may hold up to 31 bytes more than the frame's length.
  if (n > st->remain && n - st->remain < 32 && (b->data[1] & 0x08)) n = st->remain;
  // On failure the group's earlier records go back with it, and remain is cleared, so the frame's
  // later continuations are dropped in feed_record.
  if (st->remain < n || g->count == XFER_GROUP_PACKETS) {
    release_frame_group(g);
    st->group = nullptr;
    st->remain = 0;
    return -1;
  }
  st->remain -= n;
  g->vb[g->count++] = b;
  // Frame complete: the group goes on the full queue before its channel id goes on the index
  // queue, so the live thread finds it.
  if (st->remain == 0) {
    const dvr_message full{reinterpret_cast<uintptr_t>(g), 0, 0, 0};
    ioq_putfull(s_ioq[st->channel], &full, 1);
    post_index({static_cast<uintptr_t>(st->channel), 0, 0, 0});
    st->group = nullptr;
  }
  return 0;
}

// Returns every held vbuf and puts the group back on its own channel's empty queue.
void release_frame_group(frame_group* g) {
  for (int k = 0; k < g->count; ++k) vbuf_release(g->vb[k]);
  g->count = 0;
  const dvr_message m{reinterpret_cast<uintptr_t>(g), 0, 0, 0};
  ioq_putempty(s_ioq[g->channel], &m, 1);
}

// Returns the channel's send budget, or 0 when nothing has changed since its last computation;
// update_live_rate then keeps last_bw. Multicast bypasses the pending bits: for index 1 it gives
// 2621440/16 = 163840.
int get_cur_bandwidth(int ch) {
  const int index = bandwidth_index();
  const int total = NET_BANDWIDTH_KBPS[index] * 1024;
  if (is_multicast_on()) return (total + total / 4) / 16;
  if (index != s_saved_bw_index) {
    s_saved_bw_index = index;
    s_pending = 0xFFFF;
  }
  if (take_bandwidth_limit_change()) s_pending = 0xFFFF;
  if (s_recompute_all.exchange(0)) s_pending = 0xFFFF;
  const uint32_t bit = 1u << ch;
  if (!(s_pending.load() & bit)) return 0;
  s_pending.fetch_and(~bit);

  // Each connection on channels 0-3 with audio on reserves 33792.
  int a = total;
  for (int c = 0; c < 4; ++c)
    if (audio_on(c)) a -= get_rtp_connection_count(c) * 33792;
  int b;
  // Below 204800 left, audio of kind 3 is dropped instead (s_low_band), so video gets the whole
  // total; index 9 (131072) is always in low band.
  if (a < 204800) {
    b = total;
    s_low_band = 1;
  } else {
    b = a;
    s_low_band = 0;
  }
  const int n = get_rtp_connection_count(16);
  // A change in the total connection count marks the other channels too, since each one's share
  // changes.
  if (n != s_saved_conns) {
    s_saved_conns = n;
    s_pending.fetch_or(0xFFFFu & ~bit);
  }
  if (n > 1) b /= n;
  const int limit = get_channel_bandwidth_limit(ch);
  if (limit > 0 && limit < b) b = limit;
  // Example: index 1, channel 0 with audio and 2 connections, UDP: a = 2097152 - 67584 = 2029568,
  // divided by 2 = 1014784, plus a quarter = 1268480.
  return is_tcp_mode() ? b + (b >> 4) : b + (b >> 2);
}

namespace {

// The rate or the bandwidth changed: the mode is chosen afresh from the
// channel's byte rates of all frames, I and P frames and I frames (estimated
// from the recording rate r while few frames are counted).
void choose_live_mode(int ch, int r, int w, int f, xinfo* st) {
  int all = 0, ip = 0, i = 0;
  const int n = get_avstat(ch, &all, &ip, &i);
  // With few samples the rates are estimated: r = 1000 gives all 1250, I+P 750, I 500.
  if (n <= 4) {
    all = r * 5 / 4;
    ip = r * 3 / 4;
    i = r / 2;
  }
  if (w >= all) {
    st->mode = 3;
    st->skip = 0;
    st->send_rate = f;
  } else if (w >= ip) {
    st->mode = 2;
    st->skip = 0;
    st->send_rate = f * 5 / 13;
  } else {
    st->mode = 1;
    st->skip = w > 0 ? i / w : i;  // a bandwidth of 0 counts as 1
    st->send_rate = f / ((st->skip + 1) * 13);
  }
  st->max_type = 1;
  st->counter = 0;
  st->skip_countdown = st->skip;
  if (r != st->last_rate) {
    reset_avstat(ch);
    st->last_rate = r;
  }
  st->last_bw = w;
}

// Counts the I-frames at which the present mode's rate lies above the
// bandwidth (counter > 0) or the next mode's below it (counter < 0).  -1 to
// step down, 1 to step up, 0 to stay.
int live_rate_trend(xinfo* st, int n, int all, int ip, int i, int w) {
  // The 64-bit product keeps w*11 from overflowing int.
  const int hi = static_cast<int>(static_cast<int64_t>(w) * 11 / 10);
  const int lo = static_cast<int>(static_cast<int64_t>(w) * 9 / 10);
  int present, next;
  switch (st->mode) {
    case 1:
      present = i / (st->skip + 1);
      next = st->skip > 0 ? i / st->skip : ip;
      break;
    case 2:
      present = ip;
      next = all;
      break;
    default:
      present = all;
      // In mode 3, next is hi, which is never below lo, so mode 3 never steps up.
      next = hi;
      break;
  }
  if (present > hi) {
    st->counter = st->counter > 0 ? st->counter + 1 : 1;
  } else if (next < lo) {
    st->counter = st->counter < 0 ? st->counter - 1 : -1;
  } else {
    st->counter = 0;
    return 0;
  }
  if (st->counter >= 2) return -1;
  if (st->counter <= -(n >> 2)) return 1;
  return 0;
}

// One step of the mode: down sends fewer frames (more I-frames skipped,
// or I-frames only), up more.
void step_live_mode(xinfo* st, bool down, int f) {
  switch (st->mode) {
    case 1:
      if (down) {
        ++st->skip;
        st->send_rate = f / ((st->skip + 1) * 13);
      } else if (st->skip > 0) {
        --st->skip;
        st->send_rate = f / ((st->skip + 1) * 13);
      } else {
        st->mode = 2;
        st->max_type = 1;
        st->send_rate = f * 5 / 13;
      }
      break;
    case 2:
      if (down) {
        st->mode = 1;
        st->max_type = 1;
        // The paths here into mode 2 leave skip at 0, so this rate matches a skip of 0.
        st->send_rate = f / 13;
      } else {
        st->mode = 3;
        st->send_rate = f;
      }
      break;
    default:
      if (!down) return;
      st->mode = 2;
      // Dropping from mode 3 keeps P frames flowing at once, because max_type 2 already admits
      // them.
      st->max_type = 2;
      st->send_rate = f * 5 / 13;
      break;
  }
  st->counter = 0;
}

}  // namespace

void update_live_rate(int ch, int type, xinfo* st) {
  const int r = static_cast<int>(live_rec_bit_rate(ch));
  int w = get_cur_bandwidth(ch);
  if (w == 0) w = st->last_bw;
  // Frames per second, rounded to the nearest integer.
  const int f = static_cast<int>(live_rec_fps(ch) + 0.5f);
  if (r != st->last_rate || w != st->last_bw) {
    choose_live_mode(ch, r, w, f, st);
    return;
  }
  if (type != 1) return;
  int all = 0, ip = 0, i = 0;
  const int n = get_avstat(ch, &all, &ip, &i);
  if (n <= 1) return;
  const int trend = live_rate_trend(st, n, all, ip, i, w);
  if (trend != 0) step_live_mode(st, trend < 0, f);
}

void change_xfer_buffer() {
  {
    std::lock_guard<std::mutex> g(s_count_lock);
    ++s_buffer_changes;
  }
  make_task_state();  // the server may apply its settings before the live thread runs
  std::lock_guard<std::mutex> g(s_buffer_lock);
  // Only the first call fills the queues; s_vfrm_count is set only after every group is queued, so
  // feed_record never sees the buffers ready with an empty queue.
  if (s_vfrm_count.load() == XFER_GROUPS_PER_CHANNEL) return;
  for (int c = 0; c < XFER_CHANNELS; ++c) {
    for (int k = 0; k < XFER_GROUPS_PER_CHANNEL; ++k) {
      frame_group* grp = &s_groups[c * XFER_GROUPS_PER_CHANNEL + k];
      grp->channel = c;
      grp->count = 0;
      const dvr_message m{reinterpret_cast<uintptr_t>(grp), 0, 0, 0};
      ioq_putempty(s_ioq[c], &m, 0);
    }
  }
  s_vfrm_count = XFER_GROUPS_PER_CHANNEL;
}

void net_livexfer_begin() { make_task_state(); }

int net_livexfer_pass() {
  msg_queue* q = s_index_q.load();
  dvr_message m{};
  // While markers are due, the index queue is polled, and a 200 ms sleep between polls lets
  // send_markers run about once a second.
  if (s_marker_countdown > 0) {
    if (q_receive(q, &m, 0) != 0) {
      plat_msleep(200);
      send_markers();
      return 0;
    }
  } else if (q_receive(q, &m, 1) != 0) {
    std::printf("q_receive() error\n");
    DVR_ASSERT(!"q_receive");
  }
  if (m.id == INDEX_STOP) return 1;
  if (m.id == INDEX_VLOSS) {
    // Only the low 16 bits are kept, matching the 0xFFFF pending mask.
    s_marker_mask = static_cast<uint32_t>(m.p1) & 0xFFFF;
    s_marker_countdown = 5;
    update_session_video_states(s_marker_mask);
    // Video loss changes the session states, so every channel's bandwidth is recomputed.
    s_recompute_all = 1;
  } else if (m.id < XFER_CHANNELS) {
    const int c = static_cast<int>(m.id);
    dvr_message full{};
    if (ioq_getfull(s_ioq[c], &full, 1) != 0) {
      std::printf("ioq_getfull() error\n");
      return 0;
    }
    frame_group* g = reinterpret_cast<frame_group*>(full.id);
    const uint32_t bit = 1u << c;
    // A channel's marker bit is cleared once its loss has ended and it delivers a group whose
    // first frame has a type above 0.
    if ((s_marker_mask & bit) && !(getstat_vloss_mask() & bit) && g->type > 0) s_marker_mask &= ~bit;
    send_live_av_frame(g);
    ++s_frames_sent;
    release_frame_group(g);
  }
  send_markers();
  return 0;
}

void net_livexfer_task() {
  plat_set_thread_name("net_livexfer");
  net_livexfer_begin();
  // Runs until a pass returns 1, which happens only for INDEX_STOP.
  while (net_livexfer_pass() == 0) {
  }
}

namespace {
// The live transfer thread (ended only by tests).
std::mutex s_thread_lock;
plat_thread s_thread;
}  // namespace

int start_livexfer_thread() {
  std::lock_guard<std::mutex> g(s_thread_lock);
  // A second call while the thread is running does nothing.
  if (s_thread.joinable()) return 0;
  if (const int rc = s_thread.start(net_livexfer_task); rc != 0) {
    TRACE_ERR("the live transfer thread cannot start (%s)\n", std::strerror(rc));
    return -1;
  }
  return 0;
}

// ---- test-only ---------------------------------------------------------------------

int net_livexfer_fed(uintptr_t id) {
  std::lock_guard<std::mutex> g(s_count_lock);
  auto it = s_fed.find(id);
  return it == s_fed.end() ? 0 : it->second;
}

int net_livexfer_buffer_changes() {
  std::lock_guard<std::mutex> g(s_count_lock);
  return s_buffer_changes;
}

void net_livexfer_reset() {
  std::lock_guard<std::mutex> g(s_count_lock);
  s_fed.clear();
  s_buffer_changes = 0;
}

// Goes through the index queue so the thread stops between passes; this does nothing before the
// queue exists.
void net_livexfer_post_stop() { post_index({INDEX_STOP, 0, 0, 0}); }

void net_livexfer_stop() {
  std::lock_guard<std::mutex> g(s_thread_lock);
  if (!s_thread.joinable()) return;
  net_livexfer_post_stop();
  s_thread.join();
}

xinfo* net_xinfo(int ch) {
  init_xinfo();
  return &s_xinfo[ch];
}

// Drains the index queue, returns every queued full group and each open group to the empty queues,
// then zeroes all shared state, including the bandwidth sentinel.
void net_xfer_reset_channels() {
  init_xinfo();
  // Frames and messages left by earlier users go back.
  if (msg_queue* q = s_index_q.load()) {
    dvr_message m{};
    while (q_receive(q, &m, 0) == 0) {
    }
    for (int c = 0; c < XFER_CHANNELS; ++c) {
      dvr_message full{};
      while (ioq_getfull(s_ioq[c], &full, 0) == 0) release_frame_group(reinterpret_cast<frame_group*>(full.id));
    }
  }
  for (int c = 0; c < XFER_CHANNELS; ++c) {
    xinfo* st = &s_xinfo[c];
    if (st->group) {
      release_frame_group(st->group);
      st->group = nullptr;
    }
    *st = xinfo{};
    st->channel = c;
    st->max_type = 1;
  }
  s_saved_bw_index = 1000000;
  s_saved_conns = 0;
  s_pending = 0;
  s_recompute_all = 0;
  s_low_band = 0;
  s_marker_mask = 0;
  s_marker_countdown = 0;
  s_marker_second = 0;
}

uint32_t net_xfer_marker_mask() { return s_marker_mask; }
int net_xfer_marker_countdown() { return s_marker_countdown; }
long net_xfer_frames_sent() { return s_frames_sent.load(); }
// Gives 0 for an out-of-range channel or before the queues exist.
int net_xfer_queued(int ch) { return ch >= 0 && ch < XFER_CHANNELS && s_ioq[ch] ? q_count(s_ioq[ch]->fq) : 0; }
