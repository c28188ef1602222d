// The Storage Setup screen (menu_storage_setup.h) on the setup kit: the
// device table (a row per device type found) and the disk-end table as two
// tables of one setup table over a copy of m_disk_mode, the Erase ticks and
// edited usages; the erase confirmation, the pause of the whole recorder and
// the detached erase thread.
#include "menu_storage_setup.h"
#include "menu_storage_setup_testing.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "log_sys.h"
#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysconf_file.h"
#include "main_sysconf_update.h"
#include "main_sysstat.h"
#include "menu_setup.h"
#include "mid_fman_hdd.h"
#include "mid_fman_storage_api.h"
#include "mid_osg_popup.h"
#include "mid_osg_tvia.h"
#include "mid_storage_main.h"
#include "mid_util_string.h"
#include "plat_clock.h"
#include "plat_thread.h"
#include "rec_avwriter.h"

namespace {

// ---- the tables ----
enum : int { COL_DEVICE, COL_NUM, COL_SIZE, COL_ERASE, COL_USAGE };
constexpr int kTitleRow = 0;
constexpr int kFirstDeviceRow = 2;
constexpr int kDiskEndAt = 217;   // the disk-end table below the device table's y
constexpr int kLabelWidth = 300;  // the disk-end labels
constexpr int kTickX = SETUP_CELL_MARGIN + 5;
constexpr int kTickY = 7;
constexpr int kOkX = -244;  // OK: from the usable width's right end
constexpr int kOkXWide = -284;
constexpr uint32_t kTitleState = cell_state(2, 0);
constexpr uint32_t kLabelState = cell_state(1, 0);
constexpr uint32_t kPaleState = cell_state(0, 0);

// The fields: the two disk-end values, then a field per device type of the
// Erase and Usage columns (row k of the device rows shows field + k).
enum : int { F_MODE, F_BEEP, F_ERASE, F_USAGE = F_ERASE + STORAGE_TYPES };

constexpr int kModeOverwrite = 1;
constexpr int kBeepOff = 0;
constexpr uintptr_t kPauseStorage = 2;  // msg_system_pause's p1 for a storage change

// ---- texts ----
const lang_text_row kTitle = lang_same_text(u"Storage Setup");
const lang_text_row kDeviceInfo = lang_same_text(u"Device Information");
const lang_text_row kHeaders[5] = {lang_same_text(u"Device"), lang_same_text(u"No"), lang_same_text(u"Used/Total"),
                                   lang_same_text(u"Erase"), lang_same_text(u"Usage")};
const lang_text_row kAta = lang_same_text(u"ATA");
const lang_text_row kUsb = lang_same_text(u"USB");
const lang_text_row kUsbMemory = lang_same_text(u"USB Memory");
const char16_t* const kUsageTexts[4] = {u"None", u"Internal", u"Backup", u"Extended"};
const lang_list_row kUsages = lang_same_list(kUsageTexts);
const char16_t* const kUsageChoices[2] = {u"Backup", u"Extended"};
const lang_list_row kUsageChoiceList = lang_same_list(kUsageChoices);
const lang_text_row kModeLabel = lang_same_text(u"Disk End Mode");
const lang_text_row kBeepLabel = lang_same_text(u"Disk End Beep");
const char16_t* const kModeTexts[2] = {u"Stop", u"OverWrite"};
const lang_list_row kModes = lang_same_list(kModeTexts);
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
// The working copy: the disk-end settings, and per device type the Erase
// tick and the usage as edited.
struct storage_work {
  disk_mode_conf disk;
  int erase[STORAGE_TYPES];
  int usage[STORAGE_TYPES];
};
storage_work s_work;
const setup_slice kSlices[] = {SETUP_SLICE(storage_work, disk, m_system.m_disk_mode)};
stoinfo s_sidev = {};
int s_types = 0;
int s_usage_read[STORAGE_TYPES] = {};
char16_t s_num_text[STORAGE_TYPES][2] = {};
char16_t s_size_text[STORAGE_TYPES][32] = {};
// The device rows' texts: entry r on table row r (storage_init).
const char16_t* s_device_texts[kFirstDeviceRow + STORAGE_TYPES] = {};
const char16_t* s_num_texts[kFirstDeviceRow + STORAGE_TYPES] = {};
const char16_t* s_size_texts[kFirstDeviceRow + STORAGE_TYPES] = {};
const lang_list_row kDeviceTexts = lang_same_list(s_device_texts);
const lang_list_row kNumTexts = lang_same_list(s_num_texts);
const lang_list_row kSizeTexts = lang_same_list(s_size_texts);
bool s_erase_running = false;
int s_threads_started = 0;
// The pause being waited for (0: none); its time-out thread posts only
// while this still holds its number.
std::atomic<uint32_t> s_waiting_pause{0};
uint32_t s_pause_count = 0;
const char16_t* s_last_lines[3] = {};
int s_last_kind = -1;

constexpr uint16_t type_at(size_t array, int type) { return uint16_t(array + sizeof(int) * size_t(type)); }
constexpr setup_field erase_field(int type) {
  return setup_tick_field(type_at(offsetof(storage_work, erase), type), sizeof(int), kTickX, kTickY);
}
constexpr setup_field usage_field(int type) {
  return setup_base(setup_list_field(type_at(offsetof(storage_work, usage), type), sizeof(int), &kUsageChoiceList, 2),
                    BACKUP_USAGE);
}
static_assert(STORAGE_TYPES == 3, "a field per device type");
const setup_field kFields[] = {
    setup_list_field(SETUP_AT(storage_work, disk.disk_end_mode), &kModes, 2, SETUP_BEFORE_PLAIN),
    setup_list_field(SETUP_AT(storage_work, disk.disk_end_beep), &setup_off_on_texts, SETUP_OFF_ON_COUNT,
                     SETUP_BEFORE_PLAIN),
    erase_field(0),
    erase_field(1),
    erase_field(2),
    usage_field(0),
    usage_field(1),
    usage_field(2)};
// The title's width is the table's (storage_init).
const setup_cell kTitleCells[] = {setup_label(0, &kDeviceInfo, kTitleState)};
const setup_cell kHeaderCells[] = {setup_label(0, &kHeaders[0], kLabelState), setup_label(0, &kHeaders[1], kLabelState),
                                   setup_label(0, &kHeaders[2], kLabelState), setup_label(0, &kHeaders[3], kLabelState),
                                   setup_label(0, &kHeaders[4], kLabelState)};
const setup_cell kDeviceCells[] = {setup_label(0, &kDeviceTexts, SETUP_VALUE), setup_label(0, &kNumTexts, SETUP_VALUE),
                                   setup_label(0, &kSizeTexts, SETUP_VALUE), setup_value(0, F_ERASE),
                                   setup_value(0, F_USAGE)};
const setup_cell kModeCells[] = {setup_label(kLabelWidth, &kModeLabel, kLabelState), setup_value(-kLabelWidth, F_MODE)};
const setup_cell kBeepCells[] = {setup_label(kLabelWidth, &kBeepLabel, kLabelState), setup_value(-kLabelWidth, F_BEEP)};
constexpr int kDeviceTemplate = 2;
const setup_row kRows[] = {setup_plain(kTitleCells), setup_plain(kHeaderCells), setup_plain(kDeviceCells),
                           setup_table_rows(kModeCells, kDiskEndAt), setup_plain(kBeepCells)};
const int16_t kWidths[] = {130, 55, 180, 75, 0};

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

int mode_row() { return kFirstDeviceRow + s_types; }
int device_type(int row) { return row >= kFirstDeviceRow && row < mode_row() ? row - kFirstDeviceRow : -1; }

// The rows' texts and the choices of the types found.
void take_devices() {
  std::memset(s_work.erase, 0, sizeof s_work.erase);
  for (int t = 0; t < STORAGE_TYPES; ++t) s_usage_read[t] = s_work.usage[t] = 0;
  for (int t = 0; t < s_types; ++t) {
    s_usage_read[t] = s_work.usage[t] = static_cast<int>(s_sidev.row[t].usage);
    s_num_text[t][0] = static_cast<char16_t>(u'0' + s_sidev.row[t].num_dev % 10);
    s_num_text[t][1] = 0;
    char size[32] = {};
    midstr_normalized_size(static_cast<int64_t>(s_sidev.row[t].used), static_cast<int64_t>(s_sidev.row[t].total), size);
    wstr_from_str(s_size_text[t], sizeof s_size_text[t] / sizeof s_size_text[t][0], size);
    s_num_texts[kFirstDeviceRow + t] = s_num_text[t];
    s_size_texts[kFirstDeviceRow + t] = s_size_text[t];
  }
}

// ---- the screen's hooks ----

button_rec s_buttons[2];
table_rec s_device_table;
table_rec s_disk_end_table;

int storage_repeat(const setup_screen*, int tmpl) { return tmpl == kDeviceTemplate ? s_types : -1; }

void storage_init(setup_screen* s) {
  // The screen opens on OK.
  s->table.cur_row = s->table.row_count;
  s->table.cur_col = 0;
  s->cells[kTitleRow][0].width = setup_table_width();
  // The type's name in cur_lang; Erase and Usage active on a USB disk only.
  for (int t = 0; t < s_types; ++t) {
    const int r = kFirstDeviceRow + t;
    s_device_texts[r] = device_text(t);
    if (!is_usb_disk(t)) s->cells[r][COL_ERASE].state = s->cells[r][COL_USAGE].state = kPaleState;
  }
  s_buttons[0].x = osg_left_margin() + osg_usable_width() + (setup_wide() ? kOkXWide : kOkX);
  setup_table_view(s, 0, mode_row(), &s_device_table);
  setup_table_view(s, mode_row(), 2, &s_disk_end_table);
}

// A usage shows whatever it is; only Backup and Extended can be chosen.
const char16_t* storage_text(const setup_screen*, int field, int) {
  return field >= F_USAGE && field < F_USAGE + STORAGE_TYPES ? usage_text(s_work.usage[field - F_USAGE]) : nullptr;
}

// Only a USB disk's usage can be changed; under OverWrite the beep is off.
int storage_look(const setup_screen* s, int row, int column) {
  const int type = device_type(row);
  if (type >= 0 && column == COL_USAGE && !is_usb_disk(type)) return SETUP_LOOK_INACTIVE;
  if (setup_field_at(s, row, column) == F_BEEP && s_work.disk.disk_end_mode == kModeOverwrite)
    return SETUP_LOOK_INACTIVE;
  return SETUP_LOOK_NORMAL;
}

void storage_changed(setup_screen* s, int field, int row) {
  if (field != F_MODE) return;
  if (s_work.disk.disk_end_mode == kModeOverwrite) s_work.disk.disk_end_beep = kBeepOff;
  setup_draw_row(s, row + 1, CELL_DRAW_ALL);
}

// UP/DOWN between device rows keep the column on a USB disk (else Erase);
// UP from the disk-end table reaches the device rows only while the first
// type has devices.
int storage_key(setup_screen* s, dvr_message* msg) {
  if (setup_on_buttons(s) || (msg->id != msg_key_up && msg->id != msg_key_down)) return 0;
  const int row = s->table.cur_row, to = row + (msg->id == msg_key_up ? -1 : 1);
  if (device_type(row) >= 0 && device_type(to) >= 0) {
    setup_focus(s, to, is_usb_disk(device_type(to)) ? s->table.cur_col : COL_ERASE);
    return 1;
  }
  if (row == mode_row() && msg->id == msg_key_up && s_types > 0 && s_sidev.row[0].num_dev == 0) {
    setup_focus_buttons(s, 0);
    return 1;
  }
  return 0;
}

// ---- popups ----

void open_popup(setup_screen* s, const char16_t* const* lines, int count, int kind, int tag) {
  for (int i = 0; i < 3; ++i) s_last_lines[i] = i < count ? lines[i] : nullptr;
  s_last_kind = kind;
  setup_popup(s, lines, count, kind, tag);
}

void show_one(setup_screen* s, const lang_text_row& text, int kind, int tag) {
  const char16_t* lines[] = {lang_text(text)};
  open_popup(s, lines, 1, kind, tag);
}

// ---- the erase ----

void storage_erase_thread() {
  plat_set_thread_name("storage_erase");
  int ticked[STORAGE_TYPES];
  std::memcpy(ticked, s_work.erase, sizeof ticked);
  const uint32_t failed = s_services->apply(s_usage_read, s_work.usage, s_work.erase, &s_sidev, STORAGE_TYPES);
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
      const bool done = ticked[t] != 0 || s_usage_read[t] != s_work.usage[t];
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

void show_result(setup_screen* s, bool ok) {
  setup_close_popup(s);
  show_one(s, ok ? kFinished : kFailed, ok ? POPUP_INFO : POPUP_WARNING, STORAGE_POPUP_RESULT);
}

void start_pause(setup_screen* s) {
  show_one(s, kErasing, POPUP_MESSAGE, STORAGE_POPUP_ERASING);
  stat_word* ack = getstat_pause_ack_ptr();
  for (int i = 0; i < PAUSE_ACK_COUNT; ++i) ack[i].store(0);
  const uint32_t number = ++s_pause_count == 0 ? ++s_pause_count : s_pause_count;
  s_waiting_pause.store(number);
  // The time-out comes first: without it an unanswered pause would hold
  // the system for ever, so nothing is paused when it cannot start.
  if (const int rc = plat_start_detached([number] { pause_timeout_thread(number); }); rc != 0) {
    std::fprintf(stderr, "%s: no thread for the pause time-out (%s): nothing erased\n", __func__, std::strerror(rc));
    s_waiting_pause.store(0);
    show_result(s, false);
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
void end_erase(setup_screen* s, bool ok) {
  s_erase_running = false;
  send_message(msg_system_resume, 0, 0, 0, 1);
  show_result(s, ok);
}

// Every message while "Now erasing device..." shows.
void erasing_message(setup_screen* s, const dvr_message* msg) {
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
      end_erase(s, false);
    }
  } else if (msg->id == msg_format_end) {
    if (s_erase_running) end_erase(s, static_cast<intptr_t>(msg->p1) >= 0);
  } else if (msg->id == msg_system_timeout) {
    // Only this screen's pause, and only before the erase started.
    if (s_erase_running || msg->p1 == 0 || msg->p1 != s_waiting_pause.load()) return;
    std::fprintf(stderr, "%s: the pause was not answered in %u s: nothing erased\n", __func__, STORAGE_PAUSE_TIMEOUT_S);
    s_waiting_pause.store(0);
    send_message(msg_system_resume, 0, 0, 0, 1);
    show_result(s, false);
  }
}

// The question answered OK starts the pause; the result closed leaves.
void storage_popup_done(setup_screen* s, int tag, int answer, const dvr_message* msg) {
  if (tag == STORAGE_POPUP_CONFIRM && msg->id == msg_key_enter && answer == 0) start_pause(s);
  if (tag == STORAGE_POPUP_RESULT) menu_back();
}

void start_erase(setup_screen* s) {
  int ticks = 0;
  for (int t = 0; t < STORAGE_TYPES; ++t) ticks += s_work.erase[t] != 0 ? 1 : 0;
  // Only a usage changed: the singular question (nothing is ticked).
  const char16_t* lines[3] = {lang_text(kAsk1), lang_text(kAsk2), lang_text(ticks <= 1 ? kAskOne : kAskMany)};
  open_popup(s, lines, 3, POPUP_QUESTION, STORAGE_POPUP_CONFIRM);
}

// OK: changed disk-end settings are saved at once (a changed mode clears
// the disk-full flag); then a tick or a changed usage asks for the erase.
void ok_button_proc(setup_screen* s) {
  if (getconf_system_ptr()->m_disk_mode.disk_end_mode != s_work.disk.disk_end_mode) setstat_hdd_full(0);
  if (setup_write_back(s)) {
    send_message_menu_update(CONF_FROM_SETUP, CONF_MENU_SYSTEM, CONF_SYSTEM_STORAGE);
    if (save_sysconf() != 0) std::fprintf(stderr, "%s: settings not saved\n", __func__);
  }
  int change = 0;
  for (int t = 0; t < STORAGE_TYPES; ++t) {
    std::fprintf(stderr, "%s[%d] s_hddis.erase[%d]\n", __func__, __LINE__, s_work.erase[t]);
    if (s_work.erase[t] != 0) change = 1;
  }
  std::fprintf(stderr, "%s check_erase : change=%d \n", __func__, change);
  for (int t = 0; t < STORAGE_TYPES; ++t)
    if (s_usage_read[t] != s_work.usage[t]) change = 1;
  std::fprintf(stderr, "%s check_erase and check_usage : change=%d \n", __func__, change);
  if (change != 0)
    start_erase(s);
  else
    menu_back();
}

const setup_def kDef = make_setup(&s_work, get_storage_menu)
                           .slices(kSlices)
                           .title(&kTitle)
                           .fields(kFields)
                           .rows(kRows)
                           .widths(kWidths)
                           .buttons(s_buttons, 2)
                           .repeat(storage_repeat)
                           .init(storage_init)
                           .text(storage_text)
                           .look(storage_look)
                           .changed(storage_changed)
                           .key(storage_key)
                           .popup_done(storage_popup_done)
                           .ok(ok_button_proc);
setup_screen s_setup{&kDef};

// The device types are read behind a popup before the kit builds the rows.
void storage_initfunc() {
  std::fprintf(stderr, "\n%s[%d] s_sidev.devinfo[0].num_dev=%d \n", __func__, __LINE__,
               static_cast<int>(s_sidev.row[0].num_dev));
  show_one(&s_setup, kSearching, POPUP_MESSAGE, STORAGE_POPUP_NONE);
  if (s_services->get_stoinfo(&s_sidev) < 0) std::memset(&s_sidev, 0, sizeof s_sidev);
  s_types = static_cast<int>(s_sidev.count);
  if (s_sidev.count > static_cast<uint32_t>(STORAGE_TYPES)) {
    std::fprintf(stderr, "%s():num_dev_type(%d) > 3\n", __func__, static_cast<int>(s_sidev.count));
    // None is taken: an empty table, and nothing for the erase to act on.
    std::memset(&s_sidev, 0, sizeof s_sidev);
    s_types = 0;
  }
  take_devices();
  s_erase_running = false;
  s_threads_started = 0;
  popup_rec* searching = s_setup.popup;  // setup_init forgets it
  setup_init(&s_setup);
  popup_close(searching);
}

// While the erase runs every message goes to it.
int storage_action(dvr_message* msg) {
  if (msg != nullptr && s_setup.popup != nullptr && s_setup.popup_tag == STORAGE_POPUP_ERASING)
    erasing_message(&s_setup, msg);
  else
    setup_action(&s_setup, msg);
  return 1;
}

table_rec* s_tables[] = {&s_device_table, &s_disk_end_table, nullptr};
menu_desc s_screen = make_menu()
                         .page_bitmap(0)
                         .title_icon(SETUP_ICON_SYSTEM)
                         .tables(s_tables)
                         .buttons(s_buttons, 2)
                         .initfunc(storage_initfunc)
                         .enterfunc([] { setup_enter(&s_setup); })
                         .exitfunc([] { setup_exit(&s_setup); })
                         .action(storage_action)
                         .draw([] { setup_draw(&s_setup); });

}  // namespace

menu_desc* get_storage_menu() { return &s_screen; }

// ---- tests ----

void storage_setup_set_services(const storage_setup_services* services) {
  s_services = services != nullptr ? services : &kRealServices;
}

storage_setup_state storage_setup_get_state() {
  const table_rec& t = s_setup.table;
  const bool buttons = setup_on_buttons(&s_setup);
  storage_setup_state st{};
  st.types = s_types;
  st.focus = buttons ? STORAGE_FOCUS_BUTTONS : t.cur_row < mode_row() ? STORAGE_FOCUS_DEVICES : STORAGE_FOCUS_DISK_END;
  st.button = buttons ? t.cur_col : 0;
  st.device_row = t.cur_row;
  st.device_col = t.cur_col;
  st.end_row = t.cur_row - mode_row();
  st.disk_end_mode = s_work.disk.disk_end_mode;
  st.disk_end_beep = s_work.disk.disk_end_beep;
  for (int i = 0; i < STORAGE_TYPES; ++i) {
    st.erase[i] = s_work.erase[i];
    st.usage_read[i] = s_usage_read[i];
    st.usage_edited[i] = s_work.usage[i];
  }
  st.dropdown = s_setup.dropdown != nullptr;
  st.popup = s_setup.popup != nullptr;
  st.popup_state = st.popup ? s_setup.popup_tag : STORAGE_POPUP_NONE;
  st.erase_running = s_erase_running;
  st.threads_started = s_threads_started;
  for (int i = 0; i < 3; ++i) st.last_lines[i] = s_last_lines[i];
  st.last_kind = s_last_kind;
  return st;
}
