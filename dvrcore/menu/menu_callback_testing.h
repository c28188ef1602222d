// Test view of the call-back screen: its focus, editors and copy.
#pragma once

#include "main_sysconf.h"

struct table_rec;

// Rows of the screen; CALLBACK_ROW_BUTTONS is the button row.
enum : int {
  CALLBACK_ROW_ONOFF = 0,
  CALLBACK_ROW_IP = 1,
  CALLBACK_ROW_PORT = 2,
  CALLBACK_ROW_RETRY = 3,
  CALLBACK_ROW_BUTTONS = 4,
};

struct callback_state {
  int row;     // 0-3, or CALLBACK_ROW_BUTTONS
  int button;  // 0 "OK", 1 "Cancel"
  bool editing;
  bool dropdown_open;
  bool trimbox_open;
  int trimbox_value;  // the open spin box's value (0 when none)
  int trimbox_x;      // the x asked for
  int octet;
  int value_width;
};
callback_state callback_get_state();
const net_callback_conf& callback_copy();
// The text the value cell of `row` shows now (UTF-16 narrowed to bytes).
const char* callback_value_text(int row);
bool callback_row_active(int row);
// The record that carries the screen's focus, for the setup contract.
table_rec* callback_focus_table();
