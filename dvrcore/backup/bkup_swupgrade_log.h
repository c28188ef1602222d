// The system-log entry of a staged upgrade, in a unit of its own: the
// earlier build (dvrcore_bdb) writes none.
#pragma once

// Writes entry 18 "System Upgrade" (dvrcore_bdb: nothing, 0).  0 or -1.
int swupgrade_log_staged();
