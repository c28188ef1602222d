/*
 * Turns the weekly schedule into one recording window per channel, runs schedule recording (the
 * CUR_REC_TIMER mode) from those windows, and converts 33-bit 90 kHz packet stamps into wall-clock
 * time. calc_sched_window fills s_table under s_table_lock on the controller thread and posts a
 * heap copy. On the recorder thread, do_sched_chk copies that table into s_taken, stores the
 * earliest window start in s_sched_time as the next edge, and drops channels that must stop.
 * sched_eval then runs with each packet's time and does nothing until that edge is reached.
 * chk_rec_time_code keeps a base {stamp, wall clock} in file-scope state and takes a new one on
 * first use, after a wrap or after a jump.
 */
#include "rec_sched.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <limits>
#include <mutex>
#include <new>

#include "main_sysconf.h"
#include "main_sysstat.h"
#include "mid_util_string.h"
#include "mid_util_trace.h"
#include "plat_clock.h"
#include "rec_mode.h"
#include "rec_sched_testing.h"

namespace {

constexpr int64_t kHour = 3600;
// Sentinel meaning "no edge found" in sched_eval's minimum search; any real window time compares
// below it.
constexpr int32_t kNoEdge = 0x7FFFFFFF;

// Time-code constants, in 90 kHz ticks and seconds.
constexpr uint64_t kNoBase = ~0ull;
constexpr uint64_t kTicksHour = 324000000ull;
constexpr uint64_t kTicksThreeHours = 972000000ull;
// The stamp has 33 bits, so it wraps every 2^33 ticks (about 26.5 hours at 90 kHz).
constexpr uint64_t kPtsWrap = 1ull << 33;
constexpr uint64_t kLastHourStart = kPtsWrap - kTicksHour;  // 8,265,934,592
constexpr uint64_t kTicksPerSecond = 90000;
// A stamp in its first hour that arrives more than ten hours after the base was taken starts a new
// base instead of extending the old one.
constexpr int64_t kTenHours = 36000;
// When a packet's computed second is more than two hours from the previous packet's, it is
// replaced by the wall clock.
constexpr int64_t kJump = 7200;

// Saturates instead of wrapping, so a 64-bit time outside the int32 range becomes the nearest
// limit.
int32_t to_i32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

struct window_table {
  sched_window w[SCHED_WINDOWS];
};
window_table no_windows() {
  window_table t;
  // Entry i keeps ch = i; start and end of -1 mean the channel has no window.
  for (int i = 0; i < SCHED_WINDOWS; ++i) t.w[i] = {static_cast<uint32_t>(i), -1, -1};
  return t;
}

// The table of the last computation (controller thread; the diagnostics
// screens write it on the same thread).
std::mutex s_table_lock;
window_table s_table = no_windows();

// Windows as the recorder thread last took them, and the next edge.
window_table s_taken = no_windows();
// The next edge: the earliest window start after do_sched_chk, then the nearest start or end still
// ahead after each sched_eval; -1 means nothing is pending.
std::atomic<int32_t> s_sched_time{-1};

// Time-code state (recorder thread).
uint64_t s_base_pts = kNoBase;
int64_t s_base_sec = 0;
int64_t s_base_usec = 0;
int64_t s_prev_sec = 0;

// The packets of different cameras reach the schedule a second or two out of
// order.  Evaluation never goes back by such a step: a window that has just
// ended would open again for the lagging camera's second.  A longer step back
// is the clock being set back, and is taken as it comes.
constexpr int64_t kMaxPacketLag = 5;
// The latest time sched_eval used; small steps back are clamped to it.
int64_t s_eval_latest = 0;

// Schedule values 1 and 3 (bit 0 set) record continuously; 0 and 2 do not. Any other value matches
// neither test, so calc_sched_window leaves that channel's window unchanged.
bool on_in(int v) { return v == 1 || v == 3; }
bool off_in(int v) { return v == 0 || v == 2; }

// Pins the base to this stamp and the present wall clock and returns that wall clock as the
// packet's time; `line` only appears in the trace.
void take_base(uint64_t pts, int line, int64_t* sec, int64_t* usec) {
  std::printf("###################################### RESET REC TIME [%d] ########\n", line);
  struct timeval tv;
  plat_gettimeofday(&tv);
  s_base_pts = pts;
  s_base_sec = tv.tv_sec;
  s_base_usec = tv.tv_usec;
  *sec = s_base_sec;
  *usec = s_base_usec;
}

}  // namespace

// ---- schedule windows ---------------------------------------------------------------

void sched_slot_of(int64_t t, int* day, int* hour) {
  const time_t tt = static_cast<time_t>(t);
  struct tm tm;
  localtime_r(&tt, &tm);
  const schedule_conf* s = getconf_schedule_ptr();
  int week = 0, wday = tm.tm_wday;
  get_week_of_month(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, &week, &wday, nullptr);
  // A date is a holiday when its fixed-date flag (month, day-1) is set or its
  // month/week-of-month/weekday flag is set; holidays use the day-7 row of the schedule.
  const bool holiday = s->holiday_date[tm.tm_mon][tm.tm_mday - 1] != 0 || s->holiday_week[tm.tm_mon][week][wday] != 0;
  *day = holiday ? 7 : tm.tm_wday;
  *hour = tm.tm_hour;
}

void calc_sched_window(int32_t t, int next) {
  const int64_t now = t;
  int d, h, pd, ph;
  sched_slot_of(now, &d, &h);
  // The slot one hour back can fall on another day or day kind, which is why it is computed
  // separately.
  sched_slot_of(now - kHour, &pd, &ph);
  // Floors to the hour even for negative times: now = 7210 gives 7200, now = -1 gives ((-1 % 3600)
  // + 3600) % 3600 = 3599, so -3600.
  const int64_t hour_start = now - ((now % kHour) + kHour) % kHour;
  const int32_t start_of_hour = to_i32(hour_start);
  const int32_t end_of_hour = to_i32(hour_start + kHour);
  const schedule_conf* s = getconf_schedule_ptr();
  sched_window copy[SCHED_WINDOWS];
  {
    std::lock_guard<std::mutex> g(s_table_lock);
    for (int ch = 0; ch < SCHED_WINDOWS; ++ch) {
      const int cur = s->sched[ch][d][h];
      const int prev = s->sched[ch][pd][ph];
      setstat_sched_mode(ch, cur);
      sched_window& w = s_table.w[ch];
      w.ch = static_cast<uint32_t>(ch);
      if (off_in(cur)) {
        // A channel recording in the previous hour gets {0, start of hour}, so it is inside the
        // window only for times before the hour began.
        if (next && on_in(prev)) {
          w.start = 0;  // keep recording until the hour's start
          w.end = start_of_hour;
        } else {
          w.start = w.end = -1;
        }
      } else if (on_in(cur)) {
        // A channel starting this hour opens at the hour's start; one already on (or computed "as
        // of now") opens from 0, which means now.
        w.start = next && off_in(prev) ? start_of_hour : 0;
        w.end = end_of_hour;
      }
      // The copy is filled under the lock so the post, which can wait for queue room, runs after
      // the lock is released.
      copy[ch] = w;
    }
  }
  sched_window_post(copy);
}

// Hands out the table without taking s_table_lock.
sched_window* get_sched_window_table() { return s_table.w; }

int sched_window_post(const sched_window* table) {
  sched_window* copy = new (std::nothrow) sched_window[SCHED_WINDOWS];
  if (!copy) {
    TRACE_ERR("no memory for the schedule windows\n");
    return -1;
  }
  for (int i = 0; i < SCHED_WINDOWS; ++i) copy[i] = table[i];
  const int rc = send_message(msg_tmr_sched_rec_start, reinterpret_cast<uintptr_t>(copy), 0, 0, 1);
  // Ownership passes to the recorder only when the send succeeds; otherwise the copy is freed
  // here.
  if (rc != 0) delete[] copy;
  return rc;
}

void sched_window_free(uintptr_t p1) { delete[] reinterpret_cast<sched_window*>(p1); }

int do_sched_chk(const dvr_message* msg, int apply) {
  uint32_t target;
  switch (msg->id) {
    case msg_tmr_sched_rec_start:
      target = rec_mode_get(CUR_REC_TIMER);
      break;
    case msg_evt_video_loss:
      // p1 is the video-loss mask; inverting it and keeping 16 bits leaves the channels that still
      // have video.
      target = ~static_cast<uint32_t>(msg->p1) & 0xFFFF;
      break;
    case msg_menu_update:
      target = get_video_on_mask() & get_rec_mode_onoff();
      break;
    default:
      return 0;
  }
  // Only a timer message carrying a table replaces s_taken; with p1 null the windows taken earlier
  // stay in force.
  if (msg->id == msg_tmr_sched_rec_start && msg->p1) {
    const sched_window* w = reinterpret_cast<const sched_window*>(msg->p1);
    for (int i = 0; i < SCHED_WINDOWS; ++i) s_taken.w[i] = w[i];
  }
  // A start of 0 counts as the earliest edge and is already due, so the next sched_eval runs
  // immediately.
  int32_t first = -1;
  for (const sched_window& w : s_taken.w)
    if (w.start >= 0 && (first < 0 || w.start < first)) first = w.start;
  s_sched_time.store(first);
  if (first < 0) target = 0;

  const uint32_t cur = rec_mode_get(CUR_REC_TIMER);
  // Only removes bits and never adds them. Example: cur 0b0110, target 0b0011 leaves 0b0010 and
  // sends a mode-off message for channel 2.
  if (!cur || cur == target || !(cur & ~target)) return 0;
  rec_mode_set(CUR_REC_TIMER, cur & target);
  rec_mode_off(CUR_REC_TIMER);
  if (apply) rec_reconfigure();
  return 1;
}

int sched_eval(int32_t t) {
  // A paused recorder has closed its files for a restart or an erase: the
  // schedule must not start recording again until it resumes.
  if (getstat_hdd_full() || rec_is_paused()) return -1;
  const int32_t edge = s_sched_time.load();
  if (edge < 0) return -1;
  int64_t now = t ? t : static_cast<int64_t>(plat_time());
  // Example: with latest 1000, t = 997 is evaluated as 1000, but t = 990 is taken as a clock set
  // back and becomes the new latest.
  if (now < s_eval_latest && s_eval_latest - now <= kMaxPacketLag)
    now = s_eval_latest;
  else
    s_eval_latest = now;
  if (now < edge) return -1;

  const uint32_t on = get_video_on_mask() & ~static_cast<uint32_t>(getstat_vloss_mask()) & 0xFFFF;
  const uint32_t rec_on = get_rec_mode_onoff();
  uint32_t cand = 0;
  int64_t next = kNoEdge;
  for (int ch = 0; ch < SCHED_WINDOWS; ++ch) {
    const uint32_t bit = 1u << ch;
    const sched_window& w = s_taken.w[ch];
    // Channels skipped here are never candidates, so any of them in mode 2 leave it below.
    if (!(on & bit) || !(rec_on & bit) || w.start < 0) continue;
    if (now < w.start && w.start < next) next = w.start;
    if (now < w.end && w.end < next) next = w.end;
    // Windows are half-open: a channel is in at start and out at end.
    if (now >= w.start && now < w.end) cand |= bit;
  }
  // With no edge left, later calls return early until do_sched_chk posts new windows.
  s_sched_time.store(next == kNoEdge ? -1 : static_cast<int32_t>(next));

  const uint32_t mode = rec_mode_get(CUR_REC_TIMER);
  // Removals are applied first, so mode-off messages are sent before mode-on messages.
  if (mode & ~cand) {
    rec_mode_set(CUR_REC_TIMER, mode & cand);
    rec_mode_off(CUR_REC_TIMER);
  }
  const uint32_t kept = rec_mode_get(CUR_REC_TIMER);
  if (cand & ~kept) {
    rec_mode_set(CUR_REC_TIMER, kept | cand);
    rec_mode_on(CUR_REC_TIMER);
  }
  rec_reconfigure();
  return 0;
}

int32_t get_sched_time() { return s_sched_time.load(); }
void set_sched_time(int32_t t) { s_sched_time.store(t); }

// ---- time code ------------------------------------------------------------------------

void reset_rec_time() {
  s_base_pts = kNoBase;
  s_base_sec = 0;
  s_base_usec = 0;
}

void chk_rec_time_code(uint64_t pts, int32_t* out_sec, int32_t* out_usec) {
  int64_t sec = 0, usec = 0;
  bool based = false;
  uint64_t diff = 0;
  bool forward = true;
  // Seconds elapsed since the base was taken, measured on the wall clock.
  const int64_t since_base = static_cast<int64_t>(plat_time()) - s_base_sec;
  auto plain = [&] {
    forward = pts >= s_base_pts;
    diff = forward ? pts - s_base_pts : s_base_pts - pts;
  };
  if (s_base_pts == kNoBase) {
    take_base(pts, 140, &sec, &usec);
    based = true;
  } else if (pts < kTicksHour) {
    // The stamp is in its first hour.
    if (s_base_pts > kTicksThreeHours) {
      take_base(pts, 153, &sec, &usec);
      based = true;
    } else if (since_base > kTenHours) {
      take_base(pts, 166, &sec, &usec);
      based = true;
    } else {
      plain();
    }
  } else if (pts <= kLastHourStart) {
    plain();
  } else if (s_base_pts < kTicksThreeHours && since_base <= kTenHours) {
    // The stamp has not wrapped since the base: this packet lies before it.
    diff = s_base_pts + kPtsWrap - pts;
    forward = false;
  } else if (s_base_pts < kTicksThreeHours) {
    diff = pts - s_base_pts;
    forward = true;
  } else {
    plain();
  }

  if (!based) {
    const int64_t ds = static_cast<int64_t>(diff / kTicksPerSecond);
    // Leftover ticks become microseconds (x 1e6 / 90000 = x 100 / 9): 45000 ticks give 500000 us.
    const int64_t du = static_cast<int64_t>((diff % kTicksPerSecond) * 100 / 9);
    sec = forward ? s_base_sec + ds : s_base_sec - ds;
    usec = forward ? s_base_usec + du : s_base_usec - du;
    sec += usec / 1000000;
    usec %= 1000000;
    // A backward step can leave usec negative: base 100000 minus 500000 gives -400000, which
    // becomes 600000 with one second borrowed.
    if (usec < 0) {
      usec += 1000000;
      sec -= 1;
    }
    const int64_t diff_t = sec - s_prev_sec;
    if (diff_t > kJump || diff_t < -kJump) {
      const int64_t diff_pts = forward ? static_cast<int64_t>(diff) : -static_cast<int64_t>(diff);
      std::printf("######## ERROR TIME CODE : pts(0x%llx), sec(%ld), prev_sec(%ld), diff_t(%ld), diff_pts(%lld)\n",
                  static_cast<unsigned long long>(pts), static_cast<long>(sec), static_cast<long>(s_prev_sec),
                  static_cast<long>(diff_t), static_cast<long long>(diff_pts));
      struct timeval tv;
      plat_gettimeofday(&tv);
      sec = tv.tv_sec;
      usec = tv.tv_usec;
      // The base is dropped so the next packet takes a new one.
      reset_rec_time();
    }
  }
  // Updated for every packet, including those that took a new base.
  s_prev_sec = sec;
  *out_sec = to_i32(sec);
  *out_usec = static_cast<int32_t>(usec);
}

// ---- for tests ---------------------------------------------------------------------------

void rec_sched_test_reset() {
  {
    std::lock_guard<std::mutex> g(s_table_lock);
    s_table = no_windows();
  }
  // s_taken and the evaluation clock are recorder-thread state and are reset without the lock.
  s_taken = no_windows();
  s_sched_time.store(-1);
  reset_rec_time();
  s_prev_sec = 0;
  s_eval_latest = 0;
}

void rec_sched_test_taken(sched_window* out) {
  for (int i = 0; i < SCHED_WINDOWS; ++i) out[i] = s_taken.w[i];
}
