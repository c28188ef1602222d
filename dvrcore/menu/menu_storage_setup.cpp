// The Storage Setup screen (menu_storage_setup.h): the device table, the
// disk-end table and the OK and Cancel buttons, each a focus area of its
// own; the erase confirmation, the pause of the whole recorder and the
// detached erase thread.
#include "menu_storage_setup.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "log_sys.h"
#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysconf_file.h"
#include "main_sysconf_update.h"
#include "main_sysstat.h"
#include "menu_page.h"
#include "menu_setup.h"
#include "menu_storage_setup_testing.h"
#include "menu_widget.h"
#include "mid_fman_hdd.h"
#include "mid_fman_storage_api.h"
#include "mid_osg_bmp.h"
#include "mid_osg_popup.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"
#include "mid_storage_main.h"
#include "mid_util_string.h"
#include "plat_clock.h"
#include "plat_thread.h"
#include "rec_avwriter.h"

namespace {

// ---- geometry ----
constexpr int kCellMargin = 10;
constexpr int kDeviceColumns = 5;
constexpr int kDeviceWidths[kDeviceColumns - 1] = {130, 55, 180, 75};  // Device, No, Used/Total, Erase
constexpr int kUsageSpare = 504;                                       // Usage: usable width minus this
constexpr int kUsageSpareWide = 584;
constexpr int kTitleRow = 0;
constexpr int kHeaderRow = 1;
constexpr int kFirstDeviceRow = 2;
constexpr int kColErase = 3;
constexpr int kColUsage = 4;
constexpr int kUsageDropdownX = 440;  // the Usage cell's x in the table
constexpr int kCheckDx = 5;           // the tick: cell x + margin + 5
constexpr int kCheckDy = 7;           // and 7 lines below the row top
constexpr int kCheckNo = 80;          // "check_no.bmp"
constexpr int kCheckYes = 81;         // "check_yes.bmp"

constexpr int kDiskEndBelow = 217;
constexpr int kDiskEndRows = 2;
constexpr int kRowMode = 0;
constexpr int kRowBeep = 1;
constexpr int kLabelWidth = 300;
constexpr int kValueSpare = 364;  // the value cell: usable width minus this
constexpr int kValueSpareWide = 444;
constexpr int kValueColumn = 1;

constexpr uint32_t kTitleState = cell_state(2, 0);
constexpr uint32_t kLabelState = cell_state(1, 0);
constexpr uint32_t kValueState = cell_state(0, 1);
constexpr uint32_t kPaleState = cell_state(0, 0);
constexpr int kPaleText = 0;

constexpr int kButtonOk = 0;
constexpr int kButtonCancel = 1;
constexpr int kOkX = -244;
constexpr int kOkXWide = -284;
constexpr int kCancelX = -128;
constexpr int kCancelXWide = -168;

// Disk-end values.
constexpr int kModeStop = 0;
constexpr int kModeOverwrite = 1;
constexpr int kBeepOff = 0;

// The change announced: m_system, its disk page.
constexpr int kMenuUpdatePage = 7;
// msg_system_pause's p1 for a storage change.
constexpr uintptr_t kPauseStorage = 2;

// ---- texts ----
const lang_text_row kTitle = lang_same_text(u"Storage Setup");
const lang_text_row kDeviceInfo = lang_same_text(u"Device Information");
const char16_t* const kHeaderTexts[kDeviceColumns] = {u"Device", u"No", u"Used/Total", u"Erase", u"Usage"};
const lang_list_row kHeaders = lang_same_list(kHeaderTexts);
const lang_text_row kAta = lang_same_text(u"ATA");
const lang_text_row kUsb = lang_same_text(u"USB");
const lang_text_row kUsbMemory = lang_same_text(u"USB Memory");
const char16_t* const kUsageTexts[4] = {u"None", u"Internal", u"Backup", u"Extended"};
const lang_list_row kUsages = lang_same_list(kUsageTexts);
const char16_t* const kUsageChoices[2] = {u"Backup", u"Extended"};
const lang_list_row kUsageChoiceList = lang_same_list(kUsageChoices);
const char16_t* const kDiskEndLabels[kDiskEndRows] = {u"Disk End Mode", u"Disk End Beep"};
const lang_list_row kDiskEndLabelList = lang_same_list(kDiskEndLabels);
const char16_t* const kModeTexts[2] = {u"Stop", u"OverWrite"};
const lang_list_row kModes = lang_same_list(kModeTexts);
const char16_t* const kBeepTexts[2] = {u"Off", u"On"};
const lang_list_row kBeeps = lang_same_list(kBeepTexts);
const lang_text_row kSearching = lang_same_text(u"Now searching device...");
const lang_text_row kAsk1 = lang_same_text(u"If Recording is running,");
const lang_text_row kAsk2 = lang_same_text(u"Recording will be stopped");
const lang_text_row kAskOne = lang_same_text(u"Sure to erase this device?");
const lang_text_row kAskMany = lang_same_text(u"Sure to erase these devices?");
const lang_text_row kErasing = lang_same_text(u"Now erasing device...");
const lang_text_row kFinished = lang_same_text(u"Erasing finished.");
const lang_text_row kFailed = lang_same_text(u"Erasing failed.");

int real_write_syslog(int code, int arg) { return write_syslog(code, arg); }
const storage_setup_services kRealServices = {get_stoinfo, apply_storage_setup, close_record_files, real_write_syslog};
const storage_setup_services* s_services = &kRealServices;

// ---- state ----
stoinfo s_sidev = {};
int s_types = 0;
// Per device type: the Erase tick, the usage as read and as edited.
struct hddis_rec {
  int erase[STORAGE_TYPES];
  int usage_read[STORAGE_TYPES];
  int usage_edited[STORAGE_TYPES];
};
hddis_rec s_hddis = {};
int s_disk_end_mode = kModeOverwrite;
int s_disk_end_beep = kBeepOff;
int s_focus = STORAGE_FOCUS_BUTTONS;
int s_button = kButtonOk;
popup_rec* s_popup = nullptr;
int s_popup_state = STORAGE_POPUP_NONE;
dropdown_rec* s_dropdown = nullptr;
bool s_erase_running = false;
int s_threads_started = 0;
// The pause being waited for (0: none); its time-out thread posts only
// while this still holds its number.
std::atomic<uint32_t> s_waiting_pause{0};
uint32_t s_pause_count = 0;
const char16_t* s_last_lines[3] = {};
int s_last_kind = -1;

// Texts of the device rows.
char16_t s_num_text[STORAGE_TYPES][2] = {};
char16_t s_size_text[STORAGE_TYPES][32] = {};

// ---- tables ----
cell_rec s_title_cell = {};
cell_rec* s_title_ptrs[2] = {};
cell_rec s_dev_cells[kFirstDeviceRow + STORAGE_TYPES][kDeviceColumns] = {};
cell_rec* s_dev_ptrs[kFirstDeviceRow + STORAGE_TYPES][kDeviceColumns + 1] = {};
row_rec s_dev_rows[kFirstDeviceRow + STORAGE_TYPES] = {};
row_rec* s_dev_row_ptrs[kFirstDeviceRow + STORAGE_TYPES + 1] = {};
cell_rec s_end_cells[kDiskEndRows][2] = {};
cell_rec* s_end_ptrs[kDiskEndRows][3] = {};
row_rec s_end_rows[kDiskEndRows] = {};
row_rec* s_end_row_ptrs[kDiskEndRows + 1] = {};

int table1_action(dvr_message* msg);
int table2_action(dvr_message* msg);
table_rec s_table1 = {};
table_rec s_table2 = {};
table_rec* s_tables[] = {&s_table1, &s_table2, nullptr};
button_rec s_buttons[2] = {};

void storage_initfunc();
void storage_nothing() {}
int storage_action(dvr_message* msg);
void storage_draw();

menu_desc s_screen = make_menu()
                         .page_bitmap(0)
                         .title_icon(SETUP_ICON_SYSTEM)
                         .tables(s_tables)
                         .buttons(s_buttons, 2)
                         .initfunc(storage_initfunc)
                         .enterfunc(storage_nothing)
                         .exitfunc(storage_nothing)
                         .action(storage_action)
                         .draw(storage_draw);

bool is_key(const dvr_message* msg, uint32_t id) { return msg->id == id; }

// ---- the device types ----

bool is_usb_disk(int type) {
  const stoinfo_row& r = s_sidev.row[type];
  return r.bus == STORAGE_BUS_USB && r.kind == STORAGE_KIND_USB_HDD;
}

const char16_t* device_text(int type) {
  const stoinfo_row& r = s_sidev.row[type];
  if (r.bus != STORAGE_BUS_USB) return lang_text(kAta);
  return r.kind == STORAGE_KIND_USB_MEM ? lang_text(kUsbMemory) : lang_text(kUsb);
}

const char16_t* usage_text(int usage) {
  const int i = usage >= INTER_USAGE && usage <= EXTER_USAGE ? usage : 0;
  return lang_list(kUsages)[i];
}

int last_device_row() { return kFirstDeviceRow + s_types - 1; }

// ---- building the tables ----

void set_row(row_rec* row, cell_rec** ptrs, cell_rec* cells, int count) {
  for (int i = 0; i < count; ++i) ptrs[i] = &cells[i];
  ptrs[count] = nullptr;
  *row = row_rec{ptrs, nullptr, nullptr};
}

void build_device_table() {
  const int usable = osg_usable_width();
  const bool wide = setup_wide();
  s_title_cell = cell_rec{kCellMargin, setup_table_width(), kTitleState};
  s_title_ptrs[0] = &s_title_cell;
  s_title_ptrs[1] = nullptr;
  s_dev_rows[kTitleRow] = row_rec{s_title_ptrs, nullptr, nullptr};
  const int usage_width = usable - (wide ? kUsageSpareWide : kUsageSpare);
  for (int r = kHeaderRow; r < kFirstDeviceRow + STORAGE_TYPES; ++r) {
    const int type = r - kFirstDeviceRow;
    const bool active = r == kHeaderRow || (type < s_types && is_usb_disk(type));
    const uint32_t text_state = r == kHeaderRow ? kLabelState : kValueState;
    for (int c = 0; c < kDeviceColumns; ++c) {
      const int width = c < kDeviceColumns - 1 ? kDeviceWidths[c] : usage_width;
      const bool choice = c == kColErase || c == kColUsage;
      s_dev_cells[r][c] = cell_rec{kCellMargin, width, choice && !active ? kPaleState : text_state};
    }
    set_row(&s_dev_rows[r], s_dev_ptrs[r], s_dev_cells[r], kDeviceColumns);
  }
  const int rows = kFirstDeviceRow + s_types;
  for (int r = 0; r < rows; ++r) s_dev_row_ptrs[r] = &s_dev_rows[r];
  s_dev_row_ptrs[rows] = nullptr;
  s_table1 = table_rec{setup_table_x(), setup_table_y(), rows, 0, s_dev_row_ptrs, rows, table1_action, nullptr};
}

void build_disk_end_table() {
  const int value = osg_usable_width() - (setup_wide() ? kValueSpareWide : kValueSpare);
  for (int r = 0; r < kDiskEndRows; ++r) {
    s_end_cells[r][0] = cell_rec{kCellMargin, kLabelWidth, kLabelState};
    s_end_cells[r][1] = cell_rec{kCellMargin, value, kValueState};
    set_row(&s_end_rows[r], s_end_ptrs[r], s_end_cells[r], 2);
    s_end_row_ptrs[r] = &s_end_rows[r];
  }
  s_end_row_ptrs[kDiskEndRows] = nullptr;
  s_table2 = table_rec{
      s_table1.x, s_table1.y + kDiskEndBelow, kDiskEndRows, 0, s_end_row_ptrs, kDiskEndRows, table2_action, nullptr};
}

// ---- drawing ----

int cell_x(const table_rec* t, int row, int column) {
  int x = t->x;
  for (int c = 0; c < column; ++c) x += t->rows[row]->cells[c]->width;
  return x;
}

void draw_text_cell(table_rec* t, int row, int column, const char16_t* text, int text_state, int focused) {
  menu_draw_cell(cell_x(t, row, column), t->y, row, t->rows[row]->cells[column], text, text_state, CELL_DRAW_ALL,
                 focused);
}

void draw_check(int row, int focused) {
  const int x = cell_x(&s_table1, row, kColErase);
  const cell_rec* cell = s_table1.rows[row]->cells[kColErase];
  menu_draw_cell(x, s_table1.y, row, cell, nullptr, -1, CELL_DRAW_FILL, focused);
  const int type = row - kFirstDeviceRow;
  draw_cached_bmp(x + cell->margin + kCheckDx, s_table1.y + MENU_ROW_PITCH * row + kCheckDy,
                  s_hddis.erase[type] != 0 ? kCheckYes : kCheckNo);
}

// A device row; with `focused` its cur_col cell is focused.
void draw_device_row(int row, int focused) {
  const int type = row - kFirstDeviceRow;
  const int col = focused ? s_table1.cur_col : -1;
  draw_text_cell(&s_table1, row, 0, device_text(type), -1, col == 0);
  draw_text_cell(&s_table1, row, 1, s_num_text[type], -1, col == 1);
  draw_text_cell(&s_table1, row, 2, s_size_text[type], -1, col == 2);
  draw_check(row, col == kColErase);
  draw_text_cell(&s_table1, row, kColUsage, usage_text(s_hddis.usage_edited[type]), -1, col == kColUsage);
}

void draw_device_table() {
  draw_text_cell(&s_table1, kTitleRow, 0, lang_text(kDeviceInfo), -1, 0);
  for (int c = 0; c < kDeviceColumns; ++c) draw_text_cell(&s_table1, kHeaderRow, c, lang_list(kHeaders)[c], -1, 0);
  for (int r = kFirstDeviceRow; r <= last_device_row(); ++r)
    draw_device_row(r, s_focus == STORAGE_FOCUS_DEVICES && r == s_table1.cur_row);
}

void draw_end_row(int row, int focused) {
  draw_text_cell(&s_table2, row, 0, lang_list(kDiskEndLabelList)[row], -1, 0);
  const char16_t* text = row == kRowMode ? lang_list(kModes)[s_disk_end_mode != 0 ? 1 : 0]
                                         : lang_list(kBeeps)[s_disk_end_beep != 0 ? 1 : 0];
  const int state = row == kRowBeep && s_disk_end_mode == kModeOverwrite ? kPaleText : -1;
  draw_text_cell(&s_table2, row, kValueColumn, text, state, focused);
}

void draw_disk_end_table() {
  for (int r = 0; r < kDiskEndRows; ++r) draw_end_row(r, s_focus == STORAGE_FOCUS_DISK_END && r == s_table2.cur_row);
}

void draw_button(int index, int focused) { menu_draw_button(&s_buttons[index], focused); }

// ---- focus ----

void focus_buttons() {
  s_focus = STORAGE_FOCUS_BUTTONS;
  s_button = kButtonOk;
  s_table1.cur_row = s_table1.row_count;
  s_table2.cur_row = s_table2.row_count;
  draw_button(kButtonOk, 1);
}

void focus_device_row(int row) {
  s_focus = STORAGE_FOCUS_DEVICES;
  s_table1.cur_row = row;
  s_table1.cur_col = kColErase;
  draw_device_row(row, 1);
}

void focus_end_row(int row) {
  s_focus = STORAGE_FOCUS_DISK_END;
  s_table2.cur_row = row;
  s_table2.cur_col = kValueColumn;
  draw_disk_end_table();
}

// ---- popups ----

void open_popup(const char16_t* const* lines, int count, int kind) {
  SETUP_ASSERT(s_popup == ((void*)0));
  for (int i = 0; i < 3; ++i) s_last_lines[i] = i < count ? lines[i] : nullptr;
  s_last_kind = kind;
  s_popup = popup_init(lines, count, nullptr, kind, -1);
}

void close_popup() {
  if (s_popup != nullptr) popup_close(s_popup);
  s_popup = nullptr;
}

void show_one(const lang_text_row& text, int kind) {
  const char16_t* lines[] = {lang_text(text)};
  open_popup(lines, 1, kind);
}

// ---- the erase ----

void storage_erase_thread() {
  plat_set_thread_name("storage_erase");
  int ticked[STORAGE_TYPES];
  std::memcpy(ticked, s_hddis.erase, sizeof ticked);
  const uint32_t failed =
      s_services->apply(s_hddis.usage_read, s_hddis.usage_edited, s_hddis.erase, &s_sidev, STORAGE_TYPES);
  const int result = (failed & ((1u << STORAGE_TYPES) - 1)) != 0 ? -1 : 0;
  // One log entry per kind of device done, in this order.
  struct kind_log {
    uint32_t bus, kind;
    int code;
  };
  const kind_log kLogs[] = {{STORAGE_BUS_IDE, STORAGE_KIND_USB_HDD, SYSLOG_HDD_ERASE},
                            {STORAGE_BUS_USB, STORAGE_KIND_USB_HDD, SYSLOG_USB_HDD_ERASE},
                            {STORAGE_BUS_USB, STORAGE_KIND_USB_MEM, SYSLOG_USB_MEMORY_ERASE}};
  for (const kind_log& k : kLogs) {
    for (int t = 0; t < STORAGE_TYPES; ++t) {
      const stoinfo_row& r = s_sidev.row[t];
      const bool done = ticked[t] != 0 || s_hddis.usage_read[t] != s_hddis.usage_edited[t];
      if (!done || (failed & (1u << t)) != 0 || r.bus != k.bus || r.kind != k.kind) continue;
      s_services->write_syslog(k.code, 0);
      break;
    }
  }
  send_message(msg_format_end, static_cast<uintptr_t>(static_cast<intptr_t>(result)), 0, 0, 1);
}

// Sleeps the bound on the board's clock; posts the time-out only while the
// pause `number` still waits for its answers.
void pause_timeout_thread(uint32_t number) {
  plat_set_thread_name("storage_pause");
  plat_sleep(STORAGE_PAUSE_TIMEOUT_S);
  if (s_waiting_pause.load() == number) send_message(msg_system_timeout, number, 0, 0, 1);
}

void show_result(bool ok) {
  close_popup();
  show_one(ok ? kFinished : kFailed, ok ? POPUP_INFO : POPUP_WARNING);
  s_popup_state = STORAGE_POPUP_RESULT;
}

void start_pause() {
  show_one(kErasing, POPUP_MESSAGE);
  s_popup_state = STORAGE_POPUP_ERASING;
  stat_word* ack = getstat_pause_ack_ptr();
  for (int i = 0; i < PAUSE_ACK_COUNT; ++i) ack[i].store(0);
  const uint32_t number = ++s_pause_count == 0 ? ++s_pause_count : s_pause_count;
  s_waiting_pause.store(number);
  // The time-out comes first: without it an unanswered pause would hold
  // the system for ever, so nothing is paused when it cannot start.
  if (const int rc = plat_start_detached([number] { pause_timeout_thread(number); }); rc != 0) {
    std::fprintf(stderr, "%s: no thread for the pause time-out (%s): nothing erased\n", __func__, std::strerror(rc));
    s_waiting_pause.store(0);
    show_result(false);
    return;
  }
  send_message(msg_system_pause, kPauseStorage, 0, 0, 1);
}

bool pauses_all_answered() {
  const stat_word* ack = getstat_pause_ack_ptr();
  for (int i = 0; i < PAUSE_ACK_COUNT; ++i)
    if (ack[i].load() != 1) return false;
  return true;
}

// The erase is over (or could not begin): the system goes on, the popup
// tells how it went.
void end_erase(bool ok) {
  s_erase_running = false;
  send_message(msg_system_resume, 0, 0, 0, 1);
  show_result(ok);
}

void erasing_message(const dvr_message* msg) {
  if (msg->id == msg_sub_system_paused) {
    const uintptr_t sub = msg->p1;
    std::fprintf(stderr, "[%s]%d:SYSTEM PAUSED (%d)\n", __func__, __LINE__, static_cast<int>(sub));
    if (sub >= PAUSE_ACK_COUNT) return;  // an unknown sub-system's answer
    getstat_pause_ack_ptr()[sub].store(1);
    if (!pauses_all_answered() || s_erase_running) return;
    s_waiting_pause.store(0);
    s_erase_running = true;
    if (s_services->close_record_files() != 0) std::fprintf(stderr, "%s: record files not closed\n", __func__);
    ++s_threads_started;
    if (const int rc = plat_start_detached(storage_erase_thread); rc != 0) {
      std::fprintf(stderr, "%s: no thread for the erase (%s)\n", __func__, std::strerror(rc));
      --s_threads_started;
      end_erase(false);
    }
  } else if (msg->id == msg_format_end) {
    if (s_erase_running) end_erase(static_cast<intptr_t>(msg->p1) >= 0);
  } else if (msg->id == msg_system_timeout) {
    // Only this screen's pause, and only before the erase started.
    if (s_erase_running || msg->p1 == 0 || msg->p1 != s_waiting_pause.load()) return;
    std::fprintf(stderr, "%s: the pause was not answered in %u s: nothing erased\n", __func__, STORAGE_PAUSE_TIMEOUT_S);
    s_waiting_pause.store(0);
    send_message(msg_system_resume, 0, 0, 0, 1);
    show_result(false);
  }
}

int erase_popup_proc(dvr_message* msg) {
  SETUP_ASSERT(s_popup);
  const int used = popup_key(s_popup, msg);
  switch (s_popup_state) {
    case STORAGE_POPUP_CONFIRM:
      if (used == 0) break;
      if (is_key(msg, msg_key_enter)) {
        const int answer = popup_close(s_popup);
        s_popup = nullptr;
        s_popup_state = STORAGE_POPUP_NONE;
        if (answer == 0) start_pause();
      } else if (is_key(msg, msg_key_menu)) {
        close_popup();
        s_popup_state = STORAGE_POPUP_NONE;
      }
      break;
    case STORAGE_POPUP_ERASING:
      erasing_message(msg);
      break;
    case STORAGE_POPUP_RESULT:
      if (used != 0 && is_menu_or_enter_msg(msg)) {
        close_popup();
        s_popup_state = STORAGE_POPUP_NONE;
        menu_back();
      }
      break;
    default:
      break;
  }
  return 1;
}

void start_erase() {
  int ticks = 0;
  for (int t = 0; t < STORAGE_TYPES; ++t) ticks += s_hddis.erase[t] != 0 ? 1 : 0;
  const char16_t* lines[3] = {lang_text(kAsk1), lang_text(kAsk2), lang_text(ticks == 1 ? kAskOne : kAskMany)};
  // Only a usage changed: the singular question (nothing is ticked).
  if (ticks == 0) lines[2] = lang_text(kAskOne);
  open_popup(lines, 3, POPUP_QUESTION);
  s_popup_state = STORAGE_POPUP_CONFIRM;
}

void ok_button_proc() {
  system_conf* sys = getconf_system_ptr();
  disk_mode_conf& conf = sys->m_disk_mode;
  if (conf.disk_end_mode != s_disk_end_mode || conf.disk_end_beep != s_disk_end_beep) {
    if (conf.disk_end_mode != s_disk_end_mode) setstat_hdd_full(0);
    conf.disk_end_mode = s_disk_end_mode;
    conf.disk_end_beep = s_disk_end_beep;
    send_message_menu_update(CONF_FROM_SETUP, CONF_MENU_SYSTEM, kMenuUpdatePage);
    if (save_sysconf() != 0) std::fprintf(stderr, "%s: settings not saved\n", __func__);
  }
  int change = 0;
  for (int t = 0; t < STORAGE_TYPES; ++t) {
    std::fprintf(stderr, "%s[%d] s_hddis.erase[%d]\n", __func__, __LINE__, s_hddis.erase[t]);
    if (s_hddis.erase[t] != 0) change = 1;
  }
  std::fprintf(stderr, "%s check_erase : change=%d \n", __func__, change);
  for (int t = 0; t < STORAGE_TYPES; ++t)
    if (s_hddis.usage_read[t] != s_hddis.usage_edited[t]) change = 1;
  std::fprintf(stderr, "%s check_erase and check_usage : change=%d \n", __func__, change);
  if (change != 0)
    start_erase();
  else
    menu_back();
}

// ---- keys ----

void buttons_key(dvr_message* msg) {
  switch (msg->id) {
    case msg_key_left:
    case msg_key_right:
      draw_button(s_button, 0);
      s_button = s_button == kButtonOk ? kButtonCancel : kButtonOk;
      draw_button(s_button, 1);
      break;
    case msg_key_enter:
      if (s_button == kButtonCancel)
        menu_back();
      else
        ok_button_proc();
      break;
    case msg_key_down:
      draw_button(s_button, 0);
      if (s_types > 0)
        focus_device_row(kFirstDeviceRow);
      else
        focus_end_row(kRowMode);
      break;
    case msg_key_up:
      draw_button(s_button, 0);
      focus_end_row(s_disk_end_mode == kModeStop ? kRowBeep : kRowMode);
      break;
    default:
      break;
  }
}

void storage_initfunc() {
  std::fprintf(stderr, "\n%s[%d] s_sidev.devinfo[0].num_dev=%d \n", __func__, __LINE__,
               static_cast<int>(s_sidev.row[0].num_dev));
  const disk_mode_conf& conf = getconf_system_ptr()->m_disk_mode;
  s_disk_end_mode = conf.disk_end_mode;
  s_disk_end_beep = conf.disk_end_beep;
  SETUP_ASSERT(s_popup == ((void*)0));
  show_one(kSearching, POPUP_MESSAGE);
  if (s_services->get_stoinfo(&s_sidev) < 0) std::memset(&s_sidev, 0, sizeof s_sidev);
  s_types = static_cast<int>(s_sidev.count);
  if (s_sidev.count > static_cast<uint32_t>(STORAGE_TYPES)) {
    std::fprintf(stderr, "%s():num_dev_type(%d) > 3\n", __func__, static_cast<int>(s_sidev.count));
    // None is taken: an empty table, and nothing for the erase to act on.
    std::memset(&s_sidev, 0, sizeof s_sidev);
    s_types = 0;
  }
  s_hddis = hddis_rec{};
  for (int t = 0; t < s_types; ++t) {
    s_hddis.usage_read[t] = static_cast<int>(s_sidev.row[t].usage);
    s_hddis.usage_edited[t] = s_hddis.usage_read[t];
    s_num_text[t][0] = static_cast<char16_t>(u'0' + s_sidev.row[t].num_dev % 10);
    s_num_text[t][1] = 0;
    char size[32] = {};
    midstr_normalized_size(static_cast<int64_t>(s_sidev.row[t].used), static_cast<int64_t>(s_sidev.row[t].total), size);
    wstr_from_str(s_size_text[t], sizeof s_size_text[t] / sizeof s_size_text[t][0], size);
  }
  s_popup_state = STORAGE_POPUP_NONE;
  s_dropdown = nullptr;
  s_erase_running = false;
  s_threads_started = 0;
  s_screen.title = lang_text(kTitle);
  setup_place_buttons(s_buttons, 2);
  const int right = osg_left_margin() + osg_usable_width();
  s_buttons[kButtonOk].x = right + (setup_wide() ? kOkXWide : kOkX);
  s_buttons[kButtonCancel].x = right + (setup_wide() ? kCancelXWide : kCancelX);
  build_device_table();
  build_disk_end_table();
  s_focus = STORAGE_FOCUS_BUTTONS;
  s_button = kButtonOk;
  s_table1.cur_row = s_table1.row_count;
  s_table2.cur_row = s_table2.row_count;
  close_popup();
}

int storage_action(dvr_message* msg) {
  if (msg == nullptr) return 1;
  if (s_popup == nullptr && s_dropdown == nullptr && is_key(msg, msg_key_menu)) {
    menu_back();
    return 1;
  }
  if (s_popup != nullptr) {
    erase_popup_proc(msg);
    return 1;
  }
  switch (s_focus) {
    case STORAGE_FOCUS_DEVICES: {
      const int r = table1_action(msg);
      if (r == -1) {
        draw_device_row(s_table1.cur_row, 0);
        s_table1.cur_row = s_table1.row_count;
        focus_end_row(kRowMode);
      } else if (r == 1) {
        draw_device_row(s_table1.cur_row, 0);
        focus_buttons();
      }
      break;
    }
    case STORAGE_FOCUS_DISK_END: {
      const int r = table2_action(msg);
      if (r == 0) break;
      const int row = s_table2.cur_row;
      s_table2.cur_row = s_table2.row_count;
      draw_end_row(row, 0);
      if (r == 1 && s_sidev.row[0].num_dev != 0 && s_types > 0)
        focus_device_row(last_device_row());
      else
        focus_buttons();
      break;
    }
    default:
      buttons_key(msg);
      break;
  }
  return 1;
}

void storage_draw() {
  table_draw_rows(&s_table2);
  draw_device_table();
  draw_disk_end_table();
  if (s_focus == STORAGE_FOCUS_BUTTONS) draw_button(s_button, 1);
}

// Moves the device table's focus to `row` (the old row redrawn plain).
void move_device_row(int row) {
  draw_device_row(s_table1.cur_row, 0);
  s_table1.cur_row = row;
  if (!is_usb_disk(row - kFirstDeviceRow)) s_table1.cur_col = kColErase;
  draw_device_row(row, 1);
}

int table1_action(dvr_message* msg) {
  const int row = s_table1.cur_row;
  const int type = row - kFirstDeviceRow;
  switch (msg->id) {
    case msg_key_menu:
      if (s_dropdown != nullptr) {
        dropdown_close(s_dropdown);
        s_dropdown = nullptr;
        draw_device_row(row, 1);
      }
      return 0;
    case msg_key_left:
    case msg_key_right:
      if (s_dropdown == nullptr && is_usb_disk(type)) {
        s_table1.cur_col = s_table1.cur_col == kColErase ? kColUsage : kColErase;
        draw_device_row(row, 1);
      }
      return 0;
    case msg_key_up:
      if (s_dropdown != nullptr) {
        dropdown_key(s_dropdown, msg);
        return 0;
      }
      if (row <= kFirstDeviceRow) return 1;
      move_device_row(row - 1);
      return 0;
    case msg_key_down:
      if (s_dropdown != nullptr) {
        dropdown_key(s_dropdown, msg);
        return 0;
      }
      if (row >= last_device_row()) return -1;
      move_device_row(row + 1);
      return 0;
    case msg_key_enter:
      if (s_table1.cur_col == kColErase) {
        s_hddis.erase[type] = s_hddis.erase[type] != 0 ? 0 : 1;
        draw_device_row(row, 1);
      } else if (s_dropdown != nullptr) {
        s_hddis.usage_edited[type] = dropdown_get_selected(s_dropdown) + BACKUP_USAGE;
        dropdown_close(s_dropdown);
        s_dropdown = nullptr;
        draw_device_row(row, 1);
      } else if (is_usb_disk(type)) {
        SETUP_ASSERT(s_dropdown == ((void*)0));
        const int usage = s_hddis.usage_edited[type];
        const int selected = usage < BACKUP_USAGE ? 0 : usage - BACKUP_USAGE;
        s_dropdown =
            dropdown_open(s_table1.x + kUsageDropdownX, s_table1.y + row * MENU_ROW_PITCH,
                          s_table1.rows[row]->cells[kColUsage]->width, lang_list(kUsageChoiceList), 2, selected);
      }
      return 0;
    default:
      return 0;
  }
}

int table2_action(dvr_message* msg) {
  const int row = s_table2.cur_row;
  switch (msg->id) {
    case msg_key_menu:
      if (s_dropdown != nullptr) {
        dropdown_close(s_dropdown);
        s_dropdown = nullptr;
        draw_end_row(row, 1);
      }
      return 0;
    case msg_key_up:
      if (s_dropdown != nullptr) {
        dropdown_key(s_dropdown, msg);
        return 0;
      }
      if (row == kRowMode) return 1;
      draw_end_row(row, 0);
      s_table2.cur_row = row - 1;
      draw_end_row(row - 1, 1);
      return 0;
    case msg_key_down:
      if (s_dropdown != nullptr) {
        dropdown_key(s_dropdown, msg);
        return 0;
      }
      if (row == kDiskEndRows - 1 || s_disk_end_mode != kModeStop) return -1;
      draw_end_row(row, 0);
      s_table2.cur_row = row + 1;
      draw_end_row(row + 1, 1);
      return 0;
    case msg_key_enter:
      if (s_dropdown != nullptr) {
        const int selected = dropdown_get_selected(s_dropdown);
        dropdown_close(s_dropdown);
        s_dropdown = nullptr;
        if (row == kRowMode) {
          s_disk_end_mode = selected;
          if (s_disk_end_mode == kModeOverwrite) s_disk_end_beep = kBeepOff;
          draw_end_row(kRowBeep, 0);
        } else {
          s_disk_end_beep = selected;
        }
        draw_end_row(row, 1);
        return 0;
      }
      if (row == kRowBeep && s_disk_end_mode == kModeOverwrite) return 0;
      draw_end_row(row, 0);
      SETUP_ASSERT(s_dropdown == ((void*)0));
      s_dropdown = dropdown_open(s_table2.x + kLabelWidth, s_table2.y + row * MENU_ROW_PITCH,
                                 s_table2.rows[row]->cells[kValueColumn]->width,
                                 row == kRowMode ? lang_list(kModes) : lang_list(kBeeps), 2,
                                 row == kRowMode ? s_disk_end_mode : s_disk_end_beep);
      return 0;
    default:
      return 0;
  }
}

}  // namespace

menu_desc* get_storage_menu() { return &s_screen; }

// ---- tests ----

void storage_setup_set_services(const storage_setup_services* services) {
  s_services = services != nullptr ? services : &kRealServices;
}

storage_setup_state storage_setup_get_state() {
  storage_setup_state st{};
  st.types = s_types;
  st.focus = s_focus;
  st.button = s_button;
  st.device_row = s_table1.cur_row;
  st.device_col = s_table1.cur_col;
  st.end_row = s_table2.cur_row;
  st.disk_end_mode = s_disk_end_mode;
  st.disk_end_beep = s_disk_end_beep;
  for (int t = 0; t < STORAGE_TYPES; ++t) {
    st.erase[t] = s_hddis.erase[t];
    st.usage_read[t] = s_hddis.usage_read[t];
    st.usage_edited[t] = s_hddis.usage_edited[t];
  }
  st.dropdown = s_dropdown != nullptr;
  st.popup_state = s_popup_state;
  st.popup = s_popup != nullptr;
  st.erase_running = s_erase_running;
  st.threads_started = s_threads_started;
  for (int i = 0; i < 3; ++i) st.last_lines[i] = s_last_lines[i];
  st.last_kind = s_last_kind;
  return st;
}
