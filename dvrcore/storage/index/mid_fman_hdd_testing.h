// Test entry points of the recording-disk manager (mid_fman_hdd.h).
#pragma once

#include <string>

// Frees the recording-disk list and the mounted-disk list and clears the
// counts, so that a test can build them again.
void hddman_reset();

// Checks the recording-disk list (under its mutex): the links agree both
// ways, the first entry has no predecessor and the last pointer is the last
// entry; every entry names a partition-3 mount path ("/mnt/hda3") of its
// own, a disk kind and its recording times both set or both HDD_NO_TIME.
// True, or false with the first broken rule in *why.  Tests call it after
// each step that changes the list.
bool hddman_consistent(std::string* why);
