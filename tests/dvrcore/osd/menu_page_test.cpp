// Menu pages and widgets drawn on the simulated display, in the four screen
// modes, checked by the screen checker (menu_screen_check.py, a model of
// the drawing rules written apart from the code): a fixture page with its
// top bar, title icon and title, eight item rows (a focused row with its
// sub-item panel, an entered row), bottom bar and help texts, buttons on
// the default row, a table in every fill and text state with a focused
// cell; over it a scrolling dropdown and a spin box, which leave the page as
// it was when they close.  Besides, the widgets' rules as tables of cases.
#include "menu_page.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main_msg.h"
#include "menu_control.h"
#include "menu_page_testing.h"
#include "menu_widget.h"
#include "mid_osg_draw.h"
#include "mid_osg_text.h"
#include "plat_fs.h"
#include "test_screen_fixture.h"
#include "test_screen_harness.h"

namespace {

// ---- the fixture page ------------------------------------------------------------

const char16_t* const kSubs1[] = {u"Sub one", u"Sub two", u"Sub three"};
const char16_t* const kSubs4[] = {u"Alpha", u"Beta", u"Gamma", u"Delta"};
const char16_t* const kSubs6[] = {u"Only"};

menu_item g_items[8];
cell_rec g_cells[3][4];
cell_rec* g_row_cells[3][5];
row_rec g_rows[3];
row_rec* g_row_list[3];
table_rec g_table;
table_rec* g_tables[2];
button_rec g_buttons[2];
menu_help_text g_help[3];
menu_desc g_page;

const char16_t* const kCellText[3][4] = {
    {u"Row 0", u"A0", u"B0", u"C0"}, {u"Row 1", u"A1", u"B1", u"C1"}, {u"Row 2", u"A very long cell", u"B2", u"C2"}};

// The page's own drawing: the table's texts (flags 2), the current cell
// focused, as a setup screen's draw does.
void fixture_draw() {
  for (int r = 0; r < g_table.row_count; ++r) {
    int x = g_table.x;
    for (int c = 0; g_row_cells[r][c] != nullptr; ++c) {
      const bool focused = r == g_table.cur_row && c == g_table.cur_col && c != 0;
      menu_draw_cell(x, g_table.y, r, g_row_cells[r][c], kCellText[r][c], -1, CELL_DRAW_TEXT, focused);
      x += g_row_cells[r][c]->width;
    }
  }
}

// The records for a screen of the harness's geometry.
void build_page(const screen_harness& h) {
  const int L = h.left(), T = h.top(), W = h.usable_width();
  const bool narrow = W < 720;
  const char16_t* const texts[8] = {u"System", u"Camera",  u"Monitoring", u"Record Mode",
                                    u"Event",  u"Network", u"Backup",     u"Schedule"};
  for (int i = 0; i < 8; ++i) {
    menu_item& it = g_items[i];
    it = menu_item{};
    // Rows 0, 1, 4 and 6 with bitmaps (normal, focused, entered), the others
    // without.
    const bool with_bitmaps = i == 0 || i == 1 || i == 4 || i == 6;
    it.bitmap[0] = with_bitmaps ? 51 : -1;
    it.bitmap[1] = with_bitmaps ? 52 : -1;
    it.bitmap[2] = with_bitmaps ? 50 : -1;
    it.text = texts[i];
    it.panel_x = 10;
    it.panel_y = T + 80 + 39 * (i < 4 ? i : 3);
  }
  g_items[1].sub_texts = kSubs1;
  g_items[1].sub_count = 3;
  g_items[4].sub_texts = kSubs4;
  g_items[4].sub_count = 4;
  g_items[4].sub_selected = 2;  // entered with its second sub-item selected when focused
  g_items[6].sub_texts = kSubs6;
  g_items[6].sub_count = 1;

  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      // Fill state by column (label 0, then 0, 1, 2), text state by row.
      g_cells[r][c] = cell_rec{10, c == 0 ? 90 : 80, cell_state(c == 0 ? 0 : c - 1, r)};
      g_row_cells[r][c] = &g_cells[r][c];
    }
    g_row_cells[r][4] = nullptr;
    g_rows[r] = row_rec{g_row_cells[r], nullptr, nullptr};
    g_row_list[r] = &g_rows[r];
  }
  g_table = table_rec{L + (narrow ? 300 : 320), T + 210, 1, 2, g_row_list, 3, nullptr, nullptr};
  g_tables[0] = &g_table;
  g_tables[1] = nullptr;

  g_buttons[0] = button_rec{L + W - (narrow ? 264 : 304), 0, u"OK"};
  g_buttons[1] = button_rec{L + W - (narrow ? 128 : 168), 0, u"Cancel"};
  g_help[0] = menu_help_text{L + 110, u"Move/Control", 0};
  g_help[1] = menu_help_text{L + 380, u"Select", 0};
  g_help[2] = menu_help_text{L + 570, u"Exit", 0};
  g_page = make_menu()
               .page_bitmap(0)
               .title_icon(23)
               .title(u"Fixture Page Title")
               .items(g_items, 8, 1)
               .tables(g_tables)
               .bottom_bitmap(1)
               .help(g_help, 3)
               .buttons(g_buttons, 2)
               .draw(fixture_draw);
}

// The elements the fixture's draw adds after the page.
void push_table_texts(test_json& elements) {
  for (int r = 0; r < 3; ++r) {
    int x = g_table.x;
    for (int c = 0; c < 4; ++c) {
      const bool focused = r == g_table.cur_row && c == g_table.cur_col && c != 0;
      elements.push(test_json::object().set("cell", test_screen_cell(g_cells[r][c])
                                                        .set("x", x)
                                                        .set("y", g_table.y)
                                                        .set("row", r)
                                                        .set("text", test_json::wide(kCellText[r][c]))
                                                        .set("flags", CELL_DRAW_TEXT)
                                                        .set("focused", focused)));
      x += g_cells[r][c].width;
    }
  }
}

test_json options(int n) {
  test_json j = test_json::array();
  for (int i = 0; i < n; ++i) j.push("Option " + std::to_string(i));
  return j;
}

struct mode_row {
  int width, height, standard;
};
const mode_row kModes[] = {{640, 480, 0}, {720, 480, 0}, {720, 576, 1}, {800, 600, 1}};

TEST(menu_page, FixturePageAndWidgetsInEveryScreenMode) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "python3 is needed for the screen checker";
  for (const mode_row& m : kModes) {
    const std::string mode = std::to_string(m.width) + "x" + std::to_string(m.height);
    SCOPED_TRACE(mode);
    screen_harness h({m.width, m.height, m.standard});
    const int L = h.left(), T = h.top(), H = h.height();
    build_page(h);

    // A: focus on row 1 (sub-items shown), the bottom bar and its help texts.
    test_json page_a = test_screen_page(g_page);
    h.open(&g_page);
    test_json els = test_json::array().push(page_a);
    push_table_texts(els);
    h.expect(h.shot(mode + "_a"), test_json::object().set("elements", els));
    for (const button_rec& b : g_buttons) EXPECT_EQ(b.y, H - 72);

    // B: no bottom bar (the body reaches 40 lines lower, the buttons show),
    // focus on row 4 with its second sub-item selected, the second button
    // focused.
    g_page.bottom_bitmap = -1;
    g_page.help_count = 0;
    g_page.item_focus = 4;
    test_json page_b = test_screen_page(g_page);
    menu_show_page(&g_page);
    menu_draw_button(&g_buttons[1], 1);
    els = test_json::array().push(page_b);
    push_table_texts(els);
    els.push(test_json::object().set(
        "button",
        test_json::object().set("x", g_buttons[1].x).set("y", H - 72).set("text", "Cancel").set("focused", true)));
    const std::string shot_b = h.shot(mode + "_b");
    h.expect(shot_b, test_json::object().set("elements", els));

    // C: a dropdown of 20 options opened on option 18 beside the table, then
    // DOWN twice (wraps to option 0 at the top).
    const int dx = L + 380, dy = T + 90;
    static const char16_t* const kOptions[20] = {u"Option 0",  u"Option 1",  u"Option 2",  u"Option 3",  u"Option 4",
                                                 u"Option 5",  u"Option 6",  u"Option 7",  u"Option 8",  u"Option 9",
                                                 u"Option 10", u"Option 11", u"Option 12", u"Option 13", u"Option 14",
                                                 u"Option 15", u"Option 16", u"Option 17", u"Option 18", u"Option 19"};
    dropdown_rec* d = dropdown_open(dx, dy, 200, kOptions, 20, 18);
    ASSERT_NE(d, nullptr);
    const std::string shot_c1 = h.shot(mode + "_c1");
    const dvr_message down = {msg_key_down, 0, 0, 0};
    EXPECT_EQ(dropdown_key(d, &down), 1);
    EXPECT_EQ(dropdown_key(d, &down), 1);
    EXPECT_EQ(dropdown_get_selected(d), 0);
    const std::string shot_c2 = h.shot(mode + "_c2");
    test_json list =
        test_json::object().set("x", dx).set("y", dy).set("width", 200).set("texts", options(20)).set("selected", 18);
    h.expect(shot_c1, test_json::object()
                          .set("base", test_json::object().set("picture", shot_b))
                          .set("elements", test_json::array().push(test_json::object().set("dropdown", list))));
    list.set("keys", test_json::array().push("down").push("down"));
    h.expect(shot_c2, test_json::object()
                          .set("base", test_json::object().set("picture", shot_b))
                          .set("elements", test_json::array().push(test_json::object().set("dropdown", list))));
    dropdown_close(d);
    EXPECT_EQ(osg_save_depth(), 0);
    const std::string shot_d = h.shot(mode + "_d");
    EXPECT_EQ(h.compare(shot_b, shot_d), "same");

    // E: a five-option list with a negative width (no limit), UP on its
    // first option; then a spin box 0-59 step 5 at 57: UP, DOWN, closed.
    dropdown_rec* five = dropdown_open(L + 100, T + 120, -300, kOptions, 5, 0);
    const dvr_message up = {msg_key_up, 0, 0, 0};
    EXPECT_EQ(dropdown_key(five, &up), 1);
    EXPECT_EQ(dropdown_get_selected(five), 4);
    const std::string shot_e = h.shot(mode + "_e");
    h.expect(shot_e, test_json::object()
                         .set("base", test_json::object().set("picture", shot_b))
                         .set("elements", test_json::array().push(test_json::object().set(
                                              "dropdown", test_json::object()
                                                              .set("x", L + 100)
                                                              .set("y", T + 120)
                                                              .set("width", -300)
                                                              .set("texts", options(5))
                                                              .set("selected", 0)
                                                              .set("keys", test_json::array().push("up"))))));
    dropdown_close(five);
    EXPECT_EQ(h.compare(shot_b, h.shot(mode + "_e_closed")), "same");

    const int bx = g_table.x + 90 + 80, by = g_table.y + 31;
    trimbox_rec* box = trimbox_open(bx, by, 0, 59, 57, 5, 2, nullptr);
    EXPECT_EQ(trimbox_key(box, &up), 1);
    EXPECT_EQ(trimbox_value(box), 0);
    EXPECT_EQ(trimbox_key(box, &down), 1);
    EXPECT_EQ(trimbox_close(box), 59);
    trimbox_rec* hex = trimbox_open_hex(bx, by + 62, 0, 255, 0x3C, 2, nullptr);
    EXPECT_EQ(trimbox_key(hex, &down), 1);
    h.expect(
        h.shot(mode + "_f"),
        test_json::object()
            .set("base", test_json::object().set("picture", shot_b))
            .set("elements", test_json::array()
                                 .push(test_json::object().set(
                                     "trimbox", test_json::object()
                                                    .set("x", bx)
                                                    .set("y", by)
                                                    .set("min", 0)
                                                    .set("max", 59)
                                                    .set("value", 57)
                                                    .set("step", 5)
                                                    .set("digits", 2)
                                                    .set("keys", test_json::array().push("up").push("down"))
                                                    .set("close", true)))
                                 .push(test_json::object().set(
                                     "trimbox", test_json::object()
                                                    .set("x", bx)
                                                    .set("y", by + 62)
                                                    .set("min", 0)
                                                    .set("max", 255)
                                                    .set("value", 0x3C)
                                                    .set("digits", 2)
                                                    .set("hex", true)
                                                    .set("keys", test_json::array().push("down"))))));
    EXPECT_TRUE(h.check());
  }
}

// ---- the rules, case by case --------------------------------------------------------

TEST(menu_widget, SpinBoxWrapsAtBothEnds) {
  screen_harness h;
  const dvr_message up = {msg_key_up, 0, 0, 0}, down = {msg_key_down, 0, 0, 0}, enter = {msg_key_enter, 0, 0, 0};
  struct row {
    int min, max, value, step;
    const dvr_message* key;
    int after;
  } const rows[] = {
      {0, 59, 57, 5, &up, 0},     // above the maximum: the minimum
      {0, 59, 0, 5, &down, 59},   // at the minimum: the maximum
      {0, 59, 59, 5, &up, 0},     // at the maximum: the minimum
      {0, 59, 3, 5, &down, 59},   // below the minimum: the maximum
      {0, 59, 50, 5, &up, 55},    // a plain step
      {1, 12, 99, 1, &down, 11},  // opened clamped to the maximum
      {1, 12, -5, 1, &up, 2},     // opened clamped to the minimum
  };
  for (const row& r : rows) {
    trimbox_rec* b = trimbox_open(10, 10, r.min, r.max, r.value, r.step, 2, nullptr);
    EXPECT_EQ(trimbox_key(b, r.key), 1);
    EXPECT_EQ(trimbox_value(b), r.after) << r.value;
    EXPECT_EQ(trimbox_key(b, &enter), 0);
    EXPECT_EQ(trimbox_close(b), r.after);
    EXPECT_EQ(b->open, 0);
  }
  // The hexadecimal box: step 1, its own record, one line lower.
  trimbox_rec* dec = trimbox_open(10, 10, 0, 9, 3, 1, 1, nullptr);
  trimbox_rec* hex = trimbox_open_hex(10, 10, 0, 0xFF, 0xFF, 2, nullptr);
  EXPECT_NE(dec, hex);
  EXPECT_EQ(dec->y, 11);
  EXPECT_EQ(hex->y, 12);
  EXPECT_STREQ(hex->format, "%02X");
  EXPECT_STREQ(dec->format, "%01d");
  EXPECT_EQ(trimbox_key(hex, &up), 1);
  EXPECT_EQ(trimbox_value(hex), 0);
  // With value texts the box is as wide as the widest of them.
  const char16_t* const texts[] = {u"Off", u"On", u"Automatic"};
  trimbox_rec* t = trimbox_open(10, 10, 0, 2, 1, 1, 0, texts);
  int widest = 0;
  wtext_size(u"Automatic", 1, &widest, nullptr);
  EXPECT_EQ(t->width, widest);
}

TEST(menu_widget, DropdownRowsCursorAndWrap) {
  screen_harness h;
  static const char16_t* const kTexts[25] = {u"0",  u"1",  u"2",  u"3",  u"4",  u"5",  u"6",  u"7",  u"8",
                                             u"9",  u"10", u"11", u"12", u"13", u"14", u"15", u"16", u"17",
                                             u"18", u"19", u"20", u"21", u"22", u"23", u"24"};
  const dvr_message up = {msg_key_up, 0, 0, 0}, down = {msg_key_down, 0, 0, 0}, menu = {msg_key_menu, 0, 0, 0};
  struct row {
    int count, selected, width;
    int top, cursor, x, drawn_width, scrolling;
  } const rows[] = {
      {20, 18, 200, 12, 6, 105, 190, 1},  // past the last top row: the cursor moves down
      {20, 25, 200, 12, 7, 105, 190, 1},  // out of range: the last option
      {20, -3, 100, 0, 0, 105, 95, 1},    // negative: the first
      {9, 8, 150, 1, 7, 105, 145, 1},    {5, 3, -300, 0, 3, 105, 295, 0},  // a negative width: no limit
      {8, 7, 195, 0, 7, 105, 190, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.count) + " options at " + std::to_string(r.selected));
    dropdown_rec* d = dropdown_open(100, 50, r.width, kTexts, r.count, r.selected);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->top, r.top);
    EXPECT_EQ(d->cursor, r.cursor);
    EXPECT_EQ(d->x, r.x);
    EXPECT_EQ(d->width, r.drawn_width);
    EXPECT_EQ(d->scrolling, r.scrolling);
    EXPECT_EQ(osg_save_depth(), 1);
    EXPECT_EQ(dropdown_key(d, &menu), 0);
    dropdown_close(d);
    EXPECT_EQ(osg_save_depth(), 0);
  }
  // 20 options at 18: DOWN twice wraps to option 0 at the top; UP from
  // there wraps to the last option with the top row the last top row.
  dropdown_rec* d = dropdown_open(100, 50, 200, kTexts, 20, 18);
  dropdown_key(d, &down);
  EXPECT_EQ(dropdown_get_selected(d), 19);
  dropdown_key(d, &down);
  EXPECT_EQ(d->top, 0);
  EXPECT_EQ(dropdown_get_selected(d), 0);
  dropdown_key(d, &up);
  EXPECT_EQ(d->top, 12);
  EXPECT_EQ(d->cursor, 7);
  EXPECT_EQ(dropdown_get_selected(d), 19);
  // Scrolling by one at the first visible row.
  for (int i = 0; i < 7; ++i) dropdown_key(d, &up);
  EXPECT_EQ(d->cursor, 0);
  dropdown_key(d, &up);
  EXPECT_EQ(d->top, 11);
  EXPECT_EQ(dropdown_get_selected(d), 11);
  dropdown_close(d);
  // Five options: UP on the first selects the fifth, DOWN on it the first.
  d = dropdown_open(100, 50, 100, kTexts, 5, 0);
  dropdown_key(d, &up);
  EXPECT_EQ(dropdown_get_selected(d), 4);
  dropdown_key(d, &down);
  EXPECT_EQ(dropdown_get_selected(d), 0);
  dropdown_close(d);
  // No options: nothing opens and nothing is saved.
  EXPECT_EQ(dropdown_open(100, 50, 100, kTexts, 0, 0), nullptr);
  EXPECT_EQ(osg_save_depth(), 0);
}

TEST(menu_widget, ScrollTopRow) {
  const int rows[][3] = {{5, 8, 1}, {2, 3, 2}, {10, 1, 10}, {7, 3, 7}, {8, 3, 6}, {1, 20, 1}};
  for (const auto& r : rows) EXPECT_EQ(scroll_top_row(r[0], r[1]), r[2]) << r[0] << " " << r[1];
}

TEST(menu_page, ButtonsOfTheDefaultRowSit72LinesAboveTheBottom) {
  for (const int height : {480, 576, 600}) {
    screen_harness h({720, height, height == 480 ? 0 : 1});
    button_rec b[2] = {{100, 0, u"OK"}, {300, 55, u"Cancel"}};
    menu_desc page = make_menu().page_bitmap(0).buttons(b, 2);
    h.open(&page);
    EXPECT_EQ(b[0].y, height - 72);
    EXPECT_EQ(b[1].y, 55);  // placed by its screen: kept
    menu_control_init();
  }
}

TEST(menu_page, ATableRowWithColumnZeroFocusesNothing) {
  screen_harness h;
  cell_rec cells[3] = {{10, 100, 0}, {10, 100, cell_state(1, 0)}, {10, 100, cell_state(2, 0)}};
  cell_rec* row_cells[4] = {&cells[0], &cells[1], &cells[2], nullptr};
  row_rec row = {row_cells, nullptr, nullptr};
  row_rec* rows[2] = {&row, &row};
  table_rec t = {50, 100, 1, 0, rows, 2, nullptr, nullptr};
  table_draw_rows(&t);
  auto count_focus = [&] {
    const std::vector<uint8_t> px = h.pixels();
    int n = 0;
    for (size_t i = 0; i + 2 < px.size(); i += 3) n += px[i] == 0xF1 && px[i + 1] == 0xDE && px[i + 2] == 0xA5;
    return n;
  };
  EXPECT_EQ(count_focus(), 0);
  t.cur_col = 2;
  table_draw_rows(&t);
  // Row 1's third cell: 99 wide, 29 lines under its one-line separator.
  EXPECT_EQ(count_focus(), 99 * 29);
}

TEST(menu_page, AMissingButtonFaceIsNotDrawnAndHasNoSize) {
  screen_harness h;
  int w = -1, hgt = -1;
  menu_button_size(&w, &hgt);
  EXPECT_EQ(w, 96);  // the stand-in face
  EXPECT_EQ(hgt, 26);
  ASSERT_EQ(plat_unlink("/root/bmp/button_n.bmp"), 0);
  menu_page_reset();
  menu_button_size(&w, &hgt);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(hgt, 0);
  const std::vector<uint8_t> before = h.pixels();
  const button_rec b = {100, 100, u"OK"};
  menu_draw_button(&b, 0);
  EXPECT_EQ(h.pixels(), before);
}

TEST(menu_page, EditTextRedrawsOnlyTheChangedCharacters) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "python3 is needed for the screen checker";
  screen_harness h;
  EXPECT_EQ(draw_edit_text(100, 100, nullptr, "12:34:56", 0, 1), 8);
  const std::string first = h.shot("edit1");
  // Paint the cell so that skipped characters show: only the changed one is
  // drawn again.
  osg_fill_rect(100, 100, 200, 30, 0x123456, 1);
  EXPECT_EQ(draw_edit_text(100, 100, "12:34:56", "12:34:57", 1, 0), 8);
  h.expect(first,
           test_json::object().set(
               "elements",
               test_json::array().push(test_json::object().set(
                   "edit_text",
                   test_json::object().set("x", 100).set("y", 100).set("text", "12:34:56").set("bright", true)))));
  h.expect(h.shot("edit2"),
           test_json::object().set(
               "elements",
               test_json::array()
                   .push(test_json::object().set("fill", test_json::array({100, 100, 200, 30})).set("colour", "123456"))
                   .push(test_json::object().set("edit_text", test_json::object()
                                                                  .set("x", 100)
                                                                  .set("y", 100)
                                                                  .set("shown", "12:34:56")
                                                                  .set("text", "12:34:57")
                                                                  .set("focused", true)))));
  EXPECT_TRUE(h.check());
}

}  // namespace
