// The PTZ preset screen and the position list (menu_ptz_preset.h).
#include "menu_ptz_preset.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hal_mux_micom_api.h"
#include "main_msg.h"
#include "main_mux_state.h"
#include "main_sysconf.h"
#include "main_sysconf_file.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "menu_page.h"
#include "menu_ptz_function.h"
#include "menu_ptz_preset_testing.h"
#include "menu_virt_kbd.h"
#include "mid_osg_bmp.h"
#include "mid_osg_draw.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"
#include "mid_util_trace.h"
#include "ptz_control.h"

// Texts of both screens. lang_same_text builds each row from one text. The leading blanks in
// Position Name and PTZ Control are part of the text and place it inside its cell.
const lang_text_row lang_ptz_preset_no = lang_same_text(u"No.");
const lang_text_row lang_ptz_preset_name = lang_same_text(u"      Position Name");
const lang_text_row lang_ptz_preset_del = lang_same_text(u"Del");
const lang_text_row lang_ptz_preset_control = lang_same_text(u" PTZ Control");
const lang_text_row lang_ptz_preset_prev = lang_same_text(u"Prev");
const lang_text_row lang_ptz_preset_next = lang_same_text(u"Next");
const lang_text_row lang_ptz_preset_exit = lang_same_text(u"Exit");

namespace {

// ---- geometry -------------------------------------------------------------------

constexpr int kNarrowWidth = 720;  // usable widths below it take the narrow layout
// Pairs are indexed [0] for the wide layout and [1] for the narrow one, chosen by narrow() ? 1 :
// 0. Each kButtonDx row holds the Prev, Next and Exit offsets, counted back from the right edge of
// the usable area.
constexpr int kTableDx[2] = {72, 32};
constexpr int kTableDy = 90;
constexpr int kNoWidth = 50;
constexpr int kNameWidth = 200;
constexpr int kDelLess[2] = {182, 142};  // Del width = W / 3 - this
constexpr int kButtonDx[2][3] = {{652, 496, 339}, {612, 456, 299}};
// get_setup_table_x picks kSetupTableXWide only on an 800-wide screen with monitor output 1.
constexpr int kWideScreen = 800;
constexpr int kSetupTableX = 423;
constexpr int kSetupTableXWide = 469;

// Scroll bar.
constexpr int kScrollUpBmp = 100;
constexpr int kScrollDownBmp = 99;
constexpr int kBarDown = 263;  // the down arrow's line below the bar's top
constexpr int kBarTrackDy = 16;
constexpr int kBarWidth = 16;
constexpr int kBarTrack = 246;
// The thumb is a third of the track, but at least 10. With a 246 track it is 82, leaving 164 over
// which it travels.
constexpr int kBarThumb = kBarTrack / 3 > 10 ? kBarTrack / 3 : 10;
constexpr uint32_t kTrackColour = 0xF0F0F0;
constexpr uint32_t kThumbColour = 0x999999;
constexpr int kScrollFirst = 20;  // scroll on page 0; -8 per page
// page_prev adds this step and page_next takes it off, bounded by kScrollFirst above and by
// staying above one step below.
constexpr int kScrollStep = 8;

// PTZ Control item.
constexpr int kControlY[2] = {125, 168};  // by the video standard word
constexpr int kControlTextDx = 50;
constexpr int kControlTextY[2] = {127, 170};
constexpr int kTextFont = 1;
constexpr int kControlGlyphs = GLYPH_BACKGROUND | GLYPH_DRAW;

constexpr int kMarkGap = 4;  // header arrow after the "Del" text

// PTZ command codes.
constexpr int kCmdUp = 1, kCmdDown = 2, kCmdLeft = 3, kCmdRight = 4;
constexpr int kCmdTele = 9, kCmdWide = 10;
constexpr int kCmdSetPreset = 15, kCmdClearPreset = 16, kCmdGoPreset = 17;
// Indexed by the function slot k of the PTZ flag table in stop_functions.
constexpr int kCmdEndFunction[3] = {28, 30, 32};

constexpr int kRows = PTZ_PRESET_ROWS;
// The button row sits one past the last table row. On it, cur_col is a button index (kPrev, kNext,
// kExit), not a table column.
constexpr int kButtonRow = kRows + 1;
// kColControl is a virtual column with no cell. draw_control_item draws it, and pre_draw_cell
// rejects it.
constexpr int kColNo = 0, kColName = 1, kColDel = 2, kColControl = 3;
[[maybe_unused]] constexpr int kPrev = 0, kNext = 1, kExit = 2;
constexpr int kLastPage = PTZ_PRESET_PAGES - 1;
// A message whose p2 equals this comes from the second key source. Camera commands are sent twice
// for it, and its freeze, menu and zoom keys are ignored.
constexpr int kSecondSource = 2;
constexpr int kLastKey = msg_key_preset;  // keys 21 to 56 reach the preset screen's action

// Colour keys: fills the position list clears the video window with.
constexpr uint32_t kVideoKey = OSG_BLACK;

// ---- what the screens send and save -----------------------------------------------

ptz_preset_ops s_ops{nullptr, nullptr, nullptr};

// Each sender falls back to the program's own function when its hook is null, so a test may set
// only some fields.
int send(int channel, int cmd, int param, int mode) {
  return s_ops.cmd != nullptr ? s_ops.cmd(channel, cmd, param, mode) : ptz_cmd(channel, cmd, param, mode);
}
void key_delay() {
  if (s_ops.key_delay != nullptr)
    s_ops.key_delay();
  else
    ptz_key_delay();
}
// A failed save is only traced. Callers go on with the configuration in memory already changed.
void save() {
  const int rc = s_ops.save != nullptr ? s_ops.save() : save_sysconf();
  if (rc != 0) TRACE("saving the configuration failed\n");
}

bool valid_channel(int ch) { return ch >= 0 && ch < CONF_CAMS; }

// The working copy of both screens: 16 cameras x 20 presets x 16 bytes.
char s_work[CONF_CAMS][CONF_PRESETS][CONF_PRESET_LEN];

// Copies one camera's names from the configuration and cuts each at PTZ_PRESET_NAME_MAX. Every
// working name is then a terminated string even when the stored bytes are not.
void copy_names_in(int cam) {
  std::memcpy(s_work[cam], getconf_preset_ptr()->name[cam], sizeof s_work[cam]);
  for (int i = 0; i < CONF_PRESETS; ++i) s_work[cam][i][PTZ_PRESET_NAME_MAX] = '\0';
}

// Ends every PTZ function the camera runs, then saves.
void stop_functions(int cam) {
  // Only slots whose flag is exactly 1 are cleared and sent their end command. The save runs even
  // when no flag changed.
  ptz_flag_conf* flags = getconf_ptz_flag_ptr();
  for (int k = 0; k < 3; ++k) {
    if (flags->flag[cam][k] != 1) continue;
    flags->flag[cam][k] = 0;
    send(cam, kCmdEndFunction[k], 0, PTZ_MODE_SINGLE);
  }
  save();
}

bool narrow() { return osg_usable_width() < kNarrowWidth; }
int standard_row() { return get_video_standard() != 0 ? 1 : 0; }

// PTZ view off, the microcontroller told the mode to go back to.
void ptz_view_off() {
  // The state flag is cleared before the microcontroller command, so a failing command still
  // leaves it off. Op modes 6 and 7 give argument 1; any other mode gives 0.
  setstat_ptz_active(0);
  const int op = getstat_op_mode();
  TRACE_FAILURE(mux_cmd_30(op == 6 || op == 7 ? 1 : 0));
}

// Draws both arrows, then the track, then the thumb. k is scroll / 8 rounded up, and the thumb's
// top sits (3 - k) half-travels down. Scroll 20 gives k 3 and the thumb at the track's top. Scroll
// 12 gives k 2, 82 lower. Scroll 4 gives k 1, 164 lower, so the thumb ends at 16 + 246, the
// track's end.
void draw_scroll_bar(int x, int y, int scroll) {
  draw_cached_bmp(x, y, kScrollUpBmp);
  draw_cached_bmp(x, y + kBarDown, kScrollDownBmp);
  osg_fill_rect(x, y + kBarTrackDy, kBarWidth, kBarTrack, kTrackColour, 0);
  int k = scroll / kScrollStep;
  if (scroll % kScrollStep != 0) ++k;
  const int top = y + kBarTrackDy + ((3 - k) * (kBarTrack - kBarThumb)) / 2;
  osg_fill_rect(x, top, kBarWidth, kBarThumb, kThumbColour, 1);
}

// "%3d" of a preset number as a screen text.
void number_text(int n, char16_t* out, size_t size) {
  char s[16];
  // "%3d" right-aligns the number in three places; the 16-byte buffer holds any int.
  std::snprintf(s, sizeof s, "%3d", n);
  wstr_from_str(out, size, s);
}

// Buttons of both screens.
void place_buttons(button_rec* b) {
  // Each x counts back from the right edge of the usable area. With L 0 and W 720 (wide layout),
  // Prev, Next and Exit land at 68, 224 and 381.
  const int L = osg_left_margin(), W = osg_usable_width();
  const int n = narrow() ? 1 : 0;
  const lang_text_row* texts[3] = {&lang_ptz_preset_prev, &lang_ptz_preset_next, &lang_ptz_preset_exit};
  for (int i = 0; i < 3; ++i) {
    b[i].x = L + W - kButtonDx[n][i];
    b[i].y = 0;
    b[i].text = lang_text(*texts[i]);
  }
}

// Paging of both screens; true when the page changed.
bool page_prev(int* page, int* scroll) {
  // Going back, the scroll steps up by 8 unless it is already kScrollFirst. Going forward, it
  // steps down only while it stays above 8, so from 20 it goes to 12, then 4, and stays there.
  if (*page <= 0) return false;
  --*page;
  if (*scroll != kScrollFirst) *scroll += kScrollStep;
  return true;
}
bool page_next(int* page, int* scroll) {
  if (*page >= kLastPage) return false;
  ++*page;
  if (*scroll > kScrollStep) *scroll -= kScrollStep;
  return true;
}

// ================================ preset screen ====================================

struct preset_state {
  // -1 means no valid camera. Every handler checks it before indexing s_work.
  int cam = -1;
  int page = 0;
  int scroll = kScrollFirst;
  // Both words are always set together; control_active and the test view read word 0.
  int control_focused[2] = {0, 0};
  int control_on = 0;
  // Counts Enter presses on the PTZ Control item since the last reset. Right from Del reaches the
  // item only while this is 0.
  int toggle_count = 0;
  // Left edges of No, Name and Del, and of the scroll bar right of Del, all filled by initfunc.
  int col_x[4] = {0, 0, 0, 0};
  // Loaded by initfunc only when null; exitfunc frees them and nulls the pointers.
  bmp_image* arrow = nullptr;
  bmp_image* ptz_n = nullptr;
  bmp_image* ptz_s = nullptr;
  bool kbd_open = false;  // the keyboard was opened by the row handler
};
preset_state s_pre;

// Header and row cells share widths. The Del width 0 here is replaced by initfunc from the screen
// width.
cell_rec s_pre_head_cells[3] = {
    {0, kNoWidth, cell_state(1, 1)}, {0, kNameWidth, cell_state(1, 1)}, {0, 0, cell_state(1, 1)}};
cell_rec s_pre_row_cells[3] = {
    {0, kNoWidth, cell_state(0, 1)}, {0, kNameWidth, cell_state(0, 1)}, {0, 0, cell_state(0, 1)}};
// Null-terminated cell lists that the row records point at.
cell_rec* s_pre_head_list[4] = {&s_pre_head_cells[0], &s_pre_head_cells[1], &s_pre_head_cells[2], nullptr};
cell_rec* s_pre_row_list[4] = {&s_pre_row_cells[0], &s_pre_row_cells[1], &s_pre_row_cells[2], nullptr};

int ptz_preset_table_key(dvr_message* msg);
int ptz_preset_row_enter(int row, dvr_message* msg, row_rec* self);
int ptz_preset_delete_page(int row, dvr_message* msg, row_rec* self);

// The header row's Enter handler deletes the whole visible page. All body rows share one record,
// whose handler finds the preset from the row number.
row_rec s_pre_head = {s_pre_head_list, ptz_preset_delete_page, nullptr};
row_rec s_pre_row = {s_pre_row_list, ptz_preset_row_enter, nullptr};
row_rec* s_pre_rows[kRows + 1] = {&s_pre_head, &s_pre_row, &s_pre_row, &s_pre_row, &s_pre_row,
                                  &s_pre_row,  &s_pre_row, &s_pre_row, &s_pre_row};
// initfunc places x and y; the table starts focused on row 1, Name.
table_rec s_pre_table = {0, 0, 1, kColName, s_pre_rows, kRows + 1, ptz_preset_table_key, nullptr};
table_rec* s_pre_tables[2] = {&s_pre_table, nullptr};
button_rec s_pre_buttons[3];

void ptz_preset_initfunc();
void ptz_preset_enterfunc();
void ptz_preset_exitfunc();
int ptz_preset_action(dvr_message* msg);
void ptz_preset_draw();

// enterfunc of this descriptor is also where a return from the virtual keyboard is handled.
menu_desc s_preset = make_menu()
                         .tables(s_pre_tables)
                         .buttons(s_pre_buttons, 3)
                         .initfunc(ptz_preset_initfunc)
                         .enterfunc(ptz_preset_enterfunc)
                         .exitfunc(ptz_preset_exitfunc)
                         .action(ptz_preset_action)
                         .draw(ptz_preset_draw);

// The 1-based preset number of a body row on the current page: page 1, row 3 is preset kRows + 3.
int preset_of_row(int row) { return s_pre.page * kRows + row; }
// PTZ keys drive the camera only while the item holds the focus and control has been switched on.
bool control_active() { return s_pre.control_focused[0] != 0 && s_pre.control_on != 0; }

// One cell of the preset table: fill and text, focused or not.
void pre_draw_cell(int row, int col, int focused) {
  // Out-of-range rows and the virtual control column are ignored, so callers may pass the current
  // focus unchecked.
  if (row < 0 || row > kRows || col < kColNo || col > kColDel) return;
  const table_rec& t = s_pre_table;
  const int x = s_pre.col_x[col];
  if (row == 0) {
    const cell_rec* cell = &s_pre_head_cells[col];
    if (col != kColDel) {
      const char16_t* text = col == kColNo ? lang_text(lang_ptz_preset_no) : lang_text(lang_ptz_preset_name);
      menu_draw_cell(x, t.y, 0, cell, text, -1, CELL_DRAW_ALL, focused);
      return;
    }
    const char16_t* text = lang_text(lang_ptz_preset_del);
    int tw = 0, th = 0;
    wtext_size(text, kTextFont, &tw, &th);
    const int aw = s_pre.arrow != nullptr ? s_pre.arrow->header.width : 0;
    // BMP headers may store a negative height for top-down rows, hence abs.
    const int ah = s_pre.arrow != nullptr ? std::abs(s_pre.arrow->header.height) : 0;
    cell_rec c = *cell;
    // The Del text and the down arrow are centred together by a margin of (width - text - arrow) /
    // 2. The margin is set on a copy, so the shared header cell keeps its own.
    c.margin = (cell->width - tw - aw) / 2;
    menu_draw_cell(x, t.y, 0, &c, text, -1, CELL_DRAW_ALL, focused);
    if (s_pre.arrow != nullptr)
      draw_bmp(x + c.margin + tw + kMarkGap, t.y + (MENU_CELL_HEIGHT - ah) / 2 + 1, s_pre.arrow);
    return;
  }
  const cell_rec* cell = &s_pre_row_cells[col];
  const int n = preset_of_row(row);
  char16_t text[CONF_PRESET_LEN + 8] = {};
  // Rows past the last preset on the final page draw as empty cells. n is at least 1 because body
  // rows start at row 1.
  if (n <= PTZ_PRESET_COUNT) {
    if (col == kColNo)
      number_text(n, text, sizeof text / sizeof text[0]);
    else if (col == kColName)
      wstr_from_str(text, sizeof text / sizeof text[0], s_work[s_pre.cam][n - 1]);
    else
      wstr_copy(text, sizeof text / sizeof text[0], lang_text(lang_ptz_preset_del));
  }
  menu_draw_cell(x, t.y, row, cell, text, -1, CELL_DRAW_ALL, focused);
}

void draw_control_item(int focused) {
  // The face bitmap shows focus, and the text background shows whether control is switched on; the
  // rows are picked by standard_row.
  const int s = standard_row();
  const int x = get_setup_table_x();
  const bmp_image* face = focused ? s_pre.ptz_s : s_pre.ptz_n;
  if (face != nullptr) draw_bmp(x, kControlY[s], face);
  const uint32_t bg = s_pre.control_on != 0 ? OSG_FOCUS : OSG_ITEM;
  draw_wtext(x + kControlTextDx, kControlTextY[s], lang_text(lang_ptz_preset_control), OSG_WHITE, bg, kTextFont,
             kControlGlyphs);
}

void pre_draw_rows() {
  // The No column is never drawn focused. With focus on a button or on the control item, no cell
  // is focused.
  for (int r = 0; r <= kRows; ++r)
    for (int c = kColNo; c <= kColDel; ++c)
      pre_draw_cell(r, c, r == s_pre_table.cur_row && c == s_pre_table.cur_col && c != kColNo);
}

void pre_draw_focus(int focused) {
  table_rec& t = s_pre_table;
  // Focus on the button row or the control column goes to their own drawing routines, since
  // pre_draw_cell draws neither.
  if (t.cur_row == kButtonRow)
    menu_draw_button(&s_pre_buttons[t.cur_col], focused);
  else if (t.cur_col == kColControl)
    draw_control_item(focused);
  else
    pre_draw_cell(t.cur_row, t.cur_col, focused);
}

// Moves the focus, redrawing the old place plain and the new one focused.
void pre_move(int row, int col) {
  // The old place must be redrawn plain before cur_row and cur_col change, or it would keep its
  // focus look.
  pre_draw_focus(0);
  s_pre_table.cur_row = row;
  s_pre_table.cur_col = col;
  pre_draw_focus(1);
}

void control_off() {
  // Switching off draws the item with its focused face. control_on instead draws the plain face
  // while the text background takes the focus colour.
  s_pre.control_on = 0;
  draw_control_item(1);
  ptz_view_off();
}

void control_on() {
  s_pre.control_on = 1;
  draw_control_item(0);
  // PTZ active is set before the microcontroller command with argument 2.
  setstat_ptz_active(1);
  TRACE_FAILURE(mux_cmd_30(2));
}

void leave_preset_screen() {
  // The screen is left first, then PTZ view is turned off.
  menu_back();
  ptz_view_off();
}

void send_key_cmd(int cmd, const dvr_message* msg) {
  // The key message's p3 goes out as the command's mode. Second-source keys send the command again
  // after key_delay.
  send(s_pre.cam, cmd, PTZ_KEY_SPEED, int(msg->p3));
  if (msg->p2 == kSecondSource) {
    key_delay();
    send(s_pre.cam, cmd, PTZ_KEY_SPEED, int(msg->p3));
  }
}

void ptz_preset_initfunc() {
  // kbd_open is reset before the camera check, so no stale flag reaches enterfunc. With no valid
  // camera, cam stays -1 and every other entry point does nothing or leaves.
  s_pre.kbd_open = false;
  s_pre.cam = getstat_single_channel();
  if (!valid_channel(s_pre.cam)) {
    TRACE("no PTZ camera (channel %d)\n", s_pre.cam);
    s_pre.cam = -1;
    return;
  }
  s_pre.page = 0;
  s_pre.control_focused[0] = s_pre.control_focused[1] = 0;
  s_pre.control_on = 0;
  s_pre.toggle_count = 0;
  // Page and focus reset to page 0, row 1, Name on every init, while enterfunc keeps them.
  s_pre_table.cur_row = 1;
  s_pre_table.cur_col = kColName;
  // Running PTZ functions are ended, and the configuration saved, before the screen shows.
  stop_functions(s_pre.cam);

  const int n = narrow() ? 1 : 0;
  const int W = osg_usable_width();
  // Del width is W / 3 - kDelLess. W 720 (wide) gives 240 - 182 = 58; W 640 (narrow) gives 213 -
  // 142 = 71.
  s_pre_head_cells[kColDel].width = s_pre_row_cells[kColDel].width = W / 3 - kDelLess[n];
  s_pre_table.x = osg_left_margin() + kTableDx[n];
  s_pre_table.y = osg_top_margin() + kTableDy;
  s_pre.col_x[0] = s_pre_table.x;
  s_pre.col_x[1] = s_pre.col_x[0] + kNoWidth;
  s_pre.col_x[2] = s_pre.col_x[1] + kNameWidth;
  s_pre.col_x[3] = s_pre.col_x[2] + s_pre_row_cells[kColDel].width;
  place_buttons(s_pre_buttons);
  s_pre.scroll = kScrollFirst;
  // A failed load leaves the pointer null, and the draws skip null bitmaps.
  if (s_pre.arrow == nullptr) s_pre.arrow = read_bmp("all_down.bmp");
  if (s_pre.ptz_n == nullptr) s_pre.ptz_n = read_bmp("ptz_n.bmp");
  if (s_pre.ptz_s == nullptr) s_pre.ptz_s = read_bmp("ptz_s.bmp");

  copy_names_in(s_pre.cam);
  // A negative result from showing the channel is traced as a failure, but the screen opens
  // anyway.
  TRACE_FAILURE(mux_show_channel(s_pre.cam, 1) < 0 ? -1 : 0);
}

void ptz_preset_enterfunc() {
  if (s_pre.cam < 0) return;
  // The flag is consumed here, so only the first re-entry after the keyboard acts on its result.
  const bool from_keyboard = s_pre.kbd_open;
  s_pre.kbd_open = false;
  // Result 1 commits the working name (the buffer handed to the keyboard). It is copied into the
  // configuration cut at PTZ_PRESET_NAME_MAX, saved, and the camera stores its current position as
  // preset n.
  if (from_keyboard && get_virt_kbd_result() == 1) {
    // The row is read again from the table, so the focused row must not change between opening the
    // keyboard and its return.
    const int n = preset_of_row(s_pre_table.cur_row);
    if (n >= 1 && n <= PTZ_PRESET_COUNT) {
      char* work = s_work[s_pre.cam][n - 1];
      char* conf = getconf_preset_ptr()->name[s_pre.cam][n - 1];
      work[PTZ_PRESET_NAME_MAX] = '\0';
      std::memcpy(conf, work, PTZ_PRESET_NAME_MAX);
      conf[PTZ_PRESET_NAME_MAX] = '\0';
      save();
      send(s_pre.cam, kCmdSetPreset, n, PTZ_MODE_SINGLE);
    }
  }
  // Every re-entry clears control_on in the state, without a redraw or ptz_view_off.
  s_pre.toggle_count = 0;
  s_pre.control_on = 0;
}

void ptz_preset_exitfunc() {
  bmp_free(s_pre.arrow);
  bmp_free(s_pre.ptz_n);
  bmp_free(s_pre.ptz_s);
  s_pre.arrow = s_pre.ptz_n = s_pre.ptz_s = nullptr;
  // The channel is hidden again only when init found a valid camera.
  if (s_pre.cam >= 0) TRACE_FAILURE(mux_show_channel(s_pre.cam, 0) < 0 ? -1 : 0);
}

void ptz_preset_draw() {
  // With focus on the button row, only that button is drawn focused here; the rows themselves
  // carry the focused cell, if any.
  if (s_pre.cam < 0) return;
  pre_draw_rows();
  draw_scroll_bar(s_pre.col_x[3], s_pre_table.y, s_pre.scroll);
  draw_control_item(0);
  if (s_pre_table.cur_row == kButtonRow) menu_draw_button(&s_pre_buttons[s_pre_table.cur_col], 1);
}

// Empties preset n's names (working copy and configuration), redraws its
// name cell and clears it on the camera.
void clear_preset(int row, int n, const dvr_message* msg) {
  // Unlike the single Del, no save here: ptz_preset_delete_page saves once after its loop. The
  // name cell is drawn focused only if it holds the focus.
  s_work[s_pre.cam][n - 1][0] = '\0';
  std::memset(getconf_preset_ptr()->name[s_pre.cam][n - 1], 0, CONF_PRESET_LEN);
  pre_draw_cell(row, kColName, row == s_pre_table.cur_row && s_pre_table.cur_col == kColName);
  send(s_pre.cam, kCmdClearPreset, n, int(msg->p3));
}

// Name opens the keyboard on the working name and sets kbd_open, so enterfunc commits on return.
// Del clears at once, saves, and redraws the name plain because focus stays on Del. Rows past the
// last preset, and other columns, give 0.
int ptz_preset_row_enter(int row, dvr_message* msg, row_rec*) {
  const int n = preset_of_row(row);
  if (n < 1 || n > PTZ_PRESET_COUNT) return 0;
  if (s_pre_table.cur_col == kColName) {
    init_virt_kbd(s_work[s_pre.cam][n - 1], PTZ_PRESET_NAME_MAX, VIRT_KBD_MODE_ALL);
    s_pre.kbd_open = true;
    menu_change(get_virt_kbd_menu());
    return 1;
  }
  if (s_pre_table.cur_col == kColDel) {
    s_work[s_pre.cam][n - 1][0] = '\0';
    std::memset(getconf_preset_ptr()->name[s_pre.cam][n - 1], 0, CONF_PRESET_LEN);
    save();
    pre_draw_cell(row, kColName, 0);
    send(s_pre.cam, kCmdClearPreset, n, int(msg->p3));
    return 1;
  }
  return 0;
}

int ptz_preset_delete_page(int, dvr_message* msg, row_rec*) {
  // Stops at the first row past PTZ_PRESET_COUNT, so on the last page only existing presets are
  // cleared.
  for (int r = 1; r <= kRows; ++r) {
    const int n = preset_of_row(r);
    if (n > PTZ_PRESET_COUNT) break;
    clear_preset(r, n, msg);
  }
  // Saved at once, as deleting one preset is: the camera's presets are gone
  // already, so the names must not come back after a restart.
  save();
  return 1;
}

// The last body row holding a preset on this page. With 20 presets and 8 rows, page 2 would end at
// row 4.
int last_row() { return s_pre.page == kLastPage ? PTZ_PRESET_COUNT - kLastPage * kRows : kRows; }

int ptz_preset_table_key(dvr_message* msg) {
  table_rec& t = s_pre_table;
  const int row = t.cur_row, col = t.cur_col;
  switch (msg->id) {
    case msg_key_left:
      // Left from Name sets both control words and moves to the item, restarting toggle_count.
      // From Del, Left just returns to Name.
      if (col == kColName) {
        pre_draw_cell(row, col, 0);
        s_pre.control_focused[0] = s_pre.control_focused[1] = 1;
        s_pre.toggle_count = 0;
        t.cur_col = kColControl;
        draw_control_item(1);
      } else if (col == kColDel) {
        pre_move(row, kColName);
      }
      return 1;
    case msg_key_right:
      if (col == kColName) {
        s_pre.toggle_count = 0;
        pre_move(row, kColDel);
      } else if (col == kColDel && s_pre.toggle_count == 0) {
        pre_draw_cell(row, col, 0);
        s_pre.control_focused[0] = s_pre.control_focused[1] = 1;
        t.cur_col = kColControl;
        draw_control_item(1);
      }
      return 1;
    case msg_key_up:
      // Up from row 1 Name goes to Prev, and from row 1 Del to the header's Del (delete page).
      // From the header it goes to Prev; lower rows step up in the same column.
      if (row == 1 && col == kColName)
        pre_move(kButtonRow, kPrev);
      else if (row == 1 && col == kColDel)
        pre_move(0, kColDel);
      else if (row == 0)
        pre_move(kButtonRow, kPrev);
      else if (row >= 2 && row <= kRows)
        pre_move(row - 1, col);
      return 1;
    case msg_key_down:
      // Down at or past the page's last preset row goes to Prev. From the header Del it enters row
      // 1 Del.
      if (row >= last_row())
        pre_move(kButtonRow, kPrev);
      else if (row >= 0)
        pre_move(row + 1, col);
      return 1;
    case msg_key_enter:
      // Enter on the header Del deletes the page and body rows go to the row handler; anything
      // else is left to the caller (0).
      if (row == 0 && col == kColDel) return ptz_preset_delete_page(row, msg, &s_pre_head);
      if (row >= 1 && row <= kRows) return ptz_preset_row_enter(row, msg, &s_pre_row);
      return 0;
    default:
      return 0;
  }
}

void preset_page_redraw() {
  pre_draw_rows();
  draw_scroll_bar(s_pre.col_x[3], s_pre_table.y, s_pre.scroll);
}

int ptz_preset_action(dvr_message* msg) {
  // With no camera, every key backs out and all messages are swallowed.
  if (s_pre.cam < 0) {
    // Opened without a camera: any key leaves.
    if (is_key_message(msg->id)) menu_back();
    return 1;
  }
  // Messages outside freeze..kLastKey are not handled here and return 0.
  if (msg->id < msg_key_freeze || msg->id > kLastKey) return 0;
  table_rec& t = s_pre_table;
  uintptr_t key = msg->id;
  const bool second = msg->p2 == kSecondSource;
  // Freeze, Menu and Zoom act as Wide, Preset and Tele. From the second source they are swallowed.
  if (key == msg_key_freeze || key == msg_key_menu || key == msg_key_zoom) {
    if (second) return 1;
    key = key == msg_key_freeze ? msg_key_wide : key == msg_key_menu ? msg_key_preset : msg_key_tele;
  }
  // The remapped key goes into a copy, so the caller's message stays unchanged.
  dvr_message m = *msg;
  m.id = key;
  // True only for the virtual column in a table row, not on the button row.
  const bool on_control = t.cur_col == kColControl && t.cur_row != kButtonRow;
  switch (key) {
    case msg_key_left:
    case msg_key_right:
      // Left or Right on the item while control is off hands focus back to Name and turns PTZ view
      // off.
      if (on_control && s_pre.control_on == 0) {
        s_pre.control_focused[0] = s_pre.control_focused[1] = 0;
        draw_control_item(0);
        t.cur_col = kColName;
        pre_draw_cell(t.cur_row, kColName, 1);
        ptz_view_off();
        return 1;
      }
      if (on_control && control_active()) {
        send_key_cmd(key == msg_key_left ? kCmdLeft : kCmdRight, &m);
        return 1;
      }
      if (t.cur_row == kButtonRow) {
        // The buttons wrap: (col + 2) % 3 is one to the left, so Left on Prev reaches Exit.
        pre_move(kButtonRow, (t.cur_col + (key == msg_key_left ? 2 : 1)) % 3);
        return 1;
      }
      return ptz_preset_table_key(&m);
    case msg_key_up:
    case msg_key_down:
      // Up and Down are swallowed on the item while control is off.
      if (on_control && s_pre.control_on == 0) return 1;
      if (on_control && control_active()) {
        send_key_cmd(key == msg_key_up ? kCmdUp : kCmdDown, &m);
        return 1;
      }
      if (t.cur_row == kButtonRow) {
        // Up from the buttons lands on the page's last preset row and Down on row 1, both in Name.
        pre_move(key == msg_key_up ? last_row() : 1, kColName);
        return 1;
      }
      return ptz_preset_table_key(&m);
    case msg_key_enter:
      if (on_control) {
        // Each Enter on the item counts in toggle_count and flips control on or off.
        ++s_pre.toggle_count;
        if (s_pre.control_on != 0)
          control_off();
        else
          control_on();
        return 1;
      }
      if (t.cur_row == kButtonRow) {
        // Paging redraws only when the page really changed; Exit leaves the screen.
        if (t.cur_col == kPrev) {
          if (page_prev(&s_pre.page, &s_pre.scroll)) preset_page_redraw();
        } else if (t.cur_col == kNext) {
          if (page_next(&s_pre.page, &s_pre.scroll)) preset_page_redraw();
        } else {
          leave_preset_screen();
        }
        return 1;
      }
      return ptz_preset_table_key(&m);
    case msg_key_tele:
    case msg_key_wide:
      // Tele and Wide pass on (0) unless control is active.
      if (!control_active()) return 0;
      send_key_cmd(key == msg_key_tele ? kCmdTele : kCmdWide, &m);
      return 1;
    case msg_key_preset:
      // Preset, or first-source Menu, ends control if active and otherwise leaves the screen.
      if (control_active())
        control_off();
      else
        leave_preset_screen();
      return 1;
    default:
      return 0;
  }
}

// ================================ position list ====================================

struct position_state {
  // -1 means no valid camera; the list then draws nothing and any key leaves.
  int cam = -1;
  int page = 0;
  int scroll = kScrollFirst;
  int col_x[3] = {0, 0, 0};
  // A snapshot taken at init of which presets have a non-empty name. Up and Down in the list skip
  // the rest.
  int named[PTZ_PRESET_COUNT] = {};
  int entered = 0;  // the word its enterfunc clears
};
position_state s_pos;

cell_rec s_pos_head_cells[2] = {{0, kNoWidth, cell_state(1, 1)}, {0, kNameWidth, cell_state(1, 1)}};
cell_rec s_pos_row_cells[2] = {{0, kNoWidth, cell_state(0, 1)}, {0, kNameWidth, cell_state(0, 1)}};
cell_rec* s_pos_head_list[3] = {&s_pos_head_cells[0], &s_pos_head_cells[1], nullptr};
cell_rec* s_pos_row_list[3] = {&s_pos_row_cells[0], &s_pos_row_cells[1], nullptr};

int ptz_position_table_key(dvr_message* msg);
int ptz_position_row_enter(int row, dvr_message* msg, row_rec* self);

// The header row has no Enter handler in this list.
row_rec s_pos_head = {s_pos_head_list, nullptr, nullptr};
row_rec s_pos_row = {s_pos_row_list, ptz_position_row_enter, nullptr};
row_rec* s_pos_rows[kRows + 1] = {&s_pos_head, &s_pos_row, &s_pos_row, &s_pos_row, &s_pos_row,
                                  &s_pos_row,  &s_pos_row, &s_pos_row, &s_pos_row};
table_rec s_pos_table = {0, 0, 1, kColName, s_pos_rows, kRows + 1, ptz_position_table_key, nullptr};
table_rec* s_pos_tables[2] = {&s_pos_table, nullptr};
button_rec s_pos_buttons[3];

void ptz_position_initfunc();
void ptz_position_enterfunc();
void ptz_position_exitfunc();
int ptz_position_action(dvr_message* msg);
void ptz_position_draw();

menu_desc s_position = make_menu()
                           .tables(s_pos_tables)
                           .buttons(s_pos_buttons, 3)
                           .initfunc(ptz_position_initfunc)
                           .enterfunc(ptz_position_enterfunc)
                           .exitfunc(ptz_position_exitfunc)
                           .action(ptz_position_action)
                           .draw(ptz_position_draw);

// True for body rows whose preset exists and was named at init.
bool pos_named_row(int row) {
  const int n = s_pos.page * kRows + row;
  return row >= 1 && row <= kRows && n >= 1 && n <= PTZ_PRESET_COUNT && s_pos.named[n - 1] != 0;
}

void pos_draw_cell(int row, int col, int focused) {
  // This list has only the No and Name columns.
  if (row < 0 || row > kRows || col < kColNo || col > kColName) return;
  const int x = s_pos.col_x[col];
  if (row == 0) {
    const char16_t* text = col == kColNo ? lang_text(lang_ptz_preset_no) : lang_text(lang_ptz_preset_name);
    menu_draw_cell(x, s_pos_table.y, 0, &s_pos_head_cells[col], text, -1, CELL_DRAW_ALL, focused);
    return;
  }
  const int n = s_pos.page * kRows + row;
  char16_t text[CONF_PRESET_LEN + 8] = {};
  if (n <= PTZ_PRESET_COUNT) {
    if (col == kColNo)
      number_text(n, text, sizeof text / sizeof text[0]);
    else
      wstr_from_str(text, sizeof text / sizeof text[0], s_work[s_pos.cam][n - 1]);
  }
  menu_draw_cell(x, s_pos_table.y, row, &s_pos_row_cells[col], text, -1, CELL_DRAW_ALL, focused);
}

void pos_draw_rows() {
  for (int r = 0; r <= kRows; ++r)
    for (int c = kColNo; c <= kColName; ++c)
      pos_draw_cell(r, c, r == s_pos_table.cur_row && c == s_pos_table.cur_col && c != kColNo);
}

void pos_draw_focus(int focused) {
  // Table focus is always drawn in Name, whatever cur_col says.
  if (s_pos_table.cur_row == kButtonRow)
    menu_draw_button(&s_pos_buttons[s_pos_table.cur_col], focused);
  else
    pos_draw_cell(s_pos_table.cur_row, kColName, focused);
}

void pos_move(int row, int col) {
  pos_draw_focus(0);
  s_pos_table.cur_row = row;
  s_pos_table.cur_col = col;
  pos_draw_focus(1);
}

// Both return 0 when the current page has no named preset, and callers read 0 as none.
int first_named_row() {
  for (int r = 1; r <= kRows; ++r)
    if (pos_named_row(r)) return r;
  return 0;
}
int last_named_row() {
  for (int r = kRows; r >= 1; --r)
    if (pos_named_row(r)) return r;
  return 0;
}

void ptz_position_initfunc() {
  s_pos.cam = getstat_single_channel();
  if (!valid_channel(s_pos.cam)) {
    TRACE("no PTZ camera (channel %d)\n", s_pos.cam);
    s_pos.cam = -1;
    return;
  }
  s_pos.page = 0;
  s_pos.scroll = kScrollFirst;
  stop_functions(s_pos.cam);
  copy_names_in(s_pos.cam);
  // Named flags come from the working copy just loaded. Initial focus goes to the first named row
  // of page 0, or to Prev when page 0 has none.
  for (int i = 0; i < PTZ_PRESET_COUNT; ++i) s_pos.named[i] = s_work[s_pos.cam][i][0] != '\0' ? 1 : 0;
  const int first = first_named_row();
  s_pos_table.cur_row = first != 0 ? first : kButtonRow;
  s_pos_table.cur_col = first != 0 ? kColName : kPrev;
  const int n = narrow() ? 1 : 0;
  s_pos_table.x = osg_left_margin() + kTableDx[n];
  s_pos_table.y = osg_top_margin() + kTableDy;
  s_pos.col_x[0] = s_pos_table.x;
  s_pos.col_x[1] = s_pos_table.x + kNoWidth;
  // col_x[2] is the scroll bar's x, right of the Name column.
  s_pos.col_x[2] = s_pos_table.x + kNoWidth + kNameWidth;
  place_buttons(s_pos_buttons);
  TRACE_FAILURE(mux_show_channel(s_pos.cam, 1) < 0 ? -1 : 0);
}

// Only this word is cleared; page, scroll and focus stay as they were left.
void ptz_position_enterfunc() { s_pos.entered = 0; }

void ptz_position_exitfunc() {
  if (s_pos.cam >= 0) TRACE_FAILURE(mux_show_channel(s_pos.cam, 0) < 0 ? -1 : 0);
}

// The video window the position list leaves clear, by monitor output, OSD
// width and video standard.
osg_rect video_window() {
  // The rectangle is chosen first by monitor_out not being 1, then by wide_osd being 0, each with
  // one of a pair by video standard. x follows get_setup_table_x.
  const int tx = get_setup_table_x();
  const bool pal = get_video_standard() != 0;
  if (getconf_monitoring_ptr()->monitor_out != 1)
    return pal ? osg_rect{tx + 2, 195, 231, 191} : osg_rect{tx - 5, 165, 232, 149};
  if (getstat_ptr()->wide_osd == 0) return pal ? osg_rect{tx + 2, 198, 232, 188} : osg_rect{tx - 5, 164, 232, 154};
  return pal ? osg_rect{tx + 1, 205, 256, 195} : osg_rect{tx - 4, 205, 258, 195};
}

void ptz_position_draw() {
  if (s_pos.cam < 0) return;
  const osg_rect w = video_window();
  // The window's places are made for screens 720 or more wide: on a 640-wide
  // one it is cut at the screen's right edge.
  const int right = osg_left_margin() + osg_usable_width();
  // The fill width is min(width, right - x). A window at x 430, 232 wide, on an area ending at 640
  // is cut to 210.
  osg_fill_rect(w.x, w.y, std::min(w.width, right - w.x), w.height, kVideoKey, 1);
  pos_draw_rows();
  draw_scroll_bar(s_pos.col_x[2], s_pos_table.y, s_pos.scroll);
  if (s_pos_table.cur_row == kButtonRow) menu_draw_button(&s_pos_buttons[s_pos_table.cur_col], 1);
}

int ptz_position_row_enter(int row, dvr_message* msg, row_rec*) {
  const int n = s_pos.page * kRows + row;
  if (n < 1 || n > PTZ_PRESET_COUNT) return 0;
  // Draws the name focused, then sends the camera to preset n with the key's p3 as mode.
  pos_draw_cell(row, kColName, 1);
  send(s_pos.cam, kCmdGoPreset, n, int(msg->p3));
  return 1;
}

int ptz_position_table_key(dvr_message* msg) {
  table_rec& t = s_pos_table;
  // The column is forced back to Name, so Left and Right are merely swallowed.
  t.cur_col = kColName;
  const int row = t.cur_row;
  switch (msg->id) {
    case msg_key_left:
    case msg_key_right:
      return 1;
    case msg_key_up: {
      // Up and Down search for the next named row in that direction; when none is found, focus
      // goes to Prev.
      int r = row - 1;
      while (r >= 1 && !pos_named_row(r)) --r;
      if (r >= 1)
        pos_move(r, kColName);
      else
        pos_move(kButtonRow, kPrev);
      return 1;
    }
    case msg_key_down: {
      int r = row + 1;
      while (r <= kRows && !pos_named_row(r)) ++r;
      if (r <= kRows)
        pos_move(r, kColName);
      else
        pos_move(kButtonRow, kPrev);
      return 1;
    }
    case msg_key_enter:
      if (row >= 1 && row <= kRows) return ptz_position_row_enter(row, msg, &s_pos_row);
      return 0;
    default:
      return 0;
  }
}

void position_page_redraw() {
  pos_draw_rows();
  draw_scroll_bar(s_pos.col_x[2], s_pos_table.y, s_pos.scroll);
}

int ptz_position_action(dvr_message* msg) {
  if (s_pos.cam < 0) {
    // As on the preset screen, with no camera any key backs out.
    if (is_key_message(msg->id)) menu_back();
    return 1;
  }
  table_rec& t = s_pos_table;
  switch (msg->id) {
    case msg_key_search:
      // First-source Search backs out; second-source Search is swallowed.
      if (msg->p2 != kSecondSource) menu_back();
      return 1;
    case msg_key_view:
      menu_back();
      return 1;
    case msg_key_left:
    case msg_key_right:
      if (t.cur_row == kButtonRow) {
        pos_move(kButtonRow, (t.cur_col + (msg->id == msg_key_left ? 2 : 1)) % 3);
        return 1;
      }
      return ptz_position_table_key(msg);
    case msg_key_up:
    case msg_key_down:
      if (t.cur_row == kButtonRow) {
        // From the buttons, Up takes the last named row and Down the first. With none on the page,
        // focus stays on the button.
        const int r = msg->id == msg_key_up ? last_named_row() : first_named_row();
        if (r != 0) pos_move(r, kColName);
        return 1;
      }
      return ptz_position_table_key(msg);
    case msg_key_enter:
      if (t.cur_row != kButtonRow) return ptz_position_table_key(msg);
      if (t.cur_col == kPrev) {
        if (page_prev(&s_pos.page, &s_pos.scroll)) position_page_redraw();
        return 1;
      }
      if (t.cur_col == kNext) {
        if (page_next(&s_pos.page, &s_pos.scroll)) position_page_redraw();
        return 1;
      }
      // Exit leaves this menu, opens the PTZ function menu and returns 0.
      menu_exit();
      menu_change(get_ptz_function_menu());
      return 0;
    default:
      return 0;
  }
}

}  // namespace

menu_desc* get_ptz_preset_menu() { return &s_preset; }
menu_desc* get_ptz_position_menu() { return &s_position; }

int ptz_preset_open() {
  // The channel is checked before switching. On failure -1 is returned and the current menu stays.
  const int ch = getstat_single_channel();
  if (!valid_channel(ch)) {
    TRACE("no PTZ camera (channel %d): the preset screen is not opened\n", ch);
    return -1;
  }
  menu_change(&s_preset);
  return 0;
}

int ptz_position_open() {
  const int ch = getstat_single_channel();
  if (!valid_channel(ch)) {
    TRACE("no PTZ camera (channel %d): the position list is not opened\n", ch);
    return -1;
  }
  menu_change(&s_position);
  return 0;
}

int get_setup_table_x() {
  // 469 only for an 800-wide screen with monitor_out 1; 423 otherwise.
  return osg_screen_width() == kWideScreen && getconf_monitoring_ptr()->monitor_out == 1 ? kSetupTableXWide
                                                                                         : kSetupTableX;
}

void ptz_preset_set_ops(const ptz_preset_ops* ops) {
  // A given set is copied, so the caller's struct need not outlive the call; null restores every
  // default.
  s_ops = ops != nullptr ? *ops : ptz_preset_ops{nullptr, nullptr, nullptr};
}

ptz_preset_view ptz_preset_inspect() {
  // A snapshot for tests, in the order of ptz_preset_view's fields.
  return {s_pre.page,
          s_pre.scroll,
          s_pre_table.cur_row,
          s_pre_table.cur_col,
          s_pre.control_focused[0],
          s_pre.control_on,
          s_pre.toggle_count,
          s_pre.cam};
}

ptz_preset_view ptz_position_inspect() {
  // The list has no control item, so those three fields read 0.
  return {s_pos.page, s_pos.scroll, s_pos_table.cur_row, s_pos_table.cur_col, 0, 0, 0, s_pos.cam};
}

const char* ptz_preset_working_name(int camera, int n) {
  // An out-of-range camera or preset gives an empty text instead of indexing outside s_work.
  if (!valid_channel(camera) || n < 1 || n > PTZ_PRESET_COUNT) return "";
  return s_work[camera][n - 1];
}
