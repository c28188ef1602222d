// Test-only API of the PTZ function bar: only the unit itself and tests
// include it.
#pragma once

// What the bar sends and saves, replaceable by a test (null fields: the
// program's own ptz_cmd, save_sysconf).
struct ptz_function_ops {
  int (*cmd)(int channel, int cmd, int param, int mode);
  int (*save)();
};
// Null: the program's own.
void ptz_function_set_ops(const ptz_function_ops* ops);

struct ptz_function_view {
  int cur_col;  // 0 Preset, 1-3 functions, 4 Exit
  int has_functions;
  int item_x[5];
  int y;
  int flags[3];  // the bar's copy, current camera
};
ptz_function_view ptz_function_inspect();
