// Hourly segments of the recording disks: which hours are recorded where.
//
// Only the step from one hour file to the next is here yet: the segment
// lists themselves (built from the ".eve" lists of every recording disk) come
// with the recording-disk list.  Until then the step looks at the index files
// of the one disk it is asked about.
#pragma once

#include <cstddef>
#include <cstdint>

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
