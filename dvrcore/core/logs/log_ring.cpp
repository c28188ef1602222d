// The log rings on the record database engine.
#include "log_ring.h"

#include <cstdio>

#include "mid_dbman_qyvdb.h"
#include "mid_util_first_hdd.h"
#include "mid_util_trace.h"
#include "plat_endian.h"

namespace {
constexpr int kKeySize = 4;
}

int log_ring_open(log_ring& r) {
  std::lock_guard<std::mutex> g(r.lock);
  db_close(r.db);
  r.db = nullptr;
  char prefix[9];
  if (get_first_hdd(prefix) != 1) {
    TRACE2("no hdd\n");
    return -1;
  }
  char path[64];
  std::snprintf(path, sizeof path, "%s1/log/%s", prefix, r.file_name);
  r.db = db_open(path, 0, kKeySize, 4 * r.words, LOG_MAX_ENTRIES);
  return r.db ? 0 : -1;
}

int log_ring_close(log_ring& r) {
  std::lock_guard<std::mutex> g(r.lock);
  db_close(r.db);
  r.db = nullptr;
  return 0;
}

int log_ring_closed(const log_ring& r) {
  if (r.trace_closed) std::fprintf(stderr, "### %s write fail : dbp(null)\n", r.what);
  return -1;
}

int log_ring_append(log_ring& r, const uint32_t* words, int value) {
  uint8_t key[kKeySize];
  uint8_t data[4 * LOG_RING_WORDS_MAX];
  put_le32(key, static_cast<uint32_t>(db_count(r.db) + 1));
  for (int w = 0; w < r.words; ++w) put_le32(data + 4 * w, words[w]);
  const int put = db_put(r.db, key, data);
  const int sync = db_sync(r.db);
  if (put != 0 || sync != 0) {
    std::fprintf(stderr, "### %s write fail : %s(%d) put(%d) sync(%d)\n", r.what, r.field, value, put, sync);
    return -1;
  }
  return 0;
}

int log_ring_count(log_ring& r) {
  const int n = db_count(r.db);
  // A file left by another build may hold more than a ring's worth.
  return n > LOG_MAX_ENTRIES ? LOG_MAX_ENTRIES : n;
}

int log_ring_get(log_ring& r, int i, uint32_t* words) {
  uint8_t key[kKeySize];
  uint8_t data[4 * LOG_RING_WORDS_MAX];
  if (db_get(r.db, key, data, i == 0 ? DB_FIRST : DB_NEXT) != 0) return -1;
  for (int w = 0; w < r.words; ++w) words[w] = get_le32(data + 4 * w);
  return 0;
}
