// The clock screens' date and time rows over the simulated display: the
// texts of every format and the 12-hour rules, the field order and the
// box places, the day kept inside its month, the year's wrap-around, the
// 12-hour hour and AM/PM taken back into the day's hour, the first time
// edit reading the clock, and the ends of an edit.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "menu_date_time_rows.h"
#include "menu_widget.h"
#include "mid_osg_text.h"
#include "test_screen_harness.h"

namespace {

// 2030-01-31 12:30:05 and 2031-05-06 07:08:09 (board calendar time).
constexpr time_t kNoonHalf = 1896093005;
constexpr time_t kMorning = 1935817689;

dvr_message key(uint32_t id) {
  dvr_message m{};
  m.id = id;
  return m;
}

class DateTimeRows : public ::testing::Test {
 protected:
  void SetUp() override {
    r_ = dt_rows{};
    dt_rows_reset(&r_, kNoonHalf);
  }
  void TearDown() override { dt_rows_abort(&r_); }
  dt_key press(uint32_t id) {
    const dvr_message m = key(id);
    return dt_rows_key(&r_, &m);
  }
  void presses(std::initializer_list<uint32_t> ids) {
    for (uint32_t id : ids) press(id);
  }
  std::string date() {
    char t[DT_TEXT];
    dt_date_text(r_.shown, r_.date_format, t);
    return t;
  }
  std::string time() {
    char t[DT_TEXT];
    dt_time_text(r_.shown, r_.time_format, t);
    return t;
  }
  int box_value() { return r_.box != nullptr ? trimbox_value(r_.box) : -1; }

  screen_harness h_;
  dt_rows r_{};
};

TEST_F(DateTimeRows, TextsFollowTheFormats) {
  struct row {
    int date_format, time_format, hour;
    const char* date;
    const char* time;
  };
  const row rows[] = {
      {0, 0, 12, "2030-01-31", "12:30:05"},    {1, 0, 0, "31-01-2030", "00:30:05"},
      {2, 1, 12, "01-31-2030", "12:30:05 PM"}, {0, 1, 0, "2030-01-31", "12:30:05 AM"},
      {0, 1, 13, "2030-01-31", "01:30:05 PM"}, {0, 1, 11, "2030-01-31", "11:30:05 AM"},
      {0, 1, 23, "2030-01-31", "11:30:05 PM"},
  };
  for (const row& w : rows) {
    SCOPED_TRACE(w.time);
    r_.date_format = w.date_format;
    r_.time_format = w.time_format;
    r_.shown[DT_HOUR] = w.hour;
    EXPECT_EQ(date(), w.date);
    EXPECT_EQ(time(), w.time);
  }
  EXPECT_EQ(dt_rows_shown_time(&r_) - 23 * 3600 + 12 * 3600, kNoonHalf);
}

// The date fields in each format's order, each box over its characters.
TEST_F(DateTimeRows, DateFieldsRunInTheFormatsOrderWithoutWrap) {
  const int kTextX = 300;
  struct row {
    int format;
    int parts[3];  // DT_YEAR / DT_MONTH / DT_DAY by position
    int lead[3];   // characters before each field
  };
  const row rows[] = {
      {0, {DT_YEAR, DT_MONTH, DT_DAY}, {0, 5, 8}},
      {1, {DT_DAY, DT_MONTH, DT_YEAR}, {0, 3, 6}},
      {2, {DT_MONTH, DT_DAY, DT_YEAR}, {0, 3, 6}},
  };
  for (const row& w : rows) {
    SCOPED_TRACE(w.format);
    r_.date_format = w.format;
    dt_rows_begin(&r_, DT_ROW_DATE, kTextX, 100, kNoonHalf);
    const char* tmpl = w.format == 0 ? "0000-00-00" : "00-00-0000";
    EXPECT_EQ(press(msg_key_left), dt_key::unused) << "no field before the first";
    for (int f = 0; f < 3; ++f) {
      ASSERT_NE(r_.box, nullptr);
      EXPECT_EQ(r_.field, f);
      EXPECT_EQ(box_value(), r_.edited[w.parts[f]]);
      int lead = 0;
      text_size(std::string(tmpl, w.lead[f]).c_str(), 1, &lead, nullptr);
      EXPECT_EQ(r_.box->x, kTextX + lead);
      if (f < 2) {
        EXPECT_EQ(press(msg_key_right), dt_key::used);
      }
    }
    EXPECT_EQ(press(msg_key_right), dt_key::unused) << "no field after the last";
    EXPECT_EQ(r_.field, 2);
    EXPECT_EQ(press(msg_key_menu), dt_key::ended_menu);
    EXPECT_FALSE(dt_rows_editing(&r_));
  }
}

TEST_F(DateTimeRows, DayIsKeptInsideTheMonthAndTheYearWraps) {
  r_.date_format = 0;
  dt_rows_begin(&r_, DT_ROW_DATE, 0, 0, kNoonHalf);  // year 2030, January 31
  // Year: UP from 2037 gives 2000, DOWN from 2000 gives 2037.
  for (int i = 2030; i < 2037; ++i) press(msg_key_up);
  EXPECT_EQ(box_value(), 2037);
  press(msg_key_up);
  EXPECT_EQ(box_value(), 2000);
  press(msg_key_down);
  EXPECT_EQ(box_value(), 2037);
  press(msg_key_down);  // 2036, a leap year
  // Month January -> April, then the day box is at most 30.
  presses({msg_key_right, msg_key_up, msg_key_up, msg_key_up});
  EXPECT_EQ(box_value(), 4);
  press(msg_key_right);
  EXPECT_EQ(r_.edited[DT_MONTH], 4);
  EXPECT_EQ(r_.edited[DT_DAY], 30);
  EXPECT_EQ(box_value(), 30);
  press(msg_key_up);
  EXPECT_EQ(box_value(), 1) << "day 30 of April wraps to 1";
  press(msg_key_down);
  EXPECT_EQ(press(msg_key_enter), dt_key::ended_enter);
  EXPECT_EQ(date(), "2036-04-30");
  EXPECT_EQ(time(), "12:30:05") << "a date edit leaves the time";

  // February of the leap year: day 31 taken as 29 when the month is left.
  dt_rows_reset(&r_, kNoonHalf);
  r_.shown[DT_YEAR] = r_.edited[DT_YEAR] = 2028;
  dt_rows_begin(&r_, DT_ROW_DATE, 0, 0, kNoonHalf);
  presses({msg_key_right, msg_key_up, msg_key_enter});
  EXPECT_EQ(date(), "2028-02-29");
}

TEST_F(DateTimeRows, TwelveHourBoxesKeepTheHalfOfTheDay) {
  struct row {
    int hour;                           // edited hour before
    std::initializer_list<uint32_t> k;  // keys after the edit begins
    int want;                           // hour after ENTER
  };
  const row rows[] = {
      {12, {}, 12},                                                        // 12:30 PM opened and closed
      {0, {}, 0},                                                          // 12 AM
      {12, {msg_key_down}, 23},                                            // 12 PM -> 11 PM
      {0, {msg_key_up}, 1},                                                // 12 AM -> 1 AM
      {11, {msg_key_up}, 0},                                               // 11 AM -> 12 AM
      {9, {msg_key_right, msg_key_right, msg_key_right, msg_key_up}, 21},  // AM -> PM
      {15, {msg_key_right, msg_key_right, msg_key_right, msg_key_up}, 3},  // PM -> AM
      {12, {msg_key_right, msg_key_right, msg_key_right, msg_key_down}, 0},
  };
  for (const row& w : rows) {
    SCOPED_TRACE(w.hour);
    dt_rows_reset(&r_, kNoonHalf + (w.hour - 12) * 3600);
    r_.time_format = 1;
    dt_rows_begin(&r_, DT_ROW_TIME, 0, 0, kNoonHalf + (w.hour - 12) * 3600);
    EXPECT_EQ(box_value(), dt_hour12(w.hour));
    for (uint32_t id : w.k) press(id);
    EXPECT_EQ(press(msg_key_enter), dt_key::ended_enter);
    EXPECT_EQ(r_.shown[DT_HOUR], w.want);
    EXPECT_EQ(r_.shown[DT_MINUTE], 30);
  }
  // The AM/PM box is the last field in 12-hour format, absent in 24-hour.
  dt_rows_begin(&r_, DT_ROW_TIME, 0, 0, kNoonHalf);
  presses({msg_key_right, msg_key_right, msg_key_right});
  EXPECT_EQ(r_.field, DT_FIELD_HALF);
  EXPECT_EQ(press(msg_key_right), dt_key::unused);
  press(msg_key_menu);
  r_.time_format = 0;
  dt_rows_begin(&r_, DT_ROW_TIME, 0, 0, kNoonHalf);
  presses({msg_key_right, msg_key_right});
  EXPECT_EQ(press(msg_key_right), dt_key::unused);
  EXPECT_EQ(r_.field, DT_FIELD_SECOND);
  press(msg_key_menu);
}

// The first time edit starts from the clock; later ones from what was set.
TEST_F(DateTimeRows, FirstTimeEditReadsTheClock) {
  dt_rows_begin(&r_, DT_ROW_TIME, 0, 0, kMorning);
  EXPECT_EQ(box_value(), 7);
  presses({msg_key_right, msg_key_up});
  EXPECT_EQ(press(msg_key_menu), dt_key::ended_menu);
  EXPECT_EQ(time(), "07:09:09");
  EXPECT_EQ(date(), "2030-01-31") << "the clock's date is not taken";
  dt_rows_begin(&r_, DT_ROW_TIME, 0, 0, kNoonHalf);
  EXPECT_EQ(box_value(), 7) << "the second edit keeps the set time";
  press(msg_key_enter);
  EXPECT_EQ(r_.time_edits, 2);
  // The box x runs over "00:00:00 AM" three characters a field.
  int w = 0;
  text_size("00:00:", 1, &w, nullptr);
  EXPECT_EQ(dt_rows_box_x(&r_, DT_ROW_TIME, DT_FIELD_SECOND, 50), 50 + w);
  dt_rows_reset(&r_, kNoonHalf);
  EXPECT_EQ(r_.time_edits, 0);
}

}  // namespace
