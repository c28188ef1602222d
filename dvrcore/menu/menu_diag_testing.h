// Test access to the diagnostics screen: the console line reader and the
// reboot popup can be replaced, the screen's state read, and the watchdog
// followed.
#pragma once

#include <cstdint>

#include "menu_control.h"
#include "menu_diag.h"

// Reads one console line (at most size - 1 bytes and a NUL) into `buf`:
// its length, or -1 at the end of input or on a read error.
using diag_console_reader = int (*)(char* buf, int size);
// Null: the standard input again.
void diag_set_console_reader(diag_console_reader reader);
// Null: get_reboot_popup_menu again.
void diag_set_reboot_popup(menu_getter getter);

struct diag_state {
  int cur_row;
  int button;  // 0 "CPU TEST", 1 "Exit"
  int row_count;
  bool front;
  bool auto_run;
  bool cdrom;
  bool popup;
  bool running;
  uint64_t activity_ms;  // 0: no test waits
  int result[DIAG_ROWS];
  char row6_name[20];
  char row0_name[20];
};
diag_state diag_get_state();
// Passes of the watchdog's check so far (to follow it with a manual clock).
uint64_t diag_watchdog_ticks();
// Whether the watchdog thread was started (it never ends).
bool diag_watchdog_started();
