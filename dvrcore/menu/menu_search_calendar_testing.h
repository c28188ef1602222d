// Seams of the calendar search for tests: its record sources, its state and
// the time-bar operations on their own.
#pragma once

#include <cstdint>

struct eve_period;
struct search_query;

struct search_calendar_sources {
  int (*record_calendar)(const search_query* query, char* map);
  int (*day_periods)(const search_query* query, eve_period** chain);
};
// Null: the record store's own.
void search_calendar_set_sources(const search_calendar_sources* sources);

// Focus rows of the screen.
constexpr int CAL_ROW_CH0 = 0;
constexpr int CAL_ROW_CH1 = 1;
constexpr int CAL_ROW_MONTH = 2;
constexpr int CAL_ROW_HEADER = 3;
constexpr int CAL_ROW_WEEK0 = 4;
constexpr int CAL_ROW_BAR = 10;
constexpr int CAL_ROW_BUTTONS = 11;
constexpr int CAL_SLOTS = 48;

struct search_calendar_view {
  int now_year, now_month;  // the month of the clock when the screen opened
  int shown_year, shown_month;
  int first_weekday, days;
  int last_row, last_column;  // the last day's cell
  int selected_day;           // -1: none
  int row, column;            // the focus
  uint32_t channels;          // bit n: channel n chosen
  bool day_map[31];
  bool slots[CAL_SLOTS];
  int cursor, chosen;
  const int32_t* list;  // the channel list sent with the playback request
};
search_calendar_view search_calendar_state();

// Plants a state (tests of the key tables): the shown month, the day map,
// the selection, the channels, the focus and the bar's flags.
void search_calendar_plant(int year, int month, const bool day_map[31], int selected_day, uint32_t channels, int row,
                           int column, const bool slots[CAL_SLOTS]);

// Directions of the day rule.
constexpr int CAL_DIR_LEFT = 0;
constexpr int CAL_DIR_RIGHT = 1;
constexpr int CAL_DIR_UP = 2;
constexpr int CAL_DIR_DOWN = 3;
// The day rule from the focused cell.
void get_search_next_day(int direction);
// draw_time_bar_cell(slot, refill, marked, pointer only).
void draw_time_bar_cell(int slot, int refill, int marked, int pointer_only);
void show_search_wait_popup();
void hide_search_wait_popup();

// The time-bar rule alone for the shown month's selected day.
void set_time_bar_info(uint32_t mask);
