// Test view of the IP settings screen: its focus, editors, popups and copy.
#pragma once

#include <cstdint>

#include "main_sysconf.h"

struct table_rec;

// Rows of the screen; IPSET_ROW_BUTTONS is the button row.
enum : int {
  IPSET_ROW_MODE = 0,
  IPSET_ROW_BANDWIDTH = 1,
  IPSET_ROW_ADMIN_PASSWD = 2,
  IPSET_ROW_USER_PASSWD = 3,
  IPSET_ROW_IP = 4,
  IPSET_ROW_GATEWAY = 5,
  IPSET_ROW_SUBNET = 6,
  IPSET_ROW_DNS = 7,
  IPSET_ROW_ADSL_ID = 8,
  IPSET_ROW_ADSL_PASSWD = 9,
  IPSET_ROW_BUTTONS = 10,
};

// Which popup is open (at most one).
enum class ipset_popup : uint8_t { none, warning, wait, progress, failure, success };

struct ipset_state {
  int row;     // 0-9, or IPSET_ROW_BUTTONS
  int button;  // 0 "OK", 1 "Cancel"
  bool editing;
  bool dropdown_open;
  bool trimbox_open;
  bool entry_open;  // a password digit entry
  int octet;        // the octet a spin box edits
  int entry_count;  // digits typed in the entry
  ipset_popup popup;
  int first_y;      // the first row's y
  int value_width;  // the value column's width
};
ipset_state ipset_get_state();
// The working copy (the copy of m_network.m_mode the screen edits).
const net_mode_conf& ipset_copy();
// The text the value cell of `row` shows now (UTF-16 widened to bytes).
const char* ipset_value_text(int row);
// Whether the value cell of `row` is active (white) in the copy's mode.
bool ipset_row_active(int row);
// The y of `row`'s top, with the group gaps.
int ipset_row_y(int row);
// The record that carries the screen's focus (cur_row, cur_col = button on
// the button row, row_count 10), for the setup contract.
table_rec* ipset_focus_table();
