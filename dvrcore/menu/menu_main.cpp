// The setup main screen ("MENU SETUP"): eight categories down the left of
// the page; the focused one shows its sub-items in the right-hand panel.
// RIGHT or ENTER enters a sub-list, ENTER there opens the entry's screen;
// MENU leaves the sub-list, and from the categories leaves setup for the
// live view.  "Load Factory Default" and "System Shutdown" ask first and
// then hand over to the reboot popup.
#include "menu_main.h"

#include "hal_mux_micom_api.h"
#include "hal_skbd.h"
#include "log_sys.h"
#include "main_mux_state.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "menu_alarm.h"
#include "menu_backup.h"
#include "menu_callback.h"
#include "menu_camera_config.h"
#include "menu_control.h"
#include "menu_date_time.h"
#include "menu_detect.h"
#include "menu_event_duration.h"
#include "menu_export_import.h"
#include "menu_ip_setting.h"
#include "menu_main_testing.h"
#include "menu_monitoring.h"
#include "menu_page.h"
#include "menu_passwd_setup.h"
#include "menu_popup_reboot.h"
#include "menu_ptz_dev.h"
#include "menu_record_quality.h"
#include "menu_record_rate.h"
#include "menu_record_schedule.h"
#include "menu_remote_ctrl.h"
#include "menu_screen_setup.h"
#include "menu_setup.h"
#include "menu_storage_setup.h"
#include "menu_sys_log.h"
#include "menu_system_info2.h"
#include "menu_trans_protocol.h"
#include "mid_osg_popup.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"
#include "mid_util_trace.h"

namespace {

// Eight categories, one per row in s_items and in each per-row table below.
constexpr int kRows = 8;
constexpr int kHelpCount = 3;
// These x offsets are added to osg_left_margin() in fill_texts.
constexpr int kHelpX[kHelpCount] = {110, 380, 570};
constexpr int kBottomBarMenu = 1;  // "bottom_bar_menu.bmp"
constexpr int kBottomChMenu = 3;   // "bottom_ch_menu.bmp"
// For this language, the other bottom bitmap is used and no help texts are drawn.
constexpr int kLangOwnBar = 5;     // the language whose bottom bar carries its own help
constexpr int kPanelX = 10;
constexpr int kTitleEntry = 0;

// Rows (categories).
enum : int {
  ROW_SYSTEM = 0,
  ROW_CAMERA = 1,
  ROW_MONITORING = 2,
  ROW_RECORD_MODE = 3,
  ROW_EVENT_RECORD = 4,
  ROW_RECORD_SCHEDULE = 5,
  ROW_BACKUP = 6,
  ROW_NETWORK = 7,
};
// System's entries that ask instead of opening a screen (1-based, as
// sub_selected counts).
constexpr int kEntryFactoryDefault = 3;
// Both numbers are 1-based, as sub_selected counts; system_action intercepts ENTER on them.
constexpr int kEntryShutdown = 10;

// ---- texts ----
const char16_t* const kCategoryTexts[kRows] = {u"System",       u"Camera",          u"Monitoring", u"Record Mode",
                                               u"Event Record", u"Record Schedule", u"Backup",     u"Network"};
const lang_list_row kCategories = lang_same_list(kCategoryTexts);
// Ten entries, matching the sub_count that fill_texts sets for System.
const char16_t* const kSystemTexts[10] = {u"Date/Time/Language",
                                          u"Password",
                                          u"Load Factory Default",
                                          u"System Log",
                                          u"Event Log",
                                          u"System Information and Setup",
                                          u"Storage Setup",
                                          u"Export/Import the Configuration",
                                          u"Remote Control Device",
                                          u"System Shutdown"};
const char16_t* const kCameraTexts[3] = {u"Camera Configuration", u"PTZ Device", u"Screen Setup"};
const char16_t* const kRecordModeTexts[3] = {u"Record Quality & Auto Deletion", u"Record Rate & Video Size",
                                             u"Event Record Duration"};
const char16_t* const kEventTexts[3] = {u"Alarm Detection Setup", u"Motion Detection Setup",
                                        u"Video Loss Detection Setup"};
const char16_t* const kNetworkTexts[3] = {u"IP Settings", u"Transfer Protocol Settings", u"Callback Settings"};
const lang_list_row kSystemList = lang_same_list(kSystemTexts);
const lang_list_row kCameraList = lang_same_list(kCameraTexts);
const lang_list_row kRecordModeList = lang_same_list(kRecordModeTexts);
const lang_list_row kEventList = lang_same_list(kEventTexts);
const lang_list_row kNetworkList = lang_same_list(kNetworkTexts);
const char16_t* const kHelpTexts[kHelpCount] = {u"Move/Control", u"Select", u"Exit"};
const lang_list_row kHelpList = lang_same_list(kHelpTexts);
const lang_text_row kSureDefault = lang_same_text(u"Sure to default setting ?");
const lang_text_row kSureShutdown = lang_same_text(u"   Sure to shutdown ?");

// ---- the sub-screens (a null getter: not built yet, ENTER opens nothing) ----
const menu_getter kSystemScreens[10] = {get_date_menu,    get_passwd_menu,        nullptr,
                                        get_sys_log_menu, get_event_log_menu,     get_sysinfo_menu,
                                        get_storage_menu, get_export_import_menu, get_remote_ctrl_menu};
// kSystemScreens lists nine getters for ten entries, so the tenth, "System Shutdown", is null, as
// is the third. Both are handled by system_action's question before any getter is looked at.
const menu_getter kCameraScreens[3] = {get_camera_config_menu, get_ptz_dev_menu, get_screen_menu};
const menu_getter kRecordModeScreens[3] = {get_record_quality_menu, get_record_rate_menu, get_event_duration_menu};
const menu_getter kEventScreens[3] = {get_alarm_menu, get_motion_menu, get_videoloss_menu};
const menu_getter kNetworkScreens[3] = {get_ip_setting_menu, get_trans_protocol_menu, get_callback_menu};
// Getters for rows without a sub-list, which open on ENTER through direct_action. Rows with a
// sub-list hold null here, and tests may replace any entry.
menu_getter s_direct[kRows] = {
    nullptr, nullptr, get_monitoring_menu, nullptr, nullptr, get_record_schedule_menu, get_backup_menu, nullptr};

int system_action(dvr_message* msg, menu_item* row);
int direct_action(dvr_message* msg, menu_item* row);
// Adapts item_action to the handler signature used in s_items.
int row_item_action(dvr_message* msg, menu_item* row) { return item_action(msg, row); }

// Bitmaps: normal, selected, greyed (cached bitmap numbers).
menu_item s_items[kRows] = {
    {{51, 52, 50}, nullptr, nullptr, kSystemScreens, kPanelX, 0, 0, 0, system_action},
    {{33, 34, 32}, nullptr, nullptr, kCameraScreens, kPanelX, 0, 0, 0, row_item_action},
    {{39, 40, 38}, nullptr, nullptr, nullptr, kPanelX, 0, 0, 0, direct_action},
    {{45, 46, 44}, nullptr, nullptr, kRecordModeScreens, kPanelX, 0, 0, 0, row_item_action},
    {{36, 37, 35}, nullptr, nullptr, kEventScreens, kPanelX, 0, 0, 0, row_item_action},
    {{48, 49, 47}, nullptr, nullptr, nullptr, kPanelX, 0, 0, 0, direct_action},
    {{28, 29, 27}, nullptr, nullptr, nullptr, kPanelX, 0, 0, 0, direct_action},
    {{42, 43, 41}, nullptr, nullptr, kNetworkScreens, kPanelX, 0, 0, 0, row_item_action},
};
// Panel y (from the top margin) of the rows with a sub-list.
constexpr int kPanelY[kRows] = {80, 119, 0, 197, 236, 0, 0, 304};

menu_getter s_reboot_popup = get_reboot_popup_menu;  // tests put a recording screen here
menu_help_text s_help[kHelpCount] = {};
// The open confirmation question, if any. While it is non-null, system_action hands every key to
// it.
popup_rec* s_popup = nullptr;

void menumain_initfunc();
void menumain_enterfunc();
void menumain_exitfunc();

menu_desc s_screen = make_menu()
                         .page_bitmap(0)
                         .items(s_items, kRows, 0)
                         .bottom_bitmap(kBottomBarMenu)
                         .help(s_help, kHelpCount)
                         .initfunc(menumain_initfunc)
                         .enterfunc(menumain_enterfunc)
                         .exitfunc(menumain_exitfunc)
                         .action(menumain_action);

bool is_key(const dvr_message* msg, uint32_t id) { return msg->id == id; }
// Valid only for pointers into s_items.
int row_index(const menu_item* row) { return static_cast<int>(row - s_items); }

// The panel's top line of a row.
int panel_top(const menu_item* row) { return row->panel_y; }

// Also run on every enter, so the titles, category and sub-list texts and the help bar always
// follow the language stored in the configuration.
void fill_texts() {
  cur_lang = getconf_system_ptr()->m_date_time.lang;
  s_screen.title = setup_title(kTitleEntry);
  const char16_t* const* cats = lang_list(kCategories);
  for (int i = 0; i < kRows; ++i) s_items[i].text = cats[i];
  s_items[ROW_SYSTEM].sub_texts = lang_list(kSystemList);
  s_items[ROW_SYSTEM].sub_count = 10;
  s_items[ROW_CAMERA].sub_texts = lang_list(kCameraList);
  s_items[ROW_CAMERA].sub_count = 3;
  s_items[ROW_RECORD_MODE].sub_texts = lang_list(kRecordModeList);
  s_items[ROW_RECORD_MODE].sub_count = 3;
  s_items[ROW_EVENT_RECORD].sub_texts = lang_list(kEventList);
  s_items[ROW_EVENT_RECORD].sub_count = 3;
  s_items[ROW_NETWORK].sub_texts = lang_list(kNetworkList);
  s_items[ROW_NETWORK].sub_count = 3;
  const bool own_bar = cur_lang == kLangOwnBar;
  s_screen.bottom_bitmap = own_bar ? kBottomChMenu : kBottomBarMenu;
  s_screen.help_count = own_bar ? 0 : kHelpCount;
  // (The page drawing moves them 40 further left on a 640-wide screen.)
  const char16_t* const* help = lang_list(kHelpList);
  // Each help entry's x is its fixed offset plus the left margin, taken again on every call.
  for (int i = 0; i < kHelpCount; ++i) s_help[i] = menu_help_text{osg_left_margin() + kHelpX[i], help[i], 0};
}

// Entry `n` (0-based) of a row's panel in a state.
void draw_entry(menu_item* row, int n, int state) {
  menu_draw_sub_item(row->sub_texts[n], row->panel_x, panel_top(row), n, state, 0);
}

void draw_row(menu_item* row, int state) { menu_draw_item_row(row, row_index(row), state); }

// Focus wraps: from row 0, a step of -1 gives (0 - 1 + 8) % 8 = 7. The old panel is cleared, and a
// row whose sub_selected is above 0 is redrawn as entered, with that entry highlighted; a value of
// 0 passes -1, which highlights nothing.
void move_focus(int step) {
  const int old = s_screen.item_focus;
  const int now = (old + step + kRows) % kRows;
  menu_item* o = &s_items[old];
  if (o->sub_texts != nullptr) menu_clear_sub_items(panel_top(o), o->sub_count);
  draw_row(o, MENU_ITEM_NORMAL);
  s_screen.item_focus = static_cast<int16_t>(now);
  menu_item* n = &s_items[now];
  draw_row(n, n->sub_selected > 0 ? MENU_ITEM_ENTERED : MENU_ITEM_FOCUSED);
  if (n->sub_texts != nullptr)
    menu_draw_sub_items(n->sub_texts, n->panel_x, panel_top(n), n->sub_count, n->sub_selected - 1);
}

void leave_setup() {
  write_syslog(SYSLOG_SETUP_END);  // without a disk there is no log: nothing to tell
  menu_exit();
  menu_restore_live_screen();
}

// ENTER is consumed even on a row whose getter is null.
int direct_action(dvr_message* msg, menu_item* row) {
  if (!is_key(msg, msg_key_enter)) return 0;
  const menu_getter g = s_direct[row_index(row)];
  if (g != nullptr) menu_change(g());
  return 1;
}

// Closing the popup yields the answer. MENU or any nonzero answer cancels and refocuses the entry.
// Otherwise the reboot kind is set from the entry (factory default or power off) before switching
// to the reboot popup screen.
void confirm_done(dvr_message* msg, menu_item* row) {
  const int answer = popup_close(s_popup);
  s_popup = nullptr;
  const int n = row->sub_selected - 1;
  if (is_key(msg, msg_key_menu) || answer != 0) {
    draw_entry(row, n, SUB_ITEM_FOCUSED);
    return;
  }
  setstat_enum_menu_reboot(row->sub_selected == kEntryFactoryDefault ? REBOOT_FACTORY_DEFAULT : REBOOT_POWER_OFF);
  menu_change(s_reboot_popup());
}

// While the question is open, every message is swallowed. The question ends only when popup_key
// takes the key and it is MENU or ENTER.
int system_action(dvr_message* msg, menu_item* row) {
  if (s_popup != nullptr) {
    if (popup_key(s_popup, msg) != 0 && is_menu_or_enter_msg(msg)) confirm_done(msg, row);
    return 1;
  }
  const int sel = row->sub_selected;
  if (is_key(msg, msg_key_enter) && (sel == kEntryFactoryDefault || sel == kEntryShutdown)) {
    draw_entry(row, sel - 1, SUB_ITEM_NORMAL);
    SETUP_ASSERT(s_popup == ((void*)0));
    const char16_t* const lines[] = {lang_text(sel == kEntryFactoryDefault ? kSureDefault : kSureShutdown)};
    s_popup = popup_init(lines, 1, nullptr, POPUP_QUESTION, -1);
    return 1;
  }
  return item_action(msg, row);
}

// Entering setup starts on System, with the System and Backup rows reset to not entered. Other
// rows keep their sub_selected from earlier visits.
void menumain_initfunc() {
  setstat_op_mode(OP_MODE_SETUP);
  menu_cancel_live_modes();
  s_screen.item_focus = 0;
  s_items[ROW_SYSTEM].sub_selected = 0;
  s_items[ROW_BACKUP].sub_selected = 0;
  s_popup = nullptr;
  for (int i = 0; i < kRows; ++i)
    if (kPanelY[i] != 0) s_items[i].panel_y = osg_top_margin() + kPanelY[i];
  fill_texts();
  write_syslog(SYSLOG_SETUP_START);
  skbd_send_state(SKBD_ITEM_MENU, 1);
  if (getstat_event_screen() != 0) {
    setstat_event_screen(0);
    TRACE_FAILURE(mux_update_display(1));
  }
  TRACE_FAILURE(mux_cmd_31(1));
  // The live audio is silenced while the mux redraws for setup.
  const int single = getstat_audio_single();
  const int split = getstat_audio_split();
  setstat_audio_single(-1);
  setstat_audio_split(-1);
  TRACE_FAILURE(mux_refresh_display());
  setstat_audio_single(single);
  setstat_audio_split(split);
}

// Rerun on return from a sub-screen, so a language changed there shows at once.
void menumain_enterfunc() { fill_texts(); }

void menumain_exitfunc() { skbd_send_state(SKBD_ITEM_MENU, 0); }

}  // namespace

menu_desc* get_menumain_menu() { return &s_screen; }

// sub_selected 0 means the row is not entered, and k > 0 means entry k - 1 has focus. A return of
// 0 lets menumain_action go on to move the focus or leave setup.
int item_action(dvr_message* msg, menu_item* row) {
  const bool entered = row->sub_selected > 0;
  const int n = row->sub_selected - 1;
  switch (msg->id) {
    case msg_key_menu:
    case msg_key_left:
      if (!entered) return 0;
      draw_entry(row, n, SUB_ITEM_NORMAL);
      row->sub_selected = 0;
      draw_row(row, MENU_ITEM_FOCUSED);
      return 1;
    case msg_key_right:
    case msg_key_enter:
      if (!entered) {
        // A row without a sub-list does not take the key, so RIGHT or ENTER falls through to
        // menumain_action.
        if (row->sub_texts == nullptr || row->sub_count == 0) return 0;
        draw_entry(row, 0, SUB_ITEM_FOCUSED);
        row->sub_selected = 1;
        draw_row(row, MENU_ITEM_ENTERED);
        return 1;
      }
      if (is_key(msg, msg_key_enter) && row->sub_screens != nullptr) {
        const menu_getter g = row->sub_screens[n];
        if (g != nullptr) menu_change(g());
      }
      return 1;
    case msg_key_up:
    case msg_key_down: {
      if (!entered) return 0;
      const int count = row->sub_count;
      // Up adds count - 1 to wrap: from entry 0 of 3, (0 + 2) % 3 = 2.
      const int next = (n + (is_key(msg, msg_key_up) ? count - 1 : 1)) % count;
      draw_entry(row, n, SUB_ITEM_NORMAL);
      row->sub_selected = static_cast<int16_t>(next + 1);
      draw_entry(row, next, SUB_ITEM_FOCUSED);
      return 1;
    }
    default:
      return 0;
  }
}

// Dispatch runs in order: the focused row's handler first (so MENU inside a sub-list only leaves
// the sub-list), then a focus step from menu_item_step, and last MENU, which leaves setup.
int menumain_action(dvr_message* msg) {
  if (msg == nullptr) return 0;
  menu_item* row = &s_items[s_screen.item_focus];
  if (row->handler != nullptr) {
    const int used = row->handler(msg, row);
    if (used != 0) return used;
  }
  if (const int step = menu_item_step(msg); step != 0) {
    move_focus(step);
    return 1;
  }
  if (msg->id != msg_key_menu) return 0;
  leave_setup();
  return 1;
}

// ---- tests ----

bool menumain_confirm_open() { return s_popup != nullptr; }

void menumain_set_direct(int row, menu_getter getter) {
  // Rows outside 0-7 are ignored.
  if (row >= 0 && row < kRows) s_direct[row] = getter;
}

void menumain_set_reboot_popup(menu_getter getter) {
  // A null getter restores the real reboot popup.
  s_reboot_popup = getter != nullptr ? getter : get_reboot_popup_menu;
}
