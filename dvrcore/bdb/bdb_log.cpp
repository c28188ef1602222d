// The system and event logs of the dvrcore_bdb program on Berkeley DB
// (log_bdb.h), linked in place of dvrcore's log store (log_ring.cpp): the
// same entry points (log_sys.h, log_eve.h) served by the Berkeley DB log.
//
// Each log has one mutex, held by a writer from before the clock is read to
// after its cursor is closed, and by a reader while it walks the log; the
// two logs never take both.  Closing and moving aside take each log's mutex
// in turn.  The library reaches the files through the file seam.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "bdb_seam.h"
#include "log_bdb.h"
#include "log_eve.h"
#include "log_sys.h"
#include "mid_util_first_hdd.h"
#include "plat_clock.h"
#include "plat_endian.h"
#include "plat_fs.h"

// Last: the library's header defines DB_FIRST, DB_NEXT and the like.
#include <db.h>

namespace {

constexpr int kFileMode = 0644;
constexpr int kKeySize = 4;
constexpr int kWordsMax = 3;  // words of the larger entry
// The numbers stay at or below this; the append after it renumbers.
constexpr int kLastNumberMax = 3999;
// Opening gives up after moving the logs aside this many times.
constexpr int kOpenTries = 3;
// The messages name the log layer's own source file.
constexpr const char* kInitFile = "log_init.c";

struct log_db {
  const char* file;    // under <first disk>1/log/
  const char* backup;  // the name it is moved to
  const char* tag;     // "SYSLOG", "EVELOG"
  const char* moved;   // "system log", "event log"
  int words;           // words of an entry
  std::mutex lock;
  DB* db = nullptr;
  int last = 0;   // last log number used
  int count = 0;  // entries held
};

log_db s_sys{"system_log.db", "system_log_bk.db", "SYSLOG", "system log", 2};
log_db s_eve{"event_log.db", "event_log_bk.db", "EVELOG", "event log", 3};
syslog_record s_syslog_cache[LOG_MAX_ENTRIES];
evelog_record s_evelog_cache[LOG_MAX_ENTRIES];

static_assert(sizeof(syslog_record) == 4 * 2 && sizeof(evelog_record) == 4 * kWordsMax, "entries are 32-bit words");

int32_t key_value(const DBT* t) {
  uint8_t b[kKeySize] = {};
  std::memcpy(b, t->data, t->size < sizeof b ? t->size : sizeof b);
  return static_cast<int32_t>(get_le32(b));
}

// "<first disk>1/log/<name>"; false (traced) without a first disk.
bool log_path(const char* name, char* out, size_t size, const char* func, int line) {
  char prefix[9];
  if (get_first_hdd(prefix) != 1) {
    std::printf("[%s:%d]:%s:no hdd\n", kInitFile, line, func);
    return false;
  }
  std::snprintf(out, size, "%s1/log/%s", prefix, name);
  return true;
}

void close_handle(log_db& l) {
  if (l.db) l.db->close(l.db, 0);
  l.db = nullptr;
}

// Closes a cursor, reporting a failure.
void close_cursor(DB* db, DBC* c) {
  if (!c) return;
  const int ret = c->close(c);
  if (ret != 0) db->err(db, ret, "DBcursor->close");
}

enum class open_result { ok, failed, no_cursor };

// Opens one log, counts it and keeps the handle (under its mutex).
open_result open_one(log_db& l, const char* path) {
  std::lock_guard<std::mutex> g(l.lock);
  close_handle(l);
  DB* db = nullptr;
  int ret = db_create(&db, nullptr, 0);
  if (ret != 0) {
    std::fprintf(stderr, "db_create: %s\n", db_strerror(ret));
    return open_result::failed;
  }
  db->set_errfile(db, stderr);
  if ((ret = db->set_bt_compare(db, log_db_key_compare)) != 0 || (ret = db->set_flags(db, DB_DUP)) != 0 ||
      (ret = db->open(db, nullptr, plat_path(path).c_str(), nullptr, DB_BTREE, DB_CREATE, kFileMode)) != 0) {
    db->err(db, ret, "%s", path);
    db->close(db, 0);
    return open_result::failed;
  }
  DBC* c = nullptr;
  if ((ret = db->cursor(db, nullptr, &c, 0)) != 0) {
    db->err(db, ret, "DB->cursor");
    db->close(db, 0);
    return open_result::no_cursor;
  }
  int count = 0;
  int32_t last = 0;
  uint8_t kb[kKeySize];
  DBT key{};
  key.data = kb;
  key.ulen = sizeof kb;
  key.flags = DB_DBT_USERMEM;
  DBT data{};
  data.flags = DB_DBT_PARTIAL;  // only the keys are needed
  while ((ret = c->get(c, &key, &data, DB_NEXT)) == 0) {
    ++count;
    last = key_value(&key);
  }
  if (ret != DB_NOTFOUND) db->err(db, ret, "DB->c_get");
  l.last = last;
  l.count = count;
  std::printf("[%s:%d]%s :  LOG INIT : %s last_log_num / log_count : %d/%d\n", kInitFile, __LINE__, "log_db_init",
              l.tag, l.last, l.count);
  close_cursor(db, c);
  l.db = db;
  return open_result::ok;
}

// Moves one log's file aside (the handle is closed); true when it was there.
bool move_aside(const log_db& l, const char* func, int line) {
  char from[64], to[64];
  if (!log_path(l.file, from, sizeof from, func, line) || !log_path(l.backup, to, sizeof to, func, line)) return false;
  const bool moved = plat_rename(from, to) == 0;
  std::printf("[%s:%d]:%s:%s DB file moved\n", kInitFile, line, func, l.moved);
  return moved;
}

// Opens one log; a file the library cannot open, or a log whose cursor
// cannot be had, is moved aside and the open started again.
int open_log(log_db& l, bool both_aside) {
  char path[64];
  for (int t = 0; t < kOpenTries; ++t) {
    if (!log_path(l.file, path, sizeof path, "log_db_init", __LINE__)) return -1;
    const open_result r = open_one(l, path);
    if (r == open_result::ok) return 0;
    if (r == open_result::no_cursor && both_aside) {
      if (retry_log_init() != 0) return -1;
      return 1;  // start again with the system log
    }
    // A file that is there and not a log: kept under the backup name.
    if (!plat_exists(path)) return -1;
    {
      std::lock_guard<std::mutex> g(l.lock);
      l.last = 0;
      l.count = 0;
    }
    if (!move_aside(l, "log_db_init", __LINE__)) return -1;
  }
  return -1;
}

// Takes a cursor on an open log (under its mutex); on failure reports it.
DBC* take_cursor(log_db& l) {
  DBC* c = nullptr;
  const int ret = l.db->cursor(l.db, nullptr, &c, 0);
  if (ret != 0) {
    l.db->err(l.db, ret, "DB->cursor");
    return nullptr;
  }
  return c;
}

int cursor_put(log_db& l, DBC* c, int32_t number, const uint8_t* bytes, uint32_t size) {
  uint8_t kb[kKeySize];
  put_le32(kb, static_cast<uint32_t>(number));
  DBT key{};
  key.data = kb;
  key.size = sizeof kb;
  DBT data{};
  data.data = const_cast<uint8_t*>(bytes);
  data.size = size;
  const int ret = c->put(c, &key, &data, DB_KEYLAST);
  if (ret != 0) l.db->err(l.db, ret, "DB->put");
  return ret;
}

// Renumbers the entries there from 1, in their order.  0, or the failed
// put's error (the numbers and count then hold what was reached).
int renumber(log_db& l, DBC* c) {
  struct entry {
    std::vector<uint8_t> bytes;
  };
  std::vector<entry> entries;
  DBT key{};
  DBT data{};
  int ret;
  // Copy and delete every entry, then put them back under 1, 2, ...
  for (ret = c->get(c, &key, &data, DB_FIRST); ret == 0; ret = c->get(c, &key, &data, DB_NEXT)) {
    const auto* p = static_cast<const uint8_t*>(data.data);
    entries.push_back({std::vector<uint8_t>(p, p + data.size)});
    if ((ret = c->del(c, 0)) != 0) {
      l.db->err(l.db, ret, "DBcursor->del");
      break;
    }
  }
  int n = 0;
  for (const entry& e : entries) {
    if ((ret = cursor_put(l, c, n + 1, e.bytes.data(), static_cast<uint32_t>(e.bytes.size()))) != 0) {
      l.last = n;
      l.count = n;
      return ret;
    }
    ++n;
  }
  l.last = n;
  l.count = n;
  return 0;
}

// Appends one entry's words (under the log's mutex, the log open).  The
// put's result; a log whose cursor cannot be had is reset after the mutex
// is released (*reset).
int append(log_db& l, const uint32_t* words, bool* reset) {
  DBC* c = take_cursor(l);
  if (!c) {
    *reset = true;
    return -1;
  }
  int ret = 0;
  if (l.last > kLastNumberMax) ret = renumber(l, c);
  if (ret == 0) {
    DBT key{};
    DBT data{};
    if (l.count > LOG_MAX_ENTRIES - 1 && c->get(c, &key, &data, DB_FIRST) == 0) {
      const int del = c->del(c, 0);
      if (del != 0)
        l.db->err(l.db, del, "DBcursor->del");
      else
        --l.count;
    }
    uint8_t bytes[4 * kWordsMax];
    for (int w = 0; w < l.words; ++w) put_le32(bytes + 4 * w, words[w]);
    ++l.last;
    ++l.count;
    ret = cursor_put(l, c, l.last, bytes, static_cast<uint32_t>(4 * l.words));
  }
  const int sync = l.db->sync(l.db, 0);
  if (sync != 0) l.db->err(l.db, sync, "DB->sync");
  close_cursor(l.db, c);
  return ret;
}

// Walks the log oldest first: `take` (int i, const uint32_t* words) gets
// each entry of the right size, at most LOG_MAX_ENTRIES.
template <typename Take>
int read_log(log_db& l, Take take) {
  int n = 0;
  bool reset = false;
  {
    std::lock_guard<std::mutex> g(l.lock);
    if (!l.db) return 0;
    DBC* c = take_cursor(l);
    if (!c) {
      reset = true;
    } else {
      DBT key{};
      DBT data{};
      int ret;
      for (ret = c->get(c, &key, &data, DB_FIRST); ret == 0 && n < LOG_MAX_ENTRIES;
           ret = c->get(c, &key, &data, DB_NEXT)) {
        if (data.size != static_cast<uint32_t>(4 * l.words)) continue;
        uint32_t words[kWordsMax];
        for (int w = 0; w < l.words; ++w) words[w] = get_le32(static_cast<const uint8_t*>(data.data) + 4 * w);
        take(n++, static_cast<const uint32_t*>(words));
      }
      if (ret != 0 && ret != DB_NOTFOUND) l.db->err(l.db, ret, "DB->c_get");
      close_cursor(l.db, c);
    }
  }
  if (reset) log_reset();
  return n;
}

int release(log_db& l) {
  std::lock_guard<std::mutex> g(l.lock);
  close_handle(l);
  return 0;
}

// Both logs moved aside, their numbers cleared.
int move_both_aside(const char* func, int line) {
  log_db_release();
  char prefix[9];
  if (get_first_hdd(prefix) != 1) {
    std::printf("[%s:%d]:%s:no hdd\n", kInitFile, line, func);
    return -1;
  }
  move_aside(s_sys, func, line);
  move_aside(s_eve, func, line);
  for (log_db* l : {&s_sys, &s_eve}) {
    std::lock_guard<std::mutex> g(l->lock);
    l->last = 0;
    l->count = 0;
  }
  return 0;
}

}  // namespace

int log_db_key_compare(DB* /*db*/, const DBT* a, const DBT* b) {
  const int32_t ka = key_value(a);
  const int32_t kb = key_value(b);
  return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

int log_db_init() {
  bdb_install_seam();
  for (int t = 0; t < kOpenTries; ++t) {
    int r = open_log(s_sys, true);
    if (r == 1) continue;
    if (r != 0) return -1;
    r = open_log(s_eve, true);
    if (r == 1) continue;
    return r;
  }
  return -1;
}

int log_db_release() {
  release(s_sys);
  release(s_eve);
  return 0;
}

int retry_log_init() { return move_both_aside("retry_log_init", __LINE__); }

int log_reset() {
  if (move_both_aside("log_reset", __LINE__) != 0) return -1;
  return log_db_init();
}

int read_syslog_db() {
  std::memset(s_syslog_cache, 0, sizeof s_syslog_cache);
  return read_log(s_sys, [](int i, const uint32_t* w) { s_syslog_cache[i] = {w[0], w[1]}; });
}

int read_evelog_db() {
  std::memset(s_evelog_cache, 0, sizeof s_evelog_cache);
  return read_log(s_eve, [](int i, const uint32_t* w) { s_evelog_cache[i] = {w[0], w[1], w[2]}; });
}

DB* get_syslog_db() {
  std::lock_guard<std::mutex> g(s_sys.lock);
  return s_sys.db;
}

DB* get_evelog_db() {
  std::lock_guard<std::mutex> g(s_eve.lock);
  return s_eve.db;
}

namespace {
void set_value(log_db& l, int log_db::*field, int n) {
  std::lock_guard<std::mutex> g(l.lock);
  l.*field = n;
}
int get_value(log_db& l, int log_db::*field) {
  std::lock_guard<std::mutex> g(l.lock);
  return l.*field;
}
}  // namespace

void set_last_syslog_number(int n) { set_value(s_sys, &log_db::last, n); }
int get_last_syslog_number() { return get_value(s_sys, &log_db::last); }
int get_syslog_count() { return get_value(s_sys, &log_db::count); }
void set_syslog_count(int n) { set_value(s_sys, &log_db::count, n); }
void set_last_evelog_number(int n) { set_value(s_eve, &log_db::last, n); }
int get_last_evelog_number() { return get_value(s_eve, &log_db::last); }
int get_evelog_count() { return get_value(s_eve, &log_db::count); }
void set_evelog_count(int n) { set_value(s_eve, &log_db::count, n); }

// ---- the entry points shared with dvrcore ----------------------------------------

int open_log_dbs() { return log_db_init(); }

int close_log_dbs() { return log_db_release(); }

int open_syslog() {
  bdb_install_seam();
  return open_log(s_sys, false) == 0 ? 0 : -1;
}

int open_evelog() {
  bdb_install_seam();
  return open_log(s_eve, false) == 0 ? 0 : -1;
}

int close_evelog() { return release(s_eve); }

namespace {
// The mutex is taken before the log is checked and before anyone is told of
// the entry, so that a reset on another thread cannot close it in between.
template <typename Fill>
int write_entry(log_db& l, Fill fill) {
  bool reset = false;
  int ret;
  {
    std::lock_guard<std::mutex> g(l.lock);
    if (!l.db) return -1;
    uint32_t words[kWordsMax] = {};
    fill(static_cast<uint32_t>(plat_time()), words);
    ret = append(l, words, &reset);
  }
  if (reset) log_reset();
  return ret;
}
}  // namespace

int write_syslog(int code, int /*arg*/) {
  return write_entry(s_sys, [code](uint32_t now, uint32_t* words) {
    const syslog_record rec{static_cast<uint32_t>(code), now};
    syslog_push_notice(&rec);
    words[0] = rec.code;
    words[1] = rec.time;
  });
}

int write_evelog(int type, int channel) {
  return write_entry(s_eve, [type, channel](uint32_t now, uint32_t* words) {
    const evelog_record rec{static_cast<uint32_t>(channel + 1), static_cast<uint32_t>(type), now};
    evelog_notify_notice(&rec);
    words[0] = rec.channel;
    words[1] = rec.type;
    words[2] = rec.time;
  });
}

int read_syslog_all() { return read_syslog_db(); }

int read_evelog_all() { return read_evelog_db(); }

const syslog_record* get_syslog_entry(int i) {
  if (i < 0 || i >= LOG_MAX_ENTRIES) i = 0;
  return &s_syslog_cache[i];
}

const evelog_record* get_evelog_entry(int i) {
  if (i < 0 || i >= LOG_MAX_ENTRIES) i = 0;
  return &s_evelog_cache[i];
}
