// The table the three Record Mode screens share: a header row and eight
// camera rows of six cells (camera r in cells 0-2, camera r + 8 in cells
// 3-5: the camera number, then two values of the camera), a caption on the
// header above each value column with the "all_down.bmp" mark after it,
// set-all on a header caption, a dropdown per value cell, and the moves over
// the value columns (LEFT 1 -> 5 -> 4 -> 2 -> 1, RIGHT the other way) and
// the rows (skipping cameras the screen reports disabled).  Row 9 is the
// screen's button line; the screen owns it.
//
// A screen fills a rec_table with its widths, captions and hooks, calls
// rec_table_init from its initfunc, rec_table_release from its exitfunc,
// rec_table_draw from its draw, and offers every key on a table row to
// rec_table_key first.
//
// Threads: the main thread only (screen callbacks).
#pragma once

#include <cstdint>

#include "main_msg.h"
#include "menu_page.h"
#include "menu_widget.h"
#include "mid_osg_bmp.h"

constexpr int REC_TABLE_ROWS = 9;  // header and eight camera rows; row 9 is the button line
constexpr int REC_TABLE_CELLS = 6;
constexpr int REC_TABLE_LINE = REC_TABLE_ROWS;
constexpr int REC_TABLE_CAMS = 16;

// Cell states: header 0x22, camera numbers 0x01, values 0x10; a disabled
// camera's cells are drawn with the pale text (state 0).
constexpr uint32_t REC_HEADER_STATE = 0x22;
constexpr uint32_t REC_NUMBER_STATE = 0x01;
constexpr uint32_t REC_VALUE_STATE = 0x10;
constexpr uint32_t REC_PALE_STATE = 0x00;
// The label of a button-line cell, 30 pixels above it.
constexpr uint32_t REC_LABEL_COLOUR = 0xBFC9EA;
constexpr int REC_LABEL_ABOVE = 30;
// The label line: one cell row at the table x, screen height - 73.
constexpr int REC_LINE_FROM_BOTTOM = 73;

struct rec_table {
  // -- set by the screen --
  int16_t widths[REC_TABLE_CELLS];
  const char16_t* captions[3];  // "Cam" and the two value captions
  // Camera c (0-15) is shown and focusable; null: every camera.
  bool (*enabled)(int cam);
  // The value of field f (0, 1) of camera c in the working copy, its store,
  // and the text a cell shows.
  int (*get)(int cam, int field);
  void (*set)(int cam, int field, int value);
  const char16_t* (*text)(int cam, int field);
  // The list a value cell opens: texts and count; the choice of value v is
  // v - choice_offset.  Returns the list's top y as pixels below the table y.
  int (*list)(int row, int field, const char16_t* const** texts, int* count);
  int choice_offset;
  // "start = %d, end = %d" traced by set-all.
  bool trace_set_all;
  // -- state (rec_table_init clears it) --
  table_rec table;
  row_rec row_recs[REC_TABLE_ROWS];
  row_rec* row_ptrs[REC_TABLE_ROWS + 1];
  cell_rec cells[REC_TABLE_ROWS][REC_TABLE_CELLS];
  cell_rec* cell_ptrs[REC_TABLE_ROWS][REC_TABLE_CELLS + 1];
  int half;  // the half of the cell focused last (0 cells 0-2, 1 cells 3-5)
  dropdown_rec* dropdown;
  int list_cam;
  int list_field;
  bmp_image* all_down;
};

// The caption of the camera-number columns: "Cam" in the current language;
// the earlier build shows the fixed text "CAM" in every language.
const char16_t* rec_table_cam_caption();

// The last width: setup_table_width() less the five given.
int rec_table_rest(int sum_of_five);
// Widths 0-4 from `five`, width 5 the rest (rec_table_rest).
void rec_table_set_widths(rec_table* t, const int16_t (&five)[REC_TABLE_CELLS - 1]);
// Table at the setup table x/y, rows and cells with their states, cur_row 0,
// cur_col 1, no list open, "all_down.bmp" loaded once.
void rec_table_init(rec_table* t);
// Closes an open list and frees "all_down.bmp" (the screens' exitfunc).
void rec_table_release(rec_table* t);

// Camera (0-15) of a camera row's cell, field (0, 1) of a column (-1 for the
// number columns).
int rec_table_cam(int row, int column);
int rec_table_field(int column);
bool rec_table_enabled(const rec_table* t, int cam);

void rec_table_draw_cell(rec_table* t, int row, int column, int flags, int focused);
void rec_table_draw_row(rec_table* t, int row, int flags, int focused);
// Every row (flags 2), the focused row focused.
void rec_table_draw(rec_table* t);
// Rows 1-8 of one column: backgrounds, then texts.
void rec_table_redraw_column(rec_table* t, int column);

// Set-all: the field of the first enabled camera of the column's half into
// every enabled camera of the half, then the column redrawn.
void rec_table_set_all(rec_table* t, int column);

// What rec_table_key did with a key.
enum rec_key_result : int {
  REC_KEY_NOT_USED = 0,
  REC_KEY_USED = 1,
  REC_KEY_TO_LINE = 2,  // the focus left the table for the button line (cur_row 9)
};
// A key on a table row (cur_row 0-8): the open list, ENTER (set-all on the
// header, the list on a value cell of an enabled camera), LEFT/RIGHT/UP/DOWN.
// MENU with no list open is not used (the screen leaves).
int rec_table_key(rec_table* t, const dvr_message* msg);
// A screen's key on a table row (cur_row 0-8) once its own handling is
// done: rec_table_key, `to_line` (which focuses the button line's first
// place) when the focus left the table, MENU with no list open leaves the
// screen (menu_back).  1 when the key was used.
int rec_table_action(rec_table* t, const dvr_message* msg, void (*to_line)());
// The focus comes back from the button line: UP to the nearest enabled row
// of the last half from the bottom (the header when none), DOWN to the
// header; at column 1 (column 4 when only the row's right camera is
// enabled).
void rec_table_from_line(rec_table* t, bool up);

// Draws a one-cell line at (x, screen height - 73): flags 3 with a text,
// else fill only.
void rec_label_cell(int x, int width, const char16_t* text, uint32_t state, int focused);
// A label 30 pixels above the label line at x.
void rec_label_text(int x, const char16_t* text);
int rec_line_y();
