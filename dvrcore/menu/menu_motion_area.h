// The motion area editor: marks, over the live picture of one camera, which
// cells of the 26 x 20 detection grid are watched.  It is not a screen: the
// Motion Detection Setup screen opens it on one camera's area (init_md),
// hands it every message while it is open (md_area_action) and, once that
// reports the end, calls md_area_close and restores its own page.
//
// The grid: 20 rows, one 32-bit mask per row, little-endian (row r is bytes
// 4r to 4r + 3).  Column c (0-25) of a row is bit c + 3 for c 0-12 and bit
// c + 4 for c 13-25; a set bit is a watched cell.  Every cell watched is
// F8 FF FE 3F in every row.
//
// The editor draws straight onto the OSD: the cells, the focus marks and a
// six-item menu ("Select All", "Select One", "Select Quarter", "Clear All",
// "Save & Exit", "Exit").  While open the colour key is (110, 110, 110) so
// that the camera shows through the grid, and the menu is shown on video
// window 2.
//
// Threads: the main thread only (screen callbacks).  One editor at a time.
#pragma once

#include <cstdint>

#include "main_msg.h"
#include "mid_osg_draw.h"

constexpr int MD_ROWS = 20;
constexpr int MD_COLS = 26;
constexpr int MD_AREA_BYTES = 80;
constexpr int MD_MENU_ITEMS = 6;

// Results of md_area_action.
constexpr int MD_ENDED_EXIT = -1;  // Exit, or MENU in the menu: the caller's area untouched
constexpr int MD_ENDED_SAVE = -2;  // Save & Exit: the edited grid copied to the caller's area

// Cell geometry of the current display (wide VGA 27 x 25, 480 lines 24 x 20,
// other heights 24 x 24), in screen pixels.
struct md_geometry {
  int cell_w, cell_h;
  int x0, y0;  // grid origin of the cells
  int mark_x0, mark_y0;
  int kind;  // 0 wide VGA, 1 480 lines, 2 other
};
md_geometry md_current_geometry();
// The cell and focus-mark rectangles of (row, col).
void md_cell_rect(const md_geometry& g, int row, int col, int* x, int* y, int* w, int* h);
void md_mark_rect(const md_geometry& g, int row, int col, int* x, int* y, int* w, int* h);

// Colours of the grid.
constexpr uint32_t MD_SET_COLOUR = 0x000066;
constexpr uint32_t MD_CLEAR_COLOUR = OSG_BACKGROUND;
constexpr uint32_t MD_MARK_COLOUR = 0x715B1A;
constexpr uint32_t MD_ITEM_COLOUR = 0x999999;
constexpr uint32_t MD_ITEM_FOCUS_COLOUR = OSG_FOCUS;
constexpr uint32_t MD_ITEM_TEXT_COLOUR = OSG_PAGE;
constexpr int MD_MENU_DX = 222;  // menu x from the left margin
constexpr int MD_MENU_DY = 140;  // menu y above the screen's middle
constexpr int MD_MENU_WIDTH = 210;
constexpr int MD_ITEM_PITCH = 37;
constexpr int MD_ITEM_HEIGHT = 36;

// Opens the editor on the caller's 80-byte area (copied; written back only
// by Save & Exit): cursor (9, 12), screen cleared, colour key (110, 110,
// 110), all cells drawn, the menu shown with item 0 focused.  Never null.
void* init_md(uint8_t* area);
// The editor's message handler: 1 (or 0 for a key the mode does not use)
// while open, MD_ENDED_EXIT or MD_ENDED_SAVE at the end.
int md_area_action(dvr_message* msg);
// After the end: colour key back to (230, 230, 230), screen cleared.
void md_area_close();
// Copies the edited grid into camera `cam`'s area of the live record (under
// the configuration mutex), tracing each byte.
void save_md_area(int cam);
// The editing step: mode 0 flips cell (row, col); mode 1 clears the quarter
// (row 0/1 upper/lower ten rows, col 0/1 left/right 13 columns) when any of
// its bytes is set, else fills it.
void toggle_md_area(int row, int col, int mode, uint8_t* grid);
