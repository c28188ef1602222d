// Hourly record index of the dvrcore_bdb program on Berkeley DB btree files
// "%.8s1/%d.db" (and a backup's "<stem>.db"): the kind of index file
// (mid_dbman_cursor.h: opening, changing, reading an item, positioning a
// search, the file names), linked in place of the record database unit
// mid_dbman_cursor.cpp of dvrcore.  The walks above it (mid_dbman_api.cpp)
// are the same in both programs.  Keys and items are the same bytes: an
// 8-byte key (seconds, microseconds) and 16 bytes of data, little-endian;
// their byte forms, the paths and the hours of file names are the index
// layer's own (mid_dbman_common.cpp), linked by both programs.
//
// Each file is one btree without an environment: pages of 1,024 bytes, a
// cache of 4,096 bytes for the writer and of 32,768 bytes for readers, mode
// 0664.  Duplicates are not declared: the key order (dvr_db_key_order) counts
// a new key equal to a stored one as the greater, so items of one time stay
// in the order they were added and a range search lands after all of them.
//
// A caller's dbcursor pointer is a bdb_index record: the library's handle and
// its cursor (taken when a search opens it, else on the first item
// operation).  No state survives between calls except the writer's open
// handle; each search opens, uses and closes its own.  The library reaches
// the files through the file seam (plat_fs.h), so board paths stay board
// paths.
#include "mid_dbman_cursor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "bdb_seam.h"
#include "mid_dbman_common.h"
#include "mid_util_trace.h"
#include "plat_fs.h"

// Last: the library's header defines DB_FIRST, DB_NEXT and the like as
// macros, which would clash with the record database engine's names of the
// headers above.  Below, they are the library's.
#include <db.h>

namespace {

constexpr uint32_t kPageSize = 1024;
constexpr uint32_t kWriteCache = 4096;
constexpr uint32_t kReadCache = 32768;
constexpr int kFileMode = 0664;
// An hour file in the writer's way is kept under its name and this suffix.
constexpr char kAsideSuffix[] = ".bad";

// ----------------------------------------------------------- the file seam

// The library is handed the file seam's mapping of a board path (it also
// asks the system about the file by name where no call can be replaced), and
// its calls that can be replaced go back through the seam with the board
// path, so that what the seam does with a file (a disk's room, its faults)
// holds for index files too.
std::string board_of(const char* host_path) {
  const std::string& root = plat_root();
  if (!root.empty() && std::strncmp(host_path, root.c_str(), root.size()) == 0 && host_path[root.size()] == '/')
    return host_path + root.size();
  return host_path;
}

int seam_open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & O_CREAT) {
    va_list ap;
    va_start(ap, flags);
    mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
  }
  return plat_open(board_of(path).c_str(), flags, mode);
}
int seam_close(int fd) { return plat_close(fd); }
ssize_t seam_read(int fd, void* buf, size_t n) { return plat_read(fd, buf, n); }
ssize_t seam_write(int fd, const void* buf, size_t n) { return plat_write(fd, buf, n); }
ssize_t seam_pread(int fd, void* buf, size_t n, off_t off) { return plat_pread(fd, buf, n, off); }
ssize_t seam_pwrite(int fd, const void* buf, size_t n, off_t off) { return plat_pwrite(fd, buf, n, off); }
int seam_seek(int fd, off_t off, int whence) { return plat_lseek(fd, off, whence) < 0 ? -1 : 0; }
int seam_fsync(int fd) { return plat_fsync(fd); }
int seam_ftruncate(int fd, off_t len) { return plat_ftruncate(fd, len); }
int seam_unlink(const char* path) { return plat_unlink(board_of(path).c_str()); }
int seam_rename(const char* from, const char* to) { return plat_rename(board_of(from).c_str(), board_of(to).c_str()); }
int seam_exists(const char* path, int* is_dir) {
  struct stat st;
  if (plat_stat(board_of(path).c_str(), &st) != 0) return errno;
  if (is_dir) *is_dir = S_ISDIR(st.st_mode) ? 1 : 0;
  return 0;
}

// ------------------------------------------------------ the library's memory

// The library's check of a damaged file can end without freeing what it took
// for the check (a page's layout in the btree check).  A medium's index is
// checked each time it is listed, so what the library takes on this thread
// during a check is tracked, and what it still holds once the check has
// closed its handle and private environment is given back (check_memory).
thread_local std::unordered_set<void*>* t_check_memory = nullptr;

void* lib_malloc(size_t size) {
  void* p = std::malloc(size);
  if (p && t_check_memory) t_check_memory->insert(p);
  return p;
}

void* lib_realloc(void* old, size_t size) {
  void* p = std::realloc(old, size);
  if (!t_check_memory || (!p && size != 0)) return p;
  // Only the check's own blocks are tracked after a move.
  const bool own = !old || t_check_memory->erase(old) != 0;
  if (p && own) t_check_memory->insert(p);
  return p;
}

void lib_free(void* p) {
  if (p && t_check_memory) t_check_memory->erase(p);
  std::free(p);
}

// Tracks the library's memory on this thread while it lives; frees what is
// left at its end.
class check_memory {
 public:
  check_memory() { t_check_memory = &blocks_; }
  ~check_memory() {
    t_check_memory = nullptr;
    if (!blocks_.empty()) TRACE("index check left %zu blocks, freed\n", blocks_.size());
    for (void* p : blocks_) std::free(p);
  }
  check_memory(const check_memory&) = delete;
  check_memory& operator=(const check_memory&) = delete;

 private:
  std::unordered_set<void*> blocks_;
};

void install_seam() {
  static std::once_flag once;
  std::call_once(once, [] {
    db_env_set_func_malloc(lib_malloc);
    db_env_set_func_realloc(lib_realloc);
    db_env_set_func_free(lib_free);
    db_env_set_func_open(seam_open);
    db_env_set_func_close(seam_close);
    db_env_set_func_read(seam_read);
    db_env_set_func_write(seam_write);
    db_env_set_func_pread(seam_pread);
    db_env_set_func_pwrite(seam_pwrite);
    db_env_set_func_seek(seam_seek);
    db_env_set_func_fsync(seam_fsync);
    db_env_set_func_ftruncate(seam_ftruncate);
    db_env_set_func_unlink(seam_unlink);
    db_env_set_func_rename(seam_rename);
    db_env_set_func_exists(seam_exists);
  });
}

}  // namespace

void bdb_install_seam() { install_seam(); }

namespace {

// ------------------------------------------------------------- key order

rec_index_key key_of(const DBT* t) {
  uint8_t b[REC_INDEX_KEY_SIZE] = {};
  std::memcpy(b, t->data, t->size < sizeof b ? t->size : sizeof b);
  rec_index_key k;
  rec_index_decode_key(b, &k);
  return k;
}

// Plain three-way comparison: seconds, then microseconds, both signed.
int dvr_db_key_compare(const rec_index_key& a, const rec_index_key& b) {
  const int32_t as = static_cast<int32_t>(a.sec), bs = static_cast<int32_t>(b.sec);
  if (as != bs) return as < bs ? -1 : 1;
  const int32_t au = static_cast<int32_t>(a.usec), bu = static_cast<int32_t>(b.usec);
  if (au != bu) return au < bu ? -1 : 1;
  return 0;
}

// The btree's order: the library passes the new (or searched) key first; an
// equal key counts as the greater, never "equal".
int dvr_db_key_order(DB*, const DBT* a, const DBT* b) {
  const int c = dvr_db_key_compare(key_of(a), key_of(b));
  return c != 0 ? c : 1;
}

// One microsecond later or earlier (forward stepping of 999999 carries into
// the next second).
rec_index_key step_key(const rec_index_key& k, bool later) {
  if (later) return k.usec >= REC_INDEX_MAX_USEC ? rec_index_key{k.sec + 1, 0} : rec_index_key{k.sec, k.usec + 1};
  return k.usec == 0 ? rec_index_key{k.sec - 1, REC_INDEX_MAX_USEC} : rec_index_key{k.sec, k.usec - 1};
}

// -------------------------------------------------------------- handles

struct bdb_index {
  DB* db = nullptr;
  DBC* dbc = nullptr;
  bool write = false;
  char path[DB_PATH_MAX] = {};
};

bdb_index* rec_of(dbcursor* c) { return reinterpret_cast<bdb_index*>(c); }
dbcursor* handle_of(bdb_index* r) { return reinterpret_cast<dbcursor*>(r); }

// Opens one btree file; `error` gets the library's answer.
bdb_index* open_file(const char* path, bool write, bool create, int* error) {
  install_seam();
  *error = 0;
  DB* db = nullptr;
  int ret = db_create(&db, nullptr, 0);
  if (ret != 0) {
    std::fprintf(stderr, "DB Creation Error[%d] : %s\n", ret, path);
    *error = ret;
    return nullptr;
  }
  db->set_errfile(db, stderr);
  if ((ret = db->set_pagesize(db, kPageSize)) != 0) {
    std::fprintf(stderr, "DB Set_PageSize Error[%d] : %s\n", ret, path);
  } else if ((ret = db->set_cachesize(db, 0, write ? kWriteCache : kReadCache, 1)) != 0) {
    std::fprintf(stderr, "DB Set_CacheSize Error[%d] : %s\n", ret, path);
  } else if ((ret = db->set_bt_compare(db, dvr_db_key_order)) == 0) {
    const uint32_t flags = write ? (create ? DB_CREATE : 0) : DB_RDONLY;
    ret = db->open(db, nullptr, plat_path(path).c_str(), nullptr, DB_BTREE, flags, kFileMode);
  }
  if (ret != 0) {
    db->close(db, 0);
    *error = ret;
    return nullptr;
  }
  auto* r = new bdb_index;
  r->db = db;
  r->write = write;
  std::snprintf(r->path, sizeof r->path, "%s", path);
  return r;
}

// Readers open existing files only: the library would otherwise report a
// missing hour, which searches meet all the time.
bdb_index* open_reader(const char* path) {
  if (!path || !plat_exists(path)) return nullptr;
  int error = 0;
  bdb_index* r = open_file(path, false, false, &error);
  if (!r) std::fprintf(stderr, "dvr_db_rdopen() Error[%d] : %s\n", error, path);
  return r;
}

// The handle's cursor, taken on first use.
DBC* dvr_db_get_cursor(bdb_index* r) {
  if (!r) return nullptr;
  if (!r->dbc && r->db->cursor(r->db, nullptr, &r->dbc, 0) != 0) {
    std::fprintf(stderr, "Can't Get a Cursor(%s)\n", r->path);
    r->dbc = nullptr;
  }
  return r->dbc;
}

void dvr_db_close_cursor(bdb_index* r) {
  if (r && r->dbc) {
    r->dbc->close(r->dbc);
    r->dbc = nullptr;
  }
}

using item = rec_index_item;

// Reads an item with a cursor operation; `range` is the key of DB_SET_RANGE.
// The key comes into an 8-byte buffer, the data into memory of the library
// (freed after copying); an item of other sizes is not an index item.
int get_item(bdb_index* r, uint32_t op, item* it, const rec_index_key* range = nullptr) {
  DBC* c = dvr_db_get_cursor(r);
  if (!c) return -1;
  uint8_t kb[REC_INDEX_KEY_SIZE] = {};
  if (range) rec_index_encode_key(*range, kb);
  DBT key{};
  key.data = kb;
  key.size = range ? sizeof kb : 0;
  key.ulen = sizeof kb;
  key.flags = DB_DBT_USERMEM;
  DBT data{};
  data.flags = DB_DBT_MALLOC;
  const int ret = c->get(c, &key, &data, op);
  if (ret != 0) return ret;
  const bool ok = key.size == REC_INDEX_KEY_SIZE && data.size == REC_INDEX_DATA_SIZE;
  if (ok) {
    rec_index_decode_key(kb, &it->k);
    rec_index_decode_record(static_cast<const uint8_t*>(data.data), &it->d);
  }
  std::free(data.data);
  return ok ? 0 : EINVAL;
}

int step(bdb_index* r, bool fwd, item* it) { return get_item(r, fwd ? DB_NEXT : DB_PREV, it); }

uint32_t meta_u32(const unsigned char* b, bool swapped) {
  uint32_t v = 0;
  std::memcpy(&v, b, sizeof v);
  return swapped ? __builtin_bswap32(v) : v;
}

// Page types found in a btree file besides its meta page.
bool btree_page_type(unsigned type) {
  constexpr unsigned kFree = 0, kInternal = 3, kLeaf = 5, kOverflow = 7, kDuplicates = 12;
  return type == kFree || type == kInternal || type == kLeaf || type == kOverflow || type == kDuplicates;
}

// The library's own check trusts the first page: a damaged or forged meta
// page sends it into the checks of other kinds of database (heap, hash,
// partitions), which can free twice or ask for gigabytes.  An index is only
// ever a plain btree, so anything else is refused before the library looks.
bool plain_btree_file(const char* path) {
  const plat_fd in(plat_open(path, O_RDONLY));
  unsigned char meta[92];
  struct stat st;
  if (!in.ok() || plat_pread(in.get(), meta, sizeof meta, 0) != static_cast<ssize_t>(sizeof meta) ||
      plat_fstat(in.get(), &st) != 0)
    return false;
  // Offsets of the meta page: magic 12, version 16, page size 20, cipher 24,
  // page type 25, flags 26, last page 32, partitions 36, least keys on a
  // page 76, root page 88.
  uint32_t magic = meta_u32(meta + 12, false);
  const bool swapped = magic != DB_BTREEMAGIC;
  if (swapped) magic = meta_u32(meta + 12, true);
  const uint32_t page = meta_u32(meta + 20, swapped);
  const uint32_t last = meta_u32(meta + 32, swapped);
  const uint32_t parts = meta_u32(meta + 36, swapped);
  const uint32_t min_keys = meta_u32(meta + 76, swapped);
  const uint32_t root = meta_u32(meta + 88, swapped);
  constexpr uint32_t kLeastKeys = 2;
  constexpr unsigned kBtreeMetaPage = 9;
  constexpr unsigned kPartitionFlags = 0x06;
  const bool ok = magic == DB_BTREEMAGIC && meta_u32(meta + 16, swapped) == DB_BTREEVERSION && page >= 512 &&
                  page <= 65536 && (page & (page - 1)) == 0 && meta[24] == 0 && meta[25] == kBtreeMetaPage &&
                  (meta[26] & kPartitionFlags) == 0 && parts == 0 && st.st_size >= static_cast<off_t>(page) &&
                  st.st_size % page == 0 && static_cast<off_t>(last) < st.st_size / page && min_keys >= kLeastKeys &&
                  min_keys <= page && root != 0 && static_cast<off_t>(root) < st.st_size / page;
  if (!ok) {
    std::fprintf(stderr, "index %s is not a plain btree file\n", path);
    return false;
  }
  // Every other page must be one a btree holds or free, and every child an
  // internal page names must exist one level below it: the library's check
  // follows the children without looking for a loop.
  constexpr size_t kLevelOffset = 24, kTypeOffset = 25, kEntriesOffset = 20, kHeaderSize = 26;
  constexpr size_t kChildOffset = 4, kInternalItem = 12;
  constexpr unsigned kInternalPage = 3, kMaxLevel = 32;
  const size_t pages = static_cast<size_t>(st.st_size / page);
  std::vector<unsigned char> level(pages, 0), type(pages, kBtreeMetaPage);
  std::vector<unsigned char> buf(page);
  for (size_t n = 1; n < pages; ++n) {
    unsigned char head[kHeaderSize];
    if (plat_pread(in.get(), head, sizeof head, static_cast<off_t>(n) * page) != static_cast<ssize_t>(sizeof head))
      return false;
    level[n] = head[kLevelOffset];
    type[n] = head[kTypeOffset];
    if (!btree_page_type(type[n]) || level[n] > kMaxLevel) {
      std::fprintf(stderr, "index %s holds a page of type %u level %u\n", path, type[n], level[n]);
      return false;
    }
  }
  for (size_t n = 1; n < pages; ++n) {
    if (type[n] != kInternalPage) continue;
    if (plat_pread(in.get(), buf.data(), page, static_cast<off_t>(n) * page) != static_cast<ssize_t>(page))
      return false;
    uint16_t entries = 0;
    std::memcpy(&entries, &buf[kEntriesOffset], sizeof entries);
    if (swapped) entries = __builtin_bswap16(entries);
    if (kHeaderSize + 2u * entries > page) return false;
    for (size_t i = 0; i < entries; ++i) {
      uint16_t at = 0;
      std::memcpy(&at, &buf[kHeaderSize + 2 * i], sizeof at);
      if (swapped) at = __builtin_bswap16(at);
      if (static_cast<size_t>(at) + kInternalItem > page) return false;
      const uint32_t child = meta_u32(&buf[at + kChildOffset], swapped);
      if (child == 0 || child >= pages || level[child] + 1 != level[n]) {
        std::fprintf(stderr, "index %s: page %zu names a wrong child\n", path, n);
        return false;
      }
    }
  }
  return true;
}

// Verification of a file that came from outside, on a handle of its own
// (verify consumes it).  The order is not checked: the key order never
// answers "equal", which the check of the order would hold against it.
bool verified(const char* path) {
  if (!path || !plat_exists(path) || !plain_btree_file(path)) return false;
  install_seam();
  DB* db = nullptr;
  if (db_create(&db, nullptr, 0) != 0) return false;
  db->set_errfile(db, stderr);
  if (db->set_bt_compare(db, dvr_db_key_order) != 0) {
    db->close(db, 0);
    return false;
  }
  int ret = 0;
  {
    const check_memory held;
    ret = db->verify(db, plat_path(path).c_str(), nullptr, nullptr, DB_NOORDERCHK);
  }
  if (ret != 0) std::fprintf(stderr, "index %s fails its check (%d)\n", path, ret);
  return ret == 0;
}

}  // namespace

// ---------------------------------------------------------------- opening

dbcursor* dvr_db_open(const char* prefix, uint32_t time, int create) {
  char path[DB_PATH_MAX];
  if (!prefix || rec_index_open_path(prefix, time, path, sizeof path) != 0) return nullptr;
  // Without create only an existing file is opened (for trimming).
  if (!create && !plat_exists(path)) return nullptr;
  int error = 0;
  bdb_index* r = open_file(path, true, create != 0, &error);
  if (r) return handle_of(r);
  std::fprintf(stderr, "DB Open(%d) Error[%d] : %s path : %s sec : %d\n", create, error, path, prefix,
               static_cast<int>(rec_index_hour_of(time)));
  if (error != EEXIST || !create) return nullptr;
  // The file is in the way: it goes aside (it holds the only index of that
  // hour's recordings) and the hour starts anew.
  const std::string aside = std::string(path) + kAsideSuffix;
  if (plat_rename(path, aside.c_str()) != 0) {
    TRACE("cannot move %s aside\n", path);
    return nullptr;
  }
  TRACE("%s moved aside to %s\n", path, aside.c_str());
  r = open_file(path, true, true, &error);
  if (!r) return nullptr;
  TRACE("%s\n", path);
  return handle_of(r);
}

dbcursor* dvr_db_rdopen(const char* path) { return handle_of(open_reader(path)); }

// A search reads through the handle's cursor: a handle without one is no
// use to it.
dbcursor* rec_index_open_hour(const char* prefix, uint32_t time) {
  char path[DB_PATH_MAX];
  if (!prefix || rec_index_open_path(prefix, time, path, sizeof path) != 0) return nullptr;
  bdb_index* r = open_reader(path);
  if (r && !dvr_db_get_cursor(r)) {
    dvr_db_close(handle_of(r));
    return nullptr;
  }
  return handle_of(r);
}

dbcursor* dvr_db_rdopen_verified(const char* path) { return verified(path) ? dvr_db_rdopen(path) : nullptr; }

int dvr_db_close(dbcursor* cursor) {
  bdb_index* r = rec_of(cursor);
  if (!r) return 0;
  dvr_db_close_cursor(r);
  int rc = 0;
  if (r->write && r->db->sync(r->db, 0) != 0) rc = -1;
  if (r->db->close(r->db, 0) != 0) rc = -1;
  delete r;
  return rc;
}

int bdb_close_dst_index(dbcursor* cursor) {
  bdb_index* r = rec_of(cursor);
  if (!r) return 0;
  int rc = 0;
  int ret = r->db->sync(r->db, 0);
  if (ret != 0) {
    r->db->err(r->db, ret, "DB_dst->sync");
    rc = -1;
  }
  if (r->dbc) {
    if ((ret = r->dbc->close(r->dbc)) != 0) r->db->err(r->db, ret, "DBcursor_dst->close");
    r->dbc = nullptr;
  }
  if ((ret = r->db->close(r->db, 0)) != 0) {
    std::printf("[%s:%d]%s : DB_dst->close:%s\n", "bkup_db.c", __LINE__, "close_dst_db", db_strerror(ret));
    rc = -1;
  }
  delete r;
  return rc;
}

// ---------------------------------------------------------------- writing

int db_insert_record(dbcursor* cursor, const rec_index_key* key, const rec_index_record* data) {
  bdb_index* r = rec_of(cursor);
  if (!r || !key || !data) return -1;
  uint8_t kb[REC_INDEX_KEY_SIZE];
  uint8_t db[REC_INDEX_DATA_SIZE];
  rec_index_encode_key(*key, kb);
  rec_index_encode_record(*data, db);
  DBT k{};
  k.data = kb;
  k.size = sizeof kb;
  DBT d{};
  d.data = db;
  d.size = sizeof db;
  const int ret = r->db->put(r->db, nullptr, &k, &d, 0);
  if (ret != 0) {
    std::fprintf(stderr, "DB PUT Error(%d)\n", ret);
    return -1;
  }
  // A reader opening the file sees every item added.
  return r->db->sync(r->db, 0) == 0 ? 0 : -1;
}

int dvr_db_put_current(dbcursor* cursor, const rec_index_record* data) {
  bdb_index* r = rec_of(cursor);
  if (!r || !data || !r->dbc) return -1;
  uint8_t db[REC_INDEX_DATA_SIZE];
  rec_index_encode_record(*data, db);
  DBT k{};
  DBT d{};
  d.data = db;
  d.size = sizeof db;
  const int ret = r->dbc->put(r->dbc, &k, &d, DB_CURRENT);
  if (ret != 0) {
    std::fprintf(stderr, "DB Current PUT Error(%d)\n", ret);
    return -1;
  }
  return r->db->sync(r->db, 0) == 0 ? 0 : -1;
}

int dvr_db_del_current(dbcursor* cursor) {
  bdb_index* r = rec_of(cursor);
  if (!r || !r->dbc) return -1;
  if (r->dbc->del(r->dbc, 0) != 0) return -1;
  return r->db->sync(r->db, 0) == 0 ? 0 : -1;
}

// ------------------------------------------------------------------ reading

int rec_index_read(dbcursor* cursor, rec_index_at at, rec_index_item* it) {
  static constexpr uint32_t kOp[] = {DB_FIRST, DB_LAST, DB_NEXT, DB_PREV};  // by rec_index_at
  bdb_index* r = rec_of(cursor);
  return r && get_item(r, kOp[static_cast<int>(at)], it) == 0 ? 0 : -1;
}

// A range search lands on the first item above every item equal to its key.
int rec_index_seek(dbcursor* cursor, const rec_index_key& key, bool fwd, bool inclusive, rec_index_item* it) {
  bdb_index* r = rec_of(cursor);
  if (!r) return -1;
  // Forward exclusive and backward inclusive start from the first item above
  // the key; the other two from the first item at or above it.
  const bool above = fwd != inclusive;
  const rec_index_key from = above ? key : step_key(key, false);
  int ret;
  if (get_item(r, DB_SET_RANGE, it, &from) == 0)
    ret = fwd ? 0 : step(r, false, it);
  else
    ret = fwd ? -1 : get_item(r, DB_LAST, it);
  return ret == 0 ? 0 : -1;
}

int rec_index_compare(const rec_index_key& a, const rec_index_key& b) { return dvr_db_key_compare(a, b); }

const rec_index_rules& rec_index_kind_rules() {
  static const rec_index_rules kRules = {
      "DB",  // open_failure_noun
      true,  // trace_no_first_file
      true,  // size_before_the_second
      true,  // negative_sizes
      true,  // estimate_within_named_hour
  };
  return kRules;
}

// ------------------------------------------------------------ file names

const char* rec_index_ext() { return "db"; }

// All after the name's first dot is "db", or "db2" (an index dvrcore
// wrote); "<hour>.db.bad", an hour moved out of the writer's way, is none.
bool is_db_file_name(const char* name) {
  const char* dot = name ? std::strchr(name, '.') : nullptr;
  return dot && (std::strcmp(dot + 1, "db") == 0 || std::strcmp(dot + 1, "db2") == 0);
}

bool rec_index_owns_file(const char* name) {
  if (is_db_file_name(name)) return true;
  const size_t n = name ? std::strlen(name) : 0;
  const size_t suffix = sizeof kAsideSuffix - 1;
  if (n <= suffix || std::strcmp(name + n - suffix, kAsideSuffix) != 0) return false;
  return is_db_file_name(std::string(name, n - suffix).c_str());
}

bool rec_index_has_converter() { return false; }
