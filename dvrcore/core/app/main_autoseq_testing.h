// Test-only access to the auto-sequence threads.
#pragma once

// Sequence threads alive now (live and spot-out).
int autoseq_threads();
// Asks every sequence to stop and waits (real time, up to `timeout_ms`) until
// no sequence thread is alive.  Sleeping threads must be able to wake (a fake
// clock advanced or released).  0, or -1 on time-out.
int autoseq_stop_all(unsigned timeout_ms);
