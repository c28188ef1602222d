// The backup-data search: a table of the backup files on the chosen device,
// five to a page with a scroll bar, row 6 the start date/time field and
// row 7 the buttons "Prev", "Next", "Start", "Exit".  Ticking a file shows
// its name, span and cameras in the info box; Start closes every screen and
// asks the player to play the file from the chosen time.
//
// Times are broken down and composed with UTC rules, as in every search
// screen.
#include "menu_search_backup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "main_msg.h"
#include "main_mux_state.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "menu_page.h"
#include "menu_search.h"
#include "menu_search_backup_testing.h"
#include "menu_search_common.h"
#include "menu_setup.h"
#include "menu_widget.h"
#include "mid_osg_bmp.h"
#include "mid_osg_draw.h"
#include "mid_osg_layout.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"

namespace {

constexpr int kRows = 6;  // the heading and five files
constexpr int kNameUnits = 48;
constexpr int kFont = 1;
constexpr int kTitleEntry = 39;  // of the screens' title list

// ---- look ----
constexpr int kNumW = 75;
// Button left edges, measured from the usable area's right edge, for Prev, Next, Start and Exit;
// the second index is wide().
constexpr int kButtonFromRight[4][2] = {{501, 461}, {385, 345}, {269, 229}, {153, 113}};
// Field x from the left margin, indexed by wide().
constexpr int kFieldX[2] = {433, 393};
constexpr int kFieldAbove = 108;
constexpr int kFieldW = 230;
// The spin box stands one pixel above the field's top, so it covers the value's digits.
constexpr int kBoxAbove = kFieldAbove + 1;
constexpr int kNoDataAbove = 140;
constexpr int kScrollUp = 100;
constexpr int kScrollDown = 99;
constexpr int kScrollDownBelow = 170;
constexpr int kBarW = 16;
constexpr int kTrackTop = 16;
constexpr int kTrackH = 153;
constexpr uint32_t kTrack = 0xF0F0F0;
constexpr uint32_t kThumb = 0x999999;
constexpr int kInfoY = 290;
constexpr int kInfoH = 80;
constexpr int kInfoLine = 20;
constexpr int kInfoMargin = 10;
constexpr int kValueX = 170;
constexpr int kValueXWide = 200;  // language slots with longer labels
constexpr uint32_t kInfoFill = OSG_PAGE;
constexpr int kCellMargin = SETUP_CELL_MARGIN;
constexpr uint32_t kHeadState = 2;
constexpr uint32_t kNumState = 1;
constexpr uint32_t kNameState = 16;
const char* const kAllDownBmp = "all_down.bmp";

const lang_text_row kPrev = lang_same_text(u"Prev");
const lang_text_row kNext = lang_same_text(u"Next");
const lang_text_row kStart = lang_same_text(u"Start");
const lang_text_row kExit = lang_same_text(u"Exit");
const lang_text_row kHeadNo = lang_same_text(u"No.");
const lang_text_row kHeadName = lang_same_text(u"Folder/Filename");
const lang_text_row kInfoName = lang_same_text(u"Folder/Filename");
const lang_text_row kInfoStart = lang_same_text(u"Start Time");
const lang_text_row kInfoEnd = lang_same_text(u"End Time");
const lang_text_row kInfoCh = lang_same_text(u"Channel Info");

// ---- state ----
struct backup_state {
  // Taken from the sources at init; its guid asks for the file list and goes into the play
  // request.
  const backup_search_entry* device;
  // Head of the file chain; the filename entries point into it, so it is freed only together with
  // the state in free_state.
  bk_file_entry* list;
  bool listed;
  // count is the number of files listed; page is the zero-based page shown; remaining counts files
  // from this page's first to the end; current is the file that the info box and the date field
  // refer to.
  int count, page, remaining, current;
  // True while a file is ticked; only then can the focus land on Start and Start act.
  bool chosen;
  // One entry per listed file.
  std::vector<bool> check_store;
  std::vector<const char*> filename;
  std::vector<int32_t> start_time, end_time;
  std::vector<uint32_t> ch_mask;
  std::vector<std::vector<char16_t>> names;  // display texts
  // The time Start sends; choosedate keeps it inside the current file's span.
  int32_t send_data;
  // True while the date spin box is open, so that keys go to setup_date_key.
  bool editing;
  setup_date_box box;  // the start time's parts and their spin boxes
  int thumb_y, thumb_h;
  // The four info lines as last drawn, kept for search_backup_state.
  std::string info[4];
};
backup_state* s = nullptr;  // lives from initfunc to exitfunc
bmp_image* s_all_down = nullptr;
// File-scope, so the pointer sent with msg_new_search_backup stays valid after the state is freed.
PLAY_BUPARA s_request{};

int show_channel(int channel, int flag) { return mux_show_channel(channel, flag); }
const search_backup_sources kRealSources = {get_selected_backup_device, get_bksearch_file_list, free_backup_file_list,
                                            show_channel};
// Tests replace this through search_backup_set_sources; a null argument there restores
// kRealSources.
const search_backup_sources* s_sources = &kRealSources;

cell_rec s_head_cells[2] = {};
cell_rec s_file_cells[2] = {};
cell_rec* s_head_list[3] = {&s_head_cells[0], &s_head_cells[1], nullptr};
cell_rec* s_file_list[3] = {&s_file_cells[0], &s_file_cells[1], nullptr};
cell_rec s_field_cell = {kCellMargin, kFieldW, 0};
int s_col_x[2] = {};

void draw_row(int row, int flags, int focused);
row_rec s_head_row = {s_head_list, nullptr, draw_row};
row_rec s_file_row = {s_file_list, nullptr, draw_row};
// Rows 1-5 share one row record; draw_row tells them apart by the row index.
row_rec* s_rows[kRows] = {&s_head_row, &s_file_row, &s_file_row, &s_file_row, &s_file_row, &s_file_row};
int table_key_handler(dvr_message* msg);
table_rec s_table = {0, 0, 1, 0, s_rows, kRows, table_key_handler, nullptr};
table_rec* s_tables[2] = {&s_table, nullptr};
button_rec s_buttons[4] = {};

void backup_exitfunc();
void backup_draw();
menu_desc s_screen = make_menu()
                         .page_bitmap(0)
                         .tables(s_tables)
                         .buttons(s_buttons, 4)
                         .initfunc(seach_backup_initfunc)
                         .enterfunc(seach_backup_enterfunc)
                         .exitfunc(backup_exitfunc)
                         .action(seach_backup_action)
                         .draw(backup_draw);

// ---- helpers ----
int L() { return osg_left_margin(); }
int H() { return osg_get_height(); }
// 0 for a wide layout, 1 otherwise: the second index of kButtonFromRight and kFieldX.
int wide() { return setup_wide() ? 0 : 1; }
int row() { return s_table.cur_row; }
int col() { return s_table.cur_col; }
// Row 1 is the page's first file. With five files to a page, row 2 on page 1 is file 6.
int file_of(int r) { return BK_PAGE_FILES * s->page + r - 1; }
// Ceiling division: 12 files make 3 pages.
int pages() { return (s->count + BK_PAGE_FILES - 1) / BK_PAGE_FILES; }
// The page shown is the last one when at most one page's worth of files remains.
bool last_page() { return s->remaining <= BK_PAGE_FILES; }
// With 12 files on page 2 this is 2, the last row that holds a file.
int last_file_row() { return s->count - BK_PAGE_FILES * s->page; }  // on the last page

void parts_from(time_t t) { date_parts_from(t, s->box.parts); }

// ---- drawing ----
void draw_check(int r) {
  const int i = file_of(r);
  // Rows past the last file have no check mark.
  if (i >= s->count) return;
  search_draw_check(s_col_x[0], s_table.y, r, SEARCH_CHECK_X, s->check_store[i]);
}

void draw_row(int r, int flags, int focused) {
  if (r == 0) {
    menu_draw_cell(s_col_x[0], s_table.y, 0, &s_head_cells[0], lang_text(kHeadNo), -1, flags, 0);
    menu_draw_cell(s_col_x[1], s_table.y, 0, &s_head_cells[1], lang_text(kHeadName), -1, flags, 0);
    return;
  }
  // File rows need the state; only the heading is drawn without it.
  if (s == nullptr) return;
  const int i = file_of(r);
  // Past the list's end both cells are blanked, so a short last page hides the previous page's
  // files.
  if (i >= s->count) {
    for (int c = 0; c < 2; ++c) {
      search_draw_blank(s_col_x[c], s_table.y, r, &s_file_cells[c]);
    }
    return;
  }
  char n8[16];
  char16_t num[16];
  // Shown numbers are one-based and padded to three places.
  std::snprintf(n8, sizeof n8, "%3d", i + 1);
  search_widen(n8, num, sizeof num / sizeof num[0]);
  menu_draw_cell(s_col_x[0], s_table.y, r, &s_file_cells[0], num, -1, flags, focused);
  // The check mark goes over the number cell only when the cell's text is drawn.
  if ((flags & CELL_DRAW_TEXT) != 0) draw_check(r);
  menu_draw_cell(s_col_x[1], s_table.y, r, &s_file_cells[1], s->names[static_cast<size_t>(i)].data(), -1, flags, 0);
}
void draw_file_rows() {
  for (int r = 1; r < kRows; ++r) draw_row(r, CELL_DRAW_ALL, r == row() ? 1 : 0);
}

int bar_x() { return s_col_x[1] + s_file_cells[1].width; }
void draw_scroll() {
  const int x = bar_x(), y = s_table.y;
  draw_cached_bmp(x, y, kScrollUp);
  draw_cached_bmp(x, y + kScrollDownBelow, kScrollDown);
  osg_fill_rect(x, y + kTrackTop, kBarW, kTrackH, kTrack, 0);
  // Pages from the current one to the end: 7 remaining files give 2. search_thumb sizes and places
  // the thumb from this and the page total.
  const int left = (s->remaining + BK_PAGE_FILES - 1) / BK_PAGE_FILES;
  search_thumb(pages(), left, kTrackH, &s->thumb_y, &s->thumb_h);
  osg_fill_rect(x, y + kTrackTop + s->thumb_y, kBarW, s->thumb_h, kThumb, 1);
}

void draw_field(bool focused) {
  char16_t text[2 * DATE_TIME_TEXT + 4];
  // Shows send_data, not the spin box's parts.
  search_time_text(static_cast<time_t>(s->send_data), search_date_format(), 0, text, sizeof text / sizeof text[0]);
  // menu_draw_cell places row 0's top at y.
  menu_draw_cell(L() + kFieldX[wide()], H() - kFieldAbove, 0, &s_field_cell, text, -1, CELL_DRAW_ALL, focused ? 1 : 0);
}
void draw_button(int c, bool focused) { menu_draw_button(&s_buttons[c], focused ? 1 : 0); }

void draw_info() {
  const int x = s_table.x, y = osg_top_margin() + kInfoY;
  osg_fill_rect(x, y, setup_table_width(), kInfoH, kInfoFill, 1);
  const int i = s->current;
  // With no valid current file, only the filled box is drawn.
  if (i < 0 || i >= s->count) return;
  // Language slots 1, 6 and 8 have longer labels, so their values start further right.
  const int vx = cur_lang == 1 || cur_lang == 6 || cur_lang == 8 ? kValueXWide : kValueX;
  char line[4][160] = {};
  std::snprintf(line[0], sizeof line[0], ": %s", s->filename[static_cast<size_t>(i)]);
  const time_t t[2] = {s->start_time[static_cast<size_t>(i)], s->end_time[static_cast<size_t>(i)]};
  for (int k = 0; k < 2; ++k) {
    int p[DT_PARTS];
    date_parts_from(t[k], p);
    std::snprintf(line[1 + k], sizeof line[1], ": %04d-%02d-%02d %02d:%02d:%02d", p[DT_YEAR], p[DT_MONTH], p[DT_DAY],
                  p[DT_HOUR], p[DT_MINUTE], p[DT_SECOND]);
  }
  size_t used = 0;
  for (int n = 0; n < DVR_CHANNELS; ++n) {
    if (((s->ch_mask[static_cast<size_t>(i)] >> n) & 1u) == 0) continue;
    // Channel numbers are one-based: mask 0x0005 gives ": 1, 3".
    const int w = std::snprintf(line[3] + used, sizeof line[3] - used, used == 0 ? ": %d" : ", %d", n + 1);
    if (w > 0) used += static_cast<size_t>(w);
    // Stops once the line is full; snprintf has already cut and terminated the text.
    if (used >= sizeof line[3]) break;
  }
  const char16_t* labels[4] = {lang_text(kInfoName), lang_text(kInfoStart), lang_text(kInfoEnd), lang_text(kInfoCh)};
  for (int k = 0; k < 4; ++k) {
    s->info[k] = line[k];
    char16_t value[160];
    search_widen(line[k], value, sizeof value / sizeof value[0]);
    draw_wtext(x + kInfoMargin, y + kInfoLine * k, labels[k], OSG_WHITE, 0, kFont, 2);
    draw_wtext(x + kInfoMargin + vx, y + kInfoLine * k, value, OSG_WHITE, 0, kFont, 2);
  }
}

void draw_focus(bool focused) {
  // Redraws whichever element holds the focus: a button, the field, or a file row. Row 0, the
  // heading, is never drawn focused.
  if (row() == BK_ROW_BUTTONS) {
    draw_button(col(), focused);
  } else if (row() == BK_ROW_FIELD) {
    draw_field(focused);
  } else if (row() >= 1 && row() < kRows) {
    draw_row(row(), CELL_DRAW_ALL, focused ? 1 : 0);
  }
}

// ---- the date/time field ----

// Its keys: 1 when used.  The boxes stand over the value's own digits.
int field_key(const dvr_message* msg) {
  // The first ENTER opens the spin box; while not editing, any other key is left to the caller
  // with 0.
  if (!s->editing) {
    if (msg->id != msg_key_enter) return 0;
    s->editing = true;
    // send_data is settled from the current parts before the field is redrawn and the box opened
    // over it.
    choosedate();
    draw_field(false);
    s->box.format = search_date_format();
    s->box.x = L() + kFieldX[wide()] + kCellMargin;
    s->box.y = H() - kBoxAbove;
    setup_date_open(&s->box, 0);
    return 1;
  }
  // While editing, every key goes to the box. end_take ends editing, clamps the chosen time into
  // the file's span and redraws the field focused.
  const setup_spin_key k = setup_date_key(&s->box, msg, 0);
  if (k == setup_spin_key::end_take) {
    s->editing = false;
    choosedate();
    draw_field(true);
  }
  return k != setup_spin_key::none ? 1 : 0;
}

// ---- keys ----
void focus_to(int r, int c) {
  // The old place is unfocused before moving and the new one focused after, because draw_focus
  // reads the row and column.
  draw_focus(false);
  s_table.cur_row = r;
  s_table.cur_col = c;
  draw_focus(true);
}

void choose_file(int i) {
  if (i < 0 || i >= s->count) return;
  // Ticking a file unticks every other, so at most one is chosen, and ticking it again unticks it.
  // Either way, current follows the last file pressed.
  if (s->check_store[static_cast<size_t>(i)]) {
    s->check_store[static_cast<size_t>(i)] = false;
    s->chosen = false;
  } else {
    for (size_t n = 0; n < s->check_store.size(); ++n) s->check_store[n] = false;
    s->check_store[static_cast<size_t>(i)] = true;
    s->send_data = s->start_time[static_cast<size_t>(i)];
    s->chosen = true;
  }
  s->current = i;
  draw_info();
  // The date parts go back to the file's start, and choosedate then sets send_data from them.
  parts_from(s->start_time[static_cast<size_t>(i)]);
  choosedate();
  draw_field(false);
  // All five check marks are redrawn, because ticking may have cleared one elsewhere on the page.
  for (int r = 1; r < kRows; ++r) draw_check(r);
}

int table_key_handler(dvr_message* msg) {
  const uintptr_t id = msg->id;
  const int r = row();
  // Only file rows with a list are handled here; anything else returns 0.
  if (r < 1 || r >= kRows || s == nullptr || !s->listed) return 0;
  if (id == msg_key_up) {
    // Up from the first file row wraps to the Prev button.
    if (r == 1) {
      focus_to(BK_ROW_BUTTONS, BK_COL_PREV);
    } else {
      focus_to(r - 1, 0);
    }
    return 1;
  }
  if (id == msg_key_down) {
    // Down leaves the table from row 5, or from the last file row of a short last page.
    if (r == BK_PAGE_FILES || (last_page() && r >= last_file_row())) {
      focus_to(BK_ROW_FIELD, 0);
    } else {
      focus_to(r + 1, 0);
    }
    return 1;
  }
  if (id == msg_key_enter) {
    choose_file(file_of(r));
    return 1;
  }
  return 0;
}

// Start is passed over while no file is chosen.
void step_button(bool right) {
  const bool start = s->chosen;
  // BK_COL_EXIT + 1 is the button count, and the predicate skips Start while no file is ticked.
  focus_to(BK_ROW_BUTTONS, setup_step_place(col(), BK_COL_EXIT + 1, right ? 1 : -1,
                                            [start](int c) { return c != BK_COL_START || start; }));
}

void page_prev() {
  // Nothing happens with only one page or when on the first page.
  if (s->count <= BK_PAGE_FILES || s->page == 0) return;
  --s->page;
  // Going back from page 2 with 12 files turns 2 remaining into 7.
  if (s->remaining != s->count) s->remaining += BK_PAGE_FILES;
  draw_file_rows();
  draw_scroll();
}
void page_next() {
  // With 12 files: page 0 with 12 remaining goes to page 1 with 7, then to page 2 with 2, and then
  // stops.
  if (s->remaining <= BK_PAGE_FILES) return;
  ++s->page;
  s->remaining -= BK_PAGE_FILES;
  draw_file_rows();
  draw_scroll();
}

void press_start() {
  // Start does nothing until a file is ticked.
  if (!s->chosen || s->current < 0 || s->current >= s->count) return;
  const size_t i = static_cast<size_t>(s->current);
  s_request = PLAY_BUPARA{};
  s_request.time = static_cast<uint32_t>(s->send_data);
  // The file's channel mask is turned into the enc_ch list, and the returned length is stored as
  // the request's count.
  s_request.count = static_cast<uint32_t>(search_channel_list(s->ch_mask[i], s_request.enc_ch));
  // Each enc_ch slot is logged to stderr.
  for (int n = 0; n < SEARCH_LIST_LEN; ++n)
    std::fprintf(stderr, "[%s]%d:PLAY_BUPARA.enc_ch[%d] = %d\n", __func__, __LINE__, n, s_request.enc_ch[n]);
  // The guid and the file name are copied before menu_exit, while the state and the file list
  // still exist; the name is cut to fit and zero-terminated.
  if (s->device != nullptr) std::memcpy(s_request.dev_id, s->device->guid, sizeof s_request.dev_id);
  std::snprintf(s_request.name, sizeof s_request.name, "%s", s->filename[i]);
  menu_exit();
  setstat_search_menu_kind(0);
  // Only the request's address travels in the message, and the receiver reads s_request after this
  // screen has closed.
  send_message(msg_new_search_backup, reinterpret_cast<uintptr_t>(&s_request), 0, 0, 0);
}

int buttons_key(dvr_message* msg) {
  const uintptr_t id = msg->id;
  if (id == msg_key_left || id == msg_key_right) {
    // Moving between buttons needs a list; without one the focus stays on Exit.
    if (s->listed) step_button(id == msg_key_right);
    return 1;
  }
  if (id == msg_key_up || id == msg_key_down) {
    // Without a list, up and down do nothing, so the focus stays on the buttons.
    if (!s->listed) return 1;
    // Up goes to the date field; down wraps to the first file row.
    if (id == msg_key_up) {
      focus_to(BK_ROW_FIELD, 0);
    } else {
      focus_to(1, 0);
    }
    return 1;
  }
  if (id == msg_key_enter) {
    switch (col()) {
      case BK_COL_PREV:
        if (s->listed) page_prev();
        break;
      case BK_COL_NEXT:
        if (s->listed) page_next();
        break;
      case BK_COL_START:
        press_start();
        break;
      // Exit, and any other column, go back to the search menu.
      default:
        menu_back();
        break;
    }
    return 1;
  }
  return 0;
}

int field_row_key(dvr_message* msg) {
  const uintptr_t id = msg->id;
  if ((id == msg_key_up || id == msg_key_down) && s->listed) {
    // While editing, up and down change the spin box value.
    if (s->editing) return field_key(msg);
    if (id == msg_key_up) {
      // Up returns to the last file row shown: the last file on a short last page, otherwise row
      // 5.
      focus_to(last_page() && last_file_row() < BK_PAGE_FILES ? last_file_row() : BK_PAGE_FILES, 0);
    } else {
      focus_to(BK_ROW_BUTTONS, BK_COL_PREV);
    }
    return 1;
  }
  // Other keys go to field_key; left and right are consumed even when it does not use them.
  return field_key(msg) != 0 ? 1 : (id == msg_key_left || id == msg_key_right ? 1 : 0);
}

void backup_draw() {
  if (s == nullptr) return;
  for (int r = 0; r < kRows; ++r) draw_row(r, CELL_DRAW_ALL, r == row() ? 1 : 0);
  // With no files, only the heading, the no-data text and the focused Exit button are drawn, and
  // the focus is forced onto Exit.
  if (!s->listed) {
    search_draw_no_data(L() + kFieldX[wide()], kNoDataAbove);
    s_table.cur_row = BK_ROW_BUTTONS;
    s_table.cur_col = BK_COL_EXIT;
    draw_button(BK_COL_EXIT, true);
    return;
  }
  draw_scroll();
  draw_field(row() == BK_ROW_FIELD);
  if (row() == BK_ROW_BUTTONS) draw_button(col(), true);
}

void free_state() {
  if (s == nullptr) return;
  // The list goes back through the sources' free function before the state that points into it is
  // deleted.
  if (s->list != nullptr) s_sources->free_list(s->list);
  delete s;
  s = nullptr;
}

void backup_exitfunc() {
  // The date box is closed without taking its value.
  if (s != nullptr) setup_date_close(&s->box, false);
  bmp_free(s_all_down);
  s_all_down = nullptr;
  free_state();
  // As the screen closes, show_channel is called with getstat_single_channel and flag 0, when the
  // sources provide it.
  if (s_sources->show_channel != nullptr) s_sources->show_channel(getstat_single_channel(), 0);
}

}  // namespace

void seach_backup_initfunc() {
  // Any state left over is freed first, so opening again starts fresh.
  free_state();
  s = new backup_state{};
  s->box.gap = SEARCH_TIME_GAP;
  s->box.over_value = true;
  s->device = s_sources->selected_device();
  // current is 0 even with nothing ticked, so the info box and choosedate refer to the first file.
  s->current = 0;
  s_screen.title = setup_title(kTitleEntry);
  s_table.cur_row = 1;
  s_table.cur_col = 0;
  const int w = wide();
  s_table.x = setup_table_x();
  s_table.y = setup_table_y();
  const lang_text_row* texts[4] = {&kPrev, &kNext, &kStart, &kExit};
  const int right = L() + osg_usable_width();
  // Buttons are placed from the right edge of the usable area.
  for (int c = 0; c < 4; ++c) s_buttons[c] = button_rec{right - kButtonFromRight[c][w], 0, lang_text(*texts[c])};
  const int name_w = setup_table_width() - kNumW;
  s_head_cells[0] = cell_rec{kCellMargin, kNumW, kHeadState};
  s_head_cells[1] = cell_rec{kCellMargin, name_w, kHeadState};
  s_file_cells[0] = cell_rec{kCellMargin, kNumW, kNumState};
  s_file_cells[1] = cell_rec{kCellMargin, name_w, kNameState};
  s_col_x[0] = s_table.x;
  s_col_x[1] = s_table.x + kNumW;
  // The bitmap is read once and kept until exitfunc frees it.
  if (s_all_down == nullptr) s_all_down = read_bmp(kAllDownBmp);

  bk_file_entry* list = nullptr;
  // Having no selected device counts as a failed list.
  const int count = s->device != nullptr ? s_sources->file_list(s->device->guid, &list) : -1;
  s->list = list;
  // An empty or failed list leaves only the Exit button focused. The list pointer is still kept,
  // so that free_state can free it.
  if (count <= 0 || list == nullptr) {
    s->listed = false;
    s->count = 0;
    s_table.cur_row = BK_ROW_BUTTONS;
    s_table.cur_col = BK_COL_EXIT;
    return;
  }
  // The arrays follow the chain itself (a count that disagrees with it
  // cannot lead past its end).
  int n = 0;
  for (bk_file_entry* e = list; e != nullptr && n < count; e = e->next, ++n) {
    // The name is forced to end in a zero before its pointer is stored, so later reads stay inside
    // the entry.
    e->name[sizeof e->name - 1] = 0;
    s->check_store.push_back(false);
    s->filename.push_back(e->name);
    s->start_time.push_back(e->first_time);
    s->end_time.push_back(e->last_time);
    s->ch_mask.push_back(e->channels);
    std::vector<char16_t> text(kNameUnits + 1, 0);
    search_widen(e->name, text.data(), text.size());
    s->names.push_back(std::move(text));
    // Each file's fields are logged to stderr.
    std::fprintf(stderr, "[%s]%d:check[%d]      = %d\n", __func__, __LINE__, n, 0);
    std::fprintf(stderr, "[%s]%d:filename[%d]   = %s\n", __func__, __LINE__, n, e->name);
    std::fprintf(stderr, "[%s]%d:start_time[%d] = %ld\n", __func__, __LINE__, n, static_cast<long>(e->first_time));
    std::fprintf(stderr, "[%s]%d:end_time[%d]   = %ld\n", __func__, __LINE__, n, static_cast<long>(e->last_time));
    std::fprintf(stderr, "[%s]%d:ch_mask[%d]    = 0x%04x\n", __func__, __LINE__, n, e->channels);
  }
  s->count = n;
  // n ends below count when the chain is shorter than count.
  s->listed = n > 0;
  s->remaining = n;
  // Until a file is ticked, Start's time defaults to the first file's start.
  s->send_data = s->start_time[0];
  parts_from(s->start_time[0]);
}

void seach_backup_enterfunc() {
  // Coming back to this screen starts with the spin box closed.
  if (s != nullptr) s->editing = false;
}

int seach_backup_action(dvr_message* msg) {
  if (s == nullptr) return 0;
  const uintptr_t id = msg->id;
  if (id == msg_key_search) {
    menu_back();
    return 1;
  }
  // Only the arrows and ENTER are routed; other keys return 0 to the framework.
  if (id != msg_key_left && id != msg_key_right && id != msg_key_up && id != msg_key_down && id != msg_key_enter)
    return 0;
  // Keys are routed by the focused row: the buttons, the date field, or the file table.
  if (row() == BK_ROW_BUTTONS) return buttons_key(msg);
  if (row() == BK_ROW_FIELD) return field_row_key(msg);
  return table_key_handler(msg);
}

void choosedate() {
  if (s == nullptr || s->current < 0 || s->current >= s->count) return;
  const size_t i = static_cast<size_t>(s->current);
  // The spin box's parts are composed into a time, which is kept if it lies inside the file's
  // span, ends included, and otherwise resets to the start. Example: with span 1000-2000, parts
  // giving 2500 send 1000 and reset the parts.
  const time_t t = date_parts_time(s->box.parts);
  if (t >= s->start_time[i] && t <= s->end_time[i]) {
    s->send_data = static_cast<int32_t>(t);
  } else {
    s->send_data = s->start_time[i];
    parts_from(s->start_time[i]);
  }
}

menu_desc* get_search_backup_menu() { return &s_screen; }

void search_backup_set_sources(const search_backup_sources* sources) {
  s_sources = sources != nullptr ? sources : &kRealSources;
}

search_backup_view search_backup_state() {
  // Row and column are reported even without state; the rest stays default.
  search_backup_view v{s_table.cur_row, s_table.cur_col};
  if (s == nullptr) return v;
  const setup_date_box& b = s->box;
  v = search_backup_view{v.row,
                         v.column,
                         s->listed,
                         s->count,
                         s->page,
                         s->remaining,
                         s->current,
                         s->chosen,
                         s->check_store,
                         {},
                         s->send_data,
                         {},
                         s->editing,
                         b.field,
                         b.box_x,
                         b.y,
                         b.box != nullptr ? trimbox_value(b.box) : -1,
                         s->thumb_y,
                         s->thumb_h};
  // Names are copied as zero-terminated strings.
  for (const auto& t : s->names) v.names.emplace_back(t.data());
  std::copy(b.parts, b.parts + DT_PARTS, v.parts);
  std::copy(s->info, s->info + 4, v.info);
  return v;
}

const PLAY_BUPARA* search_backup_request() { return &s_request; }
