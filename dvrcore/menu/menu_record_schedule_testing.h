// Test view of the Record Schedule screen's state.
#pragma once

#include <cstdint>

#include "main_sysconf.h"

struct record_schedule_view {
  int camera;       // the current camera
  int row, column;  // the focus
  int popup_open;   // the copy popup is open
  // geometry set when the screen opened
  int cam_row_h, header_h, day_row_h, legend_h, grid_top;
};
record_schedule_view record_schedule_state();
// The working copy (valid while the screen is open).
const schedule_conf* record_schedule_work();
// Whether the three bitmaps are loaded.
bool record_schedule_bitmaps_loaded();
// Moves the focus to (row, column) as a key would (old plain, new focused).
void record_schedule_set_focus(int row, int column);
