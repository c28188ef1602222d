// The Monitoring screen in the screen harness: the setup contract, the
// moves (UP from row 0 and DOWN from row 9 on OK, LEFT/RIGHT unused), where
// each list opens and how wide, the restart question's three answers for a
// new monitor output, a channel mode changed elsewhere (kept, and posted),
// the playback cursor reset on leaving, and the page against the checker.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "menu_monitoring.h"
#include "menu_monitoring_testing.h"
#include "menu_page.h"
#include "mid_util_first_hdd.h"
#include "setup_contract_fixture.h"
#include "test_screen_fixture.h"
#include "test_screen_harness.h"

namespace {

// The getter is installed as the main menu hook, so leaving Monitoring or answering Cancel makes
// this page current.
menu_desc s_main_monitoring = make_menu().page_bitmap(0);
menu_desc* main_screen_monitoring() { return &s_main_monitoring; }
// Installed with monitoring_set_reboot_popup. Saving a new monitor output with OK makes this page
// current.
menu_desc s_reboot_monitoring = make_menu().page_bitmap(0);
menu_desc* reboot_stand_in_monitoring() { return &s_reboot_monitoring; }

// The saved Monitoring settings, as opposed to monitoring_work(), which holds the screen's edits.
monitoring_conf& live_monitoring() { return *getconf_monitoring_ptr(); }

class Monitoring : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the main menu getter is set; the other hooks stay zeroed.
    menu_screen_hooks hooks{};
    hooks.get_menumain_menu = main_screen_monitoring;
    h_.set_screen_hooks(hooks);
    monitoring_set_reboot_popup(reboot_stand_in_monitoring);
    // Monitoring needs the first disk; a test stops here if it cannot be opened.
    ASSERT_EQ(first_hdd_init(), 0);
    setstat_enum_menu_reboot(-1);
  }
  void TearDown() override { monitoring_set_reboot_popup(nullptr); }

  static screen_harness_options first_disk() {
    screen_harness_options o;
    o.first_disk = true;
    return o;
  }
  // Main is opened first, so leaving Monitoring returns to it. The final handed() empties the
  // posted messages, so posted() sees only those sent after opening.
  void open() {
    h_.open(main_screen_monitoring());
    h_.open(get_monitoring_menu());
    ASSERT_EQ(h_.current(), get_monitoring_menu());
    h_.handed();
  }
  void keys(std::initializer_list<uint32_t> ids) {
    for (uint32_t id : ids) h_.key(id);
  }
  // At most twelve DOWN presses, enough to pass the eleven rows 0-10 once. The assert stops the
  // test if the row is never reached.
  void down_to(int row) {
    for (int i = 0; i < 12 && st().row != row; ++i) h_.key(msg_key_down);
    ASSERT_EQ(st().row, row);
  }
  monitoring_view st() { return monitoring_state(); }
  // Keeps only the menu update and channel number messages, in the order they were handed.
  std::vector<uint32_t> posted() {
    std::vector<uint32_t> ids;
    for (const dvr_message& m : h_.handed())
      if (m.id == msg_menu_update || m.id == msg_change_dvr_channel_num) ids.push_back(m.id);
    return ids;
  }

  screen_harness h_{first_disk()};
};

// Monitoring is category 2 of the main list. ENTER, DOWN, ENTER picks the next value of row 0, and
// the focus starts in column 2 because rows 0-4 have a label, a sub-label and a value.
TEST_F(Monitoring, KeepsTheSetupContract) {
  setup_contract c;
  c.screen = get_monitoring_menu;
  c.category = 2;
  c.item = 0;
  c.change = {msg_key_enter, msg_key_down, msg_key_enter};
  c.dropdown = {msg_key_enter};
  c.first_column = 2;  // rows 0-4: label, sub-label, value
  run_setup_contract(h_, c);
}

// Row 10 is the OK and Cancel row. UP from row 0 lands on OK (column 0), and DOWN from that row
// wraps back to row 0.
TEST_F(Monitoring, UpAndDownWrapThroughOkAndLeftRightAreUnused) {
  open();
  EXPECT_EQ(st().row, 0);
  EXPECT_EQ(st().column, 2);
  keys({msg_key_left, msg_key_right});
  EXPECT_EQ(st().row, 0);
  EXPECT_EQ(st().column, 2);
  h_.key(msg_key_up);
  EXPECT_EQ(st().row, 10);
  EXPECT_EQ(st().column, 0) << "OK";
  h_.key(msg_key_up);
  EXPECT_EQ(st().row, 9);
  EXPECT_EQ(st().column, 1);
  h_.key(msg_key_down);
  EXPECT_EQ(st().row, 10);
  EXPECT_EQ(st().column, 0);
  keys({msg_key_right, msg_key_down});
  EXPECT_EQ(st().row, 0);
  // Rows 1-4 keep the focus on column 2 and rows 5-9 on column 1, since those rows have no
  // sub-label.
  for (int want = 1; want < 10; ++want) {
    h_.key(msg_key_down);
    EXPECT_EQ(st().row, want);
    EXPECT_EQ(st().column, want < 5 ? 2 : 1);
  }
}

// Each entry gives the row whose list is opened, the table row the list's top lines up with, the
// entry count, and whether the width goes past 190.
TEST_F(Monitoring, ListsOpenInTheirPlaces) {
  struct place {
    int row;
    int top_row;  // the table row the list begins on
    int count;
    bool uncapped;
  };
  const place places[] = {{0, 0, 7, false}, {3, 3, 2, false}, {5, 0, 17, false},
                          {6, 0, 7, false}, {7, 7, 2, true},  {9, 4, 6, false}};
  const bool wide = h_.usable_width() >= 720;
  const int x0 = h_.left() + (wide ? 72 : 32), y0 = h_.top() + 90;
  for (const place& p : places) {
    SCOPED_TRACE(p.row);
    open();
    down_to(p.row);
    h_.key(msg_key_enter);
    ASSERT_TRUE(st().dropdown_open);
    // Rows are 31 apart, so row 9's six-entry list, beginning on row 4, is at y0 + 124.
    EXPECT_EQ(st().dropdown_y, y0 + 31 * p.top_row);
    EXPECT_EQ(st().dropdown_x, x0 + (p.row < 5 ? 450 : 310) + 5);
    EXPECT_EQ(st().dropdown_count, p.count);
    // With a usable width of 720, the value cell is 125 wide for rows 0-4 and 265 for rows 5-9.
    // Monitor Out's uncapped list is then 260 wide.
    const int cell = p.row < 5 ? h_.usable_width() - (wide ? 595 : 515) : h_.usable_width() - (wide ? 455 : 375);
    if (p.uncapped) {
      EXPECT_GT(st().dropdown_width, 190);
      EXPECT_EQ(st().dropdown_width, cell - 5);
    } else {
      EXPECT_LE(st().dropdown_width, 190);
    }
    h_.key(msg_key_menu);
    EXPECT_FALSE(st().dropdown_open);
  }
  // The 17 spot outputs scroll: "Auto Seq." is reached and taken.
  open();
  down_to(5);
  h_.key(msg_key_enter);
  for (int i = 0; i < 16; ++i) h_.key(msg_key_down);
  EXPECT_EQ(st().dropdown_top, 9);
  h_.key(msg_key_enter);
  EXPECT_EQ(monitoring_work().spot_out, 16);
}

// Each road changes Title and Monitor Out, presses OK on row 10, then answers the restart question
// with its keys.
TEST_F(Monitoring, MonitorOutQuestionAnswers) {
  struct road {
    const char* name;
    std::initializer_list<uint32_t> answer;
    bool saved;
    menu_desc* (*screen)();
  };
  // The question opens on Cancel. LEFT then ENTER is OK, ENTER alone is Cancel, and MENU only
  // closes the question.
  const road roads[] = {
      {"OK saves and restarts", {msg_key_left, msg_key_enter}, true, reboot_stand_in_monitoring},
      {"Cancel leaves without saving", {msg_key_enter}, false, main_screen_monitoring},
      {"MENU returns to the screen", {msg_key_menu}, false, get_monitoring_menu},
  };
  for (const road& r : roads) {
    SCOPED_TRACE(r.name);
    // The saved settings are reset for each road, since OK writes them.
    live_monitoring().monitor_out = 0;
    live_monitoring().osg_title = 1;
    setstat_enum_menu_reboot(-1);
    open();
    down_to(3);
    keys({msg_key_enter, msg_key_up, msg_key_enter});  // Title Off
    down_to(7);
    keys({msg_key_enter, msg_key_down, msg_key_enter});  // VGA Out
    // Three DOWNs from row 7 reach row 10 (OK).
    keys({msg_key_down, msg_key_down, msg_key_down});
    ASSERT_EQ(st().row, 10);
    h_.key(msg_key_enter);
    ASSERT_TRUE(st().popup_open);
    for (uint32_t id : r.answer) h_.key(id);
    EXPECT_FALSE(st().popup_open);
    EXPECT_EQ(h_.current(), r.screen());
    EXPECT_EQ(live_monitoring().monitor_out, r.saved ? 1 : 0);
    EXPECT_EQ(live_monitoring().osg_title, r.saved ? 0 : 1);
    // Only OK sets reboot reason 2 and posts a menu update. Cancel and MENU leave both the
    // settings and the reason alone.
    EXPECT_EQ(getstat_enum_menu_reboot(), r.saved ? 2 : -1);
    EXPECT_EQ(posted(), r.saved ? std::vector<uint32_t>{msg_menu_update} : std::vector<uint32_t>{});
    // After MENU, the focus is still on OK.
    if (r.screen == get_monitoring_menu) {
      EXPECT_EQ(st().row, 10);
      EXPECT_EQ(st().column, 0);
    }
    // Reopening main closes Monitoring before the next road's open().
    h_.open(main_screen_monitoring());
  }
}

// The channel mode changed elsewhere while the screen was open: the
// question's OK keeps that mode, saves the edits and posts 120.
TEST_F(Monitoring, ChannelModeChangedElsewhereIsKept) {
  live_monitoring().only_one_channel = 0;
  live_monitoring().osg_date = 1;
  open();
  down_to(1);
  keys({msg_key_enter, msg_key_up, msg_key_enter});  // Date Off
  // Changed in the saved settings while the screen is open, after the Date edit.
  live_monitoring().only_one_channel = 1;
  // From row 1, UP goes to row 0 and then wraps to row 10 (OK).
  h_.key(msg_key_up);
  h_.key(msg_key_up);
  ASSERT_EQ(st().row, 10);
  h_.key(msg_key_enter);
  ASSERT_TRUE(st().popup_open);
  keys({msg_key_left, msg_key_enter});  // the question opens on Cancel
  EXPECT_EQ(h_.current(), get_monitoring_menu()) << "the screen stays";
  EXPECT_EQ(live_monitoring().only_one_channel, 1);
  EXPECT_EQ(live_monitoring().osg_date, 0);
  // OK saves the Date edit but keeps the one-channel mode set elsewhere. It posts a menu update
  // and a channel number change, sets no reboot reason, and leaves the screen open.
  EXPECT_EQ(posted(), (std::vector<uint32_t>{msg_menu_update, msg_change_dvr_channel_num}));
  EXPECT_EQ(getstat_enum_menu_reboot(), -1);
  // A second OK has nothing left to ask.
  h_.key(msg_key_enter);
  EXPECT_FALSE(st().popup_open);
  EXPECT_EQ(h_.current(), main_screen_monitoring());
  EXPECT_TRUE(posted().empty());
}

// Each row gives pb_channel, cursor_pos[18] before opening, and its value after leaving with MENU.
// Pairs (0, 8) and (1, 4) reset it to 0; (0, 4) and (1, 8) keep it.
TEST_F(Monitoring, LeavingFreesTheTileThePlaybackChannelReserves) {
  struct row {
    int pb_channel, cursor, after;
  };
  const row rows[] = {{0, 8, 0}, {0, 4, 4}, {1, 4, 0}, {1, 8, 8}};
  for (const row& r : rows) {
    live_monitoring().pb_channel = r.pb_channel;
    getstat_ptr()->cursor_pos[18] = r.cursor;
    open();
    h_.key(msg_key_menu);
    EXPECT_EQ(h_.current(), main_screen_monitoring());
    // cursor_pos entries are read with load(), so they are atomics.
    EXPECT_EQ(getstat_ptr()->cursor_pos[18].load(), r.after) << r.pb_channel << " " << r.cursor;
  }
}

// The page as the design describes it: A 310 (state 2), B 140 (state 1),
// C and D the rest; the bar joining rows 1-4 of column A; rows 0, 5 and 6
// pale in one-channel mode.
TEST_F(Monitoring, PageMatchesTheDesign) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "no python3";
  // One-channel mode pales rows 0, 5 and 6, and spot_out 16 shows "Auto Seq." in row 5.
  live_monitoring().only_one_channel = 1;
  live_monitoring().spot_out = 16;
  open();
  const bool wide = h_.usable_width() >= 720;
  const int x0 = h_.left() + (wide ? 72 : 32), y0 = h_.top() + 90;
  // Value-cell widths: c for rows 0-4 and d for rows 5-9, the same widths as in
  // ListsOpenInTheirPlaces.
  const int c = h_.usable_width() - (wide ? 595 : 515), d = h_.usable_width() - (wide ? 455 : 375);
  const char* const labels[10] = {"Event Monitoring",
                                  "OSG Display",
                                  "",
                                  "",
                                  "",
                                  "Spot Out Channel",
                                  "Spot Out Event Monitor",
                                  "Monitor Out",
                                  "PB Channel Position",
                                  "Multi Channel Seq."};
  const char* const subs[5] = {"Duration", "Date", "Time", "Title", "Status"};
  // Row 9's value has a leading space, " 5sec", and must match as written.
  const std::string values[10] = {"Off",           "On",         "On",   "On", "On", "Auto Seq.", "Off",
                                  "Composite Out", "Right Down", " 5sec"};
  // A cell placed at x on the given row of the table that starts at (x, y0), with a 10 margin.
  auto spec = [&](int x, int row, int width, int state) {
    return test_json::object()
        .set("x", x)
        .set("y", y0)
        .set("row", row)
        .set("margin", 10)
        .set("width", width)
        .set("state", state);
  };
  auto cell_json = [](int width, int state) {
    return test_json::object().set("margin", 10).set("width", width).set("state", state);
  };
  test_json rows = test_json::array();
  for (int r = 0; r < 10; ++r) {
    test_json cells = test_json::array();
    // Column A is 310 wide with state 2. Rows 0-4 add column B (140, state 1), and the value
    // column has state 0x10.
    cells.push(cell_json(310, 2));
    if (r < 5) cells.push(cell_json(140, 1));
    cells.push(cell_json(r < 5 ? c : d, 0x10));
    rows.push(cells);
  }
  const int right = h_.left() + h_.usable_width();
  test_json buttons = test_json::array();
  // Buttons are placed from the right edge, 40 nearer the edge when the screen is not wide.
  buttons.push(test_json::object().set("x", right - (wide ? 304 : 264)).set("y", 0).set("text", "OK"));
  buttons.push(test_json::object().set("x", right - (wide ? 168 : 128)).set("y", 0).set("text", "Cancel"));
  test_json elements = test_json::array();
  elements.push(test_json::object().set(
      "page",
      test_json::object()
          .set("page_bitmap", 0)
          .set("title_icon", 19)
          .set("title", "Monitoring")
          .set("table",
               test_json::object().set("x", x0).set("y", y0).set("cur_row", 0).set("cur_col", 2).set("rows", rows))
          .set("buttons", buttons)));
  // Rows 2-4 have empty labels; the cell_bar below is drawn over column A at row 2.
  for (int r = 0; r < 10; ++r)
    elements.push(test_json::object().set("cell", spec(x0, r, 310, 2).set("text", labels[r]).set("flags", 2)));
  elements.push(test_json::object().set("cell_bar", test_json::object()
                                                        .set("x", x0)
                                                        .set("y", y0)
                                                        .set("row", 2)
                                                        .set("width", 310)
                                                        .set("state", 2)
                                                        .set("flags", 1)
                                                        .set("focused", false)));
  for (int r = 0; r < 5; ++r)
    elements.push(test_json::object().set("cell", spec(x0 + 310, r, 140, 1).set("text", subs[r]).set("flags", 2)));
  for (int r = 0; r < 10; ++r) {
    // Pale rows are drawn with text_state 0; the others with -1.
    const bool pale = r == 0 || r == 5 || r == 6;
    elements.push(test_json::object().set("cell", spec(x0 + (r < 5 ? 450 : 310), r, r < 5 ? c : d, 0x10)
                                                      .set("text", values[r])
                                                      .set("text_state", pale ? 0 : -1)
                                                      .set("flags", 2)
                                                      .set("focused", r == 0)));
    // After each of rows 0-4's value, its sub-label is drawn again with flags 3.
    if (r < 5)
      elements.push(test_json::object().set("cell", spec(x0 + 310, r, 140, 1).set("text", subs[r]).set("flags", 3)));
  }
  // All elements are checked against the one "monitoring" shot, and check() must pass.
  h_.expect(h_.shot("monitoring"), test_json::object().set("elements", elements));
  EXPECT_TRUE(h_.check());
}

}  // namespace
