// Test-only API of the PTZ preset screens: only the unit itself and tests
// include it.
#pragma once

// What the screens send and save, replaceable by a test (null fields: the
// program's own ptz_cmd, ptz_key_delay, save_sysconf).
struct ptz_preset_ops {
  int (*cmd)(int channel, int cmd, int param, int mode);
  void (*key_delay)();
  int (*save)();
};
// Null: the program's own.
void ptz_preset_set_ops(const ptz_preset_ops* ops);

// The state of either screen now.
struct ptz_preset_view {
  int page;
  int scroll;
  int cur_row;  // 0 header, 1-8 rows, 9 buttons
  int cur_col;  // rows: 1 name, 2 Del, 3 PTZ Control; buttons: 0 Prev, 1 Next, 2 Exit
  int control_focused;
  int control_on;
  int toggle_count;
  int camera;  // -1 when the screen was opened without a valid channel
};
ptz_preset_view ptz_preset_inspect();
ptz_preset_view ptz_position_inspect();
// Preset n's (1-20) name in the screens' working copy of `camera`.
const char* ptz_preset_working_name(int camera, int n);
