// The Record Schedule screen in the screen harness: the focus rules of the
// keys, the reference-cell cycling, the copy popup, camera choice, OK and
// Cancel against the live record and its saved copy, one-channel mode, the
// holiday announce after a return, and the pictures at 480 and 600 lines
// checked by the screen checker against fixtures made from the layout rules.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main_msg.h"
#include "main_sysconf.h"
#include "menu_control.h"
#include "menu_holiday.h"
#include "menu_page.h"
#include "menu_record_schedule.h"
#include "menu_record_schedule_testing.h"
#include "mid_util_first_hdd.h"
#include "sched_screen_fixture.h"
#include "test_screen_harness.h"

namespace {

using namespace sched_screen;  // the schedule screens' shared test helpers

// Fills the live schedule with `f(cam, day, hour)`.
template <class F>
void plant(F f) {
  std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
  schedule_conf* s = getconf_schedule_ptr();
  for (int c = 0; c < CONF_CAMS; ++c)
    for (int d = 0; d < CONF_SCHED_DAYS; ++d)
      for (int h = 0; h < CONF_SCHED_HOURS; ++h) s->sched[c][d][h] = static_cast<uint8_t>(f(c, d, h));
}

class record_schedule : public ::testing::Test {
 protected:
  explicit record_schedule(const screen_harness_options& o = screen_harness_options()) : h(o) {}
  void open() {
    h.open(parent());
    h.open(get_record_schedule_menu());
    ASSERT_EQ(h.current(), get_record_schedule_menu());
    h.handed();
  }
  void keys(const std::vector<uint32_t>& ids) {
    for (uint32_t id : ids) h.key(id);
  }
  record_schedule_view st() const { return record_schedule_state(); }
  uint8_t work(int c, int d, int hr) const { return record_schedule_work()->sched[c][d][hr]; }

  screen_harness h;
  sched_screen::kept_settings kept_;
};

// With a first disk: the saves of OK go there and to the flash copy.
class record_schedule_disk : public record_schedule {
 protected:
  record_schedule_disk() : record_schedule(with_disk()) {}
};

class record_schedule_one : public record_schedule {
 protected:
  record_schedule_one() : record_schedule(one_channel()) {}
  static screen_harness_options one_channel() {
    screen_harness_options o;
    o.only_one_channel = 1;
    return o;
  }
};

// ---- keys ----

TEST_F(record_schedule, KeysFollowTheRowAndColumnRules) {
  const move_case cases[] = {
      {"LEFT on CH 1 reaches the CH cell", 0, 1, msg_key_left, 0, 0},
      {"LEFT on the CH cell wraps to CH 8", 0, 0, msg_key_left, 0, 8},
      {"RIGHT on CH 16 wraps to the CH cell", 1, 8, msg_key_right, 1, 0},
      {"LEFT on the All corner wraps to hour 23", 2, 0, msg_key_left, 2, 24},
      {"RIGHT on hour 23 wraps to the All corner", 2, 24, msg_key_right, 2, 0},
      {"RIGHT in a day row", 5, 7, msg_key_right, 5, 8},
      {"LEFT on a day label wraps to hour 23", 10, 0, msg_key_left, 10, 24},
      {"RIGHT on Cancel wraps to Holiday", 11, 2, msg_key_right, 11, 0},
      {"LEFT on Holiday wraps to Cancel", 11, 0, msg_key_left, 11, 2},
      {"UP from the first camera row reaches Holiday", 0, 5, msg_key_up, 11, 0},
      {"UP from the second camera row keeps the column", 1, 6, msg_key_up, 0, 6},
      {"UP from the hour header goes to CH 9", 2, 17, msg_key_up, 1, 1},
      {"UP from Sunday keeps the hour", 3, 17, msg_key_up, 2, 17},
      {"UP from a day keeps the hour", 7, 3, msg_key_up, 6, 3},
      {"UP from the buttons goes to the Holiday label", 11, 1, msg_key_up, 10, 0},
      {"DOWN from the buttons reaches CH 1", 11, 2, msg_key_down, 0, 1},
      {"DOWN from the CH cell skips to the All corner", 0, 0, msg_key_down, 2, 0},
      {"DOWN from CH 5 keeps the column", 0, 5, msg_key_down, 1, 5},
      {"DOWN from the second camera row reaches the All corner", 1, 7, msg_key_down, 2, 0},
      {"DOWN from the hour header keeps the hour", 2, 9, msg_key_down, 3, 9},
      {"DOWN from the Holiday row goes to the first button", 10, 13, msg_key_down, 11, 0},
  };
  open();
  sched_screen::run_moves(h, cases, record_schedule_set_focus, record_schedule_state, get_record_schedule_menu());
}

TEST_F(record_schedule, OpensOnCh1AndLeavesWithMenuWithoutWriting) {
  plant([](int, int, int) { return 2; });
  open();
  EXPECT_EQ(st().row, 0);
  EXPECT_EQ(st().column, 1);
  EXPECT_EQ(st().camera, 0);
  EXPECT_TRUE(record_schedule_bitmaps_loaded());
  keys({msg_key_down, msg_key_down, msg_key_down, msg_key_enter});  // a cell of Sunday changed
  EXPECT_EQ(work(0, 0, 0), 3);
  h.key(msg_key_menu);
  EXPECT_EQ(h.current(), parent());
  EXPECT_EQ(getconf_schedule_ptr()->sched[0][0][0], 2);
  EXPECT_FALSE(record_schedule_bitmaps_loaded());
}

// ---- do_cmd ----

TEST_F(record_schedule, ReferenceCellsSetEveryCellTheyCover) {
  // Mixed values everywhere: value = (day + hour) % 4 for every camera.
  plant([](int, int d, int hr) { return (d + hr) % 4; });
  open();
  // The All corner: reference Sunday 00:00 (0) -> 1 everywhere of CH 1 only.
  record_schedule_set_focus(SCHED_ROW_HOURS, 0);
  h.key(msg_key_enter);
  for (int d = 0; d < 8; ++d)
    for (int hr = 0; hr < 24; ++hr) ASSERT_EQ(work(0, d, hr), 1) << d << " " << hr;
  EXPECT_EQ(work(1, 0, 1), 1 % 4);  // other cameras untouched
  EXPECT_EQ(work(1, 3, 2), 5 % 4);

  // Camera 2: hour header 5 takes Sunday 05:00 (1) + 1 = 2 on every day.
  record_schedule_set_focus(SCHED_ROW_CAM0, 2);
  h.key(msg_key_enter);
  ASSERT_EQ(st().camera, 1);
  record_schedule_set_focus(SCHED_ROW_HOURS, 6);
  h.key(msg_key_enter);
  for (int d = 0; d < 8; ++d) EXPECT_EQ(work(1, d, 5), 2) << d;
  EXPECT_EQ(work(1, 2, 4), 6 % 4);  // the hour beside it untouched

  // Friday's label takes Friday 00:00 (5 % 4 = 1) + 1 = 2 on its 24 hours.
  record_schedule_set_focus(SCHED_ROW_DAY0 + 5, 0);
  h.key(msg_key_enter);
  for (int hr = 0; hr < 24; ++hr) EXPECT_EQ(work(1, 5, hr), 2) << hr;
  EXPECT_EQ(work(1, 4, 7), (4 + 7) % 4);

  // A single cell cycles 0 -> 1 -> 2 -> 3 -> 0; the Holiday row at 23:00.
  record_schedule_set_focus(SCHED_ROW_DAY0 + 7, 24);
  const int start = (7 + 23) % 4;
  for (int i = 1; i <= 4; ++i) {
    h.key(msg_key_enter);
    EXPECT_EQ(work(1, 7, 23), (start + i) % 4);
  }
}

TEST_F(record_schedule, CopyPopupCopiesCh1WhateverCameraIsCurrent) {
  plant([](int c, int d, int hr) { return (c + d * 3 + hr) % 4; });
  open();
  // CH 12 current, then ENTER on the CH cell and OK in the popup.
  record_schedule_set_focus(SCHED_ROW_CAM1, 4);
  h.key(msg_key_enter);
  ASSERT_EQ(st().camera, 11);
  h.key(msg_key_left);
  h.key(msg_key_left);
  h.key(msg_key_left);
  h.key(msg_key_left);
  ASSERT_EQ(st().column, 0);
  h.key(msg_key_enter);
  ASSERT_EQ(st().popup_open, 1);
  h.key(msg_key_down);  // keys go to the popup while it is open
  EXPECT_EQ(st().row, 1);
  EXPECT_EQ(st().column, 0);
  h.key(msg_key_enter);
  EXPECT_EQ(st().popup_open, 0);
  for (int c = 1; c < 16; ++c)
    EXPECT_EQ(std::memcmp(record_schedule_work()->sched[c], record_schedule_work()->sched[0], 192), 0) << c;
  EXPECT_EQ(work(0, 1, 1), (0 + 3 + 1) % 4);  // CH 1 itself unchanged
}

TEST_F(record_schedule, CopyPopupClosedWithMenuCopiesNothing) {
  plant([](int c, int, int) { return c % 4; });
  open();
  record_schedule_set_focus(SCHED_ROW_CAM0, 0);
  h.key(msg_key_enter);
  ASSERT_EQ(st().popup_open, 1);
  h.key(msg_key_menu);
  EXPECT_EQ(st().popup_open, 0);
  EXPECT_EQ(h.current(), get_record_schedule_menu());
  for (int c = 0; c < 16; ++c) EXPECT_EQ(work(c, 4, 4), c % 4) << c;
}

// ---- OK ----

TEST_F(record_schedule_disk, OkWritesTheGridOnlyAndSavesOnlyWhenChanged) {
  ASSERT_EQ(first_hdd_init(), 0);
  plant([](int, int, int) { return 2; });
  const std::string flash = h.sandbox().host(kFlashCopy);
  {
    SCOPED_TRACE("OK unchanged");
    open();
    ::unlink(flash.c_str());
    record_schedule_set_focus(SCHED_ROW_BUTTONS, 1);
    h.key(msg_key_enter);
    EXPECT_EQ(h.current(), parent());
    EXPECT_FALSE(exists(flash));
    menu_back();
  }
  {
    SCOPED_TRACE("OK after a change");
    open();
    ::unlink(flash.c_str());
    // CH 3, Wednesday 14:00 -> 3; a holiday mark in the working copy is
    // never written back by this screen.
    record_schedule_set_focus(SCHED_ROW_CAM0, 3);
    h.key(msg_key_enter);
    record_schedule_set_focus(SCHED_ROW_DAY0 + 3, 15);
    h.key(msg_key_enter);
    const_cast<schedule_conf*>(record_schedule_work())->holiday_week[5][2][3] = 1;
    record_schedule_set_focus(SCHED_ROW_BUTTONS, 1);
    h.key(msg_key_enter);
    EXPECT_EQ(h.current(), parent());
    const schedule_conf* live = getconf_schedule_ptr();
    EXPECT_EQ(live->sched[2][3][14], 3);
    EXPECT_EQ(live->holiday_week[5][2][3], kept_.saved().m_schedule.holiday_week[5][2][3]);
    int others = 0;
    for (int i = 0; i < 3072; ++i) others += (&live->sched[0][0][0])[i] != 2;
    EXPECT_EQ(others, 1);
    EXPECT_TRUE(exists(flash));  // saved
    // Nothing is posted for schedules: the hour clock re-reads them.
    for (const dvr_message& m : h.handed()) EXPECT_NE(m.id, static_cast<uint32_t>(msg_menu_update));
    menu_back();
  }
  {
    SCOPED_TRACE("Cancel after a change");
    open();
    ::unlink(flash.c_str());
    record_schedule_set_focus(SCHED_ROW_DAY0, 1);
    h.key(msg_key_enter);
    record_schedule_set_focus(SCHED_ROW_BUTTONS, 2);
    h.key(msg_key_enter);
    EXPECT_EQ(h.current(), parent());
    EXPECT_EQ(getconf_schedule_ptr()->sched[0][0][0], 2);
    EXPECT_FALSE(exists(flash));
    menu_back();
  }
}

// The Holiday button opens the calendar over this screen; its return keeps
// the working copy and the bitmaps.  After the holiday screen saved a
// change, OK saves again even with the grid unchanged: the comparison
// covers the holiday tables as they were when this screen opened, except
// their first four bytes, which the return refreshes.
TEST_F(record_schedule_disk, HolidayButtonOpensTheCalendarAndItsReturnKeepsTheCopy) {
  ASSERT_EQ(first_hdd_init(), 0);
  const std::string flash = h.sandbox().host(kFlashCopy);
  open();
  record_schedule_set_focus(SCHED_ROW_DAY0 + 1, 3);
  h.key(msg_key_enter);
  const uint8_t edited = work(0, 1, 2);
  record_schedule_set_focus(SCHED_ROW_BUTTONS, 0);
  h.key(msg_key_enter);
  ASSERT_EQ(h.current(), get_holiday_menu());
  EXPECT_TRUE(record_schedule_bitmaps_loaded());
  // A holiday change saved there (made here in the live record).
  {
    std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
    getconf_schedule_ptr()->holiday_date[0][1] ^= 1;  // 2 January: refreshed on return
    getconf_schedule_ptr()->holiday_date[6][3] ^= 1;  // 4 July: not refreshed
  }
  h.key(msg_key_menu);
  ASSERT_EQ(h.current(), get_record_schedule_menu());
  EXPECT_EQ(work(0, 1, 2), edited);
  EXPECT_TRUE(record_schedule_bitmaps_loaded());
  EXPECT_EQ(record_schedule_work()->holiday_date[0][1], getconf_schedule_ptr()->holiday_date[0][1]);
  EXPECT_NE(record_schedule_work()->holiday_date[6][3], getconf_schedule_ptr()->holiday_date[6][3]);
  // The grid edit undone: three more presses on the same cell.
  record_schedule_set_focus(SCHED_ROW_DAY0 + 1, 3);
  for (int i = 0; i < 3; ++i) h.key(msg_key_enter);
  ASSERT_EQ(std::memcmp(record_schedule_work()->sched, getconf_schedule_ptr()->sched, 3072), 0);
  ::unlink(flash.c_str());
  record_schedule_set_focus(SCHED_ROW_BUTTONS, 1);
  h.key(msg_key_enter);
  EXPECT_EQ(h.current(), parent());
  EXPECT_TRUE(exists(flash));
  // Only the grid was written: the live July mark is the holiday screen's.
  EXPECT_EQ(getconf_schedule_ptr()->holiday_date[6][3], kept_.saved().m_schedule.holiday_date[6][3] ^ 1);
  menu_back();
}

// ---- one channel ----

TEST_F(record_schedule_one, CameraRowsAreNeitherDrawnNorReached) {
  {
    std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
    getconf_monitoring_ptr()->only_one_channel = 1;
  }
  open();
  EXPECT_EQ(st().row, SCHED_ROW_BUTTONS);
  EXPECT_EQ(st().column, 2);
  h.key(msg_key_down);
  EXPECT_EQ(st().row, SCHED_ROW_HOURS);
  EXPECT_EQ(st().column, 0);
  h.key(msg_key_up);
  EXPECT_EQ(st().row, SCHED_ROW_BUTTONS);
  EXPECT_EQ(st().column, 0);
  EXPECT_EQ(st().camera, 0);
  menu_back();
}

// ---- pictures ----

std::string hex(uint32_t c) {
  char b[8];
  std::snprintf(b, sizeof b, "%06x", c & 0xFFFFFF);
  return b;
}
test_json fill(int x, int y, int w, int hh, uint32_t c) {
  return test_json::object().set("fill", test_json::array({x, y, w, hh})).set("colour", hex(c));
}
test_json text_in(const char* t, int x, int y, int w, int hh, uint32_t c) {
  return test_json::object()
      .set("text", t)
      .set("rect", test_json::array({x, y, w, hh}))
      .set("font", 1)
      .set("colour", hex(c))
      .set("align", 0);
}

// The fixture of the schedule area from the layout rules: camera cells,
// every grid cell's value colour for `values` (the model of the edited
// copy of camera `cam`), the focus block, the legend swatches and texts.
// `cam` is the current camera (its cell not focused).
test_json schedule_fixture(screen_harness& h, const uint8_t (*values)[24], int cam, int focus_day, int focus_hour) {
  const bool tall = h.height() > 575;
  const int cam_h = 24, header_h = tall ? 52 : 34, day_h = tall ? 26 : 24, legend_h = tall ? 26 : 20;
  const int top = h.top() + (tall ? 90 : 85);
  const bool wide = h.usable_width() >= 720;
  const int x0 = h.left() + (wide ? 121 : 81), label_x = h.left() + (wide ? 72 : 32);
  const uint32_t colour[4] = {0x606EA1, 0xE3CB81, 0xBBCDFF, 0xFF9E91};
  test_json el = test_json::array();
  for (int n = 0; n < 16; ++n) {
    const int x = x0 + 66 * (n % 8), y = top + 25 * (n / 8);
    el.push(fill(x, y, 65, cam_h, n == cam ? 0x142869 : 0x465073));
    char t[8];
    std::snprintf(t, sizeof t, n + 1 >= 10 ? "CH%d" : "CH %d", n + 1);
    el.push(text_in(t, x, y, 65, cam_h, 0xFFFFFF));
  }
  for (int d = 0; d < 8; ++d)
    for (int hr = 0; hr < 24; ++hr) {
      const int x = x0 + 22 * hr, y = top + 2 * 24 + header_h + 2 + d * (day_h + 1) + 1;
      el.push(fill(x, y, 21, day_h, colour[values[d][hr]]));
      if (d == focus_day && hr == focus_hour) el.push(fill(x + 5, y + day_h / 4, 10, day_h / 2, 0xFFFFFF));
    }
  test_json inks = test_json::array();
  const char* legend[3] = {"Continuous Recording", "Event Recording", "Both(Continuous, Event)"};
  const int legend_top = top + 2 * 24 + header_h + 2 + 8 * (day_h + 1) + 1 + 4;
  for (int i = 0; i < 3; ++i) {
    const int y = legend_top + i * legend_h;
    el.push(fill(label_x, y + 2, 21, legend_h - 4, colour[i + 1]));
    el.push(test_json::object()
                .set("text", legend[i])
                .set("rect", test_json::array({label_x + 27, y, 400, legend_h}))
                .set("font", 1)
                .set("colour", "bfc9ea")
                .set("align", 1));
  }
  return test_json::object().set("base", "unknown").set("elements", el);
}

class record_schedule_picture : public record_schedule, public ::testing::WithParamInterface<screen_harness_options> {
 protected:
  record_schedule_picture() : record_schedule(GetParam()) {}
};

TEST_P(record_schedule_picture, GridCellsFocusBlockAndLegendFollowTheLayout) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "no python3-pil";
  // Camera 2 (index 1): mixed values, then edits through the screen.
  plant([](int c, int d, int hr) { return c == 1 ? (d * 5 + hr) % 4 : 0; });
  uint8_t model[8][24];
  for (int d = 0; d < 8; ++d)
    for (int hr = 0; hr < 24; ++hr) model[d][hr] = static_cast<uint8_t>((d * 5 + hr) % 4);
  open();
  h.key(msg_key_right);  // CH 2
  h.key(msg_key_enter);
  ASSERT_EQ(st().camera, 1);
  // Hour 7 header: Sunday 07:00 + 1 on all days; then Tuesday 10:00 + 1.
  record_schedule_set_focus(SCHED_ROW_HOURS, 8);
  h.key(msg_key_enter);
  const uint8_t v = static_cast<uint8_t>((model[0][7] + 1) % 4);
  for (int d = 0; d < 8; ++d) model[d][7] = v;
  record_schedule_set_focus(SCHED_ROW_DAY0 + 2, 11);
  h.key(msg_key_enter);
  model[2][10] = static_cast<uint8_t>((model[2][10] + 1) % 4);
  // Every cell, the focus block on Tuesday 10:00, CH 2 marked current.
  const std::string with_focus = h.shot("sched_focus");
  test_json fx = schedule_fixture(h, model, 1, 2, 10);
  h.expect(with_focus, fx);
  EXPECT_TRUE(h.check());
  menu_back();
}

INSTANTIATE_TEST_SUITE_P(modes, record_schedule_picture,
                         ::testing::Values(screen_harness_options{720, 480}, screen_harness_options{800, 600, 1}));

}  // namespace
