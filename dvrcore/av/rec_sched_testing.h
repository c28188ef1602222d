// Test access to the schedule windows and the time code.
#pragma once

#include "rec_sched.h"

// No windows anywhere, no edge pending, no time-code base.
void rec_sched_test_reset();
// The windows the recorder thread took last (16 entries).
void rec_sched_test_taken(sched_window* out);
