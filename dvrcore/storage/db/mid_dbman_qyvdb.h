// Record database engine: fixed-size items (a key part and a data part) kept
// in ".db2" files.  The recorder keeps its hourly record indexes in it (8-byte
// key, 16-byte data, sorted, growing) and the system and event logs (4-byte
// key, rings of 2000 items).  The engine is also linked into `logpeek`, so it
// depends on nothing but the platform seams and the trace lines of the
// utilities (its library, dvrcore_db, sits right above dvrcore_util).
//
// File format: a 32-byte header of eight little-endian 32-bit words
// (db2_header), then item slots.  Slot i begins at 32 + i * (key_size +
// data_size): the key bytes, then the data bytes, no padding.  A growing file
// (count_limit 0) holds its live items in slots 0 .. count-1; a ring of N
// slots holds `count` consecutive slots from `start`, wrapping from N-1 to 0.
//
// Every operation takes a cursor (a caller's handle on an open file).  All
// cursors of one path share one open file: its header, its block cache (four
// 4 KB blocks, the header block pinned) and its mutex, which serialises every
// operation on the file.  A cursor itself must not be used by two threads at
// once.  Results are 0 (or a count) on success and -1 on failure.
#pragma once

#include <cstddef>
#include <cstdint>

// Header of a .db2 file, as decoded from its eight little-endian words.
struct db2_header {
  uint32_t header_size;  // 32
  uint32_t key_size;     // bytes of key per item
  uint32_t data_size;    // bytes of data per item
  uint32_t count;        // live items
  uint32_t count_limit;  // 0: growing file; N: ring of N slots
  uint32_t start;        // slot of the oldest item of a ring; 0 in a growing file
  uint32_t flags;        // flags of the creating db_open, masked with DB_HEADER_FLAGS
  uint32_t magic;        // DB2_MAGIC
};
static_assert(sizeof(db2_header) == 32, "db2_header is 32 bytes");
static_assert(offsetof(db2_header, key_size) == 4, "db2_header layout");
static_assert(offsetof(db2_header, data_size) == 8, "db2_header layout");
static_assert(offsetof(db2_header, count) == 12, "db2_header layout");
static_assert(offsetof(db2_header, count_limit) == 16, "db2_header layout");
static_assert(offsetof(db2_header, start) == 20, "db2_header layout");
static_assert(offsetof(db2_header, flags) == 24, "db2_header layout");
static_assert(offsetof(db2_header, magic) == 28, "db2_header layout");

constexpr uint32_t DB2_HEADER_SIZE = 32;
constexpr uint32_t DB2_MAGIC = 0x12345678u;
constexpr int DB_BLOCK_SIZE = 4096;  // cache block
constexpr int DB_CACHE_BLOCKS = 4;   // cached blocks per open file, header block included
constexpr int DB_PATH_MAX = 128;     // path field, terminating null included

// db_open flags.  4 and DB_SORTED are stored in a new file's header (4 has no
// effect); DB_NOFLUSH leaves changes in the cache until db_sync or the last
// db_close; DB_NOCREATE makes a missing file a failure instead of creating it
// (readers and searches must not leave empty files on a disk or medium).
constexpr int DB_FLAG4 = 4;
constexpr int DB_SORTED = 8;
constexpr int DB_NOFLUSH = 16;
constexpr int DB_NOCREATE = 32;
constexpr int DB_HEADER_FLAGS = DB_FLAG4 | DB_SORTED;

// db_get operations.
enum db_get_op {
  DB_MATCH_FORWARD = 1,  // first item whose key is not below the given key
  DB_MATCH_REVERSE = 2,  // last item whose key is not above the given key
  DB_CURRENT = 3,        // item at the cursor's slot (slot unchanged)
  DB_FIRST = 4,          // oldest item
  DB_LAST = 5,           // newest item
  DB_NEXT = 6,           // item after the cursor's slot
  DB_PREV = 7,           // item before the cursor's slot
};

struct dbfile;
struct dbcursor;

// Opens (or creates, mode 0600) the file at a board path and returns a new
// cursor on it (slot 0), or null after "open_dbfile(%s) fail".  With
// DB_NOCREATE a missing file gives null quietly (errno ENOENT).  A path that is
// already open gets a new cursor on the same file whatever the other
// arguments.  key_size, data_size and count_limit matter when the file is
// created or checked against its header.  Paths of 128 bytes or more are
// refused.
[[nodiscard]] dbcursor* db_open(const char* path, int flags, int key_size, int data_size, int count_limit);

// Returns the cursor; the last cursor of a file flushes, syncs and closes it.
// Null does nothing.  -1 when that final flush or sync failed (the file is
// closed all the same).
int db_close(dbcursor* cursor);

// Writes every changed block and syncs the file.  Null does nothing (0).  -1
// when a write or the sync failed; the unwritten blocks stay in the cache.
[[nodiscard]] int db_sync(dbcursor* cursor);

// Adds an item (key_size + data_size bytes from the two buffers): appended,
// written into the ring, or inserted in key order in a DB_SORTED file.  -1
// also when the item was taken but could not be flushed to the disk.
[[nodiscard]] int db_put(dbcursor* cursor, const void* key, const void* data);

// Rewrites the data part of the item at the cursor's slot.
[[nodiscard]] int db_update_data(dbcursor* cursor, const void* data);

// Reads an item into the key and data buffers (either may be null) and, except
// for DB_CURRENT, moves the cursor to it.  For the two match operations the key
// buffer holds the given key on entry.
[[nodiscard]] int db_get(dbcursor* cursor, void* key, void* data, int op);

// Deletes the item at the cursor's slot; later items move one slot towards the
// oldest.  The cursor's slot is left as it was.
[[nodiscard]] int db_del(dbcursor* cursor);

// Number of live items, or -1 for a null cursor.
[[nodiscard]] int db_count(dbcursor* cursor);

// When a changed file is written out after an operation.  The recorder flushes
// after every change (unless DB_NOFLUSH); `logpeek` flushes at most once a
// wall-clock second per file.  Chosen once at program start.
enum db_flush_rule {
  DB_FLUSH_EACH_CHANGE = 0,
  DB_FLUSH_ONCE_A_SECOND = 1,
};
void db_set_flush_rule(db_flush_rule rule);
db_flush_rule db_get_flush_rule();
