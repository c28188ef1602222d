// Table objects: the per-channel grids of the camera and event setup screens
// (Camera Configuration, Alarm, Motion and Video Loss Detection).  Each grid
// is a simple table (menu_page.h) of a header row and eight channel rows
// under the page's buttons; the screens page through the 16 channels eight at
// a time.  A screen describes its grid once in a static template; the table
// object made from it draws the header (with an optional mark after a
// column's text), draws the cells through the screen's callbacks, moves the
// cursor over the rows the screen allows and edits a cell with a dropdown of
// the column's options (menu_widget.h).
//
// Rows: 0 is the header, 1 to row_count - 1 the channel rows of the page
// shown (row_count is 9, or 2 in one-channel mode: the header and camera 1),
// and row_count itself stands for the screen's button row.  Columns count
// from 0: column 0 is the row's label, column 1 the choice that enables or
// disables the row (the row check), the others the row's values.  Each
// channel row is either the template's enabled row record or its disabled
// one (a paler look; the screen's key handling skips disabled rows' values).
//
// The table option flag (m_monitoring.only_one_channel, handed to the
// display at start: osg_table_option()) changes the header: 0 - the header
// takes the cursor (a screen's header handler fills a column down from the
// first channel) and the columns of the mark mask show "all_down.bmp" after
// their text; non-zero - a plain label row, the cursor stays on the channel
// rows.
//
// A screen's life with its table object:
//   initfunc:   widths into its cells, table x / y, column x positions (one
//               after the other from the table's x), rows[0] = the header
//               record, rows[1..] = enabled or disabled record by the row
//               check, then table_create(&template).
//   draw:       for every row r < row_count, table_draw_cell(t, r, c,
//               CELL_DRAW_TEXT, focused) for every column (the framework
//               has drawn the fills with table_draw_rows).
//   table key handler: the row's handler first (value cells: table_key;
//               the header: the screen's fill-down, then table_draw_column
//               or table_redraw_rows); UP / DOWN: table_move_row, then the
//               old and new focus cells redrawn (flags 3).
//   exitfunc:   table_destroy.
// The Camera Configuration screen uses the "2" variants, which take its page
// (0 cameras 1-8, 1 cameras 9-16): its Audio column (2) exists for cameras
// 1-4 only, so it is pale on page 1 and on rows 5-8 of page 0.
//
// Callbacks get the screen's simple table (the template's `table`).
//
// Threads: the main thread only (screen callbacks).
#pragma once

#include <cstdint>

#include "main_msg.h"
#include "menu_page.h"
#include "menu_widget.h"

// Non-zero when channel row `new_row` may take the cursor (coming from
// `prev_row`; both the same when a row's look is renewed), i.e. the row is
// enabled.
using table_row_check_fn = int (*)(int new_row, int prev_row, table_rec* table);
// The option texts of `column` in the current language, their number in
// *count; null (count 0) for a column without options.
using table_options_fn = const char16_t* const* (*)(int column, int* count);
// The text of a cell of a channel row (valid until the next call).
using table_cell_text_fn = const char16_t* (*)(int row, int column, table_rec* table);
// The configuration word a cell's dropdown edits (the screen's working
// copy): its value is the index of the option shown.  Null: the cell has no
// dropdown.
using table_value_fn = int32_t* (*)(int row, int column, table_rec* table);

// A grid's static template, one per screen, in this order.
struct menu_table_template {
  row_rec* enabled_row;            // the look of a channel row the row check accepts
  row_rec* disabled_row;           // the look of one it refuses
  table_rec* table;                // the screen's simple table (rows, focus, button row = row_count)
  int32_t columns;                 // 1 to 32
  const int32_t* column_x;         // screen x of each column's cells
  const char16_t* const* headers;  // header text per column
  uint32_t header_marks;           // bit c: column c's header shows "all_down.bmp" (option flag 0)
  table_row_check_fn row_check;    // null: every row enabled
  table_options_fn options;        // null: no cell has options
  table_cell_text_fn cell_text;    // null: channel cells without text
  table_value_fn value;            // null: no cell has a value word
};

// A table object (in memory only).
struct menu_table {
  int32_t dropdown_open;
  dropdown_rec* dropdown;  // the open list (the one dropdown of menu_widget.h)
  row_rec* enabled_row;
  row_rec* disabled_row;
  table_rec* table;
  int32_t columns;
  const int32_t* column_x;
  const char16_t* const* headers;
  uint32_t header_marks;
  table_row_check_fn row_check;
  table_options_fn options;
  table_value_fn value;
  table_cell_text_fn cell_text;
  int32_t open_row;  // the cell the open list edits
  int32_t open_col;
};

// Gap between a header text and its mark.
constexpr int TABLE_MARK_GAP = 5;
// The Camera Configuration table's column whose rows exist for cameras 1-4
// only, and the last row of page 0 that has it.
constexpr int TABLE2_AUDIO_COLUMN = 2;
constexpr int TABLE2_AUDIO_LAST_ROW = 4;

// Makes a table object from the template (its words copied; the arrays and
// records stay the screen's) with no dropdown open.  The first call reads
// "all_down.bmp", which is kept for the program's life (a missing file is
// reported and the headers go without marks).  Null when memory ran out.
menu_table* table_create(const menu_table_template* tmpl);
// Frees it; a dropdown still open is closed first (the screen under it
// restored, its save slot given back).  Null is ignored.
void table_destroy(menu_table* table);

// One cell, flags as menu_draw_cell (CELL_DRAW_FILL, CELL_DRAW_TEXT).
//   Row 0: the header cell of rows[0] at (column x, table y) with the
//     column's header text centred: the text's width, plus the gap and the
//     mark's width when the option flag is 0 and the column's mark bit is
//     set, is centred in the cell; the mark is drawn with the text, at
//     (column x + offset + text width + 5, table y + (30 - mark height) / 2
//     + 1).
//   Rows 1 to row_count - 1: the cell of rows[row] for the column at
//     (column x, table y + 31 row), the callback's text in the cell's own
//     text state.
// Rows at or past row_count, or columns the row has no cell for, draw
// nothing.
void table_draw_cell(menu_table* table, int row, int column, int flags, int focused);
// The texts (flags 2) of columns 2 to columns - 1 of every channel row, the
// focus cell (cur_row, cur_col) focused.
void table_redraw_rows(menu_table* table);
// One column of every channel row: first all fills, then all texts, the
// focus cell focused.
void table_draw_column(menu_table* table, int column);

// The dropdown editor of cell (row, column): 1 when the message was used.
//   No list open: only ENTER is used (the other messages answer 0): the cell
//     is redrawn plain, fill only, and the column's options open at
//     (column x, table y + 31 scroll_top_row(row, count)), as wide as the
//     cell, on the value word's option (clamped into the list).  A cell
//     without options or without a value word opens nothing (0; traced).
//   A list open: every message is used (1).  UP / DOWN move in the list;
//     ENTER stores the option under the cursor into the value word, MENU
//     keeps the value; both close the list and redraw the cell focused
//     (flags 3).  After a close in column 1 a channel row takes the enabled
//     or the disabled record as the row check (row, row) says, and its
//     columns 2 onwards are redrawn (flags 3).  Other keys are swallowed.
int table_key(menu_table* table, int row, int column, const dvr_message* msg);
// Moves the focus row for UP and DOWN (1), other messages are not used (0).
// The top row is 0 (1 when the option flag is set), the button row is
// row_count.  UP from the top row goes to the button row, DOWN from the
// button row to the top row; otherwise one row at a time: in columns 0 and 1
// the next row, in the other columns the first row the row check accepts,
// never past the top row or the button row.  Nothing is drawn.
int table_move_row(menu_table* table, const dvr_message* msg);

// ---- Camera Configuration variants (page 0: cameras 1-8, 1: 9-16) ----------

// table_draw_cell, except that column 2 is drawn in text state 0 (the pale
// text colour) on page 1 and on rows 5 to 8 of page 0.
void table_draw_cell2(menu_table* table, int row, int column, int flags, int focused, int page);
// table_draw_column with the variant's cells; column 2 on page 0 draws rows
// 1 to 4 only.
void table_draw_column2(menu_table* table, int column, int page);
// table_redraw_rows with the variant's cells.
void table_redraw_rows2(menu_table* table, int page);
// table_key with the variant's cells.
int table_key2(menu_table* table, int row, int column, const dvr_message* msg, int page);
// table_move_row, except that DOWN in column 2 from row 4 goes straight to
// the button row.
int table_move_row2(menu_table* table, const dvr_message* msg);
