// Hourly record index files on the record database engine: opening, adding
// items, I-frame searches across hour files, trimming, and the size and
// recorded-time sums of the backup estimates.
#include "mid_dbman_api.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "mid_dbman_common.h"
#include "mid_fman_eve_files.h"
#include "mid_util_channels.h"

namespace {

// One index item as read.
struct item {
  rec_index_key k;
  rec_index_record d;
};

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

// Reads an item with a db_get operation; `match` is the given key of the two
// match operations.
int get_item(dbcursor* c, int op, item* it, const rec_index_key* match = nullptr) {
  uint8_t kb[REC_INDEX_KEY_SIZE] = {};
  uint8_t db[REC_INDEX_DATA_SIZE] = {};
  if (match) rec_index_encode_key(*match, kb);
  if (db_get(c, kb, db, op) != 0) return -1;
  rec_index_decode_key(kb, &it->k);
  rec_index_decode_record(db, &it->d);
  return 0;
}

int step(dbcursor* c, bool fwd, item* it) { return get_item(c, fwd ? DB_NEXT : DB_PREV, it); }

bool same_key(const rec_index_key& a, const rec_index_key& b) { return a.sec == b.sec && a.usec == b.usec; }

// True when `a` lies strictly beyond `b` in the direction.
bool beyond(const rec_index_key& a, const rec_index_key& b, bool fwd) {
  const int32_t d = rec_index_key_diff(a, b);
  return fwd ? d > 0 : d < 0;
}

// Puts the cursor on the first item after `key` (forward) or the last item
// before it (backward); with `inclusive` an item equal to the key counts.
// The engine's match operations fail when the newest (oldest) key equals the
// given key, so an item equal to it is looked for at that end.
int seek(dbcursor* c, const rec_index_key& key, bool fwd, bool inclusive, item* it) {
  if (get_item(c, fwd ? DB_MATCH_FORWARD : DB_MATCH_REVERSE, it, &key) == 0) {
    if (inclusive) return 0;
    while (same_key(it->k, key))
      if (step(c, fwd, it) != 0) return -1;
    return 0;
  }
  if (!inclusive) return -1;
  // Forward: only the newest item(s) can still equal the key; backward the oldest.
  if (get_item(c, fwd ? DB_LAST : DB_FIRST, it) != 0 || !same_key(it->k, key)) return -1;
  item p;
  for (;;) {
    if (step(c, !fwd, &p) != 0) return get_item(c, fwd ? DB_FIRST : DB_LAST, it);
    if (!same_key(p.k, key)) return step(c, fwd, it);
  }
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
  } else if (!(n = dvr_db_open(path, 0, 0))) {
    std::fprintf(stderr, "Can't Open a void(%s)\n", path);
  } else if (get_item(n, fwd ? DB_FIRST : DB_LAST, it) != 0) {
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

dbcursor* dvr_db_open(const char* prefix, uint32_t time, int create) {
  if (!prefix) return nullptr;
  char path[DB_PATH_MAX];
  if (time != 0) {
    if (rec_index_path(prefix, time, path, sizeof path) != 0) return nullptr;
  } else {
    if (std::strlen(prefix) >= sizeof path) return nullptr;
    std::snprintf(path, sizeof path, "%s", prefix);
  }
  const int flags = DB_SORTED | (create ? 0 : DB_NOCREATE);
  return db_open(path, flags, REC_INDEX_KEY_SIZE, REC_INDEX_DATA_SIZE, 0);
}

dbcursor* dvr_db_rdopen(const char* path) {
  if (!path) return nullptr;
  return db_open(path, DB_NOCREATE, REC_INDEX_KEY_SIZE, REC_INDEX_DATA_SIZE, 0);
}

int dvr_db_close(dbcursor* cursor) { return db_close(cursor); }

int db_insert_record(dbcursor* cursor, const rec_index_key* key, const rec_index_record* data) {
  if (!cursor || !key || !data) return -1;
  uint8_t kb[REC_INDEX_KEY_SIZE];
  uint8_t db[REC_INDEX_DATA_SIZE];
  rec_index_encode_key(*key, kb);
  rec_index_encode_record(*data, db);
  return db_put(cursor, kb, db);
}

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

  cursor_guard c(dvr_db_open(prefix, sec, 0));
  item it;
  bool have;
  if (c.get()) {
    have = seek(c.get(), given, fwd, false, &it) == 0;
  } else {
    // No file for this hour: the search begins in the adjacent one.
    uint32_t h = hour;
    if (next_file(prefix, mask, given, fwd, c.addr(), &it, &h) != 0) return 0;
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
    std::fprintf(stderr, "Can't Open a void(%s)\n", path);
    return 0;
  }
  cursor_guard c(dvr_db_rdopen(index));
  if (!c.get()) {
    std::fprintf(stderr, "Can't Open a void(%s)\n", index);
    return 0;
  }
  const rec_index_key given{sec, usec};
  item it;
  if (seek(c.get(), given, fwd, false, &it) != 0) return 0;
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
  if (get_item(c.get(), DB_LAST, &it) != 0) return -1;
  while (rec_index_key_diff(it.k, *key) >= 0) {
    if (db_del(c.get()) != 0) break;
    if (get_item(c.get(), DB_PREV, &it) != 0) break;
  }
  return 0;
}

int32_t db_get_accu_size(int channel, const char* prefix, uint32_t seconds, int direction) {
  if (!prefix) return -2;
  if (direction != FORWARD_IFRAME && direction != BACKWARD_IFRAME) return -1;
  const bool fwd = direction == FORWARD_IFRAME;
  // The item at or beyond (seconds, 0) in the direction: an I-frame exactly
  // at the time counts both ways.  A backward time exactly on an hour's
  // start is the end of the hour before (a range that ends on the hour):
  // that hour's file is read, and the next hour's is neither opened nor
  // made for it.
  const rec_index_key key{seconds, 0};
  const uint32_t hour_time = !fwd && seconds > 0 && seconds % REC_INDEX_HOUR == 0 ? seconds - 1 : seconds;
  cursor_guard c(dvr_db_open(prefix, hour_time, 0));
  if (!c.get()) {
    std::fprintf(stderr, "Can't Open a void(%s)\n", prefix);
    return -2;
  }
  if (channel < 0 || channel >= DVR_CHANNELS) return -1;
  item it;
  if (seek(c.get(), key, fwd, true, &it) != 0) return -1;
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
  const rec_index_key key = fwd ? rec_index_key{seconds, 0} : rec_index_key{seconds - 1, 999999};
  cursor_guard c(dvr_db_open(prefix, key.sec, 0));
  if (!c.get()) {
    std::fprintf(stderr, "Can't Open a DB(%s)\n", prefix);
    return -1;
  }
  // Only channels that have a place in the caller's tables can be found.
  mask &= n >= 32 ? 0xFFFFFFFFu : ((1u << n) - 1);
  item it;
  if (seek(c.get(), key, fwd, true, &it) != 0) return -1;
  while (mask != 0) {
    if (rec_index_match(mask, it.d.channel)) {
      const int ch = static_cast<int>(it.d.channel & 0xFF);
      const int32_t size = static_cast<int32_t>(it.d.accu_size);
      sizes[ch] = size < 0 ? 0 : size;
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
    if (seek(c, rec_index_key{static_cast<uint32_t>(start), 0}, true, true, &it) != 0) return -1;
    note(first);
    while ((mask & ~seen) != 0) {
      if (step(c, true, &it) != 0) break;
      if (it.k.sec > end || it.k.sec > start + 30) break;
      note(first);
    }
    return 0;
  }

  // The next window: its last items close the window before, its first
  // items open it.  1 when the range has ended, 0 to go on, -1 on a failed
  // read.
  int next_window() {
    start += 30;
    if (seek(c, rec_index_key{static_cast<uint32_t>(start), 0}, true, true, &it) != 0) return -1;
    if (it.k.sec > end) return 1;
    if (it.k.sec > start + 30) return 0;  // an empty window adds nothing
    seen = 0;
    note(last);
    while ((mask & ~seen) != 0) {
      if (step(c, false, &it) != 0) break;
      if (it.k.sec <= start - 30) break;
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
      if (it.k.sec > start + 30 || it.k.sec > end) break;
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
    if (seek(c, rec_index_key{static_cast<uint32_t>(end), end_usec}, true, true, &it) != 0 || it.k.sec > end + 2)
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
  if (get_item(c.get(), DB_FIRST, &fi) != 0) {
    std::fprintf(stderr, "Can't Get a first record(%s)\n", path);
    return -1;
  }
  if (get_item(c.get(), DB_LAST, &li) != 0) {
    std::fprintf(stderr, "Can't Get a last record(%s)\n", path);
    return -1;
  }
  record_time_walk w;
  w.c = c.get();
  w.mask = mask;
  w.range_start = w.start = from > fi.k.sec ? from : fi.k.sec;
  w.end = to < li.k.sec ? to : li.k.sec;
  if (w.start > w.end || mask == 0) return 0;

  if (w.first_window() != 0) return -1;
  while (w.start + 30 < w.end) {
    const int rc = w.next_window();
    if (rc < 0) return w.finish(-1, seconds_per_channel);
    if (rc > 0) return w.finish(0, seconds_per_channel);
  }
  w.last_window(li.k.usec);
  return w.finish(0, seconds_per_channel);
}

// ------------------------------------------------------------- item by item

namespace {

int read_record(dbcursor* c, int op, rec_index_key* key, rec_index_record* data) {
  if (!c) return -1;
  item it;
  if (get_item(c, op, &it) != 0) return -1;
  if (key) *key = it.k;
  if (data) *data = it.d;
  return 0;
}

}  // namespace

int dvr_db_get_first_record(dbcursor* cursor, rec_index_key* key, rec_index_record* data) {
  return read_record(cursor, DB_FIRST, key, data);
}

int dvr_db_get_last_record(dbcursor* cursor, rec_index_key* key, rec_index_record* data) {
  return read_record(cursor, DB_LAST, key, data);
}

int dvr_db_get_next_record(dbcursor* cursor, rec_index_key* key, rec_index_record* data) {
  return read_record(cursor, DB_NEXT, key, data);
}

int dvr_db_get_prev_record(dbcursor* cursor, rec_index_key* key, rec_index_record* data) {
  return read_record(cursor, DB_PREV, key, data);
}

int dvr_db_put_current(dbcursor* cursor, const rec_index_record* data) {
  if (!cursor || !data) return -1;
  uint8_t db[REC_INDEX_DATA_SIZE];
  rec_index_encode_record(*data, db);
  return db_update_data(cursor, db);
}

int dvr_db_del_current(dbcursor* cursor) { return cursor ? db_del(cursor) : -1; }

// The engine checks a file's header against the index layout when it opens
// it and every read against the file's size.
dbcursor* dvr_db_rdopen_verified(const char* path) { return dvr_db_rdopen(path); }

// ------------------------------------------------------------ file names

const char* rec_index_ext() { return "db2"; }

bool is_db_file_name(const char* name) { return name && std::strstr(name, ".db2") != nullptr; }

bool rec_index_owns_file(const char* name) { return is_db_file_name(name); }

bool rec_index_has_converter() { return true; }
