// The system-log entry of a staged upgrade, in a unit of its own: the
// Berkeley-DB deliverable links a variant that writes none.
#pragma once

// Writes entry 18 "System Upgrade".  0 or -1.
int swupgrade_log_staged();
