// The configuration export/import screen (menu_export_import.h) on the
// setup kit: the direction, the export name proposed and checked, the
// files to import listed, the questions before an overwrite or an import;
// the file and its copying are the configuration store's.
#include "menu_export_import.h"
#include "menu_export_import_testing.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "main_conf_export_import.h"
#include "main_sysstat.h"
#include "menu_popup_reboot.h"
#include "menu_setup.h"
#include "mid_osg_popup.h"
#include "plat_clock.h"

namespace {

enum : int { kModeExport, kModeImport, kModeCount };
constexpr int kNameMax = 8;     // typed export names
constexpr int kNameSize = 13;   // the export name's buffer
constexpr int kDateDigits = 6;  // YYMMDD
constexpr int kSeqModulo = 100;
constexpr int kLabelWidth = 290;
constexpr int kCheckX = 50;  // in the value cell (340 from the table's x)
constexpr int kCheckY = 7;   // below the row's top
constexpr uint32_t kHeadingState = cell_state(2, 1);

struct exim_work {
  int32_t mode;
  char name[kNameSize];  // the export name
  int32_t selected;      // the file to import
  int32_t include;       // the network settings imported too (always exported)
};
exim_work s_work;

const lang_text_row kTitle = lang_same_text(u"Export/Import the Configuration");
const char16_t* const kHeadingTexts[kModeCount] = {u"Export the Configurations to USB Memory",
                                                   u"Import the Configurations from USB Memory"};
const lang_list_row kHeadings = lang_same_list(kHeadingTexts);
const lang_text_row kLabelMode = lang_same_text(u"Mode");
const char16_t* const kFileLabelTexts[kModeCount] = {u"File Name", u"File Open"};
const lang_list_row kFileLabels = lang_same_list(kFileLabelTexts);
const lang_text_row kLabelInclude = lang_same_text(u"Include N/W Settings");
const char16_t* const kModeTexts[kModeCount + 1] = {u"Export", u"Import", u"Apply"};
const lang_list_row kModes = lang_same_list(kModeTexts);
const lang_text_row kNoDevice = lang_same_text(u"No Device");
const lang_text_row kNoData = lang_same_text(u"No search data.");
const lang_text_row kPleaseWait = lang_same_text(u"Please wait a few seconds");
const char16_t* const kOverwriteTexts[2] = {u"This filename exists", u"Do you want to overwrite?"};
const lang_list_row kOverwrite = lang_same_list(kOverwriteTexts);
const char16_t* const kImportTexts[3] = {u"The config. will beChanged", u"And system will be rebooted.",
                                         u"Are you sure?"};
const lang_list_row kImportQuestion = lang_same_list(kImportTexts);
const lang_text_row kImportFailed = lang_same_text(u"Import configuration has failed.");
const lang_text_row kExportFailed = lang_same_text(u"Export configuration has failed.");

const exim_services kStore = {find_usb_memory, list_export_files, get_import_file_name, export_config, import_config};
const exim_services* s_ops = &kStore;
menu_getter s_reboot_popup = get_reboot_popup_menu;

// ---- what the stick holds ----
int s_usb = 0;  // sticks found
int s_count = 0;
char s_names[CONF_EXPORT_MAX_FILES * CONF_EXPORT_NAME_SLOT];
char s_compare[CONF_EXPORT_MAX_FILES * EXIM_COMPARE_SLOT];
char16_t s_shown[CONF_EXPORT_MAX_FILES][CONF_EXPORT_NAME_SLOT];
const char16_t* s_shown_ptrs[CONF_EXPORT_MAX_FILES];
setup_list s_files = {s_shown_ptrs, 0, 0};
bool s_was_export = true;  // the mode before the list's last choice

enum : int { F_HEADING, F_MODE, F_FILE_LABEL, F_NAME, F_FILE, F_INCLUDE };
enum : int { kFileRow = 2, kApply = 0, kCancel = 1 };
const setup_field kFields[] = {
    setup_edit_kind(setup_list_field(SETUP_AT(exim_work, mode), &kHeadings, kModeCount), setup_edit::none),
    setup_list_field(SETUP_AT(exim_work, mode), &kModes, kModeCount, SETUP_BEFORE_PLAIN | SETUP_ON_CLOSE),
    setup_edit_kind(setup_list_field(SETUP_AT(exim_work, mode), &kFileLabels, kModeCount), setup_edit::none),
    setup_text_field(SETUP_AT(exim_work, name), kNameMax, SETUP_ALNUM),
    setup_run_list(setup_list_field(SETUP_AT(exim_work, selected), nullptr, 0, SETUP_BEFORE_PLAIN), &s_files),
    setup_tick_field(SETUP_AT(exim_work, include), kCheckX, kCheckY),
};
const int16_t kWidths[] = {0};  // the heading across the table
const setup_cell kHeadingCells[] = {setup_value(0, F_HEADING, kHeadingState)};
const setup_cell kModeCells[] = {setup_label(kLabelWidth, &kLabelMode), setup_value(-kLabelWidth, F_MODE)};
const setup_cell kFileCells[] = {setup_value(kLabelWidth, F_FILE_LABEL, SETUP_LABEL),
                                 setup_value(-kLabelWidth, F_NAME)};
const setup_cell kIncludeCells[] = {setup_label(kLabelWidth, &kLabelInclude), setup_value(-kLabelWidth, F_INCLUDE)};
const setup_row kRowTemplates[] = {setup_plain(kHeadingCells), setup_plain(kModeCells), setup_plain(kFileCells),
                                   setup_plain(kIncludeCells)};

bool have_files() { return s_count > 0; }
// The Apply button can run: an export with a stick, or an import with files.
bool can_apply() { return s_usb != 0 && (s_work.mode == kModeExport || have_files()); }

// ---- the name proposal ----
// v modulo 100 as two digits (no ending zero).
void put_two_digits(char* out, int v) {
  v = (v % kSeqModulo + kSeqModulo) % kSeqModulo;
  out[0] = static_cast<char>('0' + v / 10);
  out[1] = static_cast<char>('0' + v % 10);
}

// The date's 6 characters of `base` and `seq` (modulo 100) in two digits.
void dated(char* out, const char* base, int seq) {
  std::memset(out, 0, kNameSize);
  std::memcpy(out, base, kDateDigits);
  put_two_digits(out + kDateDigits, seq);
}

// ---- the found names ----
void check_import_title() {
  s_work = exim_work{kModeExport, {}, 0, 1};
  std::memset(s_names, 0, sizeof s_names);
  std::memset(s_compare, 0, sizeof s_compare);
  std::memset(s_shown, 0, sizeof s_shown);
  s_count = s_ops->list_export_files();
  if (s_count > CONF_EXPORT_MAX_FILES) s_count = CONF_EXPORT_MAX_FILES;
  if (s_count < 1) return;
  if (s_ops->get_import_file_name(s_names) != 0) {
    s_count = 0;
    return;
  }
  for (int i = 0; i < s_count; ++i) {
    const char* name = s_names + i * CONF_EXPORT_NAME_SLOT;
    const size_t n = strnlen(name, CONF_EXPORT_NAME_SLOT - 1);
    std::memcpy(s_compare + i * EXIM_COMPARE_SLOT, name, n);
    for (size_t k = 0; k < n; ++k) s_shown[i][k] = static_cast<unsigned char>(name[k]);
    s_shown_ptrs[i] = s_shown[i];
  }
}

void check_export_title() {
  std::tm now{};
  const time_t t = plat_time();
  localtime_r(&t, &now);
  exim_propose_name(s_compare, s_count, now.tm_year, now.tm_mon + 1, now.tm_mday, s_work.name);
}

// ---- the rows ----

// The file cell: the name to type in export mode, the file to open in
// import mode; "No Device" or "No search data." (pale, passed over) when
// there is none.
int file_field(const setup_screen*, int row, int, int field) {
  return row == kFileRow && field == F_NAME && s_work.mode == kModeImport ? F_FILE : field;
}
bool file_missing() { return s_work.mode == kModeExport ? s_usb == 0 : !have_files(); }
const char16_t* file_text(const setup_screen*, int field, int) {
  if ((field != F_NAME && field != F_FILE) || !file_missing()) return nullptr;
  return lang_text(s_work.mode == kModeExport ? kNoDevice : kNoData);
}
// The include box is the import's alone.
int exim_look(const setup_screen*, int row, int) {
  const bool passed =
      (row == kFileRow && file_missing()) || (row == kFileRow + 1 && (s_work.mode == kModeExport || !have_files()));
  return passed ? SETUP_LOOK_INACTIVE : SETUP_LOOK_NORMAL;
}

// An export always carries the network settings; an import of them is
// chosen anew after a change of direction.
void mode_changed(setup_screen* s, int field, int) {
  if (field != F_MODE) return;
  s_work.include = s_work.mode == kModeExport ? 1 : s_was_export ? 0 : s_work.include;
  s_was_export = s_work.mode == kModeExport;
  setup_draw_rows(s, 0, kFileRow + 1);
}

int arrive_at(const setup_screen*) { return can_apply() ? kApply : kCancel; }

// The button row takes LEFT/RIGHT only while Apply can run, UP/DOWN only
// with a stick.
int button_keys(setup_screen* s, dvr_message* msg) {
  const bool across = msg->id == msg_key_left || msg->id == msg_key_right;
  const bool along = msg->id == msg_key_up || msg->id == msg_key_down;
  return setup_on_buttons(s) && ((across && !can_apply()) || (along && s_usb == 0)) ? 1 : 0;
}

// ---- popups and the runs ----
void open_text_popup(setup_screen* s, const lang_text_row& text, int kind, exim_popup what) {
  const char16_t* line = lang_text(text);
  setup_popup(s, &line, 1, kind, int(what));
}

// Exports behind the wait popup.  true when the file was written; a failure
// (no stick, several sticks, a write error) is told in a warning box.
bool run_export(setup_screen* s) {
  open_text_popup(s, kPleaseWait, POPUP_MESSAGE, exim_popup::wait);
  const int rc = s_ops->export_config(s_work.name, 0, 1, 1);
  setup_close_popup(s);
  if (rc == 0) return true;
  std::fprintf(stderr, "[export/import] export of %s failed (%d)\n", s_work.name, rc);
  open_text_popup(s, kExportFailed, POPUP_WARNING, exim_popup::export_failed);
  return false;
}

void run_import(setup_screen* s) {
  open_text_popup(s, kPleaseWait, POPUP_MESSAGE, exim_popup::wait);
  const int rc = s_ops->import_config(s_names + s_work.selected * CONF_EXPORT_NAME_SLOT, s_work.include ? 0 : 1, 1);
  setup_close_popup(s);
  if (rc == 0) {
    setstat_enum_menu_reboot(REBOOT_MENU);
    menu_change(s_reboot_popup());
    return;
  }
  open_text_popup(s, kImportFailed, POPUP_INFO, exim_popup::import_failed);
}

// The export name names a found file (compared up to the file's dot).
bool name_exists() {
  const size_t n = std::strlen(s_work.name);
  for (int i = 0; i < s_count; ++i) {
    const char* found = s_compare + i * EXIM_COMPARE_SLOT;
    const char* dot = static_cast<const char*>(std::memchr(found, '.', EXIM_COMPARE_SLOT));
    const size_t len = dot != nullptr ? static_cast<size_t>(dot - found) : strnlen(found, EXIM_COMPARE_SLOT);
    if (len == n && std::strncmp(found, s_work.name, n) == 0) return true;
  }
  return false;
}

// Apply: an export asks first over a file of the same name; an import
// always asks.
void ok_export_import_func(setup_screen* s) {
  if (s_work.mode == kModeExport) {
    if (name_exists())
      setup_popup(s, lang_list(kOverwrite), 2, POPUP_QUESTION, int(exim_popup::overwrite));
    else if (run_export(s))
      menu_back();
  } else if (have_files()) {
    setup_popup(s, lang_list(kImportQuestion), 3, POPUP_QUESTION, int(exim_popup::import_question));
  }
}

void popup_proc_export(setup_screen* s, int tag, int answer, const dvr_message* msg) {
  if (msg->id != msg_key_enter || answer != 0) return;
  if (tag == int(exim_popup::overwrite) && run_export(s))
    menu_back();
  else if (tag == int(exim_popup::import_question))
    run_import(s);
}

// ---- callbacks ----
void exim_init(setup_screen* s) {
  open_text_popup(s, kPleaseWait, POPUP_MESSAGE, exim_popup::wait);
  check_import_title();
  s_was_export = true;
  s_usb = s_ops->find_usb_memory();
  if (s_usb != 0) check_export_title();
  s_files.count = int16_t(s_count > 0 ? s_count : 0);
  s->def->buttons[kApply].text = lang_list(kModes)[kModeCount];
  if (s_usb == 0) {
    s->table.cur_row = setup_button_row(s);
    s->table.cur_col = kCancel;
  }
  setup_close_popup(s);
}

void exim_exit(setup_screen*) { std::memset(s_shown, 0, sizeof s_shown); }

button_rec s_buttons[2];
const setup_def kDef = make_setup(&s_work, get_export_import_menu)
                           .title(&kTitle)
                           .fields(kFields)
                           .rows(kRowTemplates)
                           .widths(kWidths)
                           .buttons(s_buttons, 2)
                           .first_row(1)
                           .init(exim_init)
                           .exit(exim_exit)
                           .key(button_keys)
                           .look(exim_look)
                           .text(file_text)
                           .changed(mode_changed)
                           .ok(ok_export_import_func)
                           .popup_done(popup_proc_export)
                           .arrive(arrive_at)
                           .field_at(file_field);
setup_screen s_setup{&kDef};

menu_desc s_screen = SETUP_MENU(s_setup).title_icon(SETUP_ICON_SYSTEM).buttons(s_buttons, 2);

}  // namespace

void exim_propose_name(const char* found, int count, int tm_year, int month, int day, char out[13]) {
  char base[kNameSize] = {};
  put_two_digits(base, tm_year);  // the year modulo 100
  put_two_digits(base + 2, month);
  put_two_digits(base + 4, day);
  std::memset(out, 0, kNameSize);
  if (count <= 0) dated(out, base, 0);
  if (count > CONF_EXPORT_MAX_FILES) count = CONF_EXPORT_MAX_FILES;
  for (int i = 0; i < count; ++i) {
    const char* name = found + i * EXIM_COMPARE_SLOT;
    if (strnlen(name, EXIM_COMPARE_SLOT) != CONF_EXPORT_NAME_SLOT - 1 || std::strncmp(name, base, kDateDigits) != 0) {
      dated(out, base, 0);
      continue;
    }
    const char hi = name[kDateDigits];
    const char lo = name[kDateDigits + 1];
    if (hi < '0' || hi > '9' || lo < '0' || lo > '9') continue;
    char candidate[kNameSize] = {};
    dated(candidate, base, (hi - '0') * 10 + (lo - '0') + 1);
    bool taken = false;
    for (int k = 0; k < count && !taken; ++k)
      taken = std::strncmp(found + k * EXIM_COMPARE_SLOT, candidate, kNameMax) == 0;
    if (!taken) {
      std::memcpy(out, candidate, kNameSize);
      return;
    }
  }
}

menu_desc* get_export_import_menu() { return &s_screen; }

void exim_set_services(const exim_services* s) { s_ops = s != nullptr ? s : &kStore; }

void exim_set_reboot_popup(menu_getter getter) { s_reboot_popup = getter != nullptr ? getter : get_reboot_popup_menu; }

exim_state exim_get_state() {
  const exim_popup popup = s_setup.popup != nullptr ? exim_popup(s_setup.popup_tag) : exim_popup::none;
  return exim_state{
      s_setup.table.cur_row, s_setup.table.cur_col,       s_work.mode, s_usb != 0, s_count, s_work.selected,
      s_work.include != 0,   s_setup.dropdown != nullptr, popup,       s_work.name};
}

const char* exim_value_text(int row) {
  const int field = setup_field_at(&s_setup, row, row == 0 ? 0 : 1);
  return setup_text8(field >= 0 && field != F_INCLUDE ? setup_field_text(&s_setup, field, 0) : nullptr);
}
