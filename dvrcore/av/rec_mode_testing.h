// Test access to the record modes.
#pragma once

#include "rec_mode.h"

// Every mode mask, the pre-event channels, the pause, the post-event times
// and the snapshot ring back to their start.
void rec_mode_test_reset();
// The end of a channel's post-event time (seconds), 0 when none runs.
int32_t rec_mode_test_post_end(int ch);
