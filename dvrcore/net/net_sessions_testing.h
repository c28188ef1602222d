// Test-only entries of the session thread (net_sessions.h).
#pragma once

#include "net_sessions.h"

// For tests that run session_begin and session_pass on their own thread:
// messages kept back while the channel was full, and the read set.
int net_sessions_backlog();
const net_fdset& net_sessions_fdset();
