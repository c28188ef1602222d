// Helpers the search screens' tests share: board times written as UTC
// dates, and the harness options of one-channel mode.
#pragma once

#include <ctime>

#include "test_screen_harness.h"

// The UTC calendar time y-m-d hh:mm:ss.
time_t utc(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0);
// The default harness with the one-channel monitoring setting on.
screen_harness_options one_channel_options();
