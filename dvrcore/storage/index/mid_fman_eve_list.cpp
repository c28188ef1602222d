/*
 * Keeps an in-memory list of recorded hour segments, one entry per hour file in each disk's
 * partition-1 folder, and probes the hourly index (.db2) and event (.eve) files. build_evelist
 * scans every disk and inserts entries by first record time. add_evelist_from_evefile widens or
 * appends the newest hour while recording goes on, and clear_hdd_eve_list drops a disk's entries.
 * All of these share the list head, its mutex and the first-build flag; a head with a null next
 * link marks a list never built or reset. read_eve_periods turns .eve lines into per-channel
 * recording periods, and evelist_consistent checks the list's link and order rules.
 */
#include "mid_fman_eve_list.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mid_fman_eve_list_testing.h"
#include "mid_fman_hdd.h"
#include "mid_util_list.h"
#include "mid_util_trace.h"
#include "plat_fs.h"

namespace {

// Guards the links and fields of every entry. Index and event files are read without it, except in
// read_eve_periods, which reads them while holding it.
std::mutex s_mutex;
evelist_entry s_head;  // null links until the first build
// Cleared by the first build_evelist so that it does not free links that were never initialised;
// evelist_reset sets it again.
bool s_first_build = true;

using eve_lock = std::lock_guard<std::mutex>;

// A never-built or reset head keeps null links, so this tells whether build_evelist has run since.
bool built() { return s_head.next != nullptr; }

// Digits map to 0..9, and other characters to their code minus 55, so 'A'..'F' give 10..15.
int hex_digit(char c) { return c >= '0' && c <= '9' ? c - '0' : c - 55; }

// Mask field k (1..5) is four hex characters starting at column 4 + (k-1)*4, so field 1 is columns
// 4..7 and field 5 is columns 20..23. That ends just before the space and the time that
// eveline_time reads from column 25.
uint32_t line_mask(const char* line, int k) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 4 | (static_cast<uint32_t>(hex_digit(line[4 + (k - 1) * 4 + i])) & 0xF);
  return v;
}

// Reads each next link before freeing its entry; the head is then re-initialised empty, so the
// list counts as built.
void free_all() {
  if (!built()) return;
  evelist_entry* e = s_head.next;
  while (e != &s_head) {
    evelist_entry* n = e->next;
    TRACE_FL("----%s()\n", "free_evelist");
    std::free(e);
    e = n;
  }
  list_init(&s_head);
}

// Inserts in build order: before the first entry that starts later, or at
// the same time with a smaller first offset (mutex held).
void insert_built(evelist_entry* e) {
  // Ties on start time put the larger first offset first, the same order that evelist_consistent
  // checks.
  evelist_entry* p = s_head.next;
  for (; p != &s_head; p = p->next) {
    if (p->start_time > e->start_time) break;
    if (p->start_time == e->start_time && static_cast<int64_t>(p->first_offset) < static_cast<int64_t>(e->first_offset))
      break;
  }
  list_add_tail(e, p);
}

void append_newest(evelist_entry* e) { list_add_tail(e, &s_head); }

// Adds the segments of one disk (its partition-3 name) to the list.
int add_disk_segments(const char* name, int32_t kind) {
  char folder[16];
  // The first 8 characters of the disk name plus '1', so "/mnt/hda3" gives "/mnt/hda1".
  std::snprintf(folder, sizeof folder, "%.8s1", name);
  plat_dir d(plat_opendir(folder));
  if (!d) return 0;
  std::vector<std::string> stems;
  while (struct dirent* de = ::readdir(d.get())) {
    const char* dot = std::strstr(de->d_name, ".eve");
    if (dot) stems.emplace_back(de->d_name, dot - de->d_name);
  }
  // The directory is closed before any index or event file is opened.
  d.reset();
  for (const std::string& stem : stems) {
    const std::string index = std::string(folder) + "/" + stem + ".db2";
    const std::string list = std::string(folder) + "/" + stem + ".eve";
    rec_index_key key{};
    uint64_t offset = 0;
    // A segment is left out, without failing the build, when its index holds no readable record of
    // the 16 channels or its event file cannot be opened.
    if (get_db_first_item(0xFFFF, index.c_str(), &key, &offset) != 0) {
      TRACE_FL("  get_db_first_item fail\n");
      continue;
    }
    uint32_t channels = 0;
    if (get_eve_channels(list.c_str(), &channels) != 0) {
      TRACE_FL("  get_eve_channels fail\n");
      continue;
    }
    auto* e = static_cast<evelist_entry*>(std::calloc(1, sizeof(evelist_entry)));
    // Running out of memory ends the scan with -1, which build_evelist passes on; the entries
    // inserted so far stay in the list.
    if (!e) return -1;
    std::snprintf(e->disk, sizeof e->disk, "%s", folder);
    e->hdd_type = kind;
    // The hour comes from the decimal file stem, so "7200.eve" gives 7200.
    e->ref_time = static_cast<uint32_t>(std::strtoul(stem.c_str(), nullptr, 10));
    e->start_time = static_cast<int32_t>(key.sec);
    e->first_offset = offset;
    e->rec_channels = channels;
    // The mutex is held only for each insertion, so the probes above run without it and readers
    // can see a partly built list.
    eve_lock lock(s_mutex);
    insert_built(e);
  }
  return 0;
}

// Steps from the first record forward, or from the last one backward when newest is set, and stops
// at the first record whose channel matches the mask. Only that record's key is decoded. The
// result is -1 for a null path, a file that cannot be opened, an empty file or no match.
int probe(uint32_t mask, const char* path, bool newest, rec_index_key* key, rec_index_record* data) {
  dbcursor* c = path ? dvr_db_rdopen(path) : nullptr;
  if (!c) {
    TRACE_FL("error dvr_db_open(%s)\n", path ? path : "");
    return -1;
  }
  uint8_t kb[REC_INDEX_KEY_SIZE], db[REC_INDEX_DATA_SIZE];
  int rc = -1;
  if (db_get(c, kb, db, newest ? DB_LAST : DB_FIRST) != 0) {
    if (newest)
      TRACE_FL("error db_get(%s,DB_LAST)\n", path);
    else
      TRACE_FL("error dvr_db_get_first_record(%s)\n", path);
  } else {
    do {
      rec_index_record r;
      rec_index_decode_record(db, &r);
      if (rec_index_match(mask, r.channel)) {
        if (key) rec_index_decode_key(kb, key);
        if (data) *data = r;
        rc = 0;
        break;
      }
    } while (db_get(c, kb, db, newest ? DB_PREV : DB_NEXT) == 0);
  }
  dvr_db_close(c);
  return rc;
}

// Sets table[ch][0] to ch, and table[ch][1] (or [2] when newest is set) to the seconds of the
// record nearest that end, for each channel of the mask. Each channel is taken once. The walk
// stops when every channel has been found. The result is the mask of channels found, or -1 when
// the file cannot be opened.
int walk_items(uint32_t mask, const char* path, bool newest, uint32_t (*table)[3]) {
  dbcursor* c = path ? dvr_db_rdopen(path) : nullptr;
  if (!c) return -1;
  uint32_t wanted = mask, found = 0;
  uint8_t kb[REC_INDEX_KEY_SIZE], db[REC_INDEX_DATA_SIZE];
  if (db_get(c, kb, db, newest ? DB_LAST : DB_FIRST) == 0) {
    do {
      rec_index_record r;
      rec_index_decode_record(db, &r);
      if (!rec_index_match(wanted, r.channel)) continue;
      rec_index_key k;
      rec_index_decode_key(kb, &k);
      // Rows are indexed by the low byte of the record's channel field, so the table needs a row
      // for each channel number that can appear.
      const uint32_t ch = r.channel & 0xFF;
      table[ch][0] = ch;
      table[ch][newest ? 2 : 1] = k.sec;
      wanted &= ~(1u << ch);
      found |= 1u << ch;
    } while (wanted && db_get(c, kb, db, newest ? DB_PREV : DB_NEXT) == 0);
  }
  dvr_db_close(c);
  return static_cast<int>(found);
}

// Seconds of the channel's newest record in a segment's hour, 0 when none.
int32_t newest_of_channel(const evelist_entry* e, uint32_t bit) {
  // Reads the segment's hour index from its newest record backwards until a record has the
  // channel's bit.
  char path[300];
  evelist_file(e, "db2", path, sizeof path);
  rec_index_key k{};
  return get_db_last_item(bit, path, &k, nullptr) == 0 ? static_cast<int32_t>(k.sec) : 0;
}

void add_period(eve_period** head, eve_period** tail, uint32_t ch, int mode, int32_t start, int32_t end) {
  auto* p = static_cast<eve_period*>(std::calloc(1, sizeof(eve_period)));
  // If allocation fails, only this period is lost; the list built so far stays intact.
  if (!p) return;
  p->channel = ch;
  p->start = start;
  p->end = end;
  p->mode = static_cast<uint32_t>(rec_mode_letter(mode));
  if (*tail)
    (*tail)->next = p;
  else
    *head = p;
  *tail = p;
}

}  // namespace

// ------------------------------------------------------------------ access

std::mutex& evelist_mutex() { return s_mutex; }
evelist_entry* evelist_head() { return &s_head; }
bool evelist_built() { return built(); }

void evelist_unlink(evelist_entry* e) {
  list_del(e);
  // Nulled so that the removed entry no longer points into the list.
  e->next = e->prev = nullptr;
}

void evelist_file(const evelist_entry* e, const char* ext, char* out, size_t size) {
  // The path has the form "<disk>/<hour>.<ext>", for example "/mnt/hda1/7200.eve".
  std::snprintf(out, size, "%s/%u.%s", e->disk, e->ref_time, ext);
}

void free_period_list(eve_period* list) {
  while (list) {
    eve_period* n = list->next;
    std::free(list);
    list = n;
  }
}

void evelist_reset() {
  eve_lock lock(s_mutex);
  free_all();
  // Null links, unlike an empty list, mark the list as unbuilt, so the next build skips freeing.
  s_head.next = s_head.prev = nullptr;
  s_first_build = true;
}

// ------------------------------------------------------------------ probes

int get_db_first_item(uint32_t mask, const char* path, rec_index_key* key, uint64_t* offset) {
  rec_index_record r;
  if (probe(mask, path, false, key, &r) != 0) return -1;
  if (offset) *offset = r.offset;
  return 0;
}

int get_db_last_item(uint32_t mask, const char* path, rec_index_key* key, uint64_t* offset) {
  rec_index_record r;
  if (probe(mask, path, true, key, &r) != 0) return -1;
  if (offset) *offset = r.offset;
  return 0;
}

int get_db_last_record(uint32_t mask, const char* path, rec_index_key* key, rec_index_record* data) {
  return probe(mask, path, true, key, data);
}

int get_db_first_items(uint32_t mask, const char* path, uint32_t (*table)[3]) {
  return walk_items(mask, path, false, table);
}

int get_db_last_items(uint32_t mask, const char* path, uint32_t (*table)[3]) {
  return walk_items(mask, path, true, table);
}

int get_eve_channels(const char* path, uint32_t* mask) {
  plat_file f(plat_fopen(path, "r"));
  if (!f) {
    TRACE_FL("error %s(%s)\n", "fopen", path);
    return -1;
  }
  uint32_t m = 0;
  char line[EVE_LINE_LEN + 2];
  while (std::fgets(line, sizeof line, f.get())) {
    // Lines shorter than EVE_LINE_LEN are skipped. A readable file with no 'S' or 'H' lines gives
    // mask 0 and result 0.
    if (std::strlen(line) < EVE_LINE_LEN) continue;
    if (line[0] == 'S' || line[0] == 'H') m |= eveline_all_chmask(line);
  }
  f.reset();
  if (mask) *mask = m;
  return 0;
}

// -------------------------------------------------------------------- list

int build_evelist() {
  // The disk list stays locked for the whole build, so no disk is added or removed mid-scan.
  // s_mutex is always taken after it.
  std::lock_guard<std::recursive_mutex> disks(hddman_list_mutex());
  {
    eve_lock lock(s_mutex);
    // After the first build the list holds links, so they are freed here; before it there is
    // nothing to free.
    if (!s_first_build)
      free_all();
    else
      s_first_build = false;
    list_init(&s_head);
  }
  for (hdd_entry* d = hddmanager_get_first_entry(); d; d = d->next) {
    TRACE_FL("%s:%d-%d\n", d->name, d->start_time, d->end_time);
    if (add_disk_segments(d->name, d->kind) != 0) return -1;
  }
  return 0;
}

int add_evelist_from_evefile(const char* path, int32_t time, uint64_t offset, const uint32_t masks[6]) {
  // masks[1..5] are ORed together and masks[0] is not read. If the newest entry has the same hour
  // and its disk name occurs within path, its channels are widened. Otherwise a new newest entry
  // is appended. While the list is unbuilt nothing is done and the result is 0.
  if (!path || !masks) return -1;
  uint32_t mask = 0;
  for (int k = 1; k <= 5; ++k) mask |= masks[k];
  // Rounds down to the start of the hour, so 7325 gives 7200.
  const uint32_t hour = static_cast<uint32_t>(time) - static_cast<uint32_t>(time) % 3600;
  auto merge = [&]() {
    if (s_head.prev == &s_head) return false;
    evelist_entry* n = s_head.prev;
    if (!std::strstr(path, n->disk) || n->ref_time != hour) return false;
    n->rec_channels |= mask;
    return true;
  };
  {
    eve_lock lock(s_mutex);
    if (!built()) return 0;
    if (merge()) return 0;
  }
  // The lock is already released here because get_hdd_type_from_name takes the disk-list mutex.
  // build_evelist takes that mutex before s_mutex, so taking the two in the reverse order could
  // deadlock.
  const char* slash = std::strrchr(path, '/');
  if (!slash) {
    TRACE_FL("Can't find '/' from \"%s\"\n", path);
    return -1;
  }
  const int kind = get_hdd_type_from_name(path);
  if (kind < 0) {
    TRACE_FL("get_hdd_type_from_name(%s)=%d\n", path, kind);
    return -1;
  }
  auto* e = static_cast<evelist_entry*>(std::calloc(1, sizeof(evelist_entry)));
  if (!e) {
    TRACE_FL("%s\n", "out of memory");
    return -1;
  }
  // The disk is the part of path before its last slash, cut to fit; calloc's zeroing supplies the
  // terminator.
  const size_t len = std::min<size_t>(static_cast<size_t>(slash - path), sizeof e->disk - 1);
  std::memcpy(e->disk, path, len);
  e->hdd_type = kind;
  e->ref_time = hour;
  e->start_time = time;
  e->first_offset = offset;
  e->rec_channels = mask;
  eve_lock lock(s_mutex);
  // While the lock was released the list may have been reset, rebuilt or extended, so both checks
  // are repeated.
  if (!built() || merge()) {  // rebuilt or added meanwhile
    std::free(e);
    return 0;
  }
  append_newest(e);
  return 0;
}

uint64_t get_evelist_first_offset(const char* prefix) {
  eve_lock lock(s_mutex);
  // All ones covers an unbuilt or empty list, a null prefix, or an oldest segment on another disk
  // (the first 8 characters are compared).
  if (!built() || s_head.next == &s_head || !prefix) return ~0ull;
  const evelist_entry* e = s_head.next;
  if (std::strncmp(e->disk, prefix, 8) != 0) {
    TRACE_FL("  %s!=%s\n", e->disk, prefix);
    return ~0ull;
  }
  return e->first_offset;
}

uint32_t evelist_first_channels() {
  eve_lock lock(s_mutex);
  if (!built() || s_head.next == &s_head) return 0;
  return s_head.next->rec_channels;
}

uint32_t evelist_first_hour() {
  eve_lock lock(s_mutex);
  if (!built() || s_head.next == &s_head) return 0;
  return s_head.next->ref_time;
}

int clear_hdd_eve_list(const char* disk) {
  if (!disk) return 0;
  eve_lock lock(s_mutex);
  if (!built()) return 0;
  for (evelist_entry* e = s_head.next; e != &s_head;) {
    // The next link is read before a matching entry is freed.
    evelist_entry* n = e->next;
    if (std::strncmp(e->disk, disk, 8) == 0) {
      evelist_unlink(e);
      std::free(e);
    }
    e = n;
  }
  return 0;
}

int get_hdd_type_from_name(const char* path) {
  if (!path) return -1;
  std::lock_guard<std::recursive_mutex> disks(hddman_list_mutex());
  for (hdd_entry* d = hddmanager_get_first_entry(); d; d = d->next) {
    const size_t n = strnlen(d->name, sizeof d->name);
    // The disk name's last character is not compared, so "/mnt/hda3" matches paths under
    // "/mnt/hda1". The first disk that matches is used.
    if (n > 0 && std::strncmp(d->name, path, n - 1) == 0) return d->kind;
  }
  return -1;
}

int append_eve_end_line(const char* path, uint32_t time) {
  // Appends an end line to the newest hour's event file of a disk, unless its last well-formed
  // line is already one.
  if (!path) return -1;
  const char* slash = std::strrchr(path, '/');
  if (!slash || slash == path) return -1;
  std::string folder(path, slash - path);
  // Replaces the directory's last character with '1', so a path directly under "/mnt/hda3" names
  // "/mnt/hda1".
  folder.back() = '1';
  char list[300];
  {
    eve_lock lock(s_mutex);
    const evelist_entry* found = nullptr;
    // Searches from the newest entry backwards, so the folder's newest hour is the one used.
    if (built())
      for (const evelist_entry* e = s_head.prev; e != &s_head; e = e->prev)
        if (folder == e->disk) {
          found = e;
          break;
        }
    if (!found) {
      TRACE_FL("Can't find \"%s\" from evelist\n", folder.c_str());
      return -1;
    }
    evelist_file(found, "eve", list, sizeof list);
  }
  plat_file f(plat_fopen(list, "r+"));
  if (!f) {
    TRACE_FL("Cannot open %s file\n", list);
    return -1;
  }
  char line[EVE_LINE_LEN + 2];
  // last keeps the offset of the last well-formed line. The scan stops at the first line whose
  // length is neither EVE_LINE_LEN nor that plus a newline.
  long last = -1, at = std::ftell(f.get());
  while (std::fgets(line, sizeof line, f.get())) {
    const size_t n = std::strlen(line);
    if (n != EVE_LINE_LEN && n != EVE_LINE_LEN + 1) {
      TRACE_FL("strlen=%d, evelen=%d\n", static_cast<int>(n), EVE_LINE_LEN + 1);
      break;
    }
    last = at;
    at = std::ftell(f.get());
  }
  if (last < 0) {
    TRACE_FL("There is no event string within %s:offset=%ld\n", list, at);
    return -1;
  }
  std::fseek(f.get(), last, SEEK_SET);
  if (!std::fgets(line, sizeof line, f.get())) line[0] = 0;
  // An 'E' line with every mask zero is the form written below, so the file is already closed and
  // nothing is added.
  if (line[0] == 'E' && eveline_all_chmask(line) == 0) {
    return 0;
  }
  // Directly after the last well-formed line.
  std::fseek(f.get(), last + static_cast<long>(std::strlen(line)), SEEK_SET);
  // The twenty zero mask digits make eveline_all_chmask read 0, and the time begins at column 25,
  // where eveline_time reads it.
  std::fprintf(f.get(), "E X 00000000000000000000 %u\n", time);
  const int rc = std::fflush(f.get()) == 0 ? 0 : -1;
  return rc;
}

// ---------------------------------------------------------------- periods

int read_eve_periods(uint32_t channel, int32_t from, int32_t to, eve_period** out) {
  // Lists one channel's recording periods between from and to, in order, each with its mode
  // letter; the caller frees the list with free_period_list, and *out stays null on failure. A
  // period opens at an 'S', 'C' or 'H' line with a non-zero mode for the channel, and changes or
  // ends at the next line with another mode.
  if (!out) return -1;
  *out = nullptr;
  if (channel > 15) return -1;
  const uint32_t bit = 1u << channel;
  eve_period *head = nullptr, *tail = nullptr;
  // start 0 means no period is open. carry is the segment whose file ended with a period still
  // open.
  int32_t start = 0;
  int mode = 0;
  const evelist_entry* carry = nullptr;
  char last_line[EVE_LINE_LEN + 2] = {};
  int32_t newest_end = 0;
  {
    eve_lock lock(s_mutex);
    if (!built()) return -1;
    for (const evelist_entry* e = s_head.next; e != &s_head; e = e->next) {
      // Skips segments whose hour ends by from and stops at the first segment starting at or after
      // to.
      if (static_cast<int64_t>(e->ref_time) + 3600 <= from) continue;
      if (e->start_time >= to) break;
      // A carried period ends when the next segment lacks the channel or starts more than an hour
      // later. It ends at the channel's newest record in the carried hour, moved to to - 1 when
      // that is past to.
      if (carry && (!(e->rec_channels & bit) || e->ref_time > carry->ref_time + 3600)) {
        int32_t end = newest_of_channel(carry, bit);
        if (end > to) end = to - 1;
        if (start < end) add_period(&head, &tail, channel, mode, start, end);
        start = 0;
        carry = nullptr;
      }
      char path[300];
      evelist_file(e, "eve", path, sizeof path);
      plat_file f(plat_fopen(path, "r"));
      if (!f) {
        TRACE_FL("cannot open %s\n", path);
        free_period_list(head);
        return -1;
      }
      char line[EVE_LINE_LEN + 2];
      while (std::fgets(line, sizeof line, f.get())) {
        if (std::strlen(line) < EVE_LINE_LEN) {
          TRACE_FL("  abnormal eve line : %s\n", line);
          continue;
        }
        // Kept because a period still open after the walk continues only if the last line read has
        // the channel.
        std::memcpy(last_line, line, sizeof last_line);
        if (start == 0) {
          mode = eveline_rec_mode(channel, line);
          if (mode != 0 && (line[0] == 'S' || line[0] == 'C' || line[0] == 'H')) {
            const int32_t t = static_cast<int32_t>(eveline_time(line));
            // Clamped to from: with from 1000, a line at 900 opens the period at 1000.
            start = t < from ? from : t;
          }
          continue;
        }
        const int m = eveline_rec_mode(channel, line);
        if (m == mode) continue;
        int32_t t = static_cast<int32_t>(eveline_time(line));
        if (t > to) t = to;
        // A change at or before start, which can happen after clamping, records no period: mode 0
        // closes the period, and any other mode replaces the open one.
        if (t <= start) {
          if (m == 0)
            start = 0;
          else
            mode = m;
        } else if (start < to) {
          // Example with from 1000 and to 5000: a period open at 1000 in mode 2 meets a line at
          // 1500 with mode 0, which adds {1000, 1500} and closes the period.
          add_period(&head, &tail, channel, mode, start, t);
          if (m != 0) {
            start = t;
            mode = m;
          } else {
            start = 0;
          }
        } else {
          // start is at or past to, so no period is added and only the open state follows the
          // line.
          start = m != 0 ? t : 0;
        }
      }
      f.reset();
      carry = start != 0 ? e : nullptr;
    }
    // Read under the lock because it uses the list's newest entry, which may not be the last one
    // walked.
    if (start != 0 && (eveline_all_chmask(last_line) & bit) && s_head.prev != &s_head)
      newest_end = newest_of_channel(s_head.prev, bit);
  }
  if (start != 0 && (eveline_all_chmask(last_line) & bit)) {
    int32_t end = newest_end;
    if (end > to) end = to;
    // Added after the lock is released, with its end clamped to to.
    if (start < end) add_period(&head, &tail, channel, mode, start, end);
  }
  *out = head;
  return 0;
}

// ------------------------------------------------------------ line readers

uint32_t eveline_all_chmask(const char* line) {
  // Null lines and lines shorter than EVE_LINE_LEN give 0.
  if (!line || std::strlen(line) < EVE_LINE_LEN) return 0;
  uint32_t m = 0;
  for (int k = 1; k <= 5; ++k) m |= line_mask(line, k);
  return m;
}

uint32_t eveline_time(const char* line) {
  // Null lines and lines shorter than 26 characters give 0.
  if (!line || std::strlen(line) < 26) return 0;
  return static_cast<uint32_t>(std::strtoul(line + 25, nullptr, 10));
}

int eveline_rec_mode(uint32_t channel, const char* line) {
  if (!line || channel > 15 || std::strlen(line) < EVE_LINE_LEN) return 0;
  // Returns the highest field, checked from 5 down to 1, that holds the channel's bit; 0 when no
  // field has it.
  for (int k = 5; k >= 1; --k)
    if (line_mask(line, k) & (1u << channel)) return k;
  return 0;
}

char rec_mode_letter(int mode) {
  static const char kLetters[] = {'N', 'S', 'A', 'M', 'V'};
  if (mode >= 1 && mode <= 5) return kLetters[mode - 1];
  TRACE_FL("Strange Record mode %d\n", mode);
  return '?';
}

// ------------------------------------------------------------------ checker

bool evelist_consistent(std::string* why) {
  // On the first broken rule, *why names the rule and, when known, the segment's disk and hour,
  // and the result is false.
  auto broken = [why](const std::string& rule, const evelist_entry* e) {
    if (why) *why = e ? rule + " (" + e->disk + " hour " + std::to_string(e->ref_time) + ")" : rule;
    return false;
  };
  eve_lock lock(s_mutex);
  // An unbuilt list passes only if its prev link is null as well.
  if (!built()) return s_head.prev == nullptr || broken("an unbuilt list has links", nullptr);
  constexpr size_t kMaxSegments = 1000000;  // more can only be a loop
  std::vector<const evelist_entry*> seen;
  const evelist_entry* before = nullptr;
  for (const evelist_entry* e = s_head.next; e != &s_head; e = e->next) {
    if (!e || seen.size() >= kMaxSegments) return broken("the list does not close", before);
    if (e->prev != (before ? before : &s_head) || e->next == nullptr || e->next->prev != e)
      return broken("links disagree", e);
    // Folders must look like "/mnt/hda1": nine characters, starting with "/mnt/" and ending in
    // '1'.
    if (std::strlen(e->disk) != 9 || std::strncmp(e->disk, "/mnt/", 5) != 0 || e->disk[8] != '1')
      return broken("not a partition-1 folder", e);
    if (e->hdd_type != HDD_KIND_INTERNAL && e->hdd_type != HDD_KIND_USB) return broken("no disk kind", e);
    if (e->ref_time % 3600 != 0) return broken("not an hour start", e);
    const int64_t start = e->start_time;
    if (start < e->ref_time || start >= static_cast<int64_t>(e->ref_time) + 3600)
      return broken("first record outside its hour", e);
    // The same order that insert_built keeps: ascending start time, with the larger first offset
    // first on equal starts.
    if (before && (before->start_time > e->start_time ||
                   (before->start_time == e->start_time && before->first_offset < e->first_offset)))
      return broken("out of order", e);
    for (const evelist_entry* o : seen)
      if (o->ref_time == e->ref_time && std::strcmp(o->disk, e->disk) == 0) return broken("an hour twice", e);
    seen.push_back(e);
    before = e;
  }
  // The head's prev link must be the last entry walked, or the head itself when the list is empty.
  if (s_head.prev != (before ? before : &s_head)) return broken("the head's last link is wrong", before);
  return true;
}
