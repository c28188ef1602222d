/*
 * Keeps the hourly segments matched to what the stream files still hold, working on the segment
 * list through its mutex and accessors and on the hour indexes through the record-database calls.
 * Every segment dropped here is unlinked while the mutex is held and freed by the caller that
 * unlinked it. rm_first_evelist deletes the oldest hour's files with the mutex released and lets
 * go of it again before it updates the disk's start time in the recording-disk list, keeping the
 * lock order that mid_fman_eve_list.h sets. The other list walks hold the mutex across their file
 * work. Stream offsets are compared as signed 64-bit values.
 */
#include "mid_fman_eve_maint.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mid_fman_eve_list.h"
#include "mid_fman_hdd.h"
#include "mid_util_trace.h"
#include "plat_endian.h"
#include "plat_fs.h"

namespace {

// Largest signed 64-bit offset; a disk's span starts here so that the first segment seen on that
// disk lies below it and sets the span's low end.
constexpr int64_t kMaxOff = 0x7FFFFFFFFFFFFFFFll;
// Number of distinct disks chk_evelist can track in one walk; one more disk ends the walk with an
// error line.
constexpr int kSpanRows = 10;
constexpr mode_t kEveListMode = 0644;

using eve_lock = std::lock_guard<std::mutex>;

// Deletes a segment's index and event list; the trace names each file
// after `what` ("unlink", "rm").
void remove_segment_files(const evelist_entry* e, const char* what) {
  // Both files are removed whether or not either one exists, and the result of plat_unlink is not
  // checked.
  char path[300];
  for (const char* ext : {"db2", "eve"}) {
    evelist_file(e, ext, path, sizeof path);
    TRACE_FL("%s(%s)\n", what, path);
    plat_unlink(path);
  }
}

// Folder of a stream file's disk: the path up to its last '/', with the
// character before that '/' made '1' ("/mnt/hda3/MPEG_STREAM" gives
// "/mnt/hda1").  False without a '/' or nothing before it.
bool partition1_folder(const char* path, std::string* folder) {
  const char* slash = path ? std::strrchr(path, '/') : nullptr;
  if (!slash) {
    TRACE_FL("Can't find '/' from \"%s\"\n", path ? path : "");
    return false;
  }
  // A path like "/x" would leave an empty folder with no last character to rewrite.
  if (slash == path) return false;
  folder->assign(path, slash - path);
  folder->back() = '1';
  return true;
}

// Characters 5 to 7 of a mount path ("/mnt/hda1" gives "hda"), fewer when the text ends sooner,
// and empty for five characters or fewer. chk_evelist compares disks by this, so partitions 1 and
// 3 of one disk match.
std::string device_of(const char* text) {
  const size_t n = std::strlen(text);
  return n > 5 ? std::string(text + 5, std::min<size_t>(3, n - 5)) : std::string();
}

}  // namespace

// Clearing bits 16 to 19, the channel nibble, before comparing: 0x01E30000 (video, channel 3)
// becomes 0x01E00000 and matches, while the end mark 0x01B70000 becomes 0x01B00000 and does not.
bool is_stream_start_code(uint32_t word) {
  const uint32_t w = word & ~0x000F0000u;
  return w == 0x01E00000u || w == 0x01C00000u;
}

// Once the segment is unlinked under the mutex, this call alone owns it, so its files are removed
// and it is freed with the mutex released.
int rm_first_evelist(uint32_t, uint32_t) {
  evelist_entry* first = nullptr;
  {
    eve_lock lock(evelist_mutex());
    evelist_entry* head = evelist_head();
    if (!evelist_built() || head->next == head) {
      TRACE_FL("%s: no segment\n", "rm_first_evelist");
      return 0;
    }
    first = head->next;
    evelist_unlink(first);
  }
  char path[300];
  evelist_file(first, "db2", path, sizeof path);
  plat_unlink(path);
  evelist_file(first, "eve", path, sizeof path);
  plat_unlink(path);
  TRACE_FL("%s(%s:0x%" PRIX64 ")\n", "unlink", path, first->first_offset);
  char marker[300];
  // "%.8s1" turns "/mnt/hda1" into "/mnt/hda1/overwrite"; the marker is made only when it is
  // missing.
  std::snprintf(marker, sizeof marker, "%.8s1/overwrite", first->disk);
  if (!plat_exists(marker)) plat_touch(marker);

  // The first 8 characters ("/mnt/hda") are copied before the free, because the lookup below and
  // the start-time update name the disk by them.
  char disk[9];
  std::snprintf(disk, sizeof disk, "%.8s", first->disk);
  std::free(first);

  // The disk now starts at its oldest remaining hour.
  char index[300] = {};
  {
    eve_lock lock(evelist_mutex());
    evelist_entry* head = evelist_head();
    // The list runs oldest first, so the first match is the disk's oldest remaining hour.
    for (evelist_entry* e = head->next; e != head; e = e->next)
      if (std::strncmp(e->disk, disk, 8) == 0) {
        evelist_file(e, "db2", index, sizeof index);
        break;
      }
  }
  if (!index[0]) return 0;
  rec_index_key key{};
  // Takes the key of that hour's oldest record over all 16 channels; its seconds become the disk's
  // start time.
  if (get_db_first_item(0xFFFF, index, &key, nullptr) != 0) {
    TRACE_FL("get_db_first_item(%s) fail\n", index);
    return 0;
  }
  // This runs with the segment mutex released, because the recording-disk list comes before it in
  // the lock order.
  return hddman_update_start_time(disk, static_cast<int32_t>(key.sec)) == 0 ? 0 : -1;
}

void chk_evelist(const char* disk, uint64_t resume_offset) {
  if (!disk) return;
  TRACE_FL("%s(%s,0x%" PRIX64 ")\n", "chk_evelist", disk, resume_offset);
  // Per disk, the stretch [low, high] of stream offsets known to hold data newer than the segment
  // being looked at. The resumed disk starts with the single point at the resume offset.
  struct span {
    std::string dev;
    int64_t low, high;
  };
  span rows[kSpanRows];
  int nrows = 1;
  rows[0] = {device_of(disk), static_cast<int64_t>(resume_offset), static_cast<int64_t>(resume_offset)};
  span* cur = &rows[0];
  eve_lock lock(evelist_mutex());
  evelist_entry* head = evelist_head();
  if (!evelist_built()) return;
  // The walk goes newest to oldest. `older` is read first because e may be freed in this step.
  for (evelist_entry* e = head->prev; e != head;) {
    evelist_entry* older = e->prev;
    const std::string dev = device_of(e->disk);
    // Leaving a disk's run sets that disk's low to 0. When its older segments come up later, any
    // of them whose first offset is at or below its high is dropped.
    if (dev != cur->dev) {
      cur->low = 0;
      span* found = nullptr;
      for (int i = 0; i < nrows; ++i)
        if (rows[i].dev == dev) found = &rows[i];
      if (found) {
        cur = found;
      } else {
        // A disk beyond kSpanRows stops the walk, and the older segments are kept as they are.
        if (nrows == kSpanRows) {
          std::fprintf(stderr, "%s,%d:error!\n", "chk_evelist", __LINE__);
          break;
        }
        rows[nrows] = {dev, kMaxOff, kMaxOff};
        cur = &rows[nrows++];
      }
    }
    // Example with resume offset 0x5000. The newest segment at 0x4000 lies below low, so low
    // becomes 0x4000 and the segment stays. The next older one, at 0x6000, lies above high and
    // stays. One older still, at 0x4800, lies inside [0x4000, 0x5000] and is dropped.
    const int64_t f = static_cast<int64_t>(e->first_offset);
    if (f < cur->low) {
      cur->low = f;
    } else if (f > cur->high) {
      // kept
    } else {
      remove_segment_files(e, "unlink");
      evelist_unlink(e);
      std::free(e);
      // The stream is a ring: once an hour's start was written over, every
      // older hour of the disk was too.
      cur->low = 0;
      cur->high = kMaxOff;
    }
    e = older;
  }
}

// Matches the disk's partition-1 folder in full against each segment's folder. While the newest
// segment lies there and has no usable record, it loses its files and its entry, and the next
// newest is probed.
int rm_last_evelist(const char* stream_path, rec_index_key* key, uint64_t* offset, int check) {
  std::string folder;
  if (!partition1_folder(stream_path, &folder)) return -1;
  bool found = false;
  {
    eve_lock lock(evelist_mutex());
    evelist_entry* head = evelist_head();
    while (evelist_built() && head->prev != head && folder == head->prev->disk) {
      evelist_entry* e = head->prev;
      char index[300];
      evelist_file(e, "db2", index, sizeof index);
      rec_index_key k{};
      uint64_t off = 0;
      // With check set, the start-code probe is used; otherwise it takes the newest record over
      // all 16 channels.
      const int rc = check ? get_db_last_valid_item(index, &k, &off) : get_db_last_item(0xFFFF, index, &k, &off);
      if (rc == 0) {
        TRACE_FL("  get_db_last_item(%s,%d,0x%" PRIX64 ")\n", index, static_cast<int>(k.sec), off);
        if (key) *key = k;
        if (offset) *offset = off;
        found = true;
        break;
      }
      remove_segment_files(e, "unlink");
      evelist_unlink(e);
      std::free(e);
    }
  }
  if (!found) {
    TRACE_FL("Can't find \"%s\" from evelist\n", folder.c_str());
    return -1;
  }
  return 0;
}

int get_db_last_valid_item(const char* index_path, rec_index_key* key, uint64_t* offset) {
  if (!index_path) return -1;
  dbcursor* c = dvr_db_rdopen(index_path);
  if (!c) {
    TRACE_FL("error dvr_db_open(%s)\n", index_path);
    return -1;
  }
  char stream[300];
  // The index "/mnt/hda1/7200.db2" gives the stream "/mnt/hda3/MPEG_STREAM".
  std::snprintf(stream, sizeof stream, "%.8s3/%s", index_path, MPEG_STREAM);
  plat_fd fd(plat_open(stream, O_RDONLY));  // only read here
  if (!fd.ok()) {
    TRACE_FL("cannot open %s file\n", stream);
    dvr_db_close(c);
    return -1;
  }
  uint8_t kb[REC_INDEX_KEY_SIZE], db[REC_INDEX_DATA_SIZE];
  // passed counts the newer records stepped over. k and r keep the record the loop stopped at.
  int rc = -1, passed = 0;
  rec_index_key k{};
  rec_index_record r{};
  if (db_get(c, kb, db, DB_LAST) != 0) {
    TRACE_FL("error db_get(%s,DB_LAST)\n", index_path);
  } else {
    for (;;) {
      rec_index_decode_key(kb, &k);
      rec_index_decode_record(db, &r);
      uint8_t w[4];
      // Reads the four bytes at the record's stream offset as a little-endian word; a short read
      // counts as no code.
      const bool read = plat_pread(fd.get(), w, 4, static_cast<off_t>(r.offset)) == 4;
      const uint32_t word = get_le32(w);
      TRACE_FL("  eve-code=0x%lX at 0x%" PRIX64 "\n", read ? static_cast<unsigned long>(word) : 0ul, r.offset);
      if (read && (word == STREAM_END_CODE_WORD || is_stream_start_code(word))) {
        rc = 0;
        break;
      }
      passed++;
      // Running out of earlier records leaves rc at -1, so nothing is returned or deleted.
      if (db_get(c, kb, db, DB_PREV) != 0) break;
    }
  }
  fd.reset();
  dvr_db_close(c);
  if (rc != 0) return -1;
  if (key) *key = k;
  if (offset) *offset = r.offset;
  // Deletion is asked for only when newer records were passed; when the newest record itself
  // qualifies, the index is left unchanged.
  if (passed > 0 && dvr_db_delete_db_record(index_path, &k) != 0)
    TRACE_FL("index entries after %u not removed from %s\n", k.sec, index_path);
  return 0;
}

// Only the newest hour whose index opens and has a record is examined. Hours that fail to open or
// are empty are skipped, and the call returns after the first such hour. The cut stream and the
// index are matched on their first 8 characters ("/mnt/hda"), so a partition-3 stream path matches
// a partition-1 index.
int remove_last_db_record(const char* cut_stream, uint64_t cut_offset) {
  eve_lock lock(evelist_mutex());
  evelist_entry* head = evelist_head();
  if (!evelist_built()) return -1;
  for (evelist_entry* e = head->prev; e != head; e = e->prev) {
    char index[300];
    evelist_file(e, "db2", index, sizeof index);
    dbcursor* c = dvr_db_rdopen(index);
    if (!c) {
      TRACE_FL("error dvr_db_open(%s)\n", index);
      continue;
    }
    uint8_t kb[REC_INDEX_KEY_SIZE], db[REC_INDEX_DATA_SIZE];
    if (db_get(c, kb, db, DB_LAST) != 0) {
      TRACE_FL("error db_get(%s,DB_LAST)\n", index);
      dvr_db_close(c);
      continue;
    }
    // Only the newest item goes, and only when it is the end item or the
    // I-frame the inspection cut; a live I-frame (or an end item of an
    // earlier recording with I-frames after it) stays.
    int rc = 0;
    rec_index_record r;
    rec_index_decode_record(db, &r);
    const bool cut = cut_stream && std::strncmp(index, cut_stream, 8) == 0 && r.offset == cut_offset;
    if (r.channel == REC_INDEX_END_CHANNEL || cut) {
      if (db_del(c) != 0) {
        TRACE_FL("error db_del(%s)\n", index);
        rc = -1;
      } else {
        TRACE_FL("remove last db(%s):ch%d, offset=0x%" PRIX64 "\n", index, static_cast<int>(r.channel), r.offset);
      }
    }
    dvr_db_close(c);
    return rc;
  }
  return 0;
}

// Example with time 7300 and hours 7200 (first record 7210) and 10800 (first record 10805). Hour
// 10800 loses its files. The walk stops at 7200, and since 7300 < 7200 + 3600, its index and event
// list keep only what lies before 7300.
int remove_future_data(int32_t time) {
  TRACE_FL("%s(%d)\n", "remove_future_data", time);
  eve_lock lock(evelist_mutex());
  evelist_entry* head = evelist_head();
  if (!evelist_built()) return 0;
  evelist_entry* e = head->prev;
  for (; e != head; e = e->prev) {
    TRACE_FL("s_time:%d(%d)\n", e->start_time, static_cast<int>(e->ref_time + 3600));
    if (e->start_time < time) break;
    remove_segment_files(e, "rm");
  }
  // Both sides are widened to 64 bits so that a negative time and an hour end past the 32-bit top
  // compare correctly.
  if (e != head && static_cast<int64_t>(time) < static_cast<int64_t>(e->ref_time) + 3600) {
    char index[300], list[300];
    evelist_file(e, "db2", index, sizeof index);
    evelist_file(e, "eve", list, sizeof list);
    const rec_index_key key{static_cast<uint32_t>(time), 0};
    if (dvr_db_delete_db_record(index, &key) != 0)
      TRACE_FL("index entries after %d not removed from %s\n", time, index);
    delete_future_eve_lines(list, time);
  }
  return 0;
}

void delete_future_eve_lines(const char* path, int32_t time) {
  if (!path || !plat_exists(path)) {
    TRACE_FL("can't find %s file\n", path ? path : "");
    return;
  }
  // The kept lines go to a name that the list builder never takes for a
  // list (it holds no ".eve"), then replace the list in one rename.
  char tmp[300];
  std::snprintf(tmp, sizeof tmp, "%.8s1/tmp_eve.new", path);
  plat_file in(plat_fopen(path, "r"));
  if (!in) return;
  const int rc = plat_replace_file(path, tmp, kEveListMode, [&in, time](FILE* out) {
    // Holds 35 characters, the newline and the terminator; a longer line is read in pieces.
    char line[EVE_LINE_LEN + 2];
    int result = 0;
    while (std::fgets(line, sizeof line, in.get())) {
      // Copying stops at the first line at or after the time, and every line after it is dropped
      // with it.
      if (static_cast<int64_t>(eveline_time(line)) >= time) break;
      // After a failed write the callback returns -1; a non-zero rc is only traced.
      if (std::fputs(line, out) < 0) result = -1;
    }
    return result;
  });
  if (rc != 0) TRACE_FL("cannot replace %s\n", path);
}
