// Test access to the Screen Setup screen's working state.
#pragma once

#include "main_sysconf.h"

struct screen_setup_view {
  int row;     // focus row: 0-1 cameras, 2-4 the values, 5 the buttons
  int col;     // focus column
  int camera;  // the current camera (0-15)
  bool spin_open;
  bool popup_open;
};
screen_setup_view screen_setup_inspect();
// The edited copy while the screen is open.
screen_cam* screen_setup_work();
