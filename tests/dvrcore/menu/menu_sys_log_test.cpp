// The System Log and Event Log viewers in the screen harness over scripted
// logs: the newest page at opening, paging over 0, 8, 20 and 2000 entries,
// the scroll bar's thumb (read from the picture), the buttons' focus, the
// microcontroller's 0x2F frames, and the page against the screen checker.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_eve.h"
#include "log_sys.h"
#include "main_msg.h"
#include "main_sysconf.h"
#include "menu_control.h"
#include "menu_page.h"
#include "menu_sys_log.h"
#include "menu_sys_log_testing.h"
#include "mid_osg_layout.h"
#include "mid_util_first_hdd.h"
#include "plat_clock.h"
#include "test_screen_fixture.h"
#include "test_screen_harness.h"
#include "test_screen_probes.h"

namespace {

menu_desc s_main_sys_log = make_menu().page_bitmap(0);
menu_desc* main_screen_sys_log() { return &s_main_sys_log; }

// A scripted log of g_count entries: entry i reads "entry <i+1>" at
// 2007-03-04 05:06:07 + i minutes.
int g_count = 0;
int g_reads = 0;
constexpr uint32_t kT0SysLog = 1173000000u + 7u;  // 2007-03-04 09:20:07 UTC
int fake_read_all() {
  ++g_reads;
  return g_count;
}
void fake_entry(int i, log_entry_text* out) {
  std::snprintf(out->text, sizeof out->text, "entry %d", i + 1);
  out->time = kT0SysLog + 60u * static_cast<uint32_t>(i);
}
const log_view_source kFakeSysLog = {fake_read_all, fake_entry};

std::u16string u16_sys_log(const char16_t* s) { return s != nullptr ? std::u16string(s) : std::u16string(u"(null)"); }
std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class LogView : public ::testing::Test {
 protected:
  void SetUp() override {
    log_view_set_source(0, &kFakeSysLog);
    log_view_set_source(1, &kFakeSysLog);
    g_reads = 0;
    date_time_conf& dt = getconf_system_ptr()->m_date_time;
    dt.date_format = 0;
    dt.time_format = 0;
  }
  void TearDown() override {
    log_view_set_source(0, nullptr);
    log_view_set_source(1, nullptr);
  }
  void open(int count, menu_desc* viewer = get_sys_log_menu()) {
    g_count = count;
    h.open(main_screen_sys_log());
    h.open(viewer);
    ASSERT_EQ(h.current(), viewer);
  }
  // Presses button b (0 First ... 4 Exit) from wherever the focus is.
  void press(int b) {
    while (log_view_get_state().focus != b) h.key(msg_key_right);
    h.key(msg_key_enter);
  }
  // The numbers of rows 1-8 ("" for an empty row).
  std::vector<std::u16string> numbers() {
    std::vector<std::u16string> n;
    for (int r = 1; r <= 8; ++r) n.push_back(u16_sys_log(log_view_cell_text(r, 0)));
    return n;
  }
  // The thumb's top (from the bar's top) and height, read from the picture:
  // the rows of the bar's middle column in 0x999999.  {-1, 0}: no thumb.
  std::pair<int, int> thumb() {
    const std::vector<uint8_t> px = h.pixels();
    const table_rec& t = *h.current()->tables[0];
    const int x = t.x + 554 + 8;
    const int top = t.y + 16;
    int first = -1;
    int n = 0;
    for (int y = top; y < top + 246; ++y) {
      const size_t i = (static_cast<size_t>(y) * h.options().width + x) * 3;
      if (px[i] == 0x99 && px[i + 1] == 0x99 && px[i + 2] == 0x99) {
        if (first < 0) first = y - top;
        ++n;
      }
    }
    return {first, n};
  }

  screen_harness h;
};

std::vector<std::u16string> expect_numbers(int newest, int n) {
  std::vector<std::u16string> v;
  for (int r = 0; r < 8; ++r) {
    char b[8] = {};
    if (r < n) std::snprintf(b, sizeof b, "%4d", newest - r);
    v.push_back(wide(b));
  }
  return v;
}

// Paging: after each button, the newest number on the page, how many rows
// it fills and the thumb's place.
struct page_step {
  int button;  // -1: the opening
  int newest;
  int rows;
  int thumb_top;
};
struct paging_case {
  int count;
  int thumb_size;  // 0: no thumb
  std::vector<page_step> steps;
};

TEST_F(LogView, PagesNewestFirstAlignedOnTheCount) {
  const paging_case cases[] = {
      {0, 0, {{-1, 0, 0, -1}, {0, 0, 0, -1}, {1, 0, 0, -1}, {2, 0, 0, -1}, {3, 0, 0, -1}}},
      {8, 246, {{-1, 8, 8, 0}, {0, 8, 8, 0}, {1, 8, 8, 0}, {2, 8, 8, 0}, {3, 8, 8, 0}}},
      {20,
       82,
       {{-1, 20, 8, 0},
        {1, 12, 8, 82},
        {1, 4, 4, 164},
        {1, 4, 4, 164},
        {0, 4, 4, 164},
        {2, 12, 8, 82},
        {3, 20, 8, 0},
        {2, 20, 8, 0}}},
      {2000,
       10,
       {{-1, 2000, 8, 0}, {1, 1992, 8, 236 / 249}, {0, 8, 8, 236}, {2, 16, 8, 248 * 236 / 249}, {3, 2000, 8, 0}}},
  };
  for (const paging_case& c : cases) {
    SCOPED_TRACE(c.count);
    open(c.count);
    EXPECT_EQ(log_view_get_state().log_count, c.count);
    EXPECT_EQ(log_view_get_state().focus, 0) << "\"First\" focused at opening";
    for (const page_step& s : c.steps) {
      SCOPED_TRACE(s.button);
      if (s.button >= 0) press(s.button);
      EXPECT_EQ(log_view_get_state().log_start_num, s.newest);
      EXPECT_EQ(numbers(), expect_numbers(s.newest, s.rows));
      const std::pair<int, int> th = thumb();
      EXPECT_EQ(th.first, s.thumb_top);
      EXPECT_EQ(th.second, c.thumb_size);
    }
    h.key(msg_key_menu);
    EXPECT_EQ(h.current(), main_screen_sys_log());
  }
  EXPECT_EQ(g_reads, 4) << "paging reads the cache only";
}

TEST_F(LogView, RowsShowTheEntryTextAndTimeInTheConfiguredFormats) {
  struct fmt {
    int date, time;
    const char16_t* row1;  // entry 3 (the newest of three)
  };
  const fmt fmts[] = {
      {0, 0, u"2007-03-04   09:22:07"},
      {1, 1, u"04-03-2007   09:22:07 AM"},
      {2, 0, u"03-04-2007   09:22:07"},
  };
  for (const fmt& f : fmts) {
    getconf_system_ptr()->m_date_time.date_format = f.date;
    getconf_system_ptr()->m_date_time.time_format = f.time;
    open(3, get_event_log_menu());
    EXPECT_TRUE(u16_sys_log(get_event_log_menu()->title) == u"Event Log");
    EXPECT_TRUE(u16_sys_log(log_view_cell_text(0, 1)) == u"Event Log List");
    EXPECT_TRUE(u16_sys_log(log_view_cell_text(1, 1)) == u"entry 3");
    EXPECT_TRUE(u16_sys_log(log_view_cell_text(3, 1)) == u"entry 1");
    EXPECT_TRUE(u16_sys_log(log_view_cell_text(1, 2)) == f.row1);
    EXPECT_TRUE(u16_sys_log(log_view_cell_text(4, 1)).empty());
    h.key(msg_key_menu);
  }
}

TEST_F(LogView, KeysMoveTheFocusAndTellTheMicrocontroller) {
  open(20);
  const std::vector<std::string> opened = h.frames();
  EXPECT_NE(std::find(opened.begin(), opened.end(), "2f 01 00 00"), opened.end());
  h.key(msg_key_left);
  EXPECT_EQ(log_view_get_state().focus, 4) << "LEFT on First focuses Exit";
  h.key(msg_key_right);
  EXPECT_EQ(log_view_get_state().focus, 0);
  for (uint32_t k : {msg_key_up, msg_key_down}) {
    h.key(k);
    EXPECT_EQ(log_view_get_state().focus, 0);
    EXPECT_EQ(log_view_get_state().log_start_num, 20);
  }
  press(4);  // Exit
  EXPECT_EQ(h.current(), main_screen_sys_log());
  const std::vector<std::string> left = h.frames();
  ASSERT_FALSE(left.empty());
  EXPECT_EQ(left.front().substr(0, 5), "2f 00");
}

// ---- the picture ----

test_json fill_sys_log(int x, int y, int w, int hh, const char* colour) {
  return test_json::object().set("fill", test_json::array({x, y, w, hh})).set("colour", colour);
}

TEST_F(LogView, PageMatchesTheScreenChecker) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "no python3 for the screen checker";
  open(20);
  press(1);  // Prev: 12 to 5, the thumb in the middle
  const menu_desc& d = *h.current();
  const table_rec& t = *d.tables[0];
  EXPECT_EQ(t.x, h.left() + 72);
  EXPECT_EQ(t.y, h.top() + 90);
  const int right = h.left() + h.usable_width();
  const int xs[5] = {-652, -536, -420, -304, -188};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(d.buttons[i].x, right + xs[i]);
  const std::string png = h.shot("sys_log_prev");
  test_json els = test_json::array().push(test_screen_page(d));
  els.push(test_table_cell_probe(t, 0, 0, " No."));
  els.push(test_table_cell_probe(t, 0, 1, "System Log List"));
  els.push(test_table_cell_probe(t, 0, 2, "Date / Time"));
  for (int r = 1; r <= 8; ++r) {
    const int i = 12 - r;  // entry index
    char no[8];
    std::snprintf(no, sizeof no, "%4d", i + 1);
    char when[40];
    const int minute = 20 + i;
    std::snprintf(when, sizeof when, "2007-03-04   %02d:%02d:07", 9 + minute / 60, minute % 60);
    els.push(test_table_cell_probe(t, r, 0, no));
    els.push(test_table_cell_probe(t, r, 1, "entry " + std::to_string(i + 1)));
    els.push(test_table_cell_probe(t, r, 2, when));
  }
  els.push(test_json::object().set("cached", 100).set("at", test_json::array({t.x + 554, t.y})));
  els.push(test_json::object().set("cached", 99).set("at", test_json::array({t.x + 554, t.y + 263})));
  els.push(fill_sys_log(t.x + 554, t.y + 16, 16, 246, "f0f0f0"));
  els.push(fill_sys_log(t.x + 554, t.y + 16 + 82, 16, 82, "999999"));
  els.push(test_json::object().set(
      "button",
      test_json::object().set("x", d.buttons[1].x).set("y", d.buttons[1].y).set("text", "Prev").set("focused", true)));
  h.expect(png, test_json::object().set("elements", els));
  EXPECT_TRUE(h.check());
}

// Over the real logs of a first disk: what was written last is on row 1,
// with its text and its time in the configured formats; an entry written
// while a viewer is open appears only at the next opening.
TEST(LogViewRealLogs, NewestEntriesFirstWithTheirTextsAndTimes) {
  screen_harness_options o;
  o.first_disk = true;
  screen_harness h(o);
  ASSERT_EQ(first_hdd_init(), 0);
  ASSERT_EQ(open_log_dbs(), 0);
  date_time_conf& dt = getconf_system_ptr()->m_date_time;
  dt.date_format = 2;
  dt.time_format = 1;
  const time_t before = plat_time(nullptr);
  ASSERT_EQ(write_syslog(SYSLOG_SETUP_START), 0);
  ASSERT_EQ(write_syslog(SYSLOG_SETUP_END), 0);
  ASSERT_EQ(write_evelog(EVELOG_VIDEO_LOSS, 2), 0);
  ASSERT_EQ(write_evelog(EVELOG_ALARM, 0), 0);
  const time_t after = plat_time(nullptr);
  // The row's time is one of the seconds the entries were written in.
  auto time_ok = [&](const char16_t* cell) {
    for (time_t t = before; t <= after; ++t) {
      char date[DATE_TIME_TEXT] = {};
      char clock[DATE_TIME_TEXT] = {};
      format_date_time(2, 1, t, date, clock);
      if (u16_sys_log(cell) == wide(std::string(date) + "   " + clock)) return true;
    }
    return false;
  };
  h.open(&s_main_sys_log);
  h.open(get_sys_log_menu());
  const int count = log_view_get_state().log_count;
  ASSERT_GE(count, 2);
  EXPECT_TRUE(u16_sys_log(log_view_cell_text(1, 1)) == u"Setup End (Local)");
  EXPECT_TRUE(u16_sys_log(log_view_cell_text(2, 1)) == u"Setup Start (Local)");
  char no[8];
  std::snprintf(no, sizeof no, "%4d", count);
  EXPECT_TRUE(u16_sys_log(log_view_cell_text(1, 0)) == wide(no));
  EXPECT_TRUE(time_ok(log_view_cell_text(1, 2))) << "row 1's time";
  ASSERT_EQ(write_syslog(SYSLOG_SETUP_START), 0);  // not shown until the next opening
  EXPECT_TRUE(u16_sys_log(log_view_cell_text(1, 1)) == u"Setup End (Local)");
  h.key(msg_key_menu);

  h.open(get_event_log_menu());
  EXPECT_GE(log_view_get_state().log_count, 2);
  EXPECT_TRUE(u16_sys_log(log_view_cell_text(1, 1)) == u"Alarm Detection Sensor[1]");
  EXPECT_TRUE(u16_sys_log(log_view_cell_text(2, 1)) == u"Video Loss CH[3]");
  EXPECT_TRUE(time_ok(log_view_cell_text(2, 2))) << "row 2's time";
  h.key(msg_key_menu);
  h.open(get_sys_log_menu());
  EXPECT_TRUE(u16_sys_log(log_view_cell_text(1, 1)) == u"Setup Start (Local)");
  h.key(msg_key_menu);
  close_log_dbs();
}

}  // namespace
