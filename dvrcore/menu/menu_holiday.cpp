// The Holiday Setup screen: the month header with its arrows, the weekday
// names and six calendar weeks of the shown month (of the current year),
// then OK and Cancel.  A day is marked when its fixed date or its weekday
// rule is set in the working tables; ENTER on a day opens a popup of one or
// two tick lines that edit them.
#include "menu_holiday.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysconf_update.h"
#include "menu_holiday_testing.h"
#include "menu_page.h"
#include "menu_setup.h"
#include "mid_osg_bmp.h"
#include "mid_osg_draw.h"
#include "mid_osg_popup.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"
#include "mid_util_string.h"
#include "plat_clock.h"

namespace {

constexpr int kMonths = 12;
constexpr int kWeeks = 5;
constexpr int kWeekdays = 7;
constexpr int kMaxDays = 31;
constexpr int kFebruary = 2;
constexpr int kFebruaryShown = 29;  // February always shows its 29th
constexpr int kLastWeekRow = HOLIDAY_ROW_WEEK0 + 5;
constexpr int kTitleEntry = 18;
constexpr int kFont = 1;
constexpr int kPopupWidth = 240;
constexpr int kPopupColumn = kPopupWidth - 40;  // the table popup adds 20 on each side
constexpr uint32_t kBitDate = 1;                // popup result: fixed date
constexpr uint32_t kBitRule = 2;                // popup result: weekday rule

// ---- cached bitmaps ----
constexpr int kLeftPlain = 62;   // "calendar_left_n.bmp"
constexpr int kLeftFocus = 63;   // "calendar_left_s.bmp"
constexpr int kRightPlain = 64;  // "calendar_right_n.bmp"
constexpr int kRightFocus = 65;  // "calendar_right_s.bmp"

// ---- look ----
constexpr uint32_t kMonthFill = 0x465073;
constexpr uint32_t kMonthText = 0xCDCDCD;
constexpr uint32_t kWeekdayFill = 0x606EA1;
constexpr uint32_t kWeekdayText = 0xBFC9EA;
constexpr uint32_t kFocusFill = 0xF1DEA5;
constexpr uint32_t kFocusText = 0x142869;
constexpr uint32_t kHolidayFill = 0x142869;
constexpr uint32_t kPlainFill = 0x6A82D0;
constexpr uint32_t kWhite = 0xFFFFFF;

// ---- geometry (from the left margin, + 40 wide; from the top margin) ----
constexpr int kWideShift = 40;
constexpr int kGridX = 76, kHeaderY = 120, kHeaderH = 24, kHeaderW = 482;
constexpr int kCellY = 145, kCellW = 68, kCellH = 26, kCellFill = 25, kPitchX = 69, kPitchY = 27;

const char16_t* const kMonthNames[kMonths] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                              u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
const char16_t* const kWeekdayNames[kWeekdays] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
const char16_t* const kOrdinals[4] = {u"1st", u"2nd", u"3rd", u"4th"};

// ---- state ----
uint8_t s_dates[kMonths][kMaxDays];
uint8_t s_weeks[kMonths][kWeeks][kWeekdays];
struct calendar_state {
  int year, month;
  int first_weekday, days, last_row, last_column;
  uint8_t marks[kMaxDays];
  int day, week, weekday, last;  // the selected day
  int row, column;
};
calendar_state s{};
popup_rec* s_popup = nullptr;
uint32_t s_bits = 0;
int s_popup_lines = 0;
char16_t s_line[2][48];
const char16_t* s_line_ptrs[2] = {s_line[0], s_line[1]};
table_popup_desc s_popup_desc = {};
int s_arrow_w = 0;

button_rec s_buttons[2] = {};

void initfunc();
void nothing() {}
int action(dvr_message* msg);
void draw();
menu_desc s_screen = make_menu()
                         .page_bitmap(0)
                         .title_icon(SETUP_ICON_RECORD_SCHEDULE)
                         .buttons(s_buttons, 2)
                         .initfunc(initfunc)
                         .enterfunc(nothing)
                         .exitfunc(nothing)
                         .action(action)
                         .draw(draw);

// ---- calendar ----
int month_index() { return s.month - 1; }
int day_at(int row, int column) { return (row - HOLIDAY_ROW_WEEK0) * kWeekdays + column - s.first_weekday + 1; }
bool valid_day(int d) { return d >= 1 && d <= s.days; }

bool day_marked(int d) {
  if (s_dates[month_index()][d - 1] != 0) return true;
  int week = 0, weekday = 0;
  get_week_of_month(s.year, s.month, d, &week, &weekday, nullptr);
  return s_weeks[month_index()][week][weekday] != 0;
}

void compute_month() {
  s.first_weekday = month_first_weekday(s.year, s.month);
  s.days = s.month == kFebruary ? kFebruaryShown : days_in_month(s.year, s.month);
  s.last_row = (s.days - 1 + s.first_weekday) / kWeekdays + HOLIDAY_ROW_WEEK0;
  s.last_column = (s.days - 1 + s.first_weekday) % kWeekdays;
  std::memset(s.marks, 0, sizeof s.marks);
  for (int d = 1; d <= s.days; ++d) s.marks[d - 1] = day_marked(d) ? 1 : 0;
}

// ---- geometry ----
int X0() { return osg_left_margin() + (osg_usable_width() >= 720 ? kWideShift : 0); }
int T() { return osg_top_margin(); }
int cell_x(int column) { return X0() + kGridX + kPitchX * column; }
int cell_y(int row) { return T() + kCellY + kPitchY * (row - 1); }
int label_w() { return kHeaderW - 2 * s_arrow_w; }

// ---- drawing ----
void draw_arrow(int which, bool focused) {
  const int x = which == 0 ? X0() + kGridX : X0() + kGridX + s_arrow_w + label_w();
  const int number = which == 0 ? (focused ? kLeftFocus : kLeftPlain) : (focused ? kRightFocus : kRightPlain);
  draw_cached_bmp(x, T() + kHeaderY, number);
}

void draw_month_label() {
  const osg_rect r{X0() + kGridX + s_arrow_w, T() + kHeaderY, label_w(), kHeaderH};
  osg_fill_rect(r.x, r.y, r.width, r.height, kMonthFill, 1);
  draw_wtext_aligned(kMonthNames[month_index()], r, kMonthText, kFont, text_align(0, 0));
}

void draw_weekday_row() {
  for (int c = 0; c < kWeekdays; ++c) {
    const int x = cell_x(c), y = cell_y(HOLIDAY_ROW_WEEKDAYS);
    osg_fill_rect(x, y, kCellW, kCellH, kWeekdayFill, 1);
    draw_wtext_aligned(kWeekdayNames[c], osg_rect{x, y, kCellW, kCellH}, kWeekdayText, kFont, text_align(0, 0));
  }
}

void draw_day_cell(int row, int column, bool focused) {
  const int x = cell_x(column), y = cell_y(row);
  const int d = day_at(row, column);
  const bool holiday = valid_day(d) && s.marks[d - 1] != 0;
  osg_draw_line(x, y, kCellW, 0, holiday && !focused ? kHolidayFill : kWhite);
  osg_fill_rect(x, y + 1, kCellW, kCellFill, focused ? kFocusFill : holiday ? kHolidayFill : kPlainFill, 1);
  if (!valid_day(d)) return;
  char text[4];
  std::snprintf(text, sizeof text, "%d", d % 100);
  draw_text_aligned(text, osg_rect{x, y + 1, kCellW, kCellFill}, focused ? kFocusText : kWhite, kFont,
                    text_align(0, 0));
}

bool focused_at(int row, int column) { return s.row == row && s.column == column; }

void draw_weeks() {
  for (int row = HOLIDAY_ROW_WEEK0; row <= kLastWeekRow; ++row)
    for (int c = 0; c < kWeekdays; ++c) draw_day_cell(row, c, focused_at(row, c));
}

void draw_element(int row, int column, bool focused) {
  if (row == HOLIDAY_ROW_MONTH) {
    draw_arrow(column, focused);
  } else if (row == HOLIDAY_ROW_BUTTONS) {
    menu_draw_button(&s_buttons[column], focused ? 1 : 0);
  } else if (row >= HOLIDAY_ROW_WEEK0) {
    draw_day_cell(row, column, focused);
  }
}

void draw() {
  draw_arrow(0, focused_at(HOLIDAY_ROW_MONTH, 0));
  draw_arrow(1, focused_at(HOLIDAY_ROW_MONTH, 1));
  draw_month_label();
  draw_weekday_row();
  draw_weeks();
  if (s.row == HOLIDAY_ROW_BUTTONS) menu_draw_button(&s_buttons[s.column], 1);
}

// ---- lifecycle ----
void initfunc() {
  {
    std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
    const schedule_conf* live = getconf_schedule_ptr();
    std::memcpy(s_dates, live->holiday_date, sizeof s_dates);
    std::memcpy(s_weeks, live->holiday_week, sizeof s_weeks);
  }
  cur_lang = getconf_system_ptr()->m_date_time.lang;
  s_screen.title = setup_title(kTitleEntry);
  setup_place_buttons(s_buttons, 2);
  s_arrow_w = 0;
  cached_bmp_size(&s_arrow_w, nullptr, kLeftPlain);
  const time_t now = plat_time();
  struct tm tm;
  localtime_r(&now, &tm);
  s.year = tm.tm_year + 1900;
  s.month = tm.tm_mon + 1;
  compute_month();
  s.row = HOLIDAY_ROW_MONTH;
  s.column = 0;
  s_popup = nullptr;
  s_popup_lines = 0;
}

// ---- the day popup ----
void open_day_popup(int d) {
  s.day = d;
  get_week_of_month(s.year, s.month, d, &s.week, &s.weekday, &s.last);
  char number[8];
  std::snprintf(number, sizeof number, "/ %02d", d % 100);
  char16_t wide_number[8];
  wstr_from_str(wide_number, 8, number);
  wstr_copy(s_line[0], 48, kMonthNames[month_index()]);
  wstr_cat(s_line[0], 48, wide_number);
  wstr_copy(s_line[1], 48, kMonthNames[month_index()]);
  wstr_cat(s_line[1], 48, u" / ");
  wstr_cat(s_line[1], 48, s.last ? u"last" : kOrdinals[s.week > 3 ? 3 : s.week]);
  wstr_cat(s_line[1], 48, u" / ");
  wstr_cat(s_line[1], 48, kWeekdayNames[s.weekday]);
  // 29 February of a common year is no weekday of February: only its date.
  s_popup_lines = s.month == kFebruary && d == kFebruaryShown && !is_leap_year(s.year) ? 1 : 2;
  s_bits = (s_dates[month_index()][d - 1] != 0 ? kBitDate : 0) |
           (s_weeks[month_index()][s.week][s.weekday] != 0 ? kBitRule : 0);
  if (s_popup_lines == 1) s_bits &= kBitDate;
  const uint32_t lines_mask = (1u << s_popup_lines) - 1;
  s_popup_desc = table_popup_desc{};
  s_popup_desc.rows = s_popup_lines;
  s_popup_desc.columns = 1;
  s_popup_desc.widths[0] = kPopupColumn;
  s_popup_desc.value = &s_bits;
  s_popup_desc.check_mask = lines_mask;
  s_popup_desc.all_mask = lines_mask;
  s_popup_desc.all_index = -1;
  s_popup_desc.texts = s_line_ptrs;
  s_popup = popup_init(nullptr, 0, &s_popup_desc, POPUP_TABLE, -1);
}

// The popup's answer into the tables (unchanged bits when it was cancelled).
void take_popup_bits() {
  const int m = month_index();
  s_dates[m][s.day - 1] = (s_bits & kBitDate) != 0 ? 1 : 0;
  if (s_popup_lines > 1) s_weeks[m][s.week][s.weekday] = (s_bits & kBitRule) != 0 ? 1 : 0;
  s.marks[s.day - 1] = day_marked(s.day) ? 1 : 0;
}

int popup_action(dvr_message* msg) {
  if (popup_key(s_popup, msg)) {
    popup_close(s_popup);
    s_popup = nullptr;
    take_popup_bits();
    s_popup_lines = 0;
    draw_day_cell(s.row, s.column, true);
  }
  return 1;
}

// ---- commands ----
void press_ok() {
  schedule_conf* live = getconf_schedule_ptr();
  bool changed = false;
  {
    std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
    if (std::memcmp(live->holiday_date, s_dates, sizeof s_dates) != 0 ||
        std::memcmp(live->holiday_week, s_weeks, sizeof s_weeks) != 0) {
      changed = true;
      std::memcpy(live->holiday_date, s_dates, sizeof s_dates);
      std::memcpy(live->holiday_week, s_weeks, sizeof s_weeks);
    }
  }
  if (changed) send_message_menu_update(CONF_FROM_SETUP, CONF_MENU_HOLIDAY, 0);
  menu_back();
}

void show_month(int month) {
  if (month < 1 || month > kMonths || month == s.month) return;
  s.month = month;
  compute_month();
  draw_month_label();
  draw_weeks();
}

void enter() {
  if (s.row == HOLIDAY_ROW_MONTH) {
    show_month(s.column == 1 ? s.month + 1 : s.month - 1);
  } else if (s.row == HOLIDAY_ROW_BUTTONS) {
    if (s.column == 0) {
      press_ok();
    } else {
      menu_back();
    }
  } else if (valid_day(day_at(s.row, s.column))) {
    open_day_popup(day_at(s.row, s.column));
  }
}

// ---- keys ----
void key_left_right(bool right) {
  if (s.row == HOLIDAY_ROW_MONTH || s.row == HOLIDAY_ROW_BUTTONS) {
    s.column = 1 - s.column;
  } else if (s.row == HOLIDAY_ROW_WEEK0) {
    if (right) {
      s.column = s.column >= kWeekdays - 1 ? s.first_weekday : s.column + 1;
    } else {
      s.column = s.column > s.first_weekday ? s.column - 1 : kWeekdays - 1;
    }
  } else if (s.row == s.last_row) {
    if (right) {
      s.column = s.column >= s.last_column ? 0 : s.column + 1;
    } else {
      s.column = s.column <= 0 ? s.last_column : s.column - 1;
    }
  } else {
    s.column = right ? (s.column + 1) % kWeekdays : (s.column + kWeekdays - 1) % kWeekdays;
  }
}

void to_buttons() {
  s.row = HOLIDAY_ROW_BUTTONS;
  s.column = 0;
}

void key_up_down(bool down) {
  if (s.row == HOLIDAY_ROW_MONTH) {
    if (down) {
      s.row = HOLIDAY_ROW_WEEK0;
      s.column = s.first_weekday;
    } else {
      to_buttons();
    }
  } else if (s.row == HOLIDAY_ROW_BUTTONS) {
    s.row = down ? HOLIDAY_ROW_MONTH : s.last_row;
    s.column = 0;
  } else if (s.row == HOLIDAY_ROW_WEEK0) {
    if (down) {
      s.row = HOLIDAY_ROW_WEEK0 + 1;
    } else {
      s.row = HOLIDAY_ROW_MONTH;
      s.column = 0;
    }
  } else if (s.row == s.last_row) {
    if (down) {
      to_buttons();
    } else {
      --s.row;
    }
  } else {
    s.row += down ? 1 : -1;
    if (s.row == HOLIDAY_ROW_WEEK0 && s.column <= s.first_weekday) s.column = s.first_weekday;
    if (s.row == s.last_row && s.column > s.last_column) to_buttons();
  }
}

int action(dvr_message* msg) {
  if (s_popup != nullptr) return popup_action(msg);
  const int old_row = s.row, old_column = s.column;
  switch (msg->id) {
    case msg_key_menu:
      menu_back();
      return 1;
    case msg_key_left:
    case msg_key_right:
      key_left_right(msg->id == msg_key_right);
      break;
    case msg_key_up:
    case msg_key_down:
      key_up_down(msg->id == msg_key_down);
      break;
    case msg_key_enter:
      enter();
      return 1;
    default:
      return 0;
  }
  if (old_row != s.row || old_column != s.column) {
    draw_element(old_row, old_column, false);
    draw_element(s.row, s.column, true);
  }
  return 1;
}

}  // namespace

menu_desc* get_holiday_menu() { return &s_screen; }

holiday_view holiday_state() {
  holiday_view v{};
  v.year = s.year;
  v.month = s.month;
  v.first_weekday = s.first_weekday;
  v.days = s.days;
  v.last_row = s.last_row;
  v.last_column = s.last_column;
  v.row = s.row;
  v.column = s.column;
  v.popup_open = s_popup != nullptr ? 1 : 0;
  v.popup_lines = s_popup != nullptr ? s_popup_lines : 0;
  v.selected_day = s.day;
  v.selected_week = s.week;
  v.selected_weekday = s.weekday;
  v.selected_last = s.last;
  std::memcpy(v.marks, s.marks, sizeof v.marks);
  return v;
}
const uint8_t* holiday_work_dates() { return &s_dates[0][0]; }
const uint8_t* holiday_work_weeks() { return &s_weeks[0][0][0]; }
const char16_t* holiday_popup_line(int i) {
  if (s_popup == nullptr || i < 0 || i >= s_popup_lines) return u"";
  return s_line[i];
}
void holiday_set_focus(int row, int column) {
  draw_element(s.row, s.column, false);
  s.row = row;
  s.column = column;
  draw_element(s.row, s.column, true);
}
