// What every kind of hourly record index shares (the record database unit
// mid_dbman_cursor.cpp of dvrcore, the Berkeley DB unit of dvrcore_bdb, and
// the walks above both, mid_dbman_api.cpp): hours of times and of index file
// names, the names of a backup's index and the filling of a search result.  The byte forms of keys and items, and the
// index path of an hour, are declared in mid_dbman_api.h and live in this
// unit too; where the builds differ, these ask rec_index_ext.
#ifndef DVRCORE_STORAGE_INDEX_MID_DBMAN_COMMON_H
#define DVRCORE_STORAGE_INDEX_MID_DBMAN_COMMON_H

#include <cstddef>
#include <cstdint>

#include "mid_dbman_api.h"

// Seconds of an hour file.
constexpr uint32_t REC_INDEX_HOUR = 3600;
// The last microsecond of a second (a key just before the next second).
constexpr uint32_t REC_INDEX_MAX_USEC = 999999;

// The start of the hour of `t`.
inline uint32_t rec_index_hour_of(uint32_t t) { return t - t % REC_INDEX_HOUR; }

// Hour of an index path "<folder>/<hour>.<ext>"; the hour of `fallback` when
// the name holds no number.
uint32_t rec_index_hour_of_path(const char* path, uint32_t fallback);

// The path an open names: with a time the index of its hour on the disk of
// `prefix` (rec_index_path), with 0 `prefix` itself.  0, or -1 when it does
// not fit.
int rec_index_open_path(const char* prefix, uint32_t time, char* out, size_t size);

// The index path of a backup stream file: the extension of the file name
// (from the last dot of the name) is replaced by "." rec_index_ext(), or
// that is appended.  0, or -1 when it does not fit.
int rec_index_backup_path(const char* path, char* out, size_t size);

// A search result from an item's key and data.
void rec_index_fill_dbkey(const rec_index_key& k, const rec_index_record& d, dbkey* out);

#endif  // DVRCORE_STORAGE_INDEX_MID_DBMAN_COMMON_H
