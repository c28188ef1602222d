// Test access to the Monitoring screen's state.
#pragma once

#include "main_sysconf.h"
#include "menu_control.h"

struct monitoring_view {
  int row, column;
  bool dropdown_open;
  int dropdown_x, dropdown_y, dropdown_width, dropdown_count, dropdown_top;
  bool popup_open;
};

monitoring_view monitoring_state();
const monitoring_conf& monitoring_work();
// The screen a confirmed monitor-output change opens (null: the reboot popup).
void monitoring_set_reboot_popup(menu_getter getter);
