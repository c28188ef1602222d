// Segment queries: questions that span the hours of the recording disks,
// answered by walking the segment lists (mid_fman_eve_list.h) and probing the
// hourly index files (mid_dbman_api.h).
//
// Times are seconds; a disk is named by the first 8 characters of a path
// ("/mnt/hda3/MPEG_STREAM", "/mnt/hda1").  Channel selections are masks
// (bit n = channel n) or tables of 16 words in which 1 marks a channel.  The
// time offset is the status record's word that get_hdd_status() points to (0
// when none): the day map adds it to hour starts, the size queries subtract it
// from the range they are given and add it back to the start they return.
//
// Every query answers -1 (all ones for a size) when the segment lists were
// never built.  The walks hold the segment-list mutex; the size and time
// queries and search_next_file probe index files while holding it, the
// first/last item forms release it first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mid_dbman_api.h"
#include "mid_util_channels.h"

// A record-time query: the channels and the most rows wanted.
struct record_time_request {
  uint32_t mask;
  uint32_t max_rows;
};
static_assert(sizeof(record_time_request) == 8, "record-time request is two words");

// One row of a record-time table.
struct record_time_row {
  uint32_t channel;
  uint32_t first;  // seconds of the channel's first index record, plus the time offset
  uint32_t last;   // seconds of its last one, plus the time offset
};
static_assert(sizeof(record_time_row) == 12, "record-time row is 12 bytes");

constexpr int RECORD_DAY_MAP = 32;  // bytes of a day map: '1' for a day with recordings, else '0'

// The first (oldest) index record of a channel of `mask` on the disk of
// `prefix`: its key and stream offset (either may be null).  The `_from` form
// starts at the hour of the time in *key (written with the record found).
// The walk finds the disk's first segment holding a channel of the mask and
// probes it and the segments that follow it on the same disk.  0 or -1.
int get_hdd_first_item(uint32_t mask, const char* prefix, rec_index_key* key, uint64_t* offset);
int get_hdd_first_item_from(uint32_t mask, const char* prefix, rec_index_key* key, uint64_t* offset);
// The last (newest) one, from the newest segment backwards; the `_until` form
// starts at the hour of the time in *key.
int get_hdd_last_item(uint32_t mask, const char* prefix, rec_index_key* key, uint64_t* offset);
int get_hdd_last_item_until(uint32_t mask, const char* prefix, rec_index_key* key, uint64_t* offset);

// First and last record times of each channel of the request, from the
// segments that start at or after *lower_bound: a row {channel, first +
// offset, last + offset} for each channel (in channel order) whose first time
// is positive and before its last, at most max_rows (and 16) rows.  The
// number of rows.
int get_record_time_total(const record_time_request* request, record_time_row* rows, const int32_t* lower_bound,
                          int32_t time_offset);

// Adds to seconds[c] the recorded seconds between `from` and `to` of each
// selected channel c whose seconds[c] is still 0, from the segments that
// start at or after `lower_bound`.  The number of those channels that have at
// least a second.
int get_ch_record_time(const int32_t selected[DVR_CHANNELS], int32_t seconds[DVR_CHANNELS], int32_t lower_bound,
                       int32_t from, int32_t to);

// Fills the 32-byte map with '0' and marks with '1' byte (day of month - 1)
// of each local day on which a segment holding a channel of the mask starts
// between `from` and `to`.  0, or -1 (map untouched).
int fill_record_day_map(uint32_t mask, int32_t from, int32_t to, char map[RECORD_DAY_MAP]);

// Bytes one channel recorded between `from` and `to`, from the accumulated
// sizes of its I-frames.  0 for an empty range; -1 before the first build.
int64_t get_ch_data_size(int channel, int32_t from, int32_t to);

// Backup size estimate.  sizes[c] of each selected channel c whose entry is 0
// becomes the bytes it recorded between *from and `to` (others keep their
// entry: a cache the backup screen keeps).  A channel whose data begins at an
// I-frame less than 20 seconds before *from counts from that I-frame, and
// *from moves back to it.  Format 0 (native backup): the total of the
// selected channels plus 3 %; any other (AVI): seconds[] gets the selected
// channels' recorded seconds (entries still 0 are filled) and an AVI header
// estimate is added.  0 for an empty range; -1 before the first build.
int64_t get_ch_data_size_new(const int32_t selected[DVR_CHANNELS], uint64_t sizes[DVR_CHANNELS], int32_t* from,
                             int32_t to, int32_t seconds[DVR_CHANNELS], int format);

// The next (FORWARD_IFRAME: from the hour after the hour of `ref_time`) or
// previous (BACKWARD_IFRAME: from the hour of `ref_time`, taking only hours
// whose newest record is not after `ref_time`) segment that holds a channel of
// `mask`, on the disk named by the first 8 characters of `path`.  Segments of
// other disks are passed over, at most three: the fourth ends the search.  On
// success `path` becomes the hour's index path ("<folder>/<hour>.db2", at most
// path_size bytes), *start_time the hour's first record time, and the result
// is 0; else -1 (also for any other direction).
int search_next_file(uint32_t mask, uint32_t ref_time, int32_t* start_time, char* path, size_t path_size,
                     int direction);
