// The PTZ popup of the live view (menu_ptz_popup.h).
#include "menu_ptz_popup.h"

#include "hal_mux_micom_api.h"
#include "hal_skbd.h"
#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "menu_page.h"
#include "menu_ptz_popup_testing.h"
#include "menu_ptz_preset.h"
#include "mid_osg_draw.h"
#include "mid_osg_tvia.h"
#include "mid_util_trace.h"
#include "ptz_control.h"

// The popup's three cell texts. lang_same_text gives each the same text in every language.
const lang_text_row lang_ptz_popup_preset = lang_same_text(u"        Preset");
const lang_text_row lang_ptz_popup_camera_menu = lang_same_text(u"  Camera Menu");
const lang_text_row lang_ptz_popup_exit = lang_same_text(u"          Exit");

namespace {

// Test hooks. While a field is null, send and key_delay fall back to ptz_cmd and ptz_key_delay.
ptz_popup_ops s_ops{nullptr, nullptr};

constexpr int kNarrowWidth = 720;  // usable widths below it take the narrow layout
// Popup x offsets from the left margin: index 0 wide, index 1 when narrow() holds.
constexpr int kPopupDx[2] = {112, 42};
constexpr int kBottomDy = 90;  // the table's top above the screen's bottom
constexpr int kPresetWidth = 170;
constexpr int kCamMenuWidth = 150;
// With a usable width of 720 (wide), Exit is 720 - 516 = 204 wide, so the popup spans 524 pixels.
// With 640 (narrow), Exit is 640 - 396 = 244.
constexpr int kExitLess[2] = {516, 396};  // Exit width = usable width - this
constexpr uint32_t kCellState = cell_state(0, 1);
constexpr int kDisabledText = 0;  // text state of the unavailable Camera Menu
constexpr int kPreset = 0, kCamMenu = 1, kExit = 2;
constexpr int kSecondSource = 2;
constexpr int kTripleSends = 3;
constexpr int kMuxPtzView = 2;

// Channels outside 0..CONF_CAMS-1 return -1 without sending.
int send(int channel, int cmd, int param, int mode) {
  if (channel < 0 || channel >= CONF_CAMS) return -1;
  return s_ops.cmd != nullptr ? s_ops.cmd(channel, cmd, param, mode) : ptz_cmd(channel, cmd, param, mode);
}
void key_delay() {
  if (s_ops.key_delay != nullptr)
    s_ops.key_delay();
  else
    ptz_key_delay();
}

bool narrow() { return osg_usable_width() < kNarrowWidth; }

// Whether the camera of the current channel has a menu of its own.
bool cam_menu_usable() {
  const int ch = getstat_single_channel();
  if (ch < 0 || ch >= CONF_CAMS) return false;
  const int p = getconf_camera_ptr()->m_ptz_dev.cams[ch].protocol;
  return p == PTZ_PROTO_TORVALE || p == PTZ_PROTO_PANASONIC || p == PTZ_PROTO_12;
}

struct popup_state {
  int cell_x[3] = {0, 0, 0};
  int cam_menu = 0;  // camera menu available
  int word = 0;      // cleared on entry
};
popup_state s_pop;

// Exit's width is 0 here and set by initfunc from the usable width.
cell_rec s_cells[3] = {{0, kPresetWidth, kCellState}, {0, kCamMenuWidth, kCellState}, {0, 0, kCellState}};
cell_rec* s_cell_list[4] = {&s_cells[0], &s_cells[1], &s_cells[2], nullptr};
row_rec s_row = {s_cell_list, nullptr, nullptr};
row_rec* s_rows[1] = {&s_row};

int ptz_popup_table_key(dvr_message* msg);
table_rec s_table = {0, 0, 0, 0, s_rows, 1, ptz_popup_table_key, nullptr};
table_rec* s_tables[2] = {&s_table, nullptr};

void ptz_popup_initfunc();
void ptz_popup_enterfunc() { s_pop.word = 0; }
int ptz_popup_action(dvr_message* msg);
void ptz_popup_draw();

menu_desc s_screen = make_menu()
                         .tables(s_tables)
                         .initfunc(ptz_popup_initfunc)
                         .enterfunc(ptz_popup_enterfunc)
                         .action(ptz_popup_action)
                         .draw(ptz_popup_draw);

const char16_t* cell_text(int col) {
  return lang_text(col == kPreset    ? lang_ptz_popup_preset
                   : col == kCamMenu ? lang_ptz_popup_camera_menu
                                     : lang_ptz_popup_exit);
}

// Text state -1 takes the cell's own state (white); 0 gives the dimmer text state 0 colour.
void draw_cell(int col, int text_state, int focused) {
  menu_draw_cell(s_pop.cell_x[col], s_table.y, 0, &s_cells[col], cell_text(col), text_state, CELL_DRAW_ALL, focused);
}

// Redraws one cell in its normal state.
void ptz_popup_draw_item(int col, int focused) {
  // Always draws with text state -1. move_to never lands on an unavailable Camera Menu, so the dim
  // text is kept.
  if (col < kPreset || col > kExit) return;
  draw_cell(col, -1, focused);
}

// The cells are placed edge to edge from x0: Preset at x0, Camera Menu at x0 + 170, Exit at x0 +
// 320.
void ptz_popup_initfunc() {
  s_table.cur_row = 0;
  s_table.cur_col = kPreset;
  const int n = narrow() ? 1 : 0;
  const int x0 = osg_left_margin() + kPopupDx[n];
  s_table.x = x0;
  s_table.y = osg_screen_height() - kBottomDy - osg_top_margin();
  s_pop.cell_x[kPreset] = x0;
  s_pop.cell_x[kCamMenu] = x0 + kPresetWidth;
  s_pop.cell_x[kExit] = x0 + kPresetWidth + kCamMenuWidth;
  s_cells[kExit].width = osg_usable_width() - kExitLess[n];
  s_pop.cam_menu = cam_menu_usable() ? 1 : 0;
  (void)skbd_send_state(SKBD_ITEM_PTZ_POPUP, 1);
}

void ptz_popup_draw() {
  // Availability is re-read on each draw, since the live channel may have changed since initfunc.
  s_pop.cam_menu = cam_menu_usable() ? 1 : 0;
  for (int col = kPreset; col <= kExit; ++col) {
    const int text_state = col == kCamMenu && s_pop.cam_menu == 0 ? kDisabledText : -1;
    draw_cell(col, text_state, col == s_table.cur_col);
  }
}

void move_to(int col) {
  ptz_popup_draw_item(s_table.cur_col, 0);
  s_table.cur_col = col;
  ptz_popup_draw_item(col, 1);
}

// Back to the live view: the popup closed, the video shown as PTZ view.
void close_to_live() {
  menu_exit();
  setstat_ptz_active(1);
  TRACE_FAILURE(mux_cmd_30(kMuxPtzView));
  (void)skbd_send_state(SKBD_ITEM_PTZ_POPUP, 0);
  menu_restore_live_screen();
}

int ptz_popup_table_key(dvr_message* msg) {
  if (s_table.cur_row != 0) return msg->id == msg_key_left || msg->id == msg_key_right ? 1 : 0;
  const int col = s_table.cur_col;
  switch (msg->id) {
    case msg_key_left:
      // LEFT wraps from Preset to Exit. From Exit it goes to Camera Menu only when available, else
      // to Preset.
      move_to(col == kPreset ? kExit : col == kCamMenu ? kPreset : s_pop.cam_menu ? kCamMenu : kPreset);
      return 1;
    case msg_key_right:
      // RIGHT skips Camera Menu when unavailable. From Exit it wraps to Preset.
      move_to(col == kPreset ? (s_pop.cam_menu ? kCamMenu : kExit) : col == kCamMenu ? kExit : kPreset);
      return 1;
    case msg_key_enter:
      if (col == kPreset) {
        menu_cancel_live_modes();
        TRACE_FAILURE(ptz_preset_open());
      } else if (col == kCamMenu) {
        // The screen is cleared so the camera's own menu can be seen. The cam-menu status set here
        // makes ptz_popup_action send later keys to the camera.
        osg_clear_screen();
        send(getstat_single_channel(), PTZ_MENU_START, PTZ_KEY_SPEED, int(msg->p3));
        setstat_ptz_cam_menu(1);
        setstat_ptz_active(1);
        TRACE_FAILURE(mux_cmd_30(kMuxPtzView));
      } else {
        close_to_live();
      }
      return 1;
    default:
      return 0;
  }
}

// A camera-menu command: once, or three times 30 ms apart for a key of the
// second source.
void send_to_cam_menu(int cmd, const dvr_message* msg) {
  const int ch = getstat_single_channel();
  if (ch < 0 || ch >= CONF_CAMS) return;
  const int times = msg->p2 == kSecondSource ? kTripleSends : 1;
  for (int i = 0; i < times; ++i) {
    if (i > 0) key_delay();
    send(ch, cmd, PTZ_KEY_SPEED, int(msg->p3));
  }
}

int ptz_popup_action(dvr_message* msg) {
  // Keys outside msg_key_freeze..msg_key_preset return 0.
  if (msg->id < msg_key_freeze || msg->id > msg_key_preset) return 0;
  uintptr_t key = msg->id;
  const bool second = msg->p2 == kSecondSource;
  // FREEZE, MENU and ZOOM act as WIDE, PRESET and TELE, but only from the first source. From the
  // second source they are consumed and nothing happens.
  if (key == msg_key_freeze || key == msg_key_menu || key == msg_key_zoom) {
    if (second) return 1;
    key = key == msg_key_freeze ? msg_key_wide : key == msg_key_menu ? msg_key_preset : msg_key_tele;
  }
  const bool open = getstat_ptz_cam_menu() != 0;
  // The remapped id goes into a copy, so the caller's message keeps its own id.
  dvr_message m = *msg;
  m.id = key;
  switch (key) {
    case msg_key_left:
    case msg_key_right:
      if (!open) return ptz_popup_table_key(&m);
      // With the camera menu open, direction keys go to the camera and the action still returns 0.
      send_to_cam_menu(key == msg_key_left ? PTZ_MENU_LEFT : PTZ_MENU_RIGHT, &m);
      return 0;
    case msg_key_up:
    case msg_key_down:
      if (!open) return ptz_popup_table_key(&m);
      send_to_cam_menu(key == msg_key_up ? PTZ_MENU_UP : PTZ_MENU_DOWN, &m);
      return 0;
    case msg_key_enter:
      if (!open) return ptz_popup_table_key(&m);
      send(getstat_single_channel(), PTZ_MENU_ENTER, PTZ_KEY_SPEED, int(m.p3));
      return 0;
    case msg_key_tele:
      if (open) send_to_cam_menu(PTZ_ZOOM_TELE, &m);
      return 0;
    case msg_key_wide:
      if (open) send_to_cam_menu(PTZ_ZOOM_WIDE, &m);
      return 0;
    // With the camera menu open, PRESET ends it: the popup is re-entered through menu_exit and
    // menu_change, the status flags are cleared, and the view mode is 1 only in the PTZ function
    // or popup operating mode. Otherwise PRESET closes the popup.
    case msg_key_preset:
      if (open) {
        send(getstat_single_channel(), PTZ_MENU_END, 0, int(m.p3));
        menu_exit();
        menu_change(&s_screen);
        setstat_ptz_cam_menu(0);
        setstat_ptz_active(0);
        const int op = getstat_op_mode();
        TRACE_FAILURE(mux_cmd_30(op == OP_MODE_PTZ_FUNCTION || op == OP_MODE_PTZ_POPUP ? 1 : 0));
      } else {
        close_to_live();
      }
      return 1;
    default:
      return 0;
  }
}

}  // namespace

menu_desc* get_ptz_popup_menu() { return &s_screen; }

// The hooks are copied. Null restores both defaults.
void ptz_popup_set_ops(const ptz_popup_ops* ops) { s_ops = ops != nullptr ? *ops : ptz_popup_ops{nullptr, nullptr}; }

// A snapshot for tests: focus, camera-menu availability, cell x positions, top line and Exit
// width.
ptz_popup_view ptz_popup_inspect() {
  return {s_table.cur_col,
          s_pop.cam_menu,
          {s_pop.cell_x[0], s_pop.cell_x[1], s_pop.cell_x[2]},
          s_table.y,
          s_cells[kExit].width};
}
