// Test access to the Date/Time/Language screen's state.
#pragma once

#include "main_sysconf.h"
#include "menu_control.h"
#include "menu_date_time_rows.h"

struct date_menu_view {
  int row, column;
  bool clock_run;  // the screen's clock flag
  bool changed;    // a date or time edit ended with ENTER
  bool dropdown_open;
  bool dst_editing;
  int dst_field;
  int dst_box_value;  // -1 without a box
  bool popup_open;
  int dropdown_y;  // the open dropdown's y (0 without one)
};

date_menu_view date_menu_state();
const date_time_conf& date_menu_work();
const dt_rows& date_menu_rows();
// The screen OK opens for the time change (null: the reboot popup).
void date_menu_set_reboot_popup(menu_getter getter);
