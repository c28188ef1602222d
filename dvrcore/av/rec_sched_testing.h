// Test access to the schedule windows.
#pragma once

#include <cstdint>
#include <vector>

#include "rec_sched.h"

struct sched_window_call {
  int32_t t;
  int next;
};
// The calls calc_sched_window received since the last clear (oldest
// first); clear forgets them.
std::vector<sched_window_call> sched_window_calls(bool clear);
