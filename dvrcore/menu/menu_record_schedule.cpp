// The Record Schedule screen: camera rows, the hour header, the eight day
// rows of the current camera's grid, the legend and the Holiday/OK/Cancel
// buttons.  The whole schedule section is copied when the screen opens; OK
// writes only the grid back (the holiday tables are the Holiday Setup
// screen's), and the recorder re-reads it at once.
#include "menu_record_schedule.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysconf_update.h"
#include "menu_holiday.h"
#include "menu_page.h"
#include "menu_record_schedule_testing.h"
#include "menu_setup.h"
#include "mid_osg_bmp.h"
#include "mid_osg_draw.h"
#include "mid_osg_popup.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"

namespace {

constexpr int kCams = CONF_CAMS;
constexpr int kDays = CONF_SCHED_DAYS;
constexpr int kHours = CONF_SCHED_HOURS;
constexpr int kCamBytes = kDays * kHours;      // 192
constexpr int kGridBytes = kCams * kCamBytes;  // 3072
constexpr int kValues = 4;                     // none, continuous, event, both
constexpr int kHolidayRefreshBytes = 4;        // fixed-date flags of 1 to 4 January
constexpr int kTitleEntry = 17;
constexpr int kFont = 1;
constexpr int kTallScreen = 575;  // over this many lines: the tall geometry
constexpr int kButtonCount = 3;
enum : int { BTN_HOLIDAY = 0, BTN_OK = 1, BTN_CANCEL = 2 };

// ---- look ----
constexpr uint32_t kValueColour[kValues] = {0x606EA1, 0xE3CB81, 0xBBCDFF, 0xFF9E91};
constexpr uint32_t kFocusFill = 0xF1DEA5;
constexpr uint32_t kFocusText = 0x142869;
constexpr uint32_t kLabelFill = 0x606EA1;  // day labels, hour header, " All" corner
constexpr uint32_t kCamFill = 0x465073;    // "CH" cell, other cameras
constexpr uint32_t kCurrentCamFill = 0x142869;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kSeparator = 0xB0BCE6;
constexpr uint32_t kLegendText = 0xBFC9EA;

// ---- geometry (x from the left margin) ----
constexpr int kLabelX = 32, kLabelXWide = 72, kLabelW = 48;
constexpr int kCellX = 81, kCellXWide = 121;
constexpr int kCamPitch = 66, kCamW = 65, kCamRowPitch = 25;
constexpr int kHourPitch = 22, kHourW = 21;
constexpr int kBlockW = 10, kBlockX = 5;
constexpr int kSwatchW = 21;
constexpr int kLegendGap = 4;  // between the grid and the legend
constexpr int kLegendTextX = kSwatchW + 6;
constexpr int kTextInset = 4;

const char* const kRightBmp = "all_right.bmp";
const char* const kDownBmp = "all_down.bmp";
const char* const kWholeBmp = "all_whole.bmp";

const char16_t* const kDayLetters[kDays] = {u" S", u" M", u" T", u" W", u" T", u" F", u" S", u" H"};
const char16_t* const kLegendTexts[3] = {u"Continuous Recording", u"Event Recording", u"Both(Continuous, Event)"};
const lang_list_row kLegend = lang_same_list(kLegendTexts);
const lang_text_row kHolidayButton = lang_same_text(u"Holiday");
const lang_text_row kCopyText = lang_same_text(u"All channel copied of CH1.");

// ---- state ----
schedule_conf s_work;
int s_cam = 0;
int s_row = 0, s_col = 0;
bmp_image* s_right = nullptr;
bmp_image* s_down = nullptr;
bmp_image* s_whole = nullptr;
popup_rec* s_popup = nullptr;
int s_cam_h = 24, s_header_h = 34, s_day_h = 24, s_legend_h = 20, s_grid_top = 85;

button_rec s_buttons[kButtonCount] = {};

void initfunc();
void enterfunc();
void exitfunc();
int action(dvr_message* msg);
void draw();
menu_desc s_screen = make_menu()
                         .page_bitmap(0)
                         .title_icon(SETUP_ICON_RECORD_SCHEDULE)
                         .buttons(s_buttons, kButtonCount)
                         .initfunc(initfunc)
                         .enterfunc(enterfunc)
                         .exitfunc(exitfunc)
                         .action(action)
                         .draw(draw);

bool one_channel() { return getconf_monitoring_ptr()->only_one_channel != 0; }
bool wide() { return osg_usable_width() >= 720; }
int L() { return osg_left_margin(); }
int label_x() { return L() + (wide() ? kLabelXWide : kLabelX); }
int hour_x(int hour) { return L() + (wide() ? kCellXWide : kCellX) + kHourPitch * hour; }
int cam_x(int k) { return L() + (wide() ? kCellXWide : kCellX) + kCamPitch * (k - 1); }  // column 1-8
int cam_y(int row) { return s_grid_top + row * kCamRowPitch; }
int header_y() { return s_grid_top + 2 * s_cam_h + 2; }
int day_y(int day) { return s_grid_top + 2 * s_cam_h + s_header_h + 2 + day * (s_day_h + 1) + 1; }
int legend_y(int line) { return day_y(kDays) + kLegendGap + line * s_legend_h; }

int highest_column(int row) {
  if (row <= SCHED_ROW_CAM1) return 8;
  if (row == SCHED_ROW_BUTTONS) return kButtonCount - 1;
  return kHours;
}

uint8_t& cell(int cam, int day, int hour) { return s_work.sched[cam][day][hour]; }

void bmp_size(const bmp_image* b, int* w, int* h) {
  *w = 0;
  *h = 0;
  if (b != nullptr) bmp_get_size(w, h, b);
}

// ---- drawing ----
void draw_ch_cell(bool focused) {
  const int x = label_x(), y = cam_y(0), h = 2 * s_cam_h + 1;
  osg_fill_rect(x, y, kLabelW, h, focused ? kFocusFill : kCamFill, 1);
  int tw = 0, th = 0;
  wtext_size(u"CH", kFont, &tw, &th);
  draw_wtext(x + kTextInset, y + (h - th) / 2, u"CH", focused ? kFocusText : kWhite, 0, kFont, 2);
  int bw, bh;
  bmp_size(s_right, &bw, &bh);
  if (s_right != nullptr) draw_bmp(x + kTextInset + tw + 2, y + (h - bh) / 2, s_right);
}

void draw_cam_cell(int n, bool focused) {
  const int row = n / 8, k = n % 8 + 1;
  const int x = cam_x(k), y = cam_y(row);
  const uint32_t fill = focused ? kFocusFill : n == s_cam ? kCurrentCamFill : kCamFill;
  osg_fill_rect(x, y, kCamW, s_cam_h, fill, 1);
  // "CH 1": the last character the units digit, the blank the tens digit.
  char16_t text[] = u"CH 1";
  const int number = n + 1;
  text[3] = static_cast<char16_t>(u'0' + number % 10);
  if (number >= 10) text[2] = u'1';
  draw_wtext_aligned(text, osg_rect{x, y, kCamW, s_cam_h}, focused ? kFocusText : kWhite, kFont, text_align(0, 0));
}

void draw_all_corner(bool focused) {
  const int x = label_x(), y = header_y();
  osg_fill_rect(x, y, kLabelW, s_header_h, focused ? kFocusFill : kLabelFill, 1);
  int tw = 0, th = 0;
  wtext_size(u" All", kFont, &tw, &th);
  int bw, bh;
  bmp_size(s_whole, &bw, &bh);
  const int top = y + (s_header_h - th - bh) / 2;
  draw_wtext(x + (kLabelW - tw) / 2, top, u" All", focused ? kFocusText : kWhite, 0, kFont, 2);
  if (s_whole != nullptr) draw_bmp(x + (kLabelW - bw) / 2, top + th, s_whole);
}

void draw_hour_cell(int hour, bool focused) {
  const int x = hour_x(hour), y = header_y();
  osg_fill_rect(x, y, kHourW, s_header_h, focused ? kFocusFill : kLabelFill, 1);
  char16_t text[4];
  char narrow[4];
  std::snprintf(narrow, sizeof narrow, "%d", hour % 100);
  wstr_from_str(text, 4, narrow);
  int tw = 0, th = 0;
  wtext_size(text, kFont, &tw, &th);
  int bw, bh;
  bmp_size(s_down, &bw, &bh);
  const int top = y + (s_header_h - th - bh) / 2;
  draw_wtext(x + (kHourW - tw) / 2, top, text, focused ? kFocusText : kWhite, 0, kFont, 2);
  if (s_down != nullptr) draw_bmp(x + (kHourW - bw) / 2, top + th, s_down);
}

void draw_day_label(int day, bool focused) {
  const int x = label_x(), y = day_y(day);
  osg_fill_rect(x, y, kLabelW, s_day_h, focused ? kFocusFill : kLabelFill, 1);
  int tw = 0, th = 0;
  wtext_size(kDayLetters[day], kFont, &tw, &th);
  draw_wtext(x + kTextInset, y + (s_day_h - th) / 2, kDayLetters[day], focused ? kFocusText : kWhite, 0, kFont, 2);
  int bw, bh;
  bmp_size(s_right, &bw, &bh);
  if (s_right != nullptr) draw_bmp(x + kTextInset + tw + 2, y + (s_day_h - bh) / 2, s_right);
  // The separator above the label: one line focused, two plain.
  osg_draw_line(x, y - 1, kLabelW, 0, kSeparator);
  if (!focused) osg_draw_line(x, y, kLabelW, 0, kSeparator);
}

void draw_grid_cell(int day, int hour, bool focused) {
  const int x = hour_x(hour), y = day_y(day);
  osg_fill_rect(x, y, kHourW, s_day_h, kValueColour[cell(s_cam, day, hour) % kValues], 1);
  if (focused) osg_fill_rect(x + kBlockX, y + s_day_h / 4, kBlockW, s_day_h / 2, kWhite, 1);
}

bool is_focus(int row, int column) {
  if (row <= SCHED_ROW_CAM1 && column == 0) return s_row <= SCHED_ROW_CAM1 && s_col == 0;
  return s_row == row && s_col == column;
}

void draw_grid() {
  for (int d = 0; d < kDays; ++d)
    for (int h = 0; h < kHours; ++h) draw_grid_cell(d, h, is_focus(SCHED_ROW_DAY0 + d, h + 1));
}

void draw_legend() {
  const char16_t* const* texts = lang_list(kLegend);
  for (int i = 0; i < 3; ++i) {
    const int x = label_x(), y = legend_y(i);
    osg_fill_rect(x, y + 2, kSwatchW, s_legend_h - 4, kValueColour[i + 1], 1);
    draw_wtext_aligned(texts[i], osg_rect{x + kLegendTextX, y, 400, s_legend_h}, kLegendText, kFont, text_align(1, 0));
  }
}

// Draws the element at (row, column) focused or plain.
void draw_element(int row, int column, bool focused) {
  if (row <= SCHED_ROW_CAM1) {
    if (one_channel()) return;
    if (column == 0) {
      draw_ch_cell(focused);
    } else {
      draw_cam_cell(row * 8 + column - 1, focused);
    }
  } else if (row == SCHED_ROW_HOURS) {
    if (column == 0) {
      draw_all_corner(focused);
    } else {
      draw_hour_cell(column - 1, focused);
    }
  } else if (row < SCHED_ROW_BUTTONS) {
    if (column == 0) {
      draw_day_label(row - SCHED_ROW_DAY0, focused);
    } else {
      draw_grid_cell(row - SCHED_ROW_DAY0, column - 1, focused);
    }
  } else {
    menu_draw_button(&s_buttons[column], focused ? 1 : 0);
  }
}

void draw() {
  if (!one_channel()) {
    draw_ch_cell(is_focus(SCHED_ROW_CAM0, 0));
    for (int n = 0; n < kCams; ++n) draw_cam_cell(n, is_focus(n / 8, n % 8 + 1));
  }
  draw_all_corner(is_focus(SCHED_ROW_HOURS, 0));
  for (int h = 0; h < kHours; ++h) draw_hour_cell(h, is_focus(SCHED_ROW_HOURS, h + 1));
  for (int d = 0; d < kDays; ++d) draw_day_label(d, is_focus(SCHED_ROW_DAY0 + d, 0));
  draw_grid();
  draw_legend();
  for (int i = 0; i < kButtonCount; ++i) menu_draw_button(&s_buttons[i], 0);
  if (s_row == SCHED_ROW_BUTTONS) menu_draw_button(&s_buttons[s_col], 1);
}

// ---- lifecycle ----
void load_bitmaps() {
  if (s_right == nullptr) s_right = read_bmp(kRightBmp);
  if (s_down == nullptr) s_down = read_bmp(kDownBmp);
  if (s_whole == nullptr) s_whole = read_bmp(kWholeBmp);
}

void initfunc() {
  sysconf_copy_out(&s_work, getconf_schedule_ptr(), sizeof s_work);
  cur_lang = getconf_system_ptr()->m_date_time.lang;
  s_screen.title = setup_title(kTitleEntry);
  setup_place_buttons(s_buttons, kButtonCount);
  s_buttons[BTN_HOLIDAY].text = lang_text(kHolidayButton);
  if (osg_get_height() > kTallScreen) {
    s_cam_h = 24, s_header_h = 52, s_day_h = 26, s_legend_h = 26;
    s_grid_top = osg_top_margin() + 90;
  } else {
    s_cam_h = 24, s_header_h = 34, s_day_h = 24, s_legend_h = 20;
    s_grid_top = osg_top_margin() + 85;
  }
  s_cam = 0;
  if (one_channel()) {
    s_row = SCHED_ROW_BUTTONS;
    s_col = BTN_CANCEL;
  } else {
    s_row = SCHED_ROW_CAM0;
    s_col = 1;
  }
  s_popup = nullptr;
  load_bitmaps();
}

// Runs on opening and on the return from the holiday screen.  Only the
// first bytes of the fixed-date table are taken again: OK writes the grid
// alone, so they only decide whether OK announces after a holiday change.
void enterfunc() {
  std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
  std::memcpy(&s_work.holiday_date[0][0], &getconf_schedule_ptr()->holiday_date[0][0], kHolidayRefreshBytes);
}

void exitfunc() {
  bmp_free(s_right);
  bmp_free(s_down);
  bmp_free(s_whole);
  s_right = s_down = s_whole = nullptr;
}

// ---- commands ----
void press_ok() {
  schedule_conf* live = getconf_schedule_ptr();
  bool changed = false;
  {
    std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
    if (std::memcmp(live, &s_work, sizeof s_work) != 0) {
      changed = true;
      std::memcpy(live->sched, s_work.sched, kGridBytes);
    }
  }
  if (changed) send_message_menu_update(CONF_FROM_SETUP, CONF_MENU_SCHEDULE, 0);
  menu_back();
}

void open_copy_popup() {
  if (s_popup != nullptr) return;
  const char16_t* const lines[] = {lang_text(kCopyText)};
  s_popup = popup_init(lines, 1, nullptr, POPUP_INFO, -1);
}

void copy_first_camera() {
  for (int n = 1; n < kCams; ++n) std::memcpy(s_work.sched[n], s_work.sched[0], kCamBytes);
  if (s_cam != 0) draw_grid();
}

void select_camera(int n) {
  if (n == s_cam) return;
  const int old = s_cam;
  s_cam = n;
  draw_cam_cell(old, false);
  draw_cam_cell(n, is_focus(n / 8, n % 8 + 1));
  draw_grid();
}

uint8_t next_value(uint8_t v) { return static_cast<uint8_t>((v + 1) % kValues); }

void do_cmd(int row, int column) {
  const int c = s_cam;
  if (row <= SCHED_ROW_CAM1) {
    if (column == 0) {
      open_copy_popup();
    } else {
      select_camera(row * 8 + column - 1);
    }
  } else if (row == SCHED_ROW_HOURS && column == 0) {
    const uint8_t v = next_value(cell(c, 0, 0));
    std::memset(s_work.sched[c], v, kCamBytes);
    draw_grid();
  } else if (row == SCHED_ROW_HOURS) {
    const int h = column - 1;
    const uint8_t v = next_value(cell(c, 0, h));
    for (int d = 0; d < kDays; ++d) {
      cell(c, d, h) = v;
      draw_grid_cell(d, h, false);
    }
  } else if (row < SCHED_ROW_BUTTONS && column == 0) {
    const int d = row - SCHED_ROW_DAY0;
    const uint8_t v = next_value(cell(c, d, 0));
    for (int h = 0; h < kHours; ++h) {
      cell(c, d, h) = v;
      draw_grid_cell(d, h, false);
    }
  } else if (row < SCHED_ROW_BUTTONS) {
    const int d = row - SCHED_ROW_DAY0, h = column - 1;
    cell(c, d, h) = next_value(cell(c, d, h));
    draw_grid_cell(d, h, true);
  } else if (column == BTN_HOLIDAY) {
    menu_change(get_holiday_menu());
  } else if (column == BTN_OK) {
    press_ok();
  } else {
    menu_back();
  }
}

// ---- keys ----
void key_up() {
  const int old = s_row;
  s_row = s_row == 0 ? SCHED_ROW_BUTTONS : s_row - 1;
  if (old == SCHED_ROW_CAM0 || old == SCHED_ROW_BUTTONS) {
    s_col = 0;
  } else if (old == SCHED_ROW_HOURS) {
    s_col = 1;
  }
  if (one_channel() && s_row <= SCHED_ROW_CAM1) {
    s_row = SCHED_ROW_BUTTONS;
    s_col = 0;
  }
}

void key_down() {
  if (s_row == SCHED_ROW_BUTTONS) {
    s_row = one_channel() ? SCHED_ROW_HOURS : SCHED_ROW_CAM0;
  } else if (s_row == SCHED_ROW_CAM0 && s_col == 0) {
    s_row = SCHED_ROW_HOURS;
  } else {
    ++s_row;
  }
  if (s_row == SCHED_ROW_HOURS || s_row == SCHED_ROW_BUTTONS) {
    s_col = 0;
  } else if (s_row == SCHED_ROW_CAM0) {
    s_col = 1;
  }
}

int popup_action(dvr_message* msg) {
  if (popup_key(s_popup, msg) && (msg->id == msg_key_menu || msg->id == msg_key_enter)) {
    popup_close(s_popup);
    s_popup = nullptr;
    if (msg->id == msg_key_enter) copy_first_camera();
  }
  return 1;
}

int action(dvr_message* msg) {
  if (s_popup != nullptr) return popup_action(msg);
  const int old_row = s_row, old_col = s_col;
  switch (msg->id) {
    case msg_key_menu:
      menu_back();
      return 1;
    case msg_key_left:
      s_col = s_col == 0 ? highest_column(s_row) : s_col - 1;
      break;
    case msg_key_right:
      s_col = s_col >= highest_column(s_row) ? 0 : s_col + 1;
      break;
    case msg_key_up:
      key_up();
      break;
    case msg_key_down:
      key_down();
      break;
    case msg_key_enter:
      do_cmd(s_row, s_col);
      return 1;
    default:
      return 0;
  }
  if (old_row != s_row || old_col != s_col) {
    const bool same_ch_cell = old_row <= SCHED_ROW_CAM1 && s_row <= SCHED_ROW_CAM1 && old_col == 0 && s_col == 0;
    if (!same_ch_cell) {
      draw_element(old_row, old_col, false);
      draw_element(s_row, s_col, true);
    }
  }
  return 1;
}

}  // namespace

menu_desc* get_record_schedule_menu() { return &s_screen; }

record_schedule_view record_schedule_state() {
  return {s_cam, s_row, s_col, s_popup != nullptr ? 1 : 0, s_cam_h, s_header_h, s_day_h, s_legend_h, s_grid_top};
}
const schedule_conf* record_schedule_work() { return &s_work; }
bool record_schedule_bitmaps_loaded() { return s_right != nullptr && s_down != nullptr && s_whole != nullptr; }
void record_schedule_set_focus(int row, int column) {
  draw_element(s_row, s_col, false);
  s_row = row;
  s_col = column;
  draw_element(s_row, s_col, true);
}
