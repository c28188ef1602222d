// Test access to the player task.
#pragma once

#include "play_stream.h"

// Starts a player task on the frame queue and the black-screen queue (-1
// when one runs already).
int play_test_start(io_queue* frames, msg_queue* bs_q);
// Ends the running task: wakes it from its semaphore and the frame queue, and
// calls `unblock` (may be null) between tries so a test can free a decoder
// write that blocks.  The command slot is free afterwards.
void play_test_stop(void (*unblock)());
bool play_test_running();
