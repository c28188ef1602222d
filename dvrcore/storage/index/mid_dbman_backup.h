// The index a native backup writes beside each of its stream files: the
// hourly index's file format (mid_dbman_api.h) with one item per video
// I-frame the stream file holds, key {seconds, order} (order 0 for the first
// item of a second, +10,000 for each further one) and data {channel,
// reserved 0, offset of the I-frame's header in the stream file}.  In this
// layer so that the Berkeley DB build, which swaps the layer, writes its own
// index form with the backup's writer unchanged.
//
// One writer (the backup task) per index.
#pragma once

#include <cstddef>
#include <cstdint>

struct dbcursor;

// Creates (or opens) the index of the backup stream file `stream_path`: the
// same path with the index extension in place of the stream file's.  Its
// path goes to `index_path` (`size` bytes).  Null when it cannot be opened.
dbcursor* backup_db_open(const char* stream_path, char* index_path, size_t size);
// Stores one item, written through to the file.  0 or -1.
[[nodiscard]] int backup_db_put(dbcursor* index, uint32_t seconds, uint32_t order, uint32_t channel, uint64_t offset);
// Closes the index, writing out what is still cached.  Null does nothing.
// 0, or -1 when the last write-out failed.
int backup_db_close(dbcursor* index);
