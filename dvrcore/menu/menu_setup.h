// The setup screens' kit: the titles and geometry every setup screen shares,
// and the one table screen they are written on - a working copy of a part of
// the configuration, one const table of the values it edits, rows of cells
// laid out from const templates, one editor per kind with its key rules,
// the focus moves over rows, cells and the button row, paging over the
// channels, popups, and the OK path.
//
// ---- what a screen declares ----
//
// A screen file holds its working copy, where the copy lies in the
// configuration (its slices), the const table of the values it edits (its
// fields), the templates of its rows, a setup_def naming these and its
// hooks, one setup_screen record and its menu_desc:
//
//   net_callback_conf s_copy;                                        // the working copy
//   const setup_slice kSlices[] = {{0, sizeof s_copy, offsetof(sysconf_record, m_network.m_callback)}};
//   const setup_field kFields[] = {                                  // one a row here
//       setup_list_field(SETUP_AT(net_callback_conf, onoff), &kOnOff, 2),
//       setup_parts_field(SETUP_AT(net_callback_conf, ip[0]), 4, 4, 0, 255, 3, "000.000.000.000"),
//       setup_spin_field(SETUP_AT(net_callback_conf, retry), 1, 20, 1, 2),
//   };
//   const setup_cell kCells[] = {setup_label(320, &kLabels), setup_value(-320, 0)};
//   const setup_row kRows[] = {setup_plain(kCells, 3)};             // label and value, three rows
//   button_rec s_buttons[2];
//   const setup_def kDef = make_setup(&s_copy, get_callback_menu).slices(kSlices).title(32)
//                              .fields(kFields).rows(kRows).buttons(s_buttons, 2).announce(7, 0)
//                              .look(callback_look);                 // a hook
//   setup_screen s_setup{&kDef};
//   menu_desc s_screen = SETUP_MENU(s_setup).title_icon(SETUP_ICON_NETWORK).buttons(s_buttons, 2);
//
// The menu_desc's callbacks are the kit's (setup_init, setup_enter,
// setup_exit, setup_action, setup_draw on the screen's record); a screen
// with behaviour of its own around one writes that callback itself and
// calls the kit's inside it.  What a screen does beyond the pattern goes
// into its hooks (setup_hooks): each is called at one place of the
// pattern, and a null hook leaves the standard behaviour.
//
// ---- rows, cells and places ----
//
// The kit builds the screen's table (the screen framework's table_rec,
// row_rec and cell_rec records) from the row templates at init: a template
// gives its cells (width, state, the label text or the field the cell
// shows) and how often it repeats.  A cell's x is the table's x plus the
// widths of the cells left of it; a row's top is the table's y + 31 per row + the gaps of
// the rows down to it (s->gap[row], which the init hook may set where they
// follow the screen mode).  Widths: more than 0 pixels; below 0 the table width
// (setup_table_width) less -width; 0 the column's width (setup_screen
// widths: the def's column widths, the last 0 = what the others leave,
// changed by the layout hook).
//
// Tables of a page: a template made with setup_table_rows starts a table of
// its own, its top a given number of lines below the table's y; its rows
// (and the plain rows after it) are drawn as that table's rows, the first
// without the line above it (s->line[row]: the row's number in its table).
// setup_table_view gives such a table as a table_rec for the menu_desc's
// table list.  A template's rows may be counted at run time (the repeat
// hook).
//
// Channel tables: a header row (its cells' captions, and the field that
// ENTER fills down the page's channels with the first channel's value,
// "all_down.bmp" after the caption) and channel rows, eight a page (one in
// one-channel mode where the def asks for it); channel row r of page p
// shows channel 8 p + r - 1 (+ 8 in the cells of the second half).  A
// channel the channel_on hook calls off is pale and only its choice column
// can take the focus.
//
// Places: the button row holds the def's place cells (at the left end of
// the line 73 above the screen's bottom) and then the buttons.  On the
// button row cur_col is the place.  OK is the last but one button, Cancel
// the last; on a paged table the first button is the page button ("9-16"
// on the first page, "1-8" on the second).
//
// ---- keys (setup_action) ----
//
// In this order; the screen's own action may take a message before it:
//  1. a popup open gets the message; when it ends (MENU or ENTER used by
//     it; a table popup when it answers 1) it is closed and the
//     popup_done hook gets its tag and answer (a chooser's: its cell is
//     drawn focused);
//  2. an editor open gets the key messages (below);
//  3. the key hook;
//  4. only MENU and LEFT to ENTER are used from here on (0 for the rest):
//     on a table row: MENU leaves (menu_back, nothing written); LEFT/RIGHT
//     move over the row's focusable cells (with wrap-around unless the def
//     says SETUP_NO_WRAP); UP/DOWN go to the next row with a focusable
//     cell (SETUP_KEEP_COLUMN: focusable in the same column; else the
//     row's first focusable cell) or, past the last or first, to the button
//     row with the def's arrival place focused; ENTER opens the cell's
//     editor (a header cell: its fill-down).  On the button row: MENU
//     leaves; LEFT/RIGHT move over the focusable places with wrap-around
//     (LEFT: the def's place_left where it has one); UP/DOWN go to the last /
//     first row with a focusable cell (in the return column when the
//     columns are kept); ENTER on a place cell opens its editor, on the
//     page button turns the page, on OK runs the OK path, on Cancel leaves;
//     another place (and a place cell marked SETUP_CELL_PRESS) goes to the
//     press hook.  A screen of one button has OK alone.
//  A cell's focus is drawn with the move: the cell left plain, the cell
//  reached focused (a place: the same).
//
// ---- editors ----
//
// ENTER on a cell opens its field's editor; one is open at a time.  The
// field's SETUP_BEFORE_* flag says how the cell is drawn as it opens (kept
// focused, its fill plain, or the whole cell plain).
//  - list (a dropdown at the cell's x, as wide as the cell, on the row the
//    list_row hook or the def names): UP/DOWN move in it; ENTER takes the
//    choice (value = choice + base); MENU closes it without (with
//    SETUP_MENU_TAKES it takes it too); the other keys do nothing.
//  - spin (and hex, and the parts of an address or of a hexadecimal
//    value such as a MAC address): UP/DOWN step with wrap-around (with
//    SETUP_SPIN_STOPS not past either end); ENTER takes the value; MENU
//    takes it too unless SETUP_MENU_DROPS; LEFT/RIGHT move to the
//    neighbouring part (no wrap; not used at either end, unless
//    SETUP_ENDS_STORE: the value taken and the box opened again), or with
//    SETUP_LR_STORES take the value and open the box again, or with
//    SETUP_LR_REVERTS open the box again on the value it opened with; else
//    they do nothing.
//  - digits (a password typed with the number keys, at most 8): a digit is
//    added, LEFT takes the last away (setup_digit_key), RIGHT, UP and DOWN
//    do nothing, MENU drops the entry, ENTER ends it (the digits hook says
//    what then: setup_entry_second goes on to a confirmation typed in
//    another cell of the row).
//  - text: the virtual keyboard over the field's buffer (it writes the
//    buffer only on its OK); the screen's enterfunc runs on its return and
//    the working copy is kept.
//  - tick: ENTER turns the value between 0 and 1 at once.
//  - chooser: ENTER draws the cell plain and opens the screen's table popup
//    over the value (the chooser hook; the popup writes the value itself);
//    its end draws the cell focused (the popup_done hook is not called).
// An editor that took a value draws its cell focused, redraws the rows the
// field names (redraw_from .. redraw_to), the row's other cells when the
// field is the channel's choice, and calls the changed hook (a list with
// SETUP_ON_CLOSE does so whether or not it took one).
//
// ---- the OK path (setup_ok) ----
//
// The working copy's slices compared with the configuration and written
// back where they differ; when one differed, or with SETUP_OK_ALWAYS
// (fields scattered over the records: each field is written back alone,
// for the channels the channel_on hook calls on, and announced without a
// comparison), send_message_menu_update(CONF_FROM_SETUP, category, item)
// (after save_sysconf with SETUP_OK_SAVES); then menu_back.  The ok hook
// replaces it (setup_commit is then the write and the announcement,
// setup_write_back the comparison and the write alone).
// A slice marked compare_only is compared but never written: a part the
// screen keeps only to compare (another screen edits it), or the working
// copy as it was at the opening (a screen that writes while editing).
//
// ---- free grids (menu_setup_grid.h) ----
//
// A screen with a move hook lays out and draws its elements itself: the
// focus is table.cur_row / cur_col (the screen's init hook sets them and
// table.row_count, its button row), an arrow key moves it by the move
// hook and draws the old element plain and the new one focused (the
// element hook), ENTER goes to the press hook, MENU leaves.  Its menu_desc
// has its own draw (SETUP_MENU(s).draw(...)).
//
// Threads: the main thread only (screen callbacks).
#pragma once

#include <cstddef>
#include <cstdint>

#include "main_msg.h"
#include "main_sysconf.h"
#include "menu_control.h"
#include "menu_page.h"
#include "menu_widget.h"
#include "mid_osg_text.h"
#include "mid_util_channels.h"

struct popup_rec;

// ---- titles, icons, geometry --------------------------------------------------

// The screens' titles (42 per language); entry k's text in cur_lang's slot.
constexpr int SCREEN_TITLE_COUNT = 42;
extern const lang_text_row screen_title_list[SCREEN_TITLE_COUNT];
const char16_t* setup_title(int k);

// Title icons (cached bitmaps) of the categories.
enum setup_icon : int32_t {
  SETUP_ICON_BACKUP = 16,
  SETUP_ICON_CAMERA = 17,
  SETUP_ICON_EVENT_RECORD = 18,
  SETUP_ICON_MONITORING = 19,
  SETUP_ICON_NETWORK = 20,
  SETUP_ICON_RECORD_SCHEDULE = 21,
  SETUP_ICON_RECORD_MODE = 22,
  SETUP_ICON_SYSTEM = 23,
};

// The screens' button texts.
extern const lang_text_row lang_setup_ok;      // "OK"
extern const lang_text_row lang_setup_cancel;  // "Cancel"

// The usable width is the wide layout's (720 or more).
bool setup_wide();
// x of button `index` of `count` (1, 2 or 3): from osg_left_margin() +
// osg_usable_width(), one: -128 (wide -168); two: -264, -128 (wide -304,
// -168); three: -340, -234, -128 (wide -380, -274, -168).
int setup_button_x(int count, int index);
// Places `count` buttons (x as above, y 0 = the framework's bottom row) and
// gives the last two the texts "OK" and "Cancel" of cur_lang's slot (one
// button: "OK"); a third button's text is the screen's.
void setup_place_buttons(button_rec* buttons, int count);
// Table x: osg_left_margin() + 32 (+ 72 wide); y: osg_top_margin() + 90.
int setup_table_x();
int setup_table_y();
// Width the columns share: osg_usable_width() - 64 (- 144 wide).
int setup_table_width();

// ---- named values the screens share ---------------------------------------------

constexpr int SETUP_PAGE_CHANNELS = 8;  // channel rows of a page
constexpr int SETUP_PAGES = DVR_CHANNELS / SETUP_PAGE_CHANNELS;
constexpr int SETUP_LINE_FROM_BOTTOM = 73;  // the button row's line of place cells
constexpr int SETUP_CELL_MARGIN = 10;       // every setup table's text margin
// Cell states (cell_rec): the fill index in bits 0-3, the text's in 4-7.
constexpr uint32_t SETUP_LABEL = cell_state(0, 0);
constexpr uint32_t SETUP_VALUE = cell_state(0, 1);
constexpr uint32_t SETUP_HEADER = cell_state(2, 2);
constexpr uint32_t SETUP_NUMBER = cell_state(1, 0);  // a channel's number
// The serial line's option lists (PTZ Device, Remote Control Device).
extern const lang_list_row setup_baud_texts;  // 7: 600 .. 38400
extern const lang_list_row setup_parity_texts;
extern const lang_list_row setup_data_texts;
extern const lang_list_row setup_stop_texts;
extern const lang_list_row setup_duplex_texts;
constexpr int SETUP_BAUD_COUNT = 7, SETUP_PARITY_COUNT = 3, SETUP_DATA_COUNT = 2, SETUP_STOP_COUNT = 2,
              SETUP_DUPLEX_COUNT = 2;
// The options of a value that is off (0) or on (1): "Off", "On".
extern const lang_list_row setup_off_on_texts;
constexpr int SETUP_OFF_ON_COUNT = 2;

// ---- the field table ------------------------------------------------------------

// How a cell's value is edited.
enum class setup_edit : uint8_t {
  none,    // shown only (a channel's number with SETUP_CHANNEL_NUMBER)
  list,    // dropdown of options: value = choice + base
  spin,    // spin box min..max by step, `digits` wide (or the option texts)
  hex,     // the same in hexadecimal digits (in parts: a MAC address)
  parts,   // a spin box per part (an address's octets): LEFT/RIGHT move
  text,    // the virtual keyboard over a text buffer of `size` bytes
  digits,  // a password typed with the number keys
  tick,    // ENTER turns 0 / 1; its box drawn at (min, max) in the cell (-1: centred)
  own,     // edited by the screen's key hook (the kit only moves the focus to it)
  // a table popup of the screen's over the value (the chooser hook)
  chooser,
};

// Field flags.
enum : uint16_t {
  SETUP_MENU_DROPS = 1 << 0,      // spin: MENU closes without taking the value
  SETUP_LR_STORES = 1 << 1,       // spin: LEFT/RIGHT take the value and open the box again
  SETUP_LR_REVERTS = 1 << 2,      // spin: LEFT/RIGHT open the box again on its first value
  SETUP_BEFORE_FILL = 1 << 3,     // the cell's fill drawn plain as the editor opens
  SETUP_BEFORE_PLAIN = 1 << 4,    // the whole cell drawn plain as the editor opens
  SETUP_UNCAPPED = 1 << 5,        // list: as wide as the cell, beyond 190 pixels
  SETUP_SECRET = 1 << 6,          // text: shown "********", typed on a hidden keyboard
  SETUP_ALNUM = 1 << 7,           // text: letters and digits only
  SETUP_CHANNEL_NUMBER = 1 << 8,  // none: the channel's number (format, e.g. "%3d")
  SETUP_PARTS_REDRAW = 1 << 9,    // parts: the cell drawn focused between two parts
  SETUP_CHANNEL_LIMIT = 1 << 10,  // only channels 0 .. count2 - 1 have the value
  SETUP_ON_CLOSE = 1 << 11,       // list: its redraws and changed hook also when MENU closed it
  SETUP_MENU_TAKES = 1 << 12,     // list: MENU takes the choice as ENTER does (setup_list_rule)
  SETUP_ENDS_STORE = 1 << 13,     // parts: LEFT/RIGHT at either end take the value and open the box again
  SETUP_SPIN_STOPS = 1 << 14,     // spin: UP at the maximum and DOWN at the minimum do nothing (no wrap-around)
};

// Run-time options of a list (a screen that makes its texts when it opens).
struct setup_list {
  const char16_t* const* texts;
  int16_t count;
  int16_t base;  // value = choice + base
};

// One value the screen edits: where it lies in the working copy (channel
// c's at offset + c * stride; part i's at + i * part_stride) and how.
struct setup_field {
  setup_edit edit;
  uint8_t size;  // bytes of one value (1, 2 or 4), or of the text buffer
  uint16_t offset;
  uint16_t stride;
  uint16_t flags;
  const lang_list_row* texts;  // the options (list) or value texts (spin)
  const setup_list* run;       // run-time options instead of texts
  int16_t count;               // options; parts; text: characters at most
  int16_t count2;              // parts: bytes between parts; SETUP_CHANNEL_LIMIT: channels
  int8_t base;
  int8_t digits;
  int8_t redraw_from = -1, redraw_to = -1;  // rows drawn again when a value was taken
  int32_t min, max, step;
  const char* format;  // a number's text (null: "%0<digits>d"); parts: the ruler of part i's x
};

// offset and size of a member of the working copy.
#define SETUP_AT(type, member) static_cast<uint16_t>(offsetof(type, member)), sizeof(((type*)nullptr)->member)

constexpr setup_field setup_list_field(uint16_t offset, size_t size, const lang_list_row* texts, int count,
                                       uint16_t flags = 0) {
  setup_field f{};
  f.edit = setup_edit::list;
  f.offset = offset;
  f.size = uint8_t(size);
  f.texts = texts;
  f.count = int16_t(count);
  f.flags = flags;
  f.max = count - 1;
  f.step = 1;
  return f;
}
constexpr setup_field setup_spin_field(uint16_t offset, size_t size, int min, int max, int step, int digits,
                                       uint16_t flags = 0, const char* format = nullptr) {
  setup_field f{};
  f.edit = setup_edit::spin;
  f.offset = offset;
  f.size = uint8_t(size);
  f.min = min;
  f.max = max;
  f.step = step;
  f.digits = int8_t(digits);
  f.flags = flags;
  f.format = format;
  return f;
}
// `parts` spin boxes over words `part_bytes` apart; part i's box x is the
// value's x + the text width of the first i groups of `ruler` (groups of
// one length with a separator; without a ruler, of the text shown), or
// what the part hook says.
constexpr setup_field setup_parts_field(uint16_t offset, size_t size, int parts, int part_bytes, int min, int max,
                                        int digits, const char* ruler, uint16_t flags = 0) {
  setup_field f = setup_spin_field(offset, size, min, max, 1, digits, flags, ruler);
  f.edit = setup_edit::parts;
  f.count = int16_t(parts);
  f.count2 = int16_t(part_bytes);
  return f;
}
// `parts` hexadecimal boxes of `digits` digits, 0..max, over values
// `part_bytes` apart; shown joined by ':' and placed as a parts field
// without a ruler.
constexpr setup_field setup_hex_parts_field(uint16_t offset, size_t size, int parts, int part_bytes, int max,
                                            int digits, uint16_t flags = 0) {
  setup_field f = setup_parts_field(offset, size, parts, part_bytes, 0, max, digits, nullptr, flags);
  f.edit = setup_edit::hex;
  return f;
}
constexpr setup_field setup_text_field(uint16_t offset, size_t size, int max_len, uint16_t flags = 0) {
  setup_field f{};
  f.edit = setup_edit::text;
  f.offset = offset;
  f.size = uint8_t(size);
  f.count = int16_t(max_len);
  f.flags = flags;
  return f;
}
constexpr setup_field setup_shown_field(uint16_t offset, size_t size, const char* format, uint16_t flags = 0) {
  setup_field f{};
  f.edit = setup_edit::none;
  f.offset = offset;
  f.size = uint8_t(size);
  f.format = format;
  f.flags = flags;
  return f;
}
constexpr setup_field setup_tick_field(uint16_t offset, size_t size, int dx, int dy) {
  setup_field f = setup_shown_field(offset, size, nullptr);
  f.edit = setup_edit::tick;
  f.min = dx;
  f.max = dy;
  return f;
}
constexpr setup_field setup_number_field(const char* format) {
  return setup_shown_field(0, 0, format, SETUP_CHANNEL_NUMBER);
}
constexpr setup_field setup_edit_kind(setup_field f, setup_edit e) {
  f.edit = e;
  return f;
}
// A chooser's value (its cell plain while the popup is open).
constexpr setup_field setup_chooser_field(uint16_t offset, size_t size) {
  return setup_edit_kind(setup_shown_field(offset, size, nullptr, SETUP_BEFORE_PLAIN), setup_edit::chooser);
}
// The same field for each channel, `stride` bytes apart.
constexpr setup_field setup_per_channel(setup_field f, size_t stride) {
  f.stride = uint16_t(stride);
  return f;
}
// Only channels 0 .. channels - 1 have the value (the others' cells pale).
constexpr setup_field setup_channels(setup_field f, int channels) {
  f.flags = uint16_t(f.flags | SETUP_CHANNEL_LIMIT);
  f.count2 = int16_t(channels);
  return f;
}
constexpr setup_field setup_redraws(setup_field f, int from, int to) {
  f.redraw_from = int8_t(from);
  f.redraw_to = int8_t(to);
  return f;
}
constexpr setup_field setup_base(setup_field f, int base) {
  f.base = int8_t(base);
  return f;
}
constexpr setup_field setup_run_list(setup_field f, const setup_list* run) {
  f.run = run;
  return f;
}

// ---- rows and cells -------------------------------------------------------------

// Cell flags.
enum : uint8_t {
  SETUP_CELL_HALF = 1 << 0,     // the second half's channel (+ 8)
  SETUP_CELL_STATIC = 1 << 1,   // drawn by the whole draw only
  SETUP_CELL_CENTRED = 1 << 2,  // the text centred (a margin as wide as the cell)
  SETUP_CELL_PRESS = 1 << 3,    // a place cell without a field the focus takes (ENTER: the press hook)
};

// One cell of a row template.
struct setup_cell {
  int16_t width;  // see "rows, cells and places"; place cells: pixels
  uint32_t state;
  int8_t field;               // the field shown (header: filled down), or -1
  const lang_text_row* text;  // a label's text, a header's caption
  uint8_t flags;
  const lang_list_row* list;  // or a label's text: entry r on row r
};
constexpr setup_cell setup_label(int width, const lang_text_row* text, uint32_t state = SETUP_LABEL,
                                 uint8_t flags = 0) {
  return {int16_t(width), state, -1, text, flags, nullptr};
}
constexpr setup_cell setup_label(int width, const lang_list_row* list, uint32_t state = SETUP_LABEL,
                                 uint8_t flags = 0) {
  return {int16_t(width), state, -1, nullptr, flags, list};
}
constexpr setup_cell setup_value(int width, int field, uint32_t state = SETUP_VALUE, uint8_t flags = 0) {
  return {int16_t(width), state, int8_t(field), nullptr, flags, nullptr};
}
constexpr setup_cell setup_caption(int width, const lang_text_row* text, int field = -1,
                                   uint32_t state = SETUP_HEADER) {
  return {int16_t(width), state, int8_t(field), text, 0, nullptr};
}

enum class setup_row_kind : uint8_t { plain, header, channel };

// One row template: its cells, its kind, the lines it lies lower than the
// row above it ends, and how many rows it makes.  Row k of a repeated plain
// template shows field `field + k` in its value cells.
struct setup_row {
  const setup_cell* cells;
  uint8_t count;
  setup_row_kind kind;
  int8_t gap;
  uint8_t repeat;
  int16_t at = -1;  // a table of its own: its top this many lines below the table's y (-1: none)
};
template <size_t N>
constexpr setup_row setup_plain(const setup_cell (&cells)[N], int repeat = 1, int gap = 0) {
  return {cells, uint8_t(N), setup_row_kind::plain, int8_t(gap), uint8_t(repeat)};
}
template <size_t N>
constexpr setup_row setup_header(const setup_cell (&cells)[N]) {
  return {cells, uint8_t(N), setup_row_kind::header, 0, 1};
}
// Plain rows that start a table of their own on the page, its top `at`
// lines below the table's y.
template <size_t N>
constexpr setup_row setup_table_rows(const setup_cell (&cells)[N], int at, int repeat = 1) {
  return {cells, uint8_t(N), setup_row_kind::plain, 0, uint8_t(repeat), int16_t(at)};
}
// The channel rows of a page (eight, or one in one-channel mode).
template <size_t N>
constexpr setup_row setup_channel_rows(const setup_cell (&cells)[N]) {
  return {cells, uint8_t(N), setup_row_kind::channel, 0, SETUP_PAGE_CHANNELS};
}

// ---- the screen ----------------------------------------------------------------

struct setup_screen;

// How a cell is drawn (the look hook).
enum setup_look : int {
  SETUP_LOOK_NORMAL = 0,
  SETUP_LOOK_PALE = 1,      // the pale text; the focus can still take it
  SETUP_LOOK_INACTIVE = 2,  // the pale text, never focused
};

// The screen's own behaviour, each called at one place of the pattern (a
// null hook: the standard behaviour).  Set with the def's maker.
struct setup_hooks {
  void (*init)(setup_screen* s);   // the end of initfunc
  void (*enter)(setup_screen* s);  // the end of enterfunc
  void (*exit)(setup_screen* s);   // the end of exitfunc
  void (*draw)(setup_screen* s);   // after the standard draw
  // Step 3 of the keys; 1 when used.
  int (*key)(setup_screen* s, dvr_message* msg);
  // A cell's look beyond the channels' rules (row -1: place `column` of the
  // button row).
  int (*look)(const setup_screen* s, int row, int column);
  // The text of field `field` of `channel` (null: the standard text).
  const char16_t* (*text)(const setup_screen* s, int field, int channel);
  // A value was taken (editor, fill-down, tick; a part of a parts field,
  // s->edit_part, also as LEFT/RIGHT leave it); `row` is the cell's.
  void (*changed)(setup_screen* s, int field, int row);
  // ENTER on a place that is not a field's, OK, Cancel or the page button.
  void (*press)(setup_screen* s, int place);
  void (*ok)(setup_screen* s);  // replaces the OK path
  void (*popup_done)(setup_screen* s, int tag, int answer, const dvr_message* msg);
  // The table row a list of `count` options opens at, from row `row`
  // (null: the def's list rule).
  int (*list_row)(const setup_screen* s, int row, int field, int count);
  // Whether `channel` is on (null: every channel).
  bool (*channel_on)(const setup_screen* s, int channel);
  // The column widths (s->widths) and the place cells' (s->place_widths)
  // once the kit set them from the def.
  void (*layout)(setup_screen* s);
  // Draws cell (row, column) instead of the kit (true when it did).
  bool (*draw_cell)(setup_screen* s, int row, int column, int flags, int focused);
  // Part `part` of a parts field: its limits and value texts into *out;
  // the result is its box's x from the cell's text start (-1: the ruler's).
  int (*part)(const setup_screen* s, int field, int part, setup_field* out);
  // A digit entry ended with ENTER (s->entry holds the digits, s->typed of
  // them).
  void (*digits_done)(setup_screen* s, int field, int row);
  // ENTER on a chooser cell: opens the table popup over the value of field
  // `field` (value: where it lies in the working copy) and returns it.
  popup_rec* (*chooser)(setup_screen* s, int field, void* value);
  // A free grid: where an arrow key takes the focus from (*row, *column)
  // by the screen's rules; an element drawn focused or plain.  ENTER on a
  // grid goes to the press hook (the focus in s->table).
  void (*move)(const setup_screen* s, uint32_t key, int* row, int* column);
  void (*element)(setup_screen* s, int row, int column, int focused);
  // How many rows template `tmpl` makes (below 0: the template's count):
  // rows the screen counts at run time.
  int (*repeat)(const setup_screen* s, int tmpl);
  // A spin box of field `field` about to open at (*x, *y) (the cell's text
  // start, the row's top): the place of a box that lies elsewhere.
  void (*box_at)(const setup_screen* s, int field, int* x, int* y);
  // The place the focus takes when it comes onto the button row from a
  // table row (null: the def's arrive).
  int (*arrive)(const setup_screen* s);
  // The field cell (row, column) shows where that is chosen at run time
  // (`field` the template's, -1 none; null: the template's).
  int (*field_at)(const setup_screen* s, int row, int column, int field);
};

// Where the working copy lies in the configuration record.
struct setup_slice {
  uint16_t work;
  uint16_t size;
  uint32_t conf;              // offset in sysconf_record
  bool compare_only = false;  // compared by the OK path, never written back
};
#define SETUP_SLICE(type, work_member, conf_member)                                            \
  setup_slice {                                                                                \
    static_cast<uint16_t>(offsetof(type, work_member)), sizeof(((type*)nullptr)->work_member), \
        static_cast<uint32_t>(offsetof(sysconf_record, conf_member))                           \
  }
// The slice compared only.
constexpr setup_slice setup_compared(setup_slice slice) {
  slice.compare_only = true;
  return slice;
}

// Def flags.
enum : uint16_t {
  SETUP_OK_ALWAYS = 1 << 0,       // scattered fields: written one by one, announced without comparing
  SETUP_OK_SAVES = 1 << 1,        // save_sysconf before the announcement
  SETUP_KEEP_COLUMN = 1 << 2,     // UP/DOWN keep the column (channel tables)
  SETUP_NO_WRAP = 1 << 3,         // LEFT/RIGHT stop at a row's ends
  SETUP_PAGED = 1 << 4,           // button 0 turns the page of the channel rows
  SETUP_ONE_CHANNEL = 1 << 5,     // one-channel mode shows channel 1 alone, the header unreachable
  SETUP_CENTRED_HEADER = 1 << 6,  // header captions centred (with their mark)
  SETUP_FILL_ENABLED = 1 << 7,    // fill-down from the first channel on, to the channels on
  SETUP_HALVES = 1 << 8,          // two channels a row: the focus returns to the half it left
  SETUP_LIST_SCROLL = 1 << 9,     // lists open at scroll_top_row (else on the cell's row)
  SETUP_NO_MENU_BACK = 1 << 10,   // MENU never leaves the screen
};

constexpr int SETUP_MAX_ROWS = 12;
constexpr int SETUP_MAX_COLUMNS = 8;
constexpr int SETUP_MAX_PLACES = 4;

// A screen's const description (made with make_setup()).
struct setup_def {
  void* work;
  menu_getter desc;  // the screen's getter (its title and buttons are set)
  const setup_slice* slices;
  int8_t slice_count;
  int8_t category = -1;  // announced (-1: the screen announces nothing)
  int8_t item;
  int8_t title = -1;                // entry of screen_title_list
  const lang_text_row* title_text;  // or this title
  uint16_t flags;
  const setup_field* fields;
  int8_t field_count;
  const setup_row* rows;
  int8_t row_count;
  const int16_t* widths;  // column widths (0: the rest)
  int8_t columns;
  const setup_cell* places;  // place cells left of the buttons
  int8_t place_count;
  button_rec* buttons;
  int8_t button_count;
  int8_t first_row;           // where the focus starts (one-channel mode: the first channel)
  int8_t arrive;              // the place focused when the focus comes onto the button row
  int8_t return_column = 1;   // SETUP_KEEP_COLUMN: the column the focus takes from the button row
  int8_t choice = -1;         // the column a channel that is off keeps focusable
  int8_t uncapped_lang = -1;  // lists uncapped in this language slot
  int8_t list_less;           // lists this much narrower than their cell
  const int8_t* place_left;   // LEFT's place from each place (null: wrap-around)
  setup_hooks hooks;
};

// Fills a setup_def by named fields.
struct setup_maker {
  setup_def d{};
  template <size_t N>
  constexpr setup_maker slices(const setup_slice (&s)[N]) const {
    setup_maker m = *this;
    m.d.slices = s;
    m.d.slice_count = int8_t(N);
    return m;
  }
  constexpr setup_maker announce(int category, int item) const {
    setup_maker m = *this;
    m.d.category = int8_t(category);
    m.d.item = int8_t(item);
    return m;
  }
  constexpr setup_maker title(int k) const {
    setup_maker m = *this;
    m.d.title = int8_t(k);
    return m;
  }
  constexpr setup_maker title(const lang_text_row* t) const {
    setup_maker m = *this;
    m.d.title_text = t;
    return m;
  }
  constexpr setup_maker flags(uint16_t f) const {
    setup_maker m = *this;
    m.d.flags = uint16_t(m.d.flags | f);
    return m;
  }
  template <size_t N>
  constexpr setup_maker fields(const setup_field (&f)[N]) const {
    setup_maker m = *this;
    m.d.fields = f;
    m.d.field_count = int8_t(N);
    return m;
  }
  template <size_t N>
  constexpr setup_maker rows(const setup_row (&r)[N]) const {
    setup_maker m = *this;
    m.d.rows = r;
    m.d.row_count = int8_t(N);
    return m;
  }
  template <size_t N>
  constexpr setup_maker widths(const int16_t (&w)[N]) const {
    setup_maker m = *this;
    m.d.widths = w;
    m.d.columns = int8_t(N);
    return m;
  }
  template <size_t N>
  constexpr setup_maker places(const setup_cell (&p)[N]) const {
    setup_maker m = *this;
    m.d.places = p;
    m.d.place_count = int8_t(N);
    return m;
  }
  constexpr setup_maker buttons(button_rec* b, int count) const {
    setup_maker m = *this;
    m.d.buttons = b;
    m.d.button_count = int8_t(count);
    return m;
  }
  constexpr setup_maker first_row(int row) const {
    setup_maker m = *this;
    m.d.first_row = int8_t(row);
    return m;
  }
  constexpr setup_maker arrive(int place) const {
    setup_maker m = *this;
    m.d.arrive = int8_t(place);
    return m;
  }
  constexpr setup_maker choice(int column) const {
    setup_maker m = *this;
    m.d.choice = int8_t(column);
    return m;
  }
  // Lists: uncapped in language slot `lang`, `less` pixels narrower than
  // their cell.
  constexpr setup_maker lists(int lang, int less) const {
    setup_maker m = *this;
    m.d.uncapped_lang = int8_t(lang);
    m.d.list_less = int8_t(less);
    return m;
  }
  constexpr setup_maker place_left(const int8_t* left) const {
    setup_maker m = *this;
    m.d.place_left = left;
    return m;
  }
#define SETUP_HOOK_MAKER(name)                                      \
  constexpr setup_maker name(decltype(setup_hooks::name) f) const { \
    setup_maker m = *this;                                          \
    m.d.hooks.name = f;                                             \
    return m;                                                       \
  }
  SETUP_HOOK_MAKER(init)
  SETUP_HOOK_MAKER(enter)
  SETUP_HOOK_MAKER(exit)
  SETUP_HOOK_MAKER(draw)
  SETUP_HOOK_MAKER(key)
  SETUP_HOOK_MAKER(look)
  SETUP_HOOK_MAKER(text)
  SETUP_HOOK_MAKER(changed)
  SETUP_HOOK_MAKER(press)
  SETUP_HOOK_MAKER(ok)
  SETUP_HOOK_MAKER(popup_done)
  SETUP_HOOK_MAKER(list_row)
  SETUP_HOOK_MAKER(channel_on)
  SETUP_HOOK_MAKER(layout)
  SETUP_HOOK_MAKER(draw_cell)
  SETUP_HOOK_MAKER(part)
  SETUP_HOOK_MAKER(digits_done)
  SETUP_HOOK_MAKER(chooser)
  SETUP_HOOK_MAKER(move)
  SETUP_HOOK_MAKER(element)
  SETUP_HOOK_MAKER(repeat)
  SETUP_HOOK_MAKER(box_at)
  SETUP_HOOK_MAKER(arrive)
  SETUP_HOOK_MAKER(field_at)
#undef SETUP_HOOK_MAKER
  constexpr operator setup_def() const { return d; }
};
constexpr setup_maker make_setup(void* work, menu_getter desc) {
  setup_maker m{};
  m.d.work = work;
  m.d.desc = desc;
  m.d.category = -1;
  m.d.title = -1;
  m.d.return_column = 1;
  m.d.choice = -1;
  m.d.uncapped_lang = -1;
  return m;
}

// A screen's state (one static record per screen; setup_init clears it).
struct setup_screen {
  const setup_def* def;
  table_rec table{};  // the focus: cur_row (row_count = the button row), cur_col
  int16_t widths[SETUP_MAX_COLUMNS] = {};
  int16_t place_widths[SETUP_MAX_PLACES] = {};  // the place cells' (the def's, changed by the layout hook)
  int page = 0;
  int half = 0;  // SETUP_HALVES: the half of the cell focused last
  bool one_channel = false;
  // The open editor (at most one).
  dropdown_rec* dropdown = nullptr;
  trimbox_rec* box = nullptr;
  int8_t edit_field = -1;
  int8_t edit_row = -1;  // the table row, or -1 for a place (edit_col its index)
  int8_t edit_col = 0;
  int8_t edit_part = 0;
  int32_t edit_value = 0;  // the value as the editor opened
  bool entering = false;   // a digit entry is open
  char entry[2][CONF_PASSWD_LEN] = {};
  int entry_field = 0;  // the entry's field of two (new, confirmation)
  int typed = 0;
  // The open popup and what the screen called it.
  popup_rec* popup = nullptr;
  int popup_tag = 0;
  // The records built from the templates.
  row_rec rows[SETUP_MAX_ROWS] = {};
  row_rec* row_ptrs[SETUP_MAX_ROWS + 1] = {};
  cell_rec cells[SETUP_MAX_ROWS][SETUP_MAX_COLUMNS] = {};
  cell_rec* cell_ptrs[SETUP_MAX_ROWS][SETUP_MAX_COLUMNS + 1] = {};
  const setup_row* tmpl[SETUP_MAX_ROWS] = {};
  int8_t repeat[SETUP_MAX_ROWS] = {};  // the row's place among its template's rows
  int16_t gap[SETUP_MAX_ROWS] = {};    // lines below the standard top
  int8_t first_channel_row = -1;

  table_rec* tables[2] = {&table, nullptr};  // the menu_desc's table list, where the page draws the table
  int8_t line[SETUP_MAX_ROWS] = {};          // the row's number in its own table (see "tables of a page")

  explicit setup_screen(const setup_def* d) : def(d) {}
  // The value of field `field` of `channel` in the working copy.
  int32_t get(int channel, int field) const;
};

// The menu_desc maker with the kit's five callbacks on the screen record
// `s` (a static of the screen's file), on the standard page:
//   menu_desc s_screen = SETUP_MENU(s_setup).title_icon(SETUP_ICON_NETWORK).buttons(s_buttons, 2);
// A screen with behaviour of its own around a callback writes the five
// itself (SETUP_CALLBACKS gives the kit's).
#define SETUP_CALLBACKS(s)                                          \
  initfunc([] { setup_init(&(s)); })                                \
      .enterfunc([] { setup_enter(&(s)); })                         \
      .exitfunc([] { setup_exit(&(s)); })                           \
      .action([](dvr_message* m) { return setup_action(&(s), m); }) \
      .draw([] { setup_draw(&(s)); })
#define SETUP_MENU(s) make_menu().page_bitmap(0).SETUP_CALLBACKS(s)

// ---- the callbacks ----------------------------------------------------------------

// initfunc: the slices of the working copy from the configuration, cur_lang,
// the title, the buttons, the table from the templates, the focus at the
// def's first row (its first focusable cell), page 0, no editor or popup;
// then the init hook.
void setup_init(setup_screen* s);
// enterfunc (also on the return from the keyboard): an editor handle is
// forgotten (the framework drew the page anew); the working copy is kept.
void setup_enter(setup_screen* s);
// exitfunc: an open popup or editor closed.
void setup_exit(setup_screen* s);
// action: the keys above; 1 when used.
int setup_action(setup_screen* s, dvr_message* msg);
// draw: every cell of every row (flags 3, the focused cell focused), the
// place cells, the focused place; then the draw hook.
void setup_draw(setup_screen* s);
// The OK path (then menu_back).
void setup_ok(setup_screen* s);
// The OK path's writing, for an ok hook that goes on from it: the working
// copy written back (setup_write_back) and, when it was, saved with
// SETUP_OK_SAVES and announced (the def's category and item; none below
// 0).  True when it was written.
bool setup_commit(setup_screen* s);
// The working copy written back: the slices where they differ (true when
// one did; a compare_only slice is only compared), or with SETUP_OK_ALWAYS
// every field (true).
bool setup_write_back(setup_screen* s);

// ---- what screens call ------------------------------------------------------------

bool setup_on_buttons(const setup_screen* s);
int setup_button_row(const setup_screen* s);  // = table.row_count
// The table's rows: the top of `row` and a cell's x.
int setup_row_top(const setup_screen* s, int row);
// Rows from .. from + count - 1 (`from` the first row of its table) as a
// table_rec of their own, unfocused, into *out: a page of several tables
// lists these in its menu_desc (the framework draws the first one's fills).
void setup_table_view(setup_screen* s, int from, int count, table_rec* out);
int setup_cell_x(const setup_screen* s, int row, int column);
// The channel a cell of a channel row shows (-1 elsewhere).
int setup_channel(const setup_screen* s, int row, int column);
// The field a cell shows (-1: none).
int setup_field_at(const setup_screen* s, int row, int column);
// A field's value of `channel` (0 for a value that is not per channel).
void* setup_value_ptr(const setup_screen* s, int field, int channel);
// The text field `field` of `channel` shows (the text hook's, else the
// option, the number, the address, the buffer; valid until the next call).
const char16_t* setup_field_text(const setup_screen* s, int field, int channel);
// Whether `channel` is on (the channel_on hook; -1 always).
bool setup_channel_on(const setup_screen* s, int channel);
// Whether the focus may take cell (row, column), and how it is drawn.
bool setup_focusable(const setup_screen* s, int row, int column);
int setup_look_of(const setup_screen* s, int row, int column);
// Draws cell (row, column) with CELL_DRAW_* flags; a row's cells (the
// focused one focused; STATIC cells left); rows from .. to (every cell).
void setup_draw_cell(setup_screen* s, int row, int column, int flags, int focused);
void setup_draw_row(setup_screen* s, int row, int flags);
void setup_draw_rows(setup_screen* s, int from, int to);
// Place `place` (a cell or a button) drawn focused or plain.
void setup_draw_place(setup_screen* s, int place, int focused);
// The focus onto the button row (the arrival place, or `place`).
void setup_focus_buttons(setup_screen* s, int place);
// The focus onto cell (row, column): the focused cell or place drawn plain
// first.
void setup_focus(setup_screen* s, int row, int column);
// y of the line of place cells.
int setup_line_y();

// An editor is open (list, spin box or digit entry).
bool setup_editing(const setup_screen* s);
// Opens field `field`'s editor on cell (row, column) (row -1: the place
// `column`), as ENTER does.
void setup_open_editor(setup_screen* s, int row, int column);
// Closes an open list or spin box (the value taken or not), without drawing.
void setup_close_editor(setup_screen* s, bool take);
// Ends a digit entry (the digits wiped).
void setup_end_entry(setup_screen* s);
// The digit entry goes on to its second field (a confirmation, s->entry[1])
// typed in cell `column` of its row: the first cell drawn plain, the
// second cleared and focused; ENTER there calls the digits hook again
// (s->entry_field 1).
void setup_entry_second(setup_screen* s, int column);
// Ends a digit entry as MENU does: the digits wiped, a second field's cell
// drawn plain and the cell the entry opened on focused.
void setup_leave_entry(setup_screen* s);
// A key of a password typed with the number keys into `digits` (*typed of
// them, at most SETUP_DIGITS_MAX; the bytes past them 0): a number key adds
// its digit, LEFT takes the last away.
// What it did: unchanged is a ninth digit or LEFT with none typed, other
// any other key.
enum class setup_digit : uint8_t { other, added, removed, unchanged };
constexpr int SETUP_DIGITS_MAX = 8;
setup_digit setup_digit_key(char* digits, int* typed, uint32_t id);

// What a key does to an open spin box of `parts` parts on part `part`
// (the rules of every spin box): UP/DOWN step (with SETUP_SPIN_STOPS, none
// past the end of `box`, the open box); ENTER ends taking the value;
// MENU ends taking it unless SETUP_MENU_DROPS; LEFT/RIGHT move to the
// neighbouring part (*next; none past either end, no wrap, or with
// SETUP_ENDS_STORE take the value and open the same part again: move,
// *next = part), on a box of one part take the value and open it again
// with SETUP_LR_STORES, go back to its first value with SETUP_LR_REVERTS,
// else none; other keys none.
enum class setup_spin_key : uint8_t { none, step, move, revert, end_take, end_drop };
setup_spin_key setup_spin_rule(const dvr_message* msg, int part, int parts, uint16_t flags, int* next,
                               const trimbox_rec* box = nullptr);

// Opens the screen's one popup of `kind` with `count` lines; the
// popup_done hook gets `tag` when it ends.  The screen must have none open
// (SETUP_ASSERT).  `arg` as popup_init's.
void setup_popup(setup_screen* s, const char16_t* const* lines, int count, int kind, int tag, void* arg = nullptr,
                 int frame = -1);
// Closes it (without the hook).
void setup_close_popup(setup_screen* s);
// The tag of a chooser's popup (the screens' own tags are 0 and up).
constexpr int SETUP_CHOOSER_TAG = -1;

// A screen's invariant: when broken, the program ends (halt_program,
// SETUP_ASSERT_HALT) with the expression as its record.
constexpr int SETUP_ASSERT_HALT = 1;
#define SETUP_ASSERT(expr) ((expr) ? static_cast<void>(0) : setup_assert_failed(__FILE__, __LINE__, #expr))
[[noreturn]] void setup_assert_failed(const char* file, int line, const char* text);

// A text narrowed to 8 bits (for the screens' test views; valid until the
// next call; "" for null).
const char* setup_text8(const char16_t* text);

// msg is MENU or ENTER (the keys that end a popup or an editor).
bool is_menu_or_enter_msg(const dvr_message* msg);

// ---- pieces of the editors for screens with their own focus ------------------------

// What a key does to an open list (the rules of every list): UP/DOWN move
// in it (step); ENTER ends taking the choice; MENU ends without it (with
// SETUP_MENU_TAKES taking it); other keys none.
setup_spin_key setup_list_rule(const dvr_message* msg, uint16_t flags);
// The place `step` (1 or -1) from `from` on a row of `count` places, with
// wrap-around, passing over the places `usable` refuses (`from` when none
// other is usable): the button row's LEFT and RIGHT.
template <typename F>
int setup_step_place(int from, int count, int step, F usable) {
  int to = from;
  do {
    to = (to + step + count) % count;
  } while (to != from && !usable(to));
  return to;
}
// A check box (a tick's value) with its top-left corner at (x, y).
void setup_draw_check(int x, int y, bool ticked);
// Opens the virtual keyboard over `text` (at most `length` characters;
// SETUP_ALNUM, SETUP_SECRET as a text field's flags); the screen's
// enterfunc runs on its return.
void setup_keyboard(char* text, int length, uint16_t flags);
