// Test-only entries of the session thread (net_sessions.h).
#pragma once

#include "net_sessions.h"

// Asks a running session thread to return after its pass and waits (up to a
// minute) until it has; 0, or -1 when it did not end in time.
int net_sessions_stop();
// Closes both ends of the channel and forgets the read set and the backlog
// (the thread must not run).
void net_sessions_reset();
// For tests that run session_begin and session_pass on their own thread:
// messages kept back while the channel was full, and the read set.
int net_sessions_backlog();
const net_fdset& net_sessions_fdset();
