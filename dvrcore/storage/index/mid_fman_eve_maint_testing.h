// Test entry points of the segment maintenance (mid_fman_eve_maint.h).
#pragma once

// Called at the steps of an event-list rewrite: 1 the kept lines written,
// 2 flushed and closed, 3 renamed over the list.  A test ends the process
// there to check that the list survives.
using eve_rewrite_fault_hook = void (*)(int step);
void eve_rewrite_set_fault_hook(eve_rewrite_fault_hook fn);
