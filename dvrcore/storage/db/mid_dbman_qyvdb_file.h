// Inside of the record database engine: the shared record of an open file,
// cursors, the block cache with its object pools, byte-range access to items
// and the opening, checking, flushing and closing of files.  Used by the item
// operations (mid_dbman_qyvdb_item) and the API (mid_dbman_qyvdb); nothing
// outside the engine includes it except its tests.
#pragma once

#include <cstdint>
#include <ctime>
#include <mutex>

#include "mid_dbman_qyvdb.h"
#include "mid_util_list.h"

// Circular doubly linked list with a head node (mid_util_list.h's
// operations).  `item` points back at the object a node is embedded in (null
// in heads).
struct dblist {
  dblist* next;
  dblist* prev;
  void* item;
};

inline void dblist_init(dblist* head) {
  list_init(head);
  head->item = nullptr;
}

// One cached 4 KB block of a file.  Only the bytes that changed are written
// back: the run from dirty_lo to dirty_hi (block-relative), which covers every
// change since the block was last written.  In block 0 that run holds items
// only; the header's 32 bytes are written on their own (dbfile::header_dirty).
struct dbblock {
  uint8_t data[DB_BLOCK_SIZE];
  bool dirty;  // dirty_lo < dirty_hi
  int32_t dirty_lo;
  int32_t dirty_hi;
  int32_t valid;   // meaningful bytes from the block's start (what the file holds or was written)
  int64_t offset;  // file offset, a multiple of DB_BLOCK_SIZE
  dblist link;     // in its file's block list (most recently used first) or the free list
};

using dbkey_cmp = int32_t (*)(const uint8_t* stored, const uint8_t* given);

// The one record of an open path, shared by all its cursors.
struct dbfile {
  char path[DB_PATH_MAX];
  int fd;
  int64_t size;       // file size at open; the logical size until the header is loaded
  bool noflush;       // DB_NOFLUSH of the opening call
  time_t last_flush;  // second of the last flush (once-a-second flush rule)
  bool header_loaded;
  db2_header header;  // decoded header; every change is stored back into block 0
  bool header_dirty;  // the header's 32 bytes in block 0 are newer than the file's
  dbblock* header_block;
  dblist blocks;  // cached blocks, most recently used first
  int nblocks;
  dblist cursors;   // cursors open on the file
  std::mutex lock;  // serialises every operation on the file's items
  dblist link;      // in the open-file list or the free list
  dbkey_cmp cmp;
  int cmp_len;  // bytes of key the comparison reads (4 or 8)
};

struct dbcursor {
  int flags;     // flags of db_open (kept, not used)
  int32_t slot;  // current physical slot
  dbfile* file;
  dblist link;  // in its file's cursor list or the free list
};

// Object pools (nothing is ever returned to the heap).  get* return null and
// print "%s():malloc(%d) fail!" when memory runs out.
dbblock* getblk();
void putblk(dbblock* b);
dbfile* getfil();
void putfil(dbfile* f);
dbcursor* getcsr();
void putcsr(dbcursor* c);

// The open-file list's mutex: held by db_open and db_close, taken before any
// file mutex.
std::mutex& dbfile_list_lock();

// Sizes and slots.  The header must be loaded.
inline int db_item_size(const dbfile* f) { return static_cast<int>(f->header.key_size + f->header.data_size); }
inline int64_t db_slot_offset(const dbfile* f, int64_t slot) { return DB2_HEADER_SIZE + slot * db_item_size(f); }
inline bool db_is_ring(const dbfile* f) { return f->header.count_limit != 0; }
inline int32_t db_count_of(const dbfile* f) { return static_cast<int32_t>(f->header.count); }
inline int32_t db_start_of(const dbfile* f) { return static_cast<int32_t>(f->header.start); }
inline int32_t db_limit_of(const dbfile* f) { return static_cast<int32_t>(f->header.count_limit); }
// Newest live slot ((start + count - 1) mod count_limit in a ring, count - 1
// in a growing file); -1 when the file is empty.
int32_t db_last_slot(const dbfile* f);
// True when `slot` holds a live item.
bool db_slot_live(const dbfile* f, int64_t slot);
// Ring stepping with wrap (a growing file steps without wrap).
int32_t db_next_slot(const dbfile* f, int32_t slot);
int32_t db_prev_slot(const dbfile* f, int32_t slot);

// Logical size: the size at open until the header is loaded, then 32 +
// count_limit * item for a ring and 32 + count * item for a growing file.
int64_t dbfile_size(const dbfile* f);

// The cached block holding `offset`, loaded (or made) when missing; null when
// it cannot be read or no block can be freed for it.
dbblock* get_fileblk(dbfile* f, int64_t offset);

// Byte ranges of at most DB_BLOCK_SIZE through the cache; a range may cross
// one block boundary.
int get_dbitem(dbfile* f, void* buf, int64_t offset, int len);
int put_dbitem(dbfile* f, const void* buf, int64_t offset, int len);
// Writes a whole item (key, then data) into a slot.
int update_dbitem(dbfile* f, int32_t slot, const void* key, const void* data);
// Rewrites the data part of a live slot.
int update_dbdata(dbfile* f, int32_t slot, const void* data);

// Comparable key bytes (f->cmp_len of them) at a file offset: a pointer into
// the cached block, or into `scratch` when they cross a block boundary.  Null
// when they cannot be read (the get_dbitem lines are printed).  The pointer
// is good until the next block of the file is loaded.
const uint8_t* peek_dbkey(dbfile* f, int64_t offset, uint8_t scratch[8]);

// Stores the decoded header into block 0 and marks the header dirty.
void dbfile_header_changed(dbfile* f);

// Writes what changed: the changed bytes of every block, then, when all of
// them reached the file, the header that counts them.  What cannot be written
// stays dirty; -1 when any write failed.
int flush_dbfile(dbfile* f);
// Flushes and syncs to the disk.
int sync_dbfile(dbfile* f);

// Opens a path (open-file list mutex held): finds it among the open files or
// opens, checks or creates it, then sets up the cursor (slot 0, flags) and
// links it into the file's cursor list.  Null on failure.
dbfile* open_dbfile(const char* path, int flags, dbcursor* cursor, int key_size, int data_size, int count_limit);
// Unlinks the cursor (open-file list mutex held); the last cursor flushes,
// syncs and closes the file.  -1 when that last flush or sync failed.
int close_dbfile(dbfile* f, dbcursor* cursor);
