// Test-only API of main_controller: only the unit itself and tests include it.
#pragma once

#include "main_controller.h"

// Takes one message (waiting when `wait` is 1) and runs the loop's steps for
// it.  0 when a message was handled, -1 when none was taken.
int controller_dispatch_one(int wait);
// Makes controller_main_loop return after its current message.
void controller_stop_loop();
// Forgets the queue, the registry, the key counts and the key log so that a
// test can call controller_init again.
void controller_reset();
// Copies of one key message now counted as waiting.
int controller_key_count(uint32_t id);
// Registered controls, in dispatch order.
int controller_registry(const control_desc** out, int max);
// The service sequence state (0 to 5).
int controller_service_state();
