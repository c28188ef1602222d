// Test entry points of the disk defect watch (mid_fman_hdd_defect.h).
#pragma once

#include <cstdint>

// Forgets the counts, the pending flags and the announced mask, and takes
// the baseline (as the thread does after its first pause); the earlier
// build only forgets.
void hdd_defect_baseline();
// One poll: judges every polled disk, posts msg_hdd_defect when a disk was
// newly flagged.  Returns the disks flagged by this poll.
uint32_t hdd_defect_poll();
// Polls the watch thread has made since it started.
int hdd_defect_polls();
// Makes a running watch thread end after its current pause and waits (real
// time, at most `ms`) until it has.  0 when it ended.
int hdd_defect_watch_stop(int ms);
