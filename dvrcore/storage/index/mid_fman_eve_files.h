// Segment queries: questions that span the hours of a recording disk.
//
// Until they walk the segment lists (mid_fman_eve_list.h), the queries below
// look at the index files of the one disk they are asked about.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mid_dbman_api.h"

// The first (oldest) or last (newest) index record of a channel of `mask` on
// the disk named by the first 8 characters of `prefix`, over all its hours:
// its key and stream offset (either may be null).  0 or -1.
int get_hdd_first_item(uint32_t mask, const char* prefix, rec_index_key* key, uint64_t* offset);
int get_hdd_last_item(uint32_t mask, const char* prefix, rec_index_key* key, uint64_t* offset);

// The next (FORWARD_IFRAME: the nearest hour after the hour of `ref_time`)
// or previous (BACKWARD_IFRAME: the nearest hour not after the hour of
// `ref_time` whose newest record is not after `ref_time`) hour file that
// holds a record of a channel of `mask`, on the disk named by the first 8
// characters of `path`.  On success `path` becomes that hour's index path
// ("%s/%ld.db2": the partition-1 folder and the hour's start; at most
// path_size bytes), *start_time the time of the hour's first record, and the
// result is 0; else -1 (also for any other direction).
int search_next_file(uint32_t mask, uint32_t ref_time, int32_t* start_time, char* path, size_t path_size,
                     int direction);
