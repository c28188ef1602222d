// The board tests of the diagnostics screen's rows (menu_diag.h's
// diag_tests), run on the controller's main thread: each ends in
// diag_set_result.  Built: the key input test (row 1: the panel's keys in a
// fixed order, each within 3 s of the last; the indicators lit from FF to
// the end), the alarm inputs in order and the four outputs (row 2), the
// beeper (row 3), the RS-485 loop-back (row 4) and the optical drive (row 6).  Rows without
// a test here answer nothing yet.
#pragma once

#include "menu_diag.h"

// The table the diagnostics screen uses by default.
const diag_tests* diag_board_tests();

// Row 6: the optical drive test behind a message popup, then the backup
// staging folder of the first disk emptied whatever the outcome.
void diag_sub_ide_test();

// The RS-485 loop-back (the port's test plug sends every byte back): one try
// sends {A0 ... A8} at 9600 8N1 and compares the first 8 bytes of the frame
// that came back, 1 when equal; the test makes nine tries and stops at the
// first failing one.  1 pass, 0 fail.
int rs485_loop_try();
int rs485_test();

// USB: the first USB device of a kind (STORAGE_KIND_USB_HDD or _MEM) is
// mounted, a 9-byte file "<mount>/diag" written and read back, copied to
// "<mount>/diag_" and read again; both files removed on success, the device
// detached on every way out.  1 pass, 0 fail.  usb_test runs both kinds: 0
// both passed, 1 the memory stick failed, 2 the disk failed, 3 both.
int usb_storage_test(int kind);
int usb_test();
