// Test-only entries of the network control (net_api.h).
#pragma once

// The pause state: -1 before the first request, then 1 paused or 0 running.
int net_pause_state();
// Ends every thread the network start-up started (server, sessions, link
// watch), forgets the pause state and the link set-up's state; 0, or -1 when
// a thread did not end within a minute.
int net_threads_stop();
// restart_dvrserver(n) requests so far, for n 0 and 1.
int get_dvrserver_restarts(int n);
