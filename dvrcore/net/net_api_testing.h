// Test-only entries of the network control (net_api.h).
#pragma once

// restart_dvrserver(n) requests so far, for n 0 and 1.
int get_dvrserver_restarts(int n);
