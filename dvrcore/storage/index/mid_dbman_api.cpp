// The walks of the hourly record index, the same for every kind of index
// file (mid_dbman_cursor.h): I-frame searches across hour files, trimming,
// and the size and recorded-time sums of the backup estimates.
#include "mid_dbman_api.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "mid_dbman_common.h"
#include "mid_dbman_cursor.h"
#include "mid_fman_eve_files.h"
#include "mid_util_channels.h"
#include "mid_util_trace.h"

namespace {

using item = rec_index_item;

// A cursor closed when the scope ends.
class cursor_guard {
 public:
  explicit cursor_guard(dbcursor* c = nullptr) : c_(c) {}
  ~cursor_guard() { dvr_db_close(c_); }
  cursor_guard(const cursor_guard&) = delete;
  cursor_guard& operator=(const cursor_guard&) = delete;
  dbcursor* get() const { return c_; }
  dbcursor** addr() { return &c_; }

 private:
  dbcursor* c_;
};

// The first (forward) or last item of a file.
int end_item(dbcursor* c, bool fwd, item* it) {
  return rec_index_read(c, fwd ? rec_index_at::first : rec_index_at::last, it);
}

int step(dbcursor* c, bool fwd, item* it) {
  return rec_index_read(c, fwd ? rec_index_at::next : rec_index_at::prev, it);
}

// True when `a` lies strictly beyond `b` in the direction.
bool beyond(const rec_index_key& a, const rec_index_key& b, bool fwd) {
  const int c = rec_index_compare(a, b);
  return fwd ? c > 0 : c < 0;
}

void trace_open_failure(const char* path) {
  std::fprintf(stderr, "Can't Open a %s(%s)\n", rec_index_kind_rules().open_failure_noun, path);
}

// The step into the adjacent hour file (see db_get_next_file); `hour` gets
// the new file's hour.
int next_file(const char* prefix, uint32_t mask, const rec_index_key& ref, bool fwd, dbcursor** cursor, item* it,
              uint32_t* hour) {
  char path[DB_PATH_MAX];
  std::snprintf(path, sizeof path, "%s", prefix);
  int32_t start_time = 0;
  dbcursor* n = nullptr;
  if (search_next_file(mask, ref.sec, &start_time, path, sizeof path, fwd ? FORWARD_IFRAME : BACKWARD_IFRAME) != 0 ||
      std::strncmp(path, prefix, 8) != 0) {
    std::fprintf(stderr, "Can't Get a Record (KEY Time = %ld:%ld)\n", static_cast<long>(ref.sec),
                 static_cast<long>(ref.usec));
  } else if (!(n = rec_index_open_hour(path, 0))) {
    trace_open_failure(path);
  } else if (end_item(n, fwd, it) != 0) {
    dvr_db_close(n);
    n = nullptr;
  }
  dvr_db_close(*cursor);
  *cursor = n;
  if (!n) return -1;
  if (hour) *hour = rec_index_hour_of_path(path, static_cast<uint32_t>(start_time));
  return 0;
}

// Walks one open file from its current item, writing the matching items
// that lie strictly beyond `given` (and beyond `edge` when set) to out.
// Returns true when max items are reached.
bool collect(dbcursor* c, item it, bool fwd, uint32_t mask, const rec_index_key& given, const rec_index_key* edge,
             int max, dbkey* out, int* count, rec_index_key* last_read) {
  for (;;) {
    *last_read = it.k;
    if (beyond(it.k, given, fwd) && (!edge || beyond(it.k, *edge, fwd)) && rec_index_match(mask, it.d.channel)) {
      rec_index_fill_dbkey(it.k, it.d, &out[(*count)++]);
      if (*count >= max) return true;
    }
    if (step(c, fwd, &it) != 0) return false;
  }
}

}  // namespace

int db_get_next_file(const char* prefix, uint32_t mask, const rec_index_key* key, int direction, dbcursor** cursor,
                     rec_index_key* keybuf, rec_index_record* databuf) {
  if (!prefix || !key || !cursor) return -1;
  if (direction != FORWARD_IFRAME && direction != BACKWARD_IFRAME) {
    dvr_db_close(*cursor);
    *cursor = nullptr;
    return -1;
  }
  item it;
  if (next_file(prefix, mask, *key, direction == FORWARD_IFRAME, cursor, &it, nullptr) != 0) return -1;
  if (keybuf) *keybuf = it.k;
  if (databuf) *databuf = it.d;
  return 0;
}

int db_get_Iframe(uint32_t mask, const char* prefix, uint32_t sec, uint32_t usec, int direction, int max, dbkey* out) {
  if (!prefix || !out || max <= 0) return 0;
  if (direction != FORWARD_IFRAME && direction != BACKWARD_IFRAME) return 0;
  const bool fwd = direction == FORWARD_IFRAME;
  const rec_index_key given{sec, usec};
  uint32_t hour = rec_index_hour_of(sec);

  cursor_guard c(rec_index_open_hour(prefix, sec));
  item it;
  bool have;
  if (c.get()) {
    have = rec_index_seek(c.get(), given, fwd, false, &it) == 0;
  } else {
    // No file for this hour: the search begins in the adjacent one.
    uint32_t h = hour;
    if (next_file(prefix, mask, given, fwd, c.addr(), &it, &h) != 0) {
      char path[DB_PATH_MAX];
      if (rec_index_kind_rules().trace_no_first_file && rec_index_path(prefix, sec, path, sizeof path) == 0)
        TRACE("Can't Open a DB(%s)\n", path);
      return 0;
    }
    if (fwd ? h <= hour : h >= hour) return 0;
    hour = h;
    have = true;
  }

  int count = 0;
  rec_index_key last_read = given;
  const rec_index_key* edge = nullptr;
  rec_index_key prev_edge;
  for (;;) {
    if (have && collect(c.get(), it, fwd, mask, given, edge, max, out, &count, &last_read)) break;
    // Into the adjacent hour file.  The first (forward) or last (backward)
    // item of that file is a result like any other; a file that is not
    // strictly beyond this one (which only a clock change could produce)
    // ends the search, so it always ends.
    const rec_index_key ref = fwd ? rec_index_key{hour, 0} : rec_index_key{hour - 1, 0};
    uint32_t h = hour;
    if (next_file(prefix, mask, ref, fwd, c.addr(), &it, &h) != 0) break;
    if (fwd ? h <= hour : h >= hour) break;
    hour = h;
    if (have) {
      prev_edge = last_read;
      edge = &prev_edge;
    }
    have = true;
  }
  return count;
}

int db_get_Iframe_file(uint32_t mask, const char* path, uint32_t sec, uint32_t usec, int direction, int max,
                       dbkey* out) {
  if (!path || !out || max <= 0) return 0;
  if (direction != FORWARD_IFRAME && direction != BACKWARD_IFRAME) return 0;
  const bool fwd = direction == FORWARD_IFRAME;
  char index[DB_PATH_MAX];
  if (rec_index_backup_path(path, index, sizeof index) != 0) {
    trace_open_failure(path);
    return 0;
  }
  // A backup's index came from a medium: it is checked before it is walked.
  cursor_guard c(dvr_db_rdopen_verified(index));
  if (!c.get()) {
    trace_open_failure(index);
    return 0;
  }
  const rec_index_key given{sec, usec};
  item it;
  if (rec_index_seek(c.get(), given, fwd, false, &it) != 0) return 0;
  int count = 0;
  rec_index_key last_read;
  collect(c.get(), it, fwd, mask, given, nullptr, max, out, &count, &last_read);
  return count;
}

int dvr_db_delete_db_record(const char* prefix, const rec_index_key* key) {
  if (!prefix || !key) return -1;
  cursor_guard c(dvr_db_open(prefix, key->sec, 0));
  if (!c.get()) return -1;
  item it;
  if (end_item(c.get(), false, &it) != 0) return -1;
  // Every item from the key on goes, the newest first.
  while (rec_index_compare(it.k, *key) >= 0) {
    if (dvr_db_del_current(c.get()) != 0) break;
    if (step(c.get(), false, &it) != 0) break;
  }
  return 0;
}

int32_t db_get_accu_size(int channel, const char* prefix, uint32_t seconds, int direction) {
  if (!prefix) return -2;
  if (direction != FORWARD_IFRAME && direction != BACKWARD_IFRAME) return -1;
  const bool fwd = direction == FORWARD_IFRAME;
  // The item at or beyond (seconds, 0) in the direction: an I-frame exactly
  // at the time counts both ways (backward, one kind of file takes the item
  // before the time).  A backward time exactly on an hour's start is the end
  // of the hour before (a range that ends on the hour): that hour's file is
  // read, and the next hour's is neither opened nor made for it.
  const rec_index_key key = fwd || !rec_index_kind_rules().size_before_the_second
                                ? rec_index_key{seconds, 0}
                                : rec_index_key{seconds - 1, REC_INDEX_MAX_USEC};
  const uint32_t hour_time = !fwd && seconds > 0 && seconds % REC_INDEX_HOUR == 0 ? seconds - 1 : seconds;
  cursor_guard c(rec_index_open_hour(prefix, hour_time));
  if (!c.get()) {
    trace_open_failure(prefix);
    return -2;
  }
  if (channel < 0 || channel >= DVR_CHANNELS) return -1;
  item it;
  if (rec_index_seek(c.get(), key, fwd, true, &it) != 0) return -1;
  for (;;) {
    if (rec_index_match(1u << channel, it.d.channel)) return static_cast<int32_t>(it.d.accu_size);
    if (step(c.get(), fwd, &it) != 0) return -1;
  }
}

int db_get_accu_size_new(uint32_t mask, const char* prefix, int32_t* sizes, int n, uint32_t seconds, int32_t* times,
                         int direction) {
  if (!sizes || n < 0) return -1;
  for (int i = 0; i < n; ++i) sizes[i] = -1;
  if (!prefix || !times) return -1;
  if (direction != FORWARD_IFRAME && direction != BACKWARD_IFRAME) return -1;
  const bool fwd = direction == FORWARD_IFRAME;
  const rec_index_key key = fwd ? rec_index_key{seconds, 0} : rec_index_key{seconds - 1, REC_INDEX_MAX_USEC};
  cursor_guard c(rec_index_open_hour(prefix, key.sec));
  if (!c.get()) {
    std::fprintf(stderr, "Can't Open a DB(%s)\n", prefix);
    return -1;
  }
  // Only channels that have a place in the caller's tables can be found.
  mask &= n >= 32 ? 0xFFFFFFFFu : ((1u << n) - 1);
  const bool negative_sizes = rec_index_kind_rules().negative_sizes;
  item it;
  if (rec_index_seek(c.get(), key, fwd, true, &it) != 0) return -1;
  while (mask != 0) {
    if (rec_index_match(mask, it.d.channel)) {
      const int ch = static_cast<int>(it.d.channel & 0xFF);
      const int32_t size = static_cast<int32_t>(it.d.accu_size);
      sizes[ch] = size < 0 && !negative_sizes ? 0 : size;
      times[ch] = static_cast<int32_t>(it.k.sec);
      mask &= ~(1u << ch);
      if (mask == 0) break;
    }
    if (step(c.get(), fwd, &it) != 0) return -1;
  }
  return 0;
}

// The estimate walks the file in 30-second windows.  Per channel it keeps
// the second of its first item in the current window (first), of its last
// item (last) and of its last item in the previous window (previous); the
// seconds between first and last of a window, and between the last of one
// window and the first of the next, count as recorded.  The end of the file
// ends a walk, not the estimate, so the last window is always counted.
//
// Index files come from disks and backup media and may be damaged (items out
// of key order, seconds far off): only items inside the estimated range are
// taken, and what a channel gets is never negative and never more than the
// range.  The sums are added to seconds_per_channel.
namespace {

constexpr int64_t kWindow = 30;  // seconds of a window

// The walk of db_get_ch_record_time over one index file in 30-second
// windows: per channel the second of its first and last item in a window,
// and the seconds counted so far.
struct record_time_walk {
  dbcursor* c;
  uint32_t mask;
  int64_t range_start, end, start;
  int64_t first[DVR_CHANNELS] = {}, last[DVR_CHANNELS] = {}, previous[DVR_CHANNELS] = {}, seen_from[DVR_CHANNELS] = {},
          counted[DVR_CHANNELS] = {};
  item it{};
  uint32_t seen = 0;

  // Notes the item's second into tab[channel] for a channel of the mask not
  // yet seen in this walk.
  void note(int64_t* tab) {
    if (!rec_index_match(mask & ~seen, it.d.channel)) return;
    if (it.k.sec < range_start || it.k.sec > end) return;
    const int ch = static_cast<int>(it.d.channel & 0xFF);
    tab[ch] = it.k.sec;
    seen |= 1u << ch;
  }
  void add(const int64_t* hi, const int64_t* lo) {
    for (int ch = 0; ch < DVR_CHANNELS; ++ch)
      if ((mask >> ch & 1u) && hi[ch] != 0 && lo[ch] != 0 && hi[ch] > lo[ch]) counted[ch] += hi[ch] - lo[ch];
  }
  // Hands the sums to the caller, each at most the length of the range.
  int finish(int rc, int32_t* seconds_per_channel) const {
    int64_t cap = end - range_start;
    if (cap > INT32_MAX) cap = INT32_MAX;
    for (int ch = 0; ch < DVR_CHANNELS; ++ch)
      if (mask >> ch & 1u) seconds_per_channel[ch] += static_cast<int32_t>(counted[ch] < cap ? counted[ch] : cap);
    return rc;
  }

  // The first window: each channel's first item from the range's start.
  int first_window() {
    if (rec_index_seek(c, rec_index_key{static_cast<uint32_t>(start), 0}, true, true, &it) != 0) return -1;
    note(first);
    while ((mask & ~seen) != 0) {
      if (step(c, true, &it) != 0) break;
      if (it.k.sec > end || it.k.sec > start + kWindow) break;
      note(first);
    }
    return 0;
  }

  // The next window: its last items close the window before, its first
  // items open it.  1 when the range has ended, 0 to go on, -1 on a failed
  // read.
  int next_window() {
    start += kWindow;
    if (rec_index_seek(c, rec_index_key{static_cast<uint32_t>(start), 0}, true, true, &it) != 0) return -1;
    if (it.k.sec > end) return 1;
    if (it.k.sec > start + kWindow) return 0;  // an empty window adds nothing
    seen = 0;
    note(last);
    while ((mask & ~seen) != 0) {
      if (step(c, false, &it) != 0) break;
      if (it.k.sec <= start - kWindow) break;
      note(last);
    }
    add(last, first);
    for (int ch = 0; ch < DVR_CHANNELS; ++ch) {
      if (mask >> ch & 1u) previous[ch] = last[ch];
      first[ch] = last[ch] = 0;
    }
    // The walk back may have gone to the window's start for a channel that
    // has no item near it; a channel's first item of the new window is never
    // one before its last item of the old, or its time would count twice.
    seen = 0;
    for (int ch = 0; ch < DVR_CHANNELS; ++ch) seen_from[ch] = previous[ch];
    while ((mask & ~seen) != 0) {
      if (step(c, true, &it) != 0) break;
      if (it.k.sec > start + kWindow || it.k.sec > end) break;
      const int ch = static_cast<int>(it.d.channel & 0xFF);
      if (ch < DVR_CHANNELS && it.k.sec < seen_from[ch]) continue;
      note(first);
    }
    add(first, previous);
    for (int ch = 0; ch < DVR_CHANNELS; ++ch) previous[ch] = 0;
    return 0;
  }

  // The last window: from the item at the end back to the window's start.
  void last_window(uint32_t end_usec) {
    if (rec_index_seek(c, rec_index_key{static_cast<uint32_t>(end), end_usec}, true, true, &it) != 0 ||
        it.k.sec > end + 2)
      return;
    seen = 0;
    note(last);
    while ((mask & ~seen) != 0) {
      if (step(c, false, &it) != 0) break;
      if (it.k.sec < start) break;
      note(last);
    }
    add(last, first);
  }
};

}  // namespace

int db_get_ch_record_time(uint32_t mask, const char* path, int32_t* seconds_per_channel, uint32_t from, uint32_t to) {
  if (!path || !seconds_per_channel) return -1;
  mask &= 0xFFFF;
  cursor_guard c(dvr_db_rdopen(path));
  if (!c.get()) {
    std::fprintf(stderr, "Can't Open a DB(%s)\n", path);
    return -1;
  }
  item fi, li;
  if (end_item(c.get(), true, &fi) != 0) {
    std::fprintf(stderr, "Can't Get a first record(%s)\n", path);
    return -1;
  }
  if (end_item(c.get(), false, &li) != 0) {
    std::fprintf(stderr, "Can't Get a last record(%s)\n", path);
    return -1;
  }
  // The range: from the start (or the first item) to the end (or the last
  // item), for one kind of file also within the hour its name gives.
  const bool in_hour = rec_index_kind_rules().estimate_within_named_hour;
  const int64_t hour = in_hour ? rec_index_hour_of_path(path, fi.k.sec) : 0;
  record_time_walk w;
  w.c = c.get();
  w.mask = mask;
  w.range_start = w.start = from > fi.k.sec && (!in_hour || from > hour) ? from : fi.k.sec;
  w.end = to < li.k.sec && (!in_hour || to < hour + REC_INDEX_HOUR) ? to : li.k.sec;
  if (w.start > w.end || mask == 0) return 0;

  if (w.first_window() != 0) return -1;
  while (w.start + kWindow < w.end) {
    const int rc = w.next_window();
    if (rc < 0) return w.finish(-1, seconds_per_channel);
    if (rc > 0) return w.finish(0, seconds_per_channel);
  }
  w.last_window(li.k.usec);
  return w.finish(0, seconds_per_channel);
}

// ------------------------------------------------------------- item by item

namespace {

int read_record(dbcursor* c, rec_index_at at, rec_index_key* key, rec_index_record* data) {
  item it;
  if (rec_index_read(c, at, &it) != 0) return -1;
  if (key) *key = it.k;
  if (data) *data = it.d;
  return 0;
}

}  // namespace

int dvr_db_get_first_record(dbcursor* cursor, rec_index_key* key, rec_index_record* data) {
  return read_record(cursor, rec_index_at::first, key, data);
}

int dvr_db_get_last_record(dbcursor* cursor, rec_index_key* key, rec_index_record* data) {
  return read_record(cursor, rec_index_at::last, key, data);
}

int dvr_db_get_next_record(dbcursor* cursor, rec_index_key* key, rec_index_record* data) {
  return read_record(cursor, rec_index_at::next, key, data);
}

int dvr_db_get_prev_record(dbcursor* cursor, rec_index_key* key, rec_index_record* data) {
  return read_record(cursor, rec_index_at::prev, key, data);
}
