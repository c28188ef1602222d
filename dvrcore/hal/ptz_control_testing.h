// Test-only access to PTZ control (ptz_control.h).
#pragma once

// Joins the PTZ receive task, which ends once the port was shut down (call
// mid_serial_shutdown first), and forgets the held-key counter, the acknowledgement, the
// click-to-position request and the loop-back store, so that ptz_init can
// run again.
void ptz_control_shutdown();
// The held-key counter.
int ptz_held_count();
// 1 while a click-to-position request waits for its report.
int ptz_power_pending();
