// The hourly record index on the record database engine (".db2" files):
// opening, changing, reading an item, positioning a search, and the file
// names.  The walks above it are mid_dbman_api.cpp's.
#include "mid_dbman_cursor.h"

#include <cstdio>
#include <cstring>

#include "mid_dbman_common.h"

namespace {

// Reads an item with a db_get operation; `match` is the given key of the two
// match operations.
int get_item(dbcursor* c, int op, rec_index_item* it, const rec_index_key* match = nullptr) {
  uint8_t kb[REC_INDEX_KEY_SIZE] = {};
  uint8_t db[REC_INDEX_DATA_SIZE] = {};
  if (match) rec_index_encode_key(*match, kb);
  if (db_get(c, kb, db, op) != 0) return -1;
  rec_index_decode_key(kb, &it->k);
  rec_index_decode_record(db, &it->d);
  return 0;
}

int step(dbcursor* c, bool fwd, rec_index_item* it) { return get_item(c, fwd ? DB_NEXT : DB_PREV, it); }

bool same_key(const rec_index_key& a, const rec_index_key& b) { return a.sec == b.sec && a.usec == b.usec; }

}  // namespace

// ------------------------------------------------------------------ opening

dbcursor* dvr_db_open(const char* prefix, uint32_t time, int create) {
  char path[DB_PATH_MAX];
  if (!prefix || rec_index_open_path(prefix, time, path, sizeof path) != 0) return nullptr;
  const int flags = DB_SORTED | (create ? 0 : DB_NOCREATE);
  return db_open(path, flags, REC_INDEX_KEY_SIZE, REC_INDEX_DATA_SIZE, 0);
}

dbcursor* dvr_db_rdopen(const char* path) {
  if (!path) return nullptr;
  return db_open(path, DB_NOCREATE, REC_INDEX_KEY_SIZE, REC_INDEX_DATA_SIZE, 0);
}

// The engine checks a file's header against the index layout when it opens
// it and every read against the file's size.
dbcursor* dvr_db_rdopen_verified(const char* path) { return dvr_db_rdopen(path); }

dbcursor* rec_index_open_hour(const char* prefix, uint32_t time) { return dvr_db_open(prefix, time, 0); }

int dvr_db_close(dbcursor* cursor) { return db_close(cursor); }

// ------------------------------------------------------------------ writing

int db_insert_record(dbcursor* cursor, const rec_index_key* key, const rec_index_record* data) {
  if (!cursor || !key || !data) return -1;
  uint8_t kb[REC_INDEX_KEY_SIZE];
  uint8_t db[REC_INDEX_DATA_SIZE];
  rec_index_encode_key(*key, kb);
  rec_index_encode_record(*data, db);
  return db_put(cursor, kb, db);
}

int dvr_db_put_current(dbcursor* cursor, const rec_index_record* data) {
  if (!cursor || !data) return -1;
  uint8_t db[REC_INDEX_DATA_SIZE];
  rec_index_encode_record(*data, db);
  return db_update_data(cursor, db);
}

int dvr_db_del_current(dbcursor* cursor) { return cursor ? db_del(cursor) : -1; }

// ------------------------------------------------------------------ reading

int rec_index_read(dbcursor* cursor, rec_index_at at, rec_index_item* it) {
  static constexpr int kOp[] = {DB_FIRST, DB_LAST, DB_NEXT, DB_PREV};  // by rec_index_at
  return cursor ? get_item(cursor, kOp[static_cast<int>(at)], it) : -1;
}

// The engine's match operations fail when the newest (oldest) key equals the
// given key, so an item equal to it is looked for at that end.
int rec_index_seek(dbcursor* c, const rec_index_key& key, bool fwd, bool inclusive, rec_index_item* it) {
  if (get_item(c, fwd ? DB_MATCH_FORWARD : DB_MATCH_REVERSE, it, &key) == 0) {
    if (inclusive) return 0;
    while (same_key(it->k, key))
      if (step(c, fwd, it) != 0) return -1;
    return 0;
  }
  if (!inclusive) return -1;
  // Forward: only the newest item(s) can still equal the key; backward the oldest.
  if (get_item(c, fwd ? DB_LAST : DB_FIRST, it) != 0 || !same_key(it->k, key)) return -1;
  rec_index_item p;
  for (;;) {
    if (step(c, !fwd, &p) != 0) return get_item(c, fwd ? DB_FIRST : DB_LAST, it);
    if (!same_key(p.k, key)) return step(c, fwd, it);
  }
}

// The engine orders keys by their difference (rec_index_key_diff).
int rec_index_compare(const rec_index_key& a, const rec_index_key& b) {
  const int32_t d = rec_index_key_diff(a, b);
  return d < 0 ? -1 : d > 0 ? 1 : 0;
}

const rec_index_rules& rec_index_kind_rules() {
  static const rec_index_rules kRules = {
      "void",  // open_failure_noun
      false,   // trace_no_first_file
      false,   // size_before_the_second
      false,   // negative_sizes
      false,   // estimate_within_named_hour
  };
  return kRules;
}

// ------------------------------------------------------------ file names

const char* rec_index_ext() { return "db2"; }

bool is_db_file_name(const char* name) { return name && std::strstr(name, ".db2") != nullptr; }

bool rec_index_owns_file(const char* name) { return is_db_file_name(name); }

bool rec_index_has_converter() { return true; }
