// Test access to the playback data reader.
#pragma once

#include <cstdint>

#include "play_data_read.h"

// Starts a reader thread on the frame queue and waits until it has set
// itself up (-1 when one runs already).
int drm_test_start(io_queue* frames);
// Ends the running reader (handing back the frames it waits for) and closes
// its file; nothing when none runs.
void drm_test_stop();
bool drm_test_running();
// True while the reader waits, inactive, for a flush.
bool drm_test_waiting();
// The writer's offset in a stream file (REC_OFFSET_NONE: not written) comes
// from `fn` instead of the writer; null gives the writer back.
using rec_offset_source = uint64_t (*)(const char* fname);
void drm_test_set_rec_offset_source(rec_offset_source fn);
// get_play_hour answers `hour` from now on; -1 gives back the reader's own
// answer.
void play_test_set_play_hour(int32_t hour);
