// The Remote Control Device screen (menu_remote_ctrl.h): three focus areas
// stacked on the page - the Device line, the keyboard table (header and one
// data row, its button row below) and the Remocon line - each with its own
// editors; UP and DOWN cycle over them.
#include "menu_remote_ctrl.h"
#include "menu_remote_ctrl_testing.h"

#include <cstdio>
#include <cstring>

#include "hal_mux_micom_api.h"
#include "hal_skbd.h"
#include "main_sysconf.h"
#include "main_sysconf_update.h"
#include "menu_page.h"
#include "menu_serial_options.h"
#include "menu_setup.h"
#include "menu_widget.h"
#include "mid_osg_draw.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"
#include "mid_util_variant.h"

namespace {

constexpr int kTitleEntry = 30;  // "Remote Control Device"
constexpr int kColumns = 6;
enum column : int { COL_ID = 0, COL_BAUD, COL_PARITY, COL_DATA, COL_STOP, COL_DUPLEX };
constexpr int kDataRow = 1;
constexpr int kButtonRow = 2;
constexpr int kLineRow = 3;  // the focus is on the Device or the Remocon line
constexpr int kOkButton = 0;
constexpr int kButtons = 2;
enum remocon_pos : int { POS_ONOFF = 1, POS_ID = 2 };

// Geometry (from the left and top margins).
constexpr int kDeviceY = 105;
constexpr int kTableY = 170;  // + twice the top margin
constexpr int kRemoconY = 280;
constexpr int kDeviceValueWidth = 300;
constexpr int kIdWidth = 68;
constexpr int kBaudWidth = 105;
constexpr int kParityWidth = 105;
constexpr int kDataWidth = 84;
constexpr int kStopWidth = 84;
constexpr int kDataStopWidthEarlier = 90;  // Data and Stop in the earlier build
constexpr int kDuplexLess = 237;           // the Duplex column: table width - Baudrate - Parity - this
constexpr int kLangNarrowBaud = 8;
constexpr int kBaudWidthNarrow = 70;
constexpr int kParityWidthWide = 140;
constexpr int kLangWideRemocon = 2;  // and 6: the Remocon label twice as wide, narrower cells
constexpr int kLangWideRemocon2 = 6;
constexpr int kOnOffWidth = 120;
constexpr int kOnOffWidthNarrow = 105;
constexpr int kRemoconIdWidth = 165;
constexpr int kRemoconIdWidthNarrow = 127;
constexpr int kRemoconIdGap = 45;  // the ID spin box right of the on/off cell
constexpr int kKbdIdX = 42;        // the keyboard ID spin box (+ 40 wide)
constexpr int kKbdIdXWide = 82;
constexpr int kKbdIdY = 200;  // + twice the top margin
constexpr int kKbdIdMax = 255;
constexpr int kRemoconIdMax = 99;
constexpr int kCellMargin = 10;

constexpr uint32_t kHeaderState = cell_state(2, 2);
constexpr uint32_t kValueState = cell_state(0, 1);
constexpr uint32_t kPaleState = cell_state(0, 0);

const char16_t* const kHeaderTexts[kColumns] = {u" ID", u"Baudrate", u"Parity", u"Data", u"Stop", u"Duplex"};
const char16_t* const kDeviceTexts[] = {u"None", u"Torvale System Keyboard"};
const char16_t* const kOnOffTexts[] = {u"Off", u"On"};
const lang_list_row kHeaders = lang_same_list(kHeaderTexts);
const lang_list_row kDevices = lang_same_list(kDeviceTexts);
const lang_list_row kOnOff = lang_same_list(kOnOffTexts);
const lang_text_row kDeviceLabel = lang_same_text(u"Device");
const lang_text_row kRemoconLabel = lang_same_text(u"Remocon");

static_assert(sizeof(remote_control_conf) == 9 * 4, "the screen copies nine words");

// ---- state: from the initfunc to the screen's close ----
remote_control_conf s_work;
int s_edit_id = 0;   // the keyboard ID being edited (into the copy on OK)
int s_saved_id = 0;  // its value before the spin box opened
int s_area = REMOTE_AREA_DEVICE;
int s_remocon_pos = POS_ONOFF;
int s_table_editing = 0;
int s_device_open = 0;
int s_onoff_open = 0;
int s_id_open = 0;
dropdown_rec* s_list = nullptr;  // the one open editor
trimbox_rec* s_box = nullptr;

// Geometry set by the initfunc.
int s_x = 0;
int s_device_y = 0;
int s_remocon_y = 0;
int s_label_width = 0;
int s_remocon_label_width = 0;
int s_onoff_width = 0;
int s_remocon_id_width = 0;
int32_t s_column_x[kColumns];
char16_t s_text[24];

int remote_ctrl_header_key(int, dvr_message*, row_rec*) { return 0; }
int remote_ctrl_row_key(int row, dvr_message* msg, row_rec* self);
void remote_ctrl_draw_row(int row, int flags, int focused);
int remote_ctrl_table_key(dvr_message* msg);

cell_rec s_header_cells[kColumns];
cell_rec s_data_cells[kColumns];
cell_rec* s_header_list[kColumns + 1] = {&s_header_cells[0],
                                         &s_header_cells[1],
                                         &s_header_cells[2],
                                         &s_header_cells[3],
                                         &s_header_cells[4],
                                         &s_header_cells[5],
                                         nullptr};
cell_rec* s_data_list[kColumns + 1] = {&s_data_cells[0], &s_data_cells[1], &s_data_cells[2], &s_data_cells[3],
                                       &s_data_cells[4], &s_data_cells[5], nullptr};
row_rec s_header_row = {s_header_list, remote_ctrl_header_key, remote_ctrl_draw_row};
row_rec s_data_row = {s_data_list, remote_ctrl_row_key, remote_ctrl_draw_row};
row_rec* s_rows[] = {&s_header_row, &s_data_row};
table_rec s_table = {0, 0, kLineRow, 0, s_rows, 2, remote_ctrl_table_key, nullptr};
table_rec* s_tables[] = {&s_table, nullptr};
button_rec s_buttons[kButtons] = {};

void remote_ctrl_initfunc();
void remote_ctrl_enterfunc() { s_table_editing = 0; }
void remote_ctrl_exitfunc() {}
int remote_ctrl_action(dvr_message* msg);
void remote_ctrl_draw();

menu_desc s_screen = make_menu()
                         .page_bitmap(0)
                         .title_icon(SETUP_ICON_SYSTEM)
                         .tables(s_tables)
                         .buttons(s_buttons, kButtons)
                         .initfunc(remote_ctrl_initfunc)
                         .enterfunc(remote_ctrl_enterfunc)
                         .exitfunc(remote_ctrl_exitfunc)
                         .action(remote_ctrl_action)
                         .draw(remote_ctrl_draw);

// ---- values and texts ----

int32_t* value_ptr(int column) {
  switch (column) {
    case COL_BAUD:
      return &s_work.baudrate;
    case COL_PARITY:
      return &s_work.parity;
    case COL_DATA:
      return &s_work.data;
    case COL_STOP:
      return &s_work.stop;
    case COL_DUPLEX:
      return &s_work.duplex;
    default:
      return nullptr;
  }
}

// Baudrate to Duplex are the serial line's settings in their order.
static_assert(COL_DUPLEX - COL_BAUD == SERIAL_DUPLEX - SERIAL_BAUD, "serial columns");

const char16_t* const* options(int column, int* count) {
  if (column >= COL_BAUD && column <= COL_DUPLEX)
    return serial_option_texts(static_cast<serial_option>(SERIAL_BAUD + column - COL_BAUD), count);
  *count = 0;
  return nullptr;
}

// A value outside its list shows nothing rather than reading past it.
const char16_t* pick(const char16_t* const* texts, int count, int32_t value) {
  return texts != nullptr && value >= 0 && value < count ? texts[value] : u"";
}

const char16_t* number_text(const char* format, int value) {
  char text[24];
  std::snprintf(text, sizeof text, format, value);
  wstr_from_str(s_text, sizeof s_text / sizeof s_text[0], text);
  return s_text;
}

const char16_t* data_text(int column) {
  if (column == COL_ID) return number_text("%03d", s_edit_id);
  int count = 0;
  const char16_t* const* texts = options(column, &count);
  return pick(texts, count, *value_ptr(column));
}

// ---- drawing ----

bool keyboard() { return s_work.dev != 0; }
bool remocon_on() { return s_work.remocon_onoff != 0; }

void remote_ctrl_draw_cell(int row, int column, int flags, int focused) {
  if (row == 0) {
    menu_draw_cell(s_column_x[column], s_table.y, 0, &s_header_cells[column], lang_list(kHeaders)[column], -1, flags,
                   focused);
    return;
  }
  const int state = static_cast<int>(keyboard() ? kValueState : kPaleState);
  menu_draw_cell(s_column_x[column], s_table.y, kDataRow, &s_data_cells[column], data_text(column), state, flags,
                 focused);
}

void remote_ctrl_draw_row(int row, int flags, int focused) {
  for (int c = 0; c < kColumns; ++c) remote_ctrl_draw_cell(row, c, flags, focused && c == s_table.cur_col);
}

// A line's cell: a plain 30-line cell at the line's y.
void draw_line_cell(int x, int y, int width, uint32_t state, const char16_t* text, int focused) {
  const cell_rec cell = {kCellMargin, width, state};
  menu_draw_cell(x, y, 0, &cell, text, -1, CELL_DRAW_ALL, focused);
}

void draw_device_value(int focused) {
  draw_line_cell(s_x + s_label_width, s_device_y, kDeviceValueWidth, kValueState,
                 pick(lang_list(kDevices), 2, s_work.dev), focused);
}

void draw_onoff(int focused) {
  draw_line_cell(s_x + s_remocon_label_width, s_remocon_y, s_onoff_width, kValueState,
                 pick(lang_list(kOnOff), 2, s_work.remocon_onoff), focused);
}

void draw_remocon_id(int focused) {
  draw_line_cell(s_x + s_remocon_label_width + s_onoff_width, s_remocon_y, s_remocon_id_width,
                 remocon_on() ? kValueState : kPaleState, number_text("ID : %02d", s_work.remocon_id), focused);
}

void draw_labels() {
  draw_line_cell(s_x, s_device_y, s_label_width, kHeaderState, lang_text(kDeviceLabel), 0);
  draw_line_cell(s_x, s_remocon_y, s_remocon_label_width, kHeaderState, lang_text(kRemoconLabel), 0);
}

// The focused place drawn focused or plain.
void draw_focus(int focused) {
  switch (s_area) {
    case REMOTE_AREA_DEVICE:
      draw_device_value(focused);
      break;
    case REMOTE_AREA_REMOCON:
      if (s_remocon_pos == POS_ID)
        draw_remocon_id(focused);
      else
        draw_onoff(focused);
      break;
    default:
      if (s_table.cur_row == kButtonRow)
        menu_draw_button(&s_buttons[s_table.cur_col], focused);
      else if (s_table.cur_row == kDataRow)
        remote_ctrl_draw_cell(kDataRow, s_table.cur_col, CELL_DRAW_ALL, focused);
      break;
  }
}

void remote_ctrl_draw() {
  draw_labels();
  draw_device_value(0);
  remote_ctrl_draw_row(0, CELL_DRAW_ALL, 0);
  remote_ctrl_draw_row(kDataRow, CELL_DRAW_ALL, 0);
  draw_onoff(0);
  draw_remocon_id(0);
  draw_focus(1);
}

// ---- focus moves ----

void go_device() {
  s_area = REMOTE_AREA_DEVICE;
  s_table.cur_row = kLineRow;
}
void go_table() {
  s_area = REMOTE_AREA_TABLE;
  s_table.cur_row = kDataRow;
  s_table.cur_col = COL_ID;
}
void go_remocon() {
  s_area = REMOTE_AREA_REMOCON;
  s_remocon_pos = POS_ONOFF;
  s_table.cur_row = kLineRow;
}
void go_buttons() {
  s_area = REMOTE_AREA_TABLE;
  s_table.cur_row = kButtonRow;
  s_table.cur_col = kOkButton;
}

// UP/DOWN over Device -> table -> Remocon -> OK -> Device; the table is
// passed over while no keyboard is attached.
void cycle(bool down) {
  draw_focus(0);
  const bool on_buttons = s_area == REMOTE_AREA_TABLE && s_table.cur_row == kButtonRow;
  if (down) {
    if (s_area == REMOTE_AREA_DEVICE)
      keyboard() ? go_table() : go_remocon();
    else if (s_area == REMOTE_AREA_REMOCON)
      go_buttons();
    else if (on_buttons)
      go_device();
    else
      go_remocon();
  } else {
    if (s_area == REMOTE_AREA_DEVICE)
      go_buttons();
    else if (s_area == REMOTE_AREA_REMOCON)
      keyboard() ? go_table() : go_device();
    else if (on_buttons)
      go_remocon();
    else
      go_device();
  }
  draw_focus(1);
}

// ---- the line editors ----

int line_list_key(dvr_message* msg, int* open, int x, int y, int width, const lang_list_row& list, int32_t* value,
                  void (*redraw)()) {
  switch (msg->id) {
    case msg_key_enter:
    case msg_key_menu:
      if (!*open) {
        if (msg->id == msg_key_menu) return 0;
        s_list = dropdown_open(x, y, width, lang_list(list), 2, *value);
        *open = s_list != nullptr;
        return 1;
      }
      if (msg->id == msg_key_enter) *value = dropdown_get_selected(s_list);
      dropdown_close(s_list);
      s_list = nullptr;
      *open = 0;
      redraw();
      return 1;
    case msg_key_up:
    case msg_key_down:
      return *open ? dropdown_key(s_list, msg) : 0;
    default:
      return 0;
  }
}

void device_closed() {
  draw_device_value(1);
  remote_ctrl_draw_row(kDataRow, CELL_DRAW_ALL, 0);
}

int remote_ctrl_device_key(dvr_message* msg) {
  // The width passed negated: the list keeps the value cell's width.
  return line_list_key(msg, &s_device_open, s_x + s_label_width, s_device_y, -kDeviceValueWidth, kDevices, &s_work.dev,
                       device_closed);
}

void onoff_closed() {
  draw_onoff(1);
  draw_remocon_id(0);
}

int remote_ctrl_onoff_key(dvr_message* msg) {
  return line_list_key(msg, &s_onoff_open, s_x + s_remocon_label_width, s_remocon_y, s_onoff_width, kOnOff,
                       &s_work.remocon_onoff, onoff_closed);
}

int remote_ctrl_id_key(dvr_message* msg) {
  switch (msg->id) {
    case msg_key_enter:
    case msg_key_menu:
      if (!s_id_open) {
        if (msg->id == msg_key_menu) return 0;
        s_box = trimbox_open(s_x + s_remocon_label_width + s_onoff_width + kRemoconIdGap, s_remocon_y, 0, kRemoconIdMax,
                             s_work.remocon_id, 1, 2, nullptr);
        s_id_open = 1;
        return 1;
      }
      // ENTER and MENU both keep the value shown.
      s_work.remocon_id = trimbox_close(s_box);
      s_box = nullptr;
      s_id_open = 0;
      draw_remocon_id(1);
      return 1;
    case msg_key_up:
    case msg_key_down:
      return s_id_open ? trimbox_key(s_box, msg) : 0;
    default:
      return 0;
  }
}

// ---- the keyboard table ----

int kbd_id_key(dvr_message* msg) {
  switch (msg->id) {
    case msg_key_enter:
    case msg_key_menu:
      if (!s_table_editing) {
        if (msg->id == msg_key_menu) return 0;
        s_saved_id = s_edit_id;
        remote_ctrl_draw_cell(kDataRow, COL_ID, CELL_DRAW_FILL, 0);
        const int x = osg_left_margin() + (setup_wide() ? kKbdIdXWide : kKbdIdX);
        s_box = trimbox_open(x, kKbdIdY + 2 * osg_top_margin(), 0, kKbdIdMax, s_edit_id, 1, 3, nullptr);
        s_table_editing = 1;
        return 1;
      }
      s_edit_id = trimbox_close(s_box);
      if (msg->id == msg_key_menu) s_edit_id = s_saved_id;
      s_box = nullptr;
      s_table_editing = 0;
      remote_ctrl_draw_cell(kDataRow, COL_ID, CELL_DRAW_ALL, 1);
      return 1;
    case msg_key_up:
    case msg_key_down:
      return s_table_editing ? trimbox_key(s_box, msg) : 0;
    case msg_key_left:
    case msg_key_right:
      return s_table_editing ? 1 : 0;
    default:
      return 0;
  }
}

int table_list_key(int column, dvr_message* msg) {
  int count = 0;
  const char16_t* const* texts = options(column, &count);
  const int used =
      device_cell_list_key(&s_list, msg, kDataRow, column, s_column_x[column], s_table.y, s_data_cells[column].width,
                           texts, count, value_ptr(column), remote_ctrl_draw_cell);
  s_table_editing = s_list != nullptr;
  return used;
}

int remote_ctrl_row_key(int, dvr_message* msg, row_rec*) {
  const int column = s_table.cur_col;
  if (column == COL_ID) return kbd_id_key(msg);
  return table_list_key(column, msg);
}

int remote_ctrl_table_key(dvr_message* msg) {
  table_rec& t = s_table;
  if (t.cur_row != kDataRow) return 0;
  if (remote_ctrl_row_key(kDataRow, msg, &s_data_row)) return 1;
  if (s_table_editing) return 0;
  const int old_col = t.cur_col;
  switch (msg->id) {
    case msg_key_left:
      t.cur_col = (t.cur_col + kColumns - 1) % kColumns;
      break;
    case msg_key_right:
      t.cur_col = (t.cur_col + 1) % kColumns;
      break;
    case msg_key_up:
    case msg_key_down:
      remote_ctrl_draw_cell(kDataRow, old_col, CELL_DRAW_ALL, 0);
      msg->id == msg_key_up ? go_device() : go_remocon();
      draw_focus(1);
      return 1;
    default:
      return 0;
  }
  remote_ctrl_draw_cell(kDataRow, old_col, CELL_DRAW_ALL, 0);
  remote_ctrl_draw_cell(kDataRow, t.cur_col, CELL_DRAW_ALL, 1);
  return 1;
}

// ---- OK and the action ----

void remote_ctrl_ok() {
  s_work.id = s_edit_id;
  if (sysconf_copy_back(&getconf_system_ptr()->m_remote_control, &s_work, sizeof s_work) != 0) {
    send_message_menu_update(CONF_FROM_SETUP, CONF_MENU_SYSTEM, CONF_SYSTEM_REMOTE);
    skbd_set_serial_port();
    skbd_send_state(SKBD_ITEM_REINIT, 1);
    if (mux_remote_ctrl_id(s_work.remocon_id, s_work.remocon_onoff) != 0)
      std::fprintf(stderr, "remote control: the microcontroller did not take the setting\n");
  }
  menu_back();
}

bool line_editor_open() { return s_device_open || s_onoff_open || s_id_open; }

// The focused place's editor (open or to be opened) gets the message.
int place_key(dvr_message* msg) {
  switch (s_area) {
    case REMOTE_AREA_DEVICE:
      return remote_ctrl_device_key(msg);
    case REMOTE_AREA_REMOCON:
      return s_remocon_pos == POS_ID ? remote_ctrl_id_key(msg) : remote_ctrl_onoff_key(msg);
    default:
      return remote_ctrl_table_key(msg);
  }
}

int button_row_key(dvr_message* msg) {
  switch (msg->id) {
    case msg_key_left:
    case msg_key_right:
      menu_draw_button(&s_buttons[s_table.cur_col], 0);
      s_table.cur_col = 1 - s_table.cur_col;
      menu_draw_button(&s_buttons[s_table.cur_col], 1);
      return 1;
    case msg_key_up:
    case msg_key_down:
      cycle(msg->id == msg_key_down);
      return 1;
    case msg_key_enter:
      if (s_table.cur_col == kOkButton)
        remote_ctrl_ok();
      else
        menu_back();
      return 1;
    case msg_key_menu:
      menu_back();
      return 1;
    default:
      return 0;
  }
}

int remote_ctrl_action(dvr_message* msg) {
  if (s_area == REMOTE_AREA_TABLE && s_table.cur_row == kButtonRow) return button_row_key(msg);
  if (place_key(msg)) return 1;
  const bool open = line_editor_open() || s_table_editing;
  switch (msg->id) {
    case msg_key_menu:
      if (open) return 1;
      menu_back();
      return 1;
    case msg_key_left:
    case msg_key_right:
      if (s_area != REMOTE_AREA_REMOCON) return 0;
      // With the remote control Off the ID cannot be reached; the key is
      // used all the same.
      if (!open && remocon_on()) {
        draw_focus(0);
        s_remocon_pos = s_remocon_pos == POS_ONOFF ? POS_ID : POS_ONOFF;
        draw_focus(1);
      }
      return 1;
    case msg_key_up:
    case msg_key_down:
      if (open) return 1;
      cycle(msg->id == msg_key_down);
      return 1;
    default:
      return 0;
  }
}

// ---- the initfunc ----

bool lang_is(int slot) { return cur_lang == slot; }

void set_geometry() {
  const int T = osg_top_margin();
  s_x = setup_table_x();
  s_device_y = T + kDeviceY;
  s_remocon_y = T + kRemoconY;
  s_table.x = s_x;
  s_table.y = kTableY + 2 * T;
  const int baud = lang_is(kLangNarrowBaud) ? kBaudWidthNarrow : kBaudWidth;
  const int parity = lang_is(kLangNarrowBaud) ? kParityWidthWide : kParityWidth;
  const bool earlier = dvr_build_is_earlier();
  const int data = earlier ? kDataStopWidthEarlier : kDataWidth;
  const int stop = earlier ? kDataStopWidthEarlier : kStopWidth;
  const int widths[kColumns] = {kIdWidth, baud, parity, data, stop, setup_table_width() - baud - parity - kDuplexLess};
  int x = s_x;
  for (int c = 0; c < kColumns; ++c) {
    s_header_cells[c] = {kCellMargin, widths[c], kHeaderState};
    s_data_cells[c] = {kCellMargin, widths[c], kValueState};
    s_column_x[c] = x;
    x += widths[c];
  }
  const bool wide_label = lang_is(kLangWideRemocon) || lang_is(kLangWideRemocon2);
  s_label_width = kIdWidth + baud;
  s_remocon_label_width = wide_label ? 2 * s_label_width : s_label_width;
  s_onoff_width = wide_label ? kOnOffWidthNarrow : kOnOffWidth;
  s_remocon_id_width = wide_label ? kRemoconIdWidthNarrow : kRemoconIdWidth;
}

void remote_ctrl_initfunc() {
  sysconf_copy_out(&s_work, &getconf_system_ptr()->m_remote_control, sizeof s_work);
  s_edit_id = s_saved_id = s_work.id;
  s_table_editing = s_device_open = s_onoff_open = s_id_open = 0;
  s_list = nullptr;
  s_box = nullptr;
  s_remocon_pos = POS_ONOFF;
  go_device();
  s_table.cur_col = 0;
  s_screen.title = setup_title(kTitleEntry);
  setup_place_buttons(s_buttons, kButtons);
  set_geometry();
}

}  // namespace

menu_desc* get_remote_ctrl_menu() { return &s_screen; }

remote_ctrl_view remote_ctrl_inspect() {
  return {s_area,          s_remocon_pos, s_table.cur_row,
          s_table.cur_col, s_edit_id,     line_editor_open() || s_table_editing != 0};
}
remote_control_conf* remote_ctrl_work() { return &s_work; }
