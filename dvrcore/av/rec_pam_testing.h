// Test access to the pre-event buffer: a smaller ring, its fill, and ending
// its threads.
#pragma once

#include <cstdint>

#include "rec_pam.h"

// Ring size and high-water marks for the next pam_init (0 = the defaults).
// The high mark must leave room for one more record (0x8014 bytes) below the
// size, the low mark lie below the high one.
void pam_test_set_ring(uint32_t size, uint32_t high, uint32_t low);

// With `off`, pam_init makes no buffer (as without a disk): pam_put hands
// everything to the writer.  For tests of the road up to the buffer.
void pam_test_set_off(bool off);

struct pam_ring_fill {
  int32_t write_offset;
  int32_t used;
};
pam_ring_fill pam_test_ring();
// Seconds of delay now.
int32_t pam_test_window();
// Waits (real time, up to `ms`) until every message put has been handled,
// pam_task waits for the next one and the finish thread is idle.  0, or -1
// on time-out.
int pam_test_idle(int ms);
// Ends both threads after the messages already queued, releases what the
// buffer holds, closes the ring and forgets the queue: pam_put goes to the
// writer until the next pam_init.
void pam_test_reset();
// Waits (real time, up to `ms`) until pam_task has handled every message put
// and waits for the next one (the finish thread may still be at work).
int pam_test_taken(int ms);
