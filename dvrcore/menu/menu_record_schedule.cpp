// The Record Schedule screen: a free grid of the setup kit (camera rows,
// the hour header, the eight day rows of the current camera's grid, the
// legend and the Holiday/OK/Cancel buttons) over a copy of the whole
// schedule section.  OK writes only the grid back (the holiday tables are
// the Holiday Setup screen's) but compares them too.
#include "menu_record_schedule.h"
#include "menu_record_schedule_testing.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "main_sysconf.h"
#include "main_sysconf_update.h"
#include "menu_holiday.h"
#include "menu_setup_grid.h"
#include "mid_osg_bmp.h"
#include "mid_osg_draw.h"
#include "mid_osg_popup.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"

namespace {

constexpr int kCams = CONF_CAMS;
constexpr int kDays = CONF_SCHED_DAYS;
constexpr int kHours = CONF_SCHED_HOURS;
constexpr int kCamBytes = kDays * kHours;  // 192
constexpr int kValues = 4;                 // none, continuous, event, both
constexpr int kHolidayRefreshBytes = 4;    // fixed-date flags of 1 to 4 January
constexpr int kTitleEntry = 17;
constexpr int kFont = 1;
constexpr int kTallScreen = 575;  // over this many lines: the tall geometry
constexpr int kButtonCount = 3;
enum : int { BTN_HOLIDAY = 0, BTN_OK = 1, BTN_CANCEL = 2 };

constexpr uint32_t kValueColour[kValues] = {0x606EA1, 0xE3CB81, 0xBBCDFF, 0xFF9E91};
constexpr uint32_t kLabelFill = OSG_CELL_STATE1;  // day labels, hour header, " All" corner
constexpr uint32_t kCamFill = OSG_CELL_STATE2;    // the channel grid

// Geometry: x from the table x, y from the grid top.
constexpr int kCamH = 24;
constexpr int kLabelW = 48;
constexpr int kCellX = 49, kHourPitch = 22, kHourW = 21;
constexpr int kBlockW = 10, kBlockX = 5;
constexpr int kSwatchW = 21, kLegendGap = 4, kLegendTextX = kSwatchW + 6, kLegendW = 400;

const char16_t* const kDayLetters[kDays] = {u" S", u" M", u" T", u" W", u" T", u" F", u" S", u" H"};
const char16_t* const kLegendTexts[3] = {u"Continuous Recording", u"Event Recording", u"Both(Continuous, Event)"};
const lang_list_row kLegend = lang_same_list(kLegendTexts);
const lang_text_row kHolidayButton = lang_same_text(u"Holiday");
const lang_text_row kCopyText = lang_same_text(u"All channel copied of CH1.");

schedule_conf s_work;
const setup_slice kSlices[] = {
    SETUP_SLICE(schedule_conf, sched, m_schedule.sched),
    setup_compared(SETUP_SLICE(schedule_conf, holiday_date, m_schedule.holiday_date)),
    setup_compared(SETUP_SLICE(schedule_conf, holiday_week, m_schedule.holiday_week)),
};
int s_cam = 0;
bmp_image* s_right = nullptr;  // after "CH" and the day letters
bmp_image* s_down = nullptr;   // below the hours
bmp_image* s_whole = nullptr;  // below " All"
int s_header_h = 34, s_day_h = 24, s_legend_h = 20, s_grid_top = 85;

void schedule_init(setup_screen* s);
void schedule_enter(setup_screen* s);
void schedule_exit(setup_screen* s);
void schedule_move(const setup_screen* s, uint32_t key, int* row, int* column);
void schedule_element(setup_screen* s, int row, int column, int focused);
void do_cmd(setup_screen* s, int column);
void schedule_popup_done(setup_screen* s, int tag, int answer, const dvr_message* msg);
void schedule_draw();

button_rec s_buttons[kButtonCount];
const setup_def kDef = make_setup(&s_work, get_record_schedule_menu)
                           .slices(kSlices)
                           .title(kTitleEntry)
                           .buttons(s_buttons, kButtonCount)
                           .announce(CONF_MENU_SCHEDULE, 0)
                           .init(schedule_init)
                           .enter(schedule_enter)
                           .exit(schedule_exit)
                           .move(schedule_move)
                           .element(schedule_element)
                           .press(do_cmd)
                           .popup_done(schedule_popup_done);
setup_screen s_setup{&kDef};
menu_desc s_screen =
    SETUP_MENU(s_setup).draw(schedule_draw).title_icon(SETUP_ICON_RECORD_SCHEDULE).buttons(s_buttons, kButtonCount);

int hour_x(int hour) { return setup_table_x() + kCellX + kHourPitch * hour; }
int header_y() { return s_grid_top + 2 * kCamH + 2; }
int day_y(int day) { return header_y() + s_header_h + day * (s_day_h + 1) + 1; }
uint8_t& cell(int day, int hour) { return s_work.sched[s_cam][day][hour]; }
bool focused_at(int row, int column) { return s_setup.table.cur_row == row && s_setup.table.cur_col == column; }
setup_channel_grid channel_grid() { return {s_grid_top, kCamFill, false, s_right, s_cam}; }

// ---- drawing ----

// The " All" corner (column 0) or an hour's cell: the text centred, its
// mark below it.
void draw_header(int column, bool focused) {
  char16_t hour[4];
  char number[4];
  std::snprintf(number, sizeof number, "%d", (column - 1) % 100);
  wstr_from_str(hour, 4, number);
  const char16_t* text = column == 0 ? u" All" : hour;
  const bmp_image* mark = column == 0 ? s_whole : s_down;
  const int x = column == 0 ? setup_table_x() : hour_x(column - 1), w = column == 0 ? kLabelW : kHourW;
  const int y = header_y();
  osg_fill_rect(x, y, w, s_header_h, focused ? OSG_FOCUS : kLabelFill, 1);
  int tw = 0, th = 0, bw = 0, bh = 0;
  wtext_size(text, kFont, &tw, &th);
  if (mark != nullptr) bmp_get_size(&bw, &bh, mark);
  const int top = y + (s_header_h - th - bh) / 2;
  draw_wtext(x + (w - tw) / 2, top, text, focused ? OSG_PAGE : OSG_WHITE, 0, kFont, GLYPH_DRAW);
  if (mark != nullptr) draw_bmp(x + (w - bw) / 2, top + th, mark);
}

// A day's label under its separator (one line focused, two plain).
void draw_day_label(int day, bool focused) {
  const osg_rect r{setup_table_x(), day_y(day), kLabelW, s_day_h};
  setup_draw_marked_cell(r, kDayLetters[day], s_right, kLabelFill, focused, false);
  osg_draw_line(r.x, r.y - 1, kLabelW, 0, OSG_SEPARATOR);
  if (!focused) osg_draw_line(r.x, r.y, kLabelW, 0, OSG_SEPARATOR);
}

// A grid cell in its value's colour; the focus one with a white block.
void draw_grid_cell(int day, int hour, bool focused) {
  const int x = hour_x(hour), y = day_y(day);
  osg_fill_rect(x, y, kHourW, s_day_h, kValueColour[cell(day, hour) % kValues], 1);
  if (focused) osg_fill_rect(x + kBlockX, y + s_day_h / 4, kBlockW, s_day_h / 2, OSG_WHITE, 1);
}

void draw_grid() {
  for (int d = 0; d < kDays; ++d)
    for (int h = 0; h < kHours; ++h) draw_grid_cell(d, h, focused_at(SCHED_ROW_DAY0 + d, h + 1));
}

void draw_legend() {
  const char16_t* const* texts = lang_list(kLegend);
  for (int i = 0; i < 3; ++i) {
    const int x = setup_table_x(), y = day_y(kDays) + kLegendGap + i * s_legend_h;
    osg_fill_rect(x, y + 2, kSwatchW, s_legend_h - 4, kValueColour[i + 1], 1);
    draw_wtext_aligned(texts[i], osg_rect{x + kLegendTextX, y, kLegendW, s_legend_h}, OSG_CELL_TEXT0, kFont,
                       text_align(1, 0));
  }
}

void schedule_element(setup_screen* s, int row, int column, int focused) {
  if (row <= SCHED_ROW_CAM1) {
    if (!s->one_channel) setup_draw_channel_cell(channel_grid(), row, column, focused != 0);
  } else if (row == SCHED_ROW_HOURS) {
    draw_header(column, focused != 0);
  } else if (row < SCHED_ROW_BUTTONS) {
    if (column == 0)
      draw_day_label(row - SCHED_ROW_DAY0, focused != 0);
    else
      draw_grid_cell(row - SCHED_ROW_DAY0, column - 1, focused != 0);
  } else {
    menu_draw_button(&s_buttons[column], focused);
  }
}

void schedule_draw() {
  const table_rec& t = s_setup.table;
  if (!s_setup.one_channel) setup_draw_channel_grid(channel_grid(), t.cur_row, t.cur_col);
  for (int c = 0; c <= kHours; ++c) draw_header(c, focused_at(SCHED_ROW_HOURS, c));
  for (int d = 0; d < kDays; ++d) draw_day_label(d, focused_at(SCHED_ROW_DAY0 + d, 0));
  draw_grid();
  draw_legend();
  for (button_rec& b : s_buttons) menu_draw_button(&b, 0);
  if (t.cur_row == SCHED_ROW_BUTTONS) menu_draw_button(&s_buttons[t.cur_col], 1);
}

// ---- lifecycle ----

void schedule_init(setup_screen* s) {
  s_buttons[BTN_HOLIDAY].text = lang_text(kHolidayButton);
  const bool tall = osg_get_height() > kTallScreen;
  s_header_h = tall ? 52 : 34;
  s_day_h = tall ? 26 : 24;
  s_legend_h = tall ? 26 : 20;
  s_grid_top = osg_top_margin() + (tall ? 90 : 85);
  s_cam = 0;
  s->table.row_count = SCHED_ROW_BUTTONS;
  s->table.cur_row = s->one_channel ? SCHED_ROW_BUTTONS : SCHED_ROW_CAM0;
  s->table.cur_col = s->one_channel ? BTN_CANCEL : 1;
  if (s_right == nullptr) s_right = read_bmp("all_right.bmp");
  if (s_down == nullptr) s_down = read_bmp("all_down.bmp");
  if (s_whole == nullptr) s_whole = read_bmp("all_whole.bmp");
}

// Also on the return from the holiday screen.  Only the first bytes of the
// fixed-date table are taken again: OK writes the grid alone, so they only
// decide whether OK announces after a holiday change.
void schedule_enter(setup_screen*) {
  std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
  std::memcpy(&s_work.holiday_date[0][0], &getconf_schedule_ptr()->holiday_date[0][0], kHolidayRefreshBytes);
}

void schedule_exit(setup_screen*) {
  for (bmp_image** b : {&s_right, &s_down, &s_whole}) {
    bmp_free(*b);
    *b = nullptr;
  }
}

// ---- keys ----

int highest_column(int row) {
  if (row <= SCHED_ROW_CAM1) return SETUP_GRID_LAST_COLUMN;
  return row == SCHED_ROW_BUTTONS ? kButtonCount - 1 : kHours;
}

void schedule_move(const setup_screen* s, uint32_t key, int* row, int* column) {
  const int old = *row;
  if (key == msg_key_left) {
    *column = *column == 0 ? highest_column(old) : *column - 1;
  } else if (key == msg_key_right) {
    *column = *column >= highest_column(old) ? 0 : *column + 1;
  } else if (key == msg_key_up) {
    *row = old == 0 ? SCHED_ROW_BUTTONS : old - 1;
    if (old == SCHED_ROW_CAM0 || old == SCHED_ROW_BUTTONS) *column = 0;
    if (old == SCHED_ROW_HOURS) *column = 1;
    if (s->one_channel && *row <= SCHED_ROW_CAM1) *row = SCHED_ROW_BUTTONS, *column = 0;
  } else {
    if (old == SCHED_ROW_BUTTONS)
      *row = s->one_channel ? SCHED_ROW_HOURS : SCHED_ROW_CAM0;
    else
      *row = old == SCHED_ROW_CAM0 && *column == 0 ? SCHED_ROW_HOURS : old + 1;
    if (*row == SCHED_ROW_HOURS || *row == SCHED_ROW_BUTTONS) *column = 0;
    if (*row == SCHED_ROW_CAM0) *column = 1;
  }
}

// ENTER on the " All" corner, an hour, a day label or a cell: the value
// after the first cell's goes into every cell it covers.
void cycle(int row, int column) {
  const int day = row == SCHED_ROW_HOURS ? 0 : row - SCHED_ROW_DAY0, hour = column == 0 ? 0 : column - 1;
  const uint8_t v = uint8_t((cell(day, hour) + 1) % kValues);
  const int days = row == SCHED_ROW_HOURS ? kDays : 1, hours = column == 0 ? kHours : 1;
  for (int d = day; d < day + days; ++d)
    for (int h = hour; h < hour + hours; ++h) {
      cell(d, h) = v;
      draw_grid_cell(d, h, focused_at(SCHED_ROW_DAY0 + d, h + 1));
    }
}

void do_cmd(setup_screen* s, int column) {
  const int row = s->table.cur_row;
  if (row <= SCHED_ROW_CAM1 && column == 0) {
    const char16_t* const lines[] = {lang_text(kCopyText)};
    setup_popup(s, lines, 1, POPUP_INFO, 0);
  } else if (row <= SCHED_ROW_CAM1) {
    if (setup_select_channel(channel_grid(), &s_cam, row, column)) draw_grid();
  } else if (row < SCHED_ROW_BUTTONS) {
    cycle(row, column);
  } else if (column == BTN_HOLIDAY) {
    menu_change(get_holiday_menu());
  } else if (column == BTN_OK) {
    setup_ok(s);
  } else {
    menu_back();
  }
}

// The copy popup's OK: CH 1's grid over every other camera.
void schedule_popup_done(setup_screen*, int, int, const dvr_message* msg) {
  if (msg->id != msg_key_enter) return;
  for (int n = 1; n < kCams; ++n) std::memcpy(s_work.sched[n], s_work.sched[0], kCamBytes);
  if (s_cam != 0) draw_grid();
}

}  // namespace

menu_desc* get_record_schedule_menu() { return &s_screen; }

record_schedule_view record_schedule_state() {
  const table_rec& t = s_setup.table;
  return {s_cam,   t.cur_row,  t.cur_col, s_setup.popup != nullptr ? 1 : 0, kCamH, s_header_h,
          s_day_h, s_legend_h, s_grid_top};
}
const schedule_conf* record_schedule_work() { return &s_work; }
bool record_schedule_bitmaps_loaded() { return s_right != nullptr && s_down != nullptr && s_whole != nullptr; }
void record_schedule_set_focus(int row, int column) { setup_grid_focus(&s_setup, row, column); }
