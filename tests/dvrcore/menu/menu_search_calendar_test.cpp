// The calendar search in the screen harness over a fake record calendar and
// fake period lists: the half-hour rule of the time bar, the focus tables
// and the day rule, the channel choice, the month arrows, the cursor of the
// bar and the playback request OK sends.
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main_msg.h"
#include "menu_control.h"
#include "menu_search_calendar.h"
#include "menu_search_calendar_testing.h"
#include "mid_fman_eve_list.h"
#include "mid_fman_search.h"
#include "search_screen_fixture.h"
#include "test_screen_harness.h"

namespace {

// One recorded period for the fake list: `channel` is the 0-based index that `fake_periods`
// compares with `search_query::selection`, and start/end are UTC seconds, so at most the year 2038
// fits.
struct period {
  int channel;
  int32_t start, end;
};

// The fake calendar's state. `map` holds 31 '0'/'1' characters, one per day of the month. The two
// ask lists record every query, so tests can check which channels and days were requested.
struct fake_store_search_calendar {
  std::string map = std::string(31, '0');
  std::vector<period> periods;
  std::set<int> failing;  // channels whose period list fails
  std::vector<search_query> calendar_asks;
  std::vector<search_query> period_asks;
};
// The fakes are plain function pointers with no context argument, so they reach the current store
// through this pointer. The fixture sets it before installing the sources and clears it
// afterwards.
fake_store_search_calendar* g_store = nullptr;

// Copies the 31 day flags and writes a terminator at `map[31]`, so the caller's buffer must hold
// 32 bytes. It always reports success.
int fake_calendar(const search_query* q, char* map) {
  g_store->calendar_asks.push_back(*q);
  for (size_t i = 0; i < 31; ++i) map[i] = g_store->map[i];
  map[31] = 0;
  return 0;
}
// The chain is reset before the failure check, so a channel in `failing` yields -1 and an empty
// chain. Other channels get their periods in store order as a calloc'd singly linked list. Each
// node's `next` starts zeroed, which ends the chain.
int fake_periods(const search_query* q, eve_period** chain) {
  g_store->period_asks.push_back(*q);
  *chain = nullptr;
  if (g_store->failing.count(static_cast<int>(q->selection))) return -1;
  // `tail` always points at the link to fill next, so appending keeps the order of `store.periods`
  // without walking the list.
  eve_period** tail = chain;
  for (const period& p : g_store->periods) {
    if (p.channel != static_cast<int>(q->selection)) continue;
    auto* e = static_cast<eve_period*>(std::calloc(1, sizeof(eve_period)));
    e->channel = static_cast<uint32_t>(p.channel);
    e->start = p.start;
    e->end = p.end;
    e->mode = 'N';
    *tail = e;
    tail = &e->next;
  }
  return 0;
}
// Installed through `search_calendar_set_sources`, and reset to `nullptr` after each test.
const search_calendar_sources kFakesSearchCalendar = {fake_calendar, fake_periods};

// Days are 1-based, so day d sets character d-1. For example, `map_of({3, 17})` marks indexes 2
// and 16.
std::string map_of(std::initializer_list<int> days) {
  std::string m(31, '0');
  for (int d : days) m[d - 1] = '1';
  return m;
}
// Lists the half-hour slots the screen marked. Slot i starts at i × 30 minutes past midnight, so
// 10:00 is slot 20 and 23:40 falls in slot 47.
std::vector<int> slots_of(const search_calendar_view& v) {
  std::vector<int> out;
  for (int i = 0; i < CAL_SLOTS; ++i)
    if (v.slots[i]) out.push_back(i);
  return out;
}

// Every test starts at noon UTC on 20 August 2015. With that clock, August is the current month
// and the "next month" arrow is refused there.
class calendar : public ::testing::Test {
 protected:
  // `store` is declared before `h`, so it already exists when `g_store` takes its address. `h` is
  // destroyed first, while the fakes can still reach the store.
  explicit calendar(const screen_harness_options& o = screen_harness_options()) : h(o) {
    g_store = &store;
    search_calendar_set_sources(&kFakesSearchCalendar);
    // Today: 20 August 2015, noon.
    h.sandbox().fake_clock(utc(2015, 8, 20, 12));
  }
  // Unhooking the sources before clearing `g_store` keeps the screen from calling a fake that
  // would dereference a cleared pointer.
  ~calendar() override {
    search_calendar_set_sources(nullptr);
    g_store = nullptr;
  }
  // `handed()` drains the messages sent while opening, so later `handed()` calls see only what the
  // keys under test caused.
  void open() {
    h.open(get_search_calendar_menu());
    h.handed();
  }
  // Writes the screen's state directly instead of driving it with keys. It sets the shown month,
  // the day map, the selected day (-1 for none), the channel bit mask, the focus row/column and
  // the marked slots, so each table case starts from a known point.
  void plant(int y, int m, const std::string& map, int selected, uint32_t channels, int row, int column,
             const std::vector<int>& slots = {}) {
    bool days[31] = {};
    for (int i = 0; i < 31; ++i) days[i] = map[i] == '1';
    bool s[CAL_SLOTS] = {};
    for (int i : slots) s[i] = true;
    search_calendar_plant(y, m, days, selected, channels, row, column, s);
  }
  // Returns a snapshot; call it again after each key.
  search_calendar_view st() const { return search_calendar_state(); }

  fake_store_search_calendar store;
  screen_harness h;
};

// ---- the time bar's half-hour rule ----
TEST_F(calendar, SlotRuleMarksTheHalfHoursOfEveryChosenChannel) {
  // Midnight UTC of 3 August 2015. The `day` field of every period query must equal this value.
  const time_t day = utc(2015, 8, 3);
  auto at = [&](int hh, int mm, int ss) { return static_cast<int32_t>(day + hh * 3600 + mm * 60 + ss); };
  struct bar_case {
    const char* name;
    std::vector<period> periods;
    std::set<int> failing;
    uint32_t mask;
    time_t now;
    std::vector<int> want;
  };
  // A clock well after the tested day, so no period is cut short as still running.
  const time_t late = utc(2015, 8, 20, 12);
  // These cases show the slot rule. A period ending exactly at 10:30:00 marks only slot 20, but
  // ending at 10:30:06 also marks 21. Four seconds straddling 10:30 mark nothing. A period running
  // at 14:10 marks only up to slot 28, the current half hour. Mask 0x9 selects channels 0 and 3. A
  // failing list drops only its own channel.
  const std::vector<bar_case> cases = {
      {"10:00:00-10:30:00", {{0, at(10, 0, 0), at(10, 30, 0)}}, {}, 1, late, {20}},
      {"to 10:30:06", {{0, at(10, 0, 0), at(10, 30, 6)}}, {}, 1, late, {20, 21}},
      {"4 s from 10:29:57", {{0, at(10, 29, 57), at(10, 30, 1)}}, {}, 1, late, {}},
      {"4 s from 10:29:50", {{0, at(10, 29, 50), at(10, 29, 54)}}, {}, 1, late, {20}},
      {"zero length", {{0, at(10, 0, 0), at(10, 0, 0)}}, {}, 1, late, {}},
      {"running now", {{0, at(13, 0, 0), at(23, 0, 0)}}, {}, 1, day + 14 * 3600 + 600, {26, 27, 28}},
      {"from the day before", {{0, at(0, 0, 0), at(1, 10, 0)}}, {}, 1, late, {0, 1, 2}},
      {"union of two channels",
       {{0, at(10, 0, 0), at(10, 20, 0)}, {3, at(23, 40, 0), at(23, 59, 59)}},
       {},
       0x9,
       late,
       {20, 47}},
      {"channels outside the mask", {{1, at(10, 0, 0), at(10, 20, 0)}}, {}, 0x1, late, {}},
      {"a failing list marks nothing",
       {{0, at(6, 40, 0), at(6, 43, 0)}, {1, at(8, 0, 0), at(8, 3, 0)}},
       {1},
       0x3,
       late,
       {13}},
  };
  // The menu is opened once; each case replants the state and moves the clock before recomputing
  // the bar.
  open();
  for (const bar_case& c : cases) {
    SCOPED_TRACE(c.name);
    store.periods = c.periods;
    store.failing = c.failing;
    // Only this case's queries are checked below.
    store.period_asks.clear();
    h.sandbox().fake_clock(c.now);
    // Plants day 3 as selected with the case's channel mask, focused on the month arrows.
    plant(2015, 8, map_of({3}), 3, c.mask, CAL_ROW_MONTH, 0);
    set_time_bar_info(c.mask);
    EXPECT_EQ(slots_of(st()), c.want);
    // At least one period list must be asked for, and each query must name a channel inside the
    // mask.
    ASSERT_FALSE(store.period_asks.empty());
    for (const search_query& q : store.period_asks) {
      EXPECT_TRUE((c.mask >> q.selection) & 1);
      EXPECT_EQ(q.day, static_cast<uint32_t>(day));
    }
  }
}

// ---- focus tables ----
TEST_F(calendar, KeysMoveTheFocusByTheTablesAndTheDayRule) {
  // August 2015 begins on a Saturday: day d sits at row 4 + (d + 5) / 7,
  // column (d + 5) % 7; day 31 in row 9, column 1.  February 2015: 28 days
  // from a Sunday, four week rows (4 to 7).
  const std::string aug = map_of({3, 17, 20});
  // One key press from a planted state. Rows 0–1 hold the channel buttons, row 2 the month arrows,
  // rows 4–9 the week rows, row 10 the time bar and row 11 OK (column 0) and Cancel (column 1).
  // `selected`/`channels`/`slots` decide whether the screen is playable, which decides whether OK
  // or the bar can take the focus.
  struct key_case {
    const char* name;
    int month;
    std::string map;
    int selected;
    uint32_t channels;
    std::vector<int> slots;
    int row, column;
    uint32_t key;
    int want_row, want_column;
  };
  // Short names that keep the table rows on one line.
  const uint32_t D = msg_key_down, U = msg_key_up, Lk = msg_key_left, R = msg_key_right;
  // A traced example: with days 3, 17 and 20 recorded, RIGHT from day 18 (row 7, column 1) skips
  // empty day 19 and lands on day 20 at column 4. From day 20, RIGHT wraps within the row back to
  // day 17. DOWN from there finds no later recording day and goes to Cancel.
  const std::vector<key_case> cases = {
      {"CH down", 8, aug, -1, 0, {}, 0, 0, D, 2, 0},
      {"CH up, not playable", 8, aug, -1, 0, {}, 0, 0, U, 11, 1},
      {"CH up, playable", 8, aug, 17, 1, {20}, 0, 0, U, 11, 0},
      {"channel row 0 down", 8, aug, -1, 0, {}, 0, 3, D, 1, 3},
      {"channel row 0 up", 8, aug, -1, 0, {}, 0, 3, U, 11, 1},
      {"channel row 1 down", 8, aug, -1, 0, {}, 1, 3, D, 2, 0},
      {"channel row 1 up", 8, aug, -1, 0, {}, 1, 3, U, 0, 3},
      {"channel left wraps", 8, aug, -1, 0, {}, 0, 0, Lk, 0, 8},
      {"channel right wraps", 8, aug, -1, 0, {}, 1, 8, R, 1, 0},
      {"channel right", 8, aug, -1, 0, {}, 1, 5, R, 1, 6},
      {"arrow right", 8, aug, -1, 0, {}, 2, 0, R, 2, 1},
      {"arrow left", 8, aug, -1, 0, {}, 2, 1, Lk, 2, 0},
      {"arrow up", 8, aug, -1, 0, {}, 2, 1, U, 0, 0},
      {"arrow down: day 1, then day 3", 8, aug, -1, 0, {}, 2, 0, D, 5, 1},
      {"week down: day 9 -> 17", 8, aug, -1, 0, {}, 5, 1, D, 7, 1},
      {"week up: day 15 -> 3", 8, aug, -1, 0, {}, 7, 1, U, 5, 1},
      {"week up to the first row without days", 8, aug, -1, 0, {}, 5, 1, U, 2, 0},
      {"first week row up", 8, map_of({1}), -1, 0, {}, 4, 6, U, 2, 0},
      {"right: 18 -> 20", 8, aug, -1, 0, {}, 7, 1, R, 7, 4},
      {"right wraps in the row: 21 -> 17", 8, aug, -1, 0, {}, 7, 4, R, 7, 1},
      {"left wraps in the row: 16 -> 20", 8, aug, -1, 0, {}, 7, 1, Lk, 7, 4},
      {"first row left from day 1's column", 8, aug, -1, 0, {}, 4, 6, Lk, 4, 6},
      {"first row right from column 6", 8, aug, -1, 0, {}, 4, 6, R, 4, 6},
      {"last row right from the last day", 8, map_of({30}), -1, 0, {}, 9, 0, R, 9, 0},
      {"last row left from column 0", 8, map_of({31}), -1, 0, {}, 9, 0, Lk, 9, 1},
      {"last row down, not playable", 8, map_of({31}), -1, 0, {}, 9, 1, D, 11, 1},
      {"last row down, playable", 8, map_of({31}), 31, 1, {20}, 9, 1, D, 10, 0},
      {"last row up", 8, aug, -1, 0, {}, 9, 1, U, 7, 4},
      {"down through an empty grid to Cancel", 8, std::string(31, '0'), -1, 0, {}, 2, 0, D, 11, 1},
      {"down past the last day with recordings", 8, aug, -1, 0, {}, 7, 4, D, 11, 1},
      {"bar down", 8, aug, 17, 1, {20}, 10, 0, D, 11, 0},
      {"bar up: the last day, day rule up", 8, aug, 17, 1, {20}, 10, 0, U, 7, 4},
      {"buttons down", 8, aug, -1, 0, {}, 11, 1, D, 0, 0},
      {"buttons up, not playable", 8, aug, -1, 0, {}, 11, 1, U, 7, 4},
      {"buttons up, playable", 8, aug, 17, 1, {20}, 11, 0, U, 10, 0},
      {"buttons left, not playable", 8, aug, -1, 0, {}, 11, 1, Lk, 11, 1},
      {"buttons left, playable", 8, aug, 17, 1, {20}, 11, 1, Lk, 11, 0},
      {"a selected day without channels is not playable", 8, aug, 17, 0, {20}, 0, 0, U, 11, 1},
      {"February 2015: last week row 7 down to Cancel", 2, map_of({28}), -1, 0, {}, 7, 6, D, 11, 1},
      {"February 2015: last week row 7 down to the bar", 2, map_of({28}), 28, 2, {3}, 7, 6, D, 10, 0},
      {"February 2015: week row 6 down", 2, map_of({28}), -1, 0, {}, 6, 3, D, 7, 6},
      {"February 2015: buttons up", 2, map_of({28}), -1, 0, {}, 11, 1, U, 7, 6},
  };
  // One open serves every case, because `plant` resets the whole state.
  open();
  for (const key_case& c : cases) {
    SCOPED_TRACE(c.name);
    plant(2015, c.month, c.map, c.selected, c.channels, c.row, c.column, c.slots);
    h.key(c.key);
    EXPECT_EQ(st().row, c.want_row);
    EXPECT_EQ(st().column, c.want_column);
  }
  // February 2015 starts on Sunday (weekday 0) and ends on day 28 at row 7, column 6. The screen
  // derives these limits from the planted month alone.
  plant(2015, 2, map_of({28}), -1, 0, CAL_ROW_MONTH, 0);
  EXPECT_EQ(st().last_row, 7);
  EXPECT_EQ(st().last_column, 6);
  EXPECT_EQ(st().days, 28);
  EXPECT_EQ(st().first_weekday, 0);
}

// On opening, the calendar is asked once, for the first second of the current month with mask
// 0xFFFF (all 16 channels). The returned map fills `day_map`, which is indexed from day 1 at index
// 0.
TEST_F(calendar, OpensOnTheCurrentMonthWithEveryChannelsCalendar) {
  store.map = map_of({3, 17});
  open();
  const search_calendar_view v = st();
  EXPECT_EQ(v.shown_year, 2015);
  EXPECT_EQ(v.shown_month, 8);
  EXPECT_EQ(v.row, 0);
  EXPECT_EQ(v.column, 0);
  EXPECT_EQ(v.channels, 0u);
  EXPECT_EQ(v.selected_day, -1);
  EXPECT_TRUE(v.day_map[2]);
  EXPECT_TRUE(v.day_map[16]);
  EXPECT_FALSE(v.day_map[0]);
  ASSERT_EQ(store.calendar_asks.size(), 1u);
  EXPECT_EQ(store.calendar_asks[0].selection, 0xFFFFu);
  EXPECT_EQ(store.calendar_asks[0].time, static_cast<uint32_t>(utc(2015, 8, 1)));
  // Unused keys and the MENU key are not taken.
  dvr_message m = {msg_key_menu, 0, 0, 0};
  EXPECT_EQ(get_search_calendar_menu()->action(&m), 0);
  m.id = msg_key_down;
  EXPECT_EQ(get_search_calendar_menu()->action(&m), 1);
}

// The CH button sits at (0,0) and is also reached at (1,0). With bit 15 (CH 16) set, ENTER clears
// the mask; otherwise it sets all 16 bits, even from 0x7FFF. Row 1, column c toggles CH 8+c, so
// column 4 is bit 11, and a second ENTER clears it again.
TEST_F(calendar, TheChButtonClearsAfterCh16AndOtherwiseChoosesAll) {
  open();
  plant(2015, 8, map_of({3}), -1, 0x8000, 0, 0);
  h.key(msg_key_enter);
  EXPECT_EQ(st().channels, 0u);
  plant(2015, 8, map_of({3}), -1, 0x7FFF, 1, 0);
  h.key(msg_key_enter);
  EXPECT_EQ(st().channels, 0xFFFFu);
  plant(2015, 8, map_of({3}), -1, 0, 1, 4);
  h.key(msg_key_enter);
  EXPECT_EQ(st().channels, 1u << 11);
  h.key(msg_key_enter);
  EXPECT_EQ(st().channels, 0u);
}

// From the CH button, DOWN reaches column 0 (previous month) of the arrow row; RIGHT goes to
// column 1 (next month). Next is refused while the current month is shown, which the unchanged ask
// count proves. A successful move keeps the focus on the arrow and asks for the new month's
// calendar.
TEST_F(calendar, MonthArrowsStopAtJanuary2000AndTheCurrentMonth) {
  store.map = map_of({5});
  open();
  h.key(msg_key_down);  // the previous month arrow
  ASSERT_EQ(st().row, CAL_ROW_MONTH);
  h.key(msg_key_right);
  h.key(msg_key_enter);  // next: refused on the current month
  EXPECT_EQ(st().shown_month, 8);
  EXPECT_EQ(store.calendar_asks.size(), 1u);
  h.key(msg_key_left);
  store.map = map_of({9});
  h.key(msg_key_enter);
  EXPECT_EQ(st().shown_month, 7);
  EXPECT_EQ(st().row, CAL_ROW_MONTH);
  EXPECT_EQ(st().column, 0);
  ASSERT_EQ(store.calendar_asks.size(), 2u);
  EXPECT_EQ(store.calendar_asks[1].time, static_cast<uint32_t>(utc(2015, 7, 1)));
  EXPECT_TRUE(st().day_map[8]);
  EXPECT_FALSE(st().day_map[4]);
  // January 2000 refuses; February 2000 goes back to it.
  plant(2000, 2, map_of({}), -1, 0, CAL_ROW_MONTH, 0);
  h.key(msg_key_enter);
  EXPECT_EQ(st().shown_year, 2000);
  EXPECT_EQ(st().shown_month, 1);
  h.key(msg_key_enter);
  EXPECT_EQ(st().shown_month, 1);
  // Across the year boundary forwards.
  plant(2014, 12, map_of({}), 4, 1, CAL_ROW_MONTH, 1);
  h.key(msg_key_enter);
  EXPECT_EQ(st().shown_year, 2015);
  EXPECT_EQ(st().shown_month, 1);
  EXPECT_EQ(st().selected_day, -1);
}

// The recording on channel 0 at 06:40–06:43 falls in slot 13. The one on channel 1 at 15:00–15:02
// falls in slot 30.
TEST_F(calendar, TheBarCursorTakesTheFirstRecordingAndWraps) {
  store.map = map_of({17});
  const time_t day = utc(2015, 8, 17);
  store.periods = {{0, static_cast<int32_t>(day + 6 * 3600 + 40 * 60), static_cast<int32_t>(day + 6 * 3600 + 43 * 60)},
                   {1, static_cast<int32_t>(day + 15 * 3600), static_cast<int32_t>(day + 15 * 3600 + 120)}};
  open();
  // From an empty mask, the CH button chooses all 16 channels.
  h.key(msg_key_enter);  // CH: all 16
  h.key(msg_key_down);   // arrow
  h.key(msg_key_down);   // day 17
  ASSERT_EQ(st().row, 7);
  h.key(msg_key_enter);
  EXPECT_EQ(st().selected_day, 17);
  EXPECT_EQ(slots_of(st()), (std::vector<int>{13, 30}));
  // `chosen` stays 0 until the focus enters the bar.
  EXPECT_EQ(st().chosen, 0);
  // Row 7 is not the last week row (9): DOWN goes on to the last row, then
  // to the bar.
  while (st().row != CAL_ROW_BAR && st().row != CAL_ROW_BUTTONS) h.key(msg_key_down);
  ASSERT_EQ(st().row, CAL_ROW_BAR);
  // Entering the bar puts both the cursor and the chosen slot on the first marked slot. LEFT/RIGHT
  // then move only the cursor between marked slots, wrapping at either end. ENTER copies the
  // cursor into `chosen`.
  EXPECT_EQ(st().cursor, 13);
  EXPECT_EQ(st().chosen, 13);
  h.key(msg_key_right);
  EXPECT_EQ(st().cursor, 30);
  EXPECT_EQ(st().chosen, 13);
  h.key(msg_key_right);
  EXPECT_EQ(st().cursor, 13);
  h.key(msg_key_left);
  EXPECT_EQ(st().cursor, 30);
  h.key(msg_key_enter);
  EXPECT_EQ(st().chosen, 30);
  // Only one slot with recordings: LEFT stays.
  plant(2015, 8, map_of({17}), 17, 1, CAL_ROW_BAR, 0, {13});
  h.key(msg_key_right);
  EXPECT_EQ(st().cursor, 13);
  h.key(msg_key_left);
  EXPECT_EQ(st().cursor, 13);
  h.key(msg_key_right);
  EXPECT_EQ(st().cursor, 13);
}

// The one recording is on channel index 1 (CH 2) at 10:00 for three minutes, so it marks slot 20.
// Pass 0 leaves the bar alone, so the start time stays midnight; pass 1 enters it, so 10:00 is
// chosen.
TEST_F(calendar, OkPlaysTheChosenChannelsFromTheChosenHalfHour) {
  store.map = map_of({3, 17, 20});
  const time_t day = utc(2015, 8, 3);
  store.periods = {{1, static_cast<int32_t>(day + 10 * 3600), static_cast<int32_t>(day + 10 * 3600 + 180)}};
  for (int with_bar = 0; with_bar < 2; ++with_bar) {
    SCOPED_TRACE(with_bar ? "the bar entered" : "the bar untouched");
    // Each pass reopens the menu, which starts on the CH button with no channels chosen.
    open();
    // CH 2, CH 5, CH 9.
    h.key(msg_key_right);
    h.key(msg_key_right);
    h.key(msg_key_enter);
    for (int i = 0; i < 3; ++i) h.key(msg_key_right);
    h.key(msg_key_enter);
    h.key(msg_key_down);
    for (int i = 0; i < 4; ++i) h.key(msg_key_left);
    // Row 1, column 1 is CH 9. Together with CH 2 and CH 5 this gives bits 1, 4 and 8.
    ASSERT_EQ(st().row, 1);
    ASSERT_EQ(st().column, 1);
    h.key(msg_key_enter);
    EXPECT_EQ(st().channels, (1u << 1) | (1u << 4) | (1u << 8));
    h.key(msg_key_down);  // arrow
    h.key(msg_key_down);  // day 3
    ASSERT_EQ(st().row, 5);
    h.key(msg_key_enter);
    EXPECT_EQ(slots_of(st()), std::vector<int>{20});
    if (with_bar) {
      while (st().row != CAL_ROW_BAR) h.key(msg_key_down);
      EXPECT_EQ(st().chosen, 20);
      h.key(msg_key_down);  // OK
    } else {
      // From day 3 (row 5), UP reaches the arrows and then the CH button. From the CH button, UP
      // wraps to OK because a day with marked slots is selected.
      h.key(msg_key_up);  // arrow
      h.key(msg_key_up);  // CH
      h.key(msg_key_up);  // buttons: OK, the screen is playable
    }
    ASSERT_EQ(st().row, CAL_ROW_BUTTONS);
    ASSERT_EQ(st().column, 0);
    // Drains earlier messages so that `sent` holds only what OK causes.
    h.handed();
    h.key(msg_key_enter);
    // OK closes the screen after sending the request.
    EXPECT_EQ(h.current(), nullptr);
    const std::vector<dvr_message> sent = h.handed();
    const dvr_message* play = nullptr;
    for (const dvr_message& m : sent)
      if (m.id == msg_new_search) play = &m;
    ASSERT_NE(play, nullptr);
    // `p1` is the selected day's midnight plus the chosen slot × 1800 seconds. For example, slot
    // 20 gives 36000 seconds, 10:00. Without the bar the slot is 0, so the value is midnight.
    EXPECT_EQ(play->p1, static_cast<uintptr_t>(day + (with_bar ? 10 * 3600 : 0)));
    // `p2` counts the chosen channels. `p3` points at 16 int32 entries, where entry i is i for a
    // chosen channel and -1 otherwise.
    EXPECT_EQ(play->p2, 3u);
    const auto* list = reinterpret_cast<const int32_t*>(play->p3);
    const std::vector<int32_t> got(list, list + 16);
    EXPECT_EQ(got, (std::vector<int32_t>{-1, 1, -1, -1, 4, -1, -1, -1, 8, -1, -1, -1, -1, -1, -1, -1}));
  }
}

// Runs the same screen with the harness's one-channel options.
class calendar_one_channel : public calendar {
 protected:
  calendar_one_channel() : calendar(one_channel_options()) {}
};

// With one channel, the screen opens on the month arrow with bit 0 preset. The calendar is asked
// with mask 1, and every period query names channel 0 alone. UP from the arrow wraps to Cancel
// while nothing is selected, but to OK once day 17 is selected.
TEST_F(calendar_one_channel, StartsOnTheArrowAndAsksForChannel0Alone) {
  store.map = map_of({17});
  const time_t day = utc(2015, 8, 17);
  store.periods = {{0, static_cast<int32_t>(day + 6 * 3600 + 40 * 60), static_cast<int32_t>(day + 6 * 3600 + 43 * 60)}};
  open();
  EXPECT_EQ(st().row, CAL_ROW_MONTH);
  EXPECT_EQ(st().column, 0);
  EXPECT_EQ(st().channels, 1u);
  ASSERT_EQ(store.calendar_asks.size(), 1u);
  EXPECT_EQ(store.calendar_asks[0].selection, 1u);
  h.key(msg_key_up);
  EXPECT_EQ(st().row, CAL_ROW_BUTTONS);
  EXPECT_EQ(st().column, 1);
  h.key(msg_key_down);  // back to the arrow
  EXPECT_EQ(st().row, CAL_ROW_MONTH);
  h.key(msg_key_down);  // day 17
  h.key(msg_key_enter);
  EXPECT_EQ(slots_of(st()), std::vector<int>{13});
  for (const search_query& q : store.period_asks) EXPECT_EQ(q.selection, 0u);
  while (st().row != CAL_ROW_MONTH) h.key(msg_key_up);
  h.key(msg_key_up);
  EXPECT_EQ(st().row, CAL_ROW_BUTTONS);
  EXPECT_EQ(st().column, 0);
}

// ---- the six week rows of every month ----

// The grid's top-left corner: the first pixel of the weekday header's fill.
bool grid_origin(const std::vector<uint8_t>& px, int width, int height, int* x0, int* y0) {
  // Scans row by row, so the first match is the topmost, then leftmost, pixel of the header
  // colour. It returns false when the colour never appears, and the caller's assert stops there.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (pixel_at(px, width, x, y) == 0x606EA1) {
        *x0 = x;
        *y0 = y;
        return true;
      }
  return false;
}

// A month of four or five weeks still shows six week rows: the cells
// before day 1 and after the last day are empty cells (0x6A82D0 under a
// white line), opened on that month or reached from a six-week one.
TEST_F(calendar, ShortMonthsShowSixWeekRowsOfEmptyCells) {
  // `first_weekday` is day 1's column (0 = Sunday).
  struct month {
    int year, month, first_weekday, days;
    bool by_arrow;  // reached from the month after it (a six-week month)
  };
  const month months[] = {
      {2015, 2, 0, 28, false},  // four weeks
      {2015, 7, 3, 31, false},  // five weeks
      {2015, 7, 3, 31, true},   // five weeks, after August's six
  };
  for (const month& m : months) {
    SCOPED_TRACE(std::to_string(m.year) + "-" + std::to_string(m.month) + (m.by_arrow ? " by the arrow" : ""));
    // Only day 5 has recordings, so exactly one cell per month gets the recording colour.
    store.map = map_of({5});
    // Closes the previous pass's screen so that `open` starts fresh on the new clock.
    if (h.current() != nullptr) menu_exit();
    if (m.by_arrow) {
      // With the clock in the next month, the current month is that one. The previous-month arrow
      // then brings the screen back to `m.month` from a six-week month's layout.
      h.sandbox().fake_clock(utc(m.year, m.month + 1, 20, 12));
      open();
      h.key(msg_key_down);  // the previous month arrow
      ASSERT_EQ(st().row, CAL_ROW_MONTH);
      h.key(msg_key_enter);
    } else {
      h.sandbox().fake_clock(utc(m.year, m.month, 20, 12));
      open();
    }
    ASSERT_EQ(st().shown_month, m.month);
    const std::vector<uint8_t> px = h.pixels();
    const int width = h.options().width;
    int hx = 0, hy = 0;
    ASSERT_TRUE(grid_origin(px, width, h.height(), &hx, &hy));
    // All six week rows are checked, whatever the month's length. Row r sits 27 × (r+1) pixels
    // below the header and column c sits 69 × c to the right. For example, in July 2015 (first
    // weekday 3) row 1, column 0 is day 5.
    for (int r = 0; r < 6; ++r)
      for (int c = 0; c < 7; ++c) {
        // d ≤ 0 or d > `days` is an empty cell, and it must look like a day without recordings.
        const int d = r * 7 + c - m.first_weekday + 1;
        const int x = hx + 69 * c, y = hy + 27 * (r + 1);
        // Each cell is checked at its top line (y) and at two fill pixels, near its top-left and
        // bottom-right corners.
        const bool rec = d == 5;
        SCOPED_TRACE("week row " + std::to_string(r + 1) + ", column " + std::to_string(c));
        EXPECT_EQ(pixel_at(px, width, x + 1, y), rec ? 0x142869u : 0xFFFFFFu);
        EXPECT_EQ(pixel_at(px, width, x + 67, y), rec ? 0x142869u : 0xFFFFFFu);
        EXPECT_EQ(pixel_at(px, width, x + 1, y + 2), rec ? 0x142869u : 0x6A82D0u);
        EXPECT_EQ(pixel_at(px, width, x + 67, y + 25), rec ? 0x142869u : 0x6A82D0u);
      }
  }
}

// ---- the picture, in the three screen modes ----
TEST(calendar_picture, GridBarAndButtonsInEveryScreenMode) {
  // `left`/`top` are where the picture's origin lies in each mode, matching the offsets used for
  // the bar position below.
  struct mode {
    int width, height, left, top;
  };
  const mode modes[] = {{720, 480, 0, 0}, {800, 600, 40, 30}, {640, 480, 0, 0}};
  for (const mode& m : modes) {
    SCOPED_TRACE(std::to_string(m.width) + "x" + std::to_string(m.height));
    // Each mode gets its own store and harness. `g_store` is set before the harness opens the
    // screen.
    fake_store_search_calendar store;
    store.map = map_of({3, 17});
    const time_t day = utc(2015, 8, 3);
    store.periods = {{0, static_cast<int32_t>(day + 10 * 3600), static_cast<int32_t>(day + 10 * 3600 + 180)}};
    g_store = &store;
    screen_harness_options o;
    o.width = m.width;
    o.height = m.height;
    {
      screen_harness h(o);
      search_calendar_set_sources(&kFakesSearchCalendar);
      h.sandbox().fake_clock(utc(2015, 8, 20, 12));
      h.open(get_search_calendar_menu());
      // CH 1, then day 3.
      h.key(msg_key_right);
      h.key(msg_key_enter);
      h.key(msg_key_down);
      h.key(msg_key_down);
      h.key(msg_key_down);
      h.key(msg_key_enter);
      ASSERT_EQ(search_calendar_state().selected_day, 3);
      const std::vector<uint8_t> px = h.pixels();
      // The pixel buffer is 3 bytes (RGB) per pixel.
      ASSERT_EQ(px.size(), static_cast<size_t>(m.width) * m.height * 3);
      // The grid is found by its weekday header's fill: the top-left pixel
      // of that colour.
      int hx = -1, hy = -1;
      // The `hy < 0` test ends the outer loop once `break` has left the inner one at the first
      // match.
      for (int y = 0; y < m.height && hy < 0; ++y)
        for (int x = 0; x < m.width; ++x)
          if (pixel_at(px, m.width, x, y) == 0x606EA1) {
            hx = x;
            hy = y;
            break;
          }
      ASSERT_GE(hx, m.left);
      // Each weekday header is 68 pixels wide (offsets 0–67), with a different colour at offset
      // 68.
      for (int c = 0; c < 7; ++c) {
        EXPECT_EQ(pixel_at(px, m.width, hx + 69 * c + 1, hy + 1), 0x606EA1u) << "header " << c;
        EXPECT_EQ(pixel_at(px, m.width, hx + 69 * c + 67, hy + 25), 0x606EA1u) << "header " << c;
        EXPECT_NE(pixel_at(px, m.width, hx + 69 * c + 68, hy + 1), 0x606EA1u) << "header gap " << c;
      }
      // August 2015: Saturday the 1st, 31 days, six week rows.
      for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 7; ++c) {
          // August 2015 starts in column 6, so row 0, column 6 is day 1.
          const int d = r * 7 + c - 6 + 1;
          const int x = hx + 69 * c, y = hy + 27 * (r + 1);
          const bool rec = d == 3 || d == 17;
          // The selected day 3 has its own fill colour, which wins over its recording colour. Day
          // 17 shows the recording colour; every other cell, including empty ones, shows the plain
          // cell fill.
          const uint32_t fill = d == 3 ? 0xF1DEA5 : rec ? 0x142869 : 0x6A82D0;
          SCOPED_TRACE("day " + std::to_string(d));
          EXPECT_EQ(pixel_at(px, m.width, x + 1, y + 2), fill);
          EXPECT_EQ(pixel_at(px, m.width, x + 67, y + 25), fill);
          EXPECT_EQ(pixel_at(px, m.width, x + 1, y), rec ? 0x142869u : 0xFFFFFFu);
          if (!rec) {
            // Only non-recording cells check that the column after the 68-pixel cell is not the
            // fill.
            EXPECT_NE(pixel_at(px, m.width, x + 68, y + 2), fill);
          }
        }
      // The time bar: 600 wide centred in the usable width; slot 20 (10:00),
      // the first with recordings, red; its neighbours show the bar picture.
      const int usable = m.width < 720 ? m.width : 720;
      const int bar_x = m.left + (usable - 600) / 2;
      const int slot_y = m.top + 380;
      // Slots are 12 pixels apart. Slot 20 (10:00) is checked at its first pixel and at 11 pixels
      // right and 9 down.
      EXPECT_EQ(pixel_at(px, m.width, bar_x + 12 * 20, slot_y), 0xBE1616u);
      EXPECT_EQ(pixel_at(px, m.width, bar_x + 12 * 20 + 11, slot_y + 9), 0xBE1616u);
      for (int s : {19, 21, 0, 47}) {
        const uint32_t p = pixel_at(px, m.width, bar_x + 12 * s + 5, slot_y + 5);
        EXPECT_NE(p, 0xBE1616u) << "slot " << s;
        EXPECT_NE(p, 0x6A82D0u) << "slot " << s;
      }
      // Saves a picture per mode; only a non-empty result is required.
      EXPECT_FALSE(h.shot("calendar_" + std::to_string(m.width)).empty());
      // Entering the bar changes the pointer under slot 20 only.
      while (search_calendar_state().row != CAL_ROW_BAR) h.key(msg_key_down);
      const std::vector<uint8_t> after = h.pixels();
      int changed = 0, outside = 0;
      for (int y = slot_y + 10; y < slot_y + 30; ++y)
        for (int x = m.left; x < m.left + usable; ++x) {
          if (pixel_at(px, m.width, x, y) == pixel_at(after, m.width, x, y)) continue;
          ++changed;
          // A change more than 12 pixels from slot 20's left edge counts as outside the pointer's
          // area.
          if (x < bar_x + 12 * 20 - 12 || x > bar_x + 12 * 20 + 12) ++outside;
        }
      EXPECT_GT(changed, 0);
      EXPECT_EQ(outside, 0);
      h.shot("calendar_bar_" + std::to_string(m.width));
      // Unhooks the sources while the harness still exists, before `g_store` is cleared.
      search_calendar_set_sources(nullptr);
    }
    g_store = nullptr;
  }
}

}  // namespace
