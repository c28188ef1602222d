// The contract every comparing setup screen keeps, run over one screen:
//   - OK without a change posts no 81 and saves nothing;
//   - OK after a change posts exactly {81, category, item, 0} and saves;
//   - MENU with a dropdown open only closes it, a second MENU leaves without
//     writing anything;
//   - UP from the first row focuses the first button, DOWN from the buttons
//     returns to the first row with cur_col 1;
//   - a return from the virtual keyboard keeps the edits made before it.
// A screen's test describes the keys that reach its cells and calls
// run_setup_contract with a harness made with a first disk (the saves go
// there):
//
//   screen_harness_options o; o.first_disk = true; screen_harness h(o);
//   setup_contract c;
//   c.screen = get_ip_settings_menu; c.category = 7; c.item = 0;
//   c.change = {msg_key_enter, msg_key_down, msg_key_enter};
//   c.dropdown = {msg_key_enter};
//   run_setup_contract(h, c);
#pragma once

#include <cstdint>
#include <vector>

#include "menu_control.h"
#include "test_screen_harness.h"

struct setup_contract {
  menu_getter screen = nullptr;
  int category = 0;  // what OK announces
  int item = 0;
  int buttons = 2;  // OK is the last but one
  // Whether OK after a change announces it with 81 (a screen whose apply
  // function restarts services instead saves without announcing).
  bool announces = true;
  // Keys from the screen as it opens that change one value of the working
  // copy and end with no editor open.
  std::vector<uint32_t> change;
  // Keys from the screen as it opens that leave a dropdown open (empty: the
  // screen has none).
  std::vector<uint32_t> dropdown;
  // Keys from the screen as it opens that open the virtual keyboard (empty:
  // the screen has none).
  std::vector<uint32_t> keyboard;
  // The focus column of the first row's value (cur_col after DOWN from the
  // buttons).
  int first_column = 1;
  // The record carrying the focus of a screen without a table list (null:
  // the screen's tables[0]).
  table_rec* (*focus)() = nullptr;
};

// Runs every clause above (each from a fresh opening over a stand-in
// parent screen); failures are reported through gtest.
void run_setup_contract(screen_harness& h, const setup_contract& c);
