// Seams of the Date/Time search for tests: the recorded spans it reads and
// a view of its state.
#pragma once

#include <cstdint>
#include <ctime>

#include "menu_search.h"
#include "menu_search_datetime.h"

// The block the screen copies its spans from; null: the search menu's own.
void search_datetime_set_block(const search_time_block* block);

// Columns of the bottom line.
constexpr int DT_COL_FIELD = 0;
constexpr int DT_COL_PAGE = 1;
constexpr int DT_COL_START = 2;
constexpr int DT_COL_CANCEL = 3;

struct search_datetime_view {
  int row, column;  // the focus; row == bottom_row is the bottom line
  int bottom_row;   // 9, or 2 with one camera
  int page;         // 0 cameras 1-8, 1 cameras 9-16
  bool chosen[DVR_CHANNELS];
  bool empty[DVR_CHANNELS];
  int chosen_count;
  int empty_all, empty_on_page;
  bool editing;
  int field;         // the open spin box's position 0-5 in the date format's order
  int box_x, box_y;  // where that box was opened
  int box_value;
  time_t sort_datetime, latest, search_time;
  int parts[DT_PARTS];
  const int32_t* search_ch;  // the channel list Start sends
};
search_datetime_view search_datetime_state();
