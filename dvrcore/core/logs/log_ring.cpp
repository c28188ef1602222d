// The store of the recorder's two logs in dvrcore: each log is a ring of
// LOG_MAX_ENTRIES entries in a record database file "<first disk>1/log/<name>",
// keyed by a running number (the count before the entry + 1), each write
// synced; each log keeps its own cache for the log screens.  dvrcore_bdb
// replaces this unit by its Berkeley DB log.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "log_eve.h"
#include "log_sys.h"
#include "mid_dbman_qyvdb.h"
#include "mid_util_first_hdd.h"
#include "mid_util_trace.h"
#include "plat_clock.h"
#include "plat_endian.h"

namespace {

constexpr int kKeySize = 4;
constexpr int kWordsMax = 4;  // words of an entry's data at most

// An entry's data is `words` little-endian 32-bit words.
struct log_ring {
  const char* file_name;  // under <first disk>1/log/
  int words;              // words of an entry's data
  const char* what;       // "system log", "event log": failure traces
  const char* field;      // the field the failure trace names ("code")
  bool trace_closed;      // a write to a closed ring is traced
  std::mutex lock;        // every access to `db`
  dbcursor* db = nullptr;
};

// The words of an entry record made of 32-bit fields.
template <typename Record>
constexpr int log_ring_words() {
  static_assert(sizeof(Record) % 4 == 0 && sizeof(Record) / 4 <= kWordsMax, "an entry is at most four 32-bit words");
  return static_cast<int>(sizeof(Record) / 4);
}

log_ring s_syslog{"system_log_qyv.db2", log_ring_words<syslog_record>(), "system log", "code", true};
log_ring s_evelog{"event_log_qyv.db2", log_ring_words<evelog_record>(), "event log", "type", false};
syslog_record s_syslog_cache[LOG_MAX_ENTRIES];
evelog_record s_evelog_cache[LOG_MAX_ENTRIES];

// Opens the ring on the first disk; a second open starts afresh (the first
// disk may have changed).  0, or -1 without a first disk or with a file the
// engine refuses (the ring stays closed).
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

// A refused entry stays with the ring and reaches the disk with a later
// write.
int log_ring_append(log_ring& r, const uint32_t* words, int value) {
  uint8_t key[kKeySize];
  uint8_t data[4 * kWordsMax];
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
  uint8_t data[4 * kWordsMax];
  if (db_get(r.db, key, data, i == 0 ? DB_FIRST : DB_NEXT) != 0) return -1;
  for (int w = 0; w < r.words; ++w) words[w] = get_le32(data + 4 * w);
  return 0;
}

// Under the ring's lock: -1 when the ring is closed; otherwise `fill`
// (uint32_t* words) gives the entry's words (and tells whoever must hear of
// it), and the entry is appended and synced.
template <typename Fill>
int log_ring_write(log_ring& r, int value, Fill fill) {
  std::lock_guard<std::mutex> g(r.lock);
  if (!r.db) return log_ring_closed(r);
  uint32_t words[kWordsMax] = {};
  fill(words);
  return log_ring_append(r, words, value);
}

// Under the ring's lock: `take` (int i, const uint32_t* words) gets the live
// entries, oldest first, at most LOG_MAX_ENTRIES.  The count taken (0 while
// the ring is closed).
template <typename Take>
int log_ring_read(log_ring& r, Take take) {
  std::lock_guard<std::mutex> g(r.lock);
  if (!r.db) return 0;
  const int n = log_ring_count(r);
  int loaded = 0;
  uint32_t words[kWordsMax];
  for (; loaded < n; ++loaded) {
    if (log_ring_get(r, loaded, words) != 0) break;
    take(loaded, static_cast<const uint32_t*>(words));
  }
  return loaded;
}

}  // namespace

int open_log_dbs() {
  open_syslog();
  open_evelog();
  return 0;
}

int close_log_dbs() {
  log_ring_close(s_syslog);
  close_evelog();
  return 0;
}

int open_syslog() { return log_ring_open(s_syslog); }

int open_evelog() { return log_ring_open(s_evelog); }

int close_evelog() { return log_ring_close(s_evelog); }

int write_syslog(int code, int /*arg*/) {
  return log_ring_write(s_syslog, code, [code](uint32_t* words) {
    const syslog_record rec{static_cast<uint32_t>(code), static_cast<uint32_t>(plat_time())};
    syslog_push_notice(&rec);
    words[0] = rec.code;
    words[1] = rec.time;
  });
}

int write_evelog(int type, int channel) {
  return log_ring_write(s_evelog, type, [type, channel](uint32_t* words) {
    const evelog_record rec{static_cast<uint32_t>(channel + 1), static_cast<uint32_t>(type),
                            static_cast<uint32_t>(plat_time())};
    evelog_notify_notice(&rec);
    words[0] = rec.channel;
    words[1] = rec.type;
    words[2] = rec.time;
  });
}

int read_syslog_all() {
  std::memset(s_syslog_cache, 0, sizeof s_syslog_cache);
  return log_ring_read(s_syslog, [](int i, const uint32_t* words) { s_syslog_cache[i] = {words[0], words[1]}; });
}

int read_evelog_all() {
  std::memset(s_evelog_cache, 0, sizeof s_evelog_cache);
  return log_ring_read(s_evelog, [](int i, const uint32_t* words) {
    s_evelog_cache[i] = {words[0], words[1], words[2]};
  });
}

const syslog_record* get_syslog_entry(int i) {
  if (i < 0 || i >= LOG_MAX_ENTRIES) i = 0;
  return &s_syslog_cache[i];
}

const evelog_record* get_evelog_entry(int i) {
  if (i < 0 || i >= LOG_MAX_ENTRIES) i = 0;
  return &s_evelog_cache[i];
}
