// Open files, cursors, the block cache and the object pools of the record
// database engine.
#include "mid_dbman_qyvdb_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "mid_dbman_qyvdb_item.h"
#include "mid_util_trace.h"
#include "plat_clock.h"
#include "plat_endian.h"
#include "plat_fs.h"

namespace {

// Free lists of the three pools, each with its own mutex, and the list of
// open files.  Constant-initialised, so they work before and after main().
std::mutex s_blk_lock;
dblist s_free_blks = {&s_free_blks, &s_free_blks, nullptr};
std::mutex s_fil_lock;
dblist s_free_fils = {&s_free_fils, &s_free_fils, nullptr};
std::mutex s_csr_lock;
dblist s_free_csrs = {&s_free_csrs, &s_free_csrs, nullptr};
std::mutex s_open_lock;
dblist s_open_files = {&s_open_files, &s_open_files, nullptr};

// Objects handed out per allocation when a pool of files or cursors is empty.
constexpr int kPoolBatch = 8;

// "<what>: <system error text>", as perror() prints it.
void db_perror(const char* what) {
  char buf[128];
  const char* text = strerror_r(errno, buf, sizeof buf);
  std::fprintf(stderr, "%s: %s\n", what, text);
}

// Takes the first object of a free list, or null.
void* pool_take(std::mutex& lock, dblist& head) {
  std::lock_guard<std::mutex> g(lock);
  if (list_empty(&head)) return nullptr;
  dblist* n = head.next;
  list_del_init(n);
  return n->item;
}

void pool_give(std::mutex& lock, dblist& head, dblist* node) {
  std::lock_guard<std::mutex> g(lock);
  list_add_tail(node, &head);
}

// Reads up to n bytes at off; returns the bytes read (short at the end of the
// file) or -1.
ssize_t read_at(int fd, uint8_t* buf, size_t n, int64_t off) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = plat_pread(fd, buf + got, n - got, static_cast<off_t>(off + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

// Writes n bytes at off; 0 or -1.
int write_at(int fd, const uint8_t* buf, size_t n, int64_t off) {
  size_t done = 0;
  while (done < n) {
    ssize_t w = plat_pwrite(fd, buf + done, n - done, static_cast<off_t>(off + done));
    if (w < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (w == 0) {
      errno = EIO;
      return -1;
    }
    done += static_cast<size_t>(w);
  }
  return 0;
}

void clear_dirty(dbblock* b) {
  b->dirty = false;
  b->dirty_lo = DB_BLOCK_SIZE;
  b->dirty_hi = 0;
}

void mark_dirty(dbblock* b, int lo, int hi) {
  if (lo < b->dirty_lo) b->dirty_lo = lo;
  if (hi > b->dirty_hi) b->dirty_hi = hi;
  b->dirty = true;
}

// Writes the changed bytes of a block; the block stays dirty when that fails.
int write_block(dbfile* f, dbblock* b) {
  const size_t n = static_cast<size_t>(b->dirty_hi - b->dirty_lo);
  if (write_at(f->fd, b->data + b->dirty_lo, n, b->offset + b->dirty_lo) != 0) {
    db_perror("dbwrite");
    return -1;
  }
  clear_dirty(b);
  return 0;
}

// Writes the header's 32 bytes from block 0; it stays dirty when that fails.
int write_header(dbfile* f) {
  if (write_at(f->fd, f->header_block->data, DB2_HEADER_SIZE, 0) != 0) {
    db_perror("dbwrite");
    return -1;
  }
  f->header_dirty = false;
  return 0;
}

void encode_header(const db2_header& h, uint8_t* p) {
  const uint32_t w[8] = {h.header_size, h.key_size, h.data_size, h.count, h.count_limit, h.start, h.flags, h.magic};
  for (int i = 0; i < 8; ++i) put_le32(p + 4 * i, w[i]);
}

void decode_header(const uint8_t* p, db2_header* h) {
  h->header_size = get_le32(p);
  h->key_size = get_le32(p + 4);
  h->data_size = get_le32(p + 8);
  h->count = get_le32(p + 12);
  h->count_limit = get_le32(p + 16);
  h->start = get_le32(p + 20);
  h->flags = get_le32(p + 24);
  h->magic = get_le32(p + 28);
}

void clear_file(dbfile* f) {
  std::memset(f->path, 0, sizeof f->path);
  f->fd = -1;
  f->size = 0;
  f->noflush = false;
  f->last_flush = 0;
  f->header_loaded = false;
  f->header = db2_header{};
  f->header_dirty = false;
  f->header_block = nullptr;
  dblist_init(&f->blocks);
  f->nblocks = 0;
  dblist_init(&f->cursors);
  f->cmp = nullptr;
  f->cmp_len = 4;
}

// Gives every cached block of a file back to the pool.
void release_blocks(dbfile* f) {
  while (!list_empty(&f->blocks)) {
    dblist* n = f->blocks.next;
    list_del_init(n);
    putblk(static_cast<dbblock*>(n->item));
  }
  f->nblocks = 0;
  f->header_block = nullptr;
}

// The least recently used block other than the header block.
dbblock* get_lru_block(dbfile* f) {
  for (dblist* n = f->blocks.prev; n != &f->blocks; n = n->prev) {
    dbblock* b = static_cast<dbblock*>(n->item);
    if (b != f->header_block) return b;
  }
  return nullptr;
}

void size_mismatch_lines(int64_t size, int64_t expected, uint32_t count, int item) {
  std::fprintf(stderr, "file size mismatch:\n");
  std::fprintf(stderr, "\tfile size=%d\n", static_cast<int>(size));
  std::fprintf(stderr, "\testimated=%d(%d+%dx%d)\n", static_cast<int>(expected), DB2_HEADER_SIZE,
               static_cast<int>(count), item);
}

// Checks a loaded header against the file it came from and against the sizes
// the caller expects.  May lower `count` of a growing (or not yet wrapped)
// file that was cut short.  Files from elsewhere (backup media, copied logs)
// pass here too, so no count, limit or start may point a read outside the
// ring or the file.
int check_header(dbfile* f, int key_size, int data_size) {
  db2_header& h = f->header;
  if (h.key_size != static_cast<uint32_t>(key_size) || h.data_size != static_cast<uint32_t>(data_size)) {
    std::fprintf(stderr, "key, data size mismatch(%d:%d,%d:%d)\n", key_size, static_cast<int>(h.key_size), data_size,
                 static_cast<int>(h.data_size));
    return -1;
  }
  const int item = key_size + data_size;
  if (h.count_limit != 0 && h.start != 0) {
    // A ring that has wrapped must be whole.
    const int64_t expected = DB2_HEADER_SIZE + static_cast<int64_t>(h.count_limit) * item;
    if (f->size != expected) {
      size_mismatch_lines(f->size, expected, h.count, item);
      if (f->size < expected) return -1;
    }
  } else {
    const int64_t expected = DB2_HEADER_SIZE + static_cast<int64_t>(h.count) * item;
    if (f->size != expected) {
      size_mismatch_lines(f->size, expected, h.count, item);
      // Cut by a power loss: keep the whole items that are there.
      if (f->size < expected) h.count = static_cast<uint32_t>((f->size - DB2_HEADER_SIZE) / item);
    }
  }
  const bool bad = h.count_limit != 0
                       ? (h.count_limit > INT32_MAX || h.count > h.count_limit || h.start >= h.count_limit)
                       : (h.start != 0 || h.count > INT32_MAX);
  if (bad) {
    std::fprintf(stderr, "invalid header(%s):count=%u,limit=%u,start=%u\n", f->path, h.count, h.count_limit, h.start);
    return -1;
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Pools

dbblock* getblk() {
  if (void* p = pool_take(s_blk_lock, s_free_blks)) return static_cast<dbblock*>(p);
  dbblock* b = new (std::nothrow) dbblock;
  if (!b) {
    std::fprintf(stderr, "%s():malloc(%d) fail!\n", "getblk", static_cast<int>(sizeof(dbblock)));
    return nullptr;
  }
  b->link.item = b;
  b->link.next = b->link.prev = &b->link;
  return b;
}

void putblk(dbblock* b) { pool_give(s_blk_lock, s_free_blks, &b->link); }

dbfile* getfil() {
  if (void* p = pool_take(s_fil_lock, s_free_fils)) return static_cast<dbfile*>(p);
  dbfile* batch = new (std::nothrow) dbfile[kPoolBatch];
  if (!batch) {
    std::fprintf(stderr, "%s():malloc(%d) fail!\n", "getfil", static_cast<int>(sizeof(dbfile) * kPoolBatch));
    return nullptr;
  }
  for (int i = 0; i < kPoolBatch; ++i) batch[i].link.item = &batch[i];
  {
    std::lock_guard<std::mutex> g(s_fil_lock);
    for (int i = 1; i < kPoolBatch; ++i) list_add_tail(&batch[i].link, &s_free_fils);
  }
  return &batch[0];
}

void putfil(dbfile* f) { pool_give(s_fil_lock, s_free_fils, &f->link); }

dbcursor* getcsr() {
  if (void* p = pool_take(s_csr_lock, s_free_csrs)) return static_cast<dbcursor*>(p);
  dbcursor* batch = new (std::nothrow) dbcursor[kPoolBatch];
  if (!batch) {
    std::fprintf(stderr, "%s():malloc(%d) fail!\n", "getcsr", static_cast<int>(sizeof(dbcursor) * kPoolBatch));
    return nullptr;
  }
  for (int i = 0; i < kPoolBatch; ++i) batch[i].link.item = &batch[i];
  {
    std::lock_guard<std::mutex> g(s_csr_lock);
    for (int i = 1; i < kPoolBatch; ++i) list_add_tail(&batch[i].link, &s_free_csrs);
  }
  return &batch[0];
}

void putcsr(dbcursor* c) { pool_give(s_csr_lock, s_free_csrs, &c->link); }

std::mutex& dbfile_list_lock() { return s_open_lock; }

// ---------------------------------------------------------------------------
// Slots and sizes

int32_t db_last_slot(const dbfile* f) {
  const int64_t count = f->header.count;
  if (count <= 0) return -1;
  if (!db_is_ring(f)) return static_cast<int32_t>(count - 1);
  return static_cast<int32_t>((f->header.start + count - 1) % f->header.count_limit);
}

bool db_slot_live(const dbfile* f, int64_t slot) {
  const int64_t count = f->header.count;
  if (slot < 0 || count <= 0) return false;
  if (!db_is_ring(f)) return slot < count;
  const int64_t limit = f->header.count_limit;
  if (slot >= limit) return false;
  // Distance from the oldest slot, going forward with wrap.
  const int64_t dist = (slot - f->header.start + limit) % limit;
  return dist < count;
}

int32_t db_next_slot(const dbfile* f, int32_t slot) {
  if (db_is_ring(f) && slot + 1 >= db_limit_of(f)) return 0;
  return slot + 1;
}

int32_t db_prev_slot(const dbfile* f, int32_t slot) {
  if (db_is_ring(f) && slot <= 0) return db_limit_of(f) - 1;
  return slot - 1;
}

int64_t dbfile_size(const dbfile* f) {
  if (!f->header_loaded) return f->size;
  const int64_t n = db_item_size(f);
  if (db_is_ring(f)) return DB2_HEADER_SIZE + static_cast<int64_t>(f->header.count_limit) * n;
  return DB2_HEADER_SIZE + static_cast<int64_t>(f->header.count) * n;
}

// ---------------------------------------------------------------------------
// Block cache

dbblock* get_fileblk(dbfile* f, int64_t offset) {
  const int64_t off = offset - offset % DB_BLOCK_SIZE;
  // Most reads stay in the block used last, which is already in front.
  if (!list_empty(&f->blocks)) {
    dbblock* front = static_cast<dbblock*>(f->blocks.next->item);
    if (front->offset == off) return front;
  }
  for (dblist* n = f->blocks.next; n != &f->blocks; n = n->next) {
    dbblock* b = static_cast<dbblock*>(n->item);
    if (b->offset == off) {
      list_del_init(n);
      list_add(n, &f->blocks);
      return b;
    }
  }

  dbblock* b;
  if (f->nblocks >= DB_CACHE_BLOCKS) {
    b = get_lru_block(f);
    DVR_ASSERT(b != nullptr);
    // A block whose changes cannot be written stays cached and dirty; the
    // operation that needed the room fails instead of losing them.
    if (b->dirty && write_block(f, b) != 0) return nullptr;
    list_del_init(&b->link);
    --f->nblocks;
  } else {
    b = getblk();
    if (!b) return nullptr;
  }

  b->offset = off;
  clear_dirty(b);
  b->valid = 0;
  const int64_t size = dbfile_size(f);
  const int64_t want = size > off ? (size - off < DB_BLOCK_SIZE ? size - off : DB_BLOCK_SIZE) : 0;
  if (want > 0) {
    // A short read (the file ends early) leaves the rest of the block invalid,
    // so nothing past the file's end is ever served as an item.
    ssize_t got = read_at(f->fd, b->data, static_cast<size_t>(want), off);
    if (got < 0) {
      db_perror("dbread");
      putblk(b);
      return nullptr;
    }
    b->valid = static_cast<int32_t>(got);
  }
  std::memset(b->data + b->valid, 0, static_cast<size_t>(DB_BLOCK_SIZE - b->valid));
  list_add(&b->link, &f->blocks);
  ++f->nblocks;
  return b;
}

int get_dbitem(dbfile* f, void* buf, int64_t offset, int len) {
  DVR_ASSERT(len >= 0 && len <= DB_BLOCK_SIZE);
  uint8_t* out = static_cast<uint8_t*>(buf);
  dbblock* b = get_fileblk(f, offset);
  if (!b) {
    std::fprintf(stderr, "%s():no matched block. (%d/%d)\n", "get_dbitem", static_cast<int>(offset),
                 static_cast<int>(dbfile_size(f)));
    return -1;
  }
  const int o = static_cast<int>(offset % DB_BLOCK_SIZE);
  const int n = DB_BLOCK_SIZE - o < len ? DB_BLOCK_SIZE - o : len;
  if (o + n > b->valid) {
    std::fprintf(stderr, "%s():try to read empty area. (%d+%d) > %d\n", "get_dbitem", o, n, b->valid);
    return -1;
  }
  std::memcpy(out, b->data + o, static_cast<size_t>(n));
  const int rest = len - n;
  if (rest > 0) {
    dbblock* b2 = get_fileblk(f, offset + n);
    if (!b2) {
      std::fprintf(stderr, "%s():no matched block. (%d/%d)\n", "get_dbitem", static_cast<int>(offset + n),
                   static_cast<int>(dbfile_size(f)));
      return -1;
    }
    if (rest > b2->valid) {
      std::fprintf(stderr, "%s():try to read empty area. %d > %d\n", "get_dbitem", rest, b2->valid);
      return -1;
    }
    std::memcpy(out + n, b2->data, static_cast<size_t>(rest));
  }
  return 0;
}

int put_dbitem(dbfile* f, const void* buf, int64_t offset, int len) {
  DVR_ASSERT(len >= 0 && len <= DB_BLOCK_SIZE);
  const uint8_t* in = static_cast<const uint8_t*>(buf);
  dbblock* b = get_fileblk(f, offset);
  if (!b) {
    std::fprintf(stderr, "%s():no matched block. (%d/%d)\n", "put_dbitem", static_cast<int>(offset),
                 static_cast<int>(dbfile_size(f)));
    return -1;
  }
  const int o = static_cast<int>(offset % DB_BLOCK_SIZE);
  const int n = DB_BLOCK_SIZE - o < len ? DB_BLOCK_SIZE - o : len;
  std::memcpy(b->data + o, in, static_cast<size_t>(n));
  if (o + n > b->valid) b->valid = o + n;
  mark_dirty(b, o, o + n);
  const int rest = len - n;
  if (rest > 0) {
    dbblock* b2 = get_fileblk(f, offset + n);
    if (!b2) {
      std::fprintf(stderr, "%s():no matched block. (%d/%d)\n", "put_dbitem", static_cast<int>(offset + n),
                   static_cast<int>(dbfile_size(f)));
      return -1;
    }
    std::memcpy(b2->data, in + n, static_cast<size_t>(rest));
    if (rest > b2->valid) b2->valid = rest;
    mark_dirty(b2, 0, rest);
  }
  return 0;
}

int update_dbitem(dbfile* f, int32_t slot, const void* key, const void* data) {
  const int64_t off = db_slot_offset(f, slot);
  const int ks = static_cast<int>(f->header.key_size);
  const int ds = static_cast<int>(f->header.data_size);
  if (put_dbitem(f, key, off, ks) != 0) {
    std::fprintf(stderr, "%s(%s):put_dbitem(%d/%d, %d) fail\n", "update_dbitem", f->path,
                 static_cast<int>(dbfile_size(f)), static_cast<int>(off), ks);
    return -1;
  }
  if (ds > 0 && put_dbitem(f, data, off + ks, ds) != 0) {
    std::fprintf(stderr, "%s(%s):put_dbitem(%d/%d, %d) fail\n", "update_dbitem", f->path,
                 static_cast<int>(dbfile_size(f)), static_cast<int>(off + ks), ds);
    return -1;
  }
  return 0;
}

int update_dbdata(dbfile* f, int32_t slot, const void* data) {
  if (!db_slot_live(f, slot)) {
    std::fprintf(stderr, "invalid index : %d(%d-%d)\n", slot, 0, db_last_slot(f));
    return -1;
  }
  const int ks = static_cast<int>(f->header.key_size);
  const int ds = static_cast<int>(f->header.data_size);
  const int64_t off = db_slot_offset(f, slot) + ks;
  if (ds > 0 && put_dbitem(f, data, off, ds) != 0) {
    std::fprintf(stderr, "%s(%s):put_dbitem(%d/%d, %d) fail\n", "update_dbdata", f->path,
                 static_cast<int>(dbfile_size(f)), static_cast<int>(off), ds);
    return -1;
  }
  return 0;
}

const uint8_t* peek_dbkey(dbfile* f, int64_t offset, uint8_t scratch[8]) {
  const int len = f->cmp_len;
  dbblock* b = get_fileblk(f, offset);
  const int o = static_cast<int>(offset % DB_BLOCK_SIZE);
  if (b && o + len <= b->valid) return b->data + o;
  // Across a block boundary, or not readable: the copying path, with its lines.
  return get_dbitem(f, scratch, offset, len) == 0 ? scratch : nullptr;
}

void dbfile_header_changed(dbfile* f) {
  dbblock* b = f->header_block;
  encode_header(f->header, b->data);
  if (b->valid < static_cast<int32_t>(DB2_HEADER_SIZE)) b->valid = DB2_HEADER_SIZE;
  f->header_dirty = true;
}

int flush_dbfile(dbfile* f) {
  int rc = 0;
  // Items first; the header, whose count covers them, only once they are all
  // in the file, so a cut at any point leaves no counted item unwritten.
  for (dblist* n = f->blocks.next; n != &f->blocks; n = n->next) {
    dbblock* b = static_cast<dbblock*>(n->item);
    if (b->dirty && write_block(f, b) != 0) rc = -1;
  }
  if (rc == 0 && f->header_dirty && write_header(f) != 0) rc = -1;
  return rc;
}

int sync_dbfile(dbfile* f) {
  int rc = flush_dbfile(f);
  if (plat_fsync(f->fd) != 0) {
    db_perror("fsync");
    rc = -1;
  }
  return rc;
}

// ---------------------------------------------------------------------------
// Opening and closing

namespace {

void attach_cursor(dbfile* f, dbcursor* c, int flags) {
  std::lock_guard<std::mutex> g(f->lock);
  c->flags = flags;
  c->slot = 0;
  c->file = f;
  list_add_tail(&c->link, &f->cursors);
}

}  // namespace

dbfile* open_dbfile(const char* path, int flags, dbcursor* cursor, int key_size, int data_size, int count_limit) {
  for (dblist* n = s_open_files.next; n != &s_open_files; n = n->next) {
    dbfile* f = static_cast<dbfile*>(n->item);
    if (std::strcmp(f->path, path) == 0) {
      attach_cursor(f, cursor, flags);
      return f;
    }
  }

  // Sizes the engine can hold: a key of at least one word, an item within a
  // cache block, a ring whose slots fit a signed slot number.
  if (key_size < 4 || data_size < 0 || key_size + data_size > DB_BLOCK_SIZE || count_limit < 0) {
    std::fprintf(stderr, "invalid key, data size(%d,%d,%d)\n", key_size, data_size, count_limit);
    return nullptr;
  }

  // Held here until the file is set up; the file table owns it after that.
  plat_fd fd(plat_access(path, F_OK) != 0 && !(flags & DB_NOCREATE) ? plat_open(path, O_RDWR | O_CREAT, 0600)
                                                                    : plat_open(path, O_RDWR));
  if (!fd.ok()) {
    const int e = errno;
    std::fprintf(stderr, "open(%s) error(%d)\n", path, e);
    errno = e;
    db_perror("open");
    return nullptr;
  }
  struct stat st;
  if (plat_fstat(fd.get(), &st) != 0) {
    const int e = errno;
    std::fprintf(stderr, "fstat(%s) error(%d)\n", path, e);
    errno = e;
    db_perror("fstat");
    return nullptr;
  }

  dbfile* f = getfil();
  if (!f) return nullptr;
  clear_file(f);
  std::snprintf(f->path, sizeof f->path, "%s", path);
  f->fd = fd.get();
  f->size = st.st_size;
  f->noflush = (flags & DB_NOFLUSH) != 0;
  f->last_flush = plat_time();
  f->cmp = key_size == 8 ? cmp_dbkey8 : cmp_dbkey4;
  f->cmp_len = key_size == 8 ? 8 : 4;

  auto fail = [&]() -> dbfile* {
    release_blocks(f);
    f->fd = -1;
    putfil(f);
    return nullptr;
  };

  dbblock* b = get_fileblk(f, 0);
  if (!b) {
    std::fprintf(stderr, "%s():read block error. (%d/%d)\n", "open_dbfile", 0, static_cast<int>(f->size));
    return fail();
  }
  f->header_block = b;

  if (static_cast<uint64_t>(f->size) >= DB2_HEADER_SIZE) {
    if (b->valid < static_cast<int32_t>(DB2_HEADER_SIZE)) {
      // The file shrank between fstat and the read.
      std::fprintf(stderr, "%s():read block error. (%d/%d)\n", "open_dbfile", 0, static_cast<int>(f->size));
      return fail();
    }
    decode_header(b->data, &f->header);
    if (check_header(f, key_size, data_size) != 0) return fail();
    // A count lowered by the size check reaches the disk with the next write
    // of the header block.
    encode_header(f->header, b->data);
  } else {
    // New or cut below a header: start afresh.
    db2_header& h = f->header;
    h.header_size = DB2_HEADER_SIZE;
    h.key_size = static_cast<uint32_t>(key_size);
    h.data_size = static_cast<uint32_t>(data_size);
    h.count = 0;
    h.count_limit = static_cast<uint32_t>(count_limit);
    h.start = 0;
    h.flags = static_cast<uint32_t>(flags & DB_HEADER_FLAGS);
    h.magic = DB2_MAGIC;
    encode_header(h, b->data);
    b->valid = DB2_HEADER_SIZE;
    f->header_dirty = true;
  }
  f->header_loaded = true;

  f->fd = fd.release();
  list_add_tail(&f->link, &s_open_files);
  attach_cursor(f, cursor, flags);
  return f;
}

int close_dbfile(dbfile* f, dbcursor* cursor) {
  bool last;
  {
    std::lock_guard<std::mutex> g(f->lock);
    list_del_init(&cursor->link);
    cursor->file = nullptr;
    last = list_empty(&f->cursors);
  }
  if (!last) return 0;
  // No cursor is left, so no other thread can reach the file any more.
  list_del_init(&f->link);
  int rc = sync_dbfile(f);
  if (rc != 0) std::fprintf(stderr, "close_dbfile(%s):changes not written\n", f->path);
  release_blocks(f);
  plat_close(f->fd);
  f->fd = -1;
  putfil(f);
  return rc;
}
