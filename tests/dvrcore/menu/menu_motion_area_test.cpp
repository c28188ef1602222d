// The motion area editor: the editing step over corner cells and every
// quarter, the menu's items (Select All, Clear All, Save & Exit, Exit, MENU),
// the cursor's wrap-around, the colour key and window switch it sets, and
// the cells and marks it draws in the three grid geometries.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main_msg.h"
#include "main_sysconf.h"
#include "menu_motion_area.h"
#include "menu_motion_area_testing.h"
#include "test_json.h"
#include "test_screen_harness.h"

namespace {

// Drives the motion area editor through its public calls: toggle_md_area is tested directly on a
// bare grid buffer, then init_md opens the editor on a caller's area and md_area_action feeds it
// key messages one at a time, with md_state exposing the cursor, mode, menu item and working grid.
// Each editor test calls init_md before sending keys and md_area_close after. The picture tests
// compare rectangles from md_cell_rect and md_mark_rect against harness pixels, and whole shots
// against an outside checker's JSON model. kFullMotionArea is the four-byte row word with every
// column set, repeated for each row.
const uint8_t kFullMotionArea[4] = {0xF8, 0xFF, 0xFE, 0x3F};

// Reads one bit of byte `byte`, bit 0 being least significant; >> binds tighter than &, so this is
// (g[byte] >> bit) & 1.
bool bit_set(const uint8_t* g, int byte, int bit) { return (g[byte] >> bit & 1) != 0; }

// One cell and the byte and bit its flag is expected in, to check the row/column mapping case by
// case.
struct cell_case {
  int row, col;
  int byte, bit;  // where the cell lives
};

// Worked from the mapping below: row 0 column 12 is bit 15, so byte 1 bit 7, while column 13 is
// bit 17, so byte 2 bit 1; row 19 adds 4 × 19 = 76 bytes.
TEST(motion_area, SingleCellStepFlipsTheCellsBitOnly) {
  // Column c is bit c + 3 (c < 13) or c + 4, row r the word at byte 4r.
  const cell_case cases[] = {
      {0, 0, 0, 3}, {0, 12, 1, 7}, {0, 13, 2, 1}, {0, 25, 3, 5}, {19, 0, 76, 3}, {19, 25, 79, 5}, {9, 4, 36, 7},
  };
  for (const cell_case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " col " << c.col);
    // A fresh zeroed grid per case, so any stray bit written by toggle_md_area shows up as a
    // non-zero byte elsewhere.
    uint8_t g[MD_AREA_BYTES] = {};
    toggle_md_area(c.row, c.col, 0, g);
    for (int i = 0; i < MD_AREA_BYTES; ++i) EXPECT_EQ(g[i], i == c.byte ? 1 << c.bit : 0) << "byte " << i;
    // The same call again must undo the flip, so mode 0 flips exactly one bit and nothing else.
    toggle_md_area(c.row, c.col, 0, g);
    for (int i = 0; i < MD_AREA_BYTES; ++i) EXPECT_EQ(g[i], 0) << "byte " << i;
  }
  // All 26 x 20 cells set give the full pattern.
  uint8_t g[MD_AREA_BYTES] = {};
  // Toggling each cell once from zero must land exactly on the full pattern, which also shows no
  // two cells share a bit.
  for (int r = 0; r < MD_ROWS; ++r)
    for (int c = 0; c < MD_COLS; ++c) toggle_md_area(r, c, 0, g);
  for (int i = 0; i < MD_AREA_BYTES; ++i) EXPECT_EQ(g[i], kFullMotionArea[i % 4]) << "byte " << i;
}

// In mode 1 the row and column name a quarter: qr picks rows 0-9 or 10-19 and qc the first or last
// two bytes of each row word. A quarter holding a watched cell, even just one, is cleared; the
// cleared quarter is then filled.
TEST(motion_area, QuarterWithOneWatchedCellClearsThenFills) {
  for (int qr = 0; qr < 2; ++qr) {
    for (int qc = 0; qc < 2; ++qc) {
      SCOPED_TRACE(testing::Message() << "quarter " << qr << "," << qc);
      uint8_t g[MD_AREA_BYTES];
      // Start from a full grid so the other three quarters can be checked as untouched.
      for (int i = 0; i < MD_AREA_BYTES; ++i) g[i] = kFullMotionArea[i % 4];
      // Leave one watched cell in the quarter (its last row, last column).
      const int row = qr * 10 + 9, col = qc * 13 + 12;
      // Zero the quarter's two bytes in each of its ten rows, e.g. qr 1, qc 1 clears bytes 4r + 2
      // and 4r + 3 for rows 10 to 19.
      for (int r = qr * 10; r < qr * 10 + 10; ++r) g[4 * r + 2 * qc] = g[4 * r + 2 * qc + 1] = 0;
      toggle_md_area(row, col, 0, g);
      ASSERT_TRUE(bit_set(g, 4 * row + (col < 13 ? col + 3 : col + 4) / 8, (col < 13 ? col + 3 : col + 4) % 8));
      toggle_md_area(qr, qc, 1, g);
      for (int r = 0; r < MD_ROWS; ++r)
        for (int b = 0; b < 4; ++b) {
          // A byte is inside when its row falls in the quarter's half and its index within the
          // word (0-1 or 2-3) matches qc.
          const bool inside = r / 10 == qr && b / 2 == qc;
          EXPECT_EQ(g[4 * r + b], inside ? 0 : kFullMotionArea[b]) << "row " << r << " byte " << b;
        }
      toggle_md_area(qr, qc, 1, g);  // a second ENTER fills it
      for (int i = 0; i < MD_AREA_BYTES; ++i) EXPECT_EQ(g[i], kFullMotionArea[i % 4]) << "byte " << i;
    }
  }
}

// Mode 1 accepts column halves 0 and 1 only; the death test expects the process to end with a
// message containing that condition.
TEST(motion_area, QuarterColumnOutsideTheHalvesHalts) {
  uint8_t g[MD_AREA_BYTES] = {};
  EXPECT_DEATH(toggle_md_area(0, 2, 1, g), "col>=0 && col<=1");
}

// Fixture sending key messages straight to md_area_action; the harness h is built first and gives
// the editor its screen.
class motion_area_editor : public ::testing::Test {
 protected:
  explicit motion_area_editor(const screen_harness_options& o = screen_harness_options()) : h(o) {}
  void keys(const std::vector<uint32_t>& ids) {
    for (uint32_t id : ids) results.push_back(send(id));
  }
  // Wraps a key id in a message with zero parameters. As the tests read the result: 1 for a
  // handled key, 0 for a key the mode does not use, an MD_ENDED_* code when the editor ends.
  int send(uint32_t id) {
    dvr_message m{id, 0, 0, 0};
    return md_area_action(&m);
  }
  // Moves the menu cursor from item 0 to `item` and presses it.
  int choose(int item) {
    // Reads menu_item after each DOWN, so it starts from wherever the cursor is, not only from
    // item 0.
    for (int i = md_state().menu_item; i != item; i = md_state().menu_item) send(msg_key_down);
    return send(msg_key_enter);
  }
  screen_harness h;
  std::vector<int> results;
};

// Menu items as these tests use them: 0 Select All, 1 Select One, 2 Select Quarter, 3 Clear All, 4
// Save & Exit, 5 Exit.
TEST_F(motion_area_editor, SelectAllThenSaveAndExitStoresTheFullPattern) {
  uint8_t area[MD_AREA_BYTES] = {};
  // init_md works on its own copy of area, opens with the menu shown and the cursor at (9, 12),
  // and sets a colour key and turns the second window on, as the harness line shows.
  init_md(area);
  EXPECT_TRUE(md_state().menu_shown);
  EXPECT_EQ(md_state().row, 9);
  EXPECT_EQ(md_state().col, 12);
  EXPECT_EQ(h.state_line(), "720x480 key 110,110,110 menu 0 off 0 win2 1");
  EXPECT_EQ(choose(0), 1);
  EXPECT_TRUE(md_state().menu_shown) << "Select All shows the menu again";
  for (int i = 0; i < MD_AREA_BYTES; ++i) ASSERT_EQ(area[i], 0) << "the caller's area changes only on save";
  // Save & Exit writes the working grid back into area; the editor is then closed, yet
  // md_area_close is still needed to restore the colour key and the window.
  EXPECT_EQ(choose(4), MD_ENDED_SAVE);
  for (int i = 0; i < MD_AREA_BYTES; ++i) EXPECT_EQ(area[i], kFullMotionArea[i % 4]) << "byte " << i;
  EXPECT_FALSE(md_state().open);
  md_area_close();
  EXPECT_EQ(h.state_line(), "720x480 key 230,230,230 menu 0 off 0 win2 0");
}

// Both ways out discard edits: Clear All and a flipped cell change only the working grid, so the
// caller's full area must come back unchanged.
TEST_F(motion_area_editor, ExitAndMenuLeaveTheCallersArea) {
  for (const bool by_menu : {false, true}) {
    SCOPED_TRACE(by_menu ? "MENU in the menu" : "Exit");
    uint8_t area[MD_AREA_BYTES];
    for (int i = 0; i < MD_AREA_BYTES; ++i) area[i] = kFullMotionArea[i % 4];
    init_md(area);
    EXPECT_EQ(choose(3), 1);  // Clear All
    EXPECT_EQ(md_state().grid[0], 0);
    // Select One returns to the grid; the ENTER below flips the cell under the cursor and MENU
    // goes back to the menu.
    EXPECT_EQ(choose(1), 1);  // Select One: a cell flipped too
    send(msg_key_enter);
    send(msg_key_menu);  // back to the menu
    EXPECT_TRUE(md_state().menu_shown);
    // MENU pressed while the menu is shown ends the editor just like the Exit item.
    EXPECT_EQ(by_menu ? send(msg_key_menu) : choose(5), MD_ENDED_EXIT);
    md_area_close();
    for (int i = 0; i < MD_AREA_BYTES; ++i) EXPECT_EQ(area[i], kFullMotionArea[i % 4]) << "byte " << i;
  }
}

TEST_F(motion_area_editor, CursorWrapsAtTheGridsEdges) {
  uint8_t area[MD_AREA_BYTES] = {};
  init_md(area);
  // At opening the menu has the focus, so ENTER presses item 0, Select All, and flips no cell.
  EXPECT_EQ(send(msg_key_enter), 1) << "the grid takes no keys before a mode";  // Select All
  EXPECT_EQ(choose(1), 1);
  EXPECT_EQ(md_state().mode, 0);
  // From column 12, thirteen RIGHTs reach 25, the last column; one more wraps to 0 and LEFT wraps
  // back.
  for (int i = 0; i < 13; ++i) send(msg_key_right);
  EXPECT_EQ(md_state().col, 25);
  send(msg_key_right);
  EXPECT_EQ(md_state().col, 0);
  send(msg_key_left);
  EXPECT_EQ(md_state().col, 25);
  // From row 9, ten DOWNs reach 19, the last row; then the row wraps to 0 and back.
  for (int i = 0; i < 10; ++i) send(msg_key_down);
  EXPECT_EQ(md_state().row, 19);
  send(msg_key_down);
  EXPECT_EQ(md_state().row, 0);
  send(msg_key_up);
  EXPECT_EQ(md_state().row, 19);
  EXPECT_EQ(send(msg_key_search), 0) << "single-cell mode does not use other keys";
  // Quarter mode: the quarter moves between the halves only.
  send(msg_key_menu);
  // Select Quarter puts the cursor on quarter (0, 0); two RIGHTs leave the column at 0 because it
  // only alternates between the halves.
  EXPECT_EQ(choose(2), 1);
  EXPECT_EQ(md_state().mode, 1);
  EXPECT_EQ(md_state().row, 0);
  EXPECT_EQ(md_state().col, 0);
  send(msg_key_right);
  send(msg_key_right);
  EXPECT_EQ(md_state().col, 0);
  send(msg_key_down);
  EXPECT_EQ(md_state().row, 1);
  EXPECT_EQ(send(msg_key_search), 1) << "quarter mode takes every key";
  // Row 1, column 0 is the lower-left quarter, still full from Select All, so ENTER clears it:
  // byte 40 (row 10, first byte) is zero while byte 42 in the right half keeps 0xFE.
  send(msg_key_enter);  // the lower-left quarter was full: cleared
  EXPECT_EQ(md_state().grid[40], 0);
  EXPECT_EQ(md_state().grid[42], 0xFE);
  // The first MENU leaves the grid for the menu; the second ends the editor before the close.
  send(msg_key_menu);
  send(msg_key_menu);
  md_area_close();
}

// ---- the picture in the three geometries ----

struct geometry_case {
  // Harness options for one screen mode, the expected cell size, and the grid origin, so that cell
  // (r, c) starts at x0 + w·c + 1, y0 + h·r + 1.
  screen_harness_options mode;
  int w, h, x0, y0;
};

// Packs the three RGB bytes at (x, y) of a 3-byte-per-pixel buffer into 0xRRGGBB, widening to
// size_t before multiplying.
uint32_t pixel(const std::vector<uint8_t>& p, int width, int x, int y) {
  const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
  return uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
}

// At 720x480 cells are 24 × 20 from origin (50, 41), so cell (19, 25) starts at x = 50 + 24·25 + 1
// = 651 and y = 41 + 20·19 + 1 = 422. The two 800x600 cases differ only in the fourth option,
// which changes the cell size.
TEST(motion_area_picture, CellsAndMarksFollowTheGeometryTable) {
  const geometry_case cases[] = {
      {{720, 480}, 24, 20, 50, 41},
      {{720, 576, 1}, 24, 24, 55, 53},
      {{800, 600, 1, 0}, 24, 24, 55, 53},
      {{800, 600, 1, 1}, 27, 25, 54, 56},
  };
  for (const geometry_case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode.width << "x" << c.mode.height << " monitor_out " << c.mode.monitor_out);
    screen_harness h(c.mode);
    const md_geometry g = md_current_geometry();
    EXPECT_EQ(g.cell_w, c.w);
    EXPECT_EQ(g.cell_h, c.h);
    uint8_t area[MD_AREA_BYTES] = {};
    // Same four bytes as kFullMotionArea: even rows fully set, odd rows clear, so the expected
    // colour alternates by row.
    for (int r = 0; r < MD_ROWS; r += 2) std::memcpy(area + 4 * r, "\xF8\xFF\xFE\x3F", 4);  // even rows set
    init_md(area);
    // DOWN moves the menu focus from Select All to Select One, and ENTER enters single-cell mode
    // at the opening cell.
    dvr_message m{msg_key_down, 0, 0, 0};
    md_area_action(&m);
    m.id = msg_key_enter;
    md_area_action(&m);  // Select One: cursor (9, 12) marked
    const std::vector<uint8_t> p = h.pixels();
    const int width = c.mode.width;
    for (int r : {0, 1, 18, 19}) {
      for (int col : {0, 13, 25}) {
        int x, y, w, hh;
        md_cell_rect(g, r, col, &x, &y, &w, &hh);
        // The +1 means the filled rectangle starts one pixel past the cell's pitch boundary.
        EXPECT_EQ(x, c.x0 + c.w * col + 1);
        EXPECT_EQ(y, c.y0 + c.h * r + 1);
        const uint32_t want = r % 2 == 0 ? MD_SET_COLOUR : MD_CLEAR_COLOUR;
        // Both corners are checked, so a rectangle that is too small or shifted misses at least
        // one.
        EXPECT_EQ(pixel(p, width, x, y), want) << "cell " << r << "," << col << " top-left";
        EXPECT_EQ(pixel(p, width, x + w - 1, y + hh - 1), want) << "cell " << r << "," << col << " bottom-right";
      }
    }
    int x, y, w, hh;
    // The mark is tested at its centre; the left neighbour, in odd row 9, must keep the clear
    // colour.
    md_mark_rect(g, 9, 12, &x, &y, &w, &hh);
    EXPECT_EQ(pixel(p, width, x + w / 2, y + hh / 2), MD_MARK_COLOUR);
    md_cell_rect(g, 9, 11, &x, &y, &w, &hh);
    EXPECT_EQ(pixel(p, width, x + w / 2, y + hh / 2), MD_CLEAR_COLOUR) << "no mark on the neighbour";
    m.id = msg_key_menu;
    md_area_action(&m);
    // The menu: item 1 focused (the cursor stayed on Select One).
    const int mx = (width > 720 ? (width - 720) / 2 : 0) + MD_MENU_DX, my = c.mode.height / 2 - MD_MENU_DY;
    const std::vector<uint8_t> q = h.pixels();
    // Item 0 plain, item 1 focused one pitch lower; the last pixel of item 5 bounds the six-item
    // menu, and the line just below item 0's height must be the black gap.
    EXPECT_EQ(pixel(q, width, mx + 2, my + 2), MD_ITEM_COLOUR);
    EXPECT_EQ(pixel(q, width, mx + 2, my + MD_ITEM_PITCH + 2), MD_ITEM_FOCUS_COLOUR);
    EXPECT_EQ(pixel(q, width, mx + MD_MENU_WIDTH - 1, my + 5 * MD_ITEM_PITCH + MD_ITEM_HEIGHT - 1), MD_ITEM_COLOUR);
    EXPECT_EQ(pixel(q, width, mx + 2, my + MD_ITEM_HEIGHT), 0u) << "black between items";
    md_area_action(&m);
    md_area_close();
  }
}

// The checker's own model of the grid (every cell's rectangle and colour,
// the marks, the menu and its texts) against the editor's pictures in the
// screen modes, with both monitor outputs on the 800-wide screen.
TEST(motion_area_picture, EditorPicturesPassTheScreenChecker) {
  // The checker runs outside the test; without it the test is skipped, not failed.
  if (!screen_harness::checker_available()) GTEST_SKIP() << "no screen checker here";
  const screen_harness_options modes[] = {{720, 480},       {720, 480, 0, 1}, {720, 576, 1},
                                          {720, 576, 1, 1}, {800, 600, 1, 0}, {800, 600, 1, 1}};
  for (const screen_harness_options& o : modes) {
    SCOPED_TRACE(testing::Message() << o.width << "x" << o.height << " monitor_out " << o.monitor_out);
    screen_harness h(o);
    uint8_t area[MD_AREA_BYTES];
    // A fixed mixed pattern; with step 37 over 80 bytes every byte value differs, so a misplaced
    // byte shows in the checker's comparison.
    for (int i = 0; i < MD_AREA_BYTES; ++i) area[i] = uint8_t(i * 37 + 11);
    std::string hex;
    // Two lowercase hex digits per byte; b holds two digits and the terminator.
    auto hex_of = [](const uint8_t* g) {
      std::string out;
      char b[3];
      for (int i = 0; i < MD_AREA_BYTES; ++i) {
        std::snprintf(b, sizeof b, "%02x", g[i]);
        out += b;
      }
      return out;
    };
    // Keeps each mode's shot names apart, e.g. md_open_720x576_1.
    const std::string tag =
        std::to_string(o.width) + "x" + std::to_string(o.height) + "_" + std::to_string(o.monitor_out);
    init_md(area);
    h.expect(
        h.shot("md_open_" + tag),
        test_json::object().set(
            "elements",
            test_json::array().push(test_json::object().set(
                "motion_area",
                test_json::object().set("area", hex_of(area)).set("monitor_out", o.monitor_out).set("menu_item", 0)))));
    dvr_message m{msg_key_down, 0, 0, 0};
    md_area_action(&m);
    m.id = msg_key_enter;
    md_area_action(&m);  // Select One
    m.id = msg_key_right;
    md_area_action(&m);
    m.id = msg_key_enter;
    // (9, 13) is the first cell of the right half; the model carries the working grid and that
    // single mark.
    md_area_action(&m);  // (9, 13) flipped
    h.expect(h.shot("md_one_" + tag),
             test_json::object().set(
                 "elements",
                 test_json::array().push(test_json::object().set(
                     "motion_area", test_json::object()
                                        .set("area", hex_of(md_state().grid))
                                        .set("monitor_out", o.monitor_out)
                                        .set("marks", test_json::array().push(test_json::array().push(9).push(13)))))));
    m.id = msg_key_menu;
    md_area_action(&m);
    m.id = msg_key_down;
    md_area_action(&m);
    m.id = msg_key_enter;
    // From Select One, DOWN then ENTER picks Select Quarter at (0, 0); RIGHT and DOWN then move it
    // to the lower right.
    md_area_action(&m);  // Select Quarter
    m.id = msg_key_right;
    md_area_action(&m);
    m.id = msg_key_down;
    md_area_action(&m);
    m.id = msg_key_enter;
    md_area_action(&m);  // the lower right quarter toggled
    // In quarter mode every one of the quarter's 10 × 13 cells is marked: rows 10-19, columns
    // 13-25.
    test_json marks = test_json::array();
    for (int r = 10; r < 20; ++r)
      for (int c = 13; c < 26; ++c) marks.push(test_json::array().push(r).push(c));
    h.expect(h.shot("md_quarter_" + tag),
             test_json::object().set("elements", test_json::array().push(test_json::object().set(
                                                     "motion_area", test_json::object()
                                                                        .set("area", hex_of(md_state().grid))
                                                                        .set("monitor_out", o.monitor_out)
                                                                        .set("marks", marks)))));
    m.id = msg_key_menu;
    md_area_action(&m);
    md_area_action(&m);
    md_area_close();
    // check() judges every shot given to expect on this harness.
    EXPECT_TRUE(h.check());
  }
}

}  // namespace
