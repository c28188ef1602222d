// Test-only API of the PTZ popup and the PTZ function bar: only the units
// themselves and tests include it.
#pragma once

// What the popup and the bar send and save, replaceable by a test (null
// fields: the program's own ptz_cmd, ptz_key_delay, save_sysconf).
struct ptz_bar_ops {
  int (*cmd)(int channel, int cmd, int param, int mode);
  void (*key_delay)();
  int (*save)();
};
// Null: the program's own.  Sets both screens' ops.
void ptz_bar_set_ops(const ptz_bar_ops* ops);

struct ptz_popup_view {
  int cur_col;           // 0 Preset, 1 Camera Menu, 2 Exit
  int cam_menu_usable;   // the current camera has its own menu
  int cell_x[3];
  int y;
  int exit_width;
};
ptz_popup_view ptz_popup_inspect();

struct ptz_function_view {
  int cur_col;  // 0 Preset, 1-3 functions, 4 Exit
  int has_functions;
  int item_x[5];
  int y;
  int flags[3];  // the bar's copy, current camera
};
ptz_function_view ptz_function_inspect();
