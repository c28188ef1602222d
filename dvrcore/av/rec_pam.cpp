#include "rec_pam.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "main_sysconf.h"
#include "main_sysstat.h"
#include "mid_util_avpacket.h"
#include "mid_util_channels.h"
#include "mid_util_first_hdd.h"
#include "mid_util_halt.h"
#include "mid_util_queue.h"
#include "mid_util_trace.h"
#include "mid_util_vbuf.h"
#include "plat_endian.h"
#include "plat_fs.h"
#include "plat_thread.h"
#include "plat_wait.h"
#include "rec_avwriter.h"
#include "rec_main.h"
#include "rec_mode.h"
#include "rec_pam_testing.h"

namespace {

constexpr int kGopLength = 13;
// Picture types of one GOP in coding order: I P B B P B B P B B P B B.
constexpr int kGopTypes[kGopLength] = {1, 2, 3, 3, 2, 3, 3, 2, 3, 3, 2, 3, 3};
// What pam_read takes first: the record prefix and a packet header.
constexpr uint32_t kHeadBytes = REC_PREFIX_SIZE + PKT_HEADER_SIZE;
constexpr uint32_t kMarkerLength = PAM_MARKER_SIZE - REC_PREFIX_SIZE;
constexpr uint32_t kMaxRecord = REC_VBUF_SIZE - REC_PREFIX_SIZE;
// Room a write needs above the high mark: the largest record or a marker.
constexpr uint32_t kWriteRoom = REC_VBUF_SIZE + PAM_MARKER_SIZE;
// Private message ending pam_task (tests).
constexpr uintptr_t kMsgStop = 0xFFFF;

struct pam_channel {
  bool started = false;  // the event's video was passed on from an I-frame
  uint32_t mode_bits = 0;
  int32_t start_time = 0;  // records of an event older than this stay back; 0 none
  int gop_pos = -1;        // position in kGopTypes; -1 waits for an I-frame
  uint32_t remain = 0;     // bytes still to come of the packet passed on
};

// The last event passed on at once while buffering.
struct pam_pending {
  int mode = 0;
  uint32_t mask = 0;
  int32_t time = 0;
};

struct pam_ring {
  plat_fd wfd;
  plat_fd rfd;
  std::string path;
  int32_t woff = 0;  // guarded by `mutex`
  int32_t used = 0;  // guarded by `mutex`
  std::mutex mutex;
  plat_cond fell;  // `used` went down
};

struct pam_info_t {
  std::atomic<int> state{pam_state_direct};
  // The rest under `drain` (pam_task and the finish thread).
  int32_t window = 3;
  std::atomic<uint32_t> last_time{0};
  uint32_t masks[REC_MODES] = {};
  pam_channel ch[DVR_CHANNELS];
  pam_pending pending;
  vbuf* held = nullptr;  // read from the ring, inside the window
  uint32_t held_time = 0;
  std::mutex drain;
  plat_sema finish;
};

uint32_t s_size = PAM_RING_SIZE;
uint32_t s_high = PAM_RING_HIGH;
uint32_t s_low = PAM_RING_LOW;

pam_info_t s_pi;
pam_ring s_ring;
std::atomic<msg_queue*> s_queue{nullptr};
plat_thread s_task;
plat_thread s_finish;
std::atomic<bool> s_finish_stop{false};
std::atomic<bool> s_off{false};

// Test bookkeeping: messages put and handled, the finish thread at work.
std::atomic<uint64_t> s_put{0};
std::atomic<uint64_t> s_done{0};
std::atomic<bool> s_task_waits{false};
std::atomic<int> s_finish_busy{0};

int32_t window_of(int max) { return pre_time_table[max] + 3; }

uint32_t union_of(const uint32_t* masks, int last_mode) {
  uint32_t m = 0;
  for (int i = CUR_REC_NORMAL; i <= last_mode; ++i) m |= masks[i];
  return m;
}

// check_pam_condition with the video-loss mask given.
uint32_t pam_condition(int* max, uint32_t mask, uint32_t vloss) {
  const uint32_t cand = calc_pam_ch() & mask & ~vloss & 0xFFFF;
  const event_record_conf& r = getconf_event_ptr()->m_event_record;
  uint32_t need = 0;
  int m = 0;
  for (int c = 0; c < DVR_CHANNELS; ++c) {
    if (!(cand & (1u << c))) continue;
    const int pre = r.cams[c].pre;
    if (pre < 1 || pre > 4) continue;  // no such setting: the camera is not buffered
    need |= 1u << c;
    m = std::max(m, pre);
  }
  if (max) *max = m;
  return need;
}

rec_mode_snapshot* snapshot_of(const dvr_message* msg) { return reinterpret_cast<rec_mode_snapshot*>(msg->p2); }

void release_message(const dvr_message* msg) {
  if (msg->id == WR_MSG_RECORD) vbuf_release(reinterpret_cast<vbuf*>(msg->p1));
  if (msg->id == WR_MSG_MODE_ON || msg->id == WR_MSG_MODE_OFF) rec_mode_snapshot_free(msg->p2);
}

// ---- the ring file -----------------------------------------------------------------

struct ring_piece {
  const uint8_t* data;
  uint32_t n;
};

// Writes at `*off`, in pieces that end at the ring's end, on to 0.
void ring_put(const uint8_t* data, uint32_t n, uint32_t* off) {
  while (n > 0) {
    const uint32_t piece = std::min(n, s_size - *off);
    const ssize_t w = plat_pwrite(s_ring.wfd.get(), data, piece, static_cast<off_t>(*off));
    if (w != static_cast<ssize_t>(piece)) {
      if (w < 0) std::perror("write");
      DVR_ASSERT(w == static_cast<ssize_t>(piece));
    }
    data += piece;
    n -= piece;
    *off += piece;
    if (*off == s_size) *off = 0;
  }
  DVR_ASSERT(*off < s_size);
}

// Reads n bytes `skip` bytes after the ring's read position.
void pam_buf_read(uint8_t* buf, uint32_t n, uint32_t skip) {
  int64_t pos;
  {
    std::lock_guard<std::mutex> g(s_ring.mutex);
    pos = static_cast<int64_t>(s_ring.woff) - s_ring.used + skip;
  }
  while (pos < 0) pos += s_size;
  while (pos >= s_size) pos -= s_size;
  uint32_t off = static_cast<uint32_t>(pos);
  while (n > 0) {
    const uint32_t piece = std::min(n, s_size - off);
    const ssize_t r = plat_pread(s_ring.rfd.get(), buf, piece, static_cast<off_t>(off));
    if (r != static_cast<ssize_t>(piece)) {
      if (r < 0) std::perror("read");
      const ssize_t cplen = r, rdlen = piece;
      DVR_ASSERT(cplen == rdlen);
    }
    buf += piece;
    n -= piece;
    off += piece;
    if (off == s_size) off = 0;
  }
}

void ring_consume(uint32_t n) {
  std::lock_guard<std::mutex> g(s_ring.mutex);
  s_ring.used -= static_cast<int32_t>(n);
  s_ring.fell.notify_all();
}

int32_t ring_used() {
  std::lock_guard<std::mutex> g(s_ring.mutex);
  return s_ring.used;
}

// Appends the pieces as one entry.  At the high mark the writing side waits
// (ring mutex released while it sleeps) until the finish thread has drained
// the ring below the low mark; while buffering, pam_task makes room itself
// before it writes (ring_append), so it never waits here for nobody.
int pam_buf_write(const ring_piece* v, int count) {
  if (!s_ring.wfd.ok()) return -1;
  uint32_t off;
  {
    std::lock_guard<std::mutex> g(s_ring.mutex);
    off = static_cast<uint32_t>(s_ring.woff);
  }
  uint32_t total = 0;
  for (int i = 0; i < count; ++i) {
    ring_put(v[i].data, v[i].n, &off);
    total += v[i].n;
  }
  std::unique_lock<std::mutex> g(s_ring.mutex);
  s_ring.woff = static_cast<int32_t>(off);
  s_ring.used += static_cast<int32_t>(total);
  if (static_cast<uint32_t>(s_ring.used) >= s_high) {
    const int st = s_pi.state.load();
    if (st == pam_state_fin_thread || st == pam_state_drained) {
      while (static_cast<uint32_t>(s_ring.used) >= s_low) s_ring.fell.wait_until(g, plat_deadline_us(100000));
    }
  }
  return 0;
}

// ---- reading the ring's head (under the drain mutex) -------------------------------

bool is_marker(const uint8_t* head) {
  for (int i = 0; i < REC_PREFIX_SIZE; ++i)
    if (head[i] != 0xFF) return false;
  return pkt_start_code(head + REC_PREFIX_SIZE) == PAM_MARKER_CODE;
}

// The next entry of the ring in a vbuf (prefix at 0, data at offset 8), or
// null when no whole entry is there yet.  An entry whose length cannot be a
// record is ring corruption: the ring restarts empty.
vbuf* pam_read() {
  const int32_t used = ring_used();
  if (used < static_cast<int32_t>(kHeadBytes)) return nullptr;
  uint8_t head[kHeadBytes];
  pam_buf_read(head, kHeadBytes, 0);
  uint32_t length;
  if (is_marker(head)) {
    length = kMarkerLength;
  } else {
    length = rec_prefix_data_size(head);
    const int kind = rec_prefix_kind(head);
    if ((kind != REC_KIND_VIDEO && kind != REC_KIND_AUDIO) || length < PKT_HEADER_SIZE || length > kMaxRecord) {
      TRACE_ERR("pre-event ring corrupt (entry of kind %d, %u bytes): restarted empty\n", kind, length);
      std::lock_guard<std::mutex> g(s_ring.mutex);
      s_ring.used = 0;
      s_ring.fell.notify_all();
      return nullptr;
    }
  }
  const uint32_t rest = length - PKT_HEADER_SIZE;
  if (static_cast<uint32_t>(used) < kHeadBytes + rest) return nullptr;
  vbuf* b = vbuf_alloc();
  if (!b) return nullptr;
  std::memcpy(b->data, head, kHeadBytes);
  if (rest) pam_buf_read(b->data + kHeadBytes, rest, kHeadBytes);
  ring_consume(kHeadBytes + rest);
  b->offset = REC_PREFIX_SIZE;
  b->length = length;
  return b;
}

// ---- decisions -----------------------------------------------------------------------

void pass_on(const dvr_message* msg) { writer_put(msg); }

// Only road of records from here to the writer.
void gop_filter(const dvr_message* msg) {
  vbuf* b = reinterpret_cast<vbuf*>(msg->p1);
  const uint8_t* prefix = b->data;
  const uint8_t* data = b->data + b->offset;
  const uint32_t len = b->length;
  pam_channel& c = s_pi.ch[rec_prefix_channel(prefix)];
  const uint32_t code = len >= PKT_HEADER_SIZE ? pkt_start_code(data) & 0xFFFFFFF0u : 0;
  if (code == PKT_VIDEO_START || code == PKT_AUDIO_START) {
    if (code == PKT_VIDEO_START) {
      const int type = rec_prefix_picture_type(prefix);
      if (type == PKT_TYPE_I) c.gop_pos = 0;
      if (c.gop_pos < 0 || type != kGopTypes[c.gop_pos]) {
        c.gop_pos = -1;
        c.remain = 0;
        vbuf_release(b);
        return;
      }
      c.gop_pos = (c.gop_pos + 1) % kGopLength;
    } else if (c.gop_pos < 0) {
      c.remain = 0;
      vbuf_release(b);
      return;
    }
    // Records hold whole 32-byte units: the packet's last record may carry
    // up to 31 bytes past its length.
    const uint32_t stored = pkt_stored_length(data);
    c.remain = stored > len ? stored - len : 0;
    pass_on(msg);
    return;
  }
  if (c.remain < len) {
    c.remain = 0;
    vbuf_release(b);
    return;
  }
  c.remain -= len;
  pass_on(msg);
}

void post_finish() { s_pi.finish.post(); }

void start_buffering(int max) {
  for (int c = 0; c < DVR_CHANNELS; ++c) {
    uint32_t bits = 0;
    for (int m = CUR_REC_NORMAL; m <= CUR_REC_VIDEOLOSS; ++m)
      if (s_pi.masks[m] & (1u << c)) bits |= 1u << m;
    s_pi.ch[c].mode_bits = bits;
    s_pi.ch[c].started = bits != 0;
    s_pi.ch[c].start_time = 0;
  }
  s_pi.state.store(pam_state_buffer);
  s_pi.window = window_of(max);
}

// A mode message whose snapshot went missing (no memory when it was made)
// carries no masks: an empty one stands in.
rec_mode_snapshot* masks_of(dvr_message* msg) {
  if (!msg->p2) msg->p2 = reinterpret_cast<uintptr_t>(rec_mode_snapshot_new(rec_mode_snapshot{}));
  return snapshot_of(msg);
}

void copy_masks_into(rec_mode_snapshot* s) {
  s->mask[0] = 0;
  for (int m = CUR_REC_NORMAL; m <= CUR_REC_VIDEOLOSS; ++m) s->mask[m] = s_pi.masks[m];
}

// Results: 0 passed on, -1 not (the caller frees it), 1 make a marker.
constexpr int kMarker = 1;

int pam_open(dvr_message* msg, bool live) {
  const int mode = static_cast<int>(msg->p1);
  rec_mode_snapshot* s = masks_of(msg);
  if (!s) return -1;
  if (s_pi.state.load() == pam_state_direct) {
    for (int m = CUR_REC_NORMAL; m <= CUR_REC_VIDEOLOSS; ++m) s_pi.masks[m] = s->mask[m];
    pass_on(msg);
    return 0;
  }
  const int32_t t = static_cast<int32_t>(msg->p3);
  if (mode == CUR_REC_NORMAL || mode == CUR_REC_TIMER) {
    if (live) return kMarker;
    s_pi.masks[mode] |= s->mask[mode];
    for (int c = 0; c < DVR_CHANNELS; ++c)
      if (s->mask[mode] & (1u << c)) s_pi.ch[c].mode_bits |= 1u << mode;
    copy_masks_into(s);
    pass_on(msg);
    return 0;
  }
  if (mode < CUR_REC_ALARM || mode > CUR_REC_VIDEOLOSS) return -1;
  const uint32_t added = s->mask[mode] & ~s_pi.masks[mode] & 0xFFFF;
  if (live) {
    // A video-loss event is judged by its cameras as they stood before the
    // loss, which the status record already shows.
    uint32_t vloss = static_cast<uint32_t>(getstat_vloss_mask());
    if (mode == CUR_REC_VIDEOLOSS) vloss &= ~added;
    int x;
    if (!pam_condition(&x, added, vloss)) return kMarker;
    if (pam_condition(&x, s->mask[mode], vloss)) s_pi.pending = {mode, s->mask[mode], t};
  }
  s_pi.masks[mode] |= added;
  const event_record_conf& r = getconf_event_ptr()->m_event_record;
  for (int c = 0; c < DVR_CHANNELS; ++c) {
    if (!(added & (1u << c))) continue;
    const int pre = r.cams[c].pre >= 0 && r.cams[c].pre <= 4 ? r.cams[c].pre : 0;
    const int32_t start = t - window_of(pre);
    pam_channel& pc = s_pi.ch[c];
    pc.start_time = pc.start_time ? std::min(start, pc.start_time) : start;
    pc.mode_bits |= 1u << mode;
  }
  copy_masks_into(s);
  pass_on(msg);
  const uint32_t m = union_of(s_pi.masks, CUR_REC_VIDEOLOSS) & 0xFFFF;
  int x;
  if (s_pi.state.load() == pam_state_buffer && (m == 0xFFFF || !check_pam_condition(&x, ~m & 0xFFFF))) {
    s_pi.state.store(pam_state_fin_thread);
    post_finish();
  }
  return 0;
}

int pam_close(dvr_message* msg, bool live) {
  const int mode = static_cast<int>(msg->p1);
  rec_mode_snapshot* s = masks_of(msg);
  if (!s) return -1;
  if (s_pi.state.load() == pam_state_direct) {
    if (mode >= CUR_REC_NORMAL && mode <= CUR_REC_VIDEOLOSS) s_pi.masks[mode] = s->mask[mode];
    const uint32_t idle = ~union_of(s->mask, CUR_REC_VIDEOLOSS) & 0xFFFF;
    pass_on(msg);
    int max;
    if (check_pam_condition(&max, idle)) start_buffering(max);
    return 0;
  }
  if (mode < CUR_REC_NORMAL || mode > CUR_REC_VIDEOLOSS) return -1;
  if (live) return kMarker;
  const pam_pending& p = s_pi.pending;
  // An event passed on live after this change was made must not appear to
  // end with it.
  if (mode < CUR_REC_VIDEOLOSS && p.mode && static_cast<int32_t>(msg->p3) <= p.time) s->mask[p.mode] |= p.mask;
  const uint32_t keep = s->mask[mode];
  for (int c = 0; c < DVR_CHANNELS; ++c) {
    if (keep & (1u << c)) continue;
    pam_channel& pc = s_pi.ch[c];
    pc.mode_bits &= ~(1u << mode);
    if (!pc.mode_bits) pc.started = false;
  }
  s_pi.masks[mode] = keep;
  pass_on(msg);
  return 0;
}

void pam_settings() {
  const uint32_t m = union_of(s_pi.masks, CUR_REC_MOTION);
  int max;
  const uint32_t need = check_pam_condition(&max, ~m & 0xFFFF);
  if (!need) {
    if (s_pi.state.load() == pam_state_buffer) {
      s_pi.state.store(pam_state_fin_thread);
      post_finish();
    }
    return;
  }
  if (s_pi.state.load() == pam_state_direct) start_buffering(max);
  s_pi.window = window_of(max);
}

int pam_dispatch(dvr_message* msg, bool live);

// One step at the ring's head (drain mutex held): 1 a record was handled,
// 0 the head is inside the window (held), -1 the ring ran dry.
int flush_step(int32_t window) {
  if (!s_pi.held) {
    vbuf* b = pam_read();
    if (!b) return -1;
    if (is_marker(b->data)) {
      const uint8_t* p = b->data + REC_PREFIX_SIZE + 4;
      rec_mode_snapshot s{};
      for (int i = 0; i < REC_MODES; ++i) s.mask[i] = get_le32(p + 16 + 4 * i);
      dvr_message m = {get_le32(p), get_le32(p + 4), reinterpret_cast<uintptr_t>(rec_mode_snapshot_new(s)),
                       get_le32(p + 12)};
      vbuf_release(b);
      pam_dispatch(&m, false);
      return 1;
    }
    const uint8_t* data = b->data + b->offset;
    s_pi.held = b;
    s_pi.held_time = pkt_is_av_start(data) ? pkt_time_sec(data) : 0;
  }
  vbuf* b = s_pi.held;
  const uint32_t t = s_pi.held_time;
  if (window >= 0 && t > s_pi.last_time.load() - static_cast<uint32_t>(window)) return 0;
  s_pi.held = nullptr;
  const int c = rec_prefix_channel(b->data);
  pam_channel& pc = s_pi.ch[c];
  constexpr uint32_t kEventBits = 1u << CUR_REC_ALARM | 1u << CUR_REC_MOTION | 1u << CUR_REC_VIDEOLOSS;
  if ((pc.mode_bits & kEventBits) && !pc.started) {
    if (static_cast<int32_t>(t) < pc.start_time || rec_prefix_picture_type(b->data) != PKT_TYPE_I) {
      vbuf_release(b);
      pc.gop_pos = -1;
      return 1;
    }
    pc.started = true;
  }
  if (!pc.mode_bits) {
    vbuf_release(b);
    pc.gop_pos = -1;
    return 1;
  }
  const dvr_message m = {WR_MSG_RECORD, reinterpret_cast<uintptr_t>(b), t, get_le32(b->data + 4)};
  gop_filter(&m);
  return 1;
}

// Passes on what has left the window (-1: everything).  -1 when the ring
// ran dry, 0 when it stopped at a record still inside the window.
int pam_flush(int32_t window) {
  for (;;) {
    std::lock_guard<std::mutex> g(s_pi.drain);
    const int r = flush_step(window);
    if (r != 1) return r;
  }
}

// While buffering, a ring at the high mark lets its oldest records go on
// early (a shorter window) until it is below the low mark.
void flush_early() {
  for (;;) {
    std::lock_guard<std::mutex> g(s_pi.drain);
    if (static_cast<uint32_t>(ring_used()) < s_low) return;
    if (flush_step(-1) != 1) return;
  }
}

int ring_append(const ring_piece* v, int count) {
  uint32_t n = 0;
  for (int i = 0; i < count; ++i) n += v[i].n;
  if (s_pi.state.load() == pam_state_buffer && static_cast<uint32_t>(ring_used()) + n >= s_high) flush_early();
  return pam_buf_write(v, count);
}

int pam_put_marker(const dvr_message* msg) {
  uint8_t mk[PAM_MARKER_SIZE];
  std::memset(mk, 0xFF, REC_PREFIX_SIZE);
  const uint8_t code[4] = {0x00, 0x00, 0xA0, 0x01};
  std::memcpy(mk + REC_PREFIX_SIZE, code, 4);
  uint8_t* p = mk + REC_PREFIX_SIZE + 4;
  put_le32(p, static_cast<uint32_t>(msg->id));
  put_le32(p + 4, static_cast<uint32_t>(msg->p1));
  put_le32(p + 8, 0);
  put_le32(p + 12, static_cast<uint32_t>(msg->p3));
  const rec_mode_snapshot* s = snapshot_of(msg);
  for (int i = 0; i < REC_MODES; ++i) put_le32(p + 16 + 4 * i, s ? s->mask[i] : 0);
  const ring_piece v = {mk, PAM_MARKER_SIZE};
  return ring_append(&v, 1);
}

int pam_packet(const dvr_message* msg) {
  vbuf* b = reinterpret_cast<vbuf*>(msg->p1);
  if (s_pi.state.load() == pam_state_direct) {
    std::lock_guard<std::mutex> g(s_pi.drain);
    gop_filter(msg);
    return 0;
  }
  if (!s_ring.wfd.ok()) {
    vbuf_release(b);
    return -1;
  }
  uint8_t prefix[REC_PREFIX_SIZE];
  std::memcpy(prefix, b->data, REC_PREFIX_SIZE);
  const uint32_t n = rec_prefix_data_size(prefix);
  if (n < PKT_HEADER_SIZE || n > kMaxRecord || n != b->length || b->offset != REC_PREFIX_SIZE) {
    // Nothing of it could be read back as one entry.
    TRACE_ERR("record of %u bytes (channel %d) not buffered\n", b->length, rec_prefix_channel(prefix));
    vbuf_release(b);
    return -1;
  }
  put_le32(prefix + 4, static_cast<uint32_t>(msg->p3));
  const uint8_t* data = b->data + b->offset;
  const bool starts = pkt_is_av_start(data);
  const ring_piece v[2] = {{prefix, REC_PREFIX_SIZE}, {data, n}};
  const int r = ring_append(v, 2);
  vbuf_release(b);
  if (starts) s_pi.last_time.store(static_cast<uint32_t>(msg->p2));
  return r;
}

// Close-all: the ring goes to the writer first, then the close, and the
// buffer forgets every mode.
void pam_close_all(const dvr_message* msg) {
  std::lock_guard<std::mutex> g(s_pi.drain);
  while (flush_step(-1) == 1) {
  }
  pass_on(msg);
  for (auto& m : s_pi.masks) m = 0;
  for (auto& c : s_pi.ch) c = pam_channel{};
  s_pi.pending = pam_pending{};
}

// Handles one message; every path consumes it (a record's reference, a mode
// message's snapshot).  The result is pam_open's or pam_close's, else 0.
int pam_dispatch(dvr_message* msg, bool live) {
  switch (msg->id) {
    case WR_MSG_RECORD:
      return pam_packet(msg);
    case WR_MSG_CLOSE_ALL:
      if (live)
        pam_close_all(msg);
      else
        pass_on(msg);
      return 0;
    case PAM_MSG_SETTINGS: {
      std::lock_guard<std::mutex> g(s_pi.drain);
      pam_settings();
      return 0;
    }
    case WR_MSG_MODE_ON:
    case WR_MSG_MODE_OFF:
      break;
    default:
      TRACE_ERR("unknown message 0x%08X\n", static_cast<unsigned>(msg->id));
      return -1;
  }
  const bool on = msg->id == WR_MSG_MODE_ON;
  int r;
  if (!live) {
    r = on ? pam_open(msg, false) : pam_close(msg, false);
  } else {
    std::lock_guard<std::mutex> g(s_pi.drain);
    r = on ? pam_open(msg, true) : pam_close(msg, true);
  }
  if (r == kMarker) {
    // The change takes effect when the delayed stream reaches it.
    pam_put_marker(msg);
    rec_mode_snapshot_free(msg->p2);
    return on ? -1 : 0;
  }
  if (r < 0) rec_mode_snapshot_free(msg->p2);
  return r;
}

// ---- the threads ---------------------------------------------------------------------

void pam_finish_task(plat_sema* running) {
  plat_set_thread_name("pam_finish");
  running->post();
  for (;;) {
    s_pi.finish.wait();
    if (s_finish_stop.load()) return;
    s_finish_busy.fetch_add(1);
    DVR_ASSERT(s_pi.state.load() == pam_state_fin_thread);
    pam_flush(-1);
    s_pi.state.store(pam_state_drained);
    s_finish_busy.fetch_sub(1);
  }
}

void decide_after_drain() {
  std::lock_guard<std::mutex> g(s_pi.drain);
  const uint32_t idle = ~union_of(s_pi.masks, CUR_REC_VIDEOLOSS) & 0xFFFF;
  int max = 0;
  const uint32_t need = idle ? check_pam_condition(&max, idle) : 0;
  if (!need)
    s_pi.state.store(pam_state_direct);
  else
    start_buffering(max);
}

void pam_task(plat_sema* running) {
  plat_set_thread_name("pam_task");
  std::printf("%s:%d %s pid=%d\n", "rec_pam", __LINE__, __func__, static_cast<int>(getpid()));
  std::fflush(stdout);
  s_pi.last_time.store(0);
  int max = 0;
  const uint32_t need = check_pam_condition(&max, 0xFFFF);
  s_pi.state.store(need ? pam_state_buffer : pam_state_direct);
  s_pi.window = window_of(max);
  running->post();
  msg_queue* q = s_queue.load();
  for (;;) {
    dvr_message m;
    do {
      s_task_waits.store(true);
      q_receive(q, &m, 1);
      s_task_waits.store(false);
      if (m.id == kMsgStop) return;
      pam_dispatch(&m, true);
      s_done.fetch_add(1);
    } while (s_pi.state.load() == pam_state_fin_thread);
    int32_t window;
    {
      std::lock_guard<std::mutex> g(s_pi.drain);
      window = s_pi.window;
    }
    const bool drained = s_pi.state.load() == pam_state_drained;
    pam_flush(drained ? -1 : window);
    if (drained) decide_after_drain();
  }
}

}  // namespace

// ---- entry points --------------------------------------------------------------------

int pam_file_open() {
  s_ring.wfd.reset();
  s_ring.rfd.reset();
  const std::string fname = avwriter_file_name();
  char path[128];
  if (fname.size() > 5 && fname[5] == 'h') {
    std::snprintf(path, sizeof path, "%.8s2/%s", fname.c_str(), "PREALARM");
  } else {
    char prefix[16];
    if (get_first_hdd(prefix) < 0 && fname.empty()) return -1;
    std::snprintf(path, sizeof path, "%s2/%s", prefix, "PREALARM");
  }
  s_ring.path = path;
  s_ring.wfd.reset(plat_open(path, O_WRONLY | O_CREAT, 0600));
  if (!s_ring.wfd.ok()) {
    std::printf("PAM file open fail!(%s)\n", path);
    halt_program(HALT_REC_FAIL, "rec_pam", 368, "PAM file open fail");
  }
  s_ring.rfd.reset(plat_open(path, O_RDONLY));
  if (!s_ring.rfd.ok()) {
    std::printf("PAM file open for read fail!\n");
    halt_program(HALT_REC_FAIL, "rec_pam", 375, "PAM file open for read fail");
  }
  std::lock_guard<std::mutex> g(s_ring.mutex);
  s_ring.woff = 0;
  s_ring.used = 0;
  return 0;
}

int pam_init() {
  if (s_queue.load()) return 0;
  if (s_off.load()) return -1;
  msg_queue* q = q_create(PAM_QUEUE_DEPTH);
  if (!q) halt_program(HALT_REC_FAIL, "rec_pam", __LINE__, "fail");
  if (pam_file_open() < 0) {
    q_destroy(q);
    return -1;
  }
  s_queue.store(q);
  s_pi.finish.reset(0);
  plat_sema running;
  s_finish_stop.store(false);
  plat_sema* run = &running;
  if (s_finish.start([run] { pam_finish_task(run); }) != 0) halt_program(HALT_REC_FAIL, "rec_pam", __LINE__, "fail");
  running.wait();
  if (s_task.start([run] { pam_task(run); }) != 0) halt_program(HALT_REC_FAIL, "rec_pam", __LINE__, "fail");
  running.wait();
  return 0;
}

int pam_put(const dvr_message* msg) {
  msg_queue* q = s_queue.load();
  if (!q) {
    // Without a ring the settings notice has nothing to adjust.
    if (msg->id == PAM_MSG_SETTINGS) return 0;
    return writer_put(msg);
  }
  s_put.fetch_add(1);
  return q_put(q, msg, 1);
}

int get_pam_state() { return s_pi.state.load(); }

uint32_t check_pam_condition(int* max, uint32_t mask) {
  return pam_condition(max, mask, static_cast<uint32_t>(getstat_vloss_mask()));
}

// ---- test access ---------------------------------------------------------------------

void pam_test_set_ring(uint32_t size, uint32_t high, uint32_t low) {
  s_size = size ? size : PAM_RING_SIZE;
  s_high = high ? high : PAM_RING_HIGH;
  s_low = low ? low : PAM_RING_LOW;
  DVR_ASSERT(s_low < s_high && s_high + kWriteRoom <= s_size);
}

void pam_test_set_off(bool off) { s_off.store(off); }

pam_ring_fill pam_test_ring() {
  std::lock_guard<std::mutex> g(s_ring.mutex);
  return {s_ring.woff, s_ring.used};
}

int32_t pam_test_window() {
  std::lock_guard<std::mutex> g(s_pi.drain);
  return s_pi.window;
}

namespace {

int wait_for_task(int ms, bool finish_idle) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    msg_queue* q = s_queue.load();
    if (!q) return 0;
    if (s_done.load() >= s_put.load() && q_count(q) == 0 && s_task_waits.load() &&
        (!finish_idle || (s_finish_busy.load() == 0 && s_pi.state.load() != pam_state_fin_thread)))
      return 0;
    if (std::chrono::steady_clock::now() > end) return -1;
    plat_pause_ms(2);
  }
}

}  // namespace

int pam_test_idle(int ms) { return wait_for_task(ms, true); }

int pam_test_taken(int ms) { return wait_for_task(ms, false); }

void pam_test_reset() {
  msg_queue* q = s_queue.load();
  if (q) {
    const dvr_message stop = {kMsgStop, 0, 0, 0};
    q_put(q, &stop, 1);
    s_task.join();
    s_finish_stop.store(true);
    s_pi.finish.post();
    s_finish.join();
    s_queue.store(nullptr);
    dvr_message m;
    while (q_receive(q, &m, 0) == 0) release_message(&m);
    q_destroy(q);
  }
  if (s_pi.held) vbuf_release(s_pi.held);
  s_pi.held = nullptr;
  s_pi.state.store(pam_state_direct);
  s_pi.window = 3;
  s_pi.last_time.store(0);
  for (auto& m : s_pi.masks) m = 0;
  for (auto& c : s_pi.ch) c = pam_channel{};
  s_pi.pending = pam_pending{};
  s_ring.wfd.reset();
  s_ring.rfd.reset();
  s_ring.woff = 0;
  s_ring.used = 0;
  s_put.store(0);
  s_done.store(0);
  s_size = PAM_RING_SIZE;
  s_high = PAM_RING_HIGH;
  s_low = PAM_RING_LOW;
}
