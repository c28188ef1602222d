// Test entry points of the segment lists (mid_fman_eve_list.h).
#pragma once

#include <string>

// Frees every segment and returns to the state before the first build.
void evelist_reset();

// Checks the segment lists (under their mutex): the circular links agree
// both ways and close; every segment names a partition-1 folder
// ("/mnt/hda1") and a disk kind, its hour is an hour start and its first
// record lies in that hour; no hour of a disk has two segments; and the
// segments stand in the order of their first records (equal times: larger
// first offset first).  True, or false with the first broken rule in *why.
// Tests call it after each step that changes the lists.
bool evelist_consistent(std::string* why);
