// The table, keys and playback request of Go to First and Go to Last.
//
// A channel counts as recorded when its time (first or last word of the
// search menu's block) is in the year 2000 or later (UTC); other rows
// cannot be focused and the header does not choose them.
#include "menu_search_ends.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "main_msg.h"
#include "main_sysconf.h"
#include "menu_page.h"
#include "menu_search_common.h"
#include "mid_osg_bmp.h"
#include "mid_osg_draw.h"
#include "mid_osg_layout.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"

namespace {

constexpr int kPerPage = 8;
constexpr int kFont = 1;
constexpr uint32_t kYear2000 = 946684800;  // 1 January 2000 00:00:00 UTC
constexpr uint32_t kNoDataText = 0xBFC9EA;

constexpr int kNarrow = 720;
constexpr int kButtonFromRight[2][3] = {{380, 274, 168}, {340, 234, 128}};  // wide, narrow
constexpr int kTableX[2] = {72, 32};                                        // wide, narrow
constexpr int kTableY = 90;
constexpr int kCamW = 75;
constexpr int kTimeLess[2] = {219, 139};  // the time column: usable width less this
constexpr int kDateIn = 58, kTimeIn = 300;
constexpr int kHeaderTimeAt = 325;  // the time header's cell, from the table's left
constexpr int kNoDataAbove = 105;   // "No search data." above the screen's bottom
constexpr int kNumberMargin = 8;
constexpr int kMarkX = 36, kMarkY = 7;

const lang_text_row kTitle[2] = {lang_same_text(u"Go to First"), lang_same_text(u"Go to Last")};
const lang_text_row kPageText[2] = {lang_same_text(u"9-16"), lang_same_text(u"1-8")};
const lang_text_row kStart = lang_same_text(u"Start");
const lang_text_row kCancel = lang_same_text(u"Cancel");
const lang_text_row kNoData = lang_same_text(u"No search data.");
const char16_t* const kHeaderDate[2] = {u"              Start Date", u"               End Date"};
const char16_t* const kHeaderTime[2] = {u"            Start Time", u"              End Time"};

int L() { return osg_left_margin(); }
int T() { return osg_top_margin(); }
int W() { return osg_usable_width(); }
int narrow() { return W() < kNarrow ? 1 : 0; }
int table_x() { return L() + kTableX[narrow()]; }
int table_y() { return T() + kTableY; }
int time_w() { return W() - kTimeLess[narrow()]; }
int rows() { return search_one_channel() ? 1 : kPerPage; }
int kind_index(const search_ends_state* st) { return st->kind == search_ends_kind::first ? 0 : 1; }

uint32_t channel_time(const search_ends_state* st, int ch) {
  return st->kind == search_ends_kind::first ? st->block.ch[ch].first : st->block.ch[ch].last;
}
int channel_of(const search_ends_state* st, int row) { return st->page * kPerPage + row - 1; }
bool recorded(const search_ends_state* st, int row) {
  return row >= 1 && row <= rows() && !st->norec[channel_of(st, row)];
}
bool page_has_recordings(const search_ends_state* st) {
  for (int r = 1; r <= rows(); ++r)
    if (recorded(st, r)) return true;
  return false;
}
bool any_chosen(const search_ends_state* st) {
  for (bool c : st->chosen)
    if (c) return true;
  return false;
}

void refresh_block(search_ends_state* st) {
  const search_time_block* b = get_search_data_block();
  if (b != nullptr) {
    st->block = *b;
  } else {
    std::memset(&st->block, 0, sizeof st->block);
  }
}

void compute_norec(search_ends_state* st) {
  st->norec_total = 0;
  st->norec_page = 0;
  for (int ch = 0; ch < DVR_CHANNELS; ++ch) {
    st->norec[ch] = channel_time(st, ch) < kYear2000;
    if (st->norec[ch]) ++st->norec_total;
  }
  for (int r = 1; r <= kPerPage; ++r)
    if (st->norec[channel_of(st, r)]) ++st->norec_page;
}

// ---- drawing ----
cell_rec cam_cell() { return cell_rec{kNumberMargin, kCamW, cell_state(0, 1)}; }
cell_rec time_cell() { return cell_rec{0, time_w(), cell_state(0, 1)}; }
cell_rec third_cell() { return cell_rec{0, time_w() / 3, cell_state(0, 1)}; }

void draw_header(search_ends_state* st, bool focused) {
  const int x = table_x(), y = table_y();
  const cell_rec cam = cell_rec{0, kCamW, cell_state(1, 0)};
  const cell_rec all = cell_rec{0, time_w(), cell_state(1, 0)};
  const cell_rec date = cell_rec{0, kHeaderTimeAt - kCamW, cell_state(1, 0)};
  const cell_rec time = cell_rec{0, kCamW + time_w() - kHeaderTimeAt, cell_state(1, 0)};
  const int f = focused ? 1 : 0;
  menu_draw_cell(x, y, 0, &cam, u" Cam", -1, CELL_DRAW_ALL, f);
  menu_draw_cell(x + kCamW, y, 0, &all, nullptr, -1, CELL_DRAW_FILL, f);
  menu_draw_cell(x + kCamW, y, 0, &date, kHeaderDate[kind_index(st)], -1, CELL_DRAW_TEXT, f);
  menu_draw_cell(x + kHeaderTimeAt, y, 0, &time, kHeaderTime[kind_index(st)], -1, CELL_DRAW_TEXT, f);
  if (st->all_down != nullptr) {
    int tw = 0, th = 0, bh = 0;
    wtext_size(u" Cam", kFont, &tw, &th);
    bmp_get_size(nullptr, &bh, st->all_down);
    draw_bmp(x + tw + 2, y + (MENU_CELL_HEIGHT - bh) / 2, st->all_down);
  }
}

void draw_channel_row(search_ends_state* st, int r, bool focused) {
  const int x = table_x(), y = table_y();
  const int ch = channel_of(st, r);
  const int f = focused ? 1 : 0;
  const cell_rec cam = cam_cell(), all = time_cell(), third = third_cell();
  char buf[DATE_TIME_TEXT];
  char16_t text[DATE_TIME_TEXT];
  std::snprintf(buf, sizeof buf, "%2d", ch + 1);
  search_widen(buf, text, DATE_TIME_TEXT);
  menu_draw_cell(x, y, r, &cam, text, -1, CELL_DRAW_ALL, f);
  draw_bmp_file(x + kMarkX, y + r * MENU_ROW_PITCH + kMarkY, st->chosen[ch] ? "check_yes.bmp" : "check_no.bmp");
  menu_draw_cell(x + kCamW, y, r, &all, nullptr, -1, CELL_DRAW_FILL, f);
  if (st->norec[ch]) return;  // no recording: empty date and time
  const system_conf* sys = getconf_system_ptr();
  char date[DATE_TIME_TEXT], time[DATE_TIME_TEXT];
  format_date_time(sys->m_date_time.date_format, sys->m_date_time.time_format,
                   static_cast<time_t>(channel_time(st, ch)), date, time);
  search_widen(date, text, DATE_TIME_TEXT);
  menu_draw_cell(x + kCamW + kDateIn, y, r, &third, text, -1, CELL_DRAW_TEXT, f);
  search_widen(time, text, DATE_TIME_TEXT);
  menu_draw_cell(x + kCamW + kTimeIn, y, r, &third, text, -1, CELL_DRAW_TEXT, f);
}

void draw_row(search_ends_state* st, int row, bool focused) {
  if (row == ENDS_ROW_HEADER) {
    draw_header(st, focused);
  } else if (row == search_ends_buttons_row()) {
    menu_draw_button(&st->buttons[st->button], focused ? 1 : 0);
  } else {
    draw_channel_row(st, row, focused);
  }
}

void draw_channel_rows(search_ends_state* st) {
  for (int r = 1; r <= rows(); ++r) draw_channel_row(st, r, st->row == r);
}

// ---- keys ----
void to_buttons(search_ends_state* st) {
  st->row = search_ends_buttons_row();
  st->button = ENDS_BTN_PAGE;
}

void table_up(search_ends_state* st) {
  if (st->row == ENDS_ROW_HEADER) {
    to_buttons(st);
    return;
  }
  for (int r = st->row - 1; r >= 1; --r)
    if (recorded(st, r)) {
      st->row = r;
      return;
    }
  st->row = ENDS_ROW_HEADER;
}

void table_down(search_ends_state* st) {
  for (int r = st->row + 1; r <= rows(); ++r)
    if (recorded(st, r)) {
      st->row = r;
      return;
    }
  to_buttons(st);
}

void enter_header(search_ends_state* st) {
  const bool choose = !st->chosen[channel_of(st, 1)];
  for (int r = 1; r <= rows(); ++r)
    if (recorded(st, r)) st->chosen[channel_of(st, r)] = choose;
  draw_channel_rows(st);
}

// On a page without recordings UP and DOWN keep the focus on the buttons
// row: Go to First takes it to the page button, Go to Last leaves it.
void buttons_stay(search_ends_state* st) {
  if (st->kind == search_ends_kind::first) st->button = ENDS_BTN_PAGE;
}

void buttons_up(search_ends_state* st) {
  if (!page_has_recordings(st)) return buttons_stay(st);
  for (int r = rows(); r >= 1; --r)
    if (recorded(st, r)) {
      st->row = r;
      return;
    }
}

void buttons_down(search_ends_state* st) {
  if (!page_has_recordings(st)) return buttons_stay(st);
  st->row = ENDS_ROW_HEADER;
}

void buttons_side(search_ends_state* st, int step) {
  if (any_chosen(st)) {
    st->button = (st->button + step + 3) % 3;
  } else {
    st->button = st->button == ENDS_BTN_PAGE ? ENDS_BTN_CANCEL : ENDS_BTN_PAGE;
  }
}

void switch_page(search_ends_state* st) {
  if (search_one_channel()) return;  // one channel: camera 1 is the only row
  st->page = 1 - st->page;
  st->buttons[ENDS_BTN_PAGE].text = lang_text(kPageText[st->page]);
  compute_norec(st);
  draw_channel_rows(st);
}

void press_start(search_ends_state* st) {
  uint32_t start = 0;
  int count = 0;
  bool have = false;
  for (int n = 0; n < SEARCH_LIST_LEN; ++n) {
    const bool on = n < DVR_CHANNELS && st->chosen[n];
    st->list[n] = on ? n : -1;
    if (!on) continue;
    ++count;
    if (st->kind == search_ends_kind::first) {
      const uint32_t t = st->block.ch[n].first;
      if (t != 0 && (!have || t < start)) {
        start = t;
        have = true;
      }
    } else {
      const uint32_t t = st->block.ch[n].last;
      if (!have || t > start) {
        start = t;
        have = true;
      }
    }
  }
  send_message(msg_new_search, static_cast<uintptr_t>(start), static_cast<uintptr_t>(count),
               reinterpret_cast<uintptr_t>(st->list), 0);
  menu_exit();
}

// 1 when the screen was left.
bool buttons_enter(search_ends_state* st) {
  switch (st->button) {
    case ENDS_BTN_PAGE:
      switch_page(st);
      return false;
    case ENDS_BTN_START:
      press_start(st);
      return true;
    default:
      menu_back();
      return true;
  }
}

void set_texts(search_ends_state* st) {
  const int k = kind_index(st);
  st->screen->title = lang_text(kTitle[k]);
  st->buttons[ENDS_BTN_PAGE] = button_rec{L() + W() - kButtonFromRight[narrow()][0], 0, lang_text(kPageText[0])};
  st->buttons[ENDS_BTN_START] = button_rec{L() + W() - kButtonFromRight[narrow()][1], 0, lang_text(kStart)};
  st->buttons[ENDS_BTN_CANCEL] = button_rec{L() + W() - kButtonFromRight[narrow()][2], 0, lang_text(kCancel)};
}

}  // namespace

int search_ends_buttons_row() { return rows() + 1; }

bool search_ends_empty(const search_ends_state* st) {
  return st->norec_total == DVR_CHANNELS || (search_one_channel() && st->block.ch[0].first == 0);
}

void search_ends_init(search_ends_state* st) {
  refresh_block(st);
  st->page = 0;
  std::memset(st->chosen, 0, sizeof st->chosen);
  compute_norec(st);
  set_texts(st);
  if (st->all_down == nullptr) st->all_down = read_bmp("all_down.bmp");
  if (search_ends_empty(st)) {
    st->row = search_ends_buttons_row();
    st->button = ENDS_BTN_CANCEL;
  } else if (search_one_channel()) {
    st->row = 1;
    st->button = ENDS_BTN_PAGE;
  } else {
    to_buttons(st);
    for (int r = 1; r <= kPerPage; ++r)
      if (recorded(st, r)) {
        st->row = r;
        break;
      }
  }
}

void search_ends_exit(search_ends_state* st) {
  bmp_free(st->all_down);
  st->all_down = nullptr;
}

void search_ends_draw(search_ends_state* st) {
  if (search_ends_empty(st)) {
    st->row = search_ends_buttons_row();
    st->button = ENDS_BTN_CANCEL;
    draw_wtext(L() + kTableX[narrow()], osg_screen_height() - kNoDataAbove, lang_text(kNoData), kNoDataText, 0, kFont,
               2);
  }
  draw_header(st, st->row == ENDS_ROW_HEADER);
  draw_channel_rows(st);
  if (st->row == search_ends_buttons_row()) draw_row(st, st->row, true);
}

int search_ends_action(search_ends_state* st, dvr_message* msg) {
  refresh_block(st);
  const int old_row = st->row, old_button = st->button;
  const bool on_buttons = st->row == search_ends_buttons_row();
  switch (msg->id) {
    case msg_key_search:
      menu_back();
      return 1;
    case msg_key_left:
    case msg_key_right:
      if (!on_buttons) return 0;
      buttons_side(st, msg->id == msg_key_left ? -1 : 1);
      break;
    case msg_key_up:
      if (on_buttons) {
        buttons_up(st);
      } else {
        table_up(st);
      }
      break;
    case msg_key_down:
      if (on_buttons) {
        buttons_down(st);
      } else if (st->row == rows()) {
        to_buttons(st);
      } else {
        table_down(st);
      }
      break;
    case msg_key_enter:
      if (on_buttons) {
        if (buttons_enter(st)) return 1;
      } else if (st->row == ENDS_ROW_HEADER) {
        enter_header(st);
      } else if (recorded(st, st->row)) {
        st->chosen[channel_of(st, st->row)] = !st->chosen[channel_of(st, st->row)];
        draw_channel_row(st, st->row, true);
      }
      break;
    default:
      return 0;
  }
  if (old_row != st->row || old_button != st->button) {
    const int keep = st->button;
    if (old_row == search_ends_buttons_row()) st->button = old_button;
    draw_row(st, old_row, false);
    st->button = keep;
    draw_row(st, st->row, true);
  } else if (st->row == search_ends_buttons_row()) {
    draw_row(st, st->row, true);  // the page button's label may have changed
  }
  return 1;
}
