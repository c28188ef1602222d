// Thread names: each thread of the firmware names itself as it starts, so
// top, ps -L, perf and a debugger tell the threads apart (the simulated
// board's threads carry a "sim_" or "ks_" prefix).
#pragma once

// Names the calling thread (at most 15 characters are kept).  A kernel that
// cannot name threads leaves the name as it was.
void plat_set_thread_name(const char* name);
