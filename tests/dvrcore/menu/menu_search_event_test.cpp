// The event search in the screen harness over fake period lists: paging
// newest first with the scroll bar's thumb, the focus moves, the exclusive
// marks and Start's reach, the playback request and the return flag, the
// loaded channel and the microcontroller's 0x2F command.
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "menu_search.h"
#include "menu_search_event.h"
#include "menu_search_event_testing.h"
#include "menu_search_testing.h"
#include "mid_fman_eve_files.h"
#include "mid_fman_eve_list.h"
#include "mid_fman_search.h"
#include "search_screen_fixture.h"
#include "test_screen_harness.h"

namespace {

constexpr int32_t kBase = 1426240800;  // 13 March 2015 10:00:00 UTC

struct fake_store_search_event {
  std::map<int, int> counts;  // channel -> periods
  bool fail = false;
  std::vector<uint32_t> asked;
};
fake_store_search_event* g_store_search_event = nullptr;

int32_t start_of(int channel, int i) { return kBase + channel * 100000 + i * 600; }

int fake_periods_search_event(const search_query* q, eve_period** chain) {
  g_store_search_event->asked.push_back(q->selection);
  *chain = nullptr;
  if (g_store_search_event->fail) return -1;
  const int ch = static_cast<int>(q->selection);
  const int n = g_store_search_event->counts.count(ch) ? g_store_search_event->counts[ch] : 0;
  const char modes[] = "NSAMVx";
  eve_period** tail = chain;
  for (int i = 0; i < n; ++i) {
    auto* e = static_cast<eve_period*>(std::calloc(1, sizeof(eve_period)));
    e->channel = static_cast<uint32_t>(ch);
    e->start = start_of(ch, i);
    e->end = e->start + 300;
    e->mode = static_cast<uint8_t>(modes[i % 6]);
    *tail = e;
    tail = &e->next;
  }
  return 0;
}

int fake_time_total_search_event(const record_time_request*, record_time_row*, int32_t) { return 0; }
const search_menu_sources kMenuFakes = {fake_time_total_search_event, no_backup_devices, no_backup_files,
                                        no_play_osd_redraw};

class event_search : public ::testing::Test {
 protected:
  explicit event_search(const screen_harness_options& o = screen_harness_options()) : h(o) {
    g_store_search_event = &store;
    search_event_set_source(fake_periods_search_event);
    search_menu_reset();
    search_menu_set_sources(&kMenuFakes);
    setstat_search_menu_kind(0);
  }
  ~event_search() override {
    search_event_set_source(nullptr);
    search_menu_reset();
    search_menu_set_sources(nullptr);
    setstat_search_menu_kind(0);
    g_store_search_event = nullptr;
  }
  void open() {
    h.open(get_search_event_menu());
    h.handed();
  }
  search_event_view st() const { return search_event_state(); }
  // Periods (1-based numbers) shown in event rows 1 to 8; 0 for an empty row.
  std::vector<int> shown() const {
    std::vector<int> out;
    for (int r = 1; r <= 8; ++r) out.push_back(search_event_row_index(r) + 1);
    return out;
  }
  // Loads channel `ch` from the opening focus (CH 1) and leaves the focus
  // on the buttons (First).
  void load(int ch) {
    while (st().ch_row != ch / 8) h.key(msg_key_down);
    while (st().ch_col != ch % 8 + 1) h.key(msg_key_right);
    h.key(msg_key_enter);
    ASSERT_EQ(st().loaded, ch);
    while (st().ch_row >= 0) h.key(msg_key_up);
  }
  void to_button(int b) {
    while (st().row != EV_ROW_BUTTONS || st().ch_row >= 0) h.key(msg_key_up);
    while (st().button != b) h.key(msg_key_right);
  }
  void press(int b) {
    to_button(b);
    h.key(msg_key_enter);
  }

  fake_store_search_event store;
  screen_harness h;
};

std::vector<int> numbers(int from, int to) {
  std::vector<int> out;
  for (int n = from; n >= to && out.size() < 8; --n) out.push_back(n);
  while (out.size() < 8) out.push_back(0);
  return out;
}

TEST(event_type, LettersNameTheirRecordMode) {
  const std::vector<std::pair<uint8_t, std::string>> cases = {
      {'N', "  Normal Recording"}, {'S', "  Sched. Recording"}, {'A', "  Alarm Recording"}, {'M', "  Motion Recording"},
      {'V', "  VLoss Recording"},  {'?', "  Not Defined"},      {0, "  Not Defined"},       {'n', "  Not Defined"}};
  for (const auto& c : cases) EXPECT_EQ(event_type_text(c.first), c.second) << int(c.first);
}

TEST_F(event_search, OpensOnCh1WithNothingLoadedAndSendsThe2fCommand) {
  h.frames();
  open();
  EXPECT_EQ(st().loaded, -1);
  EXPECT_EQ(st().ch_row, 0);
  EXPECT_EQ(st().ch_col, 1);
  EXPECT_EQ(st().n, 0);
  std::vector<std::string> frames = h.frames();
  bool on = false;
  for (const std::string& f : frames) on = on || f.rfind("2f 01", 0) == 0;
  EXPECT_TRUE(on) << testing::PrintToString(frames);
  EXPECT_TRUE(store.asked.empty());
  // MENU is not used; SEARCH goes back (opened by the harness: the live view).
  dvr_message m = {msg_key_menu, 0, 0, 0};
  EXPECT_EQ(get_search_event_menu()->action(&m), 0);
  h.key(msg_key_search);
  EXPECT_EQ(h.current(), nullptr);
  frames = h.frames();
  bool off = false;
  for (const std::string& f : frames) off = off || f.rfind("2f 00", 0) == 0;
  EXPECT_TRUE(off) << testing::PrintToString(frames);
}

TEST_F(event_search, PagesRunNewestFirstWithTheThumbOnTheCurrentPage) {
  struct step {
    int button;  // -1: the load itself
    std::vector<int> rows;
    int thumb;  // -1: not checked
  };
  struct paging_case {
    int n;
    std::vector<step> steps;
  };
  const std::vector<paging_case> cases = {
      {20,
       {{-1, numbers(20, 13), 0},
        {EV_BTN_PREV, numbers(12, 5), 82},
        {EV_BTN_PREV, numbers(4, 1), 164},
        {EV_BTN_PREV, numbers(4, 1), 164},  // the oldest page: nothing changes
        {EV_BTN_NEXT, numbers(12, 5), 82},
        {EV_BTN_NEXT, numbers(20, 13), 0},
        {EV_BTN_NEXT, numbers(20, 13), 0},  // the newest page: nothing changes
        {EV_BTN_FIRST, numbers(4, 1), 164},
        {EV_BTN_LAST, numbers(20, 13), 0}}},
      {16, {{-1, numbers(16, 9), 0}, {EV_BTN_FIRST, numbers(8, 1), 123}, {EV_BTN_NEXT, numbers(16, 9), 0}}},
      {3, {{-1, numbers(3, 1), 0}, {EV_BTN_FIRST, numbers(3, 1), 0}, {EV_BTN_PREV, numbers(3, 1), 0}}},
      {0,
       {{-1, numbers(0, 1), 0},
        {EV_BTN_FIRST, numbers(0, 1), 0},
        {EV_BTN_PREV, numbers(0, 1), 0},
        {EV_BTN_NEXT, numbers(0, 1), 0},
        {EV_BTN_LAST, numbers(0, 1), 0}}},
  };
  for (const paging_case& c : cases) {
    SCOPED_TRACE("N = " + std::to_string(c.n));
    store.counts = {{0, c.n}};
    open();
    load(0);
    for (const step& s : c.steps) {
      SCOPED_TRACE("button " + std::to_string(s.button));
      if (s.button >= 0) press(s.button);
      EXPECT_EQ(shown(), s.rows);
      EXPECT_EQ(st().row, EV_ROW_BUTTONS);  // paging keeps the focus on the button
      EXPECT_EQ(st().page_empty, c.n == 0);
      int offset = -1, height = -1;
      search_event_thumb(&offset, &height);
      EXPECT_EQ(offset, s.thumb);
      if (c.n == 20) {
        EXPECT_EQ(height, 82);
      }
    }
    EXPECT_EQ(st().top >= 0 && st().top <= c.n, true);
    h.key(msg_key_search);
  }
}

TEST_F(event_search, FocusWalksTheRowsThatShowPeriods) {
  store.counts = {{0, 3}, {1, 0}};
  open();
  h.key(msg_key_up);  // CH 1 row 0 -> the buttons
  EXPECT_EQ(st().row, EV_ROW_BUTTONS);
  EXPECT_EQ(st().button, EV_BTN_FIRST);
  h.key(msg_key_up);  // nothing loaded: channel row 1, same column
  EXPECT_EQ(st().ch_row, 1);
  h.key(msg_key_up);
  EXPECT_EQ(st().ch_row, 0);
  h.key(msg_key_enter);  // CH 1, three periods
  h.key(msg_key_down);
  h.key(msg_key_down);  // loaded, page not empty: event row 1
  EXPECT_EQ(st().ch_row, -1);
  EXPECT_EQ(st().row, 1);
  h.key(msg_key_down);
  h.key(msg_key_down);
  EXPECT_EQ(st().row, 3);
  h.key(msg_key_down);  // row 4 shows nothing: the buttons, First
  EXPECT_EQ(st().row, EV_ROW_BUTTONS);
  EXPECT_EQ(st().button, EV_BTN_FIRST);
  h.key(msg_key_right);
  h.key(msg_key_up);  // the last row that shows a period
  EXPECT_EQ(st().row, 3);
  h.key(msg_key_left);  // not used on the rows
  EXPECT_EQ(st().row, 3);
  h.key(msg_key_up);
  h.key(msg_key_up);
  h.key(msg_key_up);  // from row 1 to the loaded channel's button
  EXPECT_EQ(st().ch_row, 0);
  EXPECT_EQ(st().ch_col, 1);
  // LEFT and RIGHT wrap over the eight columns.
  h.key(msg_key_left);
  EXPECT_EQ(st().ch_col, 8);
  h.key(msg_key_right);
  EXPECT_EQ(st().ch_col, 1);
  // CH 2 has no periods: the focus never enters the rows.
  h.key(msg_key_right);
  h.key(msg_key_enter);
  EXPECT_TRUE(st().page_empty);
  h.key(msg_key_down);
  h.key(msg_key_down);
  EXPECT_EQ(st().row, EV_ROW_BUTTONS);
  EXPECT_EQ(st().ch_row, -1);
  h.key(msg_key_up);
  EXPECT_EQ(st().ch_row, 1);
  EXPECT_EQ(st().ch_col, 2);
  h.key(msg_key_search);
}

TEST_F(event_search, MarksAreExclusiveAndStartNeedsOne) {
  store.counts = {{0, 5}};
  open();
  load(0);
  h.key(msg_key_up);  // row 5 (period 1)
  EXPECT_EQ(st().row, 5);
  h.key(msg_key_up);  // row 4 (period 2)
  h.key(msg_key_enter);
  EXPECT_EQ(st().marked, 1);
  h.key(msg_key_up);
  h.key(msg_key_enter);  // period 3: period 2's mark goes
  EXPECT_EQ(st().marked, 2);
  EXPECT_TRUE(st().any_marked);
  to_button(EV_BTN_LAST);
  h.key(msg_key_right);
  EXPECT_EQ(st().button, EV_BTN_START);
  h.key(msg_key_right);
  EXPECT_EQ(st().button, EV_BTN_CANCEL);
  h.key(msg_key_left);
  EXPECT_EQ(st().button, EV_BTN_START);
  // ENTER again on the marked period clears it; Start is out of reach.
  h.key(msg_key_up);
  h.key(msg_key_up);
  EXPECT_EQ(st().row, 4);  // up from the buttons lands on row 5, then 4
  h.key(msg_key_up);
  EXPECT_EQ(st().row, 3);
  h.key(msg_key_enter);
  EXPECT_EQ(st().marked, -1);
  EXPECT_FALSE(st().any_marked);
  to_button(EV_BTN_LAST);
  h.key(msg_key_right);
  EXPECT_EQ(st().button, EV_BTN_CANCEL);
  h.key(msg_key_left);
  EXPECT_EQ(st().button, EV_BTN_LAST);
  h.key(msg_key_right);
  h.key(msg_key_right);
  EXPECT_EQ(st().button, EV_BTN_FIRST);
  h.key(msg_key_left);
  EXPECT_EQ(st().button, EV_BTN_CANCEL);
  h.key(msg_key_search);
}

TEST_F(event_search, StartPlaysTheLoadedChannelAndSearchThenReopensTheSearchMenu) {
  store.counts = {{4, 3}, {8, 12}};
  open();
  load(4);
  EXPECT_EQ(st().n, 3);
  load(8);
  EXPECT_EQ(st().n, 12);
  EXPECT_EQ(store.asked, (std::vector<uint32_t>{4, 8}));
  ASSERT_EQ(st().row, EV_ROW_BUTTONS);
  const std::vector<uint8_t> px = h.pixels();
  // Only CH 9 shows as loaded; CH 5 is a plain button again.
  const int bx = h.left() + 63, by = h.top() + 85;
  EXPECT_EQ(pixel_at(px, 720, bx + 72 * 0 + 2, by + 21 + 2), 0x142869u);  // CH 9
  EXPECT_EQ(pixel_at(px, 720, bx + 72 * 4 + 2, by + 2), 0x465073u);       // CH 5
  EXPECT_EQ(pixel_at(px, 720, bx + 72 * 0 + 2, by + 2), 0x465073u);       // CH 1
  h.key(msg_key_up);                                                      // row 8 (period 5)
  while (st().row != 2) h.key(msg_key_up);
  h.key(msg_key_enter);  // the second newest, period 11
  EXPECT_EQ(st().marked, 10);
  to_button(EV_BTN_LAST);
  h.key(msg_key_right);
  ASSERT_EQ(st().button, EV_BTN_START);
  h.handed();
  h.frames();
  h.key(msg_key_enter);
  EXPECT_EQ(h.current(), nullptr);
  EXPECT_EQ(getstat_search_menu_kind(), 1);
  const dvr_message* play = nullptr;
  const std::vector<dvr_message> sent = h.handed();
  for (const dvr_message& m : sent)
    if (m.id == msg_new_search) play = &m;
  ASSERT_NE(play, nullptr);
  EXPECT_EQ(play->p1, static_cast<uintptr_t>(start_of(8, 10)));
  EXPECT_EQ(play->p2, 1u);
  const auto* list = reinterpret_cast<const int32_t*>(play->p3);
  EXPECT_EQ(std::vector<int32_t>(list, list + 16),
            (std::vector<int32_t>{-1, -1, -1, -1, -1, -1, -1, -1, 8, -1, -1, -1, -1, -1, -1, -1}));
  bool off = false;
  for (const std::string& f : h.frames()) off = off || f.rfind("2f 00", 0) == 0;
  EXPECT_TRUE(off);

  // Reopened with the flag at 1 (as the controller does over playback):
  // SEARCH opens the search menu as a new screen.
  open();
  h.frames();
  h.key(msg_key_search);
  EXPECT_EQ(h.current(), get_search_menu());
  off = false;
  for (const std::string& f : h.frames()) off = off || f.rfind("2f 00", 0) == 0;
  EXPECT_TRUE(off);
  EXPECT_EQ(getstat_search_menu_kind(), 0);  // the search menu clears it
}

TEST_F(event_search, CancelGoesBackAndSetsTheReturnFlag) {
  h.open(get_search_menu());
  h.open(get_search_event_menu());
  press(EV_BTN_CANCEL);
  EXPECT_EQ(h.current(), get_search_menu());
  EXPECT_EQ(getstat_search_menu_kind(), 1);
  // SEARCH with the flag at 0 goes back as well.
  setstat_search_menu_kind(0);
  h.open(get_search_event_menu());
  h.key(msg_key_search);
  EXPECT_EQ(h.current(), get_search_menu());
  EXPECT_EQ(getstat_search_menu_kind(), 0);
}

TEST_F(event_search, AFailingListLoadsNothing) {
  store.fail = true;
  open();
  h.key(msg_key_enter);
  EXPECT_EQ(st().loaded, 0);
  EXPECT_EQ(st().n, 0);
  EXPECT_TRUE(st().page_empty);
  h.key(msg_key_down);
  h.key(msg_key_down);
  EXPECT_EQ(st().row, EV_ROW_BUTTONS);
  h.key(msg_key_search);
}

class event_search_one : public event_search {
 protected:
  event_search_one() : event_search(one_channel_options()) {}
};

TEST_F(event_search_one, WithoutPeriodsTheFocusStaysOnTheButtons) {
  open();
  EXPECT_EQ(store.asked, std::vector<uint32_t>{0});
  EXPECT_EQ(get_search_event_menu()->title, std::u16string(u"Event"));
  EXPECT_EQ(st().row, EV_ROW_BUTTONS);
  EXPECT_EQ(st().ch_row, -1);
  h.key(msg_key_up);
  EXPECT_EQ(st().row, EV_ROW_BUTTONS);
  h.key(msg_key_down);
  EXPECT_EQ(st().row, EV_ROW_BUTTONS);
  EXPECT_EQ(st().ch_row, -1);
  h.key(msg_key_search);
}

TEST_F(event_search_one, ChannelOneIsLoadedAtOnce) {
  store.counts = {{0, 10}};
  open();
  EXPECT_EQ(st().loaded, 0);
  EXPECT_EQ(st().row, 1);
  EXPECT_EQ(shown(), numbers(10, 3));
  h.key(msg_key_up);  // row 1 -> the buttons, First
  EXPECT_EQ(st().row, EV_ROW_BUTTONS);
  EXPECT_EQ(st().button, EV_BTN_FIRST);
  h.key(msg_key_enter);  // First: periods 2 and 1
  EXPECT_EQ(shown(), numbers(2, 1));
  h.key(msg_key_up);  // the last row that shows a period
  EXPECT_EQ(st().row, 2);
  h.key(msg_key_down);  // row 3 shows nothing: the buttons
  EXPECT_EQ(st().row, EV_ROW_BUTTONS);
  h.key(msg_key_down);
  EXPECT_EQ(st().row, 1);
  h.key(msg_key_search);
}

}  // namespace

namespace {

// The picture in three screen modes: channel buttons on their pitch (CH 1
// loaded), the header and event rows 31 lines apart from 127 below the top
// margin, and the scroll bar's thumb on the newest of three pages.
TEST(event_search_picture, ButtonsRowsAndThumbInEveryScreenMode) {
  struct mode {
    int width, height, standard, left, top, table_x;
  };
  const mode modes[] = {{720, 480, 0, 0, 0, 63}, {800, 600, 1, 40, 30, 63}, {640, 480, 0, 0, 0, 23}};
  for (const mode& m : modes) {
    SCOPED_TRACE(std::to_string(m.width));
    fake_store_search_event store;
    store.counts = {{0, 20}};
    g_store_search_event = &store;
    screen_harness_options o;
    o.width = m.width;
    o.height = m.height;
    o.standard = m.standard;
    {
      screen_harness h(o);
      getconf_system_ptr()->video_std = m.standard;  // the layout follows the settings' standard
      search_event_set_source(fake_periods_search_event);
      h.open(get_search_event_menu());
      h.key(msg_key_enter);  // CH 1
      h.key(msg_key_down);   // CH 9: CH 1 shows as loaded
      h.key(msg_key_down);   // event row 1
      ASSERT_EQ(search_event_state().row, 1);
      const std::vector<uint8_t> px = h.pixels();
      auto at = [&](int x, int y) { return pixel_at(px, m.width, x, y); };
      const int ch_y = m.top + (m.standard == 0 ? 85 : 90), ch_pitch = m.standard == 0 ? 21 : 17;
      const int ch_h = m.standard == 0 ? 20 : 16;
      const int x = m.table_x + m.left;
      EXPECT_EQ(at(x + 1, ch_y + 1), 0x142869u);  // CH 1, loaded
      EXPECT_EQ(at(x + 70, ch_y + ch_h - 1), 0x142869u);
      EXPECT_NE(at(x + 71, ch_y + 1), 0x142869u);                     // the pitch gap
      EXPECT_EQ(at(x + 72 + 1, ch_y + 1), 0x465073u);                 // CH 2
      EXPECT_EQ(at(x + 72 * 7 + 1, ch_y + ch_pitch + 1), 0x465073u);  // CH 16
      const int t = m.top + 127;
      EXPECT_EQ(at(x + 2, t + 5), 0x606EA1u);                   // header, No.
      EXPECT_EQ(at(x + 100 + 250 + 5, t + 5), 0x6A82D0u);       // header, Event Mode
      EXPECT_EQ(at(x + 100 + 250 + 5, t + 31 + 5), 0xF1DEA5u);  // row 1 focused
      EXPECT_EQ(at(x + 100 + 250 + 5, t + 2 * 31 + 5), 0x6A82D0u);
      EXPECT_EQ(at(x + 100 + 250 + 5, t + 8 * 31 + 5), 0x6A82D0u);
      // Scroll bar: three pages, thumb 82 high at the track's top.
      const int sx = x + 560 + 8;
      EXPECT_EQ(at(sx, t + 16), 0x999999u);
      EXPECT_EQ(at(sx, t + 16 + 81), 0x999999u);
      EXPECT_EQ(at(sx, t + 16 + 82), 0xF0F0F0u);
      EXPECT_EQ(at(sx, t + 16 + 245), 0xF0F0F0u);
      EXPECT_FALSE(h.shot("event_search_" + std::to_string(m.width)).empty());
      h.key(msg_key_search);
      search_event_set_source(nullptr);
    }
    g_store_search_event = nullptr;
  }
}

}  // namespace
