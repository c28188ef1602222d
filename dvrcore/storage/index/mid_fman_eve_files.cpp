/*
 * Answers recording queries against the segment list of mid_fman_eve_list: the first or last index
 * item on a disk, per-channel recorded ranges and seconds, a month's map of recorded days,
 * byte-size estimates for a time range, and the next hour file of a search. Each query takes
 * evelist_mutex, gives -1 while the list is not built, and walks the circular list from its head,
 * by next in list order or by prev in reverse. Each segment's hour index "<disk>/<hour>.db2" is
 * read through the db_* functions of mid_dbman_api.h. disk_item probes index files after releasing
 * the mutex; the other queries read them while holding it.
 */
#include "mid_fman_eve_files.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "mid_dbman_api.h"
#include "mid_fman_eve_list.h"
#include "mid_fman_hdd.h"
#include "mid_fman_search.h"
#include "mid_util_channels.h"
#include "mid_util_trace.h"

namespace {

using eve_lock = std::unique_lock<std::mutex>;

// The 16 channel bits; search_next_file's backward check reads an index's newest item of any
// channel with it.
constexpr uint32_t kAllChannels = 0xFFFF;
// A start within this many seconds after a channel's I-frame counts from it.
constexpr int64_t kLookBack = 20;

// A missing disk status or time_offset object counts as offset 0; callers subtract it to turn
// their times into segment times.
int32_t time_offset() {
  const hdd_status* hs = get_hdd_status();
  return hs && hs->time_offset ? hs->time_offset->load() : 0;
}

// The start of the hour of t, e.g. 7205 gives 7200.
uint32_t hour_of(uint32_t t) { return t - t % 3600; }

// Disks compare on at most their first 8 characters, the disk part an index path starts with.
bool same_disk(const evelist_entry* e, const char* prefix) { return std::strncmp(e->disk, prefix, 8) == 0; }

// The path is copied into a std::string, so disk_item can keep it after the mutex is released.
std::string index_of(const evelist_entry* e) {
  char path[300];
  evelist_file(e, "db2", path, sizeof path);
  return path;
}

// Newest-first walks prev from the head, oldest-first walks next.
evelist_entry* step(evelist_entry* e, bool newest) { return newest ? e->prev : e->next; }

// The first/last item forms.  The walk picks the starting segment under the
// mutex and notes it and the segments that follow it on the same disk; the
// index files are probed after the mutex is released.
int disk_item(uint32_t mask, const char* prefix, rec_index_key* key, uint64_t* offset, bool newest, bool from_key) {
  if (!prefix || (from_key && !key)) return -1;
  std::vector<std::string> files;
  {
    eve_lock lock(evelist_mutex());
    if (!evelist_built()) return -1;
    evelist_entry* head = evelist_head();
    // With from_key, segments are judged by the hour of key->sec (7300 gives 7200): newest-first
    // passes hours after it, oldest-first passes hours before it.
    const uint32_t hour = from_key ? hour_of(key->sec) : 0;
    evelist_entry* e = step(head, newest);
    for (; e != head; e = step(e, newest)) {
      if (!same_disk(e, prefix) || !(e->rec_channels & mask)) continue;
      if (from_key) {
        TRACE("%s: ref_time: %d tv_sec :%d diff : %d\n", e->disk, static_cast<int>(e->ref_time),
              static_cast<int>(key->sec), static_cast<int>(e->ref_time - hour));
        if (newest ? e->ref_time > hour : e->ref_time < hour) continue;
      }
      break;
    }
    // The start segment and each following one up to the first change of disk are noted, so a
    // segment whose index lacks an item of mask falls through to the next.
    for (; e != head && same_disk(e, prefix); e = step(e, newest)) files.push_back(index_of(e));
  }
  // The first index that answers wins; that call writes key and offset.
  for (const std::string& f : files) {
    const int rc =
        newest ? get_db_last_item(mask, f.c_str(), key, offset) : get_db_first_item(mask, f.c_str(), key, offset);
    if (rc == 0) return 0;
  }
  return -1;
}

// Accumulated sizes and times of the channels of `mask` at `t` in one
// segment's hour (db_get_accu_size_new; -1 where a channel has none).
void accu_sizes(const evelist_entry* e, uint32_t mask, int64_t t, int32_t sizes[DVR_CHANNELS],
                int32_t times[DVR_CHANNELS], int dir) {
  // Times start at 0 before the search fills them.
  for (int c = 0; c < DVR_CHANNELS; ++c) times[c] = 0;
  db_get_accu_size_new(mask, e->disk, sizes, DVR_CHANNELS, static_cast<uint32_t>(t), times, dir);
}

// The size and time of one channel's I-frame at `t` (see accu_sizes).
int32_t accu_one(const evelist_entry* e, int c, int64_t t, int dir, int32_t* time) {
  // A single-bit mask, so only channel c is searched.
  int32_t sizes[DVR_CHANNELS], times[DVR_CHANNELS];
  accu_sizes(e, 1u << c, t, sizes, times, dir);
  *time = times[c];
  return sizes[c];
}

}  // namespace

// ------------------------------------------------------------ first / last

int get_hdd_first_item(uint32_t mask, const char* prefix, rec_index_key* key, uint64_t* offset) {
  return disk_item(mask, prefix, key, offset, false, false);
}

int get_hdd_first_item_from(uint32_t mask, const char* prefix, rec_index_key* key, uint64_t* offset) {
  return disk_item(mask, prefix, key, offset, false, true);
}

int get_hdd_last_item(uint32_t mask, const char* prefix, rec_index_key* key, uint64_t* offset) {
  return disk_item(mask, prefix, key, offset, true, false);
}

int get_hdd_last_item_until(uint32_t mask, const char* prefix, rec_index_key* key, uint64_t* offset) {
  return disk_item(mask, prefix, key, offset, true, true);
}

// ------------------------------------------------------------ record times

int get_record_time_total(const record_time_request* request, record_time_row* rows, const int32_t* lower_bound,
                          int32_t time_offset) {
  if (!request || !rows || !lower_bound) return -1;
  // Per channel, columns 1 and 2 become a row's start and end.
  uint32_t table[DVR_CHANNELS][3] = {};
  const uint32_t mask = request->mask & kAllChannels;
  {
    eve_lock lock(evelist_mutex());
    if (!evelist_built()) return -1;
    evelist_entry* head = evelist_head();
    uint32_t wanted = mask;
    // From lower_bound on, oldest first: a channel leaves wanted once an index returns its bit in
    // the found mask.
    for (evelist_entry* e = head->next; e != head && wanted; e = e->next) {
      if (e->start_time < *lower_bound || !(e->rec_channels & wanted)) continue;
      const int found = get_db_first_items(wanted, index_of(e).c_str(), table);
      if (found > 0) wanted &= ~static_cast<uint32_t>(found);
    }
    // Only channels that got a start are sought, newest first, for their end.
    uint32_t found = mask & ~wanted;
    for (evelist_entry* e = head->prev; e != head && found; e = e->prev) {
      if (!(e->rec_channels & found)) continue;
      const int got = get_db_last_items(found, index_of(e).c_str(), table);
      if (got > 0) found &= ~static_cast<uint32_t>(got);
    }
  }
  int n = 0;
  const uint32_t limit = request->max_rows < DVR_CHANNELS ? request->max_rows : DVR_CHANNELS;
  for (int c = 0; c < DVR_CHANNELS && static_cast<uint32_t>(n) < limit; ++c) {
    // A channel without a start, or whose end is not after it, gives no row; rows stop at max_rows
    // or DVR_CHANNELS and are shifted by time_offset.
    if (table[c][1] == 0 || table[c][1] >= table[c][2]) continue;
    rows[n++] = {static_cast<uint32_t>(c), table[c][1] + static_cast<uint32_t>(time_offset),
                 table[c][2] + static_cast<uint32_t>(time_offset)};
  }
  return n;
}

int get_ch_record_time(const int32_t selected[DVR_CHANNELS], int32_t seconds[DVR_CHANNELS], int32_t lower_bound,
                       int32_t from, int32_t to) {
  if (!selected || !seconds) return -1;
  uint32_t asked = 0;
  // Only selected channels whose seconds are still 0 are asked; the others keep their value.
  for (int c = 0; c < DVR_CHANNELS; ++c)
    if (selected[c] == 1 && seconds[c] == 0) asked |= 1u << c;
  TRACE_FL("%s(0x%04X)\n", "get_ch_record_time", asked);
  {
    eve_lock lock(evelist_mutex());
    if (!evelist_built()) return -1;
    evelist_entry* head = evelist_head();
    // Negative bounds become 0 for the index search.
    const uint32_t lo = from < 0 ? 0 : static_cast<uint32_t>(from), hi = to < 0 ? 0 : static_cast<uint32_t>(to);
    for (evelist_entry* e = head->next; e != head && asked; e = e->next) {
      // A segment's hour [ref_time, ref_time+3600) ending at or before from is skipped, e.g. from
      // 7300 keeps hour 7200; the walk stops at the first hour starting at or after to.
      if (e->start_time < lower_bound || static_cast<int64_t>(e->ref_time) + 3600 <= from) continue;
      if (static_cast<int64_t>(e->ref_time) >= to) break;
      const uint32_t m = e->rec_channels & asked;
      if (!m) continue;
      TRACE_FL(" peve(%d)=0x%X\n", static_cast<int>(e->ref_time), m);
      db_get_ch_record_time(m, index_of(e).c_str(), seconds, lo, hi);
    }
  }
  int n = 0;
  for (int c = 0; c < DVR_CHANNELS; ++c)
    if ((asked >> c & 1u) && seconds[c] >= 1) ++n;
  return n;
}

int fill_record_day_map(uint32_t mask, int32_t from, int32_t to, char map[RECORD_DAY_MAP]) {
  if (!map) return -1;
  eve_lock lock(evelist_mutex());
  if (!evelist_built()) return -1;
  // Every day starts as '0'; day d of a recorded segment sets map[d-1] to '1', e.g. the 5th sets
  // map[4].
  std::memset(map, '0', RECORD_DAY_MAP);
  const int32_t off = time_offset();
  int64_t lo = from;
  evelist_entry* head = evelist_head();
  for (evelist_entry* e = head->next; e != head; e = e->next) {
    if (!(e->rec_channels & mask) || e->start_time < lo) continue;
    if (e->start_time > to) break;
    const time_t day = static_cast<time_t>(e->ref_time) + off;
    struct tm tm;
    if (!localtime_r(&day, &tm)) continue;
    map[tm.tm_mday - 1] = '1';
    // Later segments of the same day are passed over.
    tm.tm_mday += 1;
    // The next day's local midnight; tm_isdst -1 lets mktime decide daylight saving, and mktime
    // carries day 32 into the next month.
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    tm.tm_isdst = -1;
    // lo returns to segment time by subtracting the offset; segments starting before it are
    // skipped.
    lo = static_cast<int64_t>(std::mktime(&tm)) - off;
  }
  return 0;
}

// ------------------------------------------------------------------ sizes

int64_t get_ch_data_size(int channel, int32_t from, int32_t to) {
  eve_lock lock(evelist_mutex());
  if (!evelist_built()) return -1;
  // A channel outside 0..DVR_CHANNELS-1 gives 0 bytes, an unbuilt list -1.
  if (channel < 0 || channel >= DVR_CHANNELS) return 0;
  const int32_t off = time_offset();
  const int64_t f = static_cast<int64_t>(from) - off, t = static_cast<int64_t>(to) - off;
  if (f >= t) {
    TRACE_FL("%s(%d,%d>=%d)\n", "get_ch_data_size", channel, from, to);
    return 0;
  }
  int64_t total = 0;
  evelist_entry* head = evelist_head();
  for (evelist_entry* e = head->next; e != head; e = e->next) {
    const int64_t ref = e->ref_time, end = ref + 3600;
    if (end <= f) continue;
    if (ref >= t) break;
    if (!(e->rec_channels >> channel & 1u)) continue;
    // The size at the start is 0 when the range begins before this hour, else the accumulated size
    // at the first I-frame at or after f; a negative answer skips the hour.
    const int64_t s = f < ref ? 0 : db_get_accu_size(channel, e->disk, static_cast<uint32_t>(f), FORWARD_IFRAME);
    if (s < 0) continue;
    // A range past this hour counts to its last I-frame before the hour's end; a range ending
    // inside it counts to the last I-frame before t and ends the walk once that read succeeds.
    // E.g. s 1000, last 5000 adds 4000.
    if (t > end) {
      const int64_t last = db_get_accu_size(channel, e->disk, static_cast<uint32_t>(end), BACKWARD_IFRAME);
      if (last >= 0 && last > s) total += last - s;
    } else {
      const int64_t last = db_get_accu_size(channel, e->disk, static_cast<uint32_t>(t), BACKWARD_IFRAME);
      if (last >= 0 && last > s) total += last - s;
      if (last >= 0) break;
    }
  }
  return total;
}

namespace {

// The sums of get_ch_data_size_new over the hours of the segment list: the
// bytes of each asked channel, and the start moved back to an I-frame a
// channel's count begins at (a start inside a group of pictures).
struct size_sums {
  int64_t sum[DVR_CHANNELS] = {};
  // The caller sets start to f; move_start only lowers it, to the earliest look-back I-frame
  // taken.
  int64_t start;
  void move_start(int64_t when) {
    if (when < start) start = when;
  }
};

// An hour the range runs past: each channel counts to the hour's last
// I-frame, from its entry at the start (`s`) or, when it has none there,
// from the I-frame before it within the look-back.
void sum_hour_to_end(const evelist_entry* e, uint32_t seg, int64_t f, const int32_t* s, size_sums* r) {
  int32_t x[DVR_CHANNELS], xt[DVR_CHANNELS];
  accu_sizes(e, seg, e->ref_time + 3600, x, xt, BACKWARD_IFRAME);
  for (int c = 0; c < DVR_CHANNELS; ++c) {
    if (!(seg >> c & 1u)) continue;
    // No item at the start but one by the hour's end: the search runs backward from that end
    // item's time and counts only when the found I-frame lies less than kLookBack before f, e.g. f
    // 7300 and when 7285 (15 s) counts and moves the start to 7285.
    if (x[c] >= 1 && s[c] < 0) {
      int32_t when = 0;
      const int32_t before = accu_one(e, c, xt[c], BACKWARD_IFRAME, &when);
      if (before > 0 && f - when < kLookBack) {
        r->sum[c] += static_cast<int64_t>(x[c]) - before;
        r->move_start(when);
      }
    } else if (s[c] >= 0 && x[c] >= 0 && s[c] < x[c]) {
      r->sum[c] += static_cast<int64_t>(x[c]) - s[c];
    }
  }
}

// The hour the range ends in: each channel counts from `s` to its entry at
// the end (or the last one before it).
void sum_hour_to(const evelist_entry* e, uint32_t seg, int64_t f, int64_t t, const int32_t* s, size_sums* r) {
  int32_t x[DVR_CHANNELS], xt[DVR_CHANNELS];
  accu_sizes(e, seg, t, x, xt, FORWARD_IFRAME);
  for (int c = 0; c < DVR_CHANNELS; ++c)
    if ((seg >> c & 1u) && x[c] < 0) x[c] = accu_one(e, c, t, BACKWARD_IFRAME, &xt[c]);
  for (int c = 0; c < DVR_CHANNELS; ++c) {
    if (!(seg >> c & 1u) || s[c] < 0 || x[c] < 0) continue;
    if (s[c] < x[c]) {
      r->sum[c] += static_cast<int64_t>(x[c]) - s[c];
    } else if (x[c] < s[c]) {
      if (f - xt[c] < kLookBack) {
        r->sum[c] += static_cast<int64_t>(s[c]) - x[c];
        r->move_start(xt[c]);
      }
    } else {
      // Start and end are the same item: with no I-frame before f its whole accumulated size
      // counts, else the part after the I-frame before f, within the look-back.
      int32_t when = 0;
      const int32_t before = accu_one(e, c, f, BACKWARD_IFRAME, &when);
      if (before < 0) {
        r->sum[c] += x[c];
      } else if (f - when < kLookBack) {
        r->sum[c] += static_cast<int64_t>(x[c]) - before;
        r->move_start(when);
      }
    }
  }
}

// Walks the hours of [f, t) for the asked channels (list mutex held).
void sum_hours(uint32_t asked, int64_t f, int64_t t, size_sums* r) {
  evelist_entry* head = evelist_head();
  for (evelist_entry* e = head->next; e != head && asked; e = e->next) {
    const int64_t ref = e->ref_time, end = ref + 3600;
    if (end <= f) continue;
    if (ref >= t) break;
    const uint32_t seg = asked & e->rec_channels;
    int32_t s[DVR_CHANNELS], st[DVR_CHANNELS];
    if (f >= ref) {
      if (!seg) continue;
      accu_sizes(e, seg, f, s, st, FORWARD_IFRAME);
    } else {
      // A range beginning before this hour counts each channel from size 0.
      for (int c = 0; c < DVR_CHANNELS; ++c) s[c] = st[c] = 0;
    }
    if (!seg) continue;
    if (t > end) {
      // The hour is counted to its end; the channels stay asked.
      sum_hour_to_end(e, seg, f, s, r);
    } else {
      // The range ends in this hour: its channels are done.
      sum_hour_to(e, seg, f, t, s, r);
      // A channel whose range ends here leaves asked; the walk stops once none remain.
      asked &= ~seg;
    }
  }
}

// The estimate of a native backup: the data and 3 % for its headers.
int64_t with_native_headers(int64_t total) {
  // 3 % on top, e.g. 1,000,000 bytes gives 1,030,000.
  total = static_cast<int64_t>(static_cast<double>(total) + static_cast<double>(total) * 0.03);
  std::printf("selected total size + dvr header = %lld++++++++++++\n", static_cast<long long>(total));
  return total;
}

// The estimate of an AVI export: the data and the AVI headers of each
// channel's recorded seconds.
int64_t with_avi_headers(const int32_t selected[DVR_CHANNELS], int32_t seconds[DVR_CHANNELS], int32_t from, int32_t to,
                         int64_t total) {
  if (seconds) get_visible_ch_record_time(selected, seconds, from, to);
  int64_t header = 0;
  for (int c = 0; c < DVR_CHANNELS && seconds; ++c) {
    if (selected[c] != 1 || seconds[c] <= 0) continue;
    const double secs = seconds[c];
    // Per recorded second 1290 + 457.5 bytes for every channel, plus 4120 for channels 0 to 3;
    // e.g. 10 seconds on channel 0 gives 58,675. The sum is truncated to whole bytes each channel.
    header =
        static_cast<int64_t>(static_cast<double>(header) + 1290.0 * secs + 457.5 * secs + (c < 4 ? 4120.0 * secs : 0));
    std::printf("totoal time for channel(%d) is %d++++++++++++++++++++\n", c, seconds[c]);
  }
  // Headers above 10 % of the data make the total the data times 1.1; otherwise data and headers
  // each get 1 % more.
  if (static_cast<double>(header) > 0.1 * static_cast<double>(total))
    total = static_cast<int64_t>(static_cast<double>(total) * 1.1);
  else
    total = static_cast<int64_t>(static_cast<double>(total) * 1.01 + static_cast<double>(header) * 1.01);
  std::printf("selected total size + avi header = %lld  avi header = %lld++++++++++++\n", static_cast<long long>(total),
              static_cast<long long>(header));
  return total;
}

}  // namespace

int64_t get_ch_data_size_new(const int32_t selected[DVR_CHANNELS], uint64_t sizes[DVR_CHANNELS], int32_t* from,
                             int32_t to, int32_t seconds[DVR_CHANNELS], int format) {
  if (!selected || !sizes || !from) return -1;
  eve_lock lock(evelist_mutex());
  if (!evelist_built()) return -1;
  const int32_t off = time_offset();
  const int64_t f = static_cast<int64_t>(*from) - off, t = static_cast<int64_t>(to) - off;
  uint32_t asked = 0;
  for (int c = 0; c < DVR_CHANNELS; ++c)
    if (selected[c] == 1 && sizes[c] == 0) asked |= 1u << c;
  size_sums r;
  r.start = f;
  if (asked) {
    if (f >= t) {
      TRACE_FL("%s(%d,%d>=%d)\n", "get_ch_data_size_new", static_cast<int>(asked), *from, to);
      return 0;
    }
    sum_hours(asked, f, t, &r);
  }
  // The mutex is released before the totals and the header estimate.
  lock.unlock();

  int64_t total = 0;
  for (int c = 0; c < DVR_CHANNELS; ++c) {
    if (asked >> c & 1u) sizes[c] = r.sum[c] < 0 ? 0 : static_cast<uint64_t>(r.sum[c]);
    if (selected[c] == 1) total += static_cast<int64_t>(sizes[c]);
  }
  // When a look-back I-frame moved the start, *from is given back in caller time.
  if (r.start != f) *from = static_cast<int32_t>(r.start + off);
  return format == 0 ? with_native_headers(total) : with_avi_headers(selected, seconds, *from, to, total);
}

// ------------------------------------------------------- next hour file

int search_next_file(uint32_t mask, uint32_t ref_time, int32_t* start_time, char* path, size_t path_size,
                     int direction) {
  if (!path || path_size == 0) return -1;
  if (direction != FORWARD_IFRAME && direction != BACKWARD_IFRAME) return -1;
  const bool fwd = direction == FORWARD_IFRAME;
  char disk[9];
  std::snprintf(disk, sizeof disk, "%.8s", path);
  eve_lock lock(evelist_mutex());
  if (!evelist_built()) return -1;
  evelist_entry* head = evelist_head();
  // Forward wants the hour after ref_time's and walks in list order; backward wants ref_time's own
  // hour and walks in reverse, skipping hours beyond it.
  const uint64_t wanted = fwd ? static_cast<uint64_t>(hour_of(ref_time)) + 3600 : hour_of(ref_time);
  int passed = 0;
  for (evelist_entry* e = step(head, !fwd); e != head; e = step(e, !fwd)) {
    if (fwd ? e->ref_time < wanted : e->ref_time > wanted) continue;
    if (!fwd) {
      rec_index_key newest{};
      rec_index_record r{};
      // Backward also skips a segment whose newest item is after ref_time; an index that cannot be
      // read ends the search.
      if (get_db_last_record(kAllChannels, index_of(e).c_str(), &newest, &r) != 0) break;
      if (newest.sec > ref_time) continue;
    }
    if (!(e->rec_channels & mask)) continue;
    TRACE_FL("%s:Found It!\n", "search_next_file");
    TRACE("%s ref_time %u start_time %d\n", e->disk, e->ref_time, e->start_time);
    // Only a segment on the path's disk (its first 8 characters) is taken; path becomes
    // "<disk>/<ref_time>.db2".
    if (same_disk(e, disk)) {
      const int n = std::snprintf(path, path_size, "%s/%ld.db2", e->disk, static_cast<long>(e->ref_time));
      if (n < 0 || static_cast<size_t>(n) >= path_size) return -1;
      if (start_time) *start_time = e->start_time;
      return 0;
    }
    // Three matching segments on other disks are passed over; a fourth gives -1.
    if (passed == 3) {
      TRACE("%s : Out of Range...\neve s_time : %ld\neve reft        ime : %ld\nreqtime : %ld\n", "search_next_file",
            static_cast<long>(e->start_time), static_cast<long>(e->ref_time), static_cast<long>(ref_time));
      return -1;
    }
    ++passed;
    TRACE("%s : BUT NOT in the current HDD.. filename : %s/%u.db2              \n", "search_next_file", e->disk,
          e->ref_time);
  }
  TRACE_FL("%s:Found Nothing At All\n", "search_next_file");
  return -1;
}
