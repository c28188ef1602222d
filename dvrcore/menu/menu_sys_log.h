// "System Log" and "Event Log" (System -> "System Log" / "Event Log"): two
// read-only viewers of the system log and the event log, eight entries a
// page, newest first, with "First", "Prev", "Next", "Last" and "Exit".
//
// Opening a viewer loads the whole log into its cache once (entries written
// while it is open appear at the next opening) and shows the newest page;
// paging reads the cache only.  Pages are aligned on the number of entries:
// the oldest page holds the remainder.  The scroll bar's thumb shows the
// page (the newest at the top).  While a viewer is open the microcontroller
// is told so (command 0x2F {1}, {0} when it closes).  The viewers edit,
// write and announce nothing.
//
// Threads: the main thread only (screen callbacks).
#pragma once

#include "main_msg.h"
#include "menu_control.h"

menu_desc* get_sys_log_menu();
menu_desc* get_event_log_menu();

// The System Log viewer's callbacks and its page refill (the Event Log
// viewer runs the same code over its own log and statics).
void sys_log_initfunc();
void event_log_initfunc();
void draw_system_log_menu();
// Moves to the page of button `button` (0 First, 1 Prev, 2 Next, 3 Last) of
// the viewer now open and redraws the list and the scroll bar.
void refresh_system_log_table(int button);
