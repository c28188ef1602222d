// Test-only API of the PTZ popup: only the unit itself and tests include it.
#pragma once

// What the popup sends, replaceable by a test (null fields: the program's
// own ptz_cmd, ptz_key_delay).
struct ptz_popup_ops {
  int (*cmd)(int channel, int cmd, int param, int mode);
  void (*key_delay)();
};
// Null: the program's own.
void ptz_popup_set_ops(const ptz_popup_ops* ops);

struct ptz_popup_view {
  int cur_col;          // 0 Preset, 1 Camera Menu, 2 Exit
  int cam_menu_usable;  // the current camera has its own menu
  int cell_x[3];
  int y;
  int exit_width;
};
ptz_popup_view ptz_popup_inspect();
