// Test-only entries of the live transfer feed (net_livexfer.h).
#pragma once

#include <cstdint>

// Messages of one id (other than records) that feed_live_frame was given so
// far.
int net_livexfer_fed(uintptr_t id);
// change_xfer_buffer calls so far.
int net_livexfer_buffer_changes();
void net_livexfer_reset();
