#include "main_autoseq.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "hal_mux_micom_api.h"
#include "main_autoseq_testing.h"
#include "main_controller.h"
#include "main_live_ops.h"
#include "main_mux_state.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "mid_osg_live.h"
#include "mid_util_channels.h"
#include "plat_clock.h"
#include "plat_thread.h"
#include "plat_wait.h"

namespace {
constexpr int kSpotSequence = 16;  // spot_out: the spot-out sequence
constexpr unsigned kStepMs = 200;  // the threads look at their stop request this often
constexpr int kStepsPerSecond = 5;
constexpr int kEmptyPostEvery = 3;  // the multi-tile sequence repeats "no camera" every third empty pass
constexpr int kAutoPageTiles9 = 8;  // a nine-tile page counts by its first eight tiles

// One kind of sequence thread: its stop request, its running flag (taken
// with one exchange, so at most one thread of a kind runs) and the hand-over
// of a start request that found a thread still running (see run_kind).
// stop_autoseq asks both live kinds to stop; a start clears the request of
// its own kind only, so a sequence of the other kind still ending does not
// go on in a layout that is not its own.
struct seq_kind {
  std::atomic<int> stop{0};
  std::atomic<int> running{0};
  std::atomic<int> handover{0};
};

seq_kind s_single, s_multi, s_spot;
std::atomic<int> s_threads{0};  // threads alive (tests wait for them)

const live_ops& ops() { return live_get_ops(); }

bool is_camera(int c) { return c >= 0 && c < DVR_CHANNELS; }
const camera_cam& cam_conf(int c) { return getconf_camera_ptr()->m_camera_config.cams[c]; }
bool in_video_loss(int c) { return (getstat_vloss_mask() >> c & 1) != 0; }

void post(uint32_t id, int p1, int p2) {
  send_message(id, static_cast<uintptr_t>(static_cast<intptr_t>(p1)), static_cast<uintptr_t>(static_cast<intptr_t>(p2)),
               0, 1);
}

// The first camera from `index` up to 15, then from 0 up to index - 1, that
// is not in video loss, has a dwell, and whose video setting is 1 (the
// full-screen sequence) or any but 0 (the spot-out sequence); -1 when none.
int find_camera(int index, bool video_exactly_on) {
  for (int i = 0; i < DVR_CHANNELS; ++i) {
    const int c = (index + i) % DVR_CHANNELS;
    const camera_cam& cc = cam_conf(c);
    if (video_exactly_on ? cc.video != 1 : cc.video == 0) continue;
    if (in_video_loss(c) || autoseq_dwell_seconds(cc.auto_seq) <= 0) continue;
    return c;
  }
  return -1;
}

// A camera of a multi-tile page: video on (any setting but 0), no video loss.
bool shows_video(int c) { return is_camera(c) && cam_conf(c).video != 0 && !in_video_loss(c); }

bool any_camera_with_video() {
  for (int c = 0; c < DVR_CHANNELS; ++c)
    if (shows_video(c)) return true;
  return false;
}

bool page_has_video(int layout, int page) {
  const live_order_conf* lo = getconf_live_order_ptr();
  if (layout == DISPLAY_9) {
    for (int t = 0; t < kAutoPageTiles9; ++t)
      if (shows_video(lo->fold9[page][t])) return true;
  } else {
    for (int t = 0; t < 4; ++t)
      if (shows_video(lo->fold4[page][t])) return true;
  }
  return false;
}

// ---- timing --------------------------------------------------------------------

// A sequence's clock: the reference time and the dwells started since.
struct seq_clock {
  time_t ref;
  int64_t sum;
  void restart() {
    ref = plat_time();
    sum = 0;
  }
};

enum class wait_end { done, stop, restart };

// Waits one dwell in 200 ms steps.  A frozen picture holds the wait and
// restarts the clock; the step after it posts msg_draw_autoseq_icon.  The
// wait ends early when the dwells started since the reference time are
// behind the clock, so the sequence does not drift.  With `layout` 2 or 3 the
// wait ends for a restart when the display mode leaves that layout.
wait_end wait_dwell(const seq_kind& kind, seq_clock& clk, int dwell, int layout) {
  clk.sum += dwell;
  bool saw_freeze = false;
  for (int step = 0; step < dwell * kStepsPerSecond; ++step) {
    if (kind.stop) return wait_end::stop;
    if (saw_freeze) {
      post(msg_draw_autoseq_icon, 0, 0);
      saw_freeze = false;
    }
    plat_msleep(kStepMs);
    while (getstat_freeze()) {
      if (kind.stop) return wait_end::stop;
      plat_msleep(kStepMs);
      saw_freeze = true;
      clk.restart();
    }
    if (layout >= 0 && getstat_mux_mode() != layout) return wait_end::restart;
    if (clk.sum < static_cast<int64_t>(plat_time() - clk.ref)) break;
  }
  return wait_end::done;
}

// ---- the sequences ---------------------------------------------------------------

// The full-screen sequence: each camera whose video setting is 1, not in
// video loss and with a dwell, for its dwell.  Returns on a stop request.
void single_sequence() {
  seq_clock clk;
  clk.restart();
  int index = 0;
  while (!s_single.stop) {
    const int c = find_camera(index, true);
    if (c < 0) {
      // Told once; then looked for again every second.
      if (getstat_single_channel() != -1) {
        setstat_single_channel(-1);
        post(msg_autoseq_ch_change, -1, 0);
        index = 0;
      }
      plat_sleep(1);
      clk.restart();
      continue;
    }
    index = c;
    setstat_single_channel(c);
    setstat_audio_single(getstat_seq_audio() ? c : -1);
    post(msg_autoseq_ch_change, getstat_mux_mode(), 0);
    if (wait_dwell(s_single, clk, autoseq_dwell_seconds(cam_conf(c).auto_seq), -1) == wait_end::stop) return;
    index = (index + 1) % DVR_CHANNELS;
  }
}

// The multi-tile sequence: the pages of the nine-tile (2) or four-tile (3)
// layout that hold a camera with video, one multi_channel dwell each;
// restarts from page 0 when the display mode changes.
void multi_sequence() {
  int layout = getstat_mux_mode() == DISPLAY_9 ? DISPLAY_9 : DISPLAY_4;
  bool told_empty = false;
  int empty_since_post = 0;
  sysstat* st = getstat_ptr();
  for (;;) {
    seq_clock clk;
    clk.restart();
    st->seq_page = 0;
    int skipped = 0;  // pages passed over in a row for lack of a camera
    wait_end end = wait_end::done;
    while (!s_multi.stop) {
      int dwell = autoseq_dwell_seconds(getconf_monitoring_ptr()->multi_channel);
      if (!any_camera_with_video()) dwell = 0;
      const int mode = getstat_mux_mode();
      const bool paged = mode == DISPLAY_9 || mode == DISPLAY_4;
      const int pages = mode == DISPLAY_9 ? STAT_PAGES9 : STAT_PAGES4;
      // A pass that can show nothing: no dwell, or no page with a camera.
      if (dwell == 0 || (paged && skipped >= pages)) {
        if (!told_empty || ++empty_since_post >= kEmptyPostEvery) {
          setstat_single_channel(-1);
          post(msg_autoseq_ch_change, -1, 0);
          told_empty = true;
          empty_since_post = 0;
        }
        skipped = 0;
        plat_sleep(1);
        clk.restart();
        continue;
      }
      int page = st->seq_page;
      if (paged) {
        if (page < 0 || page >= pages) page = 0;
        if (!page_has_video(mode, page)) {
          st->seq_page = (page + 1) % pages;
          ++skipped;
          continue;
        }
        skipped = 0;
        layout = mode;
        post(msg_autoseq_ch_change, mode, page);
      }
      end = wait_dwell(s_multi, clk, dwell, layout);
      if (end != wait_end::done) break;
      if (paged) st->seq_page = (page + 1) % pages;
    }
    if (end != wait_end::restart) return;
  }
}

// The spot-out sequence: each camera with video on (any setting but 0), not
// in video loss and with a dwell, on the spot monitor for its dwell.  Ends
// by itself (with spot camera 0) when there is none.
void spotout_sequence() {
  int index = 0;
  while (!s_spot.stop) {
    const int c = find_camera(index, false);
    if (c < 0) {
      mux_spotout_channel(0);
      s_spot.stop = 1;
      return;
    }
    mux_spotout_channel(c);
    const int steps = autoseq_dwell_seconds(cam_conf(c).auto_seq) * kStepsPerSecond;
    for (int i = 0; i < steps && !s_spot.stop; ++i) plat_msleep(kStepMs);
    index = (c + 1) % DVR_CHANNELS;
  }
}

// ---- threads ---------------------------------------------------------------------

// Runs a sequence until its stop request.  A start request that came while
// this thread was ending found the running flag still set and made no thread
// of its own: it left a hand-over, and this thread runs the sequence again
// from its start, unless a new thread took the flag meanwhile.
void run_kind(seq_kind* kind, void (*body)()) {
  plat_set_thread_name("autoseq");
  for (;;) {
    body();
    kind->running = 0;
    if (!kind->handover.exchange(0) || kind->stop || kind->running.exchange(1)) break;
  }
  --s_threads;
}

// Starts a thread of a kind unless one runs; that one goes on instead.
void start_kind(seq_kind& kind, void (*body)()) {
  kind.stop = 0;
  kind.handover = 1;
  if (kind.running.exchange(1)) return;
  kind.handover = 0;
  ++s_threads;
  seq_kind* k = &kind;
  // It runs on its own until its sequence stops.
  if (const int rc = plat_start_detached([k, body] { run_kind(k, body); }); rc != 0) {
    std::fprintf(stderr, "auto sequence: cannot start a thread (%d)\n", rc);
    kind.running = 0;
    --s_threads;
  }
}
}  // namespace

int autoseq_dwell_seconds(int code) {
  // Code 6 passes the configuration's range check: it counts as 30 s.
  static const int kDwell[] = {0, 3, 5, 10, 20, 30, 30};
  return code >= 0 && code < static_cast<int>(sizeof kDwell / sizeof kDwell[0]) ? kDwell[code] : 0;
}

bool is_autoseq_active() {
  sysstat* st = getstat_ptr();
  const int mode = st->mux_mode;
  if (mode == DISPLAY_SEQUENCE) return true;
  const bool multi = getconf_monitoring_ptr()->multi_channel != 0;
  if (mode == DISPLAY_4 && st->page4 == STAT_PAGE4_AUTO) {
    if (multi) return true;
    st->page4 = 0;
  } else if (mode == DISPLAY_9 && st->page9 == STAT_PAGE9_AUTO) {
    if (multi) return true;
    st->page9 = 0;
  }
  return false;
}

void start_autoseq() {
  setstat_single_channel(0);
  if (getstat_mux_mode() == DISPLAY_SEQUENCE)
    start_kind(s_single, single_sequence);
  else
    start_kind(s_multi, multi_sequence);
}

void stop_autoseq() {
  s_single.stop = 1;
  s_multi.stop = 1;
}

void toggle_seq_audio() {
  sysstat* st = getstat_ptr();
  const int on = st->seq_audio.load() ? 0 : 1;
  st->seq_audio = on;
  const int camera = getstat_single_channel();
  setstat_audio_single(on && is_camera(camera) ? camera : -1);
  ops().draw_live_tile(DISPLAY_SINGLE, 0, camera, TILE_CURSOR_KEEP, 0, 0);
  mux_refresh_display();
}

void start_spotout_autoseq() { start_kind(s_spot, spotout_sequence); }

void stop_spotout_autoseq() { s_spot.stop = 1; }

void renew_spotout_channel() {
  const int spot = getconf_monitoring_ptr()->spot_out;
  if (spot >= kSpotSequence) {
    start_spotout_autoseq();
    return;
  }
  stop_spotout_autoseq();
  if (is_camera(spot)) mux_spotout_channel(spot);
}

void spotout_channel_from_mask(int mask) {
  int c = 0;
  while (c < DVR_CHANNELS && !(mask >> c & 1)) ++c;
  if (c == DVR_CHANNELS) c = 0;
  if (getconf_monitoring_ptr()->spot_out == kSpotSequence) stop_spotout_autoseq();
  mux_spotout_channel(c);
}

int autoseq_threads() { return s_threads; }

int autoseq_stop_all(unsigned timeout_ms) {
  stop_autoseq();
  stop_spotout_autoseq();
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (s_threads > 0) {
    if (std::chrono::steady_clock::now() > end) return -1;
    plat_pause_ms(1);
  }
  return 0;
}
