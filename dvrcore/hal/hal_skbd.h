// System keyboard on the RS-485 line.
#pragma once

#include "main_msg.h"

// The "skbd" control: its init and handler do nothing.
const control_desc* get_skbd_control();
void skbd_control_init();
int skbd_control_handler(dvr_message* msg);
// Sends a state item to the system keyboard.  0 when no keyboard is set up
// (nothing sent), 1 when sent.
int skbd_send_state(int item, int value);

// --- for tests -----------------------------------------------------------
// The last value given for `item` (-1 when none).
int skbd_last_state(int item);
