// The Date/Time search in the screen harness over a planted block of
// recorded spans: the focus over cameras with and without recordings, the
// search time that follows the choice, the spin boxes (order by date format,
// places, day clamping, snapping to the span), paging, one-camera mode and
// the playback request Start sends.
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main_msg.h"
#include "main_sysconf.h"
#include "menu_control.h"
#include "menu_search_datetime.h"
#include "menu_search_datetime_testing.h"
#include "mid_osg_layout.h"
#include "mid_osg_text.h"
#include "play_search_msg.h"
#include "search_screen_fixture.h"
#include "test_screen_harness.h"

namespace {

struct span {
  int cam;  // 1-16
  time_t first, last;
};

class datetime : public ::testing::Test {
 protected:
  explicit datetime(const screen_harness_options& o = screen_harness_options()) : h(o) {
    search_datetime_set_block(&block);
  }
  ~datetime() override {
    search_datetime_set_block(nullptr);
    getconf_system_ptr()->m_date_time.date_format = 0;
  }
  void plant(const std::vector<span>& spans) {
    block = search_time_block{};
    for (const span& p : spans) {
      block.ch[p.cam - 1].first = static_cast<uint32_t>(p.first);
      block.ch[p.cam - 1].last = static_cast<uint32_t>(p.last);
    }
  }
  void open() {
    if (h.current() != nullptr) menu_exit();
    h.open(get_search_datetime_menu());
    h.handed();
  }
  search_datetime_view st() const { return search_datetime_state(); }
  void keys(std::initializer_list<uint32_t> ids) {
    for (uint32_t id : ids) h.key(id);
  }
  // Moves the focus to the bottom line's element `col` (LEFT/RIGHT from
  // wherever it is on the bottom line).
  void to_bottom_col(int col) {
    for (int i = 0; i < 8 && st().column != col; ++i) h.key(msg_key_right);
    ASSERT_EQ(st().column, col);
  }
  const dvr_message* play_request(const std::vector<dvr_message>& sent) {
    for (const dvr_message& m : sent)
      if (m.id == msg_new_search) {
        last = m;
        return &last;
      }
    return nullptr;
  }

  search_time_block block{};
  dvr_message last{};
  screen_harness h;
};

const time_t kDaySearchDatetime = utc(2015, 8, 3);

TEST_F(datetime, AllEmptyShowsNoDataWithCancelFocusedAndCancelGoesBack) {
  plant({});
  open();
  EXPECT_EQ(st().empty_all, DVR_CHANNELS);
  EXPECT_EQ(st().row, st().bottom_row);
  EXPECT_EQ(st().column, DT_COL_CANCEL);
  // A camera whose first second lies before 2000 counts as empty too.
  plant({{4, utc(1999, 12, 31, 23, 59, 59), utc(2000, 1, 1, 0, 0, 10)}});
  open();
  EXPECT_EQ(st().empty_all, DVR_CHANNELS);
  EXPECT_EQ(st().column, DT_COL_CANCEL);
  h.key(msg_key_enter);
  EXPECT_EQ(h.current(), nullptr);  // back to what opened it
}

TEST_F(datetime, UpAndDownPassOverCamerasWithoutRecordings) {
  plant({{2, kDaySearchDatetime + 100, kDaySearchDatetime + 200},
         {5, kDaySearchDatetime + 300, kDaySearchDatetime + 400}});
  open();
  ASSERT_EQ(st().row, 2);  // the first camera with recordings
  struct step {
    uint32_t key;
    int row;
  };
  const int bottom = 9;
  const std::vector<step> road = {
      {msg_key_down, 5},    {msg_key_down, bottom}, {msg_key_up, 5},   {msg_key_up, 2},   {msg_key_up, 0},
      {msg_key_up, bottom}, {msg_key_down, 0},      {msg_key_down, 2}, {msg_key_left, 2}, {msg_key_right, 2},
  };
  for (const step& s : road) {
    h.key(s.key);
    EXPECT_EQ(st().row, s.row) << "after key " << s.key;
  }
  // UP from the bottom line goes to the field's column 0 on the way back.
  h.key(msg_key_up);
  EXPECT_EQ(st().row, 0);
  h.key(msg_key_up);
  EXPECT_EQ(st().row, bottom);
  EXPECT_EQ(st().column, DT_COL_FIELD);
}

TEST_F(datetime, SearchTimeFollowsTheEarliestOfTheConsideredCameras) {
  plant({{1, kDaySearchDatetime + 1000, kDaySearchDatetime + 2000},
         {2, kDaySearchDatetime + 3000, kDaySearchDatetime + 5000},
         {3, kDaySearchDatetime + 500, kDaySearchDatetime + 800}});
  open();
  // None chosen: every camera with recordings counts.
  EXPECT_EQ(st().search_time, kDaySearchDatetime + 500);
  EXPECT_EQ(st().latest, kDaySearchDatetime + 5000);
  h.key(msg_key_down);  // camera 2
  ASSERT_EQ(st().row, 2);
  h.key(msg_key_enter);  // choose 2: the time lay outside its span
  EXPECT_TRUE(st().chosen[1]);
  EXPECT_EQ(st().sort_datetime, kDaySearchDatetime + 3000);
  EXPECT_EQ(st().search_time, kDaySearchDatetime + 3000);
  EXPECT_EQ(st().parts[DT_MINUTE], 50);
  h.key(msg_key_up);     // camera 1
  h.key(msg_key_enter);  // choose 1 too: 3000 lies strictly inside 1000..5000 and stays
  EXPECT_EQ(st().sort_datetime, kDaySearchDatetime + 1000);
  EXPECT_EQ(st().search_time, kDaySearchDatetime + 3000);
  h.key(msg_key_enter);  // un-choose 1: at the new span's first second (not strictly inside)
  EXPECT_EQ(st().search_time, kDaySearchDatetime + 3000);
  h.key(msg_key_down);
  h.key(msg_key_enter);  // none chosen again: every camera, 3000 strictly inside 500..5000
  EXPECT_EQ(st().chosen_count, 0);
  EXPECT_EQ(st().search_time, kDaySearchDatetime + 3000);
}

TEST_F(datetime, TypedTimesSnapIntoTheSpanAndTheFieldsShowIt) {
  const time_t first = utc(2015, 5, 10, 10, 0, 0), last = utc(2015, 5, 12, 18, 30, 0);
  plant({{1, first, last}});
  struct typed {
    const char* name;
    int field;  // spin box position (date format 0)
    uint32_t key;
    int presses;
    time_t want;
  };
  const std::vector<typed> cases = {
      {"a year earlier", 0, msg_key_down, 1, first},
      {"a year later", 0, msg_key_up, 1, last},
      {"a day later: inside", 2, msg_key_up, 1, first + 86400},
      {"an hour earlier: before", 3, msg_key_down, 1, first},
      {"three days later: after", 2, msg_key_up, 3, last},
      {"a minute later: inside", 4, msg_key_up, 1, first + 60},
  };
  for (const typed& c : cases) {
    SCOPED_TRACE(c.name);
    open();
    // Camera 1 then DOWN: the field.
    h.key(msg_key_down);
    ASSERT_EQ(st().row, 9);
    ASSERT_EQ(st().column, DT_COL_FIELD);
    h.key(msg_key_enter);
    ASSERT_TRUE(st().editing);
    for (int i = 0; i < c.field; ++i) h.key(msg_key_right);
    ASSERT_EQ(st().field, c.field);
    for (int i = 0; i < c.presses; ++i) h.key(c.key);
    h.key(msg_key_enter);
    EXPECT_FALSE(st().editing);
    EXPECT_EQ(st().search_time, c.want);
    std::tm b{};
    gmtime_r(&c.want, &b);
    EXPECT_EQ(st().parts[DT_YEAR], b.tm_year + 1900);
    EXPECT_EQ(st().parts[DT_DAY], b.tm_mday);
    EXPECT_EQ(st().parts[DT_HOUR], b.tm_hour);
    EXPECT_EQ(st().parts[DT_MINUTE], b.tm_min);
  }
}

TEST_F(datetime, Day31BecomesThe30thOfA30DayMonth) {
  plant({{1, utc(2015, 5, 31, 10, 0, 0), utc(2015, 7, 2, 0, 0, 0)}});
  open();
  h.key(msg_key_down);
  h.key(msg_key_enter);  // year
  h.key(msg_key_right);  // month
  EXPECT_EQ(st().box_value, 5);
  h.key(msg_key_up);  // June
  h.key(msg_key_enter);
  EXPECT_EQ(st().parts[DT_MONTH], 6);
  EXPECT_EQ(st().parts[DT_DAY], 30);
  EXPECT_EQ(st().search_time, utc(2015, 6, 30, 10, 0, 0));
  // The day box's range is the month's: from 30, UP wraps to 1.
  h.key(msg_key_enter);
  h.key(msg_key_right);
  h.key(msg_key_right);
  EXPECT_EQ(st().box_value, 30);
  h.key(msg_key_up);
  EXPECT_EQ(st().box_value, 1);
  h.key(msg_key_search);  // SEARCH closes the box as ENTER does
  EXPECT_FALSE(st().editing);
  EXPECT_EQ(st().search_time, utc(2015, 6, 1, 10, 0, 0));
  EXPECT_EQ(h.current(), get_search_datetime_menu());
}

TEST_F(datetime, SpinBoxesFollowTheDateFormatOrderAndPlaces) {
  plant({{1, utc(2015, 5, 14, 10, 20, 30), utc(2015, 5, 20)}});
  struct order {
    int format;
    const char* tmpl;
    std::vector<int> parts;  // part per field
    std::vector<int> lead;   // template characters before the field
  };
  const std::vector<order> cases = {
      {0, "0000-00-00  00:00:00", {DT_YEAR, DT_MONTH, DT_DAY, DT_HOUR, DT_MINUTE, DT_SECOND}, {0, 5, 8, 12, 15, 18}},
      {1, "00-00-0000  00:00:00", {DT_DAY, DT_MONTH, DT_YEAR, DT_HOUR, DT_MINUTE, DT_SECOND}, {0, 3, 6, 12, 15, 18}},
      {2, "00-00-0000  00:00:00", {DT_MONTH, DT_DAY, DT_YEAR, DT_HOUR, DT_MINUTE, DT_SECOND}, {0, 3, 6, 12, 15, 18}},
  };
  const int values[DT_PARTS] = {2015, 5, 14, 10, 20, 30};
  for (const order& c : cases) {
    SCOPED_TRACE(c.format);
    getconf_system_ptr()->m_date_time.date_format = c.format;
    open();
    h.key(msg_key_down);
    h.key(msg_key_enter);
    const int x0 = h.left() + (h.usable_width() >= 720 ? 72 : 32);
    for (int f = 0; f < DT_PARTS; ++f) {
      if (f > 0) h.key(msg_key_right);
      ASSERT_EQ(st().field, f);
      EXPECT_EQ(date_field_part(c.format, f), c.parts[static_cast<size_t>(f)]);
      EXPECT_EQ(st().box_value, values[c.parts[static_cast<size_t>(f)]]);
      int w = 0;
      text_size(std::string(c.tmpl, static_cast<size_t>(c.lead[static_cast<size_t>(f)])).c_str(), 1, &w, nullptr);
      EXPECT_EQ(st().box_x, x0 + 10 + w) << "field " << f;
      EXPECT_EQ(st().box_y, h.height() - 74);
    }
    // RIGHT at the last field and LEFT at the first reopen the same box.
    h.key(msg_key_right);
    EXPECT_EQ(st().field, 5);
    for (int f = 0; f < 6; ++f) h.key(msg_key_left);
    EXPECT_EQ(st().field, 0);
    EXPECT_TRUE(st().editing);
    h.key(msg_key_enter);
    EXPECT_EQ(st().search_time, utc(2015, 5, 14, 10, 20, 30));
  }
}

TEST_F(datetime, ChoicesOnBothPagesAreSentTogether) {
  plant({{2, kDaySearchDatetime + 100, kDaySearchDatetime + 900},
         {10, kDaySearchDatetime + 50, kDaySearchDatetime + 700}});
  open();
  ASSERT_EQ(st().row, 2);
  h.key(msg_key_enter);  // camera 2
  h.key(msg_key_down);   // the field
  h.key(msg_key_right);  // page button
  ASSERT_EQ(st().column, DT_COL_PAGE);
  h.key(msg_key_enter);  // cameras 9-16
  EXPECT_EQ(st().page, 1);
  EXPECT_TRUE(st().chosen[1]);
  h.key(msg_key_up);  // camera 10 (row 2)
  ASSERT_EQ(st().row, 2);
  h.key(msg_key_enter);
  EXPECT_EQ(st().chosen_count, 2);
  EXPECT_EQ(st().search_time, kDaySearchDatetime + 100);  // inside 50..900 strictly
  h.key(msg_key_down);
  keys({msg_key_right, msg_key_right});
  ASSERT_EQ(st().column, DT_COL_START);
  h.key(msg_key_enter);
  EXPECT_EQ(h.current(), nullptr);
  const dvr_message* m = play_request(h.handed());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->p1, static_cast<uintptr_t>(kDaySearchDatetime + 100));
  EXPECT_EQ(m->p2, 2u);
  const auto* list = reinterpret_cast<const int32_t*>(m->p3);
  for (int n = 0; n < SEARCH_LIST_LEN; ++n) EXPECT_EQ(list[n], n == 1 || n == 9 ? n : -1) << n;
}

// The page button names the page it shows next: "9-16" over cameras 1-8,
// "1-8" over cameras 9-16, after any number of changes.
TEST_F(datetime, PageButtonNamesTheOtherPage) {
  plant({{2, kDaySearchDatetime + 100, kDaySearchDatetime + 900},
         {10, kDaySearchDatetime + 50, kDaySearchDatetime + 700}});
  open();
  const auto label = [] { return std::u16string(get_search_datetime_menu()->buttons[0].text); };
  EXPECT_EQ(label(), u"9-16");
  h.key(msg_key_down);  // the field
  to_bottom_col(DT_COL_PAGE);
  for (int page : {1, 0, 1}) {
    h.key(msg_key_enter);
    ASSERT_EQ(st().page, page);
    EXPECT_EQ(label(), page == 0 ? u"9-16" : u"1-8") << "page " << page;
  }
}

TEST_F(datetime, HeadingTogglesThePagesCamerasWithRecordings) {
  plant({{1, kDaySearchDatetime + 100, kDaySearchDatetime + 900},
         {3, kDaySearchDatetime + 200, kDaySearchDatetime + 700},
         {9, kDaySearchDatetime + 10, kDaySearchDatetime + 20}});
  open();
  h.key(msg_key_up);  // heading
  ASSERT_EQ(st().row, 0);
  h.key(msg_key_enter);
  EXPECT_EQ(st().chosen_count, 2);
  EXPECT_TRUE(st().chosen[0]);
  EXPECT_TRUE(st().chosen[2]);
  EXPECT_FALSE(st().chosen[1]);  // no recordings
  EXPECT_FALSE(st().chosen[8]);  // the other page
  h.key(msg_key_enter);
  EXPECT_EQ(st().chosen_count, 0);
}

TEST_F(datetime, StartIsPassedOverWhileNoCameraIsChosen) {
  plant({{1, kDaySearchDatetime + 100, kDaySearchDatetime + 900}});
  open();
  h.key(msg_key_down);  // the field
  struct step {
    uint32_t key;
    int col;
  };
  const std::vector<step> none = {{msg_key_right, DT_COL_PAGE},  {msg_key_right, DT_COL_CANCEL},
                                  {msg_key_left, DT_COL_PAGE},   {msg_key_left, DT_COL_FIELD},
                                  {msg_key_left, DT_COL_CANCEL}, {msg_key_right, DT_COL_FIELD}};
  for (const step& s : none) {
    h.key(s.key);
    EXPECT_EQ(st().column, s.col);
  }
  h.key(msg_key_up);  // camera 1
  h.key(msg_key_enter);
  h.key(msg_key_down);
  const std::vector<step> chosen = {{msg_key_right, DT_COL_PAGE},
                                    {msg_key_right, DT_COL_START},
                                    {msg_key_right, DT_COL_CANCEL},
                                    {msg_key_left, DT_COL_START},
                                    {msg_key_left, DT_COL_PAGE}};
  for (const step& s : chosen) {
    h.key(s.key);
    EXPECT_EQ(st().column, s.col);
  }
  // Nothing was sent while moving.
  EXPECT_EQ(play_request(h.handed()), nullptr);
}

TEST_F(datetime, OnlyTheSecondPageRecordedFocusesThePageButton) {
  plant({{12, kDaySearchDatetime + 100, kDaySearchDatetime + 900}});
  open();
  EXPECT_EQ(st().row, 9);
  EXPECT_EQ(st().column, DT_COL_PAGE);
  EXPECT_EQ(st().empty_on_page, 8);
  h.key(msg_key_up);  // the page has no recordings: the bottom line keeps the focus
  EXPECT_EQ(st().row, 9);
  h.key(msg_key_enter);
  EXPECT_EQ(st().page, 1);
  EXPECT_EQ(st().empty_on_page, 7);
  EXPECT_EQ(st().search_time, kDaySearchDatetime + 100);
  h.key(msg_key_up);
  EXPECT_EQ(st().row, 4);  // camera 12
  // SEARCH on a row goes back.
  h.key(msg_key_search);
  EXPECT_EQ(h.current(), nullptr);
}

class datetime_one_camera : public datetime {
 protected:
  datetime_one_camera() : datetime(one_channel_options()) {}
};

TEST_F(datetime_one_camera, PresetsCamera1AndFocusesTheFieldWhereUpDownDoNothing) {
  plant(
      {{1, kDaySearchDatetime + 100, kDaySearchDatetime + 900}, {2, kDaySearchDatetime + 10, kDaySearchDatetime + 20}});
  open();
  EXPECT_EQ(st().bottom_row, 2);
  EXPECT_EQ(st().row, 2);
  EXPECT_EQ(st().column, DT_COL_FIELD);
  EXPECT_TRUE(st().chosen[0]);
  EXPECT_EQ(st().chosen_count, 1);
  EXPECT_EQ(st().search_time, kDaySearchDatetime + 100);
  h.key(msg_key_up);
  h.key(msg_key_down);
  EXPECT_EQ(st().row, 2);
  EXPECT_EQ(st().column, DT_COL_FIELD);
  keys({msg_key_right, msg_key_right});
  ASSERT_EQ(st().column, DT_COL_START);
  h.key(msg_key_enter);
  const dvr_message* m = play_request(h.handed());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->p2, 1u);
}

}  // namespace

namespace {

std::vector<uint32_t> rgb(const std::vector<uint8_t>& px) {
  std::vector<uint32_t> out(px.size() / 3);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<uint32_t>(px[3 * i]) << 16 | static_cast<uint32_t>(px[3 * i + 1]) << 8 | px[3 * i + 2];
  return out;
}

class datetime_picture : public datetime, public ::testing::WithParamInterface<screen_harness_options> {
 protected:
  datetime_picture() : datetime(GetParam()) {}
  int count_in(const std::vector<uint32_t>& px, int x0, int y0, int x1, int y1, uint32_t colour) const {
    const int width = h.options().width;
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += px[static_cast<size_t>(y * width + x)] == colour ? 1 : 0;
    return n;
  }
};

TEST_P(datetime_picture, NoSearchDataLineAndTheFieldOnTheButtonLine) {
  const bool w720 = h.usable_width() >= 720;
  const int x0 = h.left() + (w720 ? 72 : 32);
  plant({});
  open();
  std::vector<uint32_t> px = rgb(h.pixels());
  // "No search data." in 0xBFC9EA from x0, 105 lines above the bottom.
  EXPECT_GT(count_in(px, x0, h.height() - 105, x0 + 200, h.height() - 85, 0xBFC9EAu), 30);
  // No date/time field: the 230-wide cell's edge is not there.
  const int width = h.options().width;
  auto at = [&](int x, int y) { return px[static_cast<size_t>(y * width + x)]; };
  const int y = h.height() - 60;
  EXPECT_EQ(at(x0 + 226, y), at(x0 + 234, y));
  h.shot("datetime_empty");
  plant({{1, kDaySearchDatetime + 100, kDaySearchDatetime + 900},
         {3, kDaySearchDatetime + 200, kDaySearchDatetime + 700}});
  open();
  px = rgb(h.pixels());
  // The field: the label line, 230 wide from x0 and 73 lines above the
  // bottom, at the left end of the button line (72 above the bottom).
  EXPECT_NE(at(x0 + 226, y), at(x0 + 234, y));
  EXPECT_EQ(at(x0 + 226, h.height() - 73 + 2), at(x0 + 2, h.height() - 73 + 2));
  EXPECT_EQ(at(x0 + 226, h.height() - 44), at(x0 + 2, h.height() - 73 + 2)) << "its last line";
  EXPECT_GT(count_in(px, x0, h.height() - 73, x0 + 229, h.height() - 43, 0xBFC9EAu), 30);  // its text
  h.shot("datetime");
}

// The spin boxes open over the field's digits; once the edit ends nothing
// of them is left: unchanged, the screen is as before the edit, and after a
// change only the field differs.
TEST_P(datetime_picture, ClosedSpinBoxesLeaveNothingBehind) {
  const bool w720 = h.usable_width() >= 720;
  const int x0 = h.left() + (w720 ? 72 : 32);
  plant({{1, utc(2015, 5, 14, 10, 20, 30), utc(2015, 5, 20)}});
  open();
  h.key(msg_key_down);  // the field, the only camera being above it
  ASSERT_EQ(st().row, st().bottom_row);
  ASSERT_EQ(st().column, DT_COL_FIELD);
  const std::vector<uint32_t> before = rgb(h.pixels());
  h.key(msg_key_enter);
  for (int f = 1; f < DT_PARTS; ++f) h.key(msg_key_right);
  for (int f = 1; f < DT_PARTS; ++f) h.key(msg_key_left);
  h.key(msg_key_enter);
  ASSERT_FALSE(st().editing);
  const int width = h.options().width;
  auto differing = [&](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, bool skip_field) {
    int n = 0;
    for (int y = 0; y < h.height(); ++y)
      for (int x = 0; x < width; ++x) {
        if (skip_field && x >= x0 && x < x0 + 230 && y >= h.height() - 73 && y < h.height() - 43) continue;
        n += a[static_cast<size_t>(y * width + x)] != b[static_cast<size_t>(y * width + x)] ? 1 : 0;
      }
    return n;
  };
  EXPECT_EQ(differing(before, rgb(h.pixels()), false), 0) << "every box opened and closed, nothing changed";
  h.key(msg_key_enter);
  h.key(msg_key_right);
  h.key(msg_key_right);
  h.key(msg_key_up);  // day 15
  h.key(msg_key_right);
  h.key(msg_key_enter);
  ASSERT_EQ(st().search_time, utc(2015, 5, 15, 10, 20, 30));
  const std::vector<uint32_t> after = rgb(h.pixels());
  EXPECT_EQ(differing(before, after, true), 0) << "a changed day";
  EXPECT_GT(differing(before, after, false), 0);
  h.shot("datetime_edited");
}

INSTANTIATE_TEST_SUITE_P(modes, datetime_picture,
                         ::testing::Values(display_mode(720, 480, 0), display_mode(800, 600, 1),
                                           display_mode(640, 480, 0)));

}  // namespace
