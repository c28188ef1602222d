// Berkeley DB side of the record database benchmark.
#include "bench_bdb.h"

#include <db.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "plat_endian.h"

// Owned by bench_bdb_open and freed by bench_bdb_close; env is null for the plain kind, and the
// one cursor is reused by every match.
struct bench_bdb_reader {
  DB_ENV* env;
  DB* db;
  DBC* cursor;
};

namespace {

const char* kFile = "hour.db";

// The index order: seconds, then microseconds, each a little-endian word.
int key_compare(DB*, const DBT* a, const DBT* b) {
  const uint8_t* x = static_cast<const uint8_t*>(a->data);
  const uint8_t* y = static_cast<const uint8_t*>(b->data);
  // Compares the decoded words rather than the raw bytes: byte order would put 256 seconds (00 01
  // 00 00) before 1 second (01 00 00 00).
  const uint32_t xs = get_le32(x), ys = get_le32(y);
  if (xs != ys) return xs < ys ? -1 : 1;
  const uint32_t xu = get_le32(x + 4), yu = get_le32(y + 4);
  return xu < yu ? -1 : xu > yu ? 1 : 0;
}

// Any nonzero Berkeley DB return code aborts the process.
void check(int rc, const char* what) {
  if (rc != 0) {
    std::fprintf(stderr, "%s: %s\n", what, db_strerror(rc));
    std::abort();
  }
}

void empty_folder(const char* dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "%s: %s\n", dir, ec.message().c_str());
    std::abort();
  }
}

DB_ENV* open_env(const char* dir, uint32_t flags) {
  DB_ENV* env = nullptr;
  check(db_env_create(&env, 0), "db_env_create");
  // With transactions, a commit writes its log but does not fsync it.
  if (flags & DB_INIT_TXN) check(env->set_flags(env, DB_TXN_WRITE_NOSYNC, 1), "set_flags");
  // DB_PRIVATE keeps the environment's regions in this process's memory.
  check(env->open(env, dir, DB_CREATE | DB_PRIVATE | DB_INIT_MPOOL | flags, 0600), "env open");
  return env;
}

// The environment of a kind (null for a plain handle) and the handle.
void open_db(const char* dir, bench_bdb_kind kind, uint32_t open_flags, DB_ENV** env, DB** db) {
  *env = kind == bench_bdb_kind::shared ? open_env(dir, DB_INIT_CDB | DB_THREAD) : nullptr;
  check(db_create(db, *env, 0), "db_create");
  check((*db)->set_bt_compare(*db, key_compare), "set_bt_compare");
  // Inside an environment the file name resolves against the environment's home folder; a plain
  // handle needs the full path.
  const std::string path = *env ? std::string(kFile) : std::string(dir) + "/" + kFile;
  // Handles in a DB_THREAD environment must be opened with DB_THREAD too.
  if (*env) open_flags |= DB_THREAD;
  check((*db)->open(*db, nullptr, path.c_str(), nullptr, DB_BTREE, open_flags, 0600), "open");
}

void close_db(DB_ENV* env, DB* db) {
  check(db->close(db, 0), "close");
  if (env) check(env->close(env, 0), "env close");
}

// With DB_DBT_USERMEM, gets write into the caller's buffer, at most ulen bytes.
DBT dbt(void* p, uint32_t n) {
  DBT d;
  std::memset(&d, 0, sizeof d);
  d.data = p;
  d.size = n;
  d.ulen = n;
  d.flags = DB_DBT_USERMEM;
  return d;
}

void put_all(DB* db, const bench_bdb_item* items, size_t n, uint32_t flags) {
  for (size_t i = 0; i < n; ++i) {
    DBT k = dbt(const_cast<uint8_t*>(items[i].key), 8);
    DBT d = dbt(const_cast<uint8_t*>(items[i].data), 16);
    check(db->put(db, nullptr, &k, &d, flags), "put");
  }
}

}  // namespace

void bench_bdb_write_cached(const char* dir, bench_bdb_kind kind, const bench_bdb_item* items, size_t n) {
  empty_folder(dir);
  DB_ENV* env;
  DB* db;
  open_db(dir, kind, DB_CREATE, &env, &db);
  put_all(db, items, n, 0);
  // The only write to the file: every put before it stays in the cache.
  check(db->sync(db, 0), "sync");
  close_db(env, db);
}

void bench_bdb_write_logged(const char* dir, const bench_bdb_item* items, size_t n) {
  empty_folder(dir);
  DB_ENV* env = open_env(dir, DB_INIT_LOG | DB_INIT_TXN | DB_INIT_LOCK | DB_THREAD);
  DB* db = nullptr;
  check(db_create(&db, env, 0), "db_create");
  check(db->set_bt_compare(db, key_compare), "set_bt_compare");
  check(db->open(db, nullptr, kFile, nullptr, DB_BTREE, DB_CREATE | DB_AUTO_COMMIT | DB_THREAD, 0600), "open");
  // DB_AUTO_COMMIT wraps each put in its own transaction.
  put_all(db, items, n, DB_AUTO_COMMIT);
  close_db(env, db);
}

bench_bdb_reader* bench_bdb_open(const char* dir, bench_bdb_kind kind) {
  bench_bdb_reader* r = new bench_bdb_reader;
  open_db(dir, kind, 0, &r->env, &r->db);
  check(r->db->cursor(r->db, nullptr, &r->cursor, 0), "cursor");
  return r;
}

void bench_bdb_close(bench_bdb_reader* r) {
  check(r->cursor->close(r->cursor), "cursor close");
  close_db(r->env, r->db);
  delete r;
}

int bench_bdb_match(bench_bdb_reader* r, uint8_t key[8], uint8_t data[16], bool forward) {
  uint8_t given[8];
  // DB_SET_RANGE overwrites key with the found key, so the asked key is kept for the reverse
  // comparison.
  std::memcpy(given, key, 8);
  DBT k = dbt(key, 8), d = dbt(data, 16);
  // Lands on the smallest key not below the asked one.
  int rc = r->cursor->get(r->cursor, &k, &d, DB_SET_RANGE);
  if (!forward) {
    if (rc == DB_NOTFOUND) {
      // No key is at or above the asked one, so the last key is the largest below it.
      rc = r->cursor->get(r->cursor, &k, &d, DB_LAST);
    } else if (rc == 0) {
      DBT g = dbt(given, 8);
      // Found key is above the asked one: step back one item. For keys 10 and 20 and an asked key
      // of 15, 20 is found and PREV gives 10; before the first key, PREV fails and the result is
      // -1.
      if (key_compare(r->db, &k, &g) > 0) rc = r->cursor->get(r->cursor, &k, &d, DB_PREV);
    }
  }
  return rc == 0 ? 0 : -1;
}
