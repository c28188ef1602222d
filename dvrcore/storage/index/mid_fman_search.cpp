/*
 * Answers time questions about the recordings: the searches, the calendar, the period lists and
 * the clock setting. get_visible_time_limit turns the automatic-deletion settings into a lower
 * time bound, and the record-time, calendar and period queries pass it on to the segment-list
 * readers. The stream searches share start_search, which clamps the query time into the mask's
 * visible span and finds the disk for that time. They then ask db_get_Iframe for single I-frames
 * and turn the key into a stream position. search_next_stream and search_latest_stream step across
 * the recording-disk list through hddman_req_nxt_file.
 */
#include "mid_fman_search.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "mid_fman_eve_files.h"
#include "mid_fman_eve_list.h"
#include "mid_fman_eve_maint.h"
#include "mid_fman_hdd.h"
#include "mid_storage_main.h"
#include "mid_util_channels.h"
#include "mid_util_string.h"
#include "mid_util_trace.h"
#include "plat_clock.h"
#include "plat_fs.h"

namespace {

// Starting value of the range search's best offset: the largest int64, so the first I-frame that
// passes the window always replaces it.
constexpr int64_t kMaxOffset = 0x7FFFFFFFFFFFFFFFLL;
// An I-frame this many seconds or more before the time does not start a range.
constexpr int64_t kRangeWindow = 15;

// Reads the status record's time offset; it is 0 when the status or its pointer is unset. The
// calendar subtracts it from both of its bounds.
int32_t time_offset() {
  const hdd_status* hs = get_hdd_status();
  return hs && hs->time_offset ? hs->time_offset->load() : 0;
}

// Deletion counts as on only when the status, its switch pointer and a non-zero switch value are
// all present.
bool auto_delete_on() {
  const hdd_status* hs = get_hdd_status();
  return hs && hs->auto_del_onoff && *hs->auto_del_onoff != 0;
}

// What the searches by time share: the mask's visible span, the time held
// inside it, and the disk that holds the query's own time.
struct time_search {
  uint32_t mask = 0;
  uint32_t t = 0;       // the query's time, raised to `earliest` or lowered to `latest`
  uint32_t latest = 0;  // the largest last record time
  // The disk's stream path that hddman_disk_for_time writes for the query's own time, not for the
  // clamped one.
  char path[sizeof(stream_pos::path)] = {};
};

// Fails with -1 on a null query, when the mask has no visible record rows, or when no disk holds
// the time. For example, with earliest 1000 and latest 5000, a query time of 500 gives t = 1000
// and 6000 gives t = 5000. The disk is still looked up with the unclamped query->time.
int start_search(const search_query* query, time_search* s) {
  if (!query) return -1;
  s->mask = query->selection;
  const record_time_request request{query->selection, 16};
  record_time_row rows[DVR_CHANNELS];
  // Time offset 0, so the rows are in the stored times; their first and last bounds are folded
  // into the mask's whole span.
  const int n = get_visible_record_time_total(&request, rows, 0);
  if (n <= 0) return -1;
  uint32_t earliest = rows[0].first, latest = rows[0].last;
  for (int i = 1; i < n; ++i) {
    if (rows[i].first < earliest) earliest = rows[i].first;
    if (rows[i].last > latest) latest = rows[i].last;
  }
  s->latest = latest;
  s->t = query->time < earliest ? earliest : query->time > latest ? latest : query->time;
  if (hddman_disk_for_time(static_cast<int32_t>(query->time), s->path) != 0) return -1;
  return 0;
}

void fill_pos(stream_pos* pos, const char* path, const dbkey& k) {
  std::snprintf(pos->path, sizeof pos->path, "%s", path);
  pos->key = {k.sec, k.usec};
  pos->offset = dbkey_offset(k);
}

// Asks for at most one I-frame of the mask at or around t in the given direction; it succeeds only
// when the count is positive.
int one_iframe(uint32_t mask, const char* path, uint32_t t, int direction, dbkey* out) {
  return db_get_Iframe(mask, path, t, 0, direction, 1, out) > 0 ? 0 : -1;
}

// Entries of the recording-disk list.
int disk_count() {
  // Holds the list's recursive mutex so the links cannot change during the walk.
  std::lock_guard<std::recursive_mutex> lock(hddman_list_mutex());
  int n = 0;
  for (hdd_entry* e = hddmanager_get_first_entry(); e; e = e->next) ++n;
  return n;
}

}  // namespace

int get_visible_time_limit(int32_t* limit) {
  int32_t value = 0;
  int on = 0;
  if (auto_delete_on()) {
    const int64_t now = static_cast<int64_t>(plat_time());
    const int32_t* days_kept = get_hdd_status()->auto_del_date;
    const int64_t days = days_kept ? *days_kept : 0;
    // Floors now to a multiple of 86400, then steps back the kept days. Example: now = 1000000
    // gives 950400; with 7 days kept the limit is 950400 - 604800 = 345600. A null days pointer
    // keeps just today.
    value = static_cast<int32_t>((now - now % 86400) - days * 86400);
    on = 1;
  }
  if (limit) *limit = value;
  return on;
}

int get_visible_record_time_total(const record_time_request* request, record_time_row* rows, int32_t time_offset) {
  int32_t limit = 0;
  get_visible_time_limit(&limit);
  return get_record_time_total(request, rows, &limit, time_offset);
}

int get_visible_ch_record_time(const int32_t selected[DVR_CHANNELS], int32_t seconds[DVR_CHANNELS], int32_t from,
                               int32_t to) {
  int32_t limit = 0;
  get_visible_time_limit(&limit);
  return get_ch_record_time(selected, seconds, limit, from, to);
}

int get_record_calendar(const search_query* query, char* map) {
  if (!query || !map) return -1;
  int32_t limit = 0;
  const bool limited = get_visible_time_limit(&limit) == 1;
  const time_t first = static_cast<time_t>(query->time);
  struct tm tm;
  // The month is found from query->time in local time, which is taken as the first second of the
  // month.
  if (!localtime_r(&first, &tm)) return -1;
  const int days = days_in_month(tm.tm_year + 1900, tm.tm_mon + 1);
  int64_t start = query->time;
  // Last second of the month, e.g. start + 2591999 for a 30-day month.
  const int64_t end = start + static_cast<int64_t>(days) * 86400 - 1;
  if (limited && start < limit) start = limit;
  // A limit at or past the month's end leaves nothing visible, so every day reads '0' without
  // consulting the lists.
  if (start >= end) {
    std::memset(map, '0', RECORD_DAY_MAP);
    return 0;
  }
  const int32_t off = time_offset();
  // Both bounds are shifted by the status time offset before the day map is filled.
  return fill_record_day_map(query->selection, static_cast<int32_t>(start - off), static_cast<int32_t>(end - off), map);
}

int get_event_periods(const search_query* query, eve_period** chain) {
  if (!query || !chain) return -1;
  int32_t limit = 0;
  get_visible_time_limit(&limit);
  // 0x7FFFFFFF is the largest int32, so every stretch from the limit on is included.
  return read_eve_periods(query->selection, limit, 0x7FFFFFFF, chain);
}

int get_day_periods(const search_query* query, eve_period** chain) {
  if (!query || !chain) return -1;
  const int32_t day = static_cast<int32_t>(query->day);
  // No visible-time limit here: the window is exactly the one day from query->day.
  return read_eve_periods(query->selection, day, day + 86400, chain);
}

int search_stream_by_time(const search_query* query, stream_pos* pos) {
  time_search s;
  if (!pos || start_search(query, &s) != 0) return -1;
  dbkey k;
  if (one_iframe(s.mask, s.path, s.t, FORWARD_IFRAME, &k) == 0) {
    fill_pos(pos, s.path, k);
    return 0;
  }
  // Nothing after the time on this disk: the next disk.
  stream_pos work{};
  work.key = {s.t, 0};
  // Starts the next disk from the clamped time. A result of 1 (no event list for that hour) still
  // goes on to the I-frame lookup.
  if (search_next_stream(s.mask, FORWARD_IFRAME, s.path, &work) < 0) return -1;
  if (one_iframe(s.mask, work.path, s.t, FORWARD_IFRAME, &k) != 0) return -1;
  fill_pos(pos, work.path, k);
  return 0;
}

int search_stream_backward(const search_query* query, stream_pos* pos) {
  time_search s;
  if (!pos || start_search(query, &s) != 0) return -1;
  dbkey k;
  // No next-disk fallback: a miss on the time's own disk is a failure.
  if (one_iframe(s.mask, s.path, s.t, BACKWARD_IFRAME, &k) != 0) return -1;
  fill_pos(pos, s.path, k);
  return 0;
}

int search_stream_range(const search_query* query, stream_pos* pos) {
  time_search s;
  if (!pos || start_search(query, &s) != 0) return -1;
  // The path is set before any channel is tried, so it stays written even when the search answers
  // -1.
  pos->offset = static_cast<uint64_t>(kMaxOffset);
  std::snprintf(pos->path, sizeof pos->path, "%s", s.path);
  bool found = false;
  for (int c = 0; c < DVR_CHANNELS; ++c) {
    const uint32_t one = 1u << c;
    if (!(s.mask & one)) continue;
    dbkey k;
    // Each channel is asked alone: forward first, and backward only when forward finds nothing.
    if (one_iframe(one, s.path, s.t, FORWARD_IFRAME, &k) != 0 && one_iframe(one, s.path, s.t, BACKWARD_IFRAME, &k) != 0)
      continue;
    // A forward hit at or beyond the mask's last record time is swapped for the last I-frame
    // before t; the channel is skipped when there is none.
    if (k.sec >= s.latest && one_iframe(one, s.path, s.t, BACKWARD_IFRAME, &k) != 0) continue;
    const int64_t offset = static_cast<int64_t>(dbkey_offset(k));
    // The window keeps I-frames after t (negative difference) and those less than 15 s before it.
    // With t = 1000, 990 passes (10) and 985 fails (15).
    if (offset < static_cast<int64_t>(pos->offset) &&
        static_cast<int64_t>(s.t) - static_cast<int64_t>(k.sec) < kRangeWindow) {
      pos->key = {k.sec, k.usec};
      pos->offset = static_cast<uint64_t>(offset);
      found = true;
    }
  }
  // A span without a usable I-frame is a failed search: a backup of it must
  // not start.
  return found ? 0 : -1;
}

int search_latest_stream(const search_query* query, stream_pos* pos) {
  if (!query || !pos) return -1;
  // The earliest start time is handed to every step, as the bound of the disk walk.
  const int32_t first = hddman_first_start_time();
  char path[sizeof pos->path] = {};
  if (!hddman_latest_disk(path, nullptr)) return -1;
  std::snprintf(pos->path, sizeof pos->path, "%s", path);
  // Each step goes to an older disk; the list cannot hold more disks than
  // the device table.
  for (int tries = 0; tries <= MAX_STORAGE_DEVICE; ++tries) {
    char disk[10];
    // The disk is the first nine characters of the path, e.g. "/mnt/hda3" from
    // "/mnt/hda3/MPEG_STREAM".
    std::snprintf(disk, sizeof disk, "%.9s", pos->path);
    rec_index_key key{};
    uint64_t offset = 0;
    if (get_hdd_last_item(query->selection, disk, &key, &offset) == 0) {
      pos->key = key;
      pos->offset = offset;
      return 0;
    }
    // Step 2 moves to an older disk and rewrites pos->path in place; a negative answer is returned
    // as it stands.
    const int r = hddman_req_nxt_file(pos->path, 2, first);
    if (r < 0) return r;
  }
  return -1;
}

int search_next_stream(uint32_t mask, int direction, const char* path, stream_pos* pos) {
  if (!path || !pos) return -1;
  // Step 1 means the next disk and step 2 the previous one; any direction other than
  // FORWARD_IFRAME counts as backward.
  const int step = direction == FORWARD_IFRAME ? 1 : 2;
  char copy[sizeof pos->path];
  std::snprintf(copy, sizeof copy, "%s", path);
  int answer = hddman_req_nxt_file(copy, step, static_cast<int32_t>(pos->key.sec));
  if (answer < 0) {
    // A single disk whose recording wrapped goes on into its own oldest hours.
    char marker[64];
    // The first eight characters of the path plus "1/overwrite", e.g. "/mnt/hda1/overwrite" for
    // "/mnt/hda3/MPEG_STREAM".
    std::snprintf(marker, sizeof marker, "%.8s1/%s", path, "overwrite");
    if (disk_count() != 1 || !plat_exists(marker)) return -1;
    std::snprintf(copy, sizeof copy, "%s", path);
    answer = 0;
  }
  std::snprintf(pos->path, sizeof pos->path, "%s", copy);
  // Cuts the stream path to its mount directory, e.g. "/mnt/hda3", which is how the item lookups
  // name a disk.
  copy[9] = 0;  // the partition-3 mount path
  const int rc = direction == FORWARD_IFRAME ? get_hdd_first_item_from(mask, copy, &pos->key, &pos->offset)
                                             : get_hdd_last_item_until(mask, copy, &pos->key, &pos->offset);
  // A failed lookup gives -1; otherwise the disk step's answer comes back (0 or 1).
  return rc < 0 ? -1 : answer;
}

int change_system_time(const search_query* query) {
  if (!query) return -1;
  const hdd_status* hs = get_hdd_status();
  // Without a first disk nothing is removed and the call still succeeds.
  if (hs && hs->no_hdd && hs->no_hdd->load() != 0) {
    std::printf("## %s[%d] : No HDD \n", __func__, __LINE__);
    return 0;
  }
  return remove_future_data(static_cast<int32_t>(query->time));
}
