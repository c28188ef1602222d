// Test entry points of the segment lists (mid_fman_eve_list.h).
#pragma once

// Frees every segment and returns to the state before the first build.
void evelist_reset();
