// The PTZ function bar of the live view (menu_ptz_function.h).
#include "menu_ptz_function.h"

#include <cstring>

#include "hal_mux_micom_api.h"
#include "hal_skbd.h"
#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysconf_file.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "menu_page.h"
#include "menu_ptz_function_testing.h"
#include "menu_ptz_preset.h"
#include "mid_osg_bmp.h"
#include "mid_osg_tvia.h"
#include "mid_util_trace.h"
#include "ptz_control.h"

// The Preset and Exit texts and each protocol's three function texts. lang_same_text gives each
// row one text for every language, and item_text reads them through lang_text.
const lang_text_row lang_ptz_function_preset = lang_same_text(u" Preset");
const lang_text_row lang_ptz_function_exit = lang_same_text(u"Exit");
const lang_text_row lang_ptz_function_none = lang_same_text(u"  None");
const lang_text_row lang_ptz_function_torvale[3] = {lang_same_text(u" Auto Pan"), lang_same_text(u"    Scan"),
                                                    lang_same_text(u"  Pattern")};
const lang_text_row lang_ptz_function_panasonic[3] = {lang_same_text(u" Auto Pan"), lang_same_text(u"Sequence"),
                                                      lang_same_text(u"    Sort")};
const lang_text_row lang_ptz_function_pelco[3] = {lang_same_text(u"Auto Scan"), lang_same_text(u"Frame Scan"),
                                                  lang_same_text(u"  Pattern")};

namespace {

// Test hooks. While a field is null, send and save fall back to ptz_cmd and save_sysconf.
ptz_function_ops s_ops{nullptr, nullptr};

constexpr int kNarrowWidth = 720;
// Bar x offsets from the left margin: index 0 for the wide layout, 1 when osg_usable_width() is
// below kNarrowWidth.
constexpr int kBarDx[2] = {72, 32};
constexpr int kBottomDy = 90;
constexpr int kItems = 5;
// The cells sit edge to edge: each kItemDx entry is the previous one plus the previous width
// (0+80=80, 80+140=220, 360+140=500), so the bar is 570 pixels wide.
constexpr int kWidths[kItems] = {80, 140, 140, 140, 70};
constexpr int kItemDx[kItems] = {0, 80, 220, 360, 500};
constexpr int kMarkDx = 110;
constexpr int kMarkDy = 7;
constexpr uint32_t kCellState = cell_state(0, 1);
constexpr int kPreset = 0, kExit = 4;
constexpr int kFunctions = 3;
// Start and stop commands of functions 1-3, indexed by item - 1.
constexpr int kStart[kFunctions] = {PTZ_FUNC1_START, PTZ_FUNC2_START, PTZ_FUNC3_START};
constexpr int kStop[kFunctions] = {PTZ_FUNC1_END, PTZ_FUNC2_END, PTZ_FUNC3_END};
constexpr int kSecondSource = 2;
constexpr int kMuxPtzView = 2;

// Drops a command with -1 when the channel is outside 0..CONF_CAMS-1, so a missing camera never
// reaches ptz_cmd or the test hook.
int send(int channel, int cmd, int param, int mode) {
  if (channel < 0 || channel >= CONF_CAMS) return -1;
  return s_ops.cmd != nullptr ? s_ops.cmd(channel, cmd, param, mode) : ptz_cmd(channel, cmd, param, mode);
}
// A failed save is only traced. The configuration in memory keeps the new flags.
void save() {
  const int rc = s_ops.save != nullptr ? s_ops.save() : save_sysconf();
  if (rc != 0) TRACE("saving the configuration failed\n");
}

// The live single channel, or -1 when it is not a valid camera index. Callers treat -1 as "no
// camera".
int current_camera() {
  const int ch = getstat_single_channel();
  return ch >= 0 && ch < CONF_CAMS ? ch : -1;
}

// With no valid camera the protocol counts as PTZ_PROTO_NONE, so function_texts returns null and
// the bar has no functions.
int protocol() {
  const int ch = current_camera();
  return ch < 0 ? PTZ_PROTO_NONE : getconf_camera_ptr()->m_ptz_dev.cams[ch].protocol;
}

// The protocol's three function texts, or null when it has no functions.
const lang_text_row* function_texts() {
  switch (protocol()) {
    case PTZ_PROTO_TORVALE:
      return lang_ptz_function_torvale;
    case PTZ_PROTO_PANASONIC:
      return lang_ptz_function_panasonic;
    case PTZ_PROTO_PELCOD:
    case PTZ_PROTO_PELCOP:
      return lang_ptz_function_pelco;
    default:
      return nullptr;
  }
}
bool has_functions() { return function_texts() != nullptr; }

// item_x holds the screen x of each of the five cells, filled by initfunc. flags is the bar's
// working copy of every camera's function flags, compared with the configuration after each
// toggle.
struct bar_state {
  int item_x[kItems] = {0, 0, 0, 0, 0};
  int flags[CONF_CAMS][kFunctions] = {};  // copy of the configuration's words
  int word = 0;                           // cleared on entry
};
bar_state s_bar;

// One row of five cells, all with fill state 0 and text state 1. Their x positions come from
// s_bar.item_x, not from the margins.
cell_rec s_cells[kItems] = {{0, kWidths[0], kCellState},
                            {0, kWidths[1], kCellState},
                            {0, kWidths[2], kCellState},
                            {0, kWidths[3], kCellState},
                            {0, kWidths[4], kCellState}};
cell_rec* s_cell_list[kItems + 1] = {&s_cells[0], &s_cells[1], &s_cells[2], &s_cells[3], &s_cells[4], nullptr};
row_rec s_row = {s_cell_list, nullptr, nullptr};
row_rec* s_rows[1] = {&s_row};

int ptz_function_table_key(dvr_message* msg);
// A single-row table whose handler is ptz_function_table_key. The null entry after it ends the
// screen's table list.
table_rec s_table = {0, 0, 0, 0, s_rows, 1, ptz_function_table_key, nullptr};
table_rec* s_tables[2] = {&s_table, nullptr};

void ptz_function_initfunc();
void ptz_function_enterfunc() { s_bar.word = 0; }
void ptz_function_exitfunc();
int ptz_function_action(dvr_message* msg);
void ptz_function_draw();

menu_desc s_screen = make_menu()
                         .tables(s_tables)
                         .initfunc(ptz_function_initfunc)
                         .enterfunc(ptz_function_enterfunc)
                         .exitfunc(ptz_function_exitfunc)
                         .action(ptz_function_action)
                         .draw(ptz_function_draw);

// Items 1-3 read the protocol's texts at item - 1. Without functions each of them reads "  None".
const char16_t* item_text(int item) {
  if (item == kPreset) return lang_text(lang_ptz_function_preset);
  if (item == kExit) return lang_text(lang_ptz_function_exit);
  const lang_text_row* texts = function_texts();
  return lang_text(texts != nullptr ? texts[item - 1] : lang_ptz_function_none);
}

void ptz_function_draw_item(int item, int focused) {
  if (item < kPreset || item > kExit) return;
  // Row 0 of the bar, text state -1 so the cell's own white text is used, fill and text both
  // drawn.
  menu_draw_cell(s_bar.item_x[item], s_table.y, 0, &s_cells[item], item_text(item), -1, CELL_DRAW_ALL, focused);
}

// The check mark of function item 1-3.
void ptz_function_draw_mark(int item, int on) {
  if (item < 1 || item > kFunctions) return;
  // The mark sits 110 pixels into the function cell and 7 below the bar's top.
  draw_cached_bmp(s_bar.item_x[item] + kMarkDx, s_table.y + kMarkDy, on ? BMP_CHECK_YES : BMP_CHECK_NO);
}

int flag_of(int item) {
  const int cam = current_camera();
  // Callers pass items 1-3 only. Without a camera every mark reads as off.
  return cam < 0 ? 0 : s_bar.flags[cam][item - 1];
}

// Focus starts on Preset, and the flags are re-read from the configuration, so the marks show the
// saved state each time the bar opens.
void ptz_function_initfunc() {
  s_table.cur_row = 0;
  s_table.cur_col = kPreset;
  const ptz_flag_conf* conf = getconf_ptz_flag_ptr();
  for (int c = 0; c < CONF_CAMS; ++c)
    for (int k = 0; k < kFunctions; ++k) s_bar.flags[c][k] = conf->flag[c][k];
  const int x0 = osg_left_margin() + kBarDx[osg_usable_width() < kNarrowWidth ? 1 : 0];
  s_table.x = x0;
  // The bar's top sits 90 lines above the screen's bottom, measured inside the frame. With H 480
  // and T 0, y is 390.
  s_table.y = osg_screen_height() - kBottomDy - osg_top_margin();
  for (int i = 0; i < kItems; ++i) s_bar.item_x[i] = x0 + kItemDx[i];
  (void)skbd_send_state(SKBD_ITEM_PTZ_FUNCTION, 1);
}

// Each of the five cells is drawn, focused only at cur_col, and items 1-3 get their check mark
// over the cell.
void ptz_function_draw() {
  for (int i = kPreset; i <= kExit; ++i) {
    ptz_function_draw_item(i, i == s_table.cur_col);
    if (i >= 1 && i <= kFunctions) ptz_function_draw_mark(i, flag_of(i));
  }
}

// Leaving hands the live view back in PTZ mode and tells the system keyboard the bar is closed.
void ptz_function_exitfunc() {
  setstat_ptz_active(1);
  TRACE_FAILURE(mux_cmd_30(kMuxPtzView));
  (void)skbd_send_state(SKBD_ITEM_PTZ_FUNCTION, 0);
}

// Starts function `item` (1-3), or stops it when it runs; the configuration
// is saved when the flags changed.
void ptz_function_toggle(int item, const dvr_message* msg) {
  const int cam = current_camera();
  if (cam < 0 || item < 1 || item > kFunctions || !has_functions()) return;
  int* flags = s_bar.flags[cam];
  const int k = item - 1;
  if (flags[k] == 0) {
    // One function runs at a time: the others' flags are cleared (the
    // camera ends them itself when another starts).
    for (int j = 0; j < kFunctions; ++j) flags[j] = j == k ? 1 : 0;
    for (int j = 1; j <= kFunctions; ++j) ptz_function_draw_mark(j, flags[j - 1]);
    // The start goes with the key's p3 as mode. The first function's stop below goes with mode 0,
    // the others with p3.
    send(cam, kStart[k], 0, int(msg->p3));
  } else {
    flags[k] = 0;
    ptz_function_draw_mark(item, 0);
    send(cam, kStop[k], 0, k == 0 ? 0 : int(msg->p3));
  }
  // The whole copy is compared with the configuration, every camera included. Only when some flag
  // differs is the configuration overwritten and saved, so a toggle that changes nothing writes
  // nothing.
  ptz_flag_conf* conf = getconf_ptz_flag_ptr();
  bool differs = false;
  for (int c = 0; c < CONF_CAMS; ++c)
    for (int j = 0; j < kFunctions; ++j) differs = differs || conf->flag[c][j] != s_bar.flags[c][j];
  if (!differs) return;
  for (int c = 0; c < CONF_CAMS; ++c)
    for (int j = 0; j < kFunctions; ++j) conf->flag[c][j] = s_bar.flags[c][j];
  save();
}

// Unfocuses the old cell before moving, so only one cell ever shows focus.
void move_to(int item) {
  ptz_function_draw_item(s_table.cur_col, 0);
  s_table.cur_col = item;
  ptz_function_draw_item(item, 1);
}

// Handles only LEFT, RIGHT and ENTER; anything else returns 0 so the caller can treat it as not
// used. Off row 0 these three keys are swallowed.
int ptz_function_table_key(dvr_message* msg) {
  const uintptr_t key = msg->id;
  if (key != msg_key_left && key != msg_key_right && key != msg_key_enter) return 0;
  if (s_table.cur_row != 0) return 1;
  const int col = s_table.cur_col;
  const bool with = has_functions();
  switch (key) {
    case msg_key_left:
      // With functions, focus steps one cell and wraps (LEFT on Preset goes to Exit). Without them
      // it flips between Preset and Exit, skipping the "None" cells.
      move_to(with ? (col == kPreset ? kExit : col - 1) : (col == kPreset ? kExit : kPreset));
      return 1;
    case msg_key_right:
      move_to(with ? (col == kExit ? kPreset : col + 1) : (col == kPreset ? kExit : kPreset));
      return 1;
    default:  // ENTER
      if (col == kPreset) {
        // Preset leaves the live modes before the position list opens. A failure to open is only
        // traced.
        menu_cancel_live_modes();
        TRACE_FAILURE(ptz_position_open());
      } else if (col == kExit) {
        // Exit closes the menu first, then restores the live screen.
        menu_exit();
        menu_restore_live_screen();
      } else {
        ptz_function_toggle(col, msg);
      }
      return 1;
  }
}

void leave() {
  menu_back();
  menu_restore_live_screen();
}

// Keys outside msg_key_search..msg_key_view return 0. UP and DOWN go to the table handler, which
// returns 0 for them.
int ptz_function_action(dvr_message* msg) {
  const uintptr_t key = msg->id;
  if (key < msg_key_search || key > msg_key_view) return 0;
  switch (key) {
    case msg_key_search:
      // A SEARCH key from the second source is consumed without closing the bar.
      if (msg->p2 != kSecondSource) leave();
      return 1;
    case msg_key_left:
    case msg_key_right:
    case msg_key_up:
    case msg_key_down:
    case msg_key_enter:
      return ptz_function_table_key(msg);
    case msg_key_view:
      leave();
      return 1;
    default:
      return 0;
  }
}

}  // namespace

menu_desc* get_ptz_function_menu() { return &s_screen; }

// The hooks are copied, so the caller's struct need not outlive the call. Null restores both
// defaults.
void ptz_function_set_ops(const ptz_function_ops* ops) {
  s_ops = ops != nullptr ? *ops : ptz_function_ops{nullptr, nullptr};
}

// A snapshot for tests. Flags are the current camera's copy, or zeros without a camera.
ptz_function_view ptz_function_inspect() {
  ptz_function_view v{};
  v.cur_col = s_table.cur_col;
  v.has_functions = has_functions() ? 1 : 0;
  for (int i = 0; i < kItems; ++i) v.item_x[i] = s_bar.item_x[i];
  v.y = s_table.y;
  const int cam = current_camera();
  for (int k = 0; k < kFunctions; ++k) v.flags[k] = cam < 0 ? 0 : s_bar.flags[cam][k];
  return v;
}
