// The event search screen: two rows of channel buttons, a table of one
// channel's recorded periods (number, start, record mode) paged newest
// first with a scroll bar, and the First/Prev/Next/Last/Start/Cancel
// buttons.  Start closes every screen and asks the player to play the
// loaded channel from the marked period's start.
//
// Each load keeps three arrays of N entries (letters, start times, marks),
// index 0 the oldest period; `top` is the index + 1 of the period in event
// row 1, and row r shows index top - r.  Times are broken down with UTC
// rules, as everywhere in the search screens.
#include "menu_search_event.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "hal_mux_micom_api.h"
#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "menu_page.h"
#include "menu_search.h"
#include "menu_search_common.h"
#include "menu_search_event_testing.h"
#include "menu_setup.h"
#include "mid_fman_eve_list.h"
#include "mid_fman_search.h"
#include "mid_osg_bmp.h"
#include "mid_osg_draw.h"
#include "mid_osg_layout.h"
#include "mid_osg_popup.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"
#include "play_search_msg.h"

namespace {

// Row r of a page shows index top - r, so one page covers indexes top-1 down to top-8.
constexpr int kRowsPerPage = 8;
constexpr int kButtons = 6;
constexpr int kFont = 1;
constexpr int kTitleEntry = 23;  // of the screens' title list

// ---- look ----
constexpr uint32_t kLoadedFill = OSG_PAGE;
constexpr uint32_t kChannelFill = 0x465073;
constexpr uint32_t kTrack = 0xF0F0F0;
constexpr uint32_t kThumb = 0x999999;

constexpr int kNarrow = 720;
// Each button's left edge is counted back from the usable area's right edge (L() + W() - value).
// Row 0 is for wide screens and row 1 for narrow ones. For example, on a wide screen First sits at
// L()+W()-670 and Cancel at L()+W()-165, with 101 pixels between buttons.
constexpr int kButtonFromRight[2][kButtons] = {{670, 569, 468, 367, 266, 165}, {630, 529, 428, 327, 226, 125}};
constexpr int kTableX[2] = {63, 23};  // wide, narrow
constexpr int kTableY = 127;
constexpr int kColumnW[3] = {100, 250, 210};
// This is the sum of kColumnW, 560; the scroll bar is drawn at this right edge of the table.
constexpr int kTableW = 100 + 250 + 210;
constexpr int kChW = 71, kChPitchX = 72;
// Index 0 is used when get_video_standard() returns 0, and index 1 for any other value.
constexpr int kChH[2] = {20, 16}, kChPitchY[2] = {21, 17}, kChY[2] = {85, 90};  // by video standard
// The track runs from 16 to 16+246 = 262 below the table's top, so scroll_down.bmp starts just
// under it.
constexpr int kScrollDownY = 263;                                               // below the table's top
constexpr int kTrackY = 16;                                                     // under "scroll_up.bmp"
constexpr int kTrackW = 16, kTrackH = 246;
constexpr int kMarkX = 6;

const lang_text_row kButtonText[kButtons] = {lang_same_text(u"First"), lang_same_text(u"Prev"),
                                             lang_same_text(u"Next"),  lang_same_text(u"Last"),
                                             lang_same_text(u"Start"), lang_same_text(u"Cancel")};
const lang_text_row kWait1 = lang_same_text(u"Please wait a few seconds");
const lang_text_row kWait2 = lang_same_text(u"Now reading data");
const char16_t* const kHeaders[3] = {u"     No.", u"              Date / Time", u"       Event Mode"};

// ---- state ----
struct event_state {
  int n;
  uint8_t* modes;
  uint32_t* starts;
  uint32_t* marks;
  int top;
  int loaded;  // channel, -1 none
  int marked;  // index, -1 none
  bool any_marked;
  int ch_row, ch_col;
  int row, button;
  bool page_empty;
  int32_t list[SEARCH_LIST_LEN];
};
// At start no channel is loaded, nothing is marked, and the focus is on the buttons row at First.
event_state s{0, nullptr, nullptr, nullptr, 0, -1, -1, false, -1, 1, EV_ROW_BUTTONS, 0, true, {}};

// The period source, replaced through search_event_set_source.
int (*s_periods)(const search_query*, eve_period**) = get_event_periods;

button_rec s_buttons[kButtons] = {};
cell_rec s_cells[3] = {};

menu_desc s_screen = make_menu()
                         .buttons(s_buttons, kButtons)
                         .initfunc(search_event_initfunc)
                         .enterfunc(search_event_enterfunc)
                         .exitfunc(search_event_exitfunc)
                         .action(search_event_action)
                         .draw(draw_search_event_menu);

int L() { return osg_left_margin(); }
int T() { return osg_top_margin(); }
int W() { return osg_usable_width(); }
// Index 1 when the usable width is under 720; it selects kButtonFromRight and kTableX.
int narrow() { return W() < kNarrow ? 1 : 0; }
int table_x() { return L() + kTableX[narrow()]; }
int table_y() { return T() + kTableY; }
int standard() { return get_video_standard() == 0 ? 0 : 1; }

// ---- list ----
void free_arrays() {
  std::free(s.modes);
  std::free(s.starts);
  std::free(s.marks);
  s.modes = nullptr;
  s.starts = nullptr;
  s.marks = nullptr;
}

// Worked example with n=20. With top=20, rows 1..8 give indexes 19..12. With top=12 they give
// 11..4. With top=4, rows 1..4 give 3..0 and rows 5..8 give -1.
int row_index(int r) {
  const int idx = s.top - r;
  return idx >= 0 && idx < s.n ? idx : -1;
}
// A row shows a period when its index is in the list and the period dates
// from 2000 on; other rows stay empty.
bool row_shows(int r) {
  // The row is checked to be 1..8 before s.starts is read; a period dated before 2000 leaves its
  // row blank.
  const int idx = r >= 1 && r <= kRowsPerPage ? row_index(r) : -1;
  return idx >= 0 && search_recorded(static_cast<int32_t>(s.starts[idx]));
}
// page_empty is true when no row of the current page shows; key_up, key_down and initfunc use it
// to skip the table.
void evaluate_page() {
  s.page_empty = true;
  for (int r = 1; r <= kRowsPerPage; ++r)
    if (row_shows(r)) s.page_empty = false;
}
// Both round up, so pages count from the oldest. With n=20 there are 3 pages; top=20 is page 3 and
// top=4 is page 1.
int pages() { return (s.n + kRowsPerPage - 1) / kRowsPerPage; }
int current_page() { return (s.top + kRowsPerPage - 1) / kRowsPerPage; }

void thumb(int* offset, int* height) { search_thumb(pages(), current_page(), kTrackH, offset, height); }

// ---- drawing ----
void draw_channel_button(int n, bool focused) {
  // One-channel mode has no channel buttons.
  if (search_one_channel()) return;
  // Channel n goes to row n/8 and column n%8. For example, channel 10 is in row 1, column 2, at x
  // = table_x()+144.
  const int x = table_x() + (n % 8) * kChPitchX;
  const int y = T() + kChY[standard()] + (n / 8) * kChPitchY[standard()];
  // The focus colour wins over the loaded-channel colour.
  const uint32_t fill = focused ? OSG_FOCUS : n == s.loaded ? kLoadedFill : kChannelFill;
  osg_fill_rect(x, y, kChW, kChH[standard()], fill, 1);
  char16_t label[SEARCH_CH_LABEL_LEN];
  search_channel_label(n, label);
  draw_wtext_aligned(label, osg_rect{x, y, kChW, kChH[standard()]}, focused ? OSG_PAGE : OSG_WHITE, kFont,
                     text_align(0, 0));
}
// ch_col counts 1 to 8 while n%8 counts 0 to 7.
bool channel_focused(int n) { return s.ch_row == n / 8 && s.ch_col == n % 8 + 1; }
void draw_channel_buttons() {
  for (int n = 0; n < DVR_CHANNELS; ++n) draw_channel_button(n, channel_focused(n));
}

int column_x(int c) {
  int x = table_x();
  for (int i = 0; i < c; ++i) x += kColumnW[i];
  return x;
}

void draw_header() {
  for (int c = 0; c < 3; ++c) menu_draw_cell(column_x(c), table_y(), 0, &s_cells[c], kHeaders[c], -1, CELL_DRAW_ALL, 0);
}

void draw_event_row(int r, bool focused) {
  const int idx = row_index(r);
  const bool shows = row_shows(r);
  // The buffers start zeroed; a row that does not show passes null to menu_draw_cell and is drawn
  // empty.
  char16_t text[3][DATE_TIME_TEXT * 2 + 4] = {};
  if (shows) {
    char buf[DATE_TIME_TEXT * 2 + 4];
    // The number shown is index+1, so the oldest period is No. 1 and the newest is No. n.
    std::snprintf(buf, sizeof buf, "%6d", idx + 1);
    search_widen(buf, text[0], sizeof text[0] / sizeof text[0][0]);
    const system_conf* sys = getconf_system_ptr();
    search_time_text(static_cast<time_t>(s.starts[idx]), sys->m_date_time.date_format, sys->m_date_time.time_format,
                     text[1], sizeof text[1] / sizeof text[1][0]);
    search_widen(event_type_text(s.modes[idx]), text[2], sizeof text[2] / sizeof text[2][0]);
  }
  for (int c = 0; c < 3; ++c)
    menu_draw_cell(column_x(c), table_y(), r, &s_cells[c], shows ? text[c] : nullptr, -1, CELL_DRAW_ALL,
                   focused ? 1 : 0);
  // The check mark follows marks[idx]; toggle_mark keeps at most one entry set.
  if (shows) search_draw_check(column_x(0), table_y(), r, kMarkX, s.marks[idx] != 0);
}
// An event row has focus only while the focus is outside the channel area.
bool row_focused(int r) { return s.ch_row < 0 && s.row == r; }
void draw_event_rows() {
  for (int r = 1; r <= kRowsPerPage; ++r) draw_event_row(r, row_focused(r));
}

void draw_scroll_bar() {
  const int x = table_x() + kTableW, y = table_y();
  draw_bmp_file(x, y, "scroll_up.bmp");
  draw_bmp_file(x, y + kScrollDownY, "scroll_down.bmp");
  osg_fill_rect(x, y + kTrackY, kTrackW, kTrackH, kTrack, 1);
  int offset = 0, height = 0;
  thumb(&offset, &height);
  // The thumb is drawn over the track, offset below the track's top.
  osg_fill_rect(x, y + kTrackY + offset, kTrackW, height, kThumb, 1);
}

// Draws whichever item holds the focus: a channel button, a button of the buttons row, or an event
// row. Callers draw with false before moving the focus and with true after.
void draw_focus(bool focused) {
  if (s.ch_row >= 0) {
    draw_channel_button(s.ch_row * 8 + s.ch_col - 1, focused);
  } else if (s.row == EV_ROW_BUTTONS) {
    menu_draw_button(&s_buttons[s.button], focused ? 1 : 0);
  } else {
    draw_event_row(s.row, focused);
  }
}

// ---- load ----
void load_list(int channel) {
  // The previous channel's arrays go first; calloc leaves every mark zero.
  free_arrays();
  s.n = 0;
  eve_period* chain = nullptr;
  const search_query q = {static_cast<uint32_t>(channel), 0, 0};
  // A failing source counts as no periods, and whatever chain it returned is freed.
  if (s_periods(&q, &chain) < 0) {
    free_period_list(chain);
    chain = nullptr;
  }
  int n = 0;
  for (const eve_period* p = chain; p != nullptr; p = p->next) ++n;
  if (n > 0) {
    s.modes = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(n), sizeof(uint8_t)));
    s.starts = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(n), sizeof(uint32_t)));
    s.marks = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(n), sizeof(uint32_t)));
    // If any allocation fails, all three arrays are freed and the list is empty, though the
    // channel still counts as loaded.
    if (s.modes == nullptr || s.starts == nullptr || s.marks == nullptr) {
      std::fprintf(stderr, "%s: no memory for %d periods of channel %d\n", __func__, n, channel + 1);
      free_arrays();
      n = 0;
    }
  }
  s.n = n;
  int i = 0;
  // Entries are copied in chain order, so index i holds the chain's i-th period.
  for (const eve_period* p = chain; p != nullptr && i < n; p = p->next, ++i) {
    s.modes[i] = static_cast<uint8_t>(p->mode);
    s.starts[i] = static_cast<uint32_t>(p->start);
  }
  free_period_list(chain);
  // top = n opens the newest page, and any mark from the previous channel is dropped.
  s.loaded = channel;
  s.top = s.n;
  s.marked = -1;
  s.any_marked = false;
  evaluate_page();
}
// Redraws the channel buttons too, so the loaded colour moves to the new channel.
void load_channel(int channel) {
  load_list(channel);
  draw_channel_buttons();
  draw_event_rows();
  draw_focus(true);
  draw_scroll_bar();
}

// ---- focus moves ----
void to_buttons() {
  // Entering the buttons row always lands on First.
  s.ch_row = -1;
  s.row = EV_ROW_BUTTONS;
  s.button = EV_BTN_FIRST;
}
void to_channel_row(int r) { s.ch_row = r; }
// When top is under 8, only rows 1..top have indexes. For example, top=4 gives row 4.
int last_row_of_page() { return s.top < kRowsPerPage ? s.top : kRowsPerPage; }

// Start is passed over while no period is marked.
void key_side(int step) {
  // setup_step_place steps over Start unless any_marked is set.
  const bool start = s.any_marked;
  s.button = setup_step_place(s.button, kButtons, step, [start](int b) { return b != EV_BTN_START || start; });
}

// Channel row 0 wraps up to the buttons, and channel row 1 goes to row 0. From the buttons the
// focus goes to the page's last row, or to channel row 1 in the kept column when no row shows.
// Event row 1 goes to the loaded channel's button.
void key_up() {
  if (s.ch_row == 0) {
    to_buttons();
  } else if (s.ch_row == 1) {
    s.ch_row = 0;
  } else if (s.row == EV_ROW_BUTTONS) {
    const bool rows = s.loaded >= 0 && !s.page_empty;
    if (rows) {
      s.row = last_row_of_page();
      s.ch_row = -1;
    } else if (!search_one_channel()) {
      to_channel_row(1);
    }
  } else if (s.row == 1) {
    if (search_one_channel() || s.loaded < 0) {
      to_buttons();
    } else {
      s.ch_row = s.loaded / 8;
      s.ch_col = s.loaded % 8 + 1;
    }
  } else {
    --s.row;
  }
}

// Goes down from channel row 0 to row 1, then into the table if it shows rows, else to the
// buttons. From the buttons it goes to channel row 0, or in one-channel mode to event row 1. In
// the table it moves down only onto a row that shows.
void key_down() {
  if (s.ch_row == 0) {
    s.ch_row = 1;
  } else if (s.ch_row == 1) {
    if (s.loaded >= 0 && !s.page_empty) {
      s.ch_row = -1;
      s.row = 1;
    } else {
      to_buttons();
    }
  } else if (s.row == EV_ROW_BUTTONS) {
    if (search_one_channel()) {
      if (!s.page_empty) s.row = 1;
    } else {
      to_channel_row(0);
    }
  } else if (s.row < kRowsPerPage && row_shows(s.row + 1)) {
    ++s.row;
  } else {
    to_buttons();
  }
}

// Marking one period clears every other mark, so at most one is marked. any_marked follows so that
// Start becomes reachable or is skipped again.
void toggle_mark() {
  const int idx = row_index(s.row);
  if (!row_shows(s.row)) return;
  if (s.marks[idx] != 0) {
    s.marks[idx] = 0;
    s.marked = -1;
    s.any_marked = false;
  } else {
    for (int i = 0; i < s.n; ++i) s.marks[i] = 0;
    s.marks[idx] = 1;
    s.marked = idx;
    s.any_marked = true;
  }
  draw_event_rows();
}

// With no channel loaded the page buttons do nothing.
void move_page(int button) {
  if (s.loaded < 0) return;
  switch (button) {
    case EV_BTN_FIRST:
      // A list of none stays at top 0: its rows are empty whatever is pressed.
      s.top = s.n == 0 ? 0 : s.n % kRowsPerPage == 0 ? kRowsPerPage : s.n % kRowsPerPage;
      break;
    case EV_BTN_PREV:
      // Moves to older periods. For example, top 20 goes to 12, then to 4, and then stays there.
      if (s.top > kRowsPerPage) s.top -= kRowsPerPage;
      break;
    case EV_BTN_NEXT:
      // Moves to newer periods, capped at n. For example, top 4 goes to 12, then to 20.
      if (s.top != s.n) s.top = s.top + kRowsPerPage > s.n ? s.n : s.top + kRowsPerPage;
      break;
    case EV_BTN_LAST:
      s.top = s.n;
      break;
    default:
      // Start and Cancel never reach here (key_enter handles them); any other value leaves without
      // a redraw.
      return;
  }
  evaluate_page();
  draw_event_rows();
  draw_scroll_bar();
}

// Leaves for the search menu (a new screen) or back to the screen under.
// The search menu never comes back to this screen (its SEARCH leaves every
// screen), so a new search menu releases what this one holds first.
void go_back() {
  if (getstat_search_menu_kind() == 1) {
    search_event_exitfunc();
    menu_change(get_search_menu());
  } else {
    menu_back();
  }
}

// Playback needs a marked index inside the list and a loaded channel; otherwise Enter on Start
// does nothing.
void press_start() {
  if (s.marked < 0 || s.marked >= s.n || s.loaded < 0) return;
  // Only the loaded channel's entry holds its own number; every other entry is -1. For example,
  // with channel 3 loaded the list is {-1,-1,-1,3,-1,...}.
  for (int i = 0; i < SEARCH_LIST_LEN; ++i) s.list[i] = i == s.loaded ? i : -1;
  // The request carries the marked period's start and a pointer to s.list, which lives in the
  // file's static state and outlasts this call.
  send_message(msg_new_search, static_cast<uintptr_t>(s.starts[s.marked]), 1, reinterpret_cast<uintptr_t>(s.list), 0);
  setstat_search_menu_kind(1);
  menu_exit();
}

// 1 when the screen is no longer the current one.
bool key_enter() {
  if (s.ch_row >= 0) {
    // Enter on a channel button loads that channel and keeps the focus there. For example, ch_row
    // 1 and ch_col 3 load channel 10.
    load_channel(s.ch_row * 8 + s.ch_col - 1);
    return false;
  }
  if (s.row != EV_ROW_BUTTONS) {
    toggle_mark();
    return false;
  }
  switch (s.button) {
    case EV_BTN_START:
      press_start();
      return true;
    case EV_BTN_CANCEL:
      go_back();
      // go_back reads the flag before it is set here, so Cancel on a screen opened with the flag
      // at 0 takes menu_back.
      setstat_search_menu_kind(1);
      return true;
    default:
      move_page(s.button);
      return false;
  }
}

void set_texts() {
  // One-channel mode takes the search item's own text as the title.
  s_screen.title = search_one_channel() ? search_item_text(SEARCH_ITEM_EVENT) : setup_title(kTitleEntry);
  for (int i = 0; i < kButtons; ++i)
    s_buttons[i] = button_rec{L() + W() - kButtonFromRight[narrow()][i], 0, lang_text(kButtonText[i])};
  for (int c = 0; c < 3; ++c) s_cells[c] = cell_rec{0, kColumnW[c], cell_state(c == 0 ? 1 : 0, 1)};
}

}  // namespace

// Turns the letter kept in each period's mode byte (load_list cuts p->mode to 8 bits) into its
// Event Mode text.
const char* event_type_text(uint8_t mode) {
  switch (mode) {
    case 'N':
      return "  Normal Recording";
    case 'S':
      return "  Sched. Recording";
    case 'A':
      return "  Alarm Recording";
    case 'M':
      return "  Motion Recording";
    case 'V':
      return "  VLoss Recording";
    default:
      return "  Not Defined";
  }
}

// Shows the wait popup while loading and resets the list. One-channel mode loads channel 0 at once
// and focuses event row 1. Otherwise nothing is loaded until Enter on a channel, and the focus
// starts on the first channel button. mux_cmd_2f(1) here is matched by mux_cmd_2f(0) in
// search_event_exitfunc.
void search_event_initfunc() {
  const char16_t* const lines[] = {lang_text(kWait1), lang_text(kWait2)};
  popup_rec* wait = popup_init(lines, 2, nullptr, POPUP_MESSAGE, -1);
  free_arrays();
  s.n = 0;
  s.top = 0;
  s.loaded = -1;
  s.marked = -1;
  s.any_marked = false;
  s.page_empty = true;
  set_texts();
  if (search_one_channel()) {
    s.ch_row = -1;
    s.ch_col = 1;
    s.row = 1;
    s.button = EV_BTN_FIRST;
    load_list(0);
    if (s.page_empty) s.row = EV_ROW_BUTTONS;  // no period: the focus stays on the buttons
  } else {
    s.ch_row = 0;
    s.ch_col = 1;
    s.row = EV_ROW_BUTTONS;
    s.button = EV_BTN_FIRST;
  }
  if (wait != nullptr) popup_close(wait);
  (void)mux_cmd_2f(1);
}

// Rebuilds any_marked from marked, so Start is reachable again when a mark remains on return.
void search_event_enterfunc() { s.any_marked = s.marked >= 0; }

// Frees the arrays but keeps loaded and the focus fields.
void search_event_exitfunc() {
  free_arrays();
  s.n = 0;
  s.top = 0;
  s.marked = -1;
  (void)mux_cmd_2f(0);
}

// In multi-channel mode every full draw moves the focus back to the first channel button.
void draw_search_event_menu() {
  draw_header();
  draw_event_rows();
  draw_scroll_bar();
  if (!search_one_channel()) {
    draw_channel_buttons();
    s.ch_row = 0;
    s.ch_col = 1;
    draw_focus(true);
  } else {
    draw_focus(true);
  }
}

int search_event_action(dvr_message* msg) {
  // SEARCH is handled before every other key, whatever holds the focus.
  if (msg->id == msg_key_search) {
    go_back();
    return 1;
  }
  switch (msg->id) {
    case msg_key_left:
    case msg_key_right:
      if (s.ch_row >= 0) {
        draw_focus(false);
        // The column wraps in both directions. Left adds 7 modulo 8: ch_col 1 becomes (0+7)%8+1 =
        // 8. Right from 8 gives (7+1)%8+1 = 1.
        s.ch_col = (s.ch_col - 1 + (msg->id == msg_key_left ? 7 : 1)) % 8 + 1;
        draw_focus(true);
        return 1;
      }
      // Left and right are left unhandled in the event rows.
      if (s.row != EV_ROW_BUTTONS) return 0;
      draw_focus(false);
      key_side(msg->id == msg_key_left ? -1 : 1);
      draw_focus(true);
      return 1;
    case msg_key_up:
    case msg_key_down:
      draw_focus(false);
      if (msg->id == msg_key_up) {
        key_up();
      } else {
        key_down();
      }
      draw_focus(true);
      return 1;
    case msg_key_enter:
      key_enter();
      return 1;
    default:
      return 0;
  }
}

menu_desc* get_search_event_menu() { return &s_screen; }

void search_event_set_source(int (*event_periods)(const search_query*, eve_period**)) {
  // Passing null restores get_event_periods.
  s_periods = event_periods != nullptr ? event_periods : get_event_periods;
}

search_event_view search_event_state() {
  return search_event_view{s.n,      s.top, s.loaded, s.marked,     s.any_marked, s.ch_row,
                           s.ch_col, s.row, s.button, s.page_empty, s.list};
}

// Also returns -1 for a row inside 1..8 whose period is dated before 2000.
int search_event_row_index(int r) { return row_shows(r) ? row_index(r) : -1; }

void search_event_thumb(int* offset, int* height) { thumb(offset, height); }
