// Seams of the event search for tests: its period source and its state.
#pragma once

#include <cstdint>

struct eve_period;
struct search_query;

// Null: the record store's own get_event_periods.
void search_event_set_source(int (*event_periods)(const search_query* query, eve_period** chain));

// Focus rows of the table: 1 to 8 the event rows, 9 the buttons.
constexpr int EV_ROW_BUTTONS = 9;
// Buttons in their order.
constexpr int EV_BTN_FIRST = 0;
constexpr int EV_BTN_PREV = 1;
constexpr int EV_BTN_NEXT = 2;
constexpr int EV_BTN_LAST = 3;
constexpr int EV_BTN_START = 4;
constexpr int EV_BTN_CANCEL = 5;

struct search_event_view {
  int n;            // periods of the loaded channel
  int top;          // index + 1 of the period in event row 1
  int loaded;       // the loaded channel, -1 none
  int marked;       // the marked period's index, -1 none
  bool any_marked;  // the flag that lets the focus reach Start
  int ch_row;       // channel focus row 0 or 1; -1 outside the channel area
  int ch_col;       // 1 to 8
  int row;          // table focus row: 1 to 8, or EV_ROW_BUTTONS
  int button;       // 0 to 5
  bool page_empty;
  const int32_t* list;  // the channel list sent with the playback request
};
search_event_view search_event_state();
// Index of the period event row r (1 to 8) shows, -1 for an empty row.
int search_event_row_index(int r);
// Thumb of the scroll bar: its top below the track's top, and its height.
void search_event_thumb(int* offset, int* height);
