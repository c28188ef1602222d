// The System Log and Event Log viewers (menu_sys_log.h): one list table of
// nine rows (header and eight entries), the scroll bar right of it and five
// buttons.  Both viewers are this code over a record of their own.
#include "menu_sys_log.h"

#include <cstdio>
#include <cstring>

#include "hal_mux_micom_api.h"
#include "log_eve.h"
#include "log_sys.h"
#include "main_sysconf.h"
#include "menu_page.h"
#include "menu_setup.h"
#include "menu_sys_log_testing.h"
#include "mid_osg_bmp.h"
#include "mid_osg_draw.h"
#include "mid_osg_layout.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"
#include "mid_util_trace.h"

namespace {

constexpr int kRows = 9;  // header and eight entries
constexpr int kPageRows = 8;
constexpr int kColumns = 3;
constexpr int kButtonCount = 5;
constexpr int kButtonFirst = 0;
constexpr int kButtonPrev = 1;
constexpr int kButtonNext = 2;
constexpr int kButtonLast = 3;
constexpr int kButtonExit = 4;
constexpr int kButtonX[kButtonCount] = {-612, -496, -380, -264, -148};
constexpr int kButtonXWide[kButtonCount] = {-652, -536, -420, -304, -188};
constexpr int kColumnWidth[kColumns] = {55, 273, 226};
constexpr uint32_t kHeaderState = 34;
constexpr uint32_t kColumnState[kColumns] = {1, 0, 0};
constexpr int kCellMargin = 10;
// The scroll bar: its marks, the bar and the thumb.
constexpr int kScrollX = 554;
constexpr int kScrollWidth = 16;
constexpr int kScrollBarTop = 16;  // below the table's y
constexpr int kScrollBarHeight = 246;
constexpr int kScrollDownBelow = 263;
constexpr int kThumbMin = 10;
constexpr int kScrollUpBmp = 100;   // "scroll_up.bmp"
constexpr int kScrollDownBmp = 99;  // "scroll_down.bmp"
constexpr uint32_t kBarColour = 0xF0F0F0;
constexpr uint32_t kThumbColour = 0x999999;

const char16_t* const kButtonTexts[kButtonCount] = {u"First", u"Prev", u"Next", u"Last", u"Exit"};
const lang_list_row kButtons = lang_same_list(kButtonTexts);
const lang_text_row kNumberHeader = lang_same_text(u" No.");
const lang_text_row kTimeHeader = lang_same_text(u"Date / Time");

void sys_entry(int i, log_entry_text* out) { format_syslog_entry(get_syslog_entry(i), out); }
void eve_entry(int i, log_entry_text* out) { format_evelog_entry(get_evelog_entry(i), out); }
const log_view_source kSysSource = {read_syslog_all, sys_entry};
const log_view_source kEveSource = {read_evelog_all, eve_entry};

// One viewer: its texts, its log and its statics.
struct log_view {
  lang_text_row title;
  lang_text_row list_header;
  const log_view_source* source;
  int log_count;
  int log_start_num;
  log_entry_text page[kPageRows];
  cell_rec cells[kRows][kColumns];
  cell_rec* cell_ptrs[kRows][kColumns + 1];
  row_rec rows[kRows];
  row_rec* row_ptrs[kRows + 1];
  table_rec table;
  table_rec* tables[2];
  button_rec buttons[kButtonCount];
  menu_desc* desc;
};

log_view s_sys = {lang_same_text(u"System Log"), lang_same_text(u"System Log List"), &kSysSource};
log_view s_eve = {lang_same_text(u"Event Log"), lang_same_text(u"Event Log List"), &kEveSource};
log_view* s_open = &s_sys;  // the viewer open (or last opened)

void sys_log_enterfunc() {}
void sys_log_exitfunc() { TRACE_FAILURE(mux_cmd_2f(0)); }
int sys_log_action(dvr_message* msg);

menu_desc s_sys_screen = make_menu()
                             .page_bitmap(0)
                             .title_icon(SETUP_ICON_SYSTEM)
                             .tables(s_sys.tables)
                             .buttons(s_sys.buttons, kButtonCount)
                             .initfunc(sys_log_initfunc)
                             .enterfunc(sys_log_enterfunc)
                             .exitfunc(sys_log_exitfunc)
                             .action(sys_log_action)
                             .draw(draw_system_log_menu);
menu_desc s_eve_screen = make_menu()
                             .page_bitmap(0)
                             .title_icon(SETUP_ICON_SYSTEM)
                             .tables(s_eve.tables)
                             .buttons(s_eve.buttons, kButtonCount)
                             .initfunc(event_log_initfunc)
                             .enterfunc(sys_log_enterfunc)
                             .exitfunc(sys_log_exitfunc)
                             .action(sys_log_action)
                             .draw(draw_system_log_menu);

bool is_key(const dvr_message* msg, uint32_t id) { return msg->id == id; }

void build_table(log_view* v) {
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      v->cells[r][c] = cell_rec{kCellMargin, kColumnWidth[c], r == 0 ? kHeaderState : kColumnState[c]};
      v->cell_ptrs[r][c] = &v->cells[r][c];
    }
    v->cell_ptrs[r][kColumns] = nullptr;
    v->rows[r] = row_rec{v->cell_ptrs[r], nullptr, nullptr};
    v->row_ptrs[r] = &v->rows[r];
  }
  v->row_ptrs[kRows] = nullptr;
  // cur_row stays on the button row: cur_col is the focused button.
  v->table = table_rec{setup_table_x(), setup_table_y(), kRows, kButtonFirst, v->row_ptrs, kRows, nullptr, nullptr};
  v->tables[0] = &v->table;
  v->tables[1] = nullptr;
}

void place_buttons(log_view* v) {
  const int right = osg_left_margin() + osg_usable_width();
  const char16_t* const* texts = lang_list(kButtons);
  for (int i = 0; i < kButtonCount; ++i)
    v->buttons[i] = button_rec{right + (setup_wide() ? kButtonXWide : kButtonX)[i], 0, texts[i]};
}

// The number of entries on the page ending at log_start_num: all eight, or fewer on the oldest
// page (log_start_num 3 gives 3).
int entries_on_page(const log_view* v) { return v->log_start_num < kPageRows ? v->log_start_num : kPageRows; }

// Entries log_start_num - n .. log_start_num - 1 (0-based), oldest first.
void fill_page(log_view* v) {
  // The page is zeroed first so that slots past the entry count keep no text from an earlier page.
  std::memset(v->page, 0, sizeof v->page);
  const int n = entries_on_page(v);
  for (int i = 0; i < n; ++i) v->source->entry(v->log_start_num - n + i, &v->page[i]);
}

// The text of list cell (row, column), "" for an empty one.
const char16_t* list_text(const log_view* v, int row, int column) {
  // The one static buffer is overwritten by every call, so each returned text is only good until
  // the next call; draw_rows hands it to menu_draw_cell before calling again.
  static char16_t buf[LOG_TEXT_SIZE + 2 * DATE_TIME_TEXT + 4];
  buf[0] = 0;
  if (row == 0) {
    if (column == 0) return lang_text(kNumberHeader);
    return column == 1 ? lang_text(v->list_header) : lang_text(kTimeHeader);
  }
  // Row 1 shows the page's newest entry. With log_start_num 20 and a full page, row 1 is number 20
  // (page[7], entry 19) and row 8 is number 13 (page[0], entry 12).
  const int number = v->log_start_num - row + 1;
  const int n = entries_on_page(v);
  // Rows past the page's entries, and numbers below 1, are drawn blank.
  if (number < 1 || row > n) return buf;
  const log_entry_text& e = v->page[n - row];
  char text[sizeof buf / sizeof buf[0]] = {};
  if (column == 0) {
    std::snprintf(text, sizeof text, "%4d", number);
  } else if (column == 1) {
    // The precision bounds the read, so the entry's text need not be zero-terminated within
    // LOG_TEXT_SIZE.
    std::snprintf(text, sizeof text, "%.*s", LOG_TEXT_SIZE - 1, e.text);
  } else {
    // The date and time formats are read from the system config each time a cell is drawn.
    const date_time_conf& dt = getconf_system_ptr()->m_date_time;
    char date[DATE_TIME_TEXT] = {};
    char time[DATE_TIME_TEXT] = {};
    format_date_time(dt.date_format, dt.time_format, static_cast<time_t>(e.time), date, time);
    std::snprintf(text, sizeof text, "%s   %s", date, time);
  }
  wstr_from_str(buf, sizeof buf / sizeof buf[0], text);
  return buf;
}

// Sums the widths to the left: column 2 starts at table.x + 55 + 273 = table.x + 328.
int column_x(const log_view* v, int column) {
  int x = v->table.x;
  for (int c = 0; c < column; ++c) x += kColumnWidth[c];
  return x;
}

void draw_rows(log_view* v, int first_row, int flags) {
  for (int r = first_row; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c)
      menu_draw_cell(column_x(v, c), v->table.y, r, &v->cells[r][c], list_text(v, r, c), -1, flags, 0);
}

// The bar is always painted; the thumb only when there is at least one page. With 20 entries there
// are 3 pages and an 82-line thumb. log_start_num 20 (page 3) puts it at the top, and 4 (page 1)
// puts it 2 * 164 / 2 = 164 lines down, at the bottom.
void draw_scroll_bar(const log_view* v) {
  const int x = v->table.x + kScrollX;
  const int top = v->table.y + kScrollBarTop;
  osg_fill_rect(x, top, kScrollWidth, kScrollBarHeight, kBarColour, 1);
  const int pages = (v->log_count + kPageRows - 1) / kPageRows;
  if (pages == 0) return;
  const int page = (v->log_start_num + kPageRows - 1) / kPageRows;
  int thumb = kScrollBarHeight / pages;
  if (thumb < kThumbMin) thumb = kThumbMin;
  const int down = pages == 1 ? 0 : (pages - page) * (kScrollBarHeight - thumb) / (pages - 1);
  osg_fill_rect(x, top + down, kScrollWidth, thumb, kThumbColour, 1);
}

// cur_lang is set before any lang_text call, so the title and button texts come out in the
// configured language. The count is clamped to 0 .. LOG_MAX_ENTRIES, and the view starts on the
// newest page.
void open_viewer(log_view* v, menu_desc* desc) {
  s_open = v;
  v->desc = desc;
  cur_lang = getconf_system_ptr()->m_date_time.lang;
  desc->title = lang_text(v->title);
  place_buttons(v);
  build_table(v);
  v->log_count = v->source->read_all();
  if (v->log_count < 0) v->log_count = 0;
  if (v->log_count > LOG_MAX_ENTRIES) v->log_count = LOG_MAX_ENTRIES;
  v->log_start_num = v->log_count;
  fill_page(v);
  TRACE_FAILURE(mux_cmd_2f(1));
}

// The old button is redrawn unfocused before cur_col moves; otherwise it would stay drawn as
// focused.
void focus_button(log_view* v, int index) {
  menu_draw_button(&v->buttons[v->table.cur_col], 0);
  v->table.cur_col = index;
  menu_draw_button(&v->buttons[index], 1);
}

int sys_log_action(dvr_message* msg) {
  if (msg == nullptr) return 0;
  log_view* v = s_open;
  switch (msg->id) {
    case msg_key_menu:
      menu_back();
      return 1;
    case msg_key_left:
    case msg_key_right: {
      // Left adds kButtonCount - 1 modulo kButtonCount, so it moves one back with wrap: from First
      // (0) to Exit (4).
      const int step = is_key(msg, msg_key_left) ? kButtonCount - 1 : 1;
      focus_button(v, (v->table.cur_col + step) % kButtonCount);
      return 1;
    }
    case msg_key_enter:
      if (v->table.cur_col == kButtonExit) {
        menu_back();
      } else if (v->log_count > kPageRows) {
        refresh_system_log_table(v->table.cur_col);
      }
      return 1;
    default:
      return 0;
  }
}

}  // namespace

menu_desc* get_sys_log_menu() { return &s_sys_screen; }
menu_desc* get_event_log_menu() { return &s_eve_screen; }

void sys_log_initfunc() { open_viewer(&s_sys, &s_sys_screen); }
void event_log_initfunc() { open_viewer(&s_eve, &s_eve_screen); }

void draw_system_log_menu() {
  log_view* v = s_open;
  draw_rows(v, 0, CELL_DRAW_TEXT);
  const int x = v->table.x + kScrollX;
  draw_cached_bmp(x, v->table.y, kScrollUpBmp);
  draw_cached_bmp(x, v->table.y + kScrollDownBelow, kScrollDownBmp);
  draw_scroll_bar(v);
  menu_draw_button(&v->buttons[v->table.cur_col], 1);
}

// Rows 1 to 8 are cleared with the old page before log_start_num changes, then redrawn whole with
// the new page.
void refresh_system_log_table(int button) {
  log_view* v = s_open;
  draw_rows(v, 1, CELL_DRAW_FILL);
  switch (button) {
    case kButtonFirst:
      // The oldest page holds the remainder: 20 entries give 4 (entries 0 to 3), and 16 give 8. An
      // empty log gives 8, which the clamp below brings back to 0.
      v->log_start_num = v->log_count % kPageRows == 0 ? kPageRows : v->log_count % kPageRows;
      break;
    case kButtonPrev:
      // Stops at the oldest page. From 4 (with 20 entries), Prev leaves the number at 4.
      if (v->log_start_num > kPageRows) v->log_start_num -= kPageRows;
      break;
    case kButtonNext:
      // Pages step by eight from the remainder-aligned start and so land exactly on log_count: 4,
      // 12, 20.
      if (v->log_start_num != v->log_count) v->log_start_num += kPageRows;
      break;
    case kButtonLast:
      v->log_start_num = v->log_count;
      break;
    default:
      break;
  }
  // A log of at most a page never pages; keep the number inside the log.
  if (v->log_start_num > v->log_count) v->log_start_num = v->log_count;
  fill_page(v);
  draw_rows(v, 1, CELL_DRAW_ALL);
  draw_scroll_bar(v);
}

// Viewer 0 selects the System Log, and any other number selects the Event Log. A replaced source
// takes effect at the next opening, since the cache is loaded only in open_viewer.
void log_view_set_source(int viewer, const log_view_source* source) {
  log_view* v = viewer == 0 ? &s_sys : &s_eve;
  v->source = source != nullptr ? source : (viewer == 0 ? &kSysSource : &kEveSource);
}

// Reports the viewer s_open points to; before any opening that is the System Log with its
// zero-initialised counts.
log_view_state log_view_get_state() { return {s_open->log_count, s_open->log_start_num, s_open->table.cur_col}; }

const char16_t* log_view_cell_text(int row, int column) { return list_text(s_open, row, column); }
