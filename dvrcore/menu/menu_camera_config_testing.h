// Test access to the Camera Configuration screen's working state.
#pragma once

#include "main_sysconf.h"
#include "menu_page.h"

// The working copy (16 cameras) while the screen is open.
camera_cam* camera_config_work();
// The page shown (0 cameras 1-8, 1 cameras 9-16).
int camera_config_page();
// The screen's simple table (focus row and column, rows).
table_rec* camera_config_table();
