// Test-only entries of the live transfer feed (net_xfer.h).
#pragma once

#include <cstdint>

struct xinfo;

// Messages of one id (other than records) that feed_live_frame was given so
// far.
int net_livexfer_fed(uintptr_t id);
// change_xfer_buffer calls so far.
int net_livexfer_buffer_changes();
void net_livexfer_reset();
// The live thread's set-up (once) and one pass of its loop: 1 when it read
// the stop message, else 0.
void net_livexfer_begin();
int net_livexfer_pass();
// Posts the stop message (the thread returns after the messages before it).
void net_livexfer_post_stop();
// Ends the thread start_livexfer_thread started: posts the stop message and
// waits until the thread has returned.  Nothing when none runs.
void net_livexfer_stop();
// A channel's rate state; the states, flags and markers back to their start.
xinfo* net_xinfo(int ch);
void net_xfer_reset_channels();
uint32_t net_xfer_marker_mask();
int net_xfer_marker_countdown();
long net_xfer_frames_sent();
// Complete frames waiting in a channel's queue.
int net_xfer_queued(int ch);
