// What every setup screen shares: the screens' title list, the table and
// button geometry, and the standard table screen: a working copy of a slice
// of the configuration, edited through one const table of fields that the
// shared key handling and drawing read, with the OK and Cancel paths.
//
// A setup screen file then holds only its data and a few lines of glue:
//
//   struct work_copy { ... } s_work;                 // what the screen edits
//   const setup_field kFields[] = {                  // one line per value cell
//       setup_dropdown(0, 1, SETUP_FIELD(work_copy, mode), &kModeOptions, 3),
//       setup_spin(1, 1, SETUP_FIELD(work_copy, hours), 0, 23, 1, 2),
//       setup_keyboard(2, 1, SETUP_FIELD(work_copy, name)),
//   };
//   table_rec s_table = {}; table_rec* s_tables[] = {&s_table, nullptr};
//   button_rec s_buttons[2];
//   setup_screen s_setup = make_setup()
//       .work(&s_work, sizeof s_work, offsetof(sysconf_record, m_x))
//       .announce(CONF_MENU_SYSTEM, 0).title(1, get_x_menu).fields(kFields, 3)
//       .labels(&kRowLabels).table(&s_table, 3, 2).buttons(s_buttons, 2);
//   void x_initfunc() { setup_init(&s_setup); }
//   void x_enterfunc() { setup_enter(&s_setup); }
//   int x_action(dvr_message* m) { return setup_action(&s_setup, m); }
//   void x_draw() { setup_draw(&s_setup); }
//   menu_desc s_screen = make_menu().page_bitmap(0).title_icon(SETUP_ICON_SYSTEM)
//       .tables(s_tables).buttons(s_buttons, 2).initfunc(x_initfunc)
//       .enterfunc(x_enterfunc).action(x_action).draw(x_draw);
//
// Rows and cells: row r of the table shows the fields whose `row` is r (or
// whose per-camera span covers r), each in its `column` (cell 0 is the
// row's label, from the screen's label list).  cur_col on a table row is a
// column; LEFT and RIGHT move over the columns that have a field, with
// wrap-around.  The button row is row_count (cur_col = the button).
//
// Keys (setup_action), in this order ("MENU" below is the screen's back
// key: SEARCH on the search screens, where MENU is not used):
//   1. an open popup gets the message; when it ends (MENU or ENTER), the
//      screen's popup_done hook gets the answer (0 the first button);
//   2. an open dropdown or spin box: UP/DOWN go to it, ENTER takes the
//      value into the working copy, MENU closes it (the value kept only for
//      a spin box field with keep_on_menu);
//   3. the screen's own key hook (row-specific keys) gets the message;
//   4. MENU leaves without writing (menu_back); LEFT/RIGHT move over the
//      value cells or the buttons; UP/DOWN move over the rows, UP from the
//      first row and DOWN from the last reach the button row (button 0
//      focused), UP/DOWN from the button row return to the last/first row
//      with cur_col 1; ENTER opens the cell's editor or presses the button:
//      OK (the last but one) is setup_ok, Cancel (the last) menu_back, any
//      other the screen's button hook.
//
// OK (setup_ok): the working copy compared with the live record over its
// length; when it differs, written back and announced once with
// send_message_menu_update(CONF_FROM_SETUP, category, item), which posts
// {81, category, item, 0} and saves; then menu_back.  A screen with
// scattered fields (compare(false)) writes and announces without comparing.
//
// The virtual keyboard edits a text field of the working copy in place; the
// screen's enterfunc (setup_enter) runs on its return, so the copy survives.
//
// Threads: the main thread only (screen callbacks).
#pragma once

#include <cstddef>
#include <cstdint>

#include "main_msg.h"
#include "menu_control.h"
#include "menu_page.h"
#include "menu_widget.h"
#include "mid_osg_text.h"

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
// x of button `index` of `count` (2 or 3): from osg_left_margin() +
// osg_usable_width(), two: -264, -128 (wide -304, -168); three: -340, -234,
// -128 (wide -380, -274, -168).
int setup_button_x(int count, int index);
// Places `count` buttons (x as above, y 0 = the framework's bottom row) and
// gives the last two the texts "OK" and "Cancel" of cur_lang's slot; a
// third button's text is the screen's.
void setup_place_buttons(button_rec* buttons, int count);
// Table x: osg_left_margin() + 32 (+ 72 wide); y: osg_top_margin() + 90.
int setup_table_x();
int setup_table_y();
// Width the columns share: osg_usable_width() - 64 (- 144 wide).
int setup_table_width();

// ---- the field table ------------------------------------------------------------

// How a value cell is edited.
enum class setup_editor : uint8_t {
  none,      // shown only
  dropdown,  // option list: the value is the index of the option
  spin,      // spin box: min..max by step, `digits` wide (or option texts)
  keyboard,  // virtual keyboard over a text buffer of `size` bytes
  screen,    // ENTER opens a sub-screen (the getter)
  popup,     // ENTER calls the screen's open_popup hook
};

// One value cell of a table: where it sits, which bytes of the working copy
// it edits, and how.  A per-camera field covers rows row .. row + cameras - 1,
// camera c at offset + c * stride.
struct setup_field {
  int16_t row;
  int16_t column;
  uint16_t offset;  // in the working copy
  uint16_t size;    // 1, 2 or 4 (a number), or the text buffer's bytes
  uint16_t stride;  // bytes between cameras; 0: not per camera
  uint8_t cameras;  // rows covered (1 when not per camera)
  setup_editor editor;
  bool keep_on_menu;             // spin box: MENU keeps the value
  const lang_list_row* options;  // dropdown texts (spin: value texts), or null
  int16_t option_count;
  int32_t min, max, step;
  int8_t digits;
  menu_getter screen;  // setup_editor::screen
};

// offset and size of a member of the working copy, for the makers below.
#define SETUP_FIELD(type, member) static_cast<uint16_t>(offsetof(type, member)), sizeof(((type*)nullptr)->member)

constexpr setup_field setup_dropdown(int row, int column, uint16_t offset, size_t size, const lang_list_row* options,
                                     int count) {
  return {int16_t(row),
          int16_t(column),
          offset,
          uint16_t(size),
          0,
          1,
          setup_editor::dropdown,
          false,
          options,
          int16_t(count),
          0,
          count - 1,
          1,
          0,
          nullptr};
}
constexpr setup_field setup_spin(int row, int column, uint16_t offset, size_t size, int min, int max, int step,
                                 int digits, bool keep_on_menu = false) {
  return {int16_t(row),
          int16_t(column),
          offset,
          uint16_t(size),
          0,
          1,
          setup_editor::spin,
          keep_on_menu,
          nullptr,
          0,
          min,
          max,
          step,
          int8_t(digits),
          nullptr};
}
constexpr setup_field setup_keyboard(int row, int column, uint16_t offset, size_t size) {
  return {int16_t(row),
          int16_t(column),
          offset,
          uint16_t(size),
          0,
          1,
          setup_editor::keyboard,
          false,
          nullptr,
          0,
          0,
          0,
          0,
          0,
          nullptr};
}
constexpr setup_field setup_shown(int row, int column, uint16_t offset, size_t size, const lang_list_row* options,
                                  int count) {
  return {int16_t(row),
          int16_t(column),
          offset,
          uint16_t(size),
          0,
          1,
          setup_editor::none,
          false,
          options,
          int16_t(count),
          0,
          count - 1,
          1,
          0,
          nullptr};
}
constexpr setup_field setup_subscreen(int row, int column, menu_getter screen) {
  return {int16_t(row), int16_t(column), 0, 0, 0, 1, setup_editor::screen, false, nullptr, 0, 0, 0, 0, 0, screen};
}
constexpr setup_field setup_popup_cell(int row, int column) {
  return {int16_t(row), int16_t(column), 0, 0, 0, 1, setup_editor::popup, false, nullptr, 0, 0, 0, 0, 0, nullptr};
}
// The same field for `cameras` rows from `row`, `stride` bytes apart.
constexpr setup_field setup_per_camera(setup_field f, int cameras, size_t stride) {
  f.cameras = uint8_t(cameras);
  f.stride = uint16_t(stride);
  return f;
}

// ---- the screen record ----------------------------------------------------------

// Table size a setup screen may have (rows, cells per row with the label).
constexpr int SETUP_MAX_ROWS = 17;
constexpr int SETUP_MAX_COLUMNS = 8;

// A table setup screen: its data (const, in the maker) and its transient
// state (cleared by setup_init).
struct setup_screen {
  // -- data --
  void* work;            // the working copy
  uint16_t work_size;    // its bytes
  int32_t conf_offset;   // where it lies in the live record (sysconf_record)
  bool compare;          // false: OK writes and announces without comparing
  int16_t category;      // send_message_menu_update's m_menu
  int16_t item;          // and s_menu
  int16_t title;         // entry of screen_title_list; -1: the screen sets its own
  menu_desc* (*desc)();  // the screen's getter (its title and buttons are set)
  const setup_field* fields;
  int16_t field_count;
  const lang_list_row* labels;  // row labels (cell 0), or null
  table_rec* table;
  int16_t row_count;
  int16_t columns;        // cells per row, label included
  const int16_t* widths;  // per column; null: the label takes 1/3, the rest share
  button_rec* buttons;
  int16_t button_count;
  uint32_t back_key;  // "back": msg_key_menu, or msg_key_search on the search screens (MENU unused there)
  // Screen hooks (each may be null).
  int (*key)(dvr_message* msg);            // step 3 above; 1 = used
  void (*button)(int index);               // a button other than OK and Cancel
  void (*open_popup)(const setup_field*);  // ENTER on a popup cell
  void (*popup_done)(int answer, dvr_message* msg);
  const char16_t* (*cell_text)(const setup_field* f, int camera);  // overrides the standard text
  // -- state --
  dropdown_rec* dropdown;
  trimbox_rec* trimbox;
  popup_rec* popup;
  const setup_field* editing;  // the field an open editor edits
  int16_t edit_camera;
  // -- the rows and cells setup_init builds for the table --
  row_rec row_recs[SETUP_MAX_ROWS];
  row_rec* row_ptrs[SETUP_MAX_ROWS + 1];
  cell_rec cells[SETUP_MAX_ROWS][SETUP_MAX_COLUMNS];
  cell_rec* cell_ptrs[SETUP_MAX_ROWS][SETUP_MAX_COLUMNS + 1];
};

// Fills a setup_screen by named fields (as make_menu does for menu_desc).
struct setup_maker {
  setup_screen s{};
  constexpr setup_maker work(void* copy, size_t size, size_t conf_offset) const {
    setup_maker m = *this;
    m.s.work = copy;
    m.s.work_size = uint16_t(size);
    m.s.conf_offset = int32_t(conf_offset);
    return m;
  }
  constexpr setup_maker no_compare() const {
    setup_maker m = *this;
    m.s.compare = false;
    return m;
  }
  constexpr setup_maker announce(int category, int item) const {
    setup_maker m = *this;
    m.s.category = int16_t(category);
    m.s.item = int16_t(item);
    return m;
  }
  constexpr setup_maker title(int k, menu_desc* (*desc)()) const {
    setup_maker m = *this;
    m.s.title = int16_t(k);
    m.s.desc = desc;
    return m;
  }
  constexpr setup_maker fields(const setup_field* f, int count) const {
    setup_maker m = *this;
    m.s.fields = f;
    m.s.field_count = int16_t(count);
    return m;
  }
  constexpr setup_maker labels(const lang_list_row* l) const {
    setup_maker m = *this;
    m.s.labels = l;
    return m;
  }
  // The screen's table of `row_count` rows (at most SETUP_MAX_ROWS) of
  // `columns` cells (label included, at most SETUP_MAX_COLUMNS), column
  // widths in pixels or null.
  constexpr setup_maker table(table_rec* t, int row_count, int columns, const int16_t* widths = nullptr) const {
    setup_maker m = *this;
    m.s.table = t;
    m.s.row_count = int16_t(row_count);
    m.s.columns = int16_t(columns);
    m.s.widths = widths;
    return m;
  }
  constexpr setup_maker buttons(button_rec* b, int count) const {
    setup_maker m = *this;
    m.s.buttons = b;
    m.s.button_count = int16_t(count);
    return m;
  }
  // The search screens' "back" key (msg_key_search); MENU is then unused.
  constexpr setup_maker back_key(uint32_t id) const {
    setup_maker m = *this;
    m.s.back_key = id;
    return m;
  }
  constexpr setup_maker key(int (*f)(dvr_message*)) const {
    setup_maker m = *this;
    m.s.key = f;
    return m;
  }
  constexpr setup_maker button(void (*f)(int)) const {
    setup_maker m = *this;
    m.s.button = f;
    return m;
  }
  constexpr setup_maker popups(void (*open)(const setup_field*), void (*done)(int, dvr_message*)) const {
    setup_maker m = *this;
    m.s.open_popup = open;
    m.s.popup_done = done;
    return m;
  }
  constexpr setup_maker cell_text(const char16_t* (*f)(const setup_field*, int)) const {
    setup_maker m = *this;
    m.s.cell_text = f;
    return m;
  }
  constexpr operator setup_screen() const { return s; }
};
constexpr setup_maker make_setup() {
  setup_maker m{};
  m.s.compare = true;
  m.s.title = -1;
  m.s.back_key = msg_key_menu;
  return m;
}

// ---- the shared routines ------------------------------------------------------

// initfunc: the working copy from the live record, the title and buttons of
// cur_lang, table x/y, widths and rows, cur_row 0 and cur_col at the first
// value cell, no editor or popup open.
void setup_init(setup_screen* s);
// enterfunc: forgets an editor handle (the framework redrew the page); the
// working copy is kept.
void setup_enter(setup_screen* s);
// draw: every row's texts, the focused cell focused (flags 2), then the
// focused button when cur_row is the button row.
void setup_draw(setup_screen* s);
// Row `row` with CELL_DRAW_* flags, focused or not.
void setup_draw_row(setup_screen* s, int row, int flags, int focused);
// action: the standard key handling above.  1 when used.
int setup_action(setup_screen* s, dvr_message* msg);
// The OK path above (then menu_back).
void setup_ok(setup_screen* s);

// The field in (row, column), its camera in *camera; null when the cell has
// none.
const setup_field* setup_field_at(const setup_screen* s, int row, int column, int* camera);
// A number field's value in the working copy (camera 0 for plain fields),
// and the store.  Sizes other than 1, 2, 4 read 0 and store nothing.
int32_t setup_value(const setup_screen* s, const setup_field* f, int camera);
void setup_set_value(setup_screen* s, const setup_field* f, int camera, int32_t v);
// The text a cell shows (valid until the next call): the option, or the
// number zero-filled to `digits`, or the text buffer.
const char16_t* setup_cell_text(const setup_screen* s, const setup_field* f, int camera);

// Opens the screen's one popup (kind POPUP_*); the screen must have none
// open (SETUP_ASSERT).
void setup_open_popup(setup_screen* s, const char16_t* const* lines, int count, int kind);

// A screen's invariant: when broken, the program ends (halt_program,
// SETUP_ASSERT_HALT) with the expression as its record.
constexpr int SETUP_ASSERT_HALT = 1;
#define SETUP_ASSERT(expr) ((expr) ? static_cast<void>(0) : setup_assert_failed(__FILE__, __LINE__, #expr))
[[noreturn]] void setup_assert_failed(const char* file, int line, const char* text);

// msg is MENU or ENTER (the keys that end a popup or an editor).
bool is_menu_or_enter_msg(const dvr_message* msg);
