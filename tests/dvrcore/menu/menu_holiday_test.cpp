// The Holiday Setup screen in the screen harness: the month computing
// (February always 29 days), the focus rules of the keys, the month stops,
// the day popup's lines and tick bits, OK and Cancel against the live
// record, and the calendar picture with a marked day.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main_msg.h"
#include "main_sysconf.h"
#include "menu_control.h"
#include "menu_holiday.h"
#include "menu_holiday_testing.h"
#include "menu_page.h"
#include "mid_util_first_hdd.h"
#include "sched_screen_fixture.h"
#include "search_screen_fixture.h"
#include "test_screen_harness.h"
#include "test_tools.h"

namespace {

using namespace sched_screen;  // the schedule screens' shared test helpers

std::string narrow_holiday(const char16_t* t) {
  std::string out;
  for (; *t; ++t) out.push_back(static_cast<char>(*t));
  return out;
}

class holiday : public ::testing::Test {
 protected:
  explicit holiday(const screen_harness_options& o = screen_harness_options()) : zone("UTC0"), h(o) {
    std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
    std::memset(getconf_schedule_ptr()->holiday_date, 0, sizeof getconf_schedule_ptr()->holiday_date);
    std::memset(getconf_schedule_ptr()->holiday_week, 0, sizeof getconf_schedule_ptr()->holiday_week);
  }
  // Opens the screen with the board clock on the given day (noon).
  void open_on(int y, int m, int d) {
    h.sandbox().fake_clock(utc(y, m, d, 12));
    h.open(parent());
    h.open(get_holiday_menu());
    ASSERT_EQ(h.current(), get_holiday_menu());
    h.handed();
  }
  holiday_view st() const { return holiday_state(); }
  uint8_t work_date(int m, int d) const { return holiday_work_dates()[(m - 1) * 31 + d - 1]; }
  uint8_t work_rule(int m, int w, int wd) const { return holiday_work_weeks()[((m - 1) * 5 + w) * 7 + wd]; }

  test_local_zone zone;
  screen_harness h;
  sched_screen::kept_settings kept_;
};

// With a first disk: the saves of OK go there and to the flash copy.
class holiday_disk : public holiday {
 protected:
  holiday_disk() : holiday(with_disk()) {}
};

TEST_F(holiday, MonthsAreComputedWithFebruaryAlways29Days) {
  // March 2025: the 1st a Saturday, 31 days: the last day on row 7, column 1.
  open_on(2025, 3, 10);
  EXPECT_EQ(st().year, 2025);
  EXPECT_EQ(st().month, 3);
  EXPECT_EQ(st().first_weekday, 6);
  EXPECT_EQ(st().days, 31);
  EXPECT_EQ(st().last_row, 7);
  EXPECT_EQ(st().last_column, 1);
  EXPECT_EQ(st().row, HOLIDAY_ROW_MONTH);
  EXPECT_EQ(st().column, 0);
  // LEFT arrow once: February 2025 (1st a Saturday), 29 days shown.
  h.key(msg_key_enter);
  EXPECT_EQ(st().month, 2);
  EXPECT_EQ(st().days, 29);
  EXPECT_EQ(st().last_row, 6);
  EXPECT_EQ(st().last_column, 6);
  menu_back();
}

TEST_F(holiday, MonthStopsAtJanuaryAndDecember) {
  open_on(2025, 2, 1);
  h.key(msg_key_enter);
  EXPECT_EQ(st().month, 1);
  h.key(msg_key_enter);
  EXPECT_EQ(st().month, 1);
  EXPECT_EQ(st().year, 2025);
  h.key(msg_key_right);
  for (int i = 0; i < 14; ++i) h.key(msg_key_enter);
  EXPECT_EQ(st().month, 12);
  EXPECT_EQ(st().year, 2025);
  menu_back();
}

// July 2025: the 1st a Tuesday (column 2), 31 days, the last on row 6
// column 4.
TEST_F(holiday, KeysFollowTheRowRules) {
  const move_case cases[] = {
      {"RIGHT toggles the arrows", 0, 0, msg_key_right, 0, 1},
      {"LEFT toggles the arrows", 0, 1, msg_key_left, 0, 0},
      {"RIGHT toggles the buttons", 8, 0, msg_key_right, 8, 1},
      {"LEFT toggles the buttons", 8, 1, msg_key_left, 8, 0},
      {"LEFT on the 1st wraps to column 6 of the first row", 2, 2, msg_key_left, 2, 6},
      {"RIGHT at the first row's end wraps to the 1st", 2, 6, msg_key_right, 2, 2},
      {"RIGHT in the first row", 2, 3, msg_key_right, 2, 4},
      {"RIGHT on the last day wraps to column 0", 6, 4, msg_key_right, 6, 0},
      {"LEFT on the last row's column 0 wraps to the last day", 6, 0, msg_key_left, 6, 4},
      {"RIGHT in a middle row wraps 6 -> 0", 4, 6, msg_key_right, 4, 0},
      {"LEFT in a middle row wraps 0 -> 6", 3, 0, msg_key_left, 3, 6},
      {"DOWN from the arrows goes to the 1st", 0, 1, msg_key_down, 2, 2},
      {"UP from the arrows goes to OK", 0, 1, msg_key_up, 8, 0},
      {"UP from the buttons goes to the last row's column 0", 8, 1, msg_key_up, 6, 0},
      {"DOWN from the buttons goes to the left arrow", 8, 1, msg_key_down, 0, 0},
      {"DOWN from the first row", 2, 5, msg_key_down, 3, 5},
      {"UP from the first row goes to the left arrow", 2, 5, msg_key_up, 0, 0},
      {"DOWN from the last row goes to OK", 6, 2, msg_key_down, 8, 0},
      {"UP from the last row", 6, 2, msg_key_up, 5, 2},
      {"UP onto the first row before the 1st moves to the 1st", 3, 0, msg_key_up, 2, 2},
      {"UP onto the first row after the 1st keeps the column", 3, 5, msg_key_up, 2, 5},
      {"DOWN onto the last row after the last day goes to OK", 5, 5, msg_key_down, 8, 0},
      {"DOWN onto the last row within its days", 5, 4, msg_key_down, 6, 4},
  };
  open_on(2025, 7, 4);
  ASSERT_EQ(st().first_weekday, 2);
  ASSERT_EQ(st().last_row, 6);
  ASSERT_EQ(st().last_column, 4);
  sched_screen::run_moves(h, cases, holiday_set_focus, holiday_state, get_holiday_menu());
  menu_back();
}

// Focus on day d of the shown month.
void focus_day(const holiday_view& v, int d) {
  const int cell = d - 1 + v.first_weekday;
  holiday_set_focus(HOLIDAY_ROW_WEEK0 + cell / 7, cell % 7);
}

TEST_F(holiday, DayPopupLinesAndBitsEditBothTables) {
  // 25 July 2025, a Friday in the last seven days: "last" shown, the rule
  // stored under week 3 (days 22-28).
  open_on(2025, 7, 1);
  focus_day(st(), 25);
  h.key(msg_key_enter);
  ASSERT_EQ(st().popup_open, 1);
  EXPECT_EQ(st().popup_lines, 2);
  EXPECT_EQ(narrow_holiday(holiday_popup_line(0)), "Jul/ 25");
  EXPECT_EQ(narrow_holiday(holiday_popup_line(1)), "Jul / last / Fri");
  EXPECT_EQ(st().selected_week, 3);
  EXPECT_EQ(st().selected_weekday, 5);
  // Tick the second line (the rule) and OK (the table popup's buttons: All, OK, Cancel).
  h.key(msg_key_down);
  h.key(msg_key_enter);
  h.key(msg_key_down);   // to the buttons (All)
  h.key(msg_key_right);  // OK
  h.key(msg_key_enter);
  ASSERT_EQ(st().popup_open, 0);
  EXPECT_EQ(work_rule(7, 3, 5), 1);
  EXPECT_EQ(work_date(7, 25), 0);
  // The rule marks every Friday of days 22-28 only: the 25th.
  EXPECT_EQ(st().marks[24], 1);
  EXPECT_EQ(st().marks[17], 0);
  // 9 July: "2nd / Wed", the first line ticked.
  focus_day(st(), 9);
  h.key(msg_key_enter);
  EXPECT_EQ(narrow_holiday(holiday_popup_line(1)), "Jul / 2nd / Wed");
  h.key(msg_key_enter);  // tick line 1
  h.key(msg_key_down);
  h.key(msg_key_down);
  h.key(msg_key_right);
  h.key(msg_key_enter);
  EXPECT_EQ(work_date(7, 9), 1);
  EXPECT_EQ(work_rule(7, 1, 3), 0);
  EXPECT_EQ(st().marks[8], 1);
  // Cancel in the popup changes nothing.
  focus_day(st(), 10);
  h.key(msg_key_enter);
  h.key(msg_key_enter);
  h.key(msg_key_menu);
  EXPECT_EQ(st().popup_open, 0);
  EXPECT_EQ(work_date(7, 10), 0);
  menu_back();
}

TEST_F(holiday, TwentyNinthFebruaryOfACommonYearOffersOnlyTheDate) {
  open_on(2025, 2, 3);
  focus_day(st(), 29);
  h.key(msg_key_enter);
  ASSERT_EQ(st().popup_open, 1);
  EXPECT_EQ(st().popup_lines, 1);
  EXPECT_EQ(narrow_holiday(holiday_popup_line(0)), "Feb/ 29");
  h.key(msg_key_menu);
  // In a leap year the 29th is a Thursday of week 4 with both lines.
  menu_back();
  open_on(2024, 2, 3);
  focus_day(st(), 29);
  h.key(msg_key_enter);
  EXPECT_EQ(st().popup_lines, 2);
  EXPECT_EQ(narrow_holiday(holiday_popup_line(1)), "Feb / last / Thu");
  h.key(msg_key_menu);
  menu_back();
}

TEST_F(holiday_disk, OkWritesBothTablesOnlyWhenChanged) {
  ASSERT_EQ(first_hdd_init(), 0);
  const std::string flash = h.sandbox().host(kFlashCopy);
  open_on(2025, 7, 4);
  ::unlink(flash.c_str());
  holiday_set_focus(HOLIDAY_ROW_BUTTONS, 0);
  h.key(msg_key_enter);
  EXPECT_EQ(h.current(), parent());
  EXPECT_FALSE(exists(flash));
  menu_back();

  open_on(2025, 7, 4);
  ::unlink(flash.c_str());
  focus_day(st(), 4);
  h.key(msg_key_enter);
  h.key(msg_key_enter);  // line 1: 4 July as a fixed date
  h.key(msg_key_down);
  h.key(msg_key_down);
  h.key(msg_key_right);
  h.key(msg_key_enter);
  holiday_set_focus(HOLIDAY_ROW_BUTTONS, 1);  // Cancel
  h.key(msg_key_enter);
  EXPECT_EQ(h.current(), parent());
  EXPECT_EQ(getconf_schedule_ptr()->holiday_date[6][3], 0);
  EXPECT_FALSE(exists(flash));
  menu_back();

  open_on(2025, 7, 4);
  focus_day(st(), 4);
  h.key(msg_key_enter);
  h.key(msg_key_enter);
  h.key(msg_key_down);
  h.key(msg_key_down);
  h.key(msg_key_right);
  h.key(msg_key_enter);
  holiday_set_focus(HOLIDAY_ROW_BUTTONS, 0);
  h.key(msg_key_enter);
  EXPECT_EQ(getconf_schedule_ptr()->holiday_date[6][3], 1);
  EXPECT_TRUE(exists(flash));
  for (const dvr_message& m : h.handed()) EXPECT_NE(m.id, static_cast<uint32_t>(msg_menu_update));
  menu_back();
}

// The calendar of the board clock's month with one marked day, against the
// layout rules: header label, weekday row, every day cell's fill and line.
TEST_F(holiday, CalendarPictureMarksTheHoliday) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "no python3-pil";
  {
    std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
    getconf_schedule_ptr()->holiday_date[6][13] = 1;  // 14 July
  }
  open_on(2025, 7, 4);
  const std::string png = h.shot("holiday");
  const int x0 = h.left() + (h.usable_width() >= 720 ? 40 : 0), t = h.top();
  test_json el = test_json::array();
  const int first = 2, days = 31;
  const char* const wd[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  for (int c = 0; c < 7; ++c) {
    const int x = x0 + 76 + 69 * c, y = t + 145;
    el.push(test_json::object().set("fill", test_json::array({x, y, 68, 26})).set("colour", "606ea1"));
    el.push(test_json::object()
                .set("text", wd[c])
                .set("rect", test_json::array({x, y, 68, 26}))
                .set("font", 1)
                .set("colour", "bfc9ea")
                .set("align", 0));
  }
  for (int r = 2; r <= 7; ++r)
    for (int c = 0; c < 7; ++c) {
      const int d = (r - 2) * 7 + c - first + 1;
      const bool valid = d >= 1 && d <= days, marked = d == 14;
      const int x = x0 + 76 + 69 * c, y = t + 145 + 27 * (r - 1);
      el.push(
          test_json::object().set("line", test_json::array({x, y, 68, 0})).set("colour", marked ? "142869" : "ffffff"));
      el.push(test_json::object()
                  .set("fill", test_json::array({x, y + 1, 68, 25}))
                  .set("colour", marked ? "142869" : "6a82d0"));
      if (valid)
        el.push(test_json::object()
                    .set("text", std::to_string(d))
                    .set("rect", test_json::array({x, y + 1, 68, 25}))
                    .set("font", 1)
                    .set("colour", "ffffff")
                    .set("align", 0));
    }
  el.push(test_json::object().set("cached", 63).set("at", test_json::array({x0 + 76, t + 120})));
  h.expect(png, test_json::object().set("base", "unknown").set("elements", el));
  EXPECT_TRUE(h.check());
  menu_back();
}

}  // namespace
