// Table objects: a grid shaped as the Motion Detection screen's (six
// columns: label, on/off choice, "Set", a three-option value, a text-only
// value, a seven-option value) whose row check follows the choice column
// (rows 3 and 4 start disabled), and one shaped as the Camera Configuration
// screen's (five columns, the variant operations with their page).  The
// focus movement and the dropdown editor as tables of cases; the drawing in
// the screen harness at 720 x 480 and 640 x 480, checked by the screen
// checker (menu_screen_check.py) from what the records hold.
#include "menu_table.h"

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main_msg.h"
#include "menu_control.h"
#include "menu_page.h"
#include "menu_widget.h"
#include "mid_osg_draw.h"
#include "plat_fs.h"
#include "test_screen_fixture.h"
#include "test_screen_harness.h"

namespace {

constexpr int kRows = 9;  // header + eight channel rows; 9 is also the button row
constexpr int kMaxCols = 6;

// ---- the grid under test (the callbacks read it) ------------------------------

struct grid {
  int columns = 0;
  int page = -1;  // -1: the base operations; 0 / 1: the camera variant's page
  cell_rec header_cells[kMaxCols], on_cells[kMaxCols], off_cells[kMaxCols];
  cell_rec *header_list[kMaxCols + 1], *on_list[kMaxCols + 1], *off_list[kMaxCols + 1];
  row_rec header_row, on_row, off_row;
  row_rec* rows[kRows];
  table_rec table;
  table_rec* tables[2];
  int32_t column_x[kMaxCols];
  const char16_t* headers[kMaxCols];
  int32_t values[kRows][kMaxCols];  // row 0: the header's own words
  std::vector<std::vector<const char16_t*>> options;
  std::vector<std::vector<std::string>> option_names;  // the same, for the checker
  std::vector<std::string> fixed;                      // a column's text when it has no options
  menu_table_template tmpl;
  button_rec buttons[3];
  menu_desc screen;
};
grid g;
char16_t g_text[32];

int row_enabled(int new_row, int, table_rec*) { return g.values[new_row][1] != 0; }

const char16_t* const* column_options(int column, int* count) {
  const auto& o = g.options[column];
  *count = static_cast<int>(o.size());
  return o.empty() ? nullptr : o.data();
}

int32_t* value_word(int row, int column, table_rec*) {
  return g.options[column].empty() ? nullptr : &g.values[row][column];
}

// The text the test expects in a channel cell (also the cell-text callback).
std::string cell_name(int row, int column) {
  if (column == 0) {
    char b[8];
    std::snprintf(b, sizeof b, "%3d", (g.page > 0 ? 8 : 0) + row);
    return b;
  }
  if (g.options[column].empty()) return g.fixed[column];
  const int v = g.values[row][column];
  const auto& names = g.option_names[column];
  return v >= 0 && v < static_cast<int>(names.size()) ? names[v] : "?";
}

const char16_t* cell_text(int row, int column, table_rec*) {
  const std::string s = cell_name(row, column);
  size_t i = 0;
  for (; i < s.size() && i + 1 < sizeof g_text / sizeof g_text[0]; ++i) g_text[i] = static_cast<char16_t>(s[i]);
  g_text[i] = 0;
  return g_text;
}

menu_table* g_table_table = nullptr;

// The screen's draw: every row's texts, the focus cell focused (as the
// setup screens' row draw functions do).
void screen_draw() {
  for (int r = 0; r < g.table.row_count; ++r)
    for (int c = 0; c < g.columns; ++c) {
      const int focused = r == g.table.cur_row && c == g.table.cur_col;
      if (g.page < 0)
        table_draw_cell(g_table_table, r, c, CELL_DRAW_TEXT, focused);
      else
        table_draw_cell2(g_table_table, r, c, CELL_DRAW_TEXT, focused, g.page);
    }
}

std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::deque<std::u16string> g_wide_store;  // keeps its strings in place while growing

void set_options(int column, std::vector<std::string> names) {
  g.option_names[column] = names;
  g.options[column].clear();
  for (const std::string& n : names) {
    g_wide_store.push_back(wide(n));
    g.options[column].push_back(g_wide_store.back().c_str());
  }
}

// Lays out the grid for the harness's screen as the setup screens do: table
// at (L + 32 | 72, T + 90), the last column taking what is left of W - 64 |
// 144, columns one after the other.
void layout(const screen_harness& h, const std::vector<int>& widths, const uint32_t* on, const uint32_t* off) {
  const bool narrow = h.usable_width() < 720;
  const int x0 = h.left() + (narrow ? 32 : 72);
  int rest = h.usable_width() - (narrow ? 64 : 144);
  for (int w : widths) rest -= w;
  int x = x0;
  for (int c = 0; c < g.columns; ++c) {
    const int w = c < static_cast<int>(widths.size()) ? widths[c] : rest;
    g.header_cells[c] = cell_rec{10, w, 0x22};
    g.on_cells[c] = cell_rec{10, w, on[c]};
    g.off_cells[c] = cell_rec{10, w, off[c]};
    g.header_list[c] = &g.header_cells[c];
    g.on_list[c] = &g.on_cells[c];
    g.off_list[c] = &g.off_cells[c];
    g.column_x[c] = x;
    x += w;
  }
  g.header_list[g.columns] = g.on_list[g.columns] = g.off_list[g.columns] = nullptr;
  g.header_row = row_rec{g.header_list, nullptr, nullptr};
  g.on_row = row_rec{g.on_list, nullptr, nullptr};
  g.off_row = row_rec{g.off_list, nullptr, nullptr};
  g.rows[0] = &g.header_row;
  for (int r = 1; r < kRows; ++r) g.rows[r] = g.values[r][1] != 0 ? &g.on_row : &g.off_row;
  g.table = table_rec{x0, h.top() + 90, 1, 1, g.rows, kRows, nullptr, nullptr};
  g.tables[0] = &g.table;
  g.tables[1] = nullptr;
  const int right = h.left() + h.usable_width();
  g.buttons[0] = button_rec{right - (narrow ? 340 : 380), 0, u"9-16"};
  g.buttons[1] = button_rec{right - (narrow ? 234 : 274), 0, u"OK"};
  g.buttons[2] = button_rec{right - (narrow ? 128 : 168), 0, u"Cancel"};
  g.tmpl = menu_table_template{&g.on_row, &g.off_row,  &g.table,       g.columns, g.column_x, g.headers,
                               0,         row_enabled, column_options, cell_text, value_word};
}

// The Motion Detection shape: cameras 3 and 4 off.
void motion_grid(const screen_harness& h) {
  g = grid();
  g.columns = 6;
  g.options.assign(6, {});
  g.option_names.assign(6, {});
  g.fixed = {"", "", "Set", "", "None", ""};
  set_options(1, {"Off", "On"});
  set_options(3, {" Low", " Medium", "Very High"});
  set_options(5, {"Off", "3sec", "5sec", "10sec", "20sec", "30sec", "Continuous"});
  static const char16_t* const kHeaders[] = {u"Cam", u"M.D State", u"Area", u"Sensitivity", u"Alarm-Out", u"Duration"};
  for (int c = 0; c < 6; ++c) g.headers[c] = kHeaders[c];
  for (int r = 1; r < kRows; ++r) {
    g.values[r][1] = r == 3 || r == 4 ? 0 : 1;
    g.values[r][3] = r % 3;
    g.values[r][5] = r % 7;
  }
  static const uint32_t kOn[] = {0x01, 0x10, 0x10, 0x10, 0x10, 0x10};
  static const uint32_t kOff[] = {0x01, 0x10, 0x00, 0x00, 0x00, 0x00};
  layout(h, {58, 100, 90, 115, 109}, kOn, kOff);
  g.tmpl.header_marks = 0x3E;
  g.screen = make_menu()
                 .page_bitmap(0)
                 .title_icon(18)
                 .title(u"Motion Detection Setup")
                 .tables(g.tables)
                 .buttons(g.buttons, 3)
                 .draw(screen_draw);
}

// The Camera Configuration shape, on page 0: camera 6 off.
void camera_grid(const screen_harness& h) {
  g = grid();
  g.columns = 5;
  g.page = 0;
  g.options.assign(5, {});
  g.option_names.assign(5, {});
  g.fixed = {"", "", "", "Camera", ""};
  set_options(1, {"Off", "On", "Covert1", "Covert2"});
  set_options(2, {"Off", "On"});
  set_options(4, {"Off", " 3sec", " 5sec", "10sec", "20sec", "30sec"});
  static const char16_t* const kHeaders[] = {u"Cam", u"Video", u"Audio", u"Title", u"Auto Seq"};
  for (int c = 0; c < 5; ++c) g.headers[c] = kHeaders[c];
  for (int r = 1; r < kRows; ++r) {
    g.values[r][1] = r == 6 ? 0 : 1 + r % 3;
    g.values[r][2] = r % 2;
    g.values[r][4] = r % 6;
  }
  static const uint32_t kOn[] = {0x01, 0x10, 0x10, 0x10, 0x10};
  static const uint32_t kOff[] = {0x01, 0x10, 0x00, 0x00, 0x00};
  layout(h, {56, 125, 77, 210}, kOn, kOff);
  g.tmpl.header_marks = 0x16;
  g.table.cur_row = 0;  // the header's Video cell, as the screen starts
  g.screen = make_menu()
                 .page_bitmap(0)
                 .title_icon(17)
                 .title(u"Camera Config")
                 .tables(g.tables)
                 .buttons(g.buttons, 3)
                 .draw(screen_draw);
}

// ---- the checker's description, from the records and the test's values --------

test_json tobj(int option) {
  test_json rows = test_json::array();
  for (int r = 0; r < g.table.row_count; ++r) {
    test_json cells = test_json::array();
    for (int c = 0; c < g.columns; ++c) {
      test_json cell = test_screen_cell(*g.rows[r]->cells[c]);
      if (r > 0) cell.set("text", cell_name(r, c));
      cells.push(cell);
    }
    rows.push(cells);
  }
  test_json xs = test_json::array(), headers = test_json::array();
  for (int c = 0; c < g.columns; ++c) {
    xs.push(g.column_x[c]);
    headers.push(test_json::wide(g.headers[c]));
  }
  return test_json::object()
      .set("x", g.table.x)
      .set("y", g.table.y)
      .set("column_x", xs)
      .set("header", headers)
      .set("marks", g.tmpl.header_marks)
      .set("option", option)
      .set("rows", rows)
      .set("cur_row", g.table.cur_row)
      .set("cur_col", g.table.cur_col)
      .set("page", g.page < 0 ? test_json() : test_json(g.page));
}

test_json names(int column) {
  test_json a = test_json::array();
  for (const std::string& n : g.option_names[column]) a.push(n);
  return a;
}

test_json keys(std::initializer_list<const char*> k) {
  test_json a = test_json::array();
  for (const char* s : k) a.push(s);
  return a;
}

// The page as the framework draws it (without the table: the table object
// element draws the grid, fills and texts).
test_json page_without_table() {
  menu_desc d = g.screen;
  d.tables = nullptr;
  return test_screen_page(d);
}

test_json over(const std::string& base, test_json element) {
  return test_json::object()
      .set("base", test_json::object().set("picture", base))
      .set("elements", test_json::array().push(std::move(element)));
}

const dvr_message kUp = {msg_key_up, 0, 0, 0}, kDown = {msg_key_down, 0, 0, 0}, kEnter = {msg_key_enter, 0, 0, 0},
                  kMenu = {msg_key_menu, 0, 0, 0}, kLeft = {msg_key_left, 0, 0, 0},
                  kUpdate = {msg_menu_update, 4, 2, 0};

// ---- focus movement ---------------------------------------------------------------

TEST(menu_table, FocusRowMovesOverTheRowsTheCheckAccepts) {
  struct row {
    int option;  // the table option flag
    bool variant;
    int col, from;
    const dvr_message* key;
    int to;
    const char* why;
  } const rows[] = {
      {0, false, 1, 1, &kUp, 0, "the header takes the cursor"},
      {0, false, 3, 1, &kUp, 0, "the header is never passed over"},
      {0, false, 1, 0, &kUp, 9, "up from the header: the button row"},
      {0, false, 2, 9, &kDown, 0, "down from the button row: the header"},
      {0, false, 2, 9, &kUp, 8, "up from the button row: the last channel row"},
      {0, false, 2, 2, &kDown, 5, "value column: rows 3 and 4 refused"},
      {0, false, 5, 5, &kUp, 2, "value column upwards"},
      {0, false, 1, 2, &kDown, 3, "choice column: every row"},
      {0, false, 0, 5, &kUp, 4, "label column: every row"},
      {0, false, 2, 8, &kDown, 9, "down from the last row: the button row"},
      {1, false, 1, 1, &kUp, 9, "plain header: up from row 1 to the buttons"},
      {1, false, 1, 9, &kDown, 1, "plain header: down from the buttons to row 1"},
      {1, false, 4, 2, &kUp, 1, "plain header: row 1 is the top row"},
      {0, true, 2, 4, &kDown, 9, "camera variant: Audio down from row 4"},
      {0, true, 3, 4, &kDown, 5, "camera variant: other columns step on"},
      {0, true, 2, 2, &kDown, 5, "camera variant: refused rows skipped"},
      {0, true, 1, 0, &kUp, 9, "camera variant: up from the header"},
  };
  for (int option : {0, 1}) {
    screen_harness h({720, 480, 0, 0, option});
    motion_grid(h);
    menu_table* t = table_create(&g.tmpl);
    ASSERT_NE(t, nullptr);
    for (const row& r : rows) {
      if (r.option != option) continue;
      SCOPED_TRACE(r.why);
      // Row 4 is enabled for the variant's Audio case (a camera with audio).
      g.values[4][1] = r.variant && r.col == 2 && r.from == 4 ? 1 : 0;
      g.table.cur_col = r.col;
      g.table.cur_row = r.from;
      EXPECT_EQ(r.variant ? table_move_row2(t, r.key) : table_move_row(t, r.key), 1);
      EXPECT_EQ(g.table.cur_row, r.to);
      EXPECT_EQ(g.table.cur_col, r.col);
    }
    // Other messages are not used and move nothing.
    g.table.cur_row = 2;
    EXPECT_EQ(table_move_row(t, &kLeft), 0);
    EXPECT_EQ(table_move_row2(t, &kEnter), 0);
    EXPECT_EQ(g.table.cur_row, 2);
    table_destroy(t);
  }
}

// ---- the dropdown editor --------------------------------------------------------------

TEST(menu_table, DropdownEditsTheValueWordAndRenewsTheRow) {
  screen_harness h;
  motion_grid(h);
  h.open(&g.screen);
  menu_table* t = g_table_table = table_create(&g.tmpl);
  ASSERT_NE(t, nullptr);

  // Closed: only ENTER is used.
  for (const dvr_message* m : {&kUp, &kDown, &kLeft, &kMenu, &kUpdate}) EXPECT_EQ(table_key(t, 1, 3, m), 0);
  EXPECT_EQ(t->dropdown_open, 0);

  // A value word of 40 in a three-option column opens on the last option;
  // MENU closes the list (used) and keeps the word; a second MENU is not
  // used (the screen would leave on it).
  g.values[2][3] = 40;
  EXPECT_EQ(table_key(t, 2, 3, &kEnter), 1);
  ASSERT_EQ(t->dropdown_open, 1);
  EXPECT_EQ(dropdown_get_selected(t->dropdown), 2);
  EXPECT_EQ(osg_save_depth(), 1);
  EXPECT_EQ(table_key(t, 2, 3, &kUp), 1);
  EXPECT_EQ(dropdown_get_selected(t->dropdown), 1);
  // While open every message is used and the other keys change nothing.
  EXPECT_EQ(table_key(t, 2, 3, &kLeft), 1);
  EXPECT_EQ(table_key(t, 2, 3, &kUpdate), 1);
  EXPECT_EQ(dropdown_get_selected(t->dropdown), 1);
  EXPECT_EQ(table_key(t, 2, 3, &kMenu), 1);
  EXPECT_EQ(t->dropdown_open, 0);
  EXPECT_EQ(osg_save_depth(), 0);
  EXPECT_EQ(g.values[2][3], 40);
  EXPECT_EQ(table_key(t, 2, 3, &kMenu), 0);

  // ENTER stores the option under the cursor.
  EXPECT_EQ(table_key(t, 2, 3, &kEnter), 1);
  EXPECT_EQ(table_key(t, 2, 3, &kDown), 1);  // from 2 wraps to 0
  EXPECT_EQ(table_key(t, 2, 3, &kEnter), 1);
  EXPECT_EQ(g.values[2][3], 0);
  EXPECT_EQ(osg_save_depth(), 0);

  // Column 1: a choice the row check refuses makes the row disabled, one it
  // accepts enabled again.
  ASSERT_EQ(g.rows[5], &g.on_row);
  EXPECT_EQ(table_key(t, 5, 1, &kEnter), 1);
  EXPECT_EQ(table_key(t, 5, 1, &kUp), 1);
  EXPECT_EQ(table_key(t, 5, 1, &kEnter), 1);
  EXPECT_EQ(g.values[5][1], 0);
  EXPECT_EQ(g.rows[5], &g.off_row);
  EXPECT_EQ(table_key(t, 3, 1, &kEnter), 1);
  EXPECT_EQ(table_key(t, 3, 1, &kDown), 1);
  EXPECT_EQ(table_key(t, 3, 1, &kEnter), 1);
  EXPECT_EQ(g.rows[3], &g.on_row);
  // MENU in column 1 leaves the value and the row's look as they were.
  EXPECT_EQ(table_key(t, 4, 1, &kEnter), 1);
  EXPECT_EQ(table_key(t, 4, 1, &kDown), 1);
  EXPECT_EQ(table_key(t, 4, 1, &kMenu), 1);
  EXPECT_EQ(g.values[4][1], 0);
  EXPECT_EQ(g.rows[4], &g.off_row);

  // The header (option flag 0): up from row 1 reaches it, and its cell
  // edits the screen's header word through the dropdown; the header row
  // keeps its record.
  g.table.cur_row = 1;
  g.table.cur_col = 1;
  EXPECT_EQ(table_move_row(t, &kUp), 1);
  ASSERT_EQ(g.table.cur_row, 0);
  g.values[0][1] = 1;
  EXPECT_EQ(table_key(t, 0, 1, &kEnter), 1);
  EXPECT_EQ(dropdown_get_selected(t->dropdown), 1);
  EXPECT_EQ(table_key(t, 0, 1, &kUp), 1);
  EXPECT_EQ(table_key(t, 0, 1, &kEnter), 1);
  EXPECT_EQ(g.values[0][1], 0);
  EXPECT_EQ(g.rows[0], &g.header_row);

  // Cells without options or without a value word open nothing.
  for (int c : {0, 2, 4}) {
    EXPECT_EQ(table_key(t, 1, c, &kEnter), 0) << c;
    EXPECT_EQ(t->dropdown_open, 0);
  }
  EXPECT_EQ(table_key(t, 9, 1, &kEnter), 0);  // the button row is no cell
  EXPECT_EQ(osg_save_depth(), 0);

  // The variant edits the same way.
  EXPECT_EQ(table_key2(t, 6, 5, &kEnter, 1), 1);
  EXPECT_EQ(table_key2(t, 6, 5, &kDown, 1), 1);
  EXPECT_EQ(table_key2(t, 6, 5, &kEnter, 1), 1);
  EXPECT_EQ(g.values[6][5], 0);  // 6 of 7 options, down wraps to the first

  // Destroyed with its list open, the list's save slot is given back.
  EXPECT_EQ(table_key(t, 7, 5, &kEnter), 1);
  EXPECT_EQ(osg_save_depth(), 1);
  table_destroy(t);
  g_table_table = nullptr;
  EXPECT_EQ(osg_save_depth(), 0);
}

// ---- the pictures -------------------------------------------------------------------------

struct mode_row_table {
  int width, height;
};
const mode_row_table kModesTable[] = {{640, 480}, {720, 480}};

TEST(menu_table, MotionGridPicturesMatchTheDrawingRules) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "python3 is needed for the screen checker";
  for (const mode_row_table& m : kModesTable) {
    const std::string mode = std::to_string(m.width) + "x" + std::to_string(m.height);
    SCOPED_TRACE(mode);
    {
      screen_harness h({m.width, m.height});
      motion_grid(h);
      g_table_table = table_create(&g.tmpl);
      ASSERT_NE(g_table_table, nullptr);
      menu_table* t = g_table_table;

      // A: the page with the grid: header with marks, rows 3 and 4 disabled,
      // the focus on camera 1's state.
      test_json page = page_without_table();
      h.open(&g.screen);
      const std::string a = h.shot(mode + "_a");
      h.expect(a, test_json::object().set("elements", test_json::array().push(page).push(
                                                          test_json::object().set("table_object", tobj(0)))));

      // B: the duration list of camera 7 (seven options: opened from row 1
      // so that it ends by row 10), after DOWN.
      g.values[7][5] = 3;
      ASSERT_EQ(table_key(t, 7, 5, &kEnter), 1);
      ASSERT_EQ(table_key(t, 7, 5, &kDown), 1);
      test_json list = tobj(0);
      list.set("row", 7).set("column", 5).set("options", names(5)).set("value", 3).set("keys", keys({"down"}));
      h.expect(h.shot(mode + "_b"), over(a, test_json::object().set("table_dropdown", list)));

      // C: ENTER: the list closed, "20sec" stored and drawn focused.
      ASSERT_EQ(table_key(t, 7, 5, &kEnter), 1);
      EXPECT_EQ(g.values[7][5], 4);
      list = tobj(0);
      list.set("row", 7).set("column", 5).set("options", names(5)).set("value", 3).set("keys", keys({"down"}));
      list.set("close", "enter");
      const std::string c = h.shot(mode + "_c");
      h.expect(c, over(a, test_json::object().set("table_dropdown", list)));

      // D: camera 5 switched off: its values turn pale (disabled record).
      ASSERT_EQ(table_key(t, 5, 1, &kEnter), 1);
      ASSERT_EQ(table_key(t, 5, 1, &kUp), 1);
      ASSERT_EQ(table_key(t, 5, 1, &kEnter), 1);
      ASSERT_EQ(g.rows[5], &g.off_row);
      list = tobj(0);
      list.set("row", 5).set("column", 1).set("options", names(1)).set("value", 1).set("keys", keys({"up"}));
      list.set("close", "enter");
      const std::string d = h.shot(mode + "_d");
      h.expect(d, over(c, test_json::object().set("table_dropdown", list)));

      // E: the header's Sensitivity list, open (a header cell redrawn plain
      // has no mark under the list), then closed with MENU.
      ASSERT_EQ(table_key(t, 0, 3, &kEnter), 1);
      list = tobj(0);
      list.set("row", 0).set("column", 3).set("options", names(3)).set("value", 0);
      h.expect(h.shot(mode + "_e"), over(d, test_json::object().set("table_dropdown", list)));
      ASSERT_EQ(table_key(t, 0, 3, &kMenu), 1);
      list.set("close", "menu");
      const std::string e = h.shot(mode + "_e2");
      h.expect(e, over(d, test_json::object().set("table_dropdown", list)));

      // F: fill-downs from the header: Sensitivity (its column redrawn),
      // then the state (every camera on: the rows take the enabled record
      // and their values' texts are redrawn).
      for (int r = 1; r < kRows; ++r) g.values[r][3] = 2;
      table_draw_column(t, 3);
      const std::string f1 = h.shot(mode + "_f1");
      h.expect(f1, over(e, test_json::object().set("table_column", tobj(0).set("column", 3))));
      for (int r = 1; r < kRows; ++r) {
        g.values[r][1] = 1;
        g.rows[r] = &g.on_row;
      }
      table_redraw_rows(t);
      h.expect(h.shot(mode + "_f2"), over(f1, test_json::object().set("table_redraw_rows", tobj(0))));
      EXPECT_TRUE(h.check());

      table_destroy(t);
      g_table_table = nullptr;
      menu_control_init();
    }
    {
      // G: the table option flag set: a plain header without marks.
      screen_harness h({m.width, m.height, 0, 0, 1});
      motion_grid(h);
      g_table_table = table_create(&g.tmpl);
      test_json page = page_without_table();
      h.open(&g.screen);
      h.expect(h.shot(mode + "_g"),
               test_json::object().set(
                   "elements", test_json::array().push(page).push(test_json::object().set("table_object", tobj(1)))));
      EXPECT_TRUE(h.check());
      table_destroy(g_table_table);
      g_table_table = nullptr;
      menu_control_init();
    }
  }
}

TEST(menu_table, CameraGridPagesMatchTheDrawingRules) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "python3 is needed for the screen checker";
  for (const mode_row_table& m : kModesTable) {
    const std::string mode = std::to_string(m.width) + "x" + std::to_string(m.height);
    SCOPED_TRACE(mode);
    screen_harness h({m.width, m.height});
    camera_grid(h);
    g_table_table = table_create(&g.tmpl);
    ASSERT_NE(g_table_table, nullptr);
    menu_table* t = g_table_table;

    // Page 0: the Audio cells of cameras 5-8 pale, camera 6 disabled, the
    // focus on the header's Video cell.
    test_json page = page_without_table();
    h.open(&g.screen);
    const std::string p0 = h.shot(mode + "_p0");
    h.expect(p0, test_json::object().set(
                     "elements", test_json::array().push(page).push(test_json::object().set("table_object", tobj(0)))));

    // The Audio fill-down of page 0 redraws cameras 1-4 only: every row's
    // word changes, rows 5-8 keep showing the old texts.
    for (int r = 1; r < kRows; ++r) g.values[r][2] = 1;
    table_draw_column2(t, 2, 0);
    test_json after = tobj(0);
    h.expect(h.shot(mode + "_p0_audio"), over(p0, test_json::object().set("table_column", after.set("column", 2))));

    // Page 1 (cameras 9-16): the rows laid out again and the page redrawn;
    // the whole Audio column pale.
    g.page = 1;
    for (int r = 1; r < kRows; ++r) {
      g.values[r][1] = r == 2 ? 0 : 1;
      g.values[r][2] = (r + 1) % 2;
      g.values[r][4] = (r + 2) % 6;
      g.rows[r] = g.values[r][1] != 0 ? &g.on_row : &g.off_row;
    }
    g.table.cur_row = 3;
    g.table.cur_col = 4;
    page = page_without_table();
    menu_show_page(&g.screen);
    const std::string p1 = h.shot(mode + "_p1");
    h.expect(p1, test_json::object().set(
                     "elements", test_json::array().push(page).push(test_json::object().set("table_object", tobj(0)))));

    // A Video choice on page 1 (camera 12 off) redraws its row's values in
    // the variant's colours; the Audio column redrawn whole on page 1.
    ASSERT_EQ(table_key2(t, 4, 1, &kEnter, 1), 1);
    ASSERT_EQ(table_key2(t, 4, 1, &kUp, 1), 1);
    ASSERT_EQ(table_key2(t, 4, 1, &kEnter, 1), 1);
    ASSERT_EQ(g.rows[4], &g.off_row);
    test_json list = tobj(0);
    list.set("row", 4).set("column", 1).set("options", names(1)).set("value", 1).set("keys", keys({"up"}));
    list.set("close", "enter");
    const std::string v = h.shot(mode + "_p1_video");
    h.expect(v, over(p1, test_json::object().set("table_dropdown", list)));
    for (int r = 1; r < kRows; ++r) g.values[r][2] = 0;
    table_draw_column2(t, 2, 1);
    const std::string audio = h.shot(mode + "_p1_audio");
    h.expect(audio, over(v, test_json::object().set("table_column", tobj(0).set("column", 2))));
    // A Video fill-down on page 1: every camera on, the values' texts redrawn.
    for (int r = 1; r < kRows; ++r) {
      g.values[r][1] = 1;
      g.rows[r] = &g.on_row;
    }
    table_redraw_rows2(t, 1);
    h.expect(h.shot(mode + "_p1_rows"), over(audio, test_json::object().set("table_redraw_rows", tobj(0))));
    EXPECT_TRUE(h.check());
    table_destroy(t);
    g_table_table = nullptr;
    menu_control_init();
  }
}

TEST(menu_table, AMissingMarkLeavesTheHeaderTextAlone) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "python3 is needed for the screen checker";
  screen_harness h;
  ASSERT_EQ(plat_unlink("/root/bmp/all_down.bmp"), 0);
  motion_grid(h);
  menu_table* t = table_create(&g.tmpl);
  ASSERT_NE(t, nullptr);
  for (int c = 0; c < g.columns; ++c) table_draw_cell(t, 0, c, CELL_DRAW_ALL, 0);
  // As a header without marks: each text centred in its cell.
  test_json els = test_json::array();
  g.tmpl.header_marks = 0;
  for (int c = 0; c < g.columns; ++c)
    els.push(test_json::object().set("table_cell", tobj(0).set("row", 0).set("column", c).set("flags", 3)));
  h.expect(h.shot("no_mark"), test_json::object().set("elements", els));
  EXPECT_TRUE(h.check());
  table_destroy(t);
}

}  // namespace
