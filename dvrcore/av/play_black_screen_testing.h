// Test access to the black-screen task.
#pragma once

#include "play_black_screen.h"

// Ends the running task (it takes a stop message from its queue) and clears
// the flag.
void black_screen_test_stop(msg_queue* q);
void black_screen_test_clear();
