// Test-only access to the RS-485 port (mid_serial_rtx.h).
#pragma once

// Stops serial_rx_thread, wakes serial_read callers (-1), closes the port
// and forgets the ring, the assembler state and the initialised flag.
void mid_serial_shutdown();
// Bytes waiting in the ring.
int serial_ring_count();
