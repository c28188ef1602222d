// Test view of the Holiday Setup screen's state.
#pragma once

#include <cstdint>

struct holiday_view {
  int year, month;  // shown (month 1-12)
  int first_weekday, days, last_row, last_column;
  int row, column;  // the focus
  int popup_open;
  int popup_lines;  // lines the open day popup offers
  int selected_day, selected_week, selected_weekday, selected_last;
  uint8_t marks[31];
};
holiday_view holiday_state();
// The working tables (valid while the screen is open).
const uint8_t* holiday_work_dates();  // [12][31]
const uint8_t* holiday_work_weeks();  // [12][5][7]
// The open popup's text lines (empty when none).
const char16_t* holiday_popup_line(int i);
// Moves the focus to (row, column) as a key would (old plain, new focused).
void holiday_set_focus(int row, int column);
