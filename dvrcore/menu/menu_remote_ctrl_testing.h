// Test access to the Remote Control Device screen's working state.
#pragma once

#include "main_sysconf.h"

// Focus areas.
enum remote_ctrl_area : int { REMOTE_AREA_DEVICE = 0, REMOTE_AREA_TABLE = 1, REMOTE_AREA_REMOCON = 2 };

struct remote_ctrl_view {
  int area;         // remote_ctrl_area (the table's area also holds the button row)
  int remocon_pos;  // 1 the on/off cell, 2 the ID cell
  int cur_row;      // 1 the table's data row, 2 the button row, 3 a line
  int cur_col;      // the table column, or the button (0 OK, 1 Cancel)
  int edit_id;      // the keyboard ID being edited
  bool editor_open;
};
remote_ctrl_view remote_ctrl_inspect();
// The working copy while the screen is open.
remote_control_conf* remote_ctrl_work();
