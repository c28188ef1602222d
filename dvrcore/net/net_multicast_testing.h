// Test-only entries of the multicast sessions (net_multicast.h).
#pragma once

#include <cstdint>

// update_multicast_sessions calls so far and the last value given (-1 before
// the first).
int net_multicast_updates();
int net_multicast_last();
// Times the sockets were (re)opened.
int net_multicast_opens();
// The socket of a channel (-1 while none).
int net_multicast_socket(int ch);
uint16_t net_multicast_seq(int ch);
// Closes the sessions and forgets the counts.
void net_multicast_reset();
