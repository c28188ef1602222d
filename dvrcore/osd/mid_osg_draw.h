// Drawing primitives of the OSD plane, the save stack and the popup slot.
//
// Everything the OSD shows is built from these: rectangle fills, outlines and
// lines done by the display chip's 2D engine on the visible plane (area 0),
// put-pixel, copies between video-memory areas, a save stack that copies
// screen rectangles into area 4 and back (popups and dropdowns restore what
// they covered with it, at most MAX_BACKUP deep), the switches between menu
// mode, live mode and the black OSD-off screen, and the global popup slot
// that lets a popup drawn by another thread finish before the screen is
// cleared.  Colours are 0xRRGGBB.
//
// Every pixel, rectangle and line is clipped to its surface (a screen-sized
// frame), so an outline one pixel left of or above the screen draws only
// what is on it.
//
// Threads: the main thread, the OSD clock thread, the player's tasks and the
// popup and progress threads draw; each engine operation is one kit call
// (the kit serialises them), and a caller that needs the result on screen
// asks for the wait.  The popup slot and the mode flags are atomic.  The save
// stack belongs to the main thread.
#pragma once

#include <cstdint>

// Colours of the toolkit.
constexpr uint32_t OSG_BACKGROUND = 0xEEEEEE;  // cleared screen; the live video shows through it
constexpr uint32_t OSG_PAGE = 0x142869;
constexpr uint32_t OSG_FOCUS = 0xF1DEA5;
constexpr uint32_t OSG_SEPARATOR = 0xB0BCE6;
constexpr uint32_t OSG_ITEM = 0x6A82D0;  // item row, table cell state 0
constexpr uint32_t OSG_CELL_STATE1 = 0x606EA1;
constexpr uint32_t OSG_CELL_STATE2 = 0x465073;
constexpr uint32_t OSG_CELL_TEXT0 = 0xBFC9EA;
constexpr uint32_t OSG_CELL_TEXT1 = 0xFFFFFF;
constexpr uint32_t OSG_CELL_TEXT2 = 0xCDCDCD;
constexpr uint32_t OSG_WHITE = 0xFFFFFF;
constexpr uint32_t OSG_DISABLED = 0xCDCDCD;
constexpr uint32_t OSG_TRANSPARENT = 0xFF00FF;  // bitmap pixels that are not drawn
constexpr uint32_t OSG_BLACK = 0x000000;

// Colour keys of overlay window 0 (one byte per channel).
constexpr uint8_t OSG_KEY_LIVE = 230;  // (230, 230, 230)
constexpr uint8_t OSG_KEY_MENU = 0;    // (0, 0, 0)
constexpr uint8_t OSG_KEY_OFF = 255;   // (255, 255, 255)

// A rectangle of the screen.
struct osg_rect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

// Depth of the save stack.
constexpr int MAX_BACKUP = 4;

// Start state: empty save stack, live mode, OSD on.  Run by the display
// set-up (mid_osg_tvia.h).
void osg_draw_init();

// Engine fill of a rectangle of the visible plane; with `wait` non-zero the
// call returns once the engine is idle (callers batch fills and wait on the
// last).
void osg_fill_rect(int x, int y, int width, int height, uint32_t colour, int wait);
// Outline by position and size: top, bottom, left, right fills; waits.
void osg_draw_frame(int x, int y, int width, int height, int thickness, uint32_t colour);
// Outline by two inclusive corners; waits.
void osg_draw_frame_corners(int x0, int y0, int x1, int y1, int thickness, uint32_t colour);
// Engine line from (x, y) to (x + dx - 1, y + dy - 1); a dx or dy of 0 or
// less keeps that coordinate, so (x, y, 100, 0) is 100 pixels long.
void osg_draw_line(int x, int y, int dx, int dy, uint32_t colour);
void osg_wait_idle();
// One pixel of the visible plane.
void osg_put_pixel(int x, int y, uint32_t colour);
// Engine copy of a rectangle from one area to another (areas are numbered as
// in mid_osg_tvia.h); no wait.
void osg_copy_rect(int src_area, int sx, int sy, int width, int height, int dst_area, int dx, int dy);

// Waits (10 ms steps, at most 3 s) while the popup slot is taken, then fills
// the whole screen with the background and waits for the engine (at most
// 100 polls of 1 ms).  A wait that runs out is traced on standard error and
// the call returns all the same.
void osg_clear_screen();

// Popup slot: a system popup thread takes it before drawing and empties it
// afterwards.  Misuse is reported on standard error only.
void osg_register_popup(void* popup);
void osg_unregister_popup();

// Menu mode (key (0, 0, 0), menu window on) or live mode (key (230, 230,
// 230), menu window off); nothing happens when the mode does not change.
void osg_set_menu_mode(int on);
bool osg_is_menu_mode();

// OSD off: the monitor shows black (key (255, 255, 255), the plane filled
// black, 100 ms settle).  On: 100 ms, the screen cleared, the live key.
void osg_off();
void osg_on();
bool osg_is_off();

// Saves a rectangle of the screen on the save stack.  A fifth entry, or one
// that does not fit below the others in area 4, halts the program (58).
void osg_push_region(int x, int y, int width, int height);
// Restores the last saved rectangle with its top-left corner at (x, y) and
// drops it.  An empty stack halts the program (59).
void osg_pop_region(int x, int y);
// Entries in use (0 to MAX_BACKUP).
int osg_save_depth();
