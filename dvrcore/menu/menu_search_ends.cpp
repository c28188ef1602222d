// Go to First and Go to Last (menu_search_ends.h): one table, keys and
// playback request, and the two tables that tell the screens apart.
//
// A channel counts as recorded when its time (first or last word of the
// search menu's block) is in the year 2000 or later (UTC); other rows
// cannot be focused and the header does not choose them.
#include "menu_search_ends.h"
#include "menu_search_ends_testing.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "main_msg.h"
#include "main_sysconf.h"
#include "menu_page.h"
#include "menu_search_common.h"
#include "menu_setup.h"
#include "mid_osg_bmp.h"
#include "mid_osg_draw.h"
#include "mid_osg_layout.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"

// What tells the two screens apart.
struct search_ends_kind {
  // Returns the screen's menu descriptor; ends_init writes the search menu item's text into its
  // title.
  menu_desc* (*screen)();
  int item;  // of the search menu: its text is the title
  const char16_t* head_date;
  const char16_t* head_time;
  // Selects the first or last word of each channel's record; channel_time reads it, so the
  // recorded test, the shown date and time and Start's time all come from this one word.
  uint32_t search_time_rec::*word;  // the time a row shows
  // Start plays from the latest of the chosen channels' times (else from
  // the earliest one that is not 0).
  bool latest;
  // UP or DOWN on the buttons of a page without recordings focus the page
  // button (else the focus stays where it is).
  bool page_when_stuck;
};

namespace {

// Rows per page of channels; page p, row r shows channel 8 p + r - 1, so row 3 of page 1 is
// channel 10.
constexpr int kPerPage = SEARCH_PAGE_ROWS;
constexpr int kFont = 1;
constexpr int kCamW = 75;
// Left edges of the date and time texts, measured from the time column's left (x + kCamW).
constexpr int kDateIn = 58, kTimeIn = 300;
constexpr int kHeaderTimeAt = 325;  // the time header's cell, from the table's left
constexpr int kNoDataAbove = 105;   // "No search data." above the screen's bottom
constexpr int kNumberMargin = 8;
// Passed as dx to search_draw_check: the check mark's distance into the camera cell.
constexpr int kMarkX = 36;

// Go to First shows first times and plays from the earliest non-zero one; UP or DOWN on a page
// without recordings moves to the page button.
const search_ends_kind kFirst = {get_search_first_menu,
                                 SEARCH_ITEM_FIRST,
                                 u"              Start Date",
                                 u"            Start Time",
                                 &search_time_rec::first,
                                 false,
                                 true};
// Go to Last shows last times and plays from the latest chosen one; on a page without recordings
// UP or DOWN leave the focus where it is.
const search_ends_kind kLast = {get_search_last_menu,
                                SEARCH_ITEM_LAST,
                                u"               End Date",
                                u"              End Time",
                                &search_time_rec::last,
                                true,
                                false};

// Indexed by the current page, so the button names the other page: page 0 shows "9-16".
const lang_text_row kPageText[2] = {lang_same_text(u"9-16"), lang_same_text(u"1-8")};
const lang_text_row kStart = lang_same_text(u"Start");

// Each screen keeps its own state, bound to its kind; the bitmap below is shared, read by either
// init and freed by either exit.
search_ends_state s_first{&kFirst};
search_ends_state s_last{&kLast};
bmp_image* s_all_down = nullptr;

void ends_exit();
void ends_draw(search_ends_state* st);
int ends_action(search_ends_state* st, dvr_message* msg);
// The lambdas capture nothing and name the global state directly, so each screen's action and draw
// reach their own state; entering does nothing.
#define ENDS_MENU(st, init)                                         \
  make_menu()                                                       \
      .buttons((st).buttons, 3)                                     \
      .initfunc(init)                                               \
      .enterfunc([] {})                                             \
      .exitfunc(ends_exit)                                          \
      .action([](dvr_message* m) { return ends_action(&(st), m); }) \
      .draw([] { ends_draw(&(st)); })
menu_desc s_first_screen = ENDS_MENU(s_first, search_first_initfunc);
menu_desc s_last_screen = ENDS_MENU(s_last, search_last_initfunc);
#undef ENDS_MENU

// With one channel only row 1 (camera 1) exists, so the buttons row is 2 instead of 9.
int rows() { return search_one_channel() ? 1 : kPerPage; }
// Width of the time column: the table's width minus the camera column.
int time_w() { return setup_table_width() - kCamW; }

uint32_t channel_time(const search_ends_state* st, int ch) { return st->block.ch[ch].*st->kind->word; }
int channel_of(const search_ends_state* st, int row) { return search_row_channel(st->page, row); }
// Rows outside 1 .. rows() count as not recorded, so ENTER on the header or buttons row never
// toggles a channel here.
bool recorded(const search_ends_state* st, int row) {
  return row >= 1 && row <= rows() && !st->norec[channel_of(st, row)];
}
// search_next_row from row 0 downward returns 0 only when no row of 1 .. rows() is recorded.
bool page_has_recordings(const search_ends_state* st) {
  return search_next_row(st->norec, st->page, 0, rows(), 1) != 0;
}
bool any_chosen(const search_ends_state* st) { return search_chosen_mask(st->chosen) != 0; }

// Called on every key and init; a null block becomes all zeros, which makes every channel not
// recorded and the screen empty.
void refresh_block(search_ends_state* st) {
  const search_time_block* b = get_search_data_block();
  if (b != nullptr) {
    st->block = *b;
  } else {
    std::memset(&st->block, 0, sizeof st->block);
  }
}

// norec_total counts all sixteen channels; norec_page counts the eight rows of the current page,
// even with one channel.
void compute_norec(search_ends_state* st) {
  st->norec_total = 0;
  st->norec_page = 0;
  for (int ch = 0; ch < DVR_CHANNELS; ++ch) {
    st->norec[ch] = !search_recorded(static_cast<time_t>(channel_time(st, ch)));
    if (st->norec[ch]) ++st->norec_total;
  }
  for (int r = 1; r <= kPerPage; ++r)
    if (st->norec[channel_of(st, r)]) ++st->norec_page;
}

// ---- drawing ----
void draw_header(search_ends_state* st, bool focused) {
  const int x = setup_table_x(), y = setup_table_y();
  // The header is a camera cell, one fill across the whole time column, then date and time texts
  // drawn without fill on that shared background; the date cell runs from kCamW to kHeaderTimeAt,
  // the time cell from there to the table's end.
  const cell_rec cam = cell_rec{0, kCamW, cell_state(1, 0)};
  const cell_rec all = cell_rec{0, time_w(), cell_state(1, 0)};
  const cell_rec date = cell_rec{0, kHeaderTimeAt - kCamW, cell_state(1, 0)};
  const cell_rec time = cell_rec{0, kCamW + time_w() - kHeaderTimeAt, cell_state(1, 0)};
  const int f = focused ? 1 : 0;
  menu_draw_cell(x, y, 0, &cam, u" Cam", -1, CELL_DRAW_ALL, f);
  menu_draw_cell(x + kCamW, y, 0, &all, nullptr, -1, CELL_DRAW_FILL, f);
  menu_draw_cell(x + kCamW, y, 0, &date, st->kind->head_date, -1, CELL_DRAW_TEXT, f);
  menu_draw_cell(x + kHeaderTimeAt, y, 0, &time, st->kind->head_time, -1, CELL_DRAW_TEXT, f);
  // The all_down mark sits 2 pixels after the " Cam" text, centred in the cell's height.
  if (s_all_down != nullptr) {
    int tw = 0, th = 0, bh = 0;
    wtext_size(u" Cam", kFont, &tw, &th);
    bmp_get_size(nullptr, &bh, s_all_down);
    draw_bmp(x + tw + 2, y + (MENU_CELL_HEIGHT - bh) / 2, s_all_down);
  }
}

void draw_channel_row(search_ends_state* st, int r, bool focused) {
  const int x = setup_table_x(), y = setup_table_y();
  const int ch = channel_of(st, r);
  const int f = focused ? 1 : 0;
  // Channel numbers are drawn with an 8-pixel margin, leaving room for the check mark at kMarkX.
  const cell_rec cam{kNumberMargin, kCamW, cell_state(0, 1)};
  const cell_rec all{0, time_w(), cell_state(0, 1)};
  const cell_rec third{0, time_w() / 3, cell_state(0, 1)};
  char buf[DATE_TIME_TEXT];
  char16_t text[DATE_TIME_TEXT];
  // "%2d" right-aligns single digits: channel 8 shows " 9".
  std::snprintf(buf, sizeof buf, "%2d", ch + 1);
  search_widen(buf, text, DATE_TIME_TEXT);
  menu_draw_cell(x, y, r, &cam, text, -1, CELL_DRAW_ALL, f);
  search_draw_check(x, y, r, kMarkX, st->chosen[ch]);
  // The fill is drawn before the recorded test so a row without recording still clears any text
  // drawn there earlier.
  menu_draw_cell(x + kCamW, y, r, &all, nullptr, -1, CELL_DRAW_FILL, f);
  if (st->norec[ch]) return;  // no recording: empty date and time
  const system_conf* sys = getconf_system_ptr();
  char date[DATE_TIME_TEXT], time[DATE_TIME_TEXT];
  // Both formats come from the system configuration, so these rows follow the configured date and
  // time format.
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
    // Only the button under st->button is drawn on the buttons row.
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
  // Reaching the buttons row always focuses the page button.
  st->row = search_ends_buttons_row();
  st->button = ENDS_BTN_PAGE;
}

// UP and DOWN in the table pass over channels without recordings.
void table_move(search_ends_state* st, int dir) {
  // UP on the header wraps to the buttons; DOWN past the lowest recorded row goes to the buttons
  // too, while UP past the top one yields 0, the heading row of the channel table layout.
  if (dir < 0 && st->row == ENDS_ROW_HEADER) return to_buttons(st);
  const int to = search_next_row(st->norec, st->page, st->row, rows(), dir);
  if (to == 0 && dir > 0) return to_buttons(st);
  st->row = to;
}

// UP: the lowest row with recordings, DOWN: the header; on a page without
// recordings the focus stays on the buttons row.
void buttons_move(search_ends_state* st, int dir) {
  if (!page_has_recordings(st)) {
    if (st->kind->page_when_stuck) st->button = ENDS_BTN_PAGE;
    return;
  }
  // Searching upward from rows() + 1 finds the lowest recorded row; the page has one, so the
  // result is never 0.
  st->row = dir < 0 ? search_next_row(st->norec, st->page, rows() + 1, rows(), -1) : ENDS_ROW_HEADER;
}

// Start is passed over while no channel is chosen.
void buttons_side(search_ends_state* st, int step) {
  const bool start = any_chosen(st);
  // Steps over three places, skipping Start while no channel is chosen; choices on the other page
  // count as well.
  st->button = setup_step_place(st->button, 3, step, [start](int b) { return b != ENDS_BTN_START || start; });
}

void switch_page(search_ends_state* st) {
  if (search_one_channel()) return;  // one channel: camera 1 is the only row
  // Choices are kept across pages; only norec and the rows change.
  st->page = 1 - st->page;
  st->buttons[ENDS_BTN_PAGE].text = lang_text(kPageText[st->page]);
  compute_norec(st);
  draw_channel_rows(st);
}

// For Go to First, chosen times 0 and 300 give 300 (0 is skipped); for Go to Last, 100 and 250
// give 250.
void press_start(search_ends_state* st) {
  uint32_t start = 0;
  bool have = false;
  for (int n = 0; n < DVR_CHANNELS; ++n) {
    if (!st->chosen[n]) continue;
    const uint32_t t = channel_time(st, n);
    const bool take = st->kind->latest ? !have || t > start : t != 0 && (!have || t < start);
    if (take) {
      start = t;
      have = true;
    }
  }
  // The list is sent by its address, so it is kept in the state rather than in this call.
  const int count = search_channel_list(search_chosen_mask(st->chosen), st->list);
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

// Every opening clears the choices and returns to page 0; the focus goes to Cancel when empty, to
// camera 1 with one channel, else to page 0's first recorded row, or the page button if it has
// none.
void ends_init(search_ends_state* st) {
  refresh_block(st);
  st->page = 0;
  std::memset(st->chosen, 0, sizeof st->chosen);
  compute_norec(st);
  st->kind->screen()->title = search_item_text(st->kind->item);
  setup_place_buttons(st->buttons, 3);
  st->buttons[ENDS_BTN_PAGE].text = lang_text(kPageText[0]);
  st->buttons[ENDS_BTN_START].text = lang_text(kStart);
  // Read once and kept until ends_exit frees it.
  if (s_all_down == nullptr) s_all_down = read_bmp("all_down.bmp");
  if (search_ends_empty(st)) {
    st->row = search_ends_buttons_row();
    st->button = ENDS_BTN_CANCEL;
  } else if (search_one_channel()) {
    st->row = 1;
    st->button = ENDS_BTN_PAGE;
  } else {
    to_buttons(st);
    const int first = search_next_row(st->norec, 0, 0, kPerPage, 1);
    if (first != 0) st->row = first;
  }
}

void ends_exit() {
  bmp_free(s_all_down);
  s_all_down = nullptr;
}

void ends_draw(search_ends_state* st) {
  // An empty screen forces the focus onto Cancel before anything is drawn.
  if (search_ends_empty(st)) {
    st->row = search_ends_buttons_row();
    st->button = ENDS_BTN_CANCEL;
    search_draw_no_data(setup_table_x(), kNoDataAbove);
  }
  draw_header(st, st->row == ENDS_ROW_HEADER);
  draw_channel_rows(st);
  if (st->row == search_ends_buttons_row()) draw_row(st, st->row, true);
}

// The block is read again on each key; the old row and button are kept to redraw the focus change
// afterwards.
int ends_action(search_ends_state* st, dvr_message* msg) {
  refresh_block(st);
  const int old_row = st->row, old_button = st->button;
  const bool on_buttons = st->row == search_ends_buttons_row();
  if (msg->id == msg_key_search) {
    menu_back();
    return 1;
  }
  switch (msg->id) {
    case msg_key_left:
    case msg_key_right:
      // LEFT and RIGHT inside the table are not used and go back to the caller.
      if (!on_buttons) return 0;
      buttons_side(st, msg->id == msg_key_left ? -1 : 1);
      break;
    case msg_key_up:
    case msg_key_down: {
      const int dir = msg->id == msg_key_up ? -1 : 1;
      if (on_buttons) {
        buttons_move(st, dir);
      } else {
        table_move(st, dir);
      }
      break;
    }
    case msg_key_enter:
      if (on_buttons) {
        if (buttons_enter(st)) return 1;
      } else if (st->row == ENDS_ROW_HEADER) {
        search_toggle_page(st->chosen, st->norec, st->page, rows());
        draw_channel_rows(st);
      } else if (recorded(st, st->row)) {
        st->chosen[channel_of(st, st->row)] = !st->chosen[channel_of(st, st->row)];
        draw_channel_row(st, st->row, true);
      }
      break;
    default:
      return 0;
  }
  // When focus leaves the buttons row the old button is restored for a moment so the button that
  // had the focus is the one drawn unfocused; Page to Start redraws Page plain, then Start
  // focused.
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

}  // namespace

void search_first_initfunc() { ends_init(&s_first); }
void search_last_initfunc() { ends_init(&s_last); }
menu_desc* get_search_first_menu() { return &s_first_screen; }
menu_desc* get_search_last_menu() { return &s_last_screen; }

const search_ends_state* search_first_state() { return &s_first; }
const search_ends_state* search_last_state() { return &s_last; }

// The row below the last channel row: 9, or 2 with one channel.
int search_ends_buttons_row() { return rows() + 1; }

// With one channel, camera 1's first word decides, even on Go to Last, whose rows show the last
// word.
bool search_ends_empty(const search_ends_state* st) {
  return st->norec_total == DVR_CHANNELS || (search_one_channel() && st->block.ch[0].first == 0);
}
