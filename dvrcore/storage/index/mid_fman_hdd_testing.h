// Test entry points of the recording-disk manager (mid_fman_hdd.h).
#pragma once

// Frees the recording-disk list and the mounted-disk list and clears the
// counts, so that a test can build them again.
void hddman_reset();
