// The widgets a screen opens over a table cell: the spin box (trimbox) for
// numbers and hexadecimal values, and the dropdown list of at most 8
// visible 31-line rows with a scroll bar.
//
// Each widget is one static record: one decimal and one hexadecimal spin
// box, one dropdown; a screen keeps the dropdown it opened in its own
// s_dropdown and routes keys to an open widget first (the widget's key
// function answers 1 for the keys it used).  The dropdown saves the screen
// under it on the save stack (mid_osg_draw.h) and dropdown_close restores
// it.  Texts are font 1, ink only.
//
// Threads: the main thread only.
#pragma once

#include <cstdint>

#include "main_msg.h"

// ---- spin box ------------------------------------------------------------------

// A spin box.  While open its value is drawn on the focus colour in the page
// colour; closed, on the item colour in white.
struct trimbox_rec {
  int32_t open;
  int32_t x;
  int32_t y;  // the box's line: the y asked for + 1 (+ 2 for the hexadecimal box)
  int32_t min;
  int32_t max;
  int32_t value;
  int32_t step;
  int32_t width;                 // the digit count, or with a text table the widest value text (pixels)
  char format[8];                // "%0<digits>d" or "%0<digits>X"
  const char16_t* const* texts;  // value texts indexed by value; null: formatted numbers
};

// Opens the decimal spin box at (x, y): the value clamped into [min, max],
// shown zero-filled to `digits`, or as texts[value] with the box as wide as
// the widest text of min, min + step, ... up to max.  Drawn; returns the
// record.
trimbox_rec* trimbox_open(int x, int y, int min, int max, int value, int step, int digits,
                          const char16_t* const* texts);
// The same for the hexadecimal box (step 1, capital hexadecimal digits).
trimbox_rec* trimbox_open_hex(int x, int y, int min, int max, int value, int digits, const char16_t* const* texts);
// UP adds the step (above the maximum, or pressed at the maximum: the
// minimum); DOWN subtracts it (below the minimum, or at the minimum: the
// maximum); the box is redrawn.  1 for UP and DOWN, 0 for other messages.
int trimbox_key(trimbox_rec* box, const dvr_message* msg);
int trimbox_value(const trimbox_rec* box);
// Closes the box (redrawn closed) and returns its value.
int trimbox_close(trimbox_rec* box);

// ---- dropdown --------------------------------------------------------------------

constexpr int DROPDOWN_ROWS = 8;  // visible rows at most
constexpr int DROPDOWN_ROW_PITCH = 31;
constexpr uint32_t DROPDOWN_ROW_FILL = 0x999999;
constexpr uint32_t DROPDOWN_TRACK = 0xAFAFAF;  // the scroll bar beside the thumb

struct dropdown_rec {
  int32_t x;  // drawn at the x asked for + 5
  int32_t y;
  int32_t width;   // the width asked for - 5, at most 190 (a negative width: |width| - 5, no limit)
  int32_t count;   // options
  int32_t cursor;  // visible row 0-7
  const char16_t* const* texts;
  int32_t scrolling;  // more than 8 options
  int32_t last_top;   // count - 8
  int32_t top;        // option shown in the first row
};

// Opens the dropdown at (x, y) with `count` option texts, `selected` (clamped
// into 0..count-1) under the cursor: the first visible option is `selected`
// rounded down to a multiple of 8, but at most count - 8.  The screen under
// it is saved first.  Null (nothing drawn or saved) when count is 0 or less.
dropdown_rec* dropdown_open(int x, int y, int width, const char16_t* const* texts, int count, int selected);
// UP and DOWN move the cursor; past the first or last visible row the list
// scrolls by one, and past the first or last option it wraps to the other
// end.  1 for UP and DOWN, 0 for other messages.
int dropdown_key(dropdown_rec* list, const dvr_message* msg);
// The option under the cursor (first visible option + cursor).
int dropdown_get_selected(const dropdown_rec* list);
// Restores the screen saved under the list; the caller redraws its cell.
void dropdown_close(dropdown_rec* list);

// The table row at which a list of `rows` rows beside table row `row` is
// opened so that it ends by row 10: `row` when row + rows < 11, else
// row + 1 - rows, but at least 1.
int scroll_top_row(int row, int rows);
