// Test access to the log viewers: the log each reads can be replaced by a
// scripted one, and the state and cell texts of the open viewer read.
#pragma once

#include "log_sys.h"

// What a viewer reads: the cache load (the number of entries) and the
// formatted entry i (0 the oldest).
struct log_view_source {
  int (*read_all)();
  void (*entry)(int i, log_entry_text* out);
};
// Which viewer: 0 System Log, 1 Event Log.  Null: the real log again.
void log_view_set_source(int viewer, const log_view_source* source);

struct log_view_state {
  int log_count;
  int log_start_num;
  int focus;  // the focused button, 0 First ... 4 Exit
};
// The viewer now open (or the last one opened).
log_view_state log_view_get_state();
// The text of a cell of the open viewer's list (row 1-8, column 0-2), as
// drawn ("" for an empty cell).
const char16_t* log_view_cell_text(int row, int column);
