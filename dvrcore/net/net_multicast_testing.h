// Test-only entries of the multicast sessions (net_multicast.h).
#pragma once

// update_multicast_sessions calls so far and the last value given (-1 before
// the first).
int net_multicast_updates();
int net_multicast_last();
void net_multicast_reset();
