// The kind of file under the hourly record index: what the .db2 record
// database files of dvrcore (mid_dbman_cursor.cpp) and the Berkeley DB
// btrees of dvrcore_bdb (dvrcore/bdb/bdb_index.cpp, linked in its place) do
// each in their own way.  The walks above them (the I-frame searches across
// hour files, the sizes, the trimming, the recorded-seconds estimate, and
// the reads item by item, mid_dbman_api.cpp) are written once, against this
// and against the opens and changes of mid_dbman_api.h, which the kind's unit
// defines too (dvr_db_open, dvr_db_rdopen, dvr_db_rdopen_verified,
// dvr_db_close, db_insert_record, dvr_db_put_current, dvr_db_del_current, and
// the file names).
#pragma once

#include <cstdint>

#include "mid_dbman_api.h"

// One index item as read.
struct rec_index_item {
  rec_index_key k;
  rec_index_record d;
};

// Opens the existing index of the hour of `time` on the disk named by the
// first 8 characters of `prefix` (with time 0 the file `prefix`) for a
// search; null when it is missing or cannot be opened.
dbcursor* rec_index_open_hour(const char* prefix, uint32_t time);

// Which item a read takes.
enum class rec_index_at {
  first,  // the oldest
  last,   // the newest
  next,   // the one after the cursor's
  prev,   // the one before the cursor's
};

// Reads that item; the cursor moves to it.  0, or -1 when there is none (an
// empty file, the end in that direction) or it cannot be read.
int rec_index_read(dbcursor* cursor, rec_index_at at, rec_index_item* it);

// Puts the cursor on the first item after `key` (forward) or the last item
// before it (backward) and reads it; with `inclusive` an item equal to the
// key counts.  0, or -1 when there is none.
int rec_index_seek(dbcursor* cursor, const rec_index_key& key, bool fwd, bool inclusive, rec_index_item* it);

// The order of keys in the kind's files: below 0 when a comes first, 0 when
// they are equal, above 0 when b comes first.
int rec_index_compare(const rec_index_key& a, const rec_index_key& b);

// What the kinds answer differently from the same walk.
struct rec_index_rules {
  // The file's name in the searches' trace "Can't Open a %s(%s)" (the
  // accumulated sizes and the estimate always say "DB").
  const char* open_failure_noun;
  // db_get_Iframe traces the hour's path when it finds no file to start in.
  bool trace_no_first_file;
  // Backward, db_get_accu_size takes the channel's last item before
  // (seconds, 0); else its last item at or before it.
  bool size_before_the_second;
  // db_get_accu_size_new keeps a negative size as the item holds it; else
  // it gives 0.
  bool negative_sizes;
  // The recorded-seconds range also stays inside the hour the file's name
  // gives: a start at or before the hour's start counts from the file's
  // first item, an end at or after the hour's end up to its last.
  bool estimate_within_named_hour;
};
const rec_index_rules& rec_index_kind_rules();
