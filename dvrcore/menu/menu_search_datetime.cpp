// The Date/Time search: a table of the cameras (eight a page) with the first
// and last second recorded on each, a bottom line with the search date/time
// field, the page button, "Start" and "Cancel".  The operator ticks cameras,
// types a date and time inside their recorded span with the spin boxes and
// Start closes every screen and asks the player to play them from there.
//
// The spans come from the block the search menu read when it opened; times
// are broken down and composed with UTC rules, as in every search screen.
#include "menu_search_datetime.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "main_msg.h"
#include "main_sysconf.h"
#include "menu_control.h"
#include "menu_page.h"
#include "menu_search.h"
#include "menu_search_common.h"
#include "menu_search_datetime_testing.h"
#include "menu_setup.h"
#include "menu_widget.h"
#include "mid_osg_bmp.h"
#include "mid_osg_layout.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"
#include "mid_util_string.h"
#include "play_search_msg.h"

namespace {

constexpr int kPageCams = SEARCH_PAGE_ROWS;
constexpr int kRows = 9;  // the heading and eight cameras
constexpr int kOneCamRows = 2;
constexpr int kFont = 1;

// ---- look ----
constexpr int kCamW = 75;
constexpr int kFirstW = 250;
constexpr int kFieldW = 230;
// The field is the label line at the left end of the button line; its spin
// boxes open over its digits one line higher, so that redrawing the field
// covers them.
constexpr int kBoxAbove = SETUP_LINE_FROM_BOTTOM + 1;
constexpr int kNoDataAbove = 105;  // "No search data." above the bottom
constexpr int kMarkGap = 5;
constexpr uint32_t kHeadState = 0x22;
constexpr uint32_t kCamState = 0x11;
constexpr uint32_t kTimeState = 0;
const char* const kAllDownBmp = "all_down.bmp";

const lang_text_row kStart = lang_same_text(u"Start");
const lang_text_row kHeadCam = lang_same_text(u"Cam");
const lang_text_row kHeadFirst = lang_same_text(u"      Start Date / Time");
const lang_text_row kHeadLast = lang_same_text(u"      End Date / Time");
const char16_t* const kPageText[2] = {u"9-16", u"1-8"};  // the button over page 0 and page 1

// ---- state ----
struct datetime_state {
  search_time_block data;
  bool check[DVR_CHANNELS];
  bool empty[DVR_CHANNELS];
  int chosen;
  int page;
  int empty_page, empty_all;
  int bottom_row;
  bool editing;
  setup_date_box box;  // the search time's parts and their spin boxes
  time_t sort_datetime, latest, search_time;
  int32_t search_ch[SEARCH_LIST_LEN];
};
datetime_state s{};
bmp_image* s_all_down = nullptr;
const search_time_block* s_block = nullptr;  // tests' block; null: the search menu's

// Table: the heading row and eight camera rows of three cells.
cell_rec s_head_cells[3] = {};
cell_rec s_cam_cells[3] = {};
cell_rec* s_head_list[4] = {&s_head_cells[0], &s_head_cells[1], &s_head_cells[2], nullptr};
cell_rec* s_cam_list[4] = {&s_cam_cells[0], &s_cam_cells[1], &s_cam_cells[2], nullptr};
cell_rec s_field_cell = {SETUP_CELL_MARGIN, kFieldW, 0};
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
bool on_bottom() { return s_table.cur_row == s.bottom_row; }
int cam_of(int row) { return search_row_channel(s.page, row); }
int last_cam_row() { return s.bottom_row - 1; }
bool page_has_rec() { return s.empty_page < kPageCams && s.empty_all < DVR_CHANNELS; }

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
  for (int n = 0; n < DVR_CHANNELS; ++n) {
    s.empty[n] = !search_recorded(static_cast<time_t>(s.data.ch[n].first));
    s.empty_all += s.empty[n] ? 1 : 0;
    if (s.empty[n] && n / kPageCams == s.page) ++s.empty_page;
  }
  if (search_one_channel()) {
    if (s.data.ch[0].first == 0) s.empty_all = DVR_CHANNELS;
    // Only camera 1 is shown.
    s.empty_page = s.empty[0] || s.empty_all == DVR_CHANNELS ? kPageCams : 0;
  }
}

// The considered cameras: the chosen ones, or while none is chosen every
// camera with recordings.  `sort_datetime` their earliest first second,
// `latest` their latest last one (kept when none qualifies).
void span_of_considered() {
  time_t lo = 0, hi = 0;
  bool any = false;
  for (int n = 0; n < DVR_CHANNELS; ++n) {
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
void time_text(time_t t, char16_t* out, size_t room) { search_time_text(t, search_date_format(), 0, out, room); }
void draw_field(bool focused) {
  char16_t text[2 * DATE_TIME_TEXT + 4];
  time_text(s.search_time, text, sizeof text / sizeof text[0]);
  menu_draw_cell(s_table.x, setup_line_y(), 0, &s_field_cell, text, -1, CELL_DRAW_ALL, focused ? 1 : 0);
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
  if ((flags & CELL_DRAW_TEXT) != 0 && s_all_down != nullptr && !search_one_channel()) {
    int tw = 0, bw = 0, bh = 0;
    wtext_size(texts[0], kFont, &tw, nullptr);
    bmp_get_size(&bw, &bh, s_all_down);
    draw_bmp(s_col_x[0] + SETUP_CELL_MARGIN + tw + kMarkGap, s_table.y + (MENU_CELL_HEIGHT - bh) / 2 + 1, s_all_down);
  }
}

void draw_check(int row) { search_draw_check(s_col_x[0], s_table.y, row, SEARCH_CHECK_X, s.check[cam_of(row)]); }

void draw_cam_row(int row, int flags, int focused) {
  const int cam = cam_of(row);
  char n8[12];  // room for any int
  std::snprintf(n8, sizeof n8, "%2d", cam + 1);
  char16_t num[sizeof n8];
  wstr_from_str(num, sizeof n8, n8);
  menu_draw_cell(s_col_x[0], s_table.y, row, &s_cam_cells[0], num, -1, flags, focused);
  if ((flags & CELL_DRAW_TEXT) != 0) draw_check(row);
  for (int c = 1; c < 3; ++c) {
    if (s.empty[cam]) {
      search_draw_blank(s_col_x[c], s_table.y, row, &s_cam_cells[c]);
    } else {
      char16_t text[2 * DATE_TIME_TEXT + 4];
      time_text(c == 1 ? s.data.ch[cam].first : s.data.ch[cam].last, text, sizeof text / sizeof text[0]);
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
  if (focused && !search_one_channel() && !page_has_rec()) {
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
  for (int n = 0; n < DVR_CHANNELS; ++n) std::fprintf(stderr, "check_flag[%d]=%d\n", n, s.check[n] ? 1 : 0);
  span_of_considered();
  for (int n = 0; n < DVR_CHANNELS; ++n)
    std::fprintf(stderr, "[%d] sort_datetime = %ld\t search_data[%d][0] = %ld\n", n, static_cast<long>(s.sort_datetime),
                 n, static_cast<long>(s.data.ch[n].first));
  std::fprintf(stderr, "cnt = %d\n", s.chosen);
  if (!(s.search_time > s.sort_datetime && s.search_time < s.latest)) {
    s.search_time = s.sort_datetime;
    date_parts_from(s.search_time, s.box.parts);
  }
  std::fprintf(stderr, "11cnt = %d\n", s.chosen);
  draw_field(on_bottom() && s_table.cur_col == DT_COL_FIELD);
}

// ---- the spin boxes ----

// The edit ends: the typed time snapped into the considered cameras' span.
void snap_edited_time() {
  s.editing = false;
  span();
  const time_t t = date_parts_time(s.box.parts);
  if (t >= s.sort_datetime && t <= s.latest) {
    s.search_time = t;
  } else {
    s.search_time = t < s.sort_datetime ? s.sort_datetime : s.latest;
    date_parts_from(s.search_time, s.box.parts);
  }
  draw_field(true);
}

// The date/time field's keys: 1 when used.  SEARCH ends an edit as ENTER
// does; LEFT/RIGHT at the first or last part open its box again.
int field_key(const dvr_message* msg) {
  if (!s.editing) {
    if (msg->id != msg_key_enter) return 0;
    s.editing = true;
    draw_field(false);
    s.box.format = search_date_format();
    s.box.x = s_table.x + SETUP_CELL_MARGIN;
    s.box.y = osg_screen_height() - kBoxAbove;
    setup_date_open(&s.box, 0);
    return 1;
  }
  if (msg->id == msg_key_search) {
    setup_date_close(&s.box, true);
    snap_edited_time();
  } else if (setup_date_key(&s.box, msg, SETUP_ENDS_STORE) == setup_spin_key::end_take) {
    snap_edited_time();
  }
  return 1;
}

// LEFT/RIGHT on the bottom line: the field only while the page has a
// recording, Start only while a camera is chosen (and, going left, only
// while the page has a recording).
void move_bottom(bool right) {
  const int col = s_table.cur_col;
  const bool rec = page_has_rec();
  const bool start = s.chosen > 0 && (right || rec);
  const int to = setup_step_place(col, DT_COL_CANCEL + 1, right ? 1 : -1, [rec, start](int c) {
    return c == DT_COL_FIELD ? rec : c == DT_COL_START ? start : true;
  });
  draw_bottom(col, false);
  s_table.cur_col = to;
  draw_bottom(to, true);
}

void toggle_page_choice() {
  search_toggle_page(s.check, s.empty, s.page, kPageCams);
  for (int r = 1; r < s.bottom_row; ++r) draw_check(r);
  choice_changed();
}
void toggle_camera(int row) {
  const int cam = cam_of(row);
  s.check[cam] = !s.check[cam];
  draw_check(row);
  choice_changed();
}

void change_page() {
  s.page ^= 1;
  s_buttons[0].text = kPageText[s.page];  // the page left, shown next
  menu_draw_button(&s_buttons[0], 1);
  compute_empty();
  redraw_rows();
  if (page_has_rec()) choice_changed();
}

void press_start() {
  if (s.chosen == 0) return;
  const int count = search_channel_list(search_chosen_mask(s.check), s.search_ch);
  for (int n = 0, listed = 0; n < SEARCH_LIST_LEN; ++n) {
    listed += s.search_ch[n] >= 0 ? 1 : 0;
    std::fprintf(stderr, "**(%d)search_ch[%d] = %d\n", listed, n, s.search_ch[n]);
  }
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

// The table's rows: ENTER toggles (the heading: the page); UP and DOWN pass
// over cameras without recordings.
int table_key_handler(dvr_message* msg) {
  const int row = s_table.cur_row;
  switch (msg->id) {
    case msg_key_enter:
      if (row == 0) {
        toggle_page_choice();
      } else {
        toggle_camera(row);
      }
      return 1;
    case msg_key_up:
      focus_to(row == 0 ? s.bottom_row : search_next_row(s.empty, s.page, row, last_cam_row(), -1));
      return 1;
    case msg_key_down: {
      const int to = search_next_row(s.empty, s.page, row, last_cam_row(), 1);
      focus_to(to != 0 ? to : s.bottom_row);
      return 1;
    }
    default:
      return msg->id == msg_key_left || msg->id == msg_key_right ? 1 : 0;
  }
}

int bottom_key(dvr_message* msg) {
  const int col = s_table.cur_col;
  if (col == DT_COL_FIELD && s.editing) return field_key(msg);
  switch (msg->id) {
    case msg_key_left:
    case msg_key_right:
      move_bottom(msg->id == msg_key_right);
      return 1;
    case msg_key_up:
    case msg_key_down: {
      if (search_one_channel() || !page_has_rec()) return 1;
      // UP: the lowest camera with recordings; DOWN: the heading.
      const int to = msg->id == msg_key_up ? search_next_row(s.empty, s.page, s.bottom_row, last_cam_row(), -1) : 0;
      if (msg->id == msg_key_up && to == 0) return 1;
      draw_bottom(col, false);
      s_table.cur_row = to;
      s_table.cur_col = 0;
      draw_table_row(to, true);
      return 1;
    }
    case msg_key_enter:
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
    default:
      return 0;
  }
}

int datetime_action(dvr_message* msg) {
  refresh_data();
  recount();
  const uintptr_t id = msg->id;
  if (id != msg_key_search && (id < msg_key_left || id > msg_key_enter)) return 0;
  // SEARCH goes back; an open spin box takes it first.
  if (id == msg_key_search && !s.editing) {
    menu_back();
    return 1;
  }
  if (on_bottom()) return bottom_key(msg);
  return table_key_handler(msg);
}

void datetime_draw() {
  refresh_data();
  const bool all_empty = s.empty_all == DVR_CHANNELS;
  if (all_empty) {
    search_draw_no_data(s_table.x, kNoDataAbove);
    s_table.cur_row = s.bottom_row;
    s_table.cur_col = DT_COL_CANCEL;
  }
  for (int r = 0; r < s.bottom_row; ++r) draw_table_row(r, r == s_table.cur_row);
  if (on_bottom()) {
    if (s_table.cur_col == DT_COL_FIELD) {
      span();
      date_parts_from(s.search_time, s.box.parts);
      draw_field(true);
    } else {
      for (int c = 1; c <= 3; ++c) menu_draw_button(&s_buttons[c - 1], c == s_table.cur_col ? 1 : 0);
    }
  }
  if (!all_empty && !search_one_channel() && !(on_bottom() && s_table.cur_col == DT_COL_FIELD)) {
    span();
    date_parts_from(s.search_time, s.box.parts);
    draw_field(false);
  }
}

void datetime_initfunc() {
  refresh_data();
  const search_time_block keep = s.data;
  s = datetime_state{};
  s.data = keep;
  s.box.gap = SEARCH_TIME_GAP;
  s_screen.title = search_item_text(SEARCH_ITEM_DATETIME);
  const bool one = search_one_channel();
  s.bottom_row = one ? kOneCamRows : kRows;
  s_table.row_count = s.bottom_row;
  compute_empty();
  // Focus.
  if (s.empty_all == DVR_CHANNELS) {
    s_table.cur_row = s.bottom_row;
    s_table.cur_col = DT_COL_CANCEL;
  } else if (one) {
    s_table.cur_row = s.bottom_row;
    s_table.cur_col = DT_COL_FIELD;
  } else if (!page_has_rec()) {
    // Only cameras 9-16 recorded: the page button shows them.
    s_table.cur_row = s.bottom_row;
    s_table.cur_col = DT_COL_PAGE;
  } else {
    s_table.cur_row = search_next_row(s.empty, 0, 0, last_cam_row(), 1);
    s_table.cur_col = 0;
  }
  // Table and buttons.
  s_table.x = setup_table_x();
  s_table.y = setup_table_y();
  setup_place_buttons(s_buttons, 3);
  s_buttons[0].text = kPageText[0];
  s_buttons[1].text = lang_text(kStart);
  const int rest = setup_table_width() - kCamW - kFirstW;
  s_head_cells[0] = cell_rec{SETUP_CELL_MARGIN, kCamW, kHeadState};
  s_head_cells[1] = cell_rec{SETUP_CELL_MARGIN, kFirstW, kHeadState};
  s_head_cells[2] = cell_rec{SETUP_CELL_MARGIN, rest, kHeadState};
  s_cam_cells[0] = cell_rec{SETUP_CELL_MARGIN, kCamW, kCamState};
  s_cam_cells[1] = cell_rec{SETUP_CELL_MARGIN, kFirstW, kTimeState};
  s_cam_cells[2] = cell_rec{SETUP_CELL_MARGIN, rest, kTimeState};
  s_col_x[0] = s_table.x;
  s_col_x[1] = s_table.x + kCamW;
  s_col_x[2] = s_table.x + kCamW + kFirstW;
  if (one) {
    s.check[0] = true;
    s.chosen = 1;
  }
  span();
  date_parts_from(s.search_time, s.box.parts);
  if (s_all_down == nullptr) s_all_down = read_bmp(kAllDownBmp);
}

void datetime_exitfunc() {
  setup_date_close(&s.box, false);
  s.editing = false;
  bmp_free(s_all_down);
  s_all_down = nullptr;
}

}  // namespace

menu_desc* get_search_datetime_menu() { return &s_screen; }

void search_datetime_set_block(const search_time_block* block) { s_block = block; }

search_datetime_view search_datetime_state() {
  const setup_date_box& b = s.box;
  search_datetime_view v{s_table.cur_row,
                         s_table.cur_col,
                         s.bottom_row,
                         s.page,
                         {},
                         {},
                         s.chosen,
                         s.empty_all,
                         s.empty_page,
                         s.editing,
                         b.field,
                         b.box_x,
                         b.y,
                         b.box != nullptr ? trimbox_value(b.box) : -1,
                         s.sort_datetime,
                         s.latest,
                         s.search_time,
                         {},
                         s.search_ch};
  std::copy(s.check, s.check + DVR_CHANNELS, v.chosen);
  std::copy(s.empty, s.empty + DVR_CHANNELS, v.empty);
  std::copy(b.parts, b.parts + DT_PARTS, v.parts);
  return v;
}
