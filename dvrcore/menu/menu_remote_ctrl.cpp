// The Remote Control Device screen (menu_remote_ctrl.h) on the setup kit:
// three tables on the page - the Device line, the keyboard table (header and
// one row) and the Remocon line - over a copy of m_remote_control; UP and
// DOWN pass from one to the next and on to the buttons.
#include "menu_remote_ctrl.h"
#include "menu_remote_ctrl_testing.h"

#include <cstdio>

#include "hal_mux_micom_api.h"
#include "hal_skbd.h"
#include "main_sysconf.h"
#include "main_sysconf_update.h"
#include "menu_setup.h"
#include "mid_osg_tvia.h"
#include "mid_util_variant.h"

namespace {

constexpr int kTitleEntry = 30;  // "Remote Control Device"
enum : int { ROW_DEVICE, ROW_HEADER, ROW_KEYBOARD, ROW_REMOCON };
enum : int { COL_ID, COL_BAUD, COL_PARITY, COL_DATA, COL_STOP, COL_DUPLEX };
enum : int { CELL_ONOFF = 1, CELL_ID = 2 };
enum : int { F_DEVICE, F_ID, F_BAUD, F_PARITY, F_DATA, F_STOP, F_DUPLEX, F_ONOFF, F_REMOCON_ID };

// Where the three tables lie below the setup table's y; the keyboard table
// also lies a top margin lower.
constexpr int kDeviceAt = 15;
constexpr int kKeyboardAt = 80;
constexpr int kRemoconAt = 190;
constexpr int kDeviceValueWidth = 300;
constexpr int kDuplexLess = 237;  // the Duplex column: table width - Baudrate - Parity - this
constexpr int kDataStopEarlier = 90;
constexpr int kLangNarrowBaud = 8;  // Baudrate 70, Parity 140
constexpr int kBaudNarrow = 70;
constexpr int kParityWide = 140;
// In these two language slots the Remocon label is twice as wide and its
// cells narrower.
constexpr int kLangWideRemocon[2] = {2, 6};
constexpr int kOnOffWidth[2] = {120, 105};
constexpr int kRemoconIdWidth[2] = {165, 127};
constexpr int kRemoconIdGap = 45;  // the ID's spin box from the on/off cell's end
constexpr int kKeyboardIdUp = 1;   // the keyboard ID's spin box lies a line above its row

const lang_text_row kDeviceLabel = lang_same_text(u"Device");
const lang_text_row kRemoconLabel = lang_same_text(u"Remocon");
const lang_text_row kHeaders[6] = {lang_same_text(u" ID"),  lang_same_text(u"Baudrate"), lang_same_text(u"Parity"),
                                   lang_same_text(u"Data"), lang_same_text(u"Stop"),     lang_same_text(u"Duplex")};
const char16_t* const kDeviceTexts[] = {u"None", u"Torvale System Keyboard"};
const lang_list_row kDevices = lang_same_list(kDeviceTexts);

// The nine words, and the keyboard ID being edited: it reaches the copy on
// OK only.
struct remote_work {
  remote_control_conf conf;
  int32_t edit_id;
};
static_assert(sizeof(remote_control_conf) == 9 * 4, "the screen copies nine words");
remote_work s_work;
const setup_slice kSlices[] = {SETUP_SLICE(remote_work, conf, m_system.m_remote_control)};

constexpr setup_field serial_list(uint16_t offset, size_t size, const lang_list_row* texts, int count) {
  return setup_list_field(offset, size, texts, count, SETUP_BEFORE_FILL);
}
// The Device and on/off lists redraw, however they close, the cells that
// turn pale or white with them.
const setup_field kFields[] = {
    setup_redraws(setup_list_field(SETUP_AT(remote_work, conf.dev), &kDevices, 2, SETUP_UNCAPPED | SETUP_ON_CLOSE),
                  ROW_KEYBOARD, ROW_KEYBOARD),
    setup_spin_field(SETUP_AT(remote_work, edit_id), 0, 255, 1, 3, SETUP_MENU_DROPS | SETUP_BEFORE_FILL),
    serial_list(SETUP_AT(remote_work, conf.baudrate), &setup_baud_texts, SETUP_BAUD_COUNT),
    serial_list(SETUP_AT(remote_work, conf.parity), &setup_parity_texts, SETUP_PARITY_COUNT),
    serial_list(SETUP_AT(remote_work, conf.data), &setup_data_texts, SETUP_DATA_COUNT),
    serial_list(SETUP_AT(remote_work, conf.stop), &setup_stop_texts, SETUP_STOP_COUNT),
    serial_list(SETUP_AT(remote_work, conf.duplex), &setup_duplex_texts, SETUP_DUPLEX_COUNT),
    setup_redraws(setup_list_field(SETUP_AT(remote_work, conf.remocon_onoff), &setup_off_on_texts, SETUP_OFF_ON_COUNT,
                                   SETUP_ON_CLOSE),
                  ROW_REMOCON, ROW_REMOCON),
    setup_spin_field(SETUP_AT(remote_work, conf.remocon_id), 0, 99, 1, 2, 0, "ID : %02d"),
};
// The line cells' widths follow the language: set by remote_init.
const setup_cell kDeviceLine[] = {setup_label(0, &kDeviceLabel, SETUP_HEADER),
                                  setup_value(kDeviceValueWidth, F_DEVICE)};
const setup_cell kHeader[] = {setup_label(0, &kHeaders[0], SETUP_HEADER), setup_label(0, &kHeaders[1], SETUP_HEADER),
                              setup_label(0, &kHeaders[2], SETUP_HEADER), setup_label(0, &kHeaders[3], SETUP_HEADER),
                              setup_label(0, &kHeaders[4], SETUP_HEADER), setup_label(0, &kHeaders[5], SETUP_HEADER)};
const setup_cell kKeyboard[] = {setup_value(0, F_ID),   setup_value(0, F_BAUD), setup_value(0, F_PARITY),
                                setup_value(0, F_DATA), setup_value(0, F_STOP), setup_value(0, F_DUPLEX)};
const setup_cell kRemocon[] = {setup_label(0, &kRemoconLabel, SETUP_HEADER), setup_value(0, F_ONOFF),
                               setup_value(0, F_REMOCON_ID)};
const setup_row kRows[] = {setup_table_rows(kDeviceLine, kDeviceAt), setup_table_rows(kHeader, kKeyboardAt),
                           setup_plain(kKeyboard), setup_table_rows(kRemocon, kRemoconAt)};
const int16_t kWidths[] = {68, 105, 105, 84, 84, 0};

void remote_layout(setup_screen* s) {
  const bool narrow_baud = cur_lang == kLangNarrowBaud;
  s->widths[COL_BAUD] = int16_t(narrow_baud ? kBaudNarrow : kWidths[COL_BAUD]);
  s->widths[COL_PARITY] = int16_t(narrow_baud ? kParityWide : kWidths[COL_PARITY]);
  if (dvr_build_is_earlier()) s->widths[COL_DATA] = s->widths[COL_STOP] = kDataStopEarlier;
  s->widths[COL_DUPLEX] = int16_t(setup_table_width() - s->widths[COL_BAUD] - s->widths[COL_PARITY] - kDuplexLess);
}

table_rec s_keyboard_table;  // the page's table: the keyboard's header and row

void remote_init(setup_screen* s) {
  s_work.edit_id = s_work.conf.id;
  s->gap[ROW_HEADER] = int16_t(s->gap[ROW_HEADER] + osg_top_margin());
  s->gap[ROW_KEYBOARD] = int16_t(s->gap[ROW_KEYBOARD] + osg_top_margin());
  const int label = s->widths[COL_ID] + s->widths[COL_BAUD];
  const int wide = cur_lang == kLangWideRemocon[0] || cur_lang == kLangWideRemocon[1] ? 1 : 0;
  s->cells[ROW_DEVICE][0].width = label;
  s->cells[ROW_REMOCON][0].width = wide != 0 ? 2 * label : label;
  s->cells[ROW_REMOCON][CELL_ONOFF].width = kOnOffWidth[wide];
  s->cells[ROW_REMOCON][CELL_ID].width = kRemoconIdWidth[wide];
  setup_table_view(s, ROW_HEADER, 2, &s_keyboard_table);
}

// Without a keyboard its settings are pale and out of reach; so is the
// remote-control ID while the remote control is Off.
int remote_look(const setup_screen*, int row, int column) {
  if (row == ROW_KEYBOARD && s_work.conf.dev == 0) return SETUP_LOOK_INACTIVE;
  if (row == ROW_REMOCON && column == CELL_ID && s_work.conf.remocon_onoff == 0) return SETUP_LOOK_INACTIVE;
  return SETUP_LOOK_NORMAL;
}

void remote_box_at(const setup_screen*, int field, int* x, int* y) {
  if (field == F_ID) *y -= kKeyboardIdUp;
  if (field == F_REMOCON_ID) *x += kRemoconIdGap - SETUP_CELL_MARGIN;
}

// A change is written, announced and applied at once: the line takes the
// keyboard's settings, the keyboard re-initialises, the microcontroller
// gets the remote-control setting.
void remote_ok(setup_screen* s) {
  s_work.conf.id = s_work.edit_id;
  if (setup_commit(s)) {
    skbd_set_serial_port();
    skbd_send_state(SKBD_ITEM_REINIT, 1);
    if (mux_remote_ctrl_id(s_work.conf.remocon_id, s_work.conf.remocon_onoff) != 0)
      std::fprintf(stderr, "remote control: the microcontroller did not take the setting\n");
  }
  menu_back();
}

button_rec s_buttons[2];
const setup_def kDef = make_setup(&s_work, get_remote_ctrl_menu)
                           .slices(kSlices)
                           .announce(CONF_MENU_SYSTEM, CONF_SYSTEM_REMOTE)
                           .title(kTitleEntry)
                           .fields(kFields)
                           .rows(kRows)
                           .widths(kWidths)
                           .buttons(s_buttons, 2)
                           .layout(remote_layout)
                           .init(remote_init)
                           .look(remote_look)
                           .box_at(remote_box_at)
                           .ok(remote_ok);
setup_screen s_setup{&kDef};
table_rec* s_tables[] = {&s_keyboard_table, nullptr};
menu_desc s_screen = SETUP_MENU(s_setup).title_icon(SETUP_ICON_SYSTEM).tables(s_tables).buttons(s_buttons, 2);

}  // namespace

menu_desc* get_remote_ctrl_menu() { return &s_screen; }

remote_ctrl_view remote_ctrl_inspect() {
  const table_rec& t = s_setup.table;
  const bool keyboard = setup_on_buttons(&s_setup) || t.cur_row == ROW_KEYBOARD;
  const int area = keyboard ? REMOTE_AREA_TABLE : t.cur_row == ROW_DEVICE ? REMOTE_AREA_DEVICE : REMOTE_AREA_REMOCON;
  const int row = setup_on_buttons(&s_setup) ? 2 : keyboard ? 1 : 3;
  const int pos = t.cur_row == ROW_REMOCON ? t.cur_col : CELL_ONOFF;
  return {area, pos, row, t.cur_col, s_work.edit_id, setup_editing(&s_setup)};
}
remote_control_conf* remote_ctrl_work() { return &s_work.conf; }
