// Records of the searches by time over the recordings (the recording disks'
// hourly indexes and a native backup's index): the caller's query and the
// stream position a search fills.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mid_dbman_api.h"

// The caller's query: three 32-bit words.
struct search_query {
  uint32_t selection;  // a channel mask, or a channel number for the period lists
  uint32_t day;        // the start of a day, for the day's periods
  uint32_t time;       // seconds: the time searched
};
static_assert(sizeof(search_query) == 12, "search_query is three words");

// A position in a stream file, filled by the stream searches.
struct stream_pos {
  char path[64];      // the stream file ("/mnt/hda3/MPEG_STREAM", or a backup's ".bu" file)
  rec_index_key key;  // the I-frame's time
  uint64_t offset;    // the I-frame's offset in the stream file
};
static_assert(offsetof(stream_pos, key) == 64, "stream_pos layout");
static_assert(offsetof(stream_pos, offset) == 72, "stream_pos layout");
static_assert(sizeof(stream_pos) == 80, "stream_pos is 80 bytes");
