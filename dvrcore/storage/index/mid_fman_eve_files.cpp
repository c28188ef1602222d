// Step from one hour file to the next.  Until the segment lists exist, the
// hours of a disk are found by reading the names of the index files in its
// partition-1 folder, and the channels of an hour by reading its index.
#include "mid_fman_eve_files.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mid_dbman_api.h"
#include "mid_util_trace.h"
#include "plat_fs.h"

namespace {

// Hours of the disk's index files ("<hour>.db2"), oldest first.
std::vector<uint32_t> list_hours(const char* folder) {
  std::vector<uint32_t> hours;
  DIR* d = plat_opendir(folder);
  if (!d) return hours;
  while (struct dirent* e = ::readdir(d)) {
    const char* name = e->d_name;
    const size_t len = std::strlen(name);
    if (len <= 4 || std::strcmp(name + len - 4, ".db2") != 0) continue;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(name, &end, 10);
    if (end != name + len - 4 || errno != 0 || v > 0xFFFFFFFFull) continue;
    hours.push_back(static_cast<uint32_t>(v));
  }
  ::closedir(d);
  std::sort(hours.begin(), hours.end());
  return hours;
}

struct hour_info {
  bool ok = false;        // the index opened and holds items
  bool has_mask = false;  // an item of a channel of the mask
  rec_index_key first{};  // oldest item
  rec_index_key last{};   // newest item
};

hour_info read_hour(const char* path, uint32_t mask) {
  hour_info h;
  dbcursor* c = dvr_db_rdopen(path);
  if (!c) return h;
  uint8_t kb[REC_INDEX_KEY_SIZE], db[REC_INDEX_DATA_SIZE];
  rec_index_record r;
  if (db_get(c, kb, db, DB_LAST) == 0) {
    rec_index_decode_key(kb, &h.last);
    if (db_get(c, kb, db, DB_FIRST) == 0) {
      h.ok = true;
      rec_index_decode_key(kb, &h.first);
      do {
        rec_index_decode_record(db, &r);
        if (rec_index_match(mask, r.channel)) {
          h.has_mask = true;
          break;
        }
      } while (db_get(c, kb, db, DB_NEXT) == 0);
    }
  }
  dvr_db_close(c);
  return h;
}

}  // namespace

int search_next_file(uint32_t mask, uint32_t ref_time, int32_t* start_time, char* path, size_t path_size,
                     int direction) {
  if (!path || path_size == 0) return -1;
  if (direction != FORWARD_IFRAME && direction != BACKWARD_IFRAME) return -1;
  char folder[16];  // "%.8s1"
  std::snprintf(folder, sizeof folder, "%.8s1", path);
  const std::vector<uint32_t> hours = list_hours(folder);
  const uint32_t ref_hour = ref_time - ref_time % 3600;
  char cand[DB_PATH_MAX];
  auto answer = [&](uint32_t hour, const hour_info& h) {
    const int n = std::snprintf(path, path_size, "%s/%ld.db2", folder, static_cast<long>(hour));
    if (n < 0 || static_cast<size_t>(n) >= path_size) return -1;
    if (start_time) *start_time = static_cast<int32_t>(h.first.sec);
    return 0;
  };
  if (direction == FORWARD_IFRAME) {
    const uint64_t wanted = static_cast<uint64_t>(ref_hour) + 3600;
    for (uint32_t hour : hours) {
      if (hour < wanted) continue;
      std::snprintf(cand, sizeof cand, "%s/%ld.db2", folder, static_cast<long>(hour));
      const hour_info h = read_hour(cand, mask);
      if (h.ok && h.has_mask) return answer(hour, h);
    }
  } else {
    for (auto it = hours.rbegin(); it != hours.rend(); ++it) {
      if (*it > ref_hour) continue;
      std::snprintf(cand, sizeof cand, "%s/%ld.db2", folder, static_cast<long>(*it));
      const hour_info h = read_hour(cand, mask);
      if (!h.ok) break;
      if (h.last.sec <= ref_time && h.has_mask) return answer(*it, h);
    }
  }
  TRACE2("Found Nothing At All\n");
  return -1;
}
