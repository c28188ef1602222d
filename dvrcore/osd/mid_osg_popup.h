// Popups: boxes drawn over whatever the screen shows - a plain message, a
// question with two buttons, an information or warning box with an icon, a
// progress box, or a table popup (a grid of check boxes and value cells with
// OK and Cancel, e.g. to pick the alarm outputs of an event).
//
// One function, popup_init, makes and draws every kind.  The screen that
// opened a popup keeps it in its s_popup (and asserts that it is empty
// before opening another), hands it the messages it receives (popup_key)
// and closes it (popup_close), which restores the screen under it from the
// save stack (mid_osg_draw.h) and hands back the result:
//
//   s_popup = popup_init(lines, 2, nullptr, POPUP_QUESTION, -1);
//   ...
//   if (popup_key(s_popup, msg) && (msg->id == msg_key_menu || msg->id == msg_key_enter)) {
//     const int answer = popup_close(s_popup);   // 0 the first button ("OK"), 1 the second
//     s_popup = nullptr;
//   }
//
// For a table popup the screen closes it when popup_key answers 1 (the
// popup has ended), whatever the message was.
//
// Layout.  Boxes are centred in the 720 x 480 design frame at the OSD
// margins (L = osg_left_margin(), T = osg_top_margin(), W =
// osg_usable_width(), H = the screen height): x = L + (W - width) / 2,
// y = T + (H - height) / 2 - 20.  A box is filled POPUP_FILL (table popups
// POPUP_TABLE_FILL) with a POPUP_BORDER_WIDTH frame of POPUP_BORDER around
// it; its text lines are font 1, white, each centred, one every 20 lines
// from 8 lines below the box's top.  With bw the button faces' width
// (menu_button_size):
//   kinds 0, 1, 6, 7: width = widest line + 20 when that line is at least
//     2 bw + 40 wide, else 2 bw + 60; height (lines + 1) 20 + 10 for kind 0,
//     (lines + 1) 20 + 60 for kinds 1, 6, 7.  Two buttons at
//     x + (width - 40 - 2 bw) / 2 and 40 + bw further right, top
//     y + height - 50; kind 7's one button at (x + bw - 20, y + height - 42).
//   kinds 2-4: width = widest line + 20 + icon width, height
//     (lines - 1) 20 + 100; the icon at (x + 10, y + 10); line i centred in
//     the band (x + icon width + 10, y + (icon height - 17) / 2 + 10 + 20 i,
//     widest line, 20); one "OK", focused, centred, its bottom 8 lines above
//     the box's.
//   kind 5: see table_popup_init.
// The saved rectangle is the box with its frame.
//
// Texts on buttons and in the sub-popup are language rows (mid_osg_text.h).
//
// Threads: the main thread (screens and their key handling).  A system popup
// drawn from another thread registers in the popup slot around its life
// (osg_register_popup / osg_unregister_popup), so that clearing the screen
// waits for it.
#pragma once

#include <cstdint>

#include "main_msg.h"
#include "menu_control.h"
#include "menu_page.h"
#include "menu_widget.h"
#include "mid_osg_draw.h"
#include "mid_osg_text.h"

// ---- kinds ------------------------------------------------------------------

// Kinds of popup_init: body, buttons, what popup_key uses.
constexpr int POPUP_MESSAGE = 0;         // plain message; no buttons; no key used (the screen closes it)
constexpr int POPUP_QUESTION = 1;        // "OK"/"Cancel" (or "Stop"/"Exit"); LEFT/RIGHT move, MENU/ENTER end
constexpr int POPUP_INFO = 2;            // icon "util_info.bmp", one "OK"; MENU/ENTER end
constexpr int POPUP_WARNING = 3;         // icon "util_warning.bmp", the same
constexpr int POPUP_WARNING2 = 4;        // icon "util_warning2.bmp", the same
constexpr int POPUP_TABLE = 5;           // table popup: see table_popup_init
constexpr int POPUP_PROGRESS = 6;        // percentage bar, "Stop"/"Exit"; LEFT/RIGHT, MENU/ENTER, 129
constexpr int POPUP_PROGRESS_PLAIN = 7;  // running bar, one "Exit"; MENU/ENTER, 129
constexpr int POPUP_KIND_LAST = POPUP_PROGRESS_PLAIN;

// Kind 1's argument points to the button set: this value gives "Stop" and
// "Exit", any other (or no argument) "OK" and "Cancel".
constexpr int POPUP_BUTTONS_STOP_EXIT = 1;

// Modes of popup_progress.
constexpr int POPUP_PROGRESS_RUNNING = 1;  // a running bar, no percentage (kind 7)
constexpr int POPUP_PROGRESS_PERCENT = 2;  // with the percentage (kind 6)

// ---- look -------------------------------------------------------------------

constexpr uint32_t POPUP_FILL = 0xBDBDBD;
constexpr uint32_t POPUP_TABLE_FILL = 0xAFAFAF;  // table popups (and their sub-popup's frame colour)
constexpr uint32_t POPUP_BORDER = 0x001542;      // every box's frame and the table popup's table frame
constexpr int POPUP_BORDER_WIDTH = 2;
constexpr int POPUP_LINE_PITCH = 20;
constexpr int POPUP_TEXT_TOP = 8;  // first text line below the box's top
constexpr int POPUP_RISE = 20;     // boxes sit this much above the frame's middle

// Progress cells: POPUP_PROGRESS_CELLS of 5 x 12, POPUP_PROGRESS_PITCH apart.
constexpr int POPUP_PROGRESS_CELLS = 15;
constexpr int POPUP_PROGRESS_PITCH = 10;
constexpr int POPUP_PROGRESS_CELL_WIDTH = 5;
constexpr int POPUP_PROGRESS_CELL_HEIGHT = 12;

// ---- records ----------------------------------------------------------------

constexpr int POPUP_MAX_BUTTONS = 3;
constexpr int POPUP_TABLE_MAX_COLUMNS = 16;
constexpr int POPUP_TABLE_MAX_CELLS = 32;  // the packed check value is one 32-bit word
constexpr int POPUP_TABLE_VALUES = 16;     // numeric cell values; cell i uses value i / 2

// What a caller describes of a table popup (kind 5's argument).  Cell i of
// the grid is row * columns + column.  The caller's record must outlive the
// popup; the popup writes back only through `value` and `values`, and only
// when it ends on "OK".
struct table_popup_desc {
  table_rec* table;  // the simple table to lay out in; null: the toolkit's own
  int32_t rows;
  int32_t columns;                          // 1 to POPUP_TABLE_MAX_COLUMNS; rows * columns <= 32
  int32_t widths[POPUP_TABLE_MAX_COLUMNS];  // column widths
  // The check cells' bits packed: the n-th check cell in cell order is bit n
  // (in and out; null: starts empty and nothing is stored back).
  uint32_t* value;
  uint32_t check_mask;    // bit i: cell i is a check box
  uint32_t numeric_mask;  // bit i: cell i is a value cell, edited with a spin box
  uint32_t all_mask;      // the cells (bit i = cell i) the all control sets
  // The all control: a cell of the grid, or, when the index lies outside the
  // grid, the first of three buttons (" All" with a check box).
  int32_t all_index;
  // Set: a cell's text and, 5 pixels after it, its check box form a block
  // centred in the column.  Clear: the check box 10 pixels from the column's
  // left edge, the text from check-box width + 20.
  int32_t centre;
  int32_t require_one;           // "OK" refuses an empty choice ("Select at least one.")
  const char16_t* const* texts;  // one per cell (null entries: no text); null: none
  int32_t value_text_count;      // spin-box values 0 to count - 1
  uint32_t* values;              // POPUP_TABLE_VALUES words, in and out; value cell i shows values[i / 2]
  const char16_t* const* value_texts;
};
// A list of `rows` tick lines in one column `width` wide: every line a
// check box (bit i of *value: line i), no all control.
table_popup_desc table_popup_ticks(int rows, int width, uint32_t* value, const char16_t* const* texts);

struct popup_rec;

// Key handler of a popup: 1 when it used the message (table popups: when
// the popup has ended).
using popup_key_fn = int (*)(popup_rec* popup, const dvr_message* msg);

// A popup, made by popup_init and freed by popup_close.  Screens read
// `result` (and may read the rest); only the popup's own code writes it.
struct popup_rec {
  // The focused button, 0 the first.  Kinds 1, 6 and 7 start at 1 (kind 7
  // has one button: there it is no index), kinds 0 and 2-4 at 0, table
  // popups at their last button.
  int32_t result;
  int32_t button_count;
  button_rec buttons[POPUP_MAX_BUTTONS];
  osg_rect saved;         // the box with its frame, on the save stack while the popup is open
  uint32_t frame_colour;  // the caller's (negative: the page colour); kept, every box has POPUP_BORDER
  popup_key_fn key;       // the kind's key handler (null: none used)
  int32_t kind;
  int32_t progress_step;  // progress boxes: cells lit by the running counter (0-15)

  // ---- table popups only ----
  int32_t own_table;                              // the table record is table_store, not the caller's
  int32_t focus_i;                                // the focus is on the buttons (else in the table)
  popup_rec* sub_popup;                           // the open "Select at least one." box
  trimbox_rec* spin_box;                          // the open spin box of a value cell
  const table_popup_desc* desc;                   // the caller's description
  table_rec* table;                               // where the grid is laid out (cur_row, cur_col: the focused cell)
  uint32_t bits;                                  // bit i: check cell i is checked
  int32_t column_x[POPUP_TABLE_MAX_COLUMNS + 1];  // column offsets from the table's x, and its end
  int32_t check_width;                            // the check boxes' size (cached bitmaps 80 and 81)
  int32_t check_height;
  int32_t button_width;  // the button faces' size
  int32_t button_height;
  uint32_t values[POPUP_TABLE_VALUES];               // value cells' values while editing
  int32_t value_text_width;                          // the widest value text
  cell_rec cells[POPUP_TABLE_MAX_COLUMNS];           // one per column: offset 10, the width, text state 1
  cell_rec* cell_list[POPUP_TABLE_MAX_COLUMNS + 1];  // null-terminated
  row_rec row;                                       // one row record for every row
  row_rec* row_list[POPUP_TABLE_MAX_CELLS];
  table_rec table_store;  // the toolkit's own table record
};

// ---- making, keys, closing ---------------------------------------------------

// Makes and draws a popup of `kind` with `count` text lines (16-bit, may be
// null entries).  `arg`: kind 1 a pointer to the button set
// (POPUP_BUTTONS_STOP_EXIT, or null), kind 5 the table_popup_desc, kind 6 a
// pointer to the percentage to start at (null: 0); not used otherwise.  A
// negative `frame_colour` takes the page colour.  The screen under the box
// is saved first (one save-stack entry).  Null for a kind outside 0-7 and
// for a table description the popup cannot hold (no cells, more than 32
// cells or 16 columns); an allocation failure ends the program (assertion
// "popup").
popup_rec* popup_init(const char16_t* const* lines, int count, void* arg, int kind, int frame_colour);
// Hands a message to the popup's key handler; its answer (0 for a null
// popup).  Progress boxes take msg_backup_progress with p3 the percentage.
int popup_key(popup_rec* popup, const dvr_message* msg);
// Restores the screen under the popup (and under a table popup's open
// sub-popup), frees the record and returns its result; -1 for a null
// popup.
int popup_close(popup_rec* popup);

// ---- the kinds' drawing (popup_init calls them) ------------------------------

// Kinds 2-4: box, icon (read from its file; a missing icon ends the program),
// lines and the focused "OK".
void popup_message_box(const char16_t* const* lines, int count, int kind, popup_rec* popup);
// Kind 1: box, lines, the two buttons, the one of `result` focused.
void popup_question(const char16_t* const* lines, int count, popup_rec* popup, int stop_exit);
// Kind 0: box and lines.
void popup_plain_message(const char16_t* const* lines, int count, popup_rec* popup);
// Kinds 6 (mode POPUP_PROGRESS_PERCENT, starting at `percent`) and 7
// (POPUP_PROGRESS_RUNNING): box, lines, buttons and the bar (reset).
void popup_progress(const char16_t* const* lines, int count, popup_rec* popup, int mode, int percent);
// Redraws the progress cells: 15 cells of 5 x 12, 10 apart, from
// x0 = saved x + (saved width - 145) / 2 (20 further left when `percent` is
// 0 or more) on line first button's y - 18.  `reset` sets the running
// counter to 0, otherwise it counts up by one, from 15 back to 0; cells below
// the counter are drawn in the focus colour and the others in the page
// colour, all in the focus colour when `percent` is above 99.  With a
// `percent` of 0 or more, "%3d %%  " of it (at most 100) is drawn at
// (x0 + 150, the cells' top - 3), page colour on POPUP_FILL.
void popup_progress_bar(popup_rec* popup, int percent, int reset);

// ---- table popups -------------------------------------------------------------

// Lays out and draws the table popup of popup->desc and installs `key`:
//  - the check bits are expanded from the caller's packed value (the n-th
//    check cell takes bit n), the values copied, the widest value text
//    measured;
//  - buttons "OK", "Cancel" 40 apart; with the all index outside the grid
//    " All" (with a check box), "OK", "Cancel" 20 apart;
//  - columns side by side (cells {10, width, text state 1}); the box is the
//    table width + 40 wide (wider when the buttons need it: count x
//    (bw + gap)) and rows x 31 + button height + 50 high, centred; the
//    table at (x + (box width - table width) / 2, y + 20), cursor (0, 0);
//    the buttons centred as a group, their top button height + 10 above the
//    box's bottom;
//  - drawn: the box (POPUP_TABLE_FILL), its frame, a POPUP_BORDER_WIDTH
//    frame of POPUP_BORDER around the table's cells, the buttons (none
//    focused: the focus is in the table, result the last button) and every
//    cell (the focused one in the focus colour).  A check box is cached
//    bitmap 81 (checked) or 80, on line (30 - its height) / 2 of its row (a
//    check cell without text shows it alone; the all cell's is checked when
//    every bit of the all mask is); " All" carries it 10 pixels into its
//    face, centred on it.  A value cell without text shows its value's text
//    centred (none for a value past the texts).
// Trace lines go to standard error.
void table_popup_init(popup_rec* popup, popup_key_fn key);
// The table popup's keys (popup_init installs it): 1 when the popup has
// ended - MENU with no sub-popup or spin box open (values not stored,
// result the last button), Cancel, or OK with the values stored - else 0.
// In the table: LEFT/RIGHT move the column with wrap-around; UP from row 0
// and DOWN from the last row go to the first button; UP/DOWN otherwise move
// the row; ENTER toggles a check cell, opens the spin box of a value cell
// (UP/DOWN change it, ENTER stores, MENU discards), or on the all cell sets
// exactly the all mask (or clears every check when it was all set).  The
// spin box opens at (the cell's x + (its width - the widest value text) / 2,
// the row's top); a stored value redraws the pair's other cell too.  On the
// buttons: see button_action.  While the "Select at least one." box is
// open, MENU and ENTER close it and the focus stays on OK.
int table_popup_key(popup_rec* popup, const dvr_message* msg);
// Keys while the focus is on the buttons: LEFT/RIGHT move between them with
// wrap-around; UP goes to the table's last row, DOWN to row 0; ENTER on
// " All" toggles the all control, on Cancel ends the popup, on OK ends it
// with the check bits packed into the caller's value and the values copied
// back (or, with require_one and nothing checked, opens the sub-popup).
// 1 when the popup has ended; 0 for anything but a table popup.
int button_action(popup_rec* popup, const dvr_message* msg);

// ---- texts ---------------------------------------------------------------------

extern const lang_text_row lang_popup_ok;        // "OK"
extern const lang_text_row lang_popup_cancel;    // "Cancel"
extern const lang_text_row lang_popup_stop;      // "Stop"
extern const lang_text_row lang_popup_exit;      // "Exit"
extern const lang_text_row lang_popup_all;       // " All"
extern const lang_text_row lang_popup_need_one;  // "Select at least one."
