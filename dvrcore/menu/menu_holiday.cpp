// The Holiday Setup screen: a free grid of the setup kit over a copy of
// the two holiday tables - the month header with its arrows, the weekday
// names and six calendar weeks of the shown month (of the current year),
// then OK and Cancel.  A day is marked when its fixed date or its weekday
// rule is set; ENTER on a day opens a popup of one or two tick lines that
// edit them.
#include "menu_holiday.h"
#include "menu_holiday_testing.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "main_sysconf.h"
#include "main_sysconf_update.h"
#include "menu_setup_grid.h"
#include "mid_osg_bmp.h"
#include "mid_osg_draw.h"
#include "mid_osg_popup.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"
#include "mid_util_string.h"
#include "plat_clock.h"

namespace {

constexpr int kMonths = 12, kWeeks = 5, kWeekdays = 7, kMaxDays = 31;
constexpr int kFebruary = 2, kFebruaryShown = 29;  // February always shows its 29th
constexpr int kTitleEntry = 18, kFont = 1;
constexpr int kPopupWidth = 240;
constexpr int kPopupColumn = kPopupWidth - 40;  // the table popup adds 20 on each side
constexpr uint32_t kBitDate = 1, kBitRule = 2;  // the popup's ticks: fixed date, weekday rule
constexpr int kLineLength = 48;
enum : int { BTN_OK = 0, BTN_CANCEL = 1, kButtonCount };
enum : int { ARROW_LEFT = 0, ARROW_RIGHT = 1 };

// Cached bitmaps: "calendar_left_n.bmp", "calendar_left_s.bmp",
// "calendar_right_n.bmp", "calendar_right_s.bmp".
constexpr int kLeftPlain = 62, kLeftFocus = 63, kRightPlain = 64, kRightFocus = 65;

constexpr uint32_t kHolidayFill = OSG_PAGE;

// Geometry (from the left margin, + 40 wide; from the top margin).
constexpr int kWideShift = 40;
constexpr int kGridX = 76, kHeaderY = 120, kHeaderH = 24, kHeaderW = 482;
constexpr int kCellY = 145, kCellW = 68, kCellH = 26, kCellFill = 25, kPitchX = 69, kPitchY = 27;

const char* const kMonthNames[kMonths] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kWeekdayNames[kWeekdays] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kOrdinals[4] = {"1st", "2nd", "3rd", "4th"};

// The working copy: both tables, as they follow each other in the section.
struct holiday_copy {
  uint8_t dates[kMonths][kMaxDays];
  uint8_t weeks[kMonths][kWeeks][kWeekdays];
};
holiday_copy s_work;
const setup_slice kSlices[] = {SETUP_SLICE(holiday_copy, dates, m_schedule.holiday_date),
                               SETUP_SLICE(holiday_copy, weeks, m_schedule.holiday_week)};

// The shown month and the selected day.
struct calendar_state {
  int year, month;
  int first_weekday, days, last_row, last_column;
  uint8_t marks[kMaxDays];
  int day, week, weekday, last;
};
calendar_state s_cal{};
uint32_t s_bits = 0;  // the popup's ticks
int s_popup_lines = 0;
char16_t s_line[2][kLineLength];
const char16_t* s_line_ptrs[2] = {s_line[0], s_line[1]};
table_popup_desc s_popup_desc = {};
int s_arrow_w = 0;

void holiday_init(setup_screen* s);
void holiday_move(const setup_screen* s, uint32_t key, int* row, int* column);
void holiday_element(setup_screen* s, int row, int column, int focused);
void holiday_press(setup_screen* s, int column);
void holiday_popup_done(setup_screen* s, int tag, int answer, const dvr_message* msg);
void holiday_draw();

button_rec s_buttons[kButtonCount];
const setup_def kDef = make_setup(&s_work, get_holiday_menu)
                           .slices(kSlices)
                           .title(kTitleEntry)
                           .buttons(s_buttons, kButtonCount)
                           .announce(CONF_MENU_HOLIDAY, 0)
                           .init(holiday_init)
                           .move(holiday_move)
                           .element(holiday_element)
                           .press(holiday_press)
                           .popup_done(holiday_popup_done);
setup_screen s_setup{&kDef};
menu_desc s_screen =
    SETUP_MENU(s_setup).draw(holiday_draw).title_icon(SETUP_ICON_RECORD_SCHEDULE).buttons(s_buttons, kButtonCount);

// ---- the calendar ----

int month_index() { return s_cal.month - 1; }
int day_at(int row, int column) { return (row - HOLIDAY_ROW_WEEK0) * kWeekdays + column - s_cal.first_weekday + 1; }
bool valid_day(int d) { return d >= 1 && d <= s_cal.days; }

bool day_marked(int d) {
  if (s_work.dates[month_index()][d - 1] != 0) return true;
  int week = 0, weekday = 0;
  get_week_of_month(s_cal.year, s_cal.month, d, &week, &weekday, nullptr);
  return s_work.weeks[month_index()][week][weekday] != 0;
}

void compute_month() {
  s_cal.first_weekday = month_first_weekday(s_cal.year, s_cal.month);
  s_cal.days = s_cal.month == kFebruary ? kFebruaryShown : days_in_month(s_cal.year, s_cal.month);
  s_cal.last_row = (s_cal.days - 1 + s_cal.first_weekday) / kWeekdays + HOLIDAY_ROW_WEEK0;
  s_cal.last_column = (s_cal.days - 1 + s_cal.first_weekday) % kWeekdays;
  std::memset(s_cal.marks, 0, sizeof s_cal.marks);
  for (int d = 1; d <= s_cal.days; ++d) s_cal.marks[d - 1] = day_marked(d) ? 1 : 0;
}

// ---- drawing ----

int X0() { return osg_left_margin() + (setup_wide() ? kWideShift : 0); }
int T() { return osg_top_margin(); }
int cell_x(int column) { return X0() + kGridX + kPitchX * column; }
int cell_y(int row) { return T() + kCellY + kPitchY * (row - 1); }
int label_w() { return kHeaderW - 2 * s_arrow_w; }
bool focused_at(int row, int column) { return s_setup.table.cur_row == row && s_setup.table.cur_col == column; }

void draw_arrow(int which, bool focused) {
  const int x = which == ARROW_LEFT ? X0() + kGridX : X0() + kGridX + s_arrow_w + label_w();
  const int left = focused ? kLeftFocus : kLeftPlain, right = focused ? kRightFocus : kRightPlain;
  draw_cached_bmp(x, T() + kHeaderY, which == ARROW_LEFT ? left : right);
}

void draw_month_label() {
  const osg_rect r{X0() + kGridX + s_arrow_w, T() + kHeaderY, label_w(), kHeaderH};
  osg_fill_rect(r.x, r.y, r.width, r.height, OSG_CELL_STATE2, 1);
  draw_text_aligned(kMonthNames[month_index()], r, OSG_CELL_TEXT2, kFont, text_align(0, 0));
}

void draw_weekday_row() {
  for (int c = 0; c < kWeekdays; ++c) {
    const osg_rect r{cell_x(c), cell_y(HOLIDAY_ROW_WEEKDAYS), kCellW, kCellH};
    osg_fill_rect(r.x, r.y, r.width, r.height, OSG_CELL_STATE1, 1);
    draw_text_aligned(kWeekdayNames[c], r, OSG_CELL_TEXT0, kFont, text_align(0, 0));
  }
}

// A day's cell under its line (the holiday's colour over an unfocused
// holiday); a cell outside the month is plain and empty.
void draw_day_cell(int row, int column, bool focused) {
  const int x = cell_x(column), y = cell_y(row);
  const int d = day_at(row, column);
  const bool holiday = valid_day(d) && s_cal.marks[d - 1] != 0;
  osg_draw_line(x, y, kCellW, 0, holiday && !focused ? kHolidayFill : OSG_WHITE);
  osg_fill_rect(x, y + 1, kCellW, kCellFill, focused ? OSG_FOCUS : holiday ? kHolidayFill : OSG_ITEM, 1);
  if (!valid_day(d)) return;
  char text[4];
  std::snprintf(text, sizeof text, "%d", d % 100);
  draw_text_aligned(text, osg_rect{x, y + 1, kCellW, kCellFill}, focused ? OSG_PAGE : OSG_WHITE, kFont,
                    text_align(0, 0));
}

void draw_weeks() {
  for (int row = HOLIDAY_ROW_WEEK0; row < HOLIDAY_ROW_BUTTONS; ++row)  // the six weeks
    for (int c = 0; c < kWeekdays; ++c) draw_day_cell(row, c, focused_at(row, c));
}

void holiday_element(setup_screen*, int row, int column, int focused) {
  if (row == HOLIDAY_ROW_MONTH)
    draw_arrow(column, focused != 0);
  else if (row == HOLIDAY_ROW_BUTTONS)
    menu_draw_button(&s_buttons[column], focused);
  else if (row >= HOLIDAY_ROW_WEEK0)
    draw_day_cell(row, column, focused != 0);
}

void holiday_draw() {
  for (int arrow : {ARROW_LEFT, ARROW_RIGHT}) draw_arrow(arrow, focused_at(HOLIDAY_ROW_MONTH, arrow));
  draw_month_label();
  draw_weekday_row();
  draw_weeks();
  if (setup_on_buttons(&s_setup)) menu_draw_button(&s_buttons[s_setup.table.cur_col], 1);
}

void holiday_init(setup_screen* s) {
  s_arrow_w = 0;
  cached_bmp_size(&s_arrow_w, nullptr, kLeftPlain);
  const time_t now = plat_time();
  struct tm tm;
  localtime_r(&now, &tm);
  s_cal.year = tm.tm_year + 1900;
  s_cal.month = tm.tm_mon + 1;
  compute_month();
  s->table.row_count = HOLIDAY_ROW_BUTTONS;
  s->table.cur_row = HOLIDAY_ROW_MONTH;
  s->table.cur_col = ARROW_LEFT;
}

// ---- the day popup ----

void open_day_popup(setup_screen* s, int d) {
  s_cal.day = d;
  get_week_of_month(s_cal.year, s_cal.month, d, &s_cal.week, &s_cal.weekday, &s_cal.last);
  const int m = month_index();
  char line[kLineLength];
  std::snprintf(line, sizeof line, "%s/ %02d", kMonthNames[m], d % 100);
  wstr_from_str(s_line[0], kLineLength, line);
  std::snprintf(line, sizeof line, "%s / %s / %s", kMonthNames[m],
                s_cal.last ? "last" : kOrdinals[s_cal.week > 3 ? 3 : s_cal.week], kWeekdayNames[s_cal.weekday]);
  wstr_from_str(s_line[1], kLineLength, line);
  // 29 February of a common year is no weekday of February: only its date.
  s_popup_lines = s_cal.month == kFebruary && d == kFebruaryShown && !is_leap_year(s_cal.year) ? 1 : 2;
  s_bits = (s_work.dates[m][d - 1] != 0 ? kBitDate : 0) |
           (s_popup_lines > 1 && s_work.weeks[m][s_cal.week][s_cal.weekday] != 0 ? kBitRule : 0);
  s_popup_desc = table_popup_ticks(s_popup_lines, kPopupColumn, &s_bits, s_line_ptrs);
  setup_popup(s, nullptr, 0, POPUP_TABLE, 0, &s_popup_desc);
}

// The popup's answer into the tables (unchanged bits when it was
// cancelled), the day's mark after them.
void holiday_popup_done(setup_screen* s, int, int, const dvr_message*) {
  const int m = month_index();
  s_work.dates[m][s_cal.day - 1] = (s_bits & kBitDate) != 0 ? 1 : 0;
  if (s_popup_lines > 1) s_work.weeks[m][s_cal.week][s_cal.weekday] = (s_bits & kBitRule) != 0 ? 1 : 0;
  s_cal.marks[s_cal.day - 1] = day_marked(s_cal.day) ? 1 : 0;
  draw_day_cell(s->table.cur_row, s->table.cur_col, true);
}

// ---- keys ----

void show_month(int month) {
  if (month < 1 || month > kMonths || month == s_cal.month) return;
  s_cal.month = month;
  compute_month();
  draw_month_label();
  draw_weeks();
}

void holiday_press(setup_screen* s, int column) {
  const int row = s->table.cur_row;
  if (row == HOLIDAY_ROW_MONTH)
    show_month(column == ARROW_RIGHT ? s_cal.month + 1 : s_cal.month - 1);
  else if (row == HOLIDAY_ROW_BUTTONS && column == BTN_OK)
    setup_ok(s);
  else if (row == HOLIDAY_ROW_BUTTONS)
    menu_back();
  else if (valid_day(day_at(row, column)))
    open_day_popup(s, day_at(row, column));
}

// LEFT/RIGHT: the arrows and the buttons toggle; the first week wraps at
// the 1st, the last at the last day, the others over the seven days.
int next_column(int row, int column, bool right) {
  if (row == HOLIDAY_ROW_MONTH || row == HOLIDAY_ROW_BUTTONS) return 1 - column;
  if (row == HOLIDAY_ROW_WEEK0 && right) return column >= kWeekdays - 1 ? s_cal.first_weekday : column + 1;
  if (row == HOLIDAY_ROW_WEEK0) return column > s_cal.first_weekday ? column - 1 : kWeekdays - 1;
  if (row == s_cal.last_row && right) return column >= s_cal.last_column ? 0 : column + 1;
  if (row == s_cal.last_row) return column <= 0 ? s_cal.last_column : column - 1;
  return right ? (column + 1) % kWeekdays : (column + kWeekdays - 1) % kWeekdays;
}

void holiday_move(const setup_screen*, uint32_t key, int* row, int* column) {
  if (key == msg_key_left || key == msg_key_right) {
    *column = next_column(*row, *column, key == msg_key_right);
    return;
  }
  // UP/DOWN: one week up or down, from the first week up to the arrows,
  // from the last (or past the last day) down to the buttons; the weeks are
  // entered on the 1st from the arrows (and from below before it), on
  // column 0 from the buttons.
  const bool down = key == msg_key_down;
  const int from = *row;
  int to = from + (down ? 1 : -1);
  if (from == HOLIDAY_ROW_MONTH)
    to = down ? HOLIDAY_ROW_WEEK0 : HOLIDAY_ROW_BUTTONS;
  else if (from == HOLIDAY_ROW_BUTTONS)
    to = down ? HOLIDAY_ROW_MONTH : s_cal.last_row;
  else if (to < HOLIDAY_ROW_WEEK0)
    to = HOLIDAY_ROW_MONTH;
  else if (to > s_cal.last_row || (to == s_cal.last_row && *column > s_cal.last_column))
    to = HOLIDAY_ROW_BUTTONS;
  if (to == HOLIDAY_ROW_MONTH || to == HOLIDAY_ROW_BUTTONS || from == HOLIDAY_ROW_BUTTONS) *column = 0;
  if (to == HOLIDAY_ROW_WEEK0 && (from == HOLIDAY_ROW_MONTH || *column < s_cal.first_weekday))
    *column = s_cal.first_weekday;
  *row = to;
}

}  // namespace

menu_desc* get_holiday_menu() { return &s_screen; }

holiday_view holiday_state() {
  const calendar_state& c = s_cal;
  const table_rec& t = s_setup.table;
  const int open = s_setup.popup != nullptr ? 1 : 0;
  holiday_view v{c.year,        c.month,   c.first_weekday, c.days, c.last_row,
                 c.last_column, t.cur_row, t.cur_col,       open,   open * s_popup_lines,
                 c.day,         c.week,    c.weekday,       c.last, {}};
  std::memcpy(v.marks, c.marks, sizeof v.marks);
  return v;
}
const uint8_t* holiday_work_dates() { return &s_work.dates[0][0]; }
const uint8_t* holiday_work_weeks() { return &s_work.weeks[0][0][0]; }
const char16_t* holiday_popup_line(int i) {
  if (s_setup.popup == nullptr || i < 0 || i >= s_popup_lines) return u"";
  return s_line[i];
}
void holiday_set_focus(int row, int column) { setup_grid_focus(&s_setup, row, column); }
