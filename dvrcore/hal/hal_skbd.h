// System keyboard on the RS-485 line: the recorder reports its state to the
// keyboard as numbered state items.
#pragma once

// Sends state item `item` with `value` to the system keyboard.  0.
int skbd_send_state(int item, int value);
