// The setup kit's free grids (menu_setup.h, "free grids"): screens that lay
// out their own elements (Record Schedule, Holiday Setup, Screen Setup) and
// keep the kit's working copy, popups and OK path.  Their focus moves by
// the screen's rules; the kit draws the element left plain and the one
// reached focused.  Also the channel grid Record Schedule and Screen Setup
// share: the "CH" cell and the 16 channel cells.
//
// Threads: the main thread only (screen callbacks).
#pragma once

#include <cstdint>

#include "menu_setup.h"

struct bmp_image;
struct osg_rect;

// The focus of a free grid onto (row, column): the element focused before
// drawn plain, then the new one focused (nothing when it stays).
void setup_grid_focus(setup_screen* s, int row, int column);

// A cell filled with `fill` (OSG_FOCUS focused) showing `text` (OSG_PAGE
// focused, else white) and `mark` 2 pixels after it, both centred
// vertically; the pair centred, or the text 4 pixels in.
void setup_draw_marked_cell(const osg_rect& r, const char16_t* text, const bmp_image* mark, uint32_t fill, bool focused,
                            bool centred);

// ---- the channel grid ----
//
// Rows 0 and 1: column 0 is the "CH" cell spanning both rows (48 x 49 at
// setup_table_x(), "CH" then its mark); channel c is cell (c / 8, c % 8 + 1),
// 65 x 24, 66 and 25 apart from setup_table_x() + 49, "CH 1" to "CH16"
// centred.  Focused: OSG_FOCUS with OSG_PAGE text; the current channel
// OSG_PAGE, the others the grid's plain fill, with white text.
constexpr int SETUP_GRID_CH_COLUMN = 0;
constexpr int SETUP_GRID_LAST_COLUMN = SETUP_PAGE_CHANNELS;
constexpr int SETUP_GRID_CHANNEL_ROWS = DVR_CHANNELS / SETUP_PAGE_CHANNELS;

struct setup_channel_grid {
  int top;                // y of the first row
  uint32_t plain;         // the fill of a cell neither focused nor current
  bool centred;           // "CH" and its mark centred in the cell (else 4 pixels in)
  const bmp_image* mark;  // drawn 2 pixels after "CH" (null: none)
  int current;            // the current channel
};

// The channel of cell (row, column), column 1-8.
constexpr int setup_grid_channel(int row, int column) { return row * SETUP_PAGE_CHANNELS + column - 1; }
// Cell (row, column) drawn focused or plain (column 0: the "CH" cell).
void setup_draw_channel_cell(const setup_channel_grid& g, int row, int column, bool focused);
// ENTER on channel cell (row, column): its channel becomes *current and
// the cell of the one current before is drawn plain; false when it already
// was current.
bool setup_select_channel(const setup_channel_grid& g, int* current, int row, int column);
// Every cell; the focus (focus_row, focus_column) focused, the "CH" cell
// when the focus is on column 0 of either row.
void setup_draw_channel_grid(const setup_channel_grid& g, int focus_row, int focus_column);
