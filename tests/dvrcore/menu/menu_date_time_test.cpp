// The Date/Time/Language screen in the screen harness (a fake board clock
// at 2030-01-31 12:30:05): the setup contract, the row moves and the
// language list's place, the clock that ticks until the first date or
// time edit, the day kept in its month, noon kept through the 12-hour
// box, the DST row's cells and spin boxes, the OK paths (formats only
// after a MENU-ended edit, the backup refusal, the restart question's
// three answers), and the page against the screen checker.
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "menu_date_time.h"
#include "menu_date_time_testing.h"
#include "menu_main.h"
#include "menu_page.h"
#include "mid_util_first_hdd.h"
#include "setup_contract_fixture.h"
#include "test_screen_fixture.h"
#include "test_screen_harness.h"

namespace {

constexpr time_t kStart = 1896093005;  // 2030-01-31 12:30:05

// An empty page that open() puts beneath the date screen. Leaving the date screen with MENU,
// Cancel or a plain OK comes back here, so tests compare h_.current() against this address.
menu_desc s_main_date_time = make_menu().page_bitmap(0);
menu_desc* main_screen_date_time() { return &s_main_date_time; }
// The page handed to date_menu_set_reboot_popup in SetUp. The screen opens it when the restart
// question is answered OK, and RestartQuestionAnswers checks for it.
menu_desc s_reboot_date_time = make_menu().page_bitmap(0);
menu_desc* reboot_stand_in_date_time() { return &s_reboot_date_time; }

// The saved date block in the live configuration. Tests compare it with date_menu_work() to tell
// what OK wrote from what is still only being edited.
date_time_conf& live_date_time() { return getconf_system_ptr()->m_date_time; }

class DateMenu : public ::testing::Test {
 protected:
  // The fake clock must be in place before any open so the screen starts at kStart. The backup
  // flag, the reboot enum (-1) and time_change_target (0) are reset here because the OK tests
  // check them afterwards.
  void SetUp() override {
    clock_ = &h_.sandbox().fake_clock(kStart);
    menu_screen_hooks hooks{};
    hooks.get_menumain_menu = main_screen_date_time;
    h_.set_screen_hooks(hooks);
    date_menu_set_reboot_popup(reboot_stand_in_date_time);
    ASSERT_EQ(first_hdd_init(), 0);
    setstat_backup_run(0);
    setstat_enum_menu_reboot(-1);
    getstat_ptr()->time_change_target = 0;
  }
  // Clears the restart page getter so the static page set in SetUp is not opened by code run after
  // this fixture.
  void TearDown() override { date_menu_set_reboot_popup(nullptr); }

  // h_ is built from these options, and SetUp's first_hdd_init() then expects that disk to be
  // present.
  static screen_harness_options first_disk() {
    screen_harness_options o;
    o.first_disk = true;
    return o;
  }
  // Opening the parent first makes MENU, Cancel and OK land on it. The final handed() call takes
  // the messages sent while opening, so updates() later counts only what the test's keys caused.
  void open() {
    h_.open(main_screen_date_time());
    h_.open(get_date_menu());
    ASSERT_EQ(h_.current(), get_date_menu());
    h_.handed();
  }
  void keys(std::initializer_list<uint32_t> ids) {
    for (uint32_t id : ids) h_.key(id);
  }
  date_menu_view st() { return date_menu_state(); }
  // Formats the screen's shown fields with the chosen date format. With format 0 and kStart this
  // gives "2030-01-31".
  std::string shown_date() {
    char t[DT_TEXT];
    dt_date_text(date_menu_rows().shown, date_menu_rows().date_format, t);
    return t;
  }
  std::string shown_time() {
    char t[DT_TEXT];
    dt_time_text(date_menu_rows().shown, date_menu_rows().time_format, t);
    return t;
  }
  // Counts msg_menu_update among the messages h_.handed() returns. Since open() already called
  // handed(), messages from opening are left out.
  int updates() {
    int n = 0;
    for (const dvr_message& m : h_.handed()) n += m.id == msg_menu_update;
    return n;
  }
  // From a table row to OK.
  void to_ok() {
    // DOWN is pressed at most eight times; from row 0 it takes six presses to reach row 6, the
    // button row. Column 0 there is OK.
    for (int i = 0; i < 8 && st().row != 6; ++i) h_.key(msg_key_down);
    ASSERT_EQ(st().row, 6);
    ASSERT_EQ(st().column, 0);
  }

  screen_harness h_{first_disk()};
  plat_fake_clock* clock_ = nullptr;
};

// From the first row, two DOWNs reach the date format row (row 2). ENTER opens its list, DOWN
// picks the next format and ENTER takes it. The dropdown keys stop with the list still open.
TEST_F(DateMenu, KeepsTheSetupContract) {
  setup_contract c;
  c.screen = get_date_menu;
  c.category = 0;
  c.item = 0;
  c.change = {msg_key_down, msg_key_down, msg_key_enter, msg_key_down, msg_key_enter};  // date format
  c.dropdown = {msg_key_down, msg_key_down, msg_key_enter};
  run_setup_contract(h_, c);
}

TEST_F(DateMenu, RowsRunInOrderAndTheLanguageListOpensTwoRowsHigher) {
  open();
  EXPECT_EQ(st().row, 0);
  EXPECT_EQ(st().column, 1);
  // Each DOWN moves one row. The column stays 1 on rows 1-5 and drops to 0 only on row 6, the
  // button row.
  for (int want = 1; want <= 6; ++want) {
    h_.key(msg_key_down);
    EXPECT_EQ(st().row, want);
    EXPECT_EQ(st().column, want == 6 ? 0 : 1);
  }
  h_.key(msg_key_up);
  EXPECT_EQ(st().row, 5);
  keys({msg_key_up, msg_key_up, msg_key_up});
  ASSERT_EQ(st().row, 2);
  h_.key(msg_key_enter);
  ASSERT_TRUE(st().dropdown_open);
  // The format list's y is kept so the language list, opened from row 4, can be compared against
  // it.
  const int format_list_y = st().dropdown_y;
  h_.key(msg_key_menu);
  EXPECT_FALSE(st().dropdown_open);
  keys({msg_key_down, msg_key_down, msg_key_enter});
  ASSERT_TRUE(st().dropdown_open);
  EXPECT_EQ(st().dropdown_y, format_list_y) << "the language list (row 4) opens at row 2";
  // Five DOWNs from slot 0 reach slot 5, and ENTER stores it in the working copy only.
  keys({msg_key_down, msg_key_down, msg_key_down, msg_key_down, msg_key_down, msg_key_enter});
  EXPECT_EQ(date_menu_work().lang, 5);
  EXPECT_EQ(live_date_time().lang, 0) << "nothing saved before OK";
}

TEST_F(DateMenu, ClockTicksUntilTheFirstEditThenTheDayStaysInItsMonth) {
  open();
  EXPECT_TRUE(st().clock_run);
  EXPECT_EQ(shown_date(), "2030-01-31");
  // 2000 ms on the fake clock plus a refresh moves the shown seconds from 05 to 07 while the clock
  // still runs.
  clock_->advance_ms(2000);
  refresh_date_menu_clock();
  EXPECT_EQ(shown_time(), "12:30:07");
  // Date edit: month January -> April with day 31 gives April 30.
  keys({msg_key_enter, msg_key_right, msg_key_up, msg_key_up, msg_key_up, msg_key_enter});
  // The first edit that is taken stops the clock and marks the screen changed.
  EXPECT_FALSE(st().clock_run);
  EXPECT_TRUE(st().changed);
  EXPECT_EQ(shown_date(), "2030-04-30");
  // Five more seconds would give 12:30:12 if the clock still ran. The time staying at 12:30:07
  // proves the clock stopped.
  clock_->advance_ms(5000);
  refresh_date_menu_clock();
  EXPECT_EQ(shown_date(), "2030-04-30") << "the stopped clock leaves the edited date";
  EXPECT_EQ(shown_time(), "12:30:07");
}

TEST_F(DateMenu, NoonIsKeptThroughTheTwelveHourBox) {
  live_date_time().time_format = 1;
  open();
  // Format 1 shows "12:30:05 PM", so characters 0-1 are "12" and the text from index 9 is "PM".
  EXPECT_EQ(shown_time().substr(0, 2), "12");
  EXPECT_EQ(shown_time().substr(9), "PM");
  // DOWN reaches the time row; ENTER opens the box and ENTER takes it unchanged. The hour field
  // must still read 12 and minute 30, and the screen counts the taking as a change.
  keys({msg_key_down, msg_key_enter, msg_key_enter});
  EXPECT_EQ(date_menu_rows().shown[DT_HOUR], 12);
  EXPECT_EQ(date_menu_rows().shown[DT_MINUTE], 30);
  EXPECT_EQ(shown_time().substr(0, 5), "12:30");
  EXPECT_TRUE(st().changed);
}

TEST_F(DateMenu, DstCellsAndTheirSpinBoxes) {
  live_date_time().dst_enable = 0;
  live_date_time().dst_start_month = 2;  // Mar
  live_date_time().dst_start_week = 1;
  live_date_time().dst_start_hour = 0;
  open();
  // Five DOWNs reach row 5, the DST row, whose column 1 is the On/Off cell.
  keys({msg_key_down, msg_key_down, msg_key_down, msg_key_down, msg_key_down});
  ASSERT_EQ(st().row, 5);
  ASSERT_EQ(st().column, 1);
  keys({msg_key_right, msg_key_left});
  EXPECT_EQ(st().column, 1) << "RIGHT does nothing while DST is off";
  // On, then RIGHT to the start cell and its month and week.
  keys({msg_key_enter, msg_key_down, msg_key_right, msg_key_enter});
  ASSERT_EQ(date_menu_work().dst_enable, 1);
  // Column 3, the end cell, is the last. Further RIGHTs leave the focus there, and LEFT returns to
  // the start cell in column 2.
  keys({msg_key_right, msg_key_right, msg_key_right});
  EXPECT_EQ(st().column, 3) << "no cell after the end";
  h_.key(msg_key_left);
  ASSERT_EQ(st().column, 2);
  h_.key(msg_key_enter);
  ASSERT_TRUE(st().dst_editing);
  // The spin box opens on the month field holding the stored value 2.
  EXPECT_EQ(st().dst_box_value, 2);
  // UP raises the month from 2 to 3, LEFT on the first field is ignored, and RIGHT moves to field
  // 1, the week.
  keys({msg_key_up, msg_key_left, msg_key_right});  // LEFT at the month stays
  EXPECT_EQ(st().dst_field, 1);
  EXPECT_EQ(date_menu_work().dst_start_month, 3);
  // Two DOWNs take the week from 1 to 0 and then around to 4. Two RIGHTs reach field 3, the hour.
  keys({msg_key_down, msg_key_down, msg_key_right, msg_key_right});
  EXPECT_EQ(st().dst_field, 3);
  EXPECT_EQ(date_menu_work().dst_start_week, 4) << "1st wraps back to last";
  // DOWN from hour 0 wraps to 23, and MENU closes the box keeping that value.
  keys({msg_key_down, msg_key_menu});
  EXPECT_FALSE(st().dst_editing);
  EXPECT_EQ(date_menu_work().dst_start_hour, 23) << "MENU takes the value";
  // UP leaves the row from the On/Off cell.
  h_.key(msg_key_up);
  EXPECT_EQ(st().row, 4);
  EXPECT_EQ(st().column, 1);
}

TEST_F(DateMenu, MenuEndedTimeEditThenOkSavesOnlyFormats) {
  open();
  // DOWN to the time row, ENTER, UP (hour 12 to 13), then MENU. The box closes with 13 shown, yet
  // changed stays false.
  keys({msg_key_down, msg_key_enter, msg_key_up, msg_key_menu});
  EXPECT_FALSE(st().changed);
  EXPECT_EQ(shown_time().substr(0, 2), "13") << "the new time is shown";
  // From the time row, DOWN reaches the date format row. DOWN in the list picks index 1.
  keys({msg_key_down, msg_key_enter, msg_key_down, msg_key_enter});  // DD-MM-YYYY
  to_ok();
  h_.key(msg_key_enter);
  // Only the format change counts: one update, date_format 1 saved, no reboot requested and the
  // parent page back.
  EXPECT_EQ(updates(), 1);
  EXPECT_EQ(live_date_time().date_format, 1);
  EXPECT_EQ(getstat_enum_menu_reboot(), -1);
  EXPECT_EQ(h_.current(), main_screen_date_time());
}

TEST_F(DateMenu, BackupRunningRefusesTheTimeChange) {
  setstat_backup_run(1);
  open();
  // ENTER opens the date box on the year field, UP gives 2031 and ENTER takes it, marking a time
  // change.
  keys({msg_key_enter, msg_key_up, msg_key_enter});  // year 2031
  to_ok();
  // With a backup running, OK opens a refusal popup instead of the restart question, and the focus
  // goes back to row 0.
  h_.key(msg_key_enter);
  EXPECT_TRUE(st().popup_open);
  EXPECT_EQ(st().row, 0);
  h_.key(msg_key_enter);
  EXPECT_FALSE(st().popup_open);
  EXPECT_EQ(h_.current(), get_date_menu());
  EXPECT_EQ(shown_date(), "2031-01-31") << "the edit is kept";
  EXPECT_EQ(updates(), 0);
  EXPECT_EQ(getstat_enum_menu_reboot(), -1);
}

TEST_F(DateMenu, RestartQuestionAnswers) {
  struct road {
    const char* name;
    std::initializer_list<uint32_t> answer;
    bool restart;
    bool stays;
  };
  // The question opens with Cancel focused, so LEFT is needed before ENTER to reach OK.
  const road roads[] = {
      {"OK restarts with the new time", {msg_key_left, msg_key_enter}, true, false},
      {"Cancel leaves without saving", {msg_key_enter}, false, false},  // the question opens on Cancel
      {"MENU refocuses OK", {msg_key_menu}, false, true},
  };
  for (const road& r : roads) {
    SCOPED_TRACE(r.name);
    // The OK road writes the configuration and the reboot enum, so both are reset before each
    // road.
    live_date_time() = date_time_conf{};
    setstat_enum_menu_reboot(-1);
    open();
    // 2031-01-31, then 24-hour 12:30 -> 12:31, and the 12-hour format.
    keys({msg_key_enter, msg_key_up, msg_key_enter, msg_key_down, msg_key_enter, msg_key_right, msg_key_up,
          msg_key_enter, msg_key_down, msg_key_down, msg_key_enter, msg_key_down, msg_key_enter});
    ASSERT_TRUE(st().changed);
    to_ok();
    h_.key(msg_key_enter);
    ASSERT_TRUE(st().popup_open);
    for (uint32_t id : r.answer) h_.key(id);
    EXPECT_FALSE(st().popup_open);
    if (r.restart) {
      EXPECT_EQ(h_.current(), reboot_stand_in_date_time());
      EXPECT_EQ(getstat_enum_menu_reboot(), 3);
      // With the fake clock never advanced the shown second is 5, so the target is kStart plus 365
      // days and 60 seconds. That is the edited 2031-01-31 12:31:05.
      EXPECT_EQ(static_cast<uint32_t>(getstat_ptr()->time_change_target.load()),
                static_cast<uint32_t>(kStart + 365 * 86400 + 60 - date_menu_rows().shown[DT_SECOND] + 5));
      EXPECT_EQ(live_date_time().time_format, 1) << "the 14 words are written";
    } else {
      EXPECT_EQ(getstat_enum_menu_reboot(), -1);
      EXPECT_EQ(live_date_time().time_format, 0);
      // Only MENU keeps the date screen, with the focus back on row 6. Cancel returns to the
      // parent.
      EXPECT_EQ(h_.current(), r.stays ? get_date_menu() : main_screen_date_time());
      if (r.stays) {
        EXPECT_EQ(st().row, 6);
      }
    }
    EXPECT_EQ(updates(), 0);
    // Reopening the parent makes the next road's open() start from the same stack.
    h_.open(main_screen_date_time());
  }
}

// Over the real setup main screen: language slot 5 chosen and saved, the
// main screen comes back with slot 5's own bottom bar and no help texts;
// MENU and Cancel after an edit write no file.
TEST_F(DateMenu, LanguageTakesEffectOnTheMainScreenOnOk) {
  menu_screen_hooks hooks{};
  // Uses the real main screen getter instead of the bare page so the language's effect on its bars
  // can be checked.
  hooks.get_menumain_menu = get_menumain_menu;
  h_.set_screen_hooks(hooks);
  // The settings file's host path in the sandbox. It is removed first, so its absence afterwards
  // shows nothing was written.
  const std::string flash = h_.sandbox().host("/root/sysconf.dat");
  ::unlink(flash.c_str());
  for (uint32_t leave : {msg_key_menu, msg_key_enter}) {
    SCOPED_TRACE(leave == msg_key_menu ? "MENU" : "Cancel");
    h_.open(get_menumain_menu());
    // On the main screen, RIGHT and ENTER open the date screen.
    keys({msg_key_right, msg_key_enter});  // System, Date/Time/Language
    ASSERT_EQ(h_.current(), get_date_menu());
    // Four DOWNs reach the language row (row 4), then ENTER, DOWN to slot 1 and ENTER.
    keys({msg_key_down, msg_key_down, msg_key_down, msg_key_down, msg_key_enter, msg_key_down, msg_key_enter});
    ASSERT_EQ(date_menu_work().lang, 1);
    // From row 4, two DOWNs reach the button row and RIGHT moves from OK to Cancel.
    if (leave == msg_key_enter) keys({msg_key_down, msg_key_down, msg_key_right});  // Cancel
    h_.key(leave);
    EXPECT_EQ(h_.current(), get_menumain_menu());
    EXPECT_EQ(live_date_time().lang, 0);
    EXPECT_EQ(updates(), 0);
    EXPECT_NE(::access(flash.c_str(), F_OK), 0) << "no settings file written";
    // Closes the open screens so the next pass starts again from the main screen.
    menu_exit();
  }
  h_.open(get_menumain_menu());
  // Opens the date screen and goes to the language row's list, which is still on slot 0.
  keys({msg_key_right, msg_key_enter, msg_key_down, msg_key_down, msg_key_down, msg_key_down, msg_key_enter});
  for (int i = 0; i < 5; ++i) h_.key(msg_key_down);
  // ENTER takes slot 5, and two DOWNs from row 4 reach OK on row 6.
  keys({msg_key_enter, msg_key_down, msg_key_down});
  ASSERT_EQ(st().row, 6);
  h_.key(msg_key_enter);
  EXPECT_EQ(h_.current(), get_menumain_menu());
  EXPECT_EQ(live_date_time().lang, 5);
  EXPECT_EQ(updates(), 1);
  EXPECT_EQ(get_menumain_menu()->bottom_bitmap, 3);
  EXPECT_EQ(get_menumain_menu()->help_count, 0);
  // Restores language slot 0 so later tests see the default texts.
  live_date_time().lang = 0;
  menu_exit();
}

// The page as the screen's design describes it: six rows of a 188-pixel
// label and a value cell (usable width - 253, - 333 wide), the DST row's
// 106-pixel label, 82-pixel On/Off cell and the start and end sharing the
// rest; values in text colour 1; the date row's value focused.
test_json design_page_date_time(const screen_harness& h, const std::string& date, const std::string& time) {
  // The layout has two sets of margins, switching at a usable width of 720.
  const bool wide = h.usable_width() >= 720;
  const int x0 = h.left() + (wide ? 72 : 32), y0 = h.top() + 90;
  // For a usable width of 640 this is narrow: v = 640 - 253 = 387. Then rest = 188 + 387 - 106 -
  // 82 = 387, split 193 for the start cell and 194 for the end cell.
  const int v = h.usable_width() - (wide ? 333 : 253);
  const int rest = 188 + v - 106 - 82;
  static const char* const kLabels[6] = {"Date", "Time", "Date Format", "Time Format", "Language", "DST"};
  const std::string values[5] = {date, time, "YYYY-MM-DD", "24 Hours", "English"};
  test_json rows = test_json::array();
  std::vector<test_json> elements;
  // Records one cell element at the table's y for its row and returns the cell's summary for the
  // table's rows.
  auto cell = [&](int x, int row, int width, int state, const std::string& text, bool focused) {
    elements.push_back(test_json::object().set("cell", test_json::object()
                                                           .set("x", x)
                                                           .set("y", y0)
                                                           .set("row", row)
                                                           .set("margin", 10)
                                                           .set("width", width)
                                                           .set("state", state)
                                                           .set("text", text)
                                                           .set("flags", 2)
                                                           .set("focused", focused)));
    return test_json::object().set("margin", 10).set("width", width).set("state", state);
  };
  for (int r = 0; r < 5; ++r) {
    test_json cells = test_json::array();
    cells.push(cell(x0, r, 188, 0, kLabels[r], false));
    cells.push(cell(x0 + 188, r, v, 16, values[r], r == 0));
    rows.push(cells);
  }
  test_json dst = test_json::array();
  dst.push(cell(x0, 5, 106, 0, "DST", false));
  dst.push(cell(x0 + 106, 5, 82, 16, "On", false));
  dst.push(cell(x0 + 188, 5, rest / 2, 16, "Mar-2nd-Sun  02", false));
  dst.push(cell(x0 + 188 + rest / 2, 5, rest - rest / 2, 16, "~Nov-1st-Sun  02", false));
  rows.push(dst);
  const int right = h.left() + h.usable_width();
  test_json buttons = test_json::array();
  // The buttons are placed from the right edge; narrow, OK sits 264 pixels and Cancel 128 pixels
  // left of it.
  buttons.push(test_json::object().set("x", right - (wide ? 304 : 264)).set("y", 0).set("text", "OK"));
  buttons.push(test_json::object().set("x", right - (wide ? 168 : 128)).set("y", 0).set("text", "Cancel"));
  test_json page =
      test_json::object()
          .set("page_bitmap", 0)
          .set("title_icon", 23)
          .set("title", "Date/Time/Language Setup")
          .set("table",
               test_json::object().set("x", x0).set("y", y0).set("cur_row", 0).set("cur_col", 1).set("rows", rows))
          .set("buttons", buttons);
  test_json all = test_json::array();
  all.push(test_json::object().set("page", page));
  for (test_json& e : elements) all.push(e);
  return test_json::object().set("elements", all);
}

TEST_F(DateMenu, PageMatchesTheDesign) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "no python3";
  // These DST values make the row show On with the start and end texts the design expects.
  live_date_time().dst_enable = 1;
  live_date_time().dst_start_month = 2, live_date_time().dst_start_week = 1, live_date_time().dst_start_wday = 0,
  live_date_time().dst_start_hour = 2;
  live_date_time().dst_end_month = 10, live_date_time().dst_end_week = 0, live_date_time().dst_end_wday = 0,
  live_date_time().dst_end_hour = 2;
  open();
  // Takes the screenshot and registers it with the expected page; h_.check() runs the checker over
  // all registered pairs.
  const std::string png = h_.shot("date_time");
  h_.expect(png, design_page_date_time(h_, shown_date(), shown_time()));
  EXPECT_TRUE(h_.check());
  EXPECT_EQ(shown_date(), "2030-01-31");
}

}  // namespace
