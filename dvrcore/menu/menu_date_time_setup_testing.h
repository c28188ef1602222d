// Test view of the battery-failure screen: its rows, focus, editors and
// the values OK applies.
#pragma once

#include <cstdint>

#include "menu_control.h"

enum : int {
  DTS_ROW_DATE = 0,
  DTS_ROW_TIME = 1,
  DTS_ROW_MODEL = 2,
  DTS_ROW_MAC = 3,
  DTS_ROW_MONITOR = 4,
  DTS_ROW_BUTTON = 5,
};

struct dts_state {
  int row;  // 0-4, or DTS_ROW_BUTTON
  bool clock_editing;
  int clock_field;
  bool mac_editing;
  int mac_byte;
  bool dropdown_open;
  bool confirm_open;
  int model;
};
dts_state dts_get_state();
// The applied date and time (DT_YEAR .. DT_SECOND, menu_search_datetime.h).
const int* dts_applied();
// The MAC copy OK writes.
const uint8_t* dts_mac();
// The text the value cell of `row` shows now (UTF-16 narrowed to bytes).
const char* dts_value_text(int row);
// The reboot popup the confirmation opens (null: the program's own).
void dts_set_reboot_popup(menu_getter getter);
