// The battery-failure screen: after the clock chip lost its time, the
// operator sets the date and time, the board's model, its MAC address and
// the monitor output; OK and a confirmation restart the recorder with the
// new clock time.  The screen has no Cancel and MENU never leaves it.
#include "menu_date_time_setup.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "hal_nvram_rtc_ds1307.h"
#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysconf_file.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "menu_date_time_rows.h"
#include "menu_date_time_setup_testing.h"
#include "menu_page.h"
#include "menu_popup_reboot.h"
#include "menu_setup.h"
#include "menu_widget.h"
#include "mid_osg_popup.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"
#include "mid_util_string.h"
#include "plat_clock.h"

namespace {

constexpr int kRowCount = 5;
constexpr int kMacBytes = 6;
constexpr int kMacPitch = 3;  // characters per byte in the MAC text
constexpr int kModelCount = 2;
constexpr int kMonitorCount = 2;
constexpr int kByteMax = 255;
constexpr int kHexDigits = 2;

// Layout.
constexpr int kFirstRowY = 140;
constexpr int kLabelWidth = 188;
constexpr int kValueSpare = 253;
constexpr int kValueSpareWide = 333;
constexpr int kCellMargin = 10;
constexpr int kOkFromRight = 128;
constexpr int kOkFromRightWide = 168;
constexpr uint32_t kValueState = 16;

// ---- texts ----
const lang_text_row kTitle = lang_same_text(u"Battery Information");
const char16_t* const kLabelTexts[kRowCount] = {u"Date", u"Time", u"DVR", u"MAC", u"MONITOR OUT"};
const lang_list_row kLabels = lang_same_list(kLabelTexts);
const char16_t* const kModelTexts[kModelCount] = {u"ZRK7380", u"ZRK7382"};
const char16_t* const kMonitorTexts[kMonitorCount] = {u"Composite Out", u"VGA Out"};
const lang_list_row kMonitors = lang_same_list(kMonitorTexts);
const char16_t* const kConfirmTexts[2] = {u"System must restart.", u"Sure to update date/time?"};
const lang_list_row kConfirm = lang_same_list(kConfirmTexts);

menu_getter s_reboot_popup = get_reboot_popup_menu;

// ---- state ----
date_time_conf s_copy;
dt_rows s_dt;
int s_model = 0;  // kept for the program's run
uint8_t s_mac[kMacBytes];
int s_mac_byte = 0;
trimbox_rec* s_trimbox = nullptr;
dropdown_rec* s_dropdown = nullptr;
popup_rec* s_popup = nullptr;
table_rec s_focus;  // cur_row: 0-4, 5 the button row; cur_col: 1 on a row, 0 on OK
int s_value_width = 0;
button_rec s_buttons[1];
char16_t s_text[64];
char s_text8[64];

void dts_initfunc();
void dts_enterfunc();
int dts_action(dvr_message* msg);
void dts_draw();

menu_desc s_screen = make_menu()
                         .page_bitmap(0)
                         .title_icon(SETUP_ICON_SYSTEM)
                         .buttons(s_buttons, 1)
                         .initfunc(dts_initfunc)
                         .enterfunc(dts_enterfunc)
                         .action(dts_action)
                         .draw(dts_draw);

int& focus_row() { return s_focus.cur_row; }
bool on_button() { return focus_row() >= kRowCount; }

// ---- geometry ----
int table_x() { return setup_table_x(); }
int table_y() { return osg_top_margin() + kFirstRowY; }
int value_x() { return table_x() + kLabelWidth; }
int row_top(int row) { return table_y() + MENU_ROW_PITCH * row; }

int monitor_out() {
  std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
  return getconf_monitoring_ptr()->monitor_out == 1 ? 1 : 0;
}

// ---- texts ----
const char16_t* widen(const char* text) {
  wstr_from_str(s_text, sizeof s_text / sizeof s_text[0], text);
  return s_text;
}

const char16_t* value_text(int row) {
  char text[32];
  switch (row) {
    case DTS_ROW_DATE:
      dt_date_text(s_dt.shown, s_dt.date_format, text);
      return widen(text);
    case DTS_ROW_TIME:
      dt_time_text(s_dt.shown, s_dt.time_format, text);
      return widen(text);
    case DTS_ROW_MODEL:
      return kModelTexts[s_model];
    case DTS_ROW_MAC:
      mac_to_text(s_mac, text);
      return widen(text);
    case DTS_ROW_MONITOR:
      return lang_list(kMonitors)[monitor_out()];
    default:
      return nullptr;
  }
}

// ---- drawing ----
void draw_row(int row, int focused) {
  if (row < 0 || row >= kRowCount) return;
  const cell_rec label{kCellMargin, kLabelWidth, 0};
  menu_draw_cell(table_x(), table_y(), row, &label, lang_list(kLabels)[row], -1, CELL_DRAW_ALL, 0);
  const cell_rec value{kCellMargin, s_value_width, kValueState};
  if (row == DTS_ROW_DATE || row == DTS_ROW_TIME) {
    dt_rows_draw_value(&s_dt, row == DTS_ROW_DATE ? DT_ROW_DATE : DT_ROW_TIME, value_x(), table_y(), row, &value,
                       CELL_DRAW_ALL, focused);
    return;
  }
  menu_draw_cell(value_x(), table_y(), row, &value, value_text(row), -1, CELL_DRAW_ALL, focused);
}

void draw_ok(int focused) { menu_draw_button(&s_buttons[0], focused); }

// ---- MAC ----
// x of byte i's box: over the first 3 i characters of the MAC text.
int mac_box_x(int byte) {
  char text[24];
  mac_to_text(s_mac, text);
  text[kMacPitch * byte] = 0;
  int w = 0;
  text_size(text, 1, &w, nullptr);
  return value_x() + kCellMargin + w;
}

void open_mac_byte(int byte) {
  s_mac_byte = byte;
  s_trimbox = trimbox_open_hex(mac_box_x(byte), row_top(DTS_ROW_MAC), 0, kByteMax, s_mac[byte], kHexDigits, nullptr);
}

void store_mac_byte() {
  s_mac[s_mac_byte] = static_cast<uint8_t>(trimbox_close(s_trimbox));
  s_trimbox = nullptr;
}

int mac_row_key(dvr_message* msg) {
  if (s_trimbox == nullptr) {
    if (msg->id != msg_key_enter) return 0;
    draw_row(DTS_ROW_MAC, 0);
    open_mac_byte(0);
    return 1;
  }
  switch (msg->id) {
    case msg_key_up:
    case msg_key_down:
      trimbox_key(s_trimbox, msg);
      return 1;
    case msg_key_left:
    case msg_key_right: {
      const int next = s_mac_byte + (msg->id == msg_key_left ? -1 : 1);
      if (next < 0 || next >= kMacBytes) return 0;
      store_mac_byte();
      open_mac_byte(next);
      return 1;
    }
    case msg_key_enter:
    case msg_key_menu:
      store_mac_byte();
      draw_row(DTS_ROW_MAC, 1);
      return 1;
    default:
      return 1;
  }
}

// ---- the two dropdowns ----
int dropdown_row_key(int row, dvr_message* msg) {
  if (s_dropdown == nullptr) {
    if (msg->id != msg_key_enter) return 0;
    draw_row(row, 0);
    if (row == DTS_ROW_MODEL)
      s_dropdown = dropdown_open(value_x(), row_top(row), s_value_width, kModelTexts, kModelCount, s_model);
    else
      s_dropdown =
          dropdown_open(value_x(), row_top(row), -s_value_width, lang_list(kMonitors), kMonitorCount, monitor_out());
    return 1;
  }
  switch (msg->id) {
    case msg_key_up:
    case msg_key_down:
      dropdown_key(s_dropdown, msg);
      return 1;
    case msg_key_enter:
    case msg_key_menu: {
      const int v = dropdown_get_selected(s_dropdown);
      dropdown_close(s_dropdown);
      s_dropdown = nullptr;
      if (row == DTS_ROW_MODEL) {
        s_model = v == 1 ? 1 : 0;
      } else if (msg->id == msg_key_enter) {
        // The monitor output changes the live configuration at once.
        std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
        getconf_monitoring_ptr()->monitor_out = v == 1 ? 1 : 0;
      }
      draw_row(row, 1);
      return 1;
    }
    default:
      return 1;
  }
}

// ---- the date and time rows ----
int clock_row_key(int row, dvr_message* msg) {
  const int which = row == DTS_ROW_DATE ? DT_ROW_DATE : DT_ROW_TIME;
  if (!dt_rows_editing(&s_dt)) {
    if (msg->id != msg_key_enter) return 0;
    draw_row(row, 0);
    dt_rows_begin(&s_dt, which, value_x() + kCellMargin, row_top(row), plat_time());
    return 1;
  }
  switch (dt_rows_key(&s_dt, msg)) {
    case dt_key::unused:
      return 0;
    case dt_key::used:
      return 1;
    case dt_key::ended_enter:
    case dt_key::ended_menu:
      // The edited values are the ones OK applies.
      draw_row(row, 1);
      return 1;
  }
  return 1;
}

int row_key(int row, dvr_message* msg) {
  switch (row) {
    case DTS_ROW_DATE:
    case DTS_ROW_TIME:
      return clock_row_key(row, msg);
    case DTS_ROW_MODEL:
    case DTS_ROW_MONITOR:
      return dropdown_row_key(row, msg);
    case DTS_ROW_MAC:
      return mac_row_key(msg);
    default:
      return 0;
  }
}

// The table's keys: the row's own first, then the moves (no row skipped).
int table_key(dvr_message* msg) {
  const int row = focus_row();
  if (row_key(row, msg) != 0) return 1;
  if (msg->id != msg_key_up && msg->id != msg_key_down) return 0;
  int to = msg->id == msg_key_up ? row - 1 : row + 1;
  if (to < 0) to = DTS_ROW_BUTTON;
  draw_row(row, 0);
  focus_row() = to;
  if (!on_button()) draw_row(to, 1);
  return 1;
}

// ---- apply ----
void apply() {
  {
    std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
    getconf_system_ptr()->m_date_time = s_copy;
  }
  char mac[24];
  std::snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", s_mac[0], s_mac[1], s_mac[2], s_mac[3], s_mac[4],
                s_mac[5]);
  if (nvram_set_config("MAC_ADDRESS", mac) != 0) std::fprintf(stderr, "[battery] MAC_ADDRESS not written\n");
  if (save_host_name_env(s_model) != 0) std::fprintf(stderr, "[battery] HOST_NAME not written\n");
  if (save_video_out_env() != 0) std::fprintf(stderr, "[battery] VIDEO_OUT not written\n");
  getstat_ptr()->time_change_target = static_cast<int32_t>(dt_rows_shown_time(&s_dt));
  setstat_enum_menu_reboot(REBOOT_TIME_CHANGE);
  if (save_sysconf() != 0) std::fprintf(stderr, "[battery] the settings were not saved\n");
  menu_change(s_reboot_popup());
}

int popup_action(dvr_message* msg) {
  if (popup_key(s_popup, msg) == 0 || !is_menu_or_enter_msg(msg)) return 1;
  const int answer = popup_close(s_popup);
  s_popup = nullptr;
  if (msg->id == msg_key_enter && answer == 0) {
    apply();
    return 1;
  }
  draw_ok(1);
  return 1;
}

// ---- callbacks ----
void dts_initfunc() {
  setstat_op_mode(OP_MODE_SETUP);
  sysconf_copy_out(&s_copy, &getconf_system_ptr()->m_date_time, sizeof s_copy);
  cur_lang = s_copy.lang;
  dt_rows_reset(&s_dt, plat_time());
  s_dt.date_format = s_copy.date_format;
  s_dt.time_format = s_copy.time_format;
  s_trimbox = nullptr;
  s_dropdown = nullptr;
  s_popup = nullptr;
  s_focus = table_rec{};
  s_focus.row_count = kRowCount;
  focus_row() = DTS_ROW_DATE;
  s_focus.cur_col = 1;
  s_value_width = osg_usable_width() - (setup_wide() ? kValueSpareWide : kValueSpare);
  s_screen.title = lang_text(kTitle);
  s_buttons[0] = button_rec{osg_left_margin() + osg_usable_width() - (setup_wide() ? kOkFromRightWide : kOkFromRight),
                            0, lang_text(lang_setup_ok)};
  s_focus.x = table_x();
  s_focus.y = table_y();
  // The board's MAC address: six hexadecimal pairs 3 characters apart.
  char text[NVRAM_TEXT_MAX + 1] = {};
  if (nvram_get_config("MAC_ADDRESS", text) != 0) std::fprintf(stderr, "[battery] MAC_ADDRESS not read\n");
  // The buffer is zeroed past the text: a short text's missing pairs read 0.
  static_assert(kMacPitch * (kMacBytes - 1) + 1 < NVRAM_TEXT_MAX + 1, "pairs inside the buffer");
  for (int i = 0; i < kMacBytes; ++i) s_mac[i] = hex_pair_to_byte(text[kMacPitch * i], text[kMacPitch * i + 1]);
  std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
  std::memcpy(getconf_system_ptr()->mac, s_mac, sizeof s_mac);
}

void dts_enterfunc() {
  if (dt_rows_editing(&s_dt)) dt_rows_abort(&s_dt);
  s_trimbox = nullptr;
  s_dropdown = nullptr;
  s_popup = nullptr;
}

void dts_draw() {
  for (int r = 0; r < kRowCount; ++r) draw_row(r, r == focus_row() && s_focus.cur_col == 1);
  if (on_button()) draw_ok(1);
  dt_rows_sync(&s_dt);
}

int dts_action(dvr_message* msg) {
  if (msg == nullptr) return 0;
  if (s_popup != nullptr) return popup_action(msg);
  const uint32_t id = msg->id;
  if (on_button()) {
    switch (id) {
      case msg_key_menu:
      case msg_key_left:
      case msg_key_right:
        return 1;  // MENU never leaves this screen
      case msg_key_up:
      case msg_key_down:
        draw_ok(0);
        focus_row() = id == msg_key_up ? DTS_ROW_MONITOR : DTS_ROW_DATE;
        s_focus.cur_col = 1;
        draw_row(focus_row(), 1);
        return 1;
      case msg_key_enter: {
        draw_ok(0);
        const char16_t* const* lines = lang_list(kConfirm);
        s_popup = popup_init(lines, 2, nullptr, POPUP_QUESTION, -1);
        return 1;
      }
      default:
        return 0;
    }
  }
  switch (id) {
    case msg_key_menu:
    case msg_key_left:
    case msg_key_right:
    case msg_key_enter:
      table_key(msg);
      return 1;
    case msg_key_up:
    case msg_key_down:
      table_key(msg);
      if (on_button()) {
        s_focus.cur_col = 0;
        draw_ok(1);
      }
      return 1;
    default:
      return 0;
  }
}

}  // namespace

menu_desc* get_date_time_setup_menu() { return &s_screen; }

void dts_set_reboot_popup(menu_getter getter) { s_reboot_popup = getter != nullptr ? getter : get_reboot_popup_menu; }

dts_state dts_get_state() {
  return dts_state{focus_row(), s_dt.editing,          s_dt.field,         s_trimbox != nullptr,
                   s_mac_byte,  s_dropdown != nullptr, s_popup != nullptr, s_model};
}

const int* dts_applied() { return s_dt.shown; }
const uint8_t* dts_mac() { return s_mac; }

const char* dts_value_text(int row) {
  const char16_t* t = value_text(row);
  size_t i = 0;
  for (; t != nullptr && t[i] != 0 && i + 1 < sizeof s_text8; ++i) s_text8[i] = static_cast<char>(t[i]);
  s_text8[i] = 0;
  return s_text8;
}
