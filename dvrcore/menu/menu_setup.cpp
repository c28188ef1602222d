// The setup screens' kit (menu_setup.h): titles and geometry, the table
// built from the row templates, its drawing, the focus moves, paging and
// fill-down, popups and the OK path.  The editors are menu_setup_edit.cpp.
#include "menu_setup.h"
#include "menu_setup_internal.h"
#include "menu_setup_testing.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "main_sysconf_file.h"
#include "main_sysconf_update.h"
#include "mid_osg_bmp.h"
#include "mid_osg_popup.h"
#include "mid_osg_tvia.h"
#include "mid_util_halt.h"
#include "mid_util_trace.h"

// Indexed by a screen's title number through setup_title, which returns null for any index outside
// the array instead of reading past it.
const lang_text_row screen_title_list[SCREEN_TITLE_COUNT] = {
    lang_same_text(u"MENU SETUP"),
    lang_same_text(u"Date/Time/Language Setup"),
    lang_same_text(u"Password Setup"),
    lang_same_text(u"System Log"),
    lang_same_text(u"Event Log"),
    lang_same_text(u"System Information and Setup"),
    lang_same_text(u"HDD Setup"),
    lang_same_text(u"HDD Mode Setup"),
    lang_same_text(u"Camera Config"),
    lang_same_text(u"PTZ Device"),
    lang_same_text(u"Screen Setup"),
    lang_same_text(u"Monitoring"),
    lang_same_text(u"Record Mode"),
    lang_same_text(u"Event Record Mode Setup"),
    lang_same_text(u"Alarm"),
    lang_same_text(u"Motion Detection"),
    lang_same_text(u"Video Loss"),
    lang_same_text(u"Record Schedule"),
    lang_same_text(u"Holiday Setup"),
    lang_same_text(u"Backup"),
    lang_same_text(u"IP Settings"),
    lang_same_text(u"Search"),
    lang_same_text(u"Calendar Search (Can Select 4 Channels)"),
    lang_same_text(u"Event Search (Can Select 1 Event)"),
    lang_same_text(u"Date/Time Search (Can Select 4 Channels)"),
    lang_same_text(u"Go to First Search (Can Select 4 Channels)"),
    lang_same_text(u"Go to Last Search (Can Select 4 Channels)"),
    lang_same_text(u"Backup Device Search (Can Select 1 Channels)"),
    lang_same_text(u"Preset Position Setting"),
    lang_same_text(u"PTZ Position View"),
    lang_same_text(u"Remote Control Device"),
    lang_same_text(u"Transfer Protocol Settings"),
    lang_same_text(u"Callback Settings"),
    lang_same_text(u"HDD Backup Settings"),
    lang_same_text(u"USB Device Backup"),
    lang_same_text(u"USB Memory Backup"),
    lang_same_text(u"HDD Backup Search"),
    lang_same_text(u"USB CD/DVD Search"),
    lang_same_text(u"USB Memory Search"),
    lang_same_text(u"Backup Search(Can Select 1)"),
    lang_same_text(u"HDD Health Check Setup"),
    lang_same_text(u"Time Synchronization Setup"),
};

// setup_place_buttons puts these on the last two buttons (OK, then Cancel), or OK alone on a
// screen with a single button.
const lang_text_row lang_setup_ok = lang_same_text(u"OK");
const lang_text_row lang_setup_cancel = lang_same_text(u"Cancel");

namespace {

// Each list is in the order of the indexes the settings store, so a stored value picks its text
// directly: index 4 of the baud list is "9600", index 2 of the parity list is "Odd".
const char16_t* const kBaudTexts[SETUP_BAUD_COUNT] = {u"600", u"1200", u"2400", u"4800", u"9600", u"19200", u"38400"};
const char16_t* const kParityTexts[SETUP_PARITY_COUNT] = {u"None", u"Even", u"Odd"};
const char16_t* const kDataTexts[SETUP_DATA_COUNT] = {u"7", u"8"};
const char16_t* const kStopTexts[SETUP_STOP_COUNT] = {u"1", u"2"};
const char16_t* const kDuplexTexts[SETUP_DUPLEX_COUNT] = {u"Half Duplex", u"Full Duplex"};
// Index 0 is Off and 1 is On, so a stored 0/1 flag reads as its text without conversion.
const char16_t* const kOffOnTexts[SETUP_OFF_ON_COUNT] = {u"Off", u"On"};

}  // namespace

// Wrappers that screens and editors index with a stored value; kBaudTexts and its siblings stay
// file-local and are reached only through these.
const lang_list_row setup_baud_texts = lang_same_list(kBaudTexts);
const lang_list_row setup_parity_texts = lang_same_list(kParityTexts);
const lang_list_row setup_data_texts = lang_same_list(kDataTexts);
const lang_list_row setup_stop_texts = lang_same_list(kStopTexts);
const lang_list_row setup_duplex_texts = lang_same_list(kDuplexTexts);
const lang_list_row setup_off_on_texts = lang_same_list(kOffOnTexts);

namespace {

// A usable OSD width of 720 or more makes the screen wide (setup_wide), which switches the table's
// left offset, the table's spare width and the button offsets below to their Wide values.
constexpr int kWideWidth = 720;
constexpr int kTableX = 32;
constexpr int kTableXWide = 72;
constexpr int kTableY = 90;
// Width kept out of the table: setup_table_width is the usable width minus this, e.g. 720 usable
// on a wide screen gives 720 - 144 = 576.
constexpr int kTableSpare = 64;
constexpr int kTableSpareWide = 144;
// Button x offsets from the right edge of the usable area (left margin plus usable width), left to
// right; e.g. the first of three wide buttons sits 380 pixels left of that edge.
constexpr int kButtons2[2] = {-264, -128};
constexpr int kButtons2Wide[2] = {-304, -168};
constexpr int kButtons3[3] = {-340, -234, -128};
constexpr int kButtons3Wide[3] = {-380, -274, -168};
constexpr int kFont = 1;
constexpr int kMarkGap = 5;    // "all_down.bmp" after a header's caption
constexpr int kMarkDown = 12;  // below the row's top (captions at the margin)
const char* const kMarkFile = "all_down.bmp";
// The page button shows the page the user would go to: while s->page is 0 it reads "9-16", while 1
// it reads "1-8"; flip_page and setup_init index this with s->page.
const char16_t* const kPageTexts[SETUP_PAGES] = {u"9-16", u"1-8"};  // the page not shown

// The header mark, read at the first paged screen's opening and kept.
bmp_image* s_mark = nullptr;

bool is_key(const dvr_message* msg, uint32_t id) { return msg->id == id; }

// The button row's places: the place cells, then the buttons.
int place_total(const setup_screen* s) { return s->def->place_count + s->def->button_count; }
// A screen of one button has OK alone.
int ok_place(const setup_screen* s) { return s->def->button_count == 1 ? s->def->place_count : place_total(s) - 2; }
// -1 on a one-button screen, so no place ever matches Cancel in button_row_key there.
int cancel_place(const setup_screen* s) { return s->def->button_count == 1 ? -1 : place_total(s) - 1; }
// The place the focus takes coming onto the button row.
int arrival(const setup_screen* s) {
  // The arrive hook, when set, computes the place each time; otherwise the fixed def->arrive is
  // used.
  return s->def->hooks.arrive != nullptr ? s->def->hooks.arrive(s) : s->def->arrive;
}
// On a paged screen the first button, the place just after the place cells, is the page toggle
// rather than OK or Cancel.
bool is_page_place(const setup_screen* s, int place) {
  return (s->def->flags & SETUP_PAGED) != 0 && place == s->def->place_count;
}

// The y a row is drawn from with its number in its own table.
int draw_y(const setup_screen* s, int row) { return s->table.y + s->gap[row] + MENU_ROW_PITCH * (row - s->line[row]); }

// With the one-channel flag on the screen and the monitoring setting for one channel set, header
// cells lose their mark (draw_header) and cannot take the focus (setup_focusable), so fill-down is
// off.
bool header_blocked(const setup_screen* s) { return (s->def->flags & SETUP_ONE_CHANNEL) != 0 && s->one_channel; }

// A positive width is fixed, a negative one is the table width less that much (e.g. -100 on a 576
// table gives 476), and zero takes the screen's width for that column, or 0 past
// SETUP_MAX_COLUMNS.
int resolve_width(const setup_screen* s, const setup_cell& c, int column) {
  if (c.width > 0) return c.width;
  if (c.width < 0) return setup_table_width() + c.width;
  return column < SETUP_MAX_COLUMNS ? s->widths[column] : 0;
}

// Column widths come from the def, the layout hook may then change them, and a column still at 0
// takes what the others leave of the table width. Only the last zero column gets the remainder; an
// earlier zero column stays 0 wide.
void set_widths(setup_screen* s) {
  const setup_def* d = s->def;
  int used = 0;
  int rest = -1;
  for (int c = 0; c < SETUP_MAX_COLUMNS; ++c) s->widths[c] = c < d->columns ? d->widths[c] : 0;
  for (int p = 0; p < SETUP_MAX_PLACES; ++p) s->place_widths[p] = p < d->place_count ? d->places[p].width : 0;
  // The hook runs after the defaults are copied and before the remainder is worked out, so it may
  // set widths or zero a column to make it take the rest.
  if (d->hooks.layout != nullptr) d->hooks.layout(s);
  for (int c = 0; c < d->columns; ++c) {
    if (s->widths[c] == 0)
      rest = c;
    else
      used += s->widths[c];
  }
  // E.g. a 576 table with columns 100, 0 and 200 gives the middle column 576 - 300 = 276.
  if (rest >= 0) s->widths[rest] = int16_t(setup_table_width() - used);
}

// Expands the row templates into concrete rows: each template repeats, and each copy gets its cell
// records, the pointer arrays the table framework walks, its template, its index within the
// repeat, its y gap and its line within its own sub-table.
void build_rows(setup_screen* s) {
  const setup_def* d = s->def;
  int r = 0;
  int gap = 0;
  int first = 0;  // the first row of the table being built
  s->first_channel_row = -1;
  for (int t = 0; t < d->row_count; ++t) {
    const setup_row& row = d->rows[t];
    // A repeat hook result of 0 or more overrides the template's count (0 drops the template); -1
    // keeps row.repeat.
    const int counted = d->hooks.repeat != nullptr ? d->hooks.repeat(s, t) : -1;
    int repeat = counted >= 0 ? counted : row.repeat;
    if (row.kind == setup_row_kind::channel) {
      // One-channel mode shows a single channel row. first_channel_row is set for each channel
      // template, so the last one's first row stands, and setup_channel counts channels from it.
      if ((d->flags & SETUP_ONE_CHANNEL) != 0 && s->one_channel) repeat = 1;
      s->first_channel_row = int8_t(r);
    }
    // Gaps add up across templates, so a gap shifts every later row down.
    gap += row.gap;
    // A row with `at` starts a new sub-table at that offset from the table top: the gap is set so
    // that gap plus pitch times r equals `at` (e.g. at 200 for r 3 with a pitch of 30 gives a gap
    // of 110), and line numbers restart here.
    if (row.at >= 0) {
      first = r;
      gap = row.at - MENU_ROW_PITCH * r;
    }
    for (int k = 0; k < repeat; ++k, ++r) {
      // The screen's arrays have room for SETUP_MAX_ROWS rows and one terminator each; a template
      // beyond that halts here.
      DVR_ASSERT(r < SETUP_MAX_ROWS && row.count <= SETUP_MAX_COLUMNS);
      for (int c = 0; c < row.count; ++c) {
        const int width = resolve_width(s, row.cells[c], c);
        // A centred cell stores its width as the margin; others use the fixed SETUP_CELL_MARGIN.
        const int margin = (row.cells[c].flags & SETUP_CELL_CENTRED) != 0 ? width : SETUP_CELL_MARGIN;
        s->cells[r][c] = cell_rec{margin, width, row.cells[c].state};
        s->cell_ptrs[r][c] = &s->cells[r][c];
      }
      // Each row's cell pointer list ends with a null after its count cells, so it needs count + 1
      // slots.
      s->cell_ptrs[r][row.count] = nullptr;
      s->rows[r] = row_rec{s->cell_ptrs[r], nullptr, nullptr};
      s->row_ptrs[r] = &s->rows[r];
      s->tmpl[r] = &row;
      s->repeat[r] = int8_t(k);
      s->gap[r] = int16_t(gap);
      // The row's index within its sub-table; draw_y subtracts it to find the sub-table's top, and
      // menu_draw_cell receives it.
      s->line[r] = int8_t(r - first);
    }
  }
  // Null-terminated list; table.rows points into the screen's own arrays, so it is valid only
  // while this screen's record is.
  s->row_ptrs[r] = nullptr;
  s->table.rows = s->row_ptrs;
  s->table.row_count = r;
}

// -1 when no cell of the row can take the focus; callers fall back to the button row or to column
// 1.
int first_focusable_column(const setup_screen* s, int row) {
  for (int c = 0; c < s->tmpl[row]->count; ++c)
    if (setup_focusable(s, row, c)) return c;
  return -1;
}

// The next row from `row` in direction `dir` that can take the focus (in
// `column` when the columns are kept); -1 when none.
int next_row(const setup_screen* s, int row, int dir, int column) {
  // With SETUP_KEEP_COLUMN a row counts only if the same column can take the focus there;
  // otherwise any focusable column will do.
  const bool keep = (s->def->flags & SETUP_KEEP_COLUMN) != 0;
  for (int r = row + dir; r >= 0 && r < s->table.row_count; r += dir)
    if (keep ? setup_focusable(s, r, column) : first_focusable_column(s, r) >= 0) return r;
  return -1;
}

// Keeps the column when the flag allows and that cell is focusable, else the row's first focusable
// column.
int focus_column(const setup_screen* s, int row, int column) {
  if ((s->def->flags & SETUP_KEEP_COLUMN) != 0 && setup_focusable(s, row, column)) return column;
  return first_focusable_column(s, row);
}

// Records whether the focused cell belongs to the second half (SETUP_CELL_HALF), which
// leave_buttons uses to return to the same half. Skipped on the button row, where cur_col is a
// place, not a column.
void note_half(setup_screen* s) {
  if (setup_on_buttons(s)) return;
  const setup_cell& c = s->tmpl[s->table.cur_row]->cells[s->table.cur_col];
  s->half = (c.flags & SETUP_CELL_HALF) != 0 ? 1 : 0;
}

// The caption of a header cell with its mark.
void draw_header(setup_screen* s, int row, int column, int flags, int focused) {
  // Headers bypass the draw_cell hook; they are drawn only here.
  const setup_cell& t = s->tmpl[row]->cells[column];
  const cell_rec* cell = &s->cells[row][column];
  const char16_t* text = t.text != nullptr ? lang_text(*t.text) : nullptr;
  const int x = setup_cell_x(s, row, column);
  const int y = draw_y(s, row), top = setup_row_top(s, row);
  // The mark is drawn only for a header bound to a field, not blocked, with the bitmap loaded and
  // a caption to follow.
  const bool marked = t.field >= 0 && !header_blocked(s) && s_mark != nullptr && text != nullptr;
  int tw = 0, mw = 0, mh = 0;
  if (text != nullptr) wtext_size(text, kFont, &tw, nullptr);
  if (marked) bmp_get_size(&mw, &mh, s_mark);
  if ((s->def->flags & SETUP_CENTRED_HEADER) != 0) {
    // The caption (with its mark) centred in the cell.
    cell_rec centred = *cell;
    // The free width is split evenly: a cell 200 wide, a caption 80 and a mark 10 give (200 - 80 -
    // 15) / 2 = 52, so the caption starts at x + 52 and the mark at x + 52 + 80 + 5.
    centred.margin = (cell->width - tw - (marked ? kMarkGap + mw : 0)) / 2;
    menu_draw_cell(x, y, s->line[row], &centred, text, -1, flags, focused);
    if (marked && (flags & CELL_DRAW_TEXT) != 0) {
      osg_wait_idle();
      // Vertically centred in the cell height, one pixel lower; drawn only on passes that draw
      // text.
      draw_bmp(x + centred.margin + tw + kMarkGap, top + (MENU_CELL_HEIGHT - mh) / 2 + 1, s_mark);
    }
    return;
  }
  menu_draw_cell(x, y, s->line[row], cell, text, -1, flags, focused);
  // Left-aligned captions take the mark right after the caption, kMarkDown below the row's top.
  if (marked && (flags & CELL_DRAW_TEXT) != 0) draw_bmp(x + cell->margin + tw + kMarkGap, top + kMarkDown, s_mark);
}

// The field's min and max, when 0 or more, serve as fixed x and y offsets of the check image;
// otherwise it is centred, e.g. a cell 60 wide and an image 20 wide give dx 20. Non-channel rows
// read channel 0.
void draw_tick(const setup_screen* s, int row, int column, int x, int top) {
  const int field = setup_field_at(s, row, column);
  const setup_field& f = s->def->fields[field];
  const int ch = setup_channel(s, row, column);
  const bool ticked = s->get(ch < 0 ? 0 : ch, field) != 0;
  int w = 0, h = 0;
  cached_bmp_size(&w, &h, ticked ? BMP_CHECK_YES : BMP_CHECK_NO);
  const int dx = f.min >= 0 ? f.min : (s->cells[row][column].width - w) / 2;
  const int dy = f.max >= 0 ? f.max : (MENU_CELL_HEIGHT - h) / 2;
  setup_draw_check(x + dx, top + dy, ticked);
}

void flip_page(setup_screen* s) {
  // Pages alternate through SETUP_PAGES; the page button is relabelled and redrawn focused, and
  // every channel row's cells are redrawn because setup_channel now maps the same rows to other
  // channels. Header rows are not redrawn.
  s->page = (s->page + 1) % SETUP_PAGES;
  s->def->buttons[0].text = kPageTexts[s->page];
  setup_draw_place(s, s->def->place_count, 1);
  for (int r = 0; r < s->table.row_count; ++r)
    if (s->tmpl[r]->kind == setup_row_kind::channel)
      for (int c = 0; c < s->tmpl[r]->count; ++c) setup_draw_cell(s, r, c, CELL_DRAW_ALL, 0);
}

// ENTER on a header cell: the field of the page's (half's) first channel,
// or its first channel on, into every channel of the page.
void fill_down(setup_screen* s, int row, int column) {
  const setup_cell& t = s->tmpl[row]->cells[column];
  const setup_field& f = s->def->fields[t.field];
  // The page's first channel, one page further for a half column: with SETUP_PAGE_CHANNELS of 8,
  // page 1's half column fills channels 16 to 23.
  const int first = s->page * SETUP_PAGE_CHANNELS + ((t.flags & SETUP_CELL_HALF) != 0 ? SETUP_PAGE_CHANNELS : 0);
  int end = first + SETUP_PAGE_CHANNELS;
  // A field limited to count2 channels stops there; with a limit of 4, page 0 fills channels 0 to
  // 3 only.
  if ((f.flags & SETUP_CHANNEL_LIMIT) != 0 && end > f.count2) end = f.count2;
  const bool only_on = (s->def->flags & SETUP_FILL_ENABLED) != 0;
  int from = first;
  // With SETUP_FILL_ENABLED the source is the first channel that is on, and only channels that are
  // on are written; when none is on nothing changes or is redrawn.
  if (only_on)
    while (from < end && !setup_channel_on(s, from)) ++from;
  if (from >= end) return;
  // Copies f.size bytes from the source slot into each other channel's slot in the work buffer;
  // the settings record itself changes only on OK.
  for (int c = first; c < end; ++c)
    if (c != from && (!only_on || setup_channel_on(s, c)))
      std::memcpy(setup_value_ptr(s, t.field, c), setup_value_ptr(s, t.field, from), f.size);
  // The column below, fills then texts; on the choice column every channel
  // row (their look follows it).
  for (int flags : {CELL_DRAW_FILL, CELL_DRAW_TEXT})
    for (int r = 0; r < s->table.row_count; ++r) {
      if (s->tmpl[r]->kind != setup_row_kind::channel) continue;
      for (int c = 0; c < s->tmpl[r]->count; ++c)
        if (c == column || (column == s->def->choice && flags == CELL_DRAW_TEXT))
          setup_draw_cell(s, r, c, column == s->def->choice && c != column ? CELL_DRAW_ALL : flags,
                          r == s->table.cur_row && c == s->table.cur_col);
    }
  // The hook gets the field and the header row, after the column is redrawn.
  if (s->def->hooks.changed != nullptr) s->def->hooks.changed(s, t.field, row);
}

// UP/DOWN from the button row: the last / first row with a focusable cell.
int leave_buttons(setup_screen* s, bool up) {
  const setup_def* d = s->def;
  int row = -1, column = -1;
  // On a SETUP_HALVES screen columns 1 and 4 are the first cells of the two halves; down always
  // goes to the header (row 0), up scans from the bottom for a row focusable in the half left
  // last.
  if ((d->flags & SETUP_HALVES) != 0) {
    // Up to the lowest row whose channel of the half left last is on (the
    // header when none), at its first half unless that is off.
    row = 0;
    if (up)
      for (int r = s->table.row_count - 1; r >= 1 && row == 0; --r)
        if (setup_focusable(s, r, s->half != 0 ? 4 : 1)) row = r;
    // Column 1 unless it can't take the focus there, then column 4.
    column = setup_focusable(s, row, 1) ? 1 : 4;
  } else if ((d->flags & SETUP_KEEP_COLUMN) != 0) {
    // Starting one past the end (row_count, or -1 going down) makes next_row include the last (or
    // first) row itself.
    row = next_row(s, up ? s->table.row_count : -1, up ? -1 : 1, d->return_column);
    column = d->return_column;
  } else {
    row = next_row(s, up ? s->table.row_count : -1, up ? -1 : 1, 0);
    if (row >= 0) column = first_focusable_column(s, row);
  }
  // No row to go to: the key counts as unused and the focus stays on the buttons.
  if (row < 0) return 0;
  setup_focus(s, row, column);
  return 1;
}

// On the button row cur_col is a place index: place cells first, then the buttons.
int button_row_key(setup_screen* s, dvr_message* msg) {
  table_rec& t = s->table;
  const int n = place_total(s);
  switch (msg->id) {
    case msg_key_menu:
      // MENU goes back unless SETUP_NO_MENU_BACK is set; the key counts as used either way.
      if ((s->def->flags & SETUP_NO_MENU_BACK) == 0) menu_back();
      return 1;
    case msg_key_left:
    case msg_key_right: {
      int to = t.cur_col;
      // place_left, when given, maps each place to its left neighbour; RIGHT always steps,
      // skipping places that can't take the focus.
      if (is_key(msg, msg_key_left) && s->def->place_left != nullptr) {
        to = s->def->place_left[t.cur_col];
      } else {
        to = setup_step_place(to, n, is_key(msg, msg_key_left) ? -1 : 1,
                              [s](int place) { return setup_place_focusable(s, place); });
      }
      if (to != t.cur_col) setup_focus(s, t.row_count, to);
      return 1;
    }
    case msg_key_up:
    case msg_key_down:
      return leave_buttons(s, is_key(msg, msg_key_up));
    case msg_key_enter: {
      const int p = t.cur_col;
      // A place cell with a field opens its editor with row -1; without one the press hook handles
      // it. The page, OK and Cancel buttons are checked in that order, and any other button goes
      // to the press hook.
      if (p < s->def->place_count) {
        if (s->def->places[p].field >= 0) {
          setup_open_editor(s, -1, p);
        } else if (s->def->hooks.press != nullptr) {
          s->def->hooks.press(s, p);
        }
      } else if (is_page_place(s, p)) {
        flip_page(s);
      } else if (p == ok_place(s)) {
        setup_ok(s);
      } else if (p == cancel_place(s)) {
        menu_back();
      } else if (s->def->hooks.press != nullptr) {
        s->def->hooks.press(s, p);
      }
      return 1;
    }
    default:
      return 0;
  }
}

int table_row_key(setup_screen* s, dvr_message* msg) {
  table_rec& t = s->table;
  const int row = t.cur_row;
  switch (msg->id) {
    case msg_key_menu:
      if ((s->def->flags & SETUP_NO_MENU_BACK) == 0) menu_back();
      return 1;
    case msg_key_left:
    case msg_key_right: {
      const int n = s->tmpl[row]->count;
      const int step = is_key(msg, msg_key_left) ? -1 : 1;
      // LEFT/RIGHT wrap unless SETUP_NO_WRAP: with 4 columns, RIGHT from column 3 goes to 0. At
      // most count - 1 steps are tried; without wrap, reaching the edge ends the key with no move.
      const bool wrap = (s->def->flags & SETUP_NO_WRAP) == 0;
      int c = t.cur_col;
      for (int i = 1; i < n; ++i) {
        c += step;
        if (c < 0 || c >= n) {
          if (!wrap) return 1;
          c = (c + n) % n;
        }
        if (setup_focusable(s, row, c)) break;
      }
      // The loop can end on a cell that can't take the focus after trying every column, so it is
      // checked again.
      if (c != t.cur_col && setup_focusable(s, row, c)) setup_focus(s, row, c);
      return 1;
    }
    case msg_key_up:
    case msg_key_down: {
      // No row in that direction sends the focus to the button row at the arrival place.
      const int to = next_row(s, row, is_key(msg, msg_key_up) ? -1 : 1, t.cur_col);
      if (to < 0)
        setup_focus_buttons(s, arrival(s));
      else
        setup_focus(s, to, focus_column(s, to, t.cur_col));
      return 1;
    }
    case msg_key_enter:
      // ENTER on a focusable header fills the column down; on other rows setup_open_editor gets
      // the cell.
      if (s->tmpl[row]->kind == setup_row_kind::header) {
        if (setup_focusable(s, row, t.cur_col)) fill_down(s, row, t.cur_col);
      } else {
        setup_open_editor(s, row, t.cur_col);
      }
      return 1;
    default:
      return 0;
  }
}

}  // namespace

// ---- titles and geometry ----

const char16_t* setup_title(int k) {
  // Out-of-range indexes give null, which callers may store as a title.
  if (k < 0 || k >= SCREEN_TITLE_COUNT) return nullptr;
  return lang_text(screen_title_list[k]);
}

bool setup_wide() { return osg_usable_width() >= kWideWidth; }

// Three buttons use the three-place table; a single button takes the second place of the two-place
// table, the right one; other indexes below 2 use the two-place table, and any other index gets
// the right edge itself.
int setup_button_x(int count, int index) {
  const int right = osg_left_margin() + osg_usable_width();
  if (count == 3 && index >= 0 && index < 3) return right + (setup_wide() ? kButtons3Wide : kButtons3)[index];
  if (count == 1 && index == 0) return right + (setup_wide() ? kButtons2Wide : kButtons2)[1];
  if (index >= 0 && index < 2) return right + (setup_wide() ? kButtons2Wide : kButtons2)[index];
  return right;
}

// Every button goes on y 0; the last two become OK and Cancel, and with more than two the earlier
// ones keep their own texts.
void setup_place_buttons(button_rec* buttons, int count) {
  for (int i = 0; i < count; ++i) {
    buttons[i].x = setup_button_x(count, i);
    buttons[i].y = 0;
  }
  if (count >= 2) {
    buttons[count - 2].text = lang_text(lang_setup_ok);
    buttons[count - 1].text = lang_text(lang_setup_cancel);
  } else if (count == 1) {
    buttons[0].text = lang_text(lang_setup_ok);
  }
}

// Table geometry follows the OSD margins and usable size, read on each call.
int setup_table_x() { return osg_left_margin() + (setup_wide() ? kTableXWide : kTableX); }
int setup_table_y() { return osg_top_margin() + kTableY; }
int setup_table_width() { return osg_usable_width() - (setup_wide() ? kTableSpareWide : kTableSpare); }
int setup_line_y() { return osg_screen_height() - SETUP_LINE_FROM_BOTTOM; }

// ---- geometry of the table ----

bool setup_on_buttons(const setup_screen* s) { return s->table.cur_row >= s->table.row_count; }
// The button row's index equals row_count, so cur_row == row_count means the focus is on the
// buttons.
int setup_button_row(const setup_screen* s) { return s->table.row_count; }

// The top of the row itself; a row outside the table gets no gap. draw_y differs: it gives the top
// of the row's sub-table and passes the line separately.
int setup_row_top(const setup_screen* s, int row) {
  const int gap = row >= 0 && row < s->table.row_count ? s->gap[row] : 0;
  return s->table.y + gap + MENU_ROW_PITCH * row;
}

// A table over count rows from `from`, sharing the screen's row pointers; cur_row is set to count,
// one past the view's last row.
void setup_table_view(setup_screen* s, int from, int count, table_rec* out) {
  *out = table_rec{};
  out->x = s->table.x;
  out->y = setup_row_top(s, from);
  out->cur_row = count;
  out->rows = &s->row_ptrs[from];
  out->row_count = count;
}

// The sum of the widths of the row's earlier cells, so cells of one row may differ from another's.
int setup_cell_x(const setup_screen* s, int row, int column) {
  int x = s->table.x;
  for (int c = 0; c < column; ++c) x += s->cells[row][c].width;
  return x;
}

// -1 for non-channel rows; e.g. with 8 channels a page, on page 1 the row two below
// first_channel_row in a half column is channel 8 + 2 + 8 = 18.
int setup_channel(const setup_screen* s, int row, int column) {
  if (row < 0 || row >= s->table.row_count || s->tmpl[row]->kind != setup_row_kind::channel) return -1;
  const bool half = (s->tmpl[row]->cells[column].flags & SETUP_CELL_HALF) != 0;
  return s->page * SETUP_PAGE_CHANNELS + row - s->first_channel_row + (half ? SETUP_PAGE_CHANNELS : 0);
}

// On a plain row the template field is offset by the repeat index, so repeated plain rows address
// consecutive fields; the field_at hook may then remap it.
int setup_field_at(const setup_screen* s, int row, int column) {
  if (row < 0 || row >= s->table.row_count || column < 0 || column >= s->tmpl[row]->count) return -1;
  int field = s->tmpl[row]->cells[column].field;
  if (field >= 0 && s->tmpl[row]->kind == setup_row_kind::plain) field += s->repeat[row];
  if (s->def->hooks.field_at != nullptr) field = s->def->hooks.field_at(s, row, column, field);
  return field;
}

// A negative channel or a screen without a channel_on hook counts as on.
bool setup_channel_on(const setup_screen* s, int channel) {
  const setup_hooks* h = &s->def->hooks;
  return channel < 0 || h == nullptr || h->channel_on == nullptr || h->channel_on(s, channel);
}

// A cell needs a field. A header is focusable when not blocked and the page's first channel is
// under the field's channel limit; other cells need an editable field and a look other than
// inactive.
bool setup_focusable(const setup_screen* s, int row, int column) {
  if (row < 0 || row >= s->table.row_count || column < 0 || column >= s->tmpl[row]->count) return false;
  const int field = setup_field_at(s, row, column);
  if (field < 0) return false;
  const setup_field& f = s->def->fields[field];
  if (s->tmpl[row]->kind == setup_row_kind::header) {
    const int first = s->page * SETUP_PAGE_CHANNELS;
    return !header_blocked(s) && ((f.flags & SETUP_CHANNEL_LIMIT) == 0 || first < f.count2);
  }
  if (f.edit == setup_edit::none) return false;
  return setup_look_of(s, row, column) != SETUP_LOOK_INACTIVE;
}

// Headers are always normal. A channel beyond the field's limit is inactive, and a channel that is
// off makes every cell but the choice column inactive; the look hook decides the rest.
int setup_look_of(const setup_screen* s, int row, int column) {
  if (s->tmpl[row]->kind == setup_row_kind::header) return SETUP_LOOK_NORMAL;
  const int field = setup_field_at(s, row, column);
  const int ch = setup_channel(s, row, column);
  if (ch >= 0) {
    if (field >= 0) {
      const setup_field& f = s->def->fields[field];
      if ((f.flags & SETUP_CHANNEL_LIMIT) != 0 && ch >= f.count2) return SETUP_LOOK_INACTIVE;
    }
    if (column != s->def->choice && !setup_channel_on(s, ch)) return SETUP_LOOK_INACTIVE;
  }
  const setup_hooks* h = &s->def->hooks;
  return h->look != nullptr ? h->look(s, row, column) : SETUP_LOOK_NORMAL;
}

// Buttons (places from place_count on) can always take the focus; a place cell needs a field or
// SETUP_CELL_PRESS and a look other than inactive.
bool setup_place_focusable(const setup_screen* s, int place) {
  if (place >= s->def->place_count) return true;
  const setup_cell& c = s->def->places[place];
  return (c.field >= 0 || (c.flags & SETUP_CELL_PRESS) != 0) && setup_place_look(s, place) != SETUP_LOOK_INACTIVE;
}

// The look hook is called with row -1 for places.
int setup_place_look(const setup_screen* s, int place) {
  const setup_hooks* h = &s->def->hooks;
  return h->look != nullptr ? h->look(s, -1, place) : SETUP_LOOK_NORMAL;
}

// ---- drawing ----

void setup_draw_cell(setup_screen* s, int row, int column, int flags, int focused) {
  if (row < 0 || row >= s->table.row_count || column < 0 || column >= s->tmpl[row]->count) return;
  if (s->tmpl[row]->kind == setup_row_kind::header) {
    draw_header(s, row, column, flags, focused);
    return;
  }
  // A draw_cell hook returning nonzero has drawn the cell itself.
  if (s->def->hooks.draw_cell != nullptr && s->def->hooks.draw_cell(s, row, column, flags, focused)) return;
  const setup_cell& t = s->tmpl[row]->cells[column];
  const int field = setup_field_at(s, row, column);
  const char16_t* text = nullptr;
  // The text comes from the field's value, else the fixed text, else the list entry at the row
  // index; text being typed replaces any of these.
  if (field >= 0) {
    const int ch = setup_channel(s, row, column);
    text = setup_field_text(s, field, ch < 0 ? 0 : ch);
  } else if (t.text != nullptr) {
    text = lang_text(*t.text);
  } else if (t.list != nullptr) {
    text = lang_list(*t.list)[row];
  }
  if (const char16_t* typing = setup_entry_text(s, row, column)) text = typing;
  const int look = setup_look_of(s, row, column);
  // An inactive cell is never drawn focused.
  if (look == SETUP_LOOK_INACTIVE) focused = 0;
  // A channel row's record carries the pale text of a channel that is off
  // (the framework's disabled row); other looks are the text's alone.
  bool in_record = false;
  // The cell's state is rewritten on each draw: masked to its low four bits for a channel that is
  // off or a hook-inactive cell, else the template's state.
  if (setup_channel(s, row, column) >= 0) {
    const setup_hooks& h = s->def->hooks;
    in_record = (column != s->def->choice && !setup_channel_on(s, setup_channel(s, row, column))) ||
                (h.look != nullptr && h.look(s, row, column) == SETUP_LOOK_INACTIVE);
    s->cells[row][column].state = in_record ? t.state & 0x0Fu : t.state;
  }
  const int x = setup_cell_x(s, row, column);
  menu_draw_cell(x, draw_y(s, row), s->line[row], &s->cells[row][column], text,
                 look != SETUP_LOOK_NORMAL && !in_record ? 0 : -1, flags, focused);
  // A tick field gets its check image over the cell on passes that draw text.
  if (field >= 0 && s->def->fields[field].edit == setup_edit::tick && (flags & CELL_DRAW_TEXT) != 0)
    draw_tick(s, row, column, x, setup_row_top(s, row));
}

// SETUP_CELL_STATIC cells are skipped, so row redraws leave them as first drawn.
void setup_draw_row(setup_screen* s, int row, int flags) {
  if (row < 0 || row >= s->table.row_count) return;
  for (int c = 0; c < s->tmpl[row]->count; ++c)
    if ((s->tmpl[row]->cells[c].flags & SETUP_CELL_STATIC) == 0)
      setup_draw_cell(s, row, c, flags, row == s->table.cur_row && c == s->table.cur_col);
}

// Inclusive of `to`.
void setup_draw_rows(setup_screen* s, int from, int to) {
  for (int r = from; r <= to; ++r) setup_draw_row(s, r, CELL_DRAW_ALL);
}

// Place cells are laid out left to right from the table's x using place_widths.
int setup_place_x(const setup_screen* s, int place) {
  int x = s->table.x;
  for (int p = 0; p < place; ++p) x += s->place_widths[p];
  return x;
}

void setup_draw_place_cell(setup_screen* s, int place, int flags, int focused) {
  const setup_cell& t = s->def->places[place];
  const cell_rec cell{SETUP_CELL_MARGIN, s->place_widths[place], t.state};
  const char16_t* text = nullptr;
  if ((flags & CELL_DRAW_TEXT) != 0)
    text = t.field >= 0 ? setup_field_text(s, t.field, 0) : t.text != nullptr ? lang_text(*t.text) : nullptr;
  // A cell without a text is drawn filled only.
  menu_draw_cell(setup_place_x(s, place), setup_line_y(), 0, &cell, text, setup_place_look(s, place) != 0 ? 0 : -1,
                 text != nullptr ? flags : CELL_DRAW_FILL, focused);
}

// Places below place_count are cells; the rest index def->buttons from 0.
void setup_draw_place(setup_screen* s, int place, int focused) {
  if (place < 0 || place >= place_total(s)) return;
  if (place < s->def->place_count)
    setup_draw_place_cell(s, place, CELL_DRAW_ALL, focused);
  else
    menu_draw_button(&s->def->buttons[place - s->def->place_count], focused);
}

// Cells, then place cells unfocused, then the focused place when on the buttons; the draw hook
// runs last and can draw over all of it.
void setup_draw(setup_screen* s) {
  const table_rec& t = s->table;
  for (int r = 0; r < t.row_count; ++r)
    for (int c = 0; c < s->tmpl[r]->count; ++c)
      setup_draw_cell(s, r, c, CELL_DRAW_ALL, r == t.cur_row && c == t.cur_col);
  for (int p = 0; p < s->def->place_count; ++p) setup_draw_place_cell(s, p, CELL_DRAW_ALL, 0);
  if (setup_on_buttons(s)) setup_draw_place(s, t.cur_col, 1);
  if (s->def->hooks.draw != nullptr) s->def->hooks.draw(s);
}

// ---- focus ----

void setup_focus(setup_screen* s, int row, int column) {
  // The old focus is drawn unfocused first, whether it was a cell or a place, then the new one
  // focused.
  table_rec& t = s->table;
  if (setup_on_buttons(s))
    setup_draw_place(s, t.cur_col, 0);
  else
    setup_draw_cell(s, t.cur_row, t.cur_col, CELL_DRAW_ALL, 0);
  t.cur_row = row;
  t.cur_col = column;
  if (setup_on_buttons(s)) {
    setup_draw_place(s, column, 1);
  } else {
    // note_half runs before drawing so the half is known for the next button-row departure.
    note_half(s);
    setup_draw_cell(s, row, column, CELL_DRAW_ALL, 1);
  }
}

// Row row_count is the button row, so this is setup_focus with that row.
void setup_focus_buttons(setup_screen* s, int place) { setup_focus(s, s->table.row_count, place); }

// ---- the callbacks ----

void setup_init(setup_screen* s) {
  // Copies each slice of the settings record into the screen's work buffer, then sets the
  // language, one-channel mode, title and buttons. Widths come before build_rows, which resolves
  // cell widths from them.
  const setup_def* d = s->def;
  uint8_t* work = static_cast<uint8_t*>(d->work);
  uint8_t* conf = reinterpret_cast<uint8_t*>(getconf_ptr());
  for (int i = 0; i < d->slice_count; ++i)
    sysconf_copy_out(work + d->slices[i].work, conf + d->slices[i].conf, d->slices[i].size);
  cur_lang = getconf_system_ptr()->m_date_time.lang;
  s->one_channel = getconf_monitoring_ptr()->only_one_channel != 0;
  menu_desc* desc = d->desc != nullptr ? d->desc() : nullptr;
  if (desc != nullptr && d->title >= 0) desc->title = setup_title(d->title);
  if (desc != nullptr && d->title_text != nullptr) desc->title = lang_text(*d->title_text);
  s->page = 0;
  s->half = 0;
  if (d->buttons != nullptr) {
    setup_place_buttons(d->buttons, d->button_count);
    if ((d->flags & SETUP_PAGED) != 0) d->buttons[0].text = kPageTexts[0];
  }
  // The mark is read once, by the first screen having a header row, and kept for later screens
  // until menu_setup_reset frees it.
  for (int t = 0; t < d->row_count && s_mark == nullptr; ++t)
    if (d->rows[t].kind == setup_row_kind::header) s_mark = read_bmp(kMarkFile);
  set_widths(s);
  s->table = table_rec{};
  s->table.x = setup_table_x();
  s->table.y = setup_table_y();
  build_rows(s);
  int row = d->first_row;
  // In one-channel mode the focus starts on the single channel row.
  if ((d->flags & SETUP_ONE_CHANNEL) != 0 && s->one_channel && s->first_channel_row >= 0) row = s->first_channel_row;
  s->table.cur_row = row;
  // A first_row at or past row_count starts the focus on the button row at the arrival place.
  s->table.cur_col = row < s->table.row_count ? first_focusable_column(s, row) : arrival(s);
  // A row with no focusable cell falls back to column 1.
  if (s->table.cur_col < 0) s->table.cur_col = 1;
  s->dropdown = nullptr;
  s->box = nullptr;
  s->edit_field = -1;
  s->entering = false;
  s->typed = 0;
  s->popup = nullptr;
  s->popup_tag = 0;
  if (d->hooks.init != nullptr) d->hooks.init(s);
}

// Clears the editor state but keeps the popup, page and focus, so coming back to the screen
// resumes where it was.
void setup_enter(setup_screen* s) {
  s->dropdown = nullptr;
  s->box = nullptr;
  s->edit_field = -1;
  s->entering = false;
  s->typed = 0;
  if (s->def->hooks.enter != nullptr) s->def->hooks.enter(s);
}

void setup_exit(setup_screen* s) {
  // Left from outside (menu_exit, menu_top) with an editor or a popup open.
  setup_close_popup(s);
  // The popup closes before the editor; both are closed before the exit hook runs.
  setup_close_editor(s, false);
  if (s->def->hooks.exit != nullptr) s->def->hooks.exit(s);
}

// Order matters: an open popup takes every message; an open editor takes keys; the key hook may
// claim the message; a move hook sends it to setup_grid_key; otherwise only MENU and the ids from
// LEFT to ENTER are handled.
int setup_action(setup_screen* s, dvr_message* msg) {
  if (msg == nullptr) return 0;
  if (s->popup != nullptr) {
    const int used = popup_key(s->popup, msg);
    // A table popup ends on any key it used; other popups end only on MENU or ENTER.
    const bool ended = s->popup->kind == POPUP_TABLE ? used != 0 : used != 0 && is_menu_or_enter_msg(msg);
    if (ended) {
      const int answer = popup_close(s->popup);
      s->popup = nullptr;
      // The chooser's popup goes to setup_chooser_done; any other tag goes to the popup_done hook
      // with the answer.
      if (s->popup_tag == SETUP_CHOOSER_TAG)
        setup_chooser_done(s);
      else if (s->def->hooks.popup_done != nullptr)
        s->def->hooks.popup_done(s, s->popup_tag, answer, msg);
    }
    return 1;
  }
  if (setup_editing(s) && is_key_message(msg->id)) return setup_editor_key(s, msg);
  if (s->def->hooks.key != nullptr && s->def->hooks.key(s, msg) != 0) return 1;
  if (s->def->hooks.move != nullptr) return setup_grid_key(s, msg);
  // Relies on the key ids from msg_key_left to msg_key_enter being contiguous.
  if (msg->id != msg_key_menu && (msg->id < msg_key_left || msg->id > msg_key_enter)) return 0;
  return setup_on_buttons(s) ? button_row_key(s, msg) : table_row_key(s, msg);
}

// ---- the OK path ----

bool setup_write_back(setup_screen* s) {
  const setup_def* d = s->def;
  uint8_t* work = static_cast<uint8_t*>(d->work);
  uint8_t* conf = reinterpret_cast<uint8_t*>(getconf_ptr());
  if ((d->flags & SETUP_OK_ALWAYS) == 0) {
    bool changed = false;
    for (int i = 0; i < d->slice_count; ++i) {
      const setup_slice& sl = d->slices[i];
      if (sl.compare_only) {
        std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
        if (std::memcmp(conf + sl.conf, work + sl.work, sl.size) != 0) changed = true;
      } else if (sysconf_copy_back(conf + sl.conf, work + sl.work, sl.size) != 0) {
        changed = true;
      }
    }
    return changed;
  }
  // Every field into the place of its slice, for the channels that are on.
  std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
  for (int i = 0; i < d->field_count; ++i) {
    const setup_field& f = d->fields[i];
    if (f.edit == setup_edit::none) continue;
    const int channels = f.stride != 0 ? DVR_CHANNELS : 1;
    for (int c = 0; c < channels; ++c) {
      // A channel that is off keeps its value in the settings record.
      if (f.stride != 0 && !setup_channel_on(s, c)) continue;
      // E.g. offset 40, stride 12, channel 2 gives 64; a 4-byte field there fits a slice covering
      // work bytes 0 to 100 and lands at its conf offset plus 64.
      const size_t at = f.offset + size_t(c) * f.stride;
      for (int k = 0; k < d->slice_count; ++k) {
        const setup_slice& sl = d->slices[k];
        if (at >= sl.work && at + f.size <= size_t(sl.work) + sl.size)
          std::memcpy(conf + sl.conf + (at - sl.work), work + at, f.size);
      }
    }
  }
  return true;
}

bool setup_commit(setup_screen* s) {
  const setup_def* d = s->def;
  // Nothing changed: no save and no announcement, and the caller sees false.
  if (!setup_write_back(s)) return false;
  if (d->category >= 0) {
    // The announcement saves again; this save keeps the record safe
    // whatever the announcement meets.
    if ((d->flags & SETUP_OK_SAVES) != 0 && save_sysconf() != 0) std::fprintf(stderr, "settings not saved\n");
    send_message_menu_update(CONF_FROM_SETUP, d->category, d->item);
  }
  return true;
}

// An ok hook replaces the commit and the return entirely.
void setup_ok(setup_screen* s) {
  if (s->def->hooks.ok != nullptr) {
    s->def->hooks.ok(s);
    return;
  }
  setup_commit(s);
  menu_back();
}

// ---- popups ----

void setup_popup(setup_screen* s, const char16_t* const* lines, int count, int kind, int tag, void* arg, int frame) {
  // Only one popup may be open at a time.
  SETUP_ASSERT(s->popup == ((void*)0));
  s->popup = popup_init(lines, count, arg, kind, frame);
  s->popup_tag = tag;
}

void setup_close_popup(setup_screen* s) {
  // Safe to call with no popup open.
  if (s->popup != nullptr) popup_close(s->popup);
  s->popup = nullptr;
}

void setup_assert_failed(const char* file, int line, const char* text) {
  halt_program(SETUP_ASSERT_HALT, file, line, text);
}

// Keeps the low byte of each UTF-16 unit, at most 63 units; the buffer is shared by every call, so
// the result holds only until the next call, and null gives an empty string.
const char* setup_text8(const char16_t* text) {
  static char narrow[64];
  size_t i = 0;
  for (; text != nullptr && text[i] != 0 && i + 1 < sizeof narrow; ++i) narrow[i] = static_cast<char>(text[i]);
  narrow[i] = 0;
  return narrow;
}

void menu_setup_reset() {
  // The next setup_init of a screen with a header row reads the mark again.
  bmp_free(s_mark);
  s_mark = nullptr;
}

void setup_draw_check(int x, int y, bool ticked) { draw_cached_bmp(x, y, ticked ? BMP_CHECK_YES : BMP_CHECK_NO); }

bool is_menu_or_enter_msg(const dvr_message* msg) {
  return msg != nullptr && (msg->id == msg_key_menu || msg->id == msg_key_enter);
}

// ---- values ----

void* setup_value_ptr(const setup_screen* s, int field, int channel) {
  // work + offset + channel times stride; a negative channel reads channel 0, and a field with
  // stride 0 has one slot for every channel.
  const setup_field& f = s->def->fields[field];
  return static_cast<uint8_t*>(s->def->work) + f.offset + size_t(channel < 0 ? 0 : channel) * f.stride;
}

int32_t setup_screen::get(int channel, int field) const {
  // Reads the field's size bytes from the work buffer, not from the settings record.
  return setup_read(setup_value_ptr(this, field, channel), def->fields[field].size);
}
