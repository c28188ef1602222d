// Test access to the PTZ Device screen's working state.
#pragma once

#include "main_sysconf.h"
#include "menu_page.h"

// The working copy while the screen is open.
ptz_dev_conf* ptz_dev_work();
// The page shown (0 cameras 1-8, 1 cameras 9-16).
int ptz_dev_page();
// The screen's table (focus row and column; the button row is row_count,
// where cur_col 0 is the serial-mode cell, 1 the page button, 2 OK, 3
// Cancel).
table_rec* ptz_dev_table();
// Whether a table editor (dropdown or ID spin box) or the serial-mode
// dropdown is open, and the open dropdown's top row (y) when one is.
bool ptz_dev_editing();
int ptz_dev_dropdown_y();
