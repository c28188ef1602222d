// The battery-failure screen on the setup kit: after the clock chip lost
// its time, the operator sets the date and time, the board's model, its
// MAC address and the monitor output; OK and a confirmation restart the
// recorder with the new clock time.  The screen has no Cancel and MENU
// never leaves it.
#include "menu_date_time_setup.h"
#include "menu_date_time_setup_testing.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "hal_nvram_rtc_ds1307.h"
#include "main_sysconf.h"
#include "main_sysconf_file.h"
#include "main_sysstat.h"
#include "menu_date_time_rows.h"
#include "menu_popup_reboot.h"
#include "menu_setup.h"
#include "mid_osg_popup.h"
#include "mid_osg_tvia.h"
#include "mid_util_string.h"
#include "plat_clock.h"

namespace {

constexpr int kMacBytes = 6;
constexpr int kMacPitch = 3;  // characters per byte in the MAC text
constexpr int kByteMax = 255;
constexpr int kHexDigits = 2;
constexpr int kModelCount = 2;
constexpr int kMonitorCount = 2;
constexpr int kFirstRowY = 140;
constexpr int kOkPlace = 0;
constexpr int kAskRestart = 1;

struct battery_work {
  date_time_conf dt;  // the first 14 words of m_system
  int32_t model;      // 0 "ZRK7380", 1 "ZRK7382": kept for the program's run
  uint8_t mac[kMacBytes];
  int32_t monitor;  // m_monitoring's monitor_out, changed in the configuration at once
};
battery_work s_work;
dt_rows s_dt;
menu_getter s_reboot_popup = get_reboot_popup_menu;
const setup_slice kSlices[] = {SETUP_SLICE(battery_work, dt, m_system.m_date_time)};

const lang_text_row kTitle = lang_same_text(u"Battery Information");
const char16_t* const kLabelTexts[DTS_ROW_BUTTON] = {u"Date", u"Time", u"DVR", u"MAC", u"MONITOR OUT"};
const lang_list_row kLabels = lang_same_list(kLabelTexts);
const char16_t* const kModelTexts[kModelCount] = {u"ZRK7380", u"ZRK7382"};
const lang_list_row kModels = lang_same_list(kModelTexts);
const char16_t* const kMonitorTexts[kMonitorCount] = {u"Composite Out", u"VGA Out"};
const lang_list_row kMonitors = lang_same_list(kMonitorTexts);

// One field a row, the rows' numbers.
const setup_field kFields[DTS_ROW_BUTTON] = {
    setup_edit_kind(setup_shown_field(0, 0, nullptr), setup_edit::own),
    setup_edit_kind(setup_shown_field(0, 0, nullptr), setup_edit::own),
    setup_list_field(SETUP_AT(battery_work, model), &kModels, kModelCount, SETUP_BEFORE_PLAIN | SETUP_MENU_TAKES),
    setup_hex_parts_field(SETUP_AT(battery_work, mac[0]), kMacBytes, 1, kByteMax, kHexDigits, SETUP_BEFORE_PLAIN),
    setup_list_field(SETUP_AT(battery_work, monitor), &kMonitors, kMonitorCount, SETUP_BEFORE_PLAIN | SETUP_UNCAPPED),
};
const setup_cell kRowCells[] = {setup_label(DT_LABEL_WIDTH, &kLabels), setup_value(-DT_VALUE_LESS, DTS_ROW_DATE)};
const setup_row kRowTemplates[] = {setup_plain(kRowCells, DTS_ROW_BUTTON)};

int monitor_out() {
  std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
  return getconf_monitoring_ptr()->monitor_out == 1 ? 1 : 0;
}

// The date and time rows show the applied values, in the copy's formats.
const char16_t* clock_text(const setup_screen*, int field, int) {
  static char16_t wide[DT_TEXT];
  char text[DT_TEXT];
  if (field == DTS_ROW_DATE)
    dt_date_text(s_dt.shown, s_dt.date_format, text);
  else if (field == DTS_ROW_TIME)
    dt_time_text(s_dt.shown, s_dt.time_format, text);
  else
    return nullptr;
  wstr_from_str(wide, DT_TEXT, text);
  return wide;
}

// ENTER on the date or time row edits it field by field; every key of the
// edit is its own.
int clock_key(setup_screen* s, dvr_message* msg) {
  const int row = s->table.cur_row;
  if (dt_rows_editing(&s_dt)) {
    const dt_key k = dt_rows_key(&s_dt, msg);
    if (k == dt_key::ended_enter || k == dt_key::ended_menu) setup_draw_cell(s, row, 1, CELL_DRAW_ALL, 1);
    return k != dt_key::unused ? 1 : 0;
  }
  if (setup_on_buttons(s) || row > DTS_ROW_TIME || msg->id != msg_key_enter) return 0;
  setup_draw_cell(s, row, 1, CELL_DRAW_ALL, 0);
  dt_rows_begin(&s_dt, row == DTS_ROW_DATE ? DT_ROW_DATE : DT_ROW_TIME, setup_cell_x(s, row, 1) + SETUP_CELL_MARGIN,
                setup_row_top(s, row), plat_time());
  return 1;
}

// The monitor output changes the live configuration at once.
void monitor_taken(setup_screen*, int field, int) {
  if (field != DTS_ROW_MONITOR) return;
  std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
  getconf_monitoring_ptr()->monitor_out = s_work.monitor;
}

void ask_restart(setup_screen* s) {
  setup_draw_place(s, kOkPlace, 0);
  setup_popup(s, lang_list(dt_restart_question), 2, POPUP_QUESTION, kAskRestart);
}

void apply() {
  {
    std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
    getconf_system_ptr()->m_date_time = s_work.dt;
  }
  const uint8_t* m = s_work.mac;
  char mac[24];
  std::snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
  if (nvram_set_config("MAC_ADDRESS", mac) != 0) std::fprintf(stderr, "[battery] MAC_ADDRESS not written\n");
  if (save_host_name_env(s_work.model) != 0) std::fprintf(stderr, "[battery] HOST_NAME not written\n");
  if (save_video_out_env() != 0) std::fprintf(stderr, "[battery] VIDEO_OUT not written\n");
  getstat_ptr()->time_change_target = static_cast<int32_t>(dt_rows_shown_time(&s_dt));
  setstat_enum_menu_reboot(REBOOT_TIME_CHANGE);
  if (save_sysconf() != 0) std::fprintf(stderr, "[battery] the settings were not saved\n");
  menu_change(s_reboot_popup());
}

void restart_answered(setup_screen* s, int, int answer, const dvr_message* msg) {
  if (msg->id == msg_key_enter && answer == 0)
    apply();
  else
    setup_draw_place(s, kOkPlace, 1);
}

void battery_init(setup_screen* s) {
  setstat_op_mode(OP_MODE_SETUP);
  dt_rows_reset(&s_dt, plat_time());
  s_dt.date_format = s_work.dt.date_format;
  s_dt.time_format = s_work.dt.time_format;
  s->table.y = osg_top_margin() + kFirstRowY;
  s_work.monitor = monitor_out();
  // The board's MAC address: six hexadecimal pairs 3 characters apart.
  char text[NVRAM_TEXT_MAX + 1] = {};
  if (nvram_get_config("MAC_ADDRESS", text) != 0) std::fprintf(stderr, "[battery] MAC_ADDRESS not read\n");
  // The buffer is zeroed past the text: a short text's missing pairs read 0.
  static_assert(kMacPitch * (kMacBytes - 1) + 1 < NVRAM_TEXT_MAX + 1, "pairs inside the buffer");
  for (int i = 0; i < kMacBytes; ++i) s_work.mac[i] = hex_pair_to_byte(text[kMacPitch * i], text[kMacPitch * i + 1]);
  std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
  std::memcpy(getconf_system_ptr()->mac, s_work.mac, sizeof s_work.mac);
}

void battery_enter(setup_screen*) {
  if (dt_rows_editing(&s_dt)) dt_rows_abort(&s_dt);
}

// What is drawn shows the applied date and time: the edits start from it.
void battery_draw(setup_screen*) { dt_rows_sync(&s_dt); }

button_rec s_buttons[1];
const setup_def kDef = make_setup(&s_work, get_date_time_setup_menu)
                           .slices(kSlices)
                           .title(&kTitle)
                           .flags(SETUP_NO_MENU_BACK)
                           .fields(kFields)
                           .rows(kRowTemplates)
                           .buttons(s_buttons, 1)
                           .init(battery_init)
                           .enter(battery_enter)
                           .draw(battery_draw)
                           .key(clock_key)
                           .text(clock_text)
                           .changed(monitor_taken)
                           .ok(ask_restart)
                           .popup_done(restart_answered);
setup_screen s_setup{&kDef};
menu_desc s_screen = SETUP_MENU(s_setup).title_icon(SETUP_ICON_SYSTEM).buttons(s_buttons, 1);

}  // namespace

menu_desc* get_date_time_setup_menu() { return &s_screen; }

void dts_set_reboot_popup(menu_getter getter) { s_reboot_popup = getter != nullptr ? getter : get_reboot_popup_menu; }

dts_state dts_get_state() {
  return dts_state{s_setup.table.cur_row,    s_dt.editing,      s_dt.field,
                   s_setup.box != nullptr,   s_setup.edit_part, s_setup.dropdown != nullptr,
                   s_setup.popup != nullptr, s_work.model};
}

const int* dts_applied() { return s_dt.shown; }
const uint8_t* dts_mac() { return s_work.mac; }
const char* dts_value_text(int row) {
  return setup_text8(row >= 0 && row < DTS_ROW_BUTTON ? setup_field_text(&s_setup, row, 0) : nullptr);
}
