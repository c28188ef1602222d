// Test view of the transfer protocol screen: its focus, editors and copy.
#pragma once

#include "main_sysconf.h"

struct table_rec;

// Rows of the screen; TRANS_ROW_BUTTONS is the button row.
enum : int {
  TRANS_ROW_PROTOCOL = 0,
  TRANS_ROW_TCP_PORT = 1,
  TRANS_ROW_UDP_PORT = 2,
  TRANS_ROW_MULTICAST = 3,
  TRANS_ROW_GROUP = 4,
  TRANS_ROW_TTL = 5,
  TRANS_ROW_DDNS_SITE = 6,
  TRANS_ROW_HOST = 7,
  TRANS_ROW_USER = 8,
  TRANS_ROW_PASSWD = 9,
  TRANS_ROW_BUTTONS = 10,
};

struct trans_state {
  int row;            // 0-9, or TRANS_ROW_BUTTONS
  int button;         // 0 "OK", 1 "Cancel"
  bool editing;       // a dropdown of rows 0 and 3 or a spin box is open
  bool site_editing;  // the DDNS site dropdown is open
  bool dropdown_open;
  bool trimbox_open;
  int trimbox_value;  // the open spin box's value (0 when none)
  int trimbox_x;      // the x asked for
  int octet;          // the group octet a spin box edits
  int value_width;
};
trans_state trans_get_state();
// The working copy.
const net_trans_conf& trans_copy();
// The text the value cell of `row` shows now (UTF-16 narrowed to bytes).
const char* trans_value_text(int row);
// Whether `row` is active (white) in the copy's state.
bool trans_row_active(int row);
int trans_row_y(int row);
// The record that carries the screen's focus, for the setup contract.
table_rec* trans_focus_table();
