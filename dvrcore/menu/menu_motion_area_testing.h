// Test access to the motion area editor.
#pragma once

#include <cstdint>

// The editor's state.
struct md_state_view {
  bool open;
  bool menu_shown;
  int menu_item;
  int mode;  // 0 single cell, 1 quarter, -1 none chosen yet
  int row, col;
  const uint8_t* grid;  // the edited copy
};
md_state_view md_state();
