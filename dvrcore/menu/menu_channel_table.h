// What the paged per-channel setup screens share (Camera Configuration,
// Alarm Detection): a table object of a header row and eight channel rows,
// two pages of eight channels, and a button row of three buttons - the
// page button (it names the page that is hidden: "9-16" or "1-8"), "OK" and
// "Cancel".  The screens keep their own callbacks; channel_table_objects
// holds the records of their table object, and the helpers below place the
// buttons and move the focus on the button row.
//
// The button row is the table's row_count (9, or 2 in one-channel mode);
// on it cur_col is the focused button.
//
// Threads: the main thread only (screen callbacks).
#pragma once

#include "main_msg.h"
#include "menu_control.h"
#include "menu_page.h"

constexpr int CHANNEL_PAGE_BUTTON = 0;
constexpr int CHANNEL_OK_BUTTON = 1;
constexpr int CHANNEL_CANCEL_BUTTON = 2;
constexpr int CHANNEL_BUTTONS = 3;
constexpr int CHANNELS_PER_PAGE = 8;
constexpr int CHANNEL_TABLE_ROWS = CHANNELS_PER_PAGE + 1;  // the header and the page's channels
constexpr int CHANNEL_ONE_ROWS = 2;                        // one-channel mode: the header and channel 1
constexpr int CHANNEL_FIRST_VALUE_COLUMN = 1;              // where the focus lands coming from the buttons

// The records of a screen's table object of `Columns` cells a row: the
// header row, the row of a channel that is on and that of one that is off
// (the screen fills their cells and puts one of them in each of the nine row
// slots), the table and its null-terminated list, and the button row.
template <int Columns>
struct channel_table_objects {
  using row_handler = int (*)(int row, dvr_message* msg, row_rec* self);
  using row_drawer = void (*)(int row, int flags, int focused);
  channel_table_objects(row_handler header_key, row_handler row_key, row_drawer draw,
                        int (*table_key)(dvr_message* msg)) {
    for (int i = 0; i < Columns; ++i) {
      header_list[i] = &header_cells[i];
      on_list[i] = &on_cells[i];
      off_list[i] = &off_cells[i];
    }
    header_row = {header_list, header_key, draw};
    on_row = {on_list, row_key, draw};
    off_row = {off_list, row_key, draw};
    table = {0, 0, 0, 0, rows, CHANNEL_TABLE_ROWS, table_key, nullptr};
  }
  channel_table_objects(const channel_table_objects&) = delete;
  channel_table_objects& operator=(const channel_table_objects&) = delete;

  cell_rec header_cells[Columns] = {};
  cell_rec on_cells[Columns] = {};
  cell_rec off_cells[Columns] = {};
  cell_rec* header_list[Columns + 1] = {};
  cell_rec* on_list[Columns + 1] = {};
  cell_rec* off_list[Columns + 1] = {};
  row_rec header_row{};
  row_rec on_row{};
  row_rec off_row{};
  row_rec* rows[CHANNEL_TABLE_ROWS] = {};
  table_rec table{};
  table_rec* tables[2] = {&table, nullptr};
  button_rec buttons[CHANNEL_BUTTONS] = {};
};

// The channel (0-15) that channel row `row` (1-8) of `page` shows.
constexpr int channel_of_row(int page, int row) { return page * CHANNELS_PER_PAGE + row - 1; }

// The page button's text: the range of the page not shown.
const char16_t* channel_page_text(int page);
// The three buttons: x by the setup geometry, y 0 (the framework's row),
// texts the page button's for `page`, "OK", "Cancel".
void channel_place_buttons(button_rec* buttons, int page);

// Draws one cell of the table (flags as menu_draw_cell).
using channel_cell_drawer = void (*)(int row, int column, int flags, int focused);

// Keys on the button row: LEFT/RIGHT move over the buttons with
// wrap-around; UP goes to the last channel row, DOWN to the header (the
// first channel row in one-channel mode), column 1, drawn focused through
// `draw`.  1 when the key was one of these four.
int channel_button_move(table_rec* table, button_rec* buttons, const dvr_message* msg, int one_channel,
                        channel_cell_drawer draw);
// The focus has just arrived on the button row from the table: the page
// button takes it.
void channel_focus_buttons(table_rec* table, button_rec* buttons);
