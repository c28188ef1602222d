// Test-only entries of the network control (net_api.h).
#pragma once

// The pause state: -1 before the first request, then 1 paused or 0 running.
int net_pause_state();
// Forgets the pause state (-1 again).
void net_pause_reset();
// restart_dvrserver(n) requests so far, for n 0 and 1.
int get_dvrserver_restarts(int n);
