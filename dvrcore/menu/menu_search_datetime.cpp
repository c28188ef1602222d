// The Date/Time search: a table of the cameras (eight a page) with the first
// and last second recorded on each, a bottom line with the search date/time
// field, the page button, "Start" and "Cancel".  The operator ticks cameras,
// types a date and time inside their recorded span with the spin boxes and
// Start closes every screen and asks the player to play them from there.
//
// The spans come from the block the search menu read when it opened; times
// are broken down and composed with UTC rules, as in every search screen.
#include "menu_search_datetime.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "menu_page.h"
#include "menu_search.h"
#include "menu_search_datetime_testing.h"
#include "menu_widget.h"
#include "mid_osg_bmp.h"
#include "mid_osg_draw.h"
#include "mid_osg_layout.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"
#include "mid_util_string.h"
#include "play_search_msg.h"

namespace {

constexpr int kPageCams = 8;
constexpr int kRows = 9;  // the heading and eight cameras
constexpr int kOneCamRows = 2;
constexpr int kFirstYear = 2000;
constexpr int kLastYear = 2037;
constexpr time_t kYear2000 = 946684800;  // 2000-01-01 00:00:00 UTC
constexpr int kNarrow = 720;
constexpr int kFont = 1;

// ---- look ----
constexpr int kTableX[2] = {72, 32};  // wide, narrow: from the left margin
constexpr int kTableY = 90;
constexpr int kCamW = 75;
constexpr int kFirstW = 250;
constexpr int kLastLess[2] = {469, 389};
constexpr int kButtonFromRight[3][2] = {{380, 340}, {274, 234}, {168, 128}};
constexpr int kFieldW = 230;
// The field is the label line at the left end of the button line; its spin
// boxes open over its digits, so that redrawing the field covers them.
constexpr int kFieldAbove = 73;    // the field's top above the bottom
constexpr int kBoxAbove = 74;      // the spin boxes' line above the bottom
constexpr int kNoDataAbove = 105;  // "No search data." above the bottom
constexpr int kBoxIndent = 10;
constexpr int kCheckX = 35;
constexpr int kCheckY = 7;
constexpr int kMarkGap = 5;
constexpr int kHeadMargin = 10;
constexpr uint32_t kNoDataColour = 0xBFC9EA;
constexpr uint32_t kHeadState = 0x22;
constexpr uint32_t kCamState = 0x11;
constexpr uint32_t kTimeState = 0;
constexpr uint32_t kBlankState = 1;
const char* const kAllDownBmp = "all_down.bmp";

// The title is the search menu's item text.
const lang_text_row kTitle = lang_same_text(u"Date/Time");
const lang_text_row kStart = lang_same_text(u"Start");
const lang_text_row kCancel = lang_same_text(u"Cancel");
const lang_text_row kNoData = lang_same_text(u"No search data.");
const lang_text_row kHeadCam = lang_same_text(u"Cam");
const lang_text_row kHeadFirst = lang_same_text(u"      Start Date / Time");
const lang_text_row kHeadLast = lang_same_text(u"      End Date / Time");
const char16_t* const kPageText[2] = {u"9-16", u"1-8"};  // the page the button shows

// Templates the spin boxes are placed by (font 1 widths of their leading part).
const char* const kTemplate[2] = {"0000-00-00  00:00:00", "00-00-0000  00:00:00"};
// Per date format: the parts in field order, and the template characters
// before each part (year, month, day, hour, minute, second).
constexpr int kOrder[3][DT_PARTS] = {{DT_YEAR, DT_MONTH, DT_DAY, DT_HOUR, DT_MINUTE, DT_SECOND},
                                     {DT_DAY, DT_MONTH, DT_YEAR, DT_HOUR, DT_MINUTE, DT_SECOND},
                                     {DT_MONTH, DT_DAY, DT_YEAR, DT_HOUR, DT_MINUTE, DT_SECOND}};
constexpr int kLead[3][DT_PARTS] = {{0, 5, 8, 12, 15, 18}, {6, 3, 0, 12, 15, 18}, {6, 0, 3, 12, 15, 18}};

// ---- state ----
struct datetime_state {
  search_time_block data;
  bool check[SEARCH_CHANNELS];
  bool empty[SEARCH_CHANNELS];
  int chosen;
  int page;
  int empty_page, empty_all;
  int bottom_row;
  bool editing;
  int field;
  int box_x, box_y;
  time_t sort_datetime, latest, search_time;
  int parts[DT_PARTS];
  int32_t search_ch[SEARCH_LIST_LEN];
  int ch_count;
};
datetime_state s{};
trimbox_rec* s_box = nullptr;
bmp_image* s_all_down = nullptr;
const search_time_block* s_block = nullptr;  // tests' block; null: the search menu's

// Table: the heading row and eight camera rows of three cells.
cell_rec s_head_cells[3] = {};
cell_rec s_cam_cells[3] = {};
cell_rec* s_head_list[4] = {&s_head_cells[0], &s_head_cells[1], &s_head_cells[2], nullptr};
cell_rec* s_cam_list[4] = {&s_cam_cells[0], &s_cam_cells[1], &s_cam_cells[2], nullptr};
cell_rec s_field_cell = {kBoxIndent, kFieldW, 0};
int s_col_x[3] = {};

void draw_row(int row, int flags, int focused);
row_rec s_head_row = {s_head_list, nullptr, draw_row};
row_rec s_cam_row = {s_cam_list, nullptr, draw_row};
row_rec* s_rows[kRows] = {&s_head_row, &s_cam_row, &s_cam_row, &s_cam_row, &s_cam_row,
                          &s_cam_row,  &s_cam_row, &s_cam_row, &s_cam_row};
int table_key_handler(dvr_message* msg);
table_rec s_table = {0, 0, 1, 0, s_rows, kRows, table_key_handler, nullptr};
table_rec* s_tables[2] = {&s_table, nullptr};
button_rec s_buttons[3] = {};

void datetime_initfunc();
void datetime_enterfunc() { s.editing = false; }
void datetime_exitfunc();
int datetime_action(dvr_message* msg);
void datetime_draw();
menu_desc s_screen = make_menu()
                         .page_bitmap(0)
                         .tables(s_tables)
                         .buttons(s_buttons, 3)
                         .initfunc(datetime_initfunc)
                         .enterfunc(datetime_enterfunc)
                         .exitfunc(datetime_exitfunc)
                         .action(datetime_action)
                         .draw(datetime_draw);

// ---- helpers ----
int L() { return osg_left_margin(); }
int T() { return osg_top_margin(); }
int W() { return osg_usable_width(); }
int H() { return osg_get_height(); }
int wide() { return W() >= kNarrow ? 0 : 1; }  // index of the wide/narrow pairs
bool one_cam() { return getconf_monitoring_ptr()->only_one_channel != 0; }
int date_format() {
  const int f = getconf_system_ptr()->m_date_time.date_format;
  return f >= 0 && f <= 2 ? f : 0;
}
bool on_bottom() { return s_table.cur_row == s.bottom_row; }
int cam_of(int row) { return s.page * kPageCams + row - 1; }
bool row_has_rec(int row) { return row >= 1 && row < s.bottom_row && !s.empty[cam_of(row)]; }
bool page_has_rec() { return s.empty_page < kPageCams && s.empty_all < SEARCH_CHANNELS; }

std::tm broken(time_t t) {
  std::tm out{};
  gmtime_r(&t, &out);
  return out;
}
void parts_from(time_t t) {
  const std::tm b = broken(t);
  s.parts[DT_YEAR] = b.tm_year + 1900;
  s.parts[DT_MONTH] = b.tm_mon + 1;
  s.parts[DT_DAY] = b.tm_mday;
  s.parts[DT_HOUR] = b.tm_hour;
  s.parts[DT_MINUTE] = b.tm_min;
  s.parts[DT_SECOND] = b.tm_sec;
}
time_t time_of_parts() {
  std::tm t{};
  t.tm_year = s.parts[DT_YEAR] - 1900;
  t.tm_mon = s.parts[DT_MONTH] - 1;
  t.tm_mday = s.parts[DT_DAY];
  t.tm_hour = s.parts[DT_HOUR];
  t.tm_min = s.parts[DT_MINUTE];
  t.tm_sec = s.parts[DT_SECOND];
  return timegm(&t);
}

void refresh_data() {
  const search_time_block* b = s_block != nullptr ? s_block : get_search_data_block();
  if (b != nullptr) {
    s.data = *b;
  } else {
    s.data = search_time_block{};
  }
}
void recount() {
  s.chosen = 0;
  for (bool c : s.check) s.chosen += c ? 1 : 0;
}
void compute_empty() {
  s.empty_all = 0;
  s.empty_page = 0;
  for (int n = 0; n < SEARCH_CHANNELS; ++n) {
    s.empty[n] = static_cast<time_t>(s.data.ch[n].first) < kYear2000;
    s.empty_all += s.empty[n] ? 1 : 0;
    if (s.empty[n] && n / kPageCams == s.page) ++s.empty_page;
  }
  if (one_cam()) {
    if (s.data.ch[0].first == 0) s.empty_all = SEARCH_CHANNELS;
    // Only camera 1 is shown.
    s.empty_page = s.empty[0] || s.empty_all == SEARCH_CHANNELS ? kPageCams : 0;
  }
}

// The considered cameras: the chosen ones, or while none is chosen every
// camera with recordings.  `sort_datetime` their earliest first second,
// `latest` their latest last one (kept when none qualifies).
void span_of_considered() {
  time_t lo = 0, hi = 0;
  bool any = false;
  for (int n = 0; n < SEARCH_CHANNELS; ++n) {
    const bool considered = s.chosen > 0 ? s.check[n] : s.data.ch[n].first != 0;
    if (!considered) continue;
    const time_t f = s.data.ch[n].first, l = s.data.ch[n].last;
    if (f != 0 && (lo == 0 || f < lo)) lo = f;
    if (l != 0 && (hi == 0 || l > hi)) hi = l;
    any = true;
  }
  s.sort_datetime = lo;
  if (any && hi != 0) s.latest = hi;
}
void span() {
  span_of_considered();
  s.search_time = s.sort_datetime;
}

// ---- drawing ----
void field_text(time_t t, char16_t* out, size_t room) {
  char date[DATE_TIME_TEXT] = {}, tm[DATE_TIME_TEXT] = {};
  format_date_time(date_format(), 0, t, date, tm);
  char line[2 * DATE_TIME_TEXT + 4];
  std::snprintf(line, sizeof line, "%s  %s", date, tm);
  size_t i = 0;
  for (; line[i] != 0 && i + 1 < room; ++i) out[i] = static_cast<unsigned char>(line[i]);
  out[i] = 0;
}
int field_y() { return H() - kFieldAbove; }
void draw_field(bool focused) {
  char16_t text[2 * DATE_TIME_TEXT + 4];
  field_text(s.search_time, text, sizeof text / sizeof text[0]);
  menu_draw_cell(s_table.x, field_y(), 0, &s_field_cell, text, -1, CELL_DRAW_ALL, focused ? 1 : 0);
}
void draw_bottom(int col, bool focused) {
  if (col == DT_COL_FIELD) {
    draw_field(focused);
  } else {
    menu_draw_button(&s_buttons[col - 1], focused ? 1 : 0);
  }
}

void draw_heading(int flags, int focused) {
  const char16_t* texts[3] = {lang_text(kHeadCam), lang_text(kHeadFirst), lang_text(kHeadLast)};
  for (int c = 0; c < 3; ++c)
    menu_draw_cell(s_col_x[c], s_table.y, 0, &s_head_cells[c], texts[c], -1, flags, c == 0 ? focused : 0);
  if ((flags & CELL_DRAW_TEXT) != 0 && s_all_down != nullptr && !one_cam()) {
    int tw = 0, bw = 0, bh = 0;
    wtext_size(texts[0], kFont, &tw, nullptr);
    bmp_get_size(&bw, &bh, s_all_down);
    draw_bmp(s_col_x[0] + kHeadMargin + tw + kMarkGap, s_table.y + (MENU_CELL_HEIGHT - bh) / 2 + 1, s_all_down);
  }
}

void draw_cam_row(int row, int flags, int focused) {
  const int cam = cam_of(row);
  char n8[12];  // room for any int
  std::snprintf(n8, sizeof n8, "%2d", cam + 1);
  char16_t num[sizeof n8];
  wstr_from_str(num, sizeof n8, n8);
  menu_draw_cell(s_col_x[0], s_table.y, row, &s_cam_cells[0], num, -1, flags, focused);
  if ((flags & CELL_DRAW_TEXT) != 0)
    draw_cached_bmp(s_col_x[0] + kCheckX, s_table.y + MENU_ROW_PITCH * row + kCheckY,
                    s.check[cam] ? BMP_CHECK_YES : BMP_CHECK_NO);
  for (int c = 1; c < 3; ++c) {
    if (s.empty[cam]) {
      cell_rec blank = s_cam_cells[c];
      blank.state = kBlankState;
      menu_draw_cell(s_col_x[c], s_table.y, row, &blank, nullptr, -1, CELL_DRAW_FILL, 0);
    } else {
      char16_t text[2 * DATE_TIME_TEXT + 4];
      field_text(c == 1 ? s.data.ch[cam].first : s.data.ch[cam].last, text, sizeof text / sizeof text[0]);
      menu_draw_cell(s_col_x[c], s_table.y, row, &s_cam_cells[c], text, -1, flags, 0);
    }
  }
}

void draw_row(int row, int flags, int focused) {
  if (row == 0) {
    draw_heading(flags, focused);
    return;
  }
  refresh_data();
  if (focused && !one_cam() && !page_has_rec()) {
    // Nothing to focus on this page: the bottom line takes the focus.
    focused = 0;
    s_table.cur_row = s.bottom_row;
    if (s_table.cur_col == DT_COL_FIELD) s_table.cur_col = DT_COL_PAGE;
  }
  draw_cam_row(row, flags, focused);
}
void draw_table_row(int row, bool focused) { draw_row(row, CELL_DRAW_ALL, focused ? 1 : 0); }
void redraw_rows() {
  for (int r = 1; r < s.bottom_row; ++r) draw_table_row(r, r == s_table.cur_row);
}

// ---- the search time after a change of choice ----
void choice_changed() {
  recount();
  for (int n = 0; n < SEARCH_CHANNELS; ++n) std::fprintf(stderr, "check_flag[%d]=%d\n", n, s.check[n] ? 1 : 0);
  span_of_considered();
  for (int n = 0; n < SEARCH_CHANNELS; ++n)
    std::fprintf(stderr, "[%d] sort_datetime = %ld\t search_data[%d][0] = %ld\n", n, static_cast<long>(s.sort_datetime),
                 n, static_cast<long>(s.data.ch[n].first));
  std::fprintf(stderr, "cnt = %d\n", s.chosen);
  if (!(s.search_time > s.sort_datetime && s.search_time < s.latest)) {
    s.search_time = s.sort_datetime;
    parts_from(s.search_time);
  }
  std::fprintf(stderr, "11cnt = %d\n", s.chosen);
  draw_field(on_bottom() && s_table.cur_col == DT_COL_FIELD);
}

// ---- the spin boxes ----
void open_field(int field) {
  const int fmt = date_format();
  s.field = field;
  s.box_x = s_table.x + kBoxIndent + date_field_lead_width(fmt, field, nullptr);
  s.box_y = H() - kBoxAbove;
  s_box = open_date_trimbox(s.box_x, s.box_y, fmt, field, s.parts);
}
void store_field() {
  if (s_box == nullptr) return;
  exit_date_trimbox(s_box, date_format(), s.field, s.parts);
  s_box = nullptr;
}

void close_box_and_snap() {
  s.editing = false;
  store_field();
  span();
  const time_t t = time_of_parts();
  if (t >= s.sort_datetime && t <= s.latest) {
    s.search_time = t;
  } else {
    s.search_time = t < s.sort_datetime ? s.sort_datetime : s.latest;
    parts_from(s.search_time);
  }
  draw_field(true);
}

// The date/time field's keys: 1 when used.
int field_key(const dvr_message* msg) {
  const uintptr_t id = msg->id;
  if (!s.editing) {
    if (id != msg_key_enter) return 0;
    s.editing = true;
    draw_field(false);
    open_field(0);
    return 1;
  }
  if (id == msg_key_enter || id == msg_key_search) {
    close_box_and_snap();
    return 1;
  }
  if (id == msg_key_left || id == msg_key_right) {
    const int next = s.field + (id == msg_key_left ? -1 : 1);
    if (next < 0 || next >= DT_PARTS) return 0;
    store_field();
    open_field(next);
    return 1;
  }
  if (id == msg_key_up || id == msg_key_down) return s_box != nullptr ? trimbox_key(s_box, msg) : 1;
  return 0;
}

void move_bottom(bool right) {
  const int col = s_table.cur_col;
  int to = col;
  const bool rec = page_has_rec();
  const bool chosen = s.chosen > 0;
  switch (col) {
    case DT_COL_FIELD:
      to = right ? DT_COL_PAGE : DT_COL_CANCEL;
      break;
    case DT_COL_PAGE:
      if (right) {
        to = chosen ? DT_COL_START : DT_COL_CANCEL;
      } else {
        to = rec ? DT_COL_FIELD : DT_COL_CANCEL;
      }
      break;
    case DT_COL_START:
      to = right ? DT_COL_CANCEL : DT_COL_PAGE;
      break;
    default:
      if (right) {
        to = rec ? DT_COL_FIELD : DT_COL_PAGE;
      } else {
        to = !rec || !chosen ? DT_COL_PAGE : DT_COL_START;
      }
      break;
  }
  draw_bottom(col, false);
  s_table.cur_col = to;
  draw_bottom(to, true);
}

void toggle_page_choice() {
  const int first = s.page * kPageCams;
  const bool clear = s.check[first];
  for (int n = first; n < first + kPageCams; ++n)
    if (!s.empty[n]) s.check[n] = !clear;
  for (int r = 1; r < s.bottom_row; ++r)
    draw_cached_bmp(s_col_x[0] + kCheckX, s_table.y + MENU_ROW_PITCH * r + kCheckY,
                    s.check[cam_of(r)] ? BMP_CHECK_YES : BMP_CHECK_NO);
  choice_changed();
}
void toggle_camera(int row) {
  const int cam = cam_of(row);
  s.check[cam] = !s.check[cam];
  draw_cached_bmp(s_col_x[0] + kCheckX, s_table.y + MENU_ROW_PITCH * row + kCheckY,
                  s.check[cam] ? BMP_CHECK_YES : BMP_CHECK_NO);
  choice_changed();
}

void change_page() {
  s_buttons[0].text = kPageText[s.page];  // the page being left
  menu_draw_button(&s_buttons[0], 1);
  s.page ^= 1;
  compute_empty();
  redraw_rows();
  if (page_has_rec()) choice_changed();
}

void press_start() {
  if (s.chosen == 0) return;
  int count = 0;
  for (int n = 0; n < SEARCH_LIST_LEN; ++n) {
    s.search_ch[n] = n < SEARCH_CHANNELS && s.check[n] ? n : -1;
    count += s.search_ch[n] >= 0 ? 1 : 0;
    std::fprintf(stderr, "**(%d)search_ch[%d] = %d\n", count, n, s.search_ch[n]);
  }
  s.ch_count = count;
  menu_exit();
  send_message(msg_new_search, static_cast<uintptr_t>(static_cast<uint32_t>(s.search_time)),
               static_cast<uintptr_t>(count), reinterpret_cast<uintptr_t>(s.search_ch), 0);
}

void focus_to(int row) {
  const int old = s_table.cur_row;
  draw_table_row(old, false);
  s_table.cur_row = row;
  s_table.cur_col = 0;
  if (row == s.bottom_row) {
    draw_field(true);
  } else {
    draw_table_row(row, true);
  }
}

// The table's rows: ENTER toggles (the heading: the page), SEARCH goes back;
// UP and DOWN pass over cameras without recordings.
int table_key_handler(dvr_message* msg) {
  const int row = s_table.cur_row;
  const uintptr_t id = msg->id;
  if (id == msg_key_search) {
    menu_back();
    return 1;
  }
  if (id == msg_key_enter) {
    if (row == 0) {
      toggle_page_choice();
    } else {
      toggle_camera(row);
    }
    return 1;
  }
  if (id == msg_key_up) {
    int to = 0;
    if (row == 0) {
      to = s.bottom_row;
    } else {
      for (int r = row - 1; r >= 1; --r)
        if (row_has_rec(r)) {
          to = r;
          break;
        }
    }
    focus_to(to);
    return 1;
  }
  if (id == msg_key_down) {
    int to = s.bottom_row;
    for (int r = row + 1; r < s.bottom_row; ++r)
      if (row_has_rec(r)) {
        to = r;
        break;
      }
    focus_to(to);
    return 1;
  }
  return id == msg_key_left || id == msg_key_right ? 1 : 0;
}

int bottom_key(dvr_message* msg) {
  const uintptr_t id = msg->id;
  const int col = s_table.cur_col;
  if (id == msg_key_search) {
    if (col == DT_COL_FIELD && s.editing) return field_key(msg);
    menu_back();
    return 1;
  }
  if (id == msg_key_left || id == msg_key_right) {
    if (col == DT_COL_FIELD && s.editing) {
      if (field_key(msg) != 0) return 1;
      // At the first or last part: the box opens again on it.
      if (s_box != nullptr) {
        store_field();
        open_field(s.field);
      }
      return 1;
    }
    move_bottom(id == msg_key_right);
    return 1;
  }
  if (id == msg_key_up || id == msg_key_down) {
    if (col == DT_COL_FIELD && s.editing) return field_key(msg);
    if (one_cam() || !page_has_rec()) return 1;
    int to = -1;
    if (id == msg_key_up) {
      for (int r = s.bottom_row - 1; r >= 1; --r)
        if (row_has_rec(r)) {
          to = r;
          break;
        }
    } else {
      to = 0;
    }
    if (to < 0) return 1;
    draw_bottom(col, false);
    s_table.cur_row = to;
    s_table.cur_col = 0;
    draw_table_row(to, true);
    return 1;
  }
  if (id == msg_key_enter) {
    switch (col) {
      case DT_COL_FIELD:
        return field_key(msg);
      case DT_COL_PAGE:
        change_page();
        return 1;
      case DT_COL_START:
        press_start();
        return 1;
      default:
        menu_back();
        return 1;
    }
  }
  return 0;
}

int datetime_action(dvr_message* msg) {
  refresh_data();
  recount();
  const uintptr_t id = msg->id;
  if (id != msg_key_search && id != msg_key_left && id != msg_key_right && id != msg_key_up && id != msg_key_down &&
      id != msg_key_enter)
    return 0;
  if (on_bottom()) return bottom_key(msg);
  return table_key_handler(msg);
}

void datetime_draw() {
  refresh_data();
  const bool all_empty = s.empty_all == SEARCH_CHANNELS;
  if (all_empty) {
    const int x = s_table.x, y = H() - kNoDataAbove;
    draw_wtext(x, y, lang_text(kNoData), kNoDataColour, 0, kFont, 2);
    s_table.cur_row = s.bottom_row;
    s_table.cur_col = DT_COL_CANCEL;
  }
  for (int r = 0; r < s.bottom_row; ++r) draw_table_row(r, r == s_table.cur_row);
  if (on_bottom()) {
    if (s_table.cur_col == DT_COL_FIELD) {
      span();
      parts_from(s.search_time);
      draw_field(true);
    } else {
      for (int c = 1; c <= 3; ++c) menu_draw_button(&s_buttons[c - 1], c == s_table.cur_col ? 1 : 0);
    }
  }
  if (!all_empty && !one_cam() && !(on_bottom() && s_table.cur_col == DT_COL_FIELD)) {
    span();
    parts_from(s.search_time);
    draw_field(false);
  }
}

void datetime_initfunc() {
  refresh_data();
  const search_time_block keep = s.data;
  s = datetime_state{};
  s.data = keep;
  s_box = nullptr;
  s_screen.title = lang_text(kTitle);
  s.bottom_row = one_cam() ? kOneCamRows : kRows;
  s_table.row_count = s.bottom_row;
  compute_empty();
  // Focus.
  if (s.empty_all == SEARCH_CHANNELS) {
    s_table.cur_row = s.bottom_row;
    s_table.cur_col = DT_COL_CANCEL;
  } else if (one_cam()) {
    s_table.cur_row = s.bottom_row;
    s_table.cur_col = DT_COL_FIELD;
  } else if (!page_has_rec()) {
    // Only cameras 9-16 recorded: the page button shows them.
    s_table.cur_row = s.bottom_row;
    s_table.cur_col = DT_COL_PAGE;
  } else {
    s_table.cur_row = 1;
    while (!row_has_rec(s_table.cur_row)) ++s_table.cur_row;
    s_table.cur_col = 0;
  }
  // Table and buttons.
  const int w = wide();
  s_table.x = L() + kTableX[w];
  s_table.y = T() + kTableY;
  s_buttons[0] = button_rec{L() + W() - kButtonFromRight[0][w], 0, kPageText[0]};
  s_buttons[1] = button_rec{L() + W() - kButtonFromRight[1][w], 0, lang_text(kStart)};
  s_buttons[2] = button_rec{L() + W() - kButtonFromRight[2][w], 0, lang_text(kCancel)};
  s_head_cells[0] = cell_rec{kHeadMargin, kCamW, kHeadState};
  s_head_cells[1] = cell_rec{kHeadMargin, kFirstW, kHeadState};
  s_head_cells[2] = cell_rec{kHeadMargin, W() - kLastLess[w], kHeadState};
  s_cam_cells[0] = cell_rec{kHeadMargin, kCamW, kCamState};
  s_cam_cells[1] = cell_rec{kHeadMargin, kFirstW, kTimeState};
  s_cam_cells[2] = cell_rec{kHeadMargin, W() - kLastLess[w], kTimeState};
  s_col_x[0] = s_table.x;
  s_col_x[1] = s_table.x + kCamW;
  s_col_x[2] = s_table.x + kCamW + kFirstW;
  if (one_cam()) {
    s.check[0] = true;
    s.chosen = 1;
  }
  span();
  parts_from(s.search_time);
  if (s_all_down == nullptr) s_all_down = read_bmp(kAllDownBmp);
}

void datetime_exitfunc() {
  if (s_box != nullptr) {
    trimbox_close(s_box);
    s_box = nullptr;
  }
  s.editing = false;
  bmp_free(s_all_down);
  s_all_down = nullptr;
}

}  // namespace

int date_field_part(int date_format, int field) {
  if (date_format < 0 || date_format > 2) date_format = 0;
  return kOrder[date_format][field < 0 || field >= DT_PARTS ? 0 : field];
}

int date_field_lead_width(int date_format, int field, const char* text) {
  if (date_format < 0 || date_format > 2) date_format = 0;
  if (field < 0 || field >= DT_PARTS) field = 0;
  const char* line = text != nullptr ? text : kTemplate[date_format == 0 ? 0 : 1];
  char lead[24] = {};
  std::snprintf(lead, sizeof lead, "%.*s", kLead[date_format][kOrder[date_format][field]], line);
  int w = 0;
  text_size(lead, kFont, &w, nullptr);
  return w;
}

trimbox_rec* open_date_trimbox(int x, int y, int date_format, int field, const int parts[DT_PARTS]) {
  static const int kMin[DT_PARTS] = {kFirstYear, 1, 1, 0, 0, 0};
  static const int kMax[DT_PARTS] = {kLastYear, 12, 31, 23, 59, 59};
  const int part = date_field_part(date_format, field);
  const int days = days_in_month(parts[DT_YEAR], parts[DT_MONTH]);
  const int max = part == DT_DAY && days > 0 ? days : kMax[part];
  return trimbox_open(x, y, kMin[part], max, parts[part], 1, part == DT_YEAR ? 4 : 2, nullptr);
}

void exit_date_trimbox(trimbox_rec* box, int date_format, int field, int parts[DT_PARTS]) {
  if (box == nullptr) return;
  parts[date_field_part(date_format, field)] = trimbox_close(box);
  const int days = days_in_month(parts[DT_YEAR], parts[DT_MONTH]);
  if (days > 0 && parts[DT_DAY] > days) parts[DT_DAY] = days;
  if (parts[DT_DAY] < 1) parts[DT_DAY] = 1;
  std::fprintf(stderr, "[%s]%d:tday = %d\n", __func__, __LINE__, parts[DT_DAY]);
  std::fprintf(stderr, "[%s]%d:thour = %d\n", __func__, __LINE__, parts[DT_HOUR]);
}

menu_desc* get_search_datetime_menu() { return &s_screen; }

void search_datetime_set_block(const search_time_block* block) { s_block = block; }

search_datetime_view search_datetime_state() {
  search_datetime_view v{};
  v.row = s_table.cur_row;
  v.column = s_table.cur_col;
  v.bottom_row = s.bottom_row;
  v.page = s.page;
  for (int n = 0; n < SEARCH_CHANNELS; ++n) {
    v.chosen[n] = s.check[n];
    v.empty[n] = s.empty[n];
  }
  v.chosen_count = s.chosen;
  v.empty_all = s.empty_all;
  v.empty_on_page = s.empty_page;
  v.editing = s.editing;
  v.field = s.field;
  v.box_x = s.box_x;
  v.box_y = s.box_y;
  v.box_value = s_box != nullptr ? trimbox_value(s_box) : -1;
  v.sort_datetime = s.sort_datetime;
  v.latest = s.latest;
  v.search_time = s.search_time;
  for (int i = 0; i < DT_PARTS; ++i) v.parts[i] = s.parts[i];
  v.search_ch = s.search_ch;
  return v;
}
