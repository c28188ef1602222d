// Disk defect watch: a thread started with the HDD manager reads, once a
// minute, the defect counters the board kernel's IDE layer publishes for
// each disk ("/proc/ide/<disk>/defect", first line "A/B") and posts
// msg_hdd_defect {newly flagged disks, 0, 0} to the controller when a disk
// starts to fail.  A disk (bit = letter - 'a') is flagged by a rise of 10 or
// more of either count in one poll, or by rises in two polls in a row; a
// disk whose counts stop rising drops out at the next poll and is announced
// again when it is flagged later.  Only the mounted IDE disks of the
// mounted-disk list (mid_fman_hdd.h) that have the file are read.
#pragma once

constexpr int HDD_DEFECT_SLOTS = 16;

// Starts the watch thread (never joined).
void start_hdd_defect_watch();
// Fills the counts of every polled disk into the tables (indexed by letter,
// HDD_DEFECT_SLOTS each).
void read_defect_counts(int* count_a, int* count_b);
