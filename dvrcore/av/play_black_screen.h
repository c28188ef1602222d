// The black screen: covers a change of playback layout.  A thread of its own
// blanks the OSD, applies the new layout to the multiplexer and the decoder
// windows, waits while the decoder settles and then restores the OSD with
// every playback decoration.
#pragma once

#include <cstdint>

#include "mid_util_queue.h"

constexpr int PLAY_BS_QUEUE = 64;  // messages of the black-screen queue
constexpr uint32_t BS_KIND_PERIOD = 0;

// True from the request of a period until the task has restored the OSD; the
// clock, the OSD and the commands that change the picture wait or draw
// nothing meanwhile.  Any thread.
bool is_black_screen();
// True from a black period's request until the task has drawn the playback
// screen back after it: a command that replaces the screen waits for this,
// so nothing of the playback screen is drawn over what it shows.
bool black_screen_busy();
// Sets the flag and posts {BS_KIND_PERIOD, ms} (waiting for room).  0, -1
// without a queue (the flag is left clear then).
int black_screen_timer(msg_queue* q, uint32_t ms);
// The thread body; args: the msg_queue*.  Never returns in the product.
void* black_screen_task(void* args);
// Starts black_screen_task on the queue.  0, or -1 when it cannot start
// (traced).
int black_screen_start(msg_queue* q);
