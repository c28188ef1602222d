// Test-only entries of the link set-up (net_connect.h).
#pragma once

// Forgets the flags, the stored address, the first-request flag, the
// network log's write counter and the transfer-mode words.
void net_connect_reset();
// Asks a running watch thread to return after its pass and waits (up to a
// minute) until it has; 0, or -1 when it did not end in time.
int net_watch_stop();
