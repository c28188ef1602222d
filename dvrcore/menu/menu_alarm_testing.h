// Test access to the Alarm Detection Setup screen's working state.
#pragma once

#include "main_sysconf.h"
#include "menu_page.h"

struct popup_rec;

// The working copy (16 sensors) while the screen is open.
alarm_sensor* alarm_work();
// The page shown (0 sensors 1-8, 1 sensors 9-16).
int alarm_page();
// The screen's simple table (focus row and column, rows).
table_rec* alarm_table();
// The open chooser (null: none).
popup_rec* alarm_chooser();
