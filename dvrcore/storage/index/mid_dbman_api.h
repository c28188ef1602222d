// Hourly record index: for every hour of recording on a recording disk one
// record database file "%.8s1/%d.db2" on the disk's first partition (the
// disk's mount prefix, partition digit 1, the hour's start in seconds since
// 1970).  It is a sorted, growing file with 8-byte keys and 16-byte data: one
// item per recorded video I-frame and one end item when the stream file is
// closed.  The index of a native backup (a ".db2" beside each ".bu") has the
// same layout.  (The dvrcore_bdb program keeps the same items in Berkeley DB
// files "%.8s1/%d.db": the opens, the item-by-item operations and the file
// names below are the kind of file's own (mid_dbman_cursor.h), the searches
// and sums are one code over both; names that depend on the kind are asked of
// rec_index_ext and is_db_file_name below.)
//
// The recorder's writer is the only caller that creates an hour file; the
// player, the searches, the probes and the backup estimates open existing
// files only, so a missing hour is "not found" and no empty file is ever left
// behind on a recording disk or a backup medium.
//
// Every function closes the cursors it opened before it returns.  The writer
// adds items through its own cursor while readers search the same hour: each
// operation is serialised by the record database engine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mid_dbman_qyvdb.h"

// Item key: the I-frame's time.  Stored as two little-endian words, seconds
// first; compared seconds first, then microseconds.
struct rec_index_key {
  uint32_t sec;
  uint32_t usec;
};
static_assert(sizeof(rec_index_key) == 8, "rec_index_key is 8 bytes");

// Item data.  Stored as four little-endian words: channel, accumulated size,
// offset low word, offset high word.
struct rec_index_record {
  uint32_t channel;    // 0..15; REC_INDEX_END_CHANNEL for the end item
  uint32_t accu_size;  // the channel's accumulated data size at this I-frame
  uint64_t offset;     // offset of the I-frame's packet in the disk's MPEG_STREAM
};
static_assert(sizeof(rec_index_record) == 16, "rec_index_record is 16 bytes");
static_assert(offsetof(rec_index_record, offset) == 8, "rec_index_record layout");

constexpr uint32_t REC_INDEX_END_CHANNEL = 0xFFFF;
constexpr int REC_INDEX_KEY_SIZE = 8;
constexpr int REC_INDEX_DATA_SIZE = 16;

// One result of the I-frame searches: five 32-bit words.
struct dbkey {
  uint32_t channel;  // the item's channel word
  uint32_t sec;
  uint32_t usec;
  uint32_t offset_lo;  // stream offset, low word first
  uint32_t offset_hi;
};
static_assert(sizeof(dbkey) == 20, "dbkey is 20 bytes");
inline uint64_t dbkey_offset(const dbkey& k) { return static_cast<uint64_t>(k.offset_hi) << 32 | k.offset_lo; }

// Search directions.
constexpr int FORWARD_IFRAME = 21;
constexpr int BACKWARD_IFRAME = 29;

// Byte forms of a key and a record as the files hold them.
void rec_index_encode_key(const rec_index_key& k, uint8_t out[REC_INDEX_KEY_SIZE]);
void rec_index_decode_key(const uint8_t in[REC_INDEX_KEY_SIZE], rec_index_key* k);
void rec_index_encode_record(const rec_index_record& r, uint8_t out[REC_INDEX_DATA_SIZE]);
void rec_index_decode_record(const uint8_t in[REC_INDEX_DATA_SIZE], rec_index_record* r);

// Seconds of a minus seconds of b when they differ, else microseconds of a
// minus microseconds of b.
int32_t rec_index_key_diff(const rec_index_key& a, const rec_index_key& b);

// True when the item's channel matches the mask: the bit numbered by the low
// byte of its channel word is set (the end item never matches).
bool rec_index_match(uint32_t mask, uint32_t channel);

// Path of the index of the hour of `time` on the disk named by the first 8
// characters of `prefix`: "%.8s1/%d.db2".  -1 when it does not fit.
int rec_index_path(const char* prefix, uint32_t time, char* out, size_t size);

// Opens the index of the hour of `time` on the disk of `prefix`, or with time
// 0 the file `prefix` itself.  With create 1 a missing file is created as an
// empty sorted index (the writer); with 0 a missing file gives null.
dbcursor* dvr_db_open(const char* prefix, uint32_t time, int create);

// Opens an existing index file by path for reading (a missing file gives
// null).  Its header decides how it is kept.
dbcursor* dvr_db_rdopen(const char* path);

// Closes a cursor of the two opens above.  Null does nothing.
int dvr_db_close(dbcursor* cursor);

// Adds an item in key order (equal keys keep the order of adding).  0 or -1.
[[nodiscard]] int db_insert_record(dbcursor* cursor, const rec_index_key* key, const rec_index_record* data);

// Up to `max` I-frame items whose channel matches `mask`, strictly after
// (FORWARD_IFRAME) or strictly before (BACKWARD_IFRAME) the given time, in
// the direction's order, from the hour files of the disk named by the first
// 8 characters of `prefix`: the search goes on into the next (previous) hour
// file of the same disk (search_next_file) until `max` items are found or no
// further file exists.  Returns the number of items written to `out`.
int db_get_Iframe(uint32_t mask, const char* prefix, uint32_t sec, uint32_t usec, int direction, int max, dbkey* out);

// The same search inside one named file (a backup's index): the path's
// extension (from the last '.' after the last '/') is replaced by ".db2", or
// ".db2" is appended when it has none.  Never crosses into another file.
int db_get_Iframe_file(uint32_t mask, const char* path, uint32_t sec, uint32_t usec, int direction, int max,
                       dbkey* out);

// The step into the adjacent hour file of the disk of `prefix` that holds
// one of the mask's channels, after (forward) or before (backward) the hour of
// the key's second.  On success *cursor (closed first when set) is a cursor on
// that file, keybuf/databuf its first (forward) or last (backward) item, and
// the result 0; on failure *cursor is null and the result -1.
int db_get_next_file(const char* prefix, uint32_t mask, const rec_index_key* key, int direction, dbcursor** cursor,
                     rec_index_key* keybuf, rec_index_record* databuf);

// Deletes, from the index of the key's hour, every item whose key is not
// below the given key (newest first, so nothing else moves).  0 after
// trimming (also when nothing was below), -1 when the hour's file is missing,
// cannot be opened or is empty.
[[nodiscard]] int dvr_db_delete_db_record(const char* prefix, const rec_index_key* key);

// Accumulated data size of the channel's first item at or after (forward)
// the time, or of its last item at or before it (backward), in that hour's
// index; a backward time exactly on an hour's start reads the hour before
// (the end of a range on the hour).  -1 when there is none, -2 when the file
// cannot be opened.  Sizes are signed 32-bit values.
int32_t db_get_accu_size(int channel, const char* prefix, uint32_t seconds, int direction);

// For every channel of the mask: sizes[channel] and times[channel] of its
// first item at or after (forward) the time, or its last item before it
// (backward), in that hour's index; a negative size is taken as 0.  Every
// entry of sizes (n of them) starts at -1.  0 when every channel of the mask
// was found, else -1.
int db_get_accu_size_new(uint32_t mask, const char* prefix, int32_t* sizes, int n, uint32_t seconds, int32_t* times,
                         int direction);

// Adds to seconds_per_channel[channel] (16 entries) an estimate, in
// 30-second windows, of the seconds each channel of the mask was recorded
// between `from` and `to` inside one index file.  0, or -1 when the file
// cannot be opened or read.
int db_get_ch_record_time(uint32_t mask, const char* path, int32_t* seconds_per_channel, uint32_t from, uint32_t to);

// --- item by item, on a cursor of the opens above
//
// Callers read and change an open index only through these, never through
// the record database engine itself: the dvrcore_bdb program keeps its index
// in another kind of file behind the same dbcursor pointer.
//
// Reading: the first (oldest), last (newest), next or previous item; the
// cursor moves to it.  0, or -1 when there is no such item (empty file, the
// end in that direction) or it cannot be read.
int dvr_db_get_first_record(dbcursor* cursor, rec_index_key* key, rec_index_record* data);
int dvr_db_get_last_record(dbcursor* cursor, rec_index_key* key, rec_index_record* data);
int dvr_db_get_next_record(dbcursor* cursor, rec_index_key* key, rec_index_record* data);
int dvr_db_get_prev_record(dbcursor* cursor, rec_index_key* key, rec_index_record* data);
// Rewrites the data of the item last read.  0 or -1.
[[nodiscard]] int dvr_db_put_current(dbcursor* cursor, const rec_index_record* data);
// Deletes the item last read; the previous item is then read with
// dvr_db_get_prev_record.  The cursor must come from dvr_db_open (a reading
// open may refuse changes).  0 or -1.
[[nodiscard]] int dvr_db_del_current(dbcursor* cursor);

// Opens an index that came from outside (a backup medium) for reading, after
// checking that its structure can be walked safely.  Null when it is missing
// or fails the check.
dbcursor* dvr_db_rdopen_verified(const char* path);

// --- what index files are called
//
// The index kind decides the hour files' extension and how index files are
// recognised; every unit that names or looks for them asks here.

// Extension of hour files and backup indexes, without the dot ("db2").
const char* rec_index_ext();
// True for the name of an index file ("<hour>.db2"): the name contains ".db2".
bool is_db_file_name(const char* name);
// True for every file the index keeps on a recording disk: index files and
// any copy it moved out of the way; erasing a disk removes them all.
bool rec_index_owns_file(const char* name);
// True when index files written by older firmware are brought to the current
// form by the converter program ("DBconv") when disks are listed and media
// searched.
bool rec_index_has_converter();
