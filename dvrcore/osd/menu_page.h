// Menu pages: the decoration every setup, search and popup screen is drawn
// with (the page frame of a menu_desc with its top bar, title, bottom bar,
// help texts and buttons), item rows with their right-hand sub-item panel,
// and simple tables of 31-line rows of cells.  The spin box and the dropdown
// are in menu_widget.h.
//
// Coordinates are pixels of the OSD plane.  The layouts are made for a
// 720 x 480 frame placed at (osg_left_margin(), osg_top_margin()) (L and T
// below) of the real screen; many choose between a narrow and a wide variant
// by osg_usable_width() (W; narrow: W below 720).  H is the screen height.
// Texts are font 1, ink only (glyph flags 2), unless said otherwise.
//
// Screens own their records (static data of the screen's file); the drawing
// functions only read them, except that menu_draw_page writes the default
// bottom row into a button whose y is 0.
//
// Threads: drawn from the main thread (screen callbacks); the diagnostics
// test threads redraw their own page.  Nothing here takes a lock except the
// button faces' first reading.
#pragma once

#include <cstdint>

#include "main_msg.h"
#include "menu_control.h"
#include "mid_osg_draw.h"

// ---- records ----------------------------------------------------------------

// One cell of a table row.  state: bits 0-3 the fill (0 item colour, 1 and
// 2 the darker cell colours), bits 4-7 the text colour (0 0xBFC9EA, 1 white,
// 2 grey).
struct cell_rec {
  int32_t margin;  // text x offset; a text that does not fit is centred instead
  int32_t width;   // the cell's x span (the fill is one pixel narrower)
  uint32_t state;
};
constexpr uint32_t cell_state(int fill, int text) { return uint32_t(fill & 0xF) | uint32_t(text & 0xF) << 4; }
constexpr int cell_fill_of(uint32_t state) { return int(state & 0xF); }
constexpr int cell_text_of(uint32_t state) { return int(state >> 4 & 0xF); }

// Draw flags of the cell and row drawing functions.
constexpr int CELL_DRAW_FILL = 1;
constexpr int CELL_DRAW_TEXT = 2;
constexpr int CELL_DRAW_ALL = 3;

// One row of a simple table.
struct row_rec {
  cell_rec** cells;  // null-terminated, left to right; cell 0 is the row's label
  // The table key handler offers each message to the current row first;
  // 1 when used.  Null: none.
  int (*handler)(int row, dvr_message* msg, row_rec* self);
  // Draws the row with CELL_DRAW_* flags, focused or not.  Null: none.
  void (*draw)(int row, int flags, int focused);
};

// A simple table: rows of 31 lines from (x, y).  cur_row runs from 0 to
// row_count; row_count itself is the screen's button row, on which cur_col
// is the focused button.  On a table row cur_col is the focused cell (cell 0,
// the label, is never drawn focused).
struct table_rec {
  int32_t x;
  int32_t y;  // top of row 0
  int32_t cur_row;
  int32_t cur_col;
  row_rec** rows;
  int32_t row_count;
  int (*handler)(dvr_message* msg);  // called by the screen's action; 1 when used
  void (*draw)();                    // a second table's drawer, called by the screen's draw; may be null
};

// Row pitch and cell fill height of the simple tables.
constexpr int MENU_ROW_PITCH = 31;
constexpr int MENU_CELL_HEIGHT = 30;

// States of a sub-item (menu_draw_sub_item).
constexpr int SUB_ITEM_DISABLED = -1;
constexpr int SUB_ITEM_NORMAL = 0;
constexpr int SUB_ITEM_FOCUSED = 1;

// Colours of the cells' fill and text states (out-of-range states take
// state 0's).
uint32_t menu_cell_fill_colour(int fill_state);
uint32_t menu_cell_text_colour(int text_state);

// ---- page and items ------------------------------------------------------------

// With a screen: the OSD in menu mode, then menu_draw_page.  With none: the
// screen cleared, then the OSD in live mode.
void menu_show_page(menu_desc* screen);
// The frame (page body and top bar, or a cleared screen without a page
// bitmap), title icon and title (font 2, white), every button unfocused (a
// button with y 0 gets y = H - 72 written into its record), menu_draw_items,
// the bottom bar at (L, H - 80) and the help texts (white, line H - 70, 40
// further left on a 640-wide screen).
void menu_draw_page(menu_desc* screen);
// The item rows, the focused row's sub-item panel, tables[0]
// (table_draw_rows), then the screen's draw callback.
void menu_draw_items(menu_desc* screen);
// Row `index` (top T + 79 + 39 index) in its state: normal, focused, or
// entered (focused with a sub-item selected).
void menu_draw_item_row(menu_item* item, int index, int focused);
// Sub-item `row` of a panel: the 30-line row at y0 + 30 row of the panel
// (x L + 260 narrow / L + 290, W - 260 / 370 wide), filled unless `no_fill`
// (focus colour for SUB_ITEM_FOCUSED, else the page colour), the text at
// (panel x + dx, row top + 5).
void menu_draw_sub_item(const char16_t* text, int dx, int y0, int row, int state, int no_fill);
// Every sub-item, `focused` (an index, or -1 for none) focused.
void menu_draw_sub_items(const char16_t* const* texts, int dx, int y0, int count, int focused);
// Fills `rows` panel rows from line y with the page colour and waits.
void menu_clear_sub_items(int y, int rows);
// The step UP and DOWN take an item page's focus by: -1 and 1 (0 for any
// other message).
int menu_item_step(const dvr_message* msg);

// ---- cells and tables ------------------------------------------------------------

// Every row of a simple table, fills only, the current row's cur_col cell
// focused (never cell 0).
void table_draw_rows(table_rec* table);
// Cell `cell` of row `row` at x; the row's top is y + 31 row.  CELL_DRAW_FILL:
// row 0 filled (x, top, width - 1, 30); other rows a separator line of 1
// (focused) or 2 lines, then the fill below it to the 30th line; fill colour
// the focus colour, else by the cell's fill state.  CELL_DRAW_TEXT (when
// `text` is not null): at (x + margin, top + 7), centred in the cell when
// margin + text width reaches width - 1; colour the page colour when
// focused, else by the text state bits (4-7) of `text_state`, or of the
// cell's own state when `text_state` is negative.
void menu_draw_cell(int x, int y, int row, const cell_rec* cell, const char16_t* text, int text_state, int flags,
                    int focused);
// The same with rows row_height + 1 lines apart and fills row_height high
// (backup and diagnostics lists).
void menu_draw_cell_ex(int x, int y, int row, const cell_rec* cell, int row_height, const char16_t* text,
                       int text_state, int flags, int focused);
// Row 2 only, with CELL_DRAW_FILL: a 90-line bar (x, y + 61, width - 1, 90)
// in the cell's fill (focus) colour, so that rows 2 to 4 read as one cell
// with row 1; `text` and `text_state` are not used.
void menu_draw_cell_bar(int x, int y, int row, const cell_rec* cell, const char16_t* text, int text_state, int flags,
                        int focused);
// The text centred in `rect` in the text colour of the state's bits 4-7.
void menu_draw_cell_text(const char16_t* text, uint32_t state, const osg_rect& rect);
// Redraws only the characters of `text` that differ from `shown` at the same
// place (ink on the cell background), skipping the others, from
// (x + 10, y + 7): text page colour when focused, else white when `bright`,
// else 0xBFC9EA; background the focus colour when focused, else the item
// colour.  Returns the length of `text`.  `shown` may be null (all drawn).
int draw_edit_text(int x, int y, const char* shown, const char* text, int focused, int bright);

// ---- buttons ------------------------------------------------------------------------

// The face ("button_s.bmp" focused, "button_n.bmp" otherwise, read from
// their files at first use and kept) at the button's (x, y), the text
// centred on it in the page colour when focused, else white.  A face file
// missing is reported once and the button is not drawn.
void menu_draw_button(const button_rec* button, int focused);
// The faces' size (0 x 0 when the file is missing); either output may be
// null.
void menu_button_size(int* width, int* height);
