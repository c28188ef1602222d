// The calendar search screen: a channel area, a month calendar whose days
// with recordings are marked, the chosen day's time bar of half hours and
// the OK/Cancel buttons.  OK closes every screen and asks the player to
// play the chosen channels from the chosen half hour.
//
// Times are broken down and composed with UTC rules, as everywhere in the
// search screens: the day start, the slot hours and the month's first
// weekday.
#include "menu_search_calendar.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "menu_page.h"
#include "menu_search.h"
#include "menu_search_calendar_testing.h"
#include "menu_search_common.h"
#include "menu_setup.h"
#include "mid_fman_eve_list.h"
#include "mid_fman_search.h"
#include "mid_osg_bmp.h"
#include "mid_osg_draw.h"
#include "mid_osg_popup.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"
#include "plat_clock.h"
#include "play_search_msg.h"

namespace {

// These are the low DVR_CHANNELS bits. enter_channels tests only kLastChannel to decide whether
// the all button clears or sets them.
constexpr uint32_t kAllChannels = (1u << DVR_CHANNELS) - 1;
constexpr uint32_t kLastChannel = 1u << (DVR_CHANNELS - 1);
// The left arrow stops at January of this year.
constexpr int kFirstYear = 2000;
// One time-bar slot lasts this many seconds; CAL_SLOTS slots of it make up a day.
constexpr int kHalfHour = 1800;
constexpr int kTailSeconds = 5;  // the last seconds of a period not shown
constexpr int kFont = 1;

// ---- look ----
constexpr uint32_t kHeaderFill = 0x606EA1;
constexpr uint32_t kHeaderText = 0xBFC9EA;
constexpr uint32_t kDayFill = OSG_PAGE;  // a day with recordings
constexpr uint32_t kPlainFill = OSG_ITEM;
constexpr uint32_t kMonthFill = 0x465073;
constexpr uint32_t kMonthText = 0xCDCDCD;
constexpr uint32_t kChosenSlot = 0xBE1616;

// Each pitch is one pixel wider than its cell, which leaves a one-pixel gap. Channel buttons sit
// eight to a row.
constexpr int kDayW = 68, kDayH = 26, kDayPitchX = 69, kDayPitchY = 27;
constexpr int kChW = 60, kChH = 24, kChPitchX = 61, kChPitchY = 25;
// The all button spans both channel rows: two heights of 24 plus the gap give 49.
constexpr int kAllW = 51, kAllH = 49;
constexpr int kChAreaY = 76;  // below the top margin
constexpr int kMonthY = 130;
constexpr int kMonthH = 24;
constexpr int kHeaderY = 158;  // the weekday header; week rows follow on the day pitch
constexpr int kBarY = 361;
constexpr int kSlotY = 380;
constexpr int kSlotW = 12, kSlotH = 10;
// Pointers are drawn in the strip just below the slots. empty_time_bar clears that strip.
constexpr int kPointerY = kSlotY + kSlotH;
constexpr int kPointerH = 20;

const char* const kTimeBarBmp = "calendar_timebar.bmp";
const char* const kPointerPlain = "calendar_up_n.bmp";
const char* const kPointerCursor = "calendar_up_s.bmp";
const char* const kArrowBmp[2][2] = {{"calendar_left_n.bmp", "calendar_left_s.bmp"},
                                     {"calendar_right_n.bmp", "calendar_right_s.bmp"}};
const char* const kAllRightBmp = "all_right.bmp";
const char* const kSourceName = "menu_search_calendar.c";  // named in the bar's trace

const char16_t* const kWeekdays[7] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
const lang_text_row kSearching = lang_same_text(u"Now searching data...");

// ---- state ----
struct calendar_state {
  int now_year, now_month;
  int year, month;  // shown
  // first_weekday is a tm_wday (0 is Sunday). last_row and last_column give the cell of the
  // month's last day.
  int first_weekday, days, last_row, last_column;
  // The ticked day, or -1 for none.
  int selected;
  int row, column;
  uint32_t channels;
  // Entry d-1 tells whether day d has recordings.
  bool day_map[31];
  bool slots[CAL_SLOTS];
  // cursor is the slot the bar's pointer is on. chosen is the marked slot that OK plays from. A
  // chosen value of 0 is read as "none yet" by enter_time_bar.
  int cursor, chosen;
  // press_ok sends this array's address with the playback message. Because it is part of the
  // static state, it outlives that call.
  int32_t list[SEARCH_LIST_LEN];
};
calendar_state s{};
bmp_image* s_all_right = nullptr;
// This is non-null exactly while the wait popup is shown, so show and hide do nothing when
// repeated.
popup_rec* s_wait = nullptr;

button_rec s_buttons[2] = {};

const search_calendar_sources kRealSources = {get_record_calendar, get_day_periods};
// Tests redirect the queries here through search_calendar_set_sources.
const search_calendar_sources* s_sources = &kRealSources;

void enterfunc() {}
void exitfunc();
menu_desc s_screen = make_menu()
                         .buttons(s_buttons, 2)
                         .initfunc(search_calendar_initfunc)
                         .enterfunc(enterfunc)
                         .exitfunc(exitfunc)
                         .action(search_calendar_action)
                         .draw(draw_calendar_search_menu);

// ---- calendar arithmetic (UTC rules) ----
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// m must be 1..12. February gives 29 in a year divisible by 400 but 28 in a century year that is
// not.
int month_days(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}
// This gives midnight UTC of the day through timegm. Later code adds slot hours to it.
time_t day_start(int y, int m, int d) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = m - 1;
  t.tm_mday = d;
  return timegm(&t);
}
std::tm broken(time_t t) {
  std::tm out{};
  gmtime_r(&t, &out);
  return out;
}

// cell is the last day's index counted from the Sunday of the first week row. If day 1 is a
// Tuesday (2) and the month has 31 days, cell is 32, which puts the last day at row
// CAL_ROW_WEEK0+4, column 4.
void compute_month() {
  s.first_weekday = broken(day_start(s.year, s.month, 1)).tm_wday;
  s.days = month_days(s.year, s.month);
  const int cell = s.first_weekday + s.days - 1;
  s.last_row = CAL_ROW_WEEK0 + cell / 7;
  s.last_column = cell % 7;
}

// Cells before day 1 or after the month's end give values outside 1..days. With first_weekday 2,
// column 0 of the first week row gives -1 and column 2 gives 1.
int day_at(int row, int column) { return (row - CAL_ROW_WEEK0) * 7 + column - s.first_weekday + 1; }
bool valid_day(int d) { return d >= 1 && d <= s.days; }
bool has_rec(int d) { return valid_day(d) && s.day_map[d - 1]; }
int day_row(int d) { return CAL_ROW_WEEK0 + (d - 1 + s.first_weekday) / 7; }
int day_column(int d) { return (d - 1 + s.first_weekday) % 7; }
// Only rows up to the last day's row count as week rows, although six rows are drawn.
bool is_week_row(int row) { return row >= CAL_ROW_WEEK0 && row <= s.last_row; }
// The focus onto (row, column).
void focus_at(int row, int column) {
  s.row = row;
  s.column = column;
}

bool bar_has_data() {
  for (bool f : s.slots)
    if (f) return true;
  return false;
}
// OK is usable only when a day is ticked, at least one channel is chosen and the bar marks at
// least one slot.
bool playable() { return s.selected > 0 && s.channels != 0 && bar_has_data(); }

// ---- geometry ----
int L() { return osg_left_margin(); }
int T() { return osg_top_margin(); }
int W() { return osg_usable_width(); }
// The seven day pitches are centred in the usable width. The channel area centres the all button,
// a one-pixel gap and eight channel pitches.
int grid_x() { return L() + (W() - 7 * kDayPitchX) / 2; }
int row_y(int row) { return T() + kHeaderY + (row - CAL_ROW_HEADER) * kDayPitchY; }
int ch_area_x() { return L() + (W() - (kAllW + 1 + 8 * kChPitchX)) / 2; }

// The bitmap is read on every call. The width is 0 when it cannot be read.
int named_width(const char* name) {
  bmp_image* b = read_bmp(name);
  int w = 0;
  if (b != nullptr) bmp_get_size(&w, nullptr, b);
  bmp_free(b);
  return w;
}

// ---- the wait popup ----
}  // namespace

void show_search_wait_popup() {
  if (s_wait != nullptr) return;
  const char16_t* const lines[] = {lang_text(kSearching)};
  s_wait = popup_init(lines, 1, nullptr, POPUP_MESSAGE, -1);
}
void hide_search_wait_popup() {
  if (s_wait == nullptr) return;
  popup_close(s_wait);
  s_wait = nullptr;
}

namespace {

// ---- drawing: channels ----
void draw_all_button(bool focused) {
  const int x = ch_area_x(), y = T() + kChAreaY;
  osg_fill_rect(x, y, kAllW, kAllH, focused ? OSG_FOCUS : kPlainFill, 1);
  int tw = 0, th = 0;
  wtext_size(u"CH", kFont, &tw, &th);
  draw_wtext(x + 6, y + (kAllH - th) / 2, u"CH", focused ? OSG_PAGE : OSG_WHITE, 0, kFont, 2);
  if (s_all_right != nullptr) {
    int bw = 0, bh = 0;
    bmp_get_size(&bw, &bh, s_all_right);
    draw_bmp(x + 6 + tw + 2, y + (kAllH - bh) / 2, s_all_right);
  }
}
// Column 0 belongs to the all button, so channel n sits at column n%8+1. For example, n 10 is at
// row 1, column 3. The check at the right edge shows bit n of the chosen mask.
void draw_channel_button(int n, bool focused) {
  const int row = n / 8, column = n % 8 + 1;
  const int x = ch_area_x() + kAllW + 1 + (column - 1) * kChPitchX;
  const int y = T() + kChAreaY + row * kChPitchY;
  osg_fill_rect(x, y, kChW, kChH, focused ? OSG_FOCUS : kPlainFill, 1);
  char16_t label[SEARCH_CH_LABEL_LEN];
  search_channel_label(n, label);
  int tw = 0, th = 0;
  wtext_size(label, kFont, &tw, &th);
  draw_wtext(x + 2, y + (kChH - th) / 2, label, focused ? OSG_PAGE : OSG_WHITE, 0, kFont, 2);
  setup_draw_check(x + kChW - 17, y + 4, ((s.channels >> n) & 1) != 0);
}
void draw_channel_area() {
  if (search_one_channel()) return;
  // Rows 0 and 1 are the only rows at or above CAL_ROW_CH1, so the all button is focused from
  // either channel row.
  draw_all_button(s.row <= CAL_ROW_CH1 && s.column == 0);
  for (int n = 0; n < DVR_CHANNELS; ++n) draw_channel_button(n, s.row == n / 8 && s.column == n % 8 + 1);
}

// ---- drawing: month ----
void draw_arrow(int which, bool focused) {
  // The right arrow is aligned to the grid's right edge using the width of its plain bitmap.
  const int x = which == 0 ? grid_x() : grid_x() + 7 * kDayPitchX - 1 - named_width(kArrowBmp[1][0]);
  draw_bmp_file(x, T() + kMonthY + 2, kArrowBmp[which][focused ? 1 : 0]);
}
void draw_month_box() {
  const int x = grid_x() + 2 * kDayPitchX, w = 3 * kDayPitchX - 1;
  osg_fill_rect(x, T() + kMonthY, w, kMonthH, kMonthFill, 1);
  char text[24];
  // The modulo keeps the numbers within four and two digits, which keeps the text inside the
  // buffer.
  std::snprintf(text, sizeof text, "%04d    %02d", s.year % 10000, s.month % 100);
  draw_text_aligned(text, osg_rect{x, T() + kMonthY, w, kMonthH}, kMonthText, kFont, text_align(0, 0));
}
void draw_day_cell(int row, int column, bool focused) {
  const int x = grid_x() + column * kDayPitchX, y = row_y(row);
  const int d = day_at(row, column);
  const bool rec = has_rec(d);
  // The top line of a recorded day carries the record colour. For the fill, focus wins over the
  // record colour, and the record colour wins over the plain fill.
  osg_draw_line(x, y, kDayW, 0, rec ? kDayFill : OSG_WHITE);
  const uint32_t fill = focused ? OSG_FOCUS : rec ? kDayFill : kPlainFill;
  osg_fill_rect(x, y + 1, kDayW, kDayH - 1, fill, 1);
  // Cells before day 1 and after the last day get their fill but no number.
  if (!valid_day(d)) return;
  char text[4];
  std::snprintf(text, sizeof text, "%d", d % 100);
  draw_text_aligned(text, osg_rect{x, y, kDayW, kDayH}, focused ? OSG_PAGE : OSG_WHITE, kFont, text_align(0, 0));
  if (d == s.selected) setup_draw_check(x + kDayW - 20, y + 5, true);
}
// Six week rows whatever the month: the cells before day 1 and after the
// last day are drawn empty.
void draw_week_rows() {
  for (int row = CAL_ROW_WEEK0; row < CAL_ROW_WEEK0 + 6; ++row)
    for (int c = 0; c < 7; ++c) draw_day_cell(row, c, false);
}
void draw_month_area() {
  draw_arrow(0, false);
  draw_arrow(1, false);
  draw_month_box();
  for (int c = 0; c < 7; ++c) {
    const int x = grid_x() + c * kDayPitchX, y = row_y(CAL_ROW_HEADER);
    osg_fill_rect(x, y, kDayW, kDayH, kHeaderFill, 1);
    draw_wtext_aligned(kWeekdays[c], osg_rect{x, y, kDayW, kDayH}, kHeaderText, kFont, text_align(0, 0));
  }
  draw_week_rows();
}
// Every day with recordings in its colour (after the day map was read).
void draw_selected_day() {
  for (int d = 1; d <= s.days; ++d)
    if (s.day_map[d - 1]) draw_day_cell(day_row(d), day_column(d), s.row == day_row(d) && s.column == day_column(d));
}

// ---- the time bar ----
int bar_x() { return L() + (W() - named_width(kTimeBarBmp)) / 2; }
int slot_x(int slot) { return bar_x() + kSlotW * slot; }

// The pointer bitmap is centred on the slot's left edge.
void draw_pointer(int slot, bool cursor) {
  const char* name = cursor ? kPointerCursor : kPointerPlain;
  draw_bmp_file(slot_x(slot) - named_width(name) / 2, T() + kPointerY, name);
}

// This clears the pointer strip and redraws the bare bar bitmap. It resets cursor and chosen to 0
// but leaves the flags in s.slots untouched.
void empty_time_bar() {
  const int x = bar_x();
  osg_fill_rect(L(), T() + kPointerY, W(), kPointerH, OSG_BACKGROUND, 1);
  draw_bmp_file(x, T() + kBarY, kTimeBarBmp);
  s.cursor = 0;
  s.chosen = 0;
}

}  // namespace

// A marked cell gets the chosen colour and a pointer in its cursor form while the focus is on the
// bar. An unmarked cell gets an optional plain refill and a plain pointer. pointer_only skips the
// fills, which lets redraw_object move the cursor without repainting slots.
void draw_time_bar_cell(int slot, int refill, int marked, int pointer_only) {
  const bool focus = s.row == CAL_ROW_BAR;
  if (marked) {
    if (!pointer_only) osg_fill_rect(slot_x(slot), T() + kSlotY, kSlotW, kSlotH, kChosenSlot, 1);
    draw_pointer(slot, focus);
    return;
  }
  if (refill && !pointer_only) osg_fill_rect(slot_x(slot), T() + kSlotY, kSlotW, kSlotH, kPlainFill, 1);
  draw_pointer(slot, false);
}

namespace {

int first_data_slot() {
  for (int i = 0; i < CAL_SLOTS; ++i)
    if (s.slots[i]) return i;
  return -1;
}

// Only the first slot with data is drawn marked. This matches the slot enter_time_bar picks, since
// empty_time_bar has just reset chosen to 0.
void draw_time_bar() {
  empty_time_bar();
  const int first = first_data_slot();
  for (int i = 0; i < CAL_SLOTS; ++i) {
    if (!s.slots[i]) continue;
    if (i == first) {
      draw_time_bar_cell(i, 1, 1, 0);
    } else {
      draw_time_bar_cell(i, 1, 0, 0);
    }
  }
}

void rebuild_time_bar() {
  set_time_bar_info(s.channels);
  draw_time_bar();
}

// When chosen is 0, the cursor starts on the first slot with data, or on 0 if the bar is empty.
// Otherwise it resumes on the chosen slot.
void enter_time_bar() {
  focus_at(CAL_ROW_BAR, 0);
  s.cursor = s.chosen;
  if (s.cursor == 0) {
    const int f = first_data_slot();
    s.cursor = f < 0 ? 0 : f;
  }
  s.chosen = s.cursor;
}

// The search wraps around the day and skips slots without data; the cursor stays put if no other
// slot has any. From 47, a step of +1 reaches 0, and from 0 a step of -1 reaches 47.
void move_cursor(int step) {
  for (int k = 1; k < CAL_SLOTS; ++k) {
    const int i = ((s.cursor + step * k) % CAL_SLOTS + CAL_SLOTS) % CAL_SLOTS;
    if (s.slots[i]) {
      s.cursor = i;
      return;
    }
  }
}

void choose_cursor() {
  if (s.cursor == s.chosen) return;
  const int old = s.chosen;
  s.chosen = s.cursor;
  // The old slot is repainted plain only if it has data; a slot without data keeps the bar's own
  // look.
  if (s.slots[old]) draw_time_bar_cell(old, 1, 0, 0);
  draw_time_bar_cell(s.chosen, 1, 1, 0);
}

}  // namespace

// For each channel in the mask, the periods of the ticked day (or of day 1 when none is ticked)
// are queried, and every half-hour slot a period overlaps is flagged.
void set_time_bar_info(uint32_t mask) {
  const time_t start_of_day = day_start(s.year, s.month, s.selected < 1 ? 1 : s.selected);
  std::memset(s.slots, 0, sizeof s.slots);
  const time_t now = plat_time();
  for (int n = 0; n < DVR_CHANNELS; ++n) {
    if (((mask >> n) & 1) == 0) continue;
    const search_query q = {static_cast<uint32_t>(n), static_cast<uint32_t>(start_of_day), 0};
    eve_period* chain = nullptr;
    // On a failed query, whatever chain came back is still freed.
    if (s_sources->day_periods(&q, &chain) < 0) {
      free_period_list(chain);
      continue;  // this channel marks nothing
    }
    for (const eve_period* p = chain; p != nullptr; p = p->next) {
      long start = p->start, end = p->end;
      if (end == start) continue;
      // Periods longer than five seconds lose their last five. Shorter ones are dropped when they
      // start within the last five seconds of a half hour: a start at 10:29:57 leaves 3, so it is
      // skipped.
      if (end > start + kTailSeconds) {
        end -= kTailSeconds;
      } else if (kHalfHour - ((start % kHalfHour) + kHalfHour) % kHalfHour <= kTailSeconds) {
        continue;
      }
      const std::tm b = broken(static_cast<time_t>(start));
      // From 10:29 this gives slot 20, and from 10:30 it gives slot 21.
      const int first = 2 * b.tm_hour + (b.tm_min > 29 ? 1 : 0);
      // An end later than the clock is clamped to now, so no future slots are flagged.
      if (end > now) {
        std::printf("%s:%d end=%ld cur=%ld\n", kSourceName, __LINE__, end, static_cast<long>(now));
        end = now;
      }
      if (end < 0) {
        std::printf("%s:%d end=%ld cur=%ld\n", kSourceName, __LINE__, end, static_cast<long>(now));
        end = start;
      }
      const std::tm e = broken(static_cast<time_t>(end));
      // last is exclusive. A start at 10:29 with an end at 11:10 gives 23, so slots 20 to 22 are
      // flagged.
      const int last = 2 * e.tm_hour + (e.tm_min > 29 ? 2 : 1);
      // The first slot is flagged on its own. A period whose end breaks down to an earlier time of
      // day, as one running past midnight does, therefore still marks its start.
      if (first >= 0 && first < CAL_SLOTS) s.slots[first] = true;
      for (int i = first; i < last && i < CAL_SLOTS; ++i)
        if (i >= 0) s.slots[i] = true;
    }
    free_period_list(chain);
  }
  // This flushes the trace lines printed above.
  std::fflush(stdout);
}

namespace {

// The source fills one character per day, '1' marking recordings. The map is prefilled with '0',
// and a failed query resets it, so unreported days stay empty. In single-channel mode only channel
// 0 is asked for.
void set_date_info(int year, int month) {
  char map[32];
  std::memset(map, '0', sizeof map);
  const search_query q = {search_one_channel() ? 1u : kAllChannels, 0,
                          static_cast<uint32_t>(day_start(year, month, 1))};
  if (s_sources->record_calendar(&q, map) < 0) std::memset(map, '0', sizeof map);
  for (int i = 0; i < 31; ++i) s.day_map[i] = map[i] == '1';
}

// The wait popup covers only the query. Recorded days are drawn after it closes.
void read_days() {
  show_search_wait_popup();
  set_date_info(s.year, s.month);
  hide_search_wait_popup();
  draw_selected_day();
}

void refresh_year_mon_day() {
  compute_month();
  draw_month_area();
}

// The header and bar rows draw nothing here; redraw_object handles the bar's pointer itself.
void redraw_element(int row, int column, bool focused) {
  if (row == CAL_ROW_CH0 || row == CAL_ROW_CH1) {
    if (column == 0) {
      draw_all_button(focused);
    } else {
      draw_channel_button(row * 8 + column - 1, focused);
    }
  } else if (row == CAL_ROW_MONTH) {
    draw_arrow(column, focused);
  } else if (is_week_row(row)) {
    draw_day_cell(row, column, focused);
  } else if (row == CAL_ROW_BUTTONS) {
    menu_draw_button(&s_buttons[column], focused ? 1 : 0);
  }
}

// Redraws what a key changed: the old element plain, the new one focused.
void redraw_object(int old_row, int old_column, int old_cursor) {
  const bool moved = old_row != s.row || old_column != s.column;
  // A cursor that moves or is left behind has its pointer redrawn plain, but only on a slot with
  // data.
  if (old_row == CAL_ROW_BAR && (moved || old_cursor != s.cursor)) {
    if (s.slots[old_cursor]) draw_time_bar_cell(old_cursor, 0, 0, 1);
  }
  if (moved) redraw_element(old_row, old_column, false);
  if (s.row == CAL_ROW_BAR) {
    // The new cursor's pointer is drawn pointer-only, in its cursor form because the focus is on
    // the bar.
    if (moved || old_cursor != s.cursor) draw_time_bar_cell(s.cursor, 0, 1, 1);
  } else if (moved) {
    redraw_element(s.row, s.column, true);
  }
}

// The focus lands on OK when the screen is playable, otherwise on Cancel.
void to_buttons() { focus_at(CAL_ROW_BUTTONS, playable() ? 0 : 1); }
void to_arrow() { focus_at(CAL_ROW_MONTH, 0); }

// Moves the focus to the day at index d (1-based).
void focus_day(int d) { focus_at(day_row(d), day_column(d)); }

// Leaving the grid downwards reaches the bar only when playable, otherwise Cancel.
void last_row_down() {
  if (playable()) {
    enter_time_bar();
  } else {
    focus_at(CAL_ROW_BUTTONS, 1);
  }
}

// The values match the CAL_DIR constants, so get_search_next_day can cast its int argument.
enum class dir { left = CAL_DIR_LEFT, right = CAL_DIR_RIGHT, up = CAL_DIR_UP, down = CAL_DIR_DOWN };

}  // namespace

// The day rule: the focus in the grid rests on days with recordings.
void get_search_next_day(int direction) {
  // A recorded day keeps the focus. Left and right first search the row in the key's direction,
  // then wrap within the row; if the row has no recorded day, the focus stays where the key put
  // it.
  const dir how = static_cast<dir>(direction);
  const int d = day_at(s.row, s.column);
  if (has_rec(d)) return;
  const int row = s.row, column = s.column;
  switch (how) {
    case dir::left:
      for (int c = column - 1; c >= 0; --c)
        if (has_rec(day_at(row, c))) return focus_day(day_at(row, c));
      for (int c = 6; c > column; --c)
        if (has_rec(day_at(row, c))) return focus_day(day_at(row, c));
      return;
    case dir::right:
      for (int c = column + 1; c <= 6; ++c)
        if (has_rec(day_at(row, c))) return focus_day(day_at(row, c));
      for (int c = 0; c < column; ++c)
        if (has_rec(day_at(row, c))) return focus_day(day_at(row, c));
      return;
    // This searches backwards from the row's last cell, capped at the month's end, through earlier
    // rows. For example, with day 20 focused but empty, days 20 down to 1 are tried. If none has
    // recordings, the focus goes to the month arrows.
    case dir::up: {
      int from = day_at(row, 6);
      if (from > s.days) from = s.days;
      for (int i = from; i >= 1; --i)
        if (has_rec(i)) return focus_day(i);
      return to_arrow();
    }
    // This searches forwards from the focused day (or day 1 for a padding cell) to the month's
    // end. If none has recordings, the focus moves on past the last row.
    case dir::down: {
      int from = d < 1 ? 1 : d;
      for (int i = from; i <= s.days; ++i)
        if (has_rec(i)) return focus_day(i);
      focus_at(s.last_row, 0);
      return last_row_down();
    }
  }
}

namespace {

void day_rule(dir how) { get_search_next_day(static_cast<int>(how)); }

// From CH0, a channel button moves to the same column of CH1; the all button or CH1 moves to the
// arrows. Week rows enter the next row at column 0 and let the day rule search forwards. The check
// before the last-row branch keeps the last row going to the bar or buttons.
void key_down() {
  const int row = s.row;
  if (row == CAL_ROW_CH0 && s.column != 0) {
    s.row = CAL_ROW_CH1;
  } else if (row == CAL_ROW_CH0 || row == CAL_ROW_CH1) {
    to_arrow();
  } else if (row == CAL_ROW_MONTH) {
    focus_at(CAL_ROW_WEEK0, s.first_weekday);
    day_rule(dir::down);
  } else if (is_week_row(row) && row < s.last_row) {
    focus_at(row + 1, 0);
    day_rule(dir::down);
  } else if (row == s.last_row) {
    last_row_down();
  } else if (row == CAL_ROW_BAR) {
    focus_at(CAL_ROW_BUTTONS, 0);
  } else if (row == CAL_ROW_BUTTONS) {
    if (search_one_channel()) {
      to_arrow();
    } else {
      focus_at(CAL_ROW_CH0, 0);
    }
  }
}

void to_last_day_up() {
  focus_at(s.last_row, s.last_column);
  day_rule(dir::up);
}

// Up from CH0 wraps to the buttons. Up within the grid enters the row above at column 6, and the
// day rule searches backwards from there.
void key_up() {
  const int row = s.row;
  if (row == CAL_ROW_CH0) {
    to_buttons();
  } else if (row == CAL_ROW_CH1) {
    s.row = CAL_ROW_CH0;
  } else if (row == CAL_ROW_MONTH) {
    if (search_one_channel()) {
      to_buttons();
    } else {
      focus_at(CAL_ROW_CH0, 0);
    }
  } else if (row == CAL_ROW_WEEK0) {
    to_arrow();
  } else if (is_week_row(row)) {
    focus_at(row - 1, 6);
    if (s.row == CAL_ROW_WEEK0 && s.column < s.first_weekday) s.column = s.first_weekday;
    day_rule(dir::up);
  } else if (row == CAL_ROW_BAR) {
    to_last_day_up();
  } else if (row == CAL_ROW_BUTTONS) {
    // Up from the buttons goes to the bar when playable, otherwise to the last recorded day at or
    // before the month's end.
    if (playable()) {
      enter_time_bar();
    } else {
      to_last_day_up();
    }
  }
}

void key_side(int step) {
  const int row = s.row;
  const dir how = step < 0 ? dir::left : dir::right;
  if (row == CAL_ROW_CH0 || row == CAL_ROW_CH1) {
    // The channel rows cycle through nine columns: the all button and eight channels.
    s.column = (s.column + step + 9) % 9;
  } else if (row == CAL_ROW_MONTH) {
    s.column = 1 - s.column;
  } else if (row == CAL_ROW_WEEK0) {
    if (step < 0) {
      // In the first week row, the cells before day 1 are skipped. With first_weekday 3, left from
      // column 3 goes to 6, and right from 6 returns to 3.
      s.column = (s.column == s.first_weekday || s.column == 0) ? 6 : s.column - 1;
    } else {
      s.column = s.column == 6 ? s.first_weekday : s.column + 1;
    }
    day_rule(how);
  } else if (row == s.last_row) {
    if (step < 0) {
      // In the last row, the columns wrap between 0 and the last day's column.
      s.column = s.column == 0 ? s.last_column : s.column - 1;
    } else {
      s.column = s.column >= s.last_column ? 0 : s.column + 1;
    }
    day_rule(how);
  } else if (is_week_row(row)) {
    s.column = (s.column + step + 7) % 7;
    day_rule(how);
  } else if (row == CAL_ROW_BAR) {
    move_cursor(step);
  } else if (row == CAL_ROW_BUTTONS) {
    // OK is passed over until the screen is playable.
    const bool ok = playable();
    s.column = setup_step_place(s.column, 2, step, [ok](int c) { return c != 0 || ok; });
  }
}

// With no channels the bar is emptied. With channels and a ticked day it is queried again. With no
// ticked day it is left as it is.
void after_channels_changed() {
  if (s.channels == 0) {
    empty_time_bar();
  } else if (s.selected > 0) {
    rebuild_time_bar();
  }
}

void enter_channels() {
  if (s.column == 0) {
    // Only the last channel's bit decides: with it chosen, every channel is cleared; otherwise all
    // are chosen, even if some already were.
    s.channels = (s.channels & kLastChannel) != 0 ? 0 : kAllChannels;
    draw_channel_area();
  } else {
    const int n = s.row * 8 + s.column - 1;
    s.channels ^= 1u << n;
    draw_channel_button(n, true);
  }
  after_channels_changed();
}

void enter_arrow() {
  std::fprintf(stderr, "\n%s[%d] now_year=%d,hol_year=%d,now_mon=%d,hol_mon=%d\n", __func__, __LINE__, s.now_year,
               s.year, s.now_month, s.month);
  // Left stops at January of kFirstYear or earlier. Right stops at the clock's month as it was
  // when the screen opened.
  if (s.column == 0) {
    if (s.year < kFirstYear || (s.year == kFirstYear && s.month == 1)) {
      std::fprintf(stderr, "\n%s[%d] hol_year=%d\n", __func__, __LINE__, s.year);
      return;
    }
    // Stepping back from month 1 gives month 12 of the previous year; stepping forward from 12
    // gives 1 of the next.
    if (--s.month == 0) {
      s.month = 12;
      --s.year;
    }
  } else {
    if (s.year > s.now_year || (s.year == s.now_year && s.month >= s.now_month)) {
      std::fprintf(stderr, "\n%s[%d] hol_year=%d\n", __func__, __LINE__, s.year);
      return;
    }
    if (++s.month == 13) {
      s.month = 1;
      ++s.year;
    }
  }
  // A new month drops the tick, the day map and the bar, then queries the new month's days.
  s.selected = -1;
  std::memset(s.day_map, 0, sizeof s.day_map);
  refresh_year_mon_day();
  // refresh_year_mon_day draws both arrows plain, so the pressed arrow gets its focus back here.
  draw_arrow(s.column, true);
  empty_time_bar();
  read_days();
}

void enter_day() {
  const int d = day_at(s.row, s.column);
  if (!valid_day(d)) return;
  // Pressing the ticked day again unticks it and empties the bar.
  if (s.selected == d) {
    s.selected = -1;
    draw_day_cell(s.row, s.column, true);
    empty_time_bar();
    return;
  }
  const int old = s.selected;
  s.selected = d;
  if (old > 0) draw_day_cell(day_row(old), day_column(old), false);
  draw_day_cell(s.row, s.column, true);
  // Without channels there is nothing to query, so the bar stays empty.
  if (s.channels != 0) {
    rebuild_time_bar();
  } else {
    empty_time_bar();
  }
}

void press_ok() {
  // Slot 21 gives 10:30 of the ticked day; day 1 is used when none is ticked.
  const int hour = s.chosen / 2, minute = s.chosen % 2 ? 30 : 0;
  const time_t start = day_start(s.year, s.month, s.selected < 1 ? 1 : s.selected) + hour * 3600 + minute * 60;
  const int count = search_channel_list(s.channels, s.list);
  // The screens close before the request goes out. The list itself stays in s.
  menu_exit();
  send_message(msg_new_search, static_cast<uintptr_t>(static_cast<uint32_t>(start)), static_cast<uintptr_t>(count),
               reinterpret_cast<uintptr_t>(s.list), 0);
}

void key_enter() {
  if (s.row == CAL_ROW_CH0 || s.row == CAL_ROW_CH1) {
    enter_channels();
  } else if (s.row == CAL_ROW_MONTH) {
    enter_arrow();
  } else if (is_week_row(s.row)) {
    enter_day();
  } else if (s.row == CAL_ROW_BAR) {
    choose_cursor();
  } else if (s.row == CAL_ROW_BUTTONS) {
    if (s.column == 0) {
      press_ok();
    } else {
      menu_back();
    }
  }
}

// The wait popup and the all bitmap are released when the screen closes. initfunc loads the bitmap
// again.
void exitfunc() {
  hide_search_wait_popup();
  bmp_free(s_all_right);
  s_all_right = nullptr;
}

void set_texts() {
  s_screen.title = search_item_text(SEARCH_ITEM_CALENDAR);
  setup_place_buttons(s_buttons, 2);
}

}  // namespace

// Each open starts on the clock's month with no day ticked. Single-channel mode chooses channel 0
// and focuses the left arrow; otherwise no channel is chosen and the all button has the focus.
void search_calendar_initfunc() {
  setstat_search_menu_kind(0);
  set_texts();
  const std::tm now = broken(plat_time());
  s = calendar_state{};
  s.now_year = now.tm_year + 1900;
  s.now_month = now.tm_mon + 1;
  s.year = s.now_year;
  s.month = s.now_month;
  compute_month();
  if (search_one_channel()) {
    s.channels = 1;
    to_arrow();
  } else {
    s.channels = 0;
    focus_at(CAL_ROW_CH0, 0);
  }
  s.selected = -1;
  if (s_all_right == nullptr) s_all_right = read_bmp(kAllRightBmp);
}

// Every draw queries the day map again. In single-channel mode the left arrow is redrawn, focused
// when the focus is on it, because draw_month_area drew both arrows plain.
void draw_calendar_search_menu() {
  draw_channel_area();
  draw_month_area();
  empty_time_bar();
  read_days();
  if (search_one_channel()) draw_arrow(0, s.row == CAL_ROW_MONTH && s.column == 0);
}

int search_calendar_action(dvr_message* msg) {
  // The focus and cursor are kept from before the key, so redraw_object can repaint only what
  // changed.
  const int old_row = s.row, old_column = s.column, old_cursor = s.cursor;
  switch (msg->id) {
    case msg_key_search:
      menu_back();
      return 1;
    case msg_key_left:
      key_side(-1);
      break;
    case msg_key_right:
      key_side(1);
      break;
    case msg_key_up:
      key_up();
      break;
    case msg_key_down:
      key_down();
      break;
    case msg_key_enter:
      key_enter();
      // Enter can leave the screen through OK or Cancel; the redraw is then skipped.
      if (menu_get_current() != &s_screen) return 1;
      break;
    // Returning 0 leaves the message unhandled by this screen.
    default:
      return 0;
  }
  redraw_object(old_row, old_column, old_cursor);
  return 1;
}

menu_desc* get_search_calendar_menu() { return &s_screen; }

void search_calendar_set_sources(const search_calendar_sources* sources) {
  s_sources = sources != nullptr ? sources : &kRealSources;
}

search_calendar_view search_calendar_state() {
  search_calendar_view v{s.now_year,    s.now_month, s.year, s.month,  s.first_weekday, s.days, s.last_row,
                         s.last_column, s.selected,  s.row,  s.column, s.channels,      {},     {},
                         s.cursor,      s.chosen,    s.list};
  // The arrays cannot be brace-initialised from members, so they are copied in afterwards.
  std::memcpy(v.day_map, s.day_map, sizeof v.day_map);
  std::memcpy(v.slots, s.slots, sizeof v.slots);
  return v;
}

void search_calendar_plant(int year, int month, const bool day_map[31], int selected_day, uint32_t channels, int row,
                           int column, const bool slots[CAL_SLOTS]) {
  s.year = year;
  s.month = month;
  // The month layout is recomputed from the planted month, since the key rules depend on it. A
  // null slots argument leaves the bar flags as they were.
  compute_month();
  std::memcpy(s.day_map, day_map, sizeof s.day_map);
  s.selected = selected_day;
  s.channels = channels;
  s.row = row;
  s.column = column;
  if (slots != nullptr) std::memcpy(s.slots, slots, sizeof s.slots);
}
