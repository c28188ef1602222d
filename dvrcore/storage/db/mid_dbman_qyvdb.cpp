// The record database API: cursors on open files, each operation serialised
// by the file's mutex, changes flushed by the program's flush rule.
#include "mid_dbman_qyvdb.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "mid_dbman_qyvdb_file.h"
#include "mid_dbman_qyvdb_item.h"
#include "plat_clock.h"
#include "plat_fs.h"

namespace {

std::atomic<int> s_flush_rule{DB_FLUSH_EACH_CHANGE};

// Writes a file out after a successful change, as the flush rule says.
int flush_after_change(dbfile* f) {
  if (s_flush_rule.load(std::memory_order_relaxed) == DB_FLUSH_ONCE_A_SECOND) {
    const time_t now = plat_time();
    if (now == f->last_flush) return 0;
    f->last_flush = now;
    return flush_dbfile(f);
  }
  if (f->noflush) return 0;
  return flush_dbfile(f);
}

}  // namespace

void db_set_flush_rule(db_flush_rule rule) { s_flush_rule.store(rule); }
db_flush_rule db_get_flush_rule() { return static_cast<db_flush_rule>(s_flush_rule.load()); }

dbcursor* db_open(const char* path, int flags, int key_size, int data_size, int count_limit) {
  if (!path) return nullptr;
  // The path is the open file's name; a longer one would be cut and could
  // then name another file.
  if (std::strlen(path) >= static_cast<size_t>(DB_PATH_MAX)) {
    std::fprintf(stderr, "db_open(%s):path too long\n", path);
    return nullptr;
  }
  // A missing file is an answer, not an error, for a caller that must not
  // create it.  A file removed after this test fails in open_dbfile.
  if ((flags & DB_NOCREATE) && plat_access(path, F_OK) != 0) {
    errno = ENOENT;
    return nullptr;
  }
  dbcursor* c = getcsr();
  if (!c) {
    std::fprintf(stderr, "open_dbfile(%s) fail\n", path);
    return nullptr;
  }
  c->flags = 0;
  c->slot = 0;
  c->file = nullptr;
  dbfile* f;
  {
    std::lock_guard<std::mutex> g(dbfile_list_lock());
    f = open_dbfile(path, flags, c, key_size, data_size, count_limit);
  }
  if (!f) {
    std::fprintf(stderr, "open_dbfile(%s) fail\n", path);
    putcsr(c);
    return nullptr;
  }
  return c;
}

int db_close(dbcursor* cursor) {
  if (!cursor) return 0;
  int rc = 0;
  {
    std::lock_guard<std::mutex> g(dbfile_list_lock());
    if (cursor->file) rc = close_dbfile(cursor->file, cursor);
  }
  putcsr(cursor);
  return rc;
}

int db_sync(dbcursor* cursor) {
  if (!cursor) return 0;
  dbfile* f = cursor->file;
  std::lock_guard<std::mutex> g(f->lock);
  return sync_dbfile(f);
}

int db_put(dbcursor* cursor, const void* key, const void* data) {
  if (!cursor) return -1;
  dbfile* f = cursor->file;
  std::lock_guard<std::mutex> g(f->lock);
  const bool sorted = (f->header.flags & DB_SORTED) != 0;
  const bool ring = db_is_ring(f);
  int rc;
  if (db_count_of(f) == 0)
    rc = add_dbitem(f, key, data);
  else if (sorted && ring)
    rc = add_dbitem_sort_circular(f, key, data);
  else if (sorted)
    rc = add_dbitem_sort(f, key, data);
  else if (ring)
    rc = add_dbitem_circular(f, key, data);
  else
    rc = add_dbitem(f, key, data);
  if (rc != 0) return rc;
  return flush_after_change(f);
}

int db_update_data(dbcursor* cursor, const void* data) {
  if (!cursor) return -1;
  dbfile* f = cursor->file;
  std::lock_guard<std::mutex> g(f->lock);
  int rc = update_dbdata(f, cursor->slot, data);
  if (rc != 0) return rc;
  return flush_after_change(f);
}

int db_get(dbcursor* cursor, void* key, void* data, int op) {
  if (!cursor) return -1;
  dbfile* f = cursor->file;
  std::lock_guard<std::mutex> g(f->lock);
  int32_t* slot = &cursor->slot;
  switch (op) {
    case DB_MATCH_FORWARD:
      return get_match_dbitem(f, slot, key, data, 1);
    case DB_MATCH_REVERSE:
      return get_match_dbitem(f, slot, key, data, -1);
    case DB_CURRENT:
      return get_current_dbitem(f, slot, key, data);
    case DB_FIRST:
      return get_first_dbitem(f, slot, key, data);
    case DB_LAST:
      return get_last_dbitem(f, slot, key, data);
    case DB_NEXT:
      return get_next_dbitem(f, slot, key, data);
    case DB_PREV:
      return get_prev_dbitem(f, slot, key, data);
    default:
      std::fprintf(stderr, "%s(%d):invalid get parameter\n", "db_get", op);
      return -1;
  }
}

int db_del(dbcursor* cursor) {
  if (!cursor) return -1;
  dbfile* f = cursor->file;
  std::lock_guard<std::mutex> g(f->lock);
  int rc = del_current_dbitem(f, cursor->slot);
  if (rc != 0) return rc;
  return flush_after_change(f);
}

int db_count(dbcursor* cursor) {
  if (!cursor) return -1;
  dbfile* f = cursor->file;
  std::lock_guard<std::mutex> g(f->lock);
  return db_count_of(f);
}
