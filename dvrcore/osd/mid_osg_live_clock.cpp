// The live OSD thread, the date and time line and the cursor time-outs
// (declared in mid_osg_live.h).
#include <atomic>
#include <cstdio>
#include <mutex>

#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "mid_osg_draw.h"
#include "mid_osg_live.h"
#include "mid_osg_live_clock_testing.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"
#include "mid_util_trace.h"
#include "plat_clock.h"
#include "plat_thread.h"

namespace {

constexpr int kFontClock = 2;
// The live pass sleeps 200 ms, so the clock is checked five times a second and redrawn when the
// second changes.
constexpr uint32_t kLiveTickUs = 200000;
constexpr unsigned kSlowTickS = 1;
// Counting from 50, the ENTER goes out when the count drops below 0, after 51 unchanged ticks,
// about 10 s.
constexpr int kLiveRestart = 50;      // 200 ms ticks before the live cursor hides
// Going from 10 down to -1 takes 11 one-second passes, about 11 s.
constexpr int kPlaybackRestart = 10;  // 1 s passes before the playback cursor hides

std::atomic<int> s_live_clock_run{0};
std::atomic<int> s_date_menu_clock_run{0};
std::atomic<uint32_t> s_last_second{0};
std::atomic<live_date_menu_clock_hook> s_date_menu_hook{nullptr};

// State of the OSD thread (only it touches these).
struct thread_state {
  // live_watch holds the single channel and split audio channel, and live_snap the layout, page
  // and cursor taken when a countdown starts; pb_watch and pb_snap do the same for playback. blink
  // is 1 while the no-disk icon is shown.
  int blink = 0;
  int live_count = kLiveRestart;
  uint32_t live_watch[2] = {0, 0};
  uint32_t live_snap[3] = {0, 0, 0};
  int pb_count = kPlaybackRestart;
  uint32_t pb_watch = 0;
  uint32_t pb_snap[2] = {0, 0};
};
thread_state s_state;

std::mutex s_thread_lock;
std::atomic<bool> s_stop{false};
plat_thread s_thread;

bool narrow() { return osg_screen_width() == 640; }

void disk_blink(thread_state& s) {
  if (getstat_hdd_problem()) {
    // Flips on every pass while the problem lasts, so the icon alternates every 200 ms; when the
    // problem ends, the icon is erased once if it was left shown.
    s.blink = !s.blink;
    draw_state_icon(STATE_ICON_NO_HDD, s.blink);
  } else if (s.blink == 1) {
    s.blink = 0;
    draw_state_icon(STATE_ICON_NO_HDD, 0);
  }
}

// Layout, page and cursor tile as the live cursor time-out compares them.
void live_cursor_words(uint32_t out[3]) {
  sysstat* st = getstat_ptr();
  const int layout = st->mux_mode;
  out[0] = uint32_t(layout);
  if (layout == DISPLAY_9) {
    const int page = st->page9;
    out[1] = uint32_t(page);
    // The nine-split has three cursor entries, the four-split five, and other layouts one each of
    // 20; a page or layout out of range counts as cursor 0.
    out[2] = (page >= 0 && page < 3) ? uint32_t(st->cursor9[page].load()) : 0;
  } else if (layout == DISPLAY_4) {
    const int page = st->page4;
    out[1] = uint32_t(page);
    out[2] = (page >= 0 && page < 5) ? uint32_t(st->cursor4[page].load()) : 0;
  } else {
    out[1] = 0;
    out[2] = (layout >= 0 && layout < 20) ? uint32_t(st->cursor_pos[layout].load()) : 0;
  }
}

void post_enter() { send_message(msg_key_enter, 0, 0, 0, 1); }

void live_cursor_tick(thread_state& s) {
  const uint32_t watch[2] = {uint32_t(getstat_single_channel()), uint32_t(getstat_audio_split())};
  // Changing the single channel or split audio restarts the count and skips this tick. The first
  // tick after a restart takes the snapshot, and any later change restarts the count.
  if (watch[0] != s.live_watch[0] || watch[1] != s.live_watch[1]) {
    s.live_count = kLiveRestart;
    s.live_watch[0] = watch[0], s.live_watch[1] = watch[1];
    return;
  }
  uint32_t now[3];
  live_cursor_words(now);
  if (s.live_count == kLiveRestart) {
    for (int i = 0; i < 3; ++i) s.live_snap[i] = now[i];
  } else if (now[0] != s.live_snap[0] || now[1] != s.live_snap[1] || now[2] != s.live_snap[2]) {
    s.live_count = kLiveRestart;
    return;
  }
  // The count stops at -1, so while live mode, an event screen or a popup holds the ENTER back, it
  // is retried on every tick and posted on the first tick allowed.
  if (s.live_count >= 0) --s.live_count;
  if (s.live_count >= 0) return;
  if (getstat_op_mode() == OP_MODE_LIVE && !getstat_event_screen() && !getstat_popup_busy()) {
    post_enter();
    s.live_count = kLiveRestart;
  }
}

void playback_cursor_tick(thread_state& s) {
  sysstat* st = getstat_ptr();
  if (!getstat_pb_enter()) {
    s.pb_count = kPlaybackRestart;
    return;
  }
  const uint32_t ch = uint32_t(getstat_single_channel());
  if (ch != s.pb_watch) {
    s.pb_count = kPlaybackRestart;
    s.pb_watch = ch;
    return;
  }
  const int layout = st->mux_mode;
  const uint32_t cursor = (layout >= 0 && layout < 20) ? uint32_t(st->cursor_pos[layout].load()) : 0;
  if (s.pb_count == kPlaybackRestart) {
    s.pb_snap[0] = uint32_t(layout), s.pb_snap[1] = cursor;
  } else if (uint32_t(layout) != s.pb_snap[0] || cursor != s.pb_snap[1]) {
    s.pb_count = kPlaybackRestart;
    return;
  }
  // Unlike the live count, this one keeps falling below -1 while posting is held back. It posts
  // once the op mode is playback and pb_enter is exactly 1.
  --s.pb_count;
  if (s.pb_count < 0 && getstat_op_mode() == OP_MODE_PLAYBACK && getstat_pb_enter() == 1) {
    post_enter();
    s.pb_count = kPlaybackRestart;
  }
}

void live_osd_thread() {
  plat_set_thread_name("live_osd");
  while (!s_stop.load()) live_osd_pass();
}

}  // namespace

void set_live_clock_run(int on) { s_live_clock_run = on; }
int get_live_clock_run() { return s_live_clock_run; }
void set_date_menu_clock_run(int on) { s_date_menu_clock_run = on; }
void live_set_date_menu_clock_hook(live_date_menu_clock_hook fn) { s_date_menu_hook = fn; }

void draw_date_time_osd(time_t t, int playback) {
  const system_conf* sys = getconf_system_ptr();
  const monitoring_conf* mon = getconf_monitoring_ptr();
  const int y = narrow() ? 25 : 30;
  char date[DATE_TIME_TEXT], time[DATE_TIME_TEXT];
  format_date_time(sys->m_date_time.date_format, sys->m_date_time.time_format, t, date, time);
  const bool show_date = playback || mon->osg_date;
  const bool show_time = playback || mon->osg_time;
  const int lm2 = osg_left_margin() / 2;
  const int flags = GLYPH_BACKGROUND | GLYPH_OUTLINE;
  auto centred = [&](const char* text) {
    int w = 0;
    text_size(text, kFontClock, &w, nullptr);
    draw_text((osg_screen_width() - w) / 2, y, text, LIVE_CLOCK, LIVE_KEY, kFontClock, flags);
  };
  // With both texts, they sit at fixed places 160 pixels apart; with one, it is centred by its
  // measured width; with neither, nothing is drawn and earlier text stays.
  if (show_date && show_time) {
    draw_text(narrow() ? 196 : lm2 + 230, y, date, LIVE_CLOCK, LIVE_KEY, kFontClock, flags);
    draw_text(narrow() ? 356 : lm2 + 390, y, time, LIVE_CLOCK, LIVE_KEY, kFontClock, flags);
  } else if (show_date) {
    centred(date);
  } else if (show_time) {
    centred(time);
  }
}

void update_live_clock(int force) {
  const uint32_t now = uint32_t(plat_time());
  // force redraws regardless, but still records the second.
  if (!force && now == s_last_second.load()) return;
  s_last_second = now;
  draw_date_time_osd(time_t(now), 0);
}

void draw_play_clock(time_t t) {
  if (getstat_op_mode() == OP_MODE_PLAYBACK) draw_date_time_osd(t, 1);
}

void clear_live_clock() {
  // Erases 310 pixels wide, from the top row down to 56 or 61, starting where the date begins.
  const int x0 = narrow() ? 196 : osg_left_margin() / 2 + 230;
  osg_fill_rect(x0, 0, 310, narrow() ? 56 : 61, LIVE_KEY, 1);
}

void live_osd_pass() {
  // The live clock flag wins over the Date/Time flag; with neither set, only the playback cursor
  // timing runs.
  if (s_live_clock_run.load()) {
    update_live_clock(0);
    plat_usleep(kLiveTickUs);
    disk_blink(s_state);
    if (getstat_cursor_mode()) live_cursor_tick(s_state);
  } else if (s_date_menu_clock_run.load()) {
    if (live_date_menu_clock_hook fn = s_date_menu_hook.load()) fn();
    plat_sleep(kSlowTickS);
  } else {
    plat_sleep(kSlowTickS);
    if (getstat_op_mode() == OP_MODE_PLAYBACK) playback_cursor_tick(s_state);
  }
}

void start_live_osd_thread() {
  std::lock_guard<std::mutex> g(s_thread_lock);
  if (s_thread.joinable()) return;
  s_stop = false;
  // On failure only a trace is written and no OSD thread runs.
  if (const int rc = s_thread.start(live_osd_thread); rc != 0) TRACE_ERR("the live OSD thread cannot start (%d)\n", rc);
}

void live_osd_reset() {
  // The thread is stopped first, so resetting s_state does not race a pass; nothing here restarts
  // it.
  live_osd_stop();
  s_state = thread_state{};
  s_live_clock_run = 0;
  s_date_menu_clock_run = 0;
  s_last_second = 0;
}

void live_osd_stop() {
  std::lock_guard<std::mutex> g(s_thread_lock);
  if (!s_thread.joinable()) return;
  s_stop = true;
  // Waits for the current pass, which can include a one-second sleep.
  s_thread.join();
}

// Read without a lock; the values are exact only when no pass runs at the same time.
int live_osd_live_countdown() { return s_state.live_count; }
int live_osd_playback_countdown() { return s_state.pb_count; }
int live_osd_blink_state() { return s_state.blink; }
