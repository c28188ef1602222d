// The configuration export/import screen: writes the configuration as a
// text file onto the one USB memory stick, or reads such a file back and
// restarts the recorder with it.  The file format and the copying belong to
// the configuration store (main_conf_export_import.h); the screen chooses the
// direction, proposes and checks the name, lists what can be imported and
// asks before overwriting or importing.
#include "menu_export_import.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "main_conf_export_import.h"
#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "menu_export_import_testing.h"
#include "menu_page.h"
#include "menu_popup_reboot.h"
#include "menu_setup.h"
#include "menu_virt_kbd.h"
#include "menu_widget.h"
#include "mid_osg_bmp.h"
#include "mid_osg_popup.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"
#include "plat_clock.h"

namespace {

constexpr int kRowCount = 4;
constexpr int kButtonCount = 2;
constexpr int kModeExport = 0;
constexpr int kModeImport = 1;
constexpr int kModeCount = 2;
constexpr int kNameMax = 8;     // typed export names
constexpr int kNameSize = 13;   // the export name's buffer
constexpr int kDateDigits = 6;  // YYMMDD
constexpr int kSeqModulo = 100;

// Layout.
constexpr int kLabelWidth = 290;
constexpr int kValueSpare = 354;
constexpr int kValueSpareWide = 434;
constexpr int kCellMargin = 10;
constexpr int kCheckX = 340;  // from the table's x
constexpr int kCheckY = 7;    // below the row's top
constexpr uint32_t kHeadingState = 18;
constexpr uint32_t kActiveState = 16;
constexpr uint32_t kGreyState = 0;

// ---- texts ----
const lang_text_row kTitle = lang_same_text(u"Export/Import the Configuration");
const lang_text_row kHeadingExport = lang_same_text(u"Export the Configurations to USB Memory");
const lang_text_row kHeadingImport = lang_same_text(u"Import the Configurations from USB Memory");
const lang_text_row kLabelMode = lang_same_text(u"Mode");
const lang_text_row kLabelFileName = lang_same_text(u"File Name");
const lang_text_row kLabelFileOpen = lang_same_text(u"File Open");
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

// ---- state ----
int s_mode = kModeExport;
char s_name[kNameSize];
char s_names[CONF_EXPORT_MAX_FILES * CONF_EXPORT_NAME_SLOT];
char s_compare[CONF_EXPORT_MAX_FILES * EXIM_COMPARE_SLOT];
char16_t s_shown[CONF_EXPORT_MAX_FILES][CONF_EXPORT_NAME_SLOT];
const char16_t* s_shown_ptrs[CONF_EXPORT_MAX_FILES];
int s_count = 0;
int s_selected = 0;
bool s_include = true;
int s_usb = 0;
dropdown_rec* s_dropdown = nullptr;
bool s_mode_editing = false;
bool s_file_editing = false;
popup_rec* s_popup = nullptr;
exim_popup s_popup_kind = exim_popup::none;
table_rec s_focus;  // cur_row: focus row (4 = buttons); cur_col: the button
int s_value_width = 0;
button_rec s_buttons[kButtonCount];
char16_t s_text[64];
char s_text8[64];

void exim_initfunc();
void exim_exitfunc();
int exim_action(dvr_message* msg);
void exim_draw();

menu_desc s_screen = make_menu()
                         .page_bitmap(0)
                         .title_icon(SETUP_ICON_SYSTEM)
                         .buttons(s_buttons, kButtonCount)
                         .initfunc(exim_initfunc)
                         .exitfunc(exim_exitfunc)
                         .action(exim_action)
                         .draw(exim_draw);

int& focus_row() { return s_focus.cur_row; }
int& focus_button() { return s_focus.cur_col; }
bool on_buttons() { return focus_row() >= kRowCount; }
bool have_files() { return s_count > 0; }
// The Apply button can run: an export with a stick, or an import with files.
bool can_apply() { return s_usb != 0 && (s_mode == kModeExport || have_files()); }

// ---- geometry ----
int table_x() { return setup_table_x(); }
int table_y() { return setup_table_y(); }
int value_x() { return table_x() + kLabelWidth; }
int row_top(int row) { return table_y() + MENU_ROW_PITCH * row; }

// ---- the name proposal ----
// v modulo 100 as two digits (no ending zero).
void put_two_digits(char* out, int v) {
  v = (v % kSeqModulo + kSeqModulo) % kSeqModulo;
  out[0] = static_cast<char>('0' + v / 10);
  out[1] = static_cast<char>('0' + v % 10);
}

bool starts_with(const char* s, size_t slot, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return n <= slot && std::strncmp(s, prefix, n) == 0;
}

// ---- the found names ----
void check_import_title() {
  s_mode = kModeExport;
  s_selected = 0;
  std::memset(s_name, 0, sizeof s_name);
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
  exim_propose_name(s_compare, s_count, now.tm_year, now.tm_mon + 1, now.tm_mday, s_name);
}

// ---- value texts ----
const char16_t* widen(const char* text) {
  wstr_from_str(s_text, sizeof s_text / sizeof s_text[0], text);
  return s_text;
}

const char16_t* value_text(int row, uint32_t* state) {
  *state = kActiveState;
  switch (row) {
    case EXIM_ROW_HEADING:
      *state = kHeadingState;
      return lang_text(s_mode == kModeExport ? kHeadingExport : kHeadingImport);
    case EXIM_ROW_MODE:
      return lang_list(kModes)[s_mode == kModeImport ? kModeImport : kModeExport];
    case EXIM_ROW_FILE:
      if (s_mode == kModeExport) {
        if (s_usb != 0) return widen(s_name);
        *state = kGreyState;
        return lang_text(kNoDevice);
      }
      if (have_files()) return s_shown[s_selected];
      *state = kGreyState;
      return lang_text(kNoData);
    case EXIM_ROW_INCLUDE:
      if (s_mode == kModeExport) *state = kGreyState;
      return nullptr;
    default:
      return nullptr;
  }
}

// ---- drawing ----
void draw_row(int row, int focused) {
  if (row < 0 || row >= kRowCount) return;
  uint32_t state = kActiveState;
  const char16_t* text = value_text(row, &state);
  if (row == EXIM_ROW_HEADING) {
    const cell_rec whole{kCellMargin, setup_table_width(), kHeadingState};
    menu_draw_cell(table_x(), table_y(), row, &whole, text, -1, CELL_DRAW_ALL, 0);
    return;
  }
  const char16_t* label = lang_text(row == EXIM_ROW_MODE   ? kLabelMode
                                    : row == EXIM_ROW_FILE ? (s_mode == kModeExport ? kLabelFileName : kLabelFileOpen)
                                                           : kLabelInclude);
  const cell_rec label_cell{kCellMargin, kLabelWidth, 0};
  menu_draw_cell(table_x(), table_y(), row, &label_cell, label, -1, CELL_DRAW_ALL, 0);
  const cell_rec value{kCellMargin, s_value_width, state};
  menu_draw_cell(value_x(), table_y(), row, &value, text, -1, CELL_DRAW_ALL, focused);
  if (row == EXIM_ROW_INCLUDE) {
    if (s_mode == kModeExport) s_include = true;  // an export always carries the network settings
    draw_bmp_file(table_x() + kCheckX, row_top(row) + kCheckY, s_include ? "check_yes.bmp" : "check_no.bmp");
  }
}

void draw_button(int index, int focused) {
  if (index >= 0 && index < kButtonCount) menu_draw_button(&s_buttons[index], focused);
}

// ---- popups ----
void open_popup(const char16_t* const* lines, int count, int kind, exim_popup what) {
  SETUP_ASSERT(s_popup == ((void*)0));
  s_popup = popup_init(lines, count, nullptr, kind, -1);
  s_popup_kind = what;
}

void open_text_popup(const lang_text_row& text, int kind, exim_popup what) {
  const char16_t* lines[1] = {lang_text(text)};
  open_popup(lines, 1, kind, what);
}

void close_popup() {
  if (s_popup != nullptr) popup_close(s_popup);
  s_popup = nullptr;
  s_popup_kind = exim_popup::none;
}

// Exports behind the wait popup.  true when the file was written; a failure
// (no stick, several sticks, a write error) is told in a warning box.
bool run_export() {
  open_text_popup(kPleaseWait, POPUP_MESSAGE, exim_popup::wait);
  const int rc = s_ops->export_config(s_name, 0, 1, 1);
  close_popup();
  if (rc == 0) return true;
  std::fprintf(stderr, "[export/import] export of %s failed (%d)\n", s_name, rc);
  open_text_popup(kExportFailed, POPUP_WARNING, exim_popup::export_failed);
  return false;
}

void run_import() {
  open_text_popup(kPleaseWait, POPUP_MESSAGE, exim_popup::wait);
  const char* name = s_names + s_selected * CONF_EXPORT_NAME_SLOT;
  const int rc = s_ops->import_config(name, s_include ? 0 : 1, 1);
  close_popup();
  if (rc == 0) {
    setstat_enum_menu_reboot(REBOOT_MENU);
    menu_change(s_reboot_popup());
    return;
  }
  open_text_popup(kImportFailed, POPUP_INFO, exim_popup::import_failed);
}

// The export name names a found file (compared up to the file's dot).
bool name_exists() {
  const size_t n = std::strlen(s_name);
  for (int i = 0; i < s_count; ++i) {
    const char* found = s_compare + i * EXIM_COMPARE_SLOT;
    const char* dot = static_cast<const char*>(std::memchr(found, '.', EXIM_COMPARE_SLOT));
    const size_t len = dot != nullptr ? static_cast<size_t>(dot - found) : strnlen(found, EXIM_COMPARE_SLOT);
    if (len == n && std::strncmp(found, s_name, n) == 0) return true;
  }
  return false;
}

// The Apply path: 1 when the screen is to close.
int ok_export_import_func() {
  if (s_mode == kModeExport) {
    if (name_exists()) {
      open_popup(lang_list(kOverwrite), 2, POPUP_QUESTION, exim_popup::overwrite);
      return 0;
    }
    return run_export() ? 1 : 0;
  }
  if (!have_files()) return 0;
  open_popup(lang_list(kImportQuestion), 3, POPUP_QUESTION, exim_popup::import_question);
  return 0;
}

void popup_proc_export(dvr_message* msg) {
  if (popup_key(s_popup, msg) == 0) return;
  if (msg->id == msg_key_menu) {
    close_popup();
    return;
  }
  if (msg->id != msg_key_enter) return;
  const exim_popup what = s_popup_kind;
  const int answer = popup_close(s_popup);
  s_popup = nullptr;
  s_popup_kind = exim_popup::none;
  if (answer != 0) return;
  if (what == exim_popup::overwrite) {
    if (run_export()) menu_back();
  } else if (what == exim_popup::import_question) {
    run_import();
  }
}

// ---- focus ----
void focus_buttons() {
  focus_row() = EXIM_ROW_BUTTONS;
  focus_button() = can_apply() ? EXIM_BUTTON_APPLY : EXIM_BUTTON_CANCEL;
  draw_button(EXIM_BUTTON_APPLY, focus_button() == EXIM_BUTTON_APPLY);
  draw_button(EXIM_BUTTON_CANCEL, focus_button() == EXIM_BUTTON_CANCEL);
}

int row_below(int row) {
  if (s_mode == kModeExport && row == EXIM_ROW_FILE) return EXIM_ROW_BUTTONS;
  if (s_mode == kModeImport && !have_files() && row == EXIM_ROW_MODE) return EXIM_ROW_BUTTONS;
  return row + 1 >= kRowCount ? EXIM_ROW_BUTTONS : row + 1;
}

int row_above(int row) { return row <= EXIM_ROW_MODE ? EXIM_ROW_BUTTONS : row - 1; }

// ---- rows ----
void close_dropdown(bool take) {
  const int v = dropdown_get_selected(s_dropdown);
  dropdown_close(s_dropdown);
  s_dropdown = nullptr;
  const int row = s_mode_editing ? EXIM_ROW_MODE : EXIM_ROW_FILE;
  if (s_mode_editing) {
    s_mode_editing = false;
    if (take) {
      if (s_mode == kModeExport && v == kModeImport) s_include = false;
      if (v == kModeExport) s_include = true;
      s_mode = v == kModeImport ? kModeImport : kModeExport;
    }
    draw_row(EXIM_ROW_HEADING, 0);
    draw_row(EXIM_ROW_MODE, 1);
    draw_row(EXIM_ROW_FILE, 0);
    draw_row(EXIM_ROW_INCLUDE, 0);
    return;
  }
  s_file_editing = false;
  if (take && v >= 0 && v < s_count) s_selected = v;
  draw_row(row, 1);
}

int dropdown_row_key(dvr_message* msg) {
  switch (msg->id) {
    case msg_key_up:
    case msg_key_down:
      dropdown_key(s_dropdown, msg);
      return 1;
    case msg_key_enter:
    case msg_key_menu:
      close_dropdown(msg->id == msg_key_enter);
      return 1;
    default:
      return 1;  // the other keys do nothing while a list is open
  }
}

int mode_row_key(dvr_message* msg) {
  if (msg->id != msg_key_enter) return 0;
  if (s_usb == 0) return 1;
  draw_row(EXIM_ROW_MODE, 0);
  s_dropdown = dropdown_open(value_x(), row_top(EXIM_ROW_MODE), s_value_width, lang_list(kModes), kModeCount, s_mode);
  s_mode_editing = s_dropdown != nullptr;
  return 1;
}

int file_row_key(dvr_message* msg) {
  if (msg->id != msg_key_enter) return 0;
  if (s_mode == kModeExport) {
    if (s_usb == 0) return 1;
    init_virt_kbd(s_name, kNameMax, VIRT_KBD_MODE_ALNUM);
    menu_change(get_virt_kbd_menu());
    return 1;
  }
  if (!have_files()) return 1;
  draw_row(EXIM_ROW_FILE, 0);
  s_dropdown = dropdown_open(value_x(), row_top(EXIM_ROW_FILE), s_value_width, s_shown_ptrs, s_count, s_selected);
  s_file_editing = s_dropdown != nullptr;
  return 1;
}

int include_row_key(dvr_message* msg) {
  if (msg->id != msg_key_enter) return 0;
  s_include = !s_include;
  draw_row(EXIM_ROW_INCLUDE, 1);
  return 1;
}

int row_key(int row, dvr_message* msg) {
  if (s_dropdown != nullptr) return dropdown_row_key(msg);
  switch (row) {
    case EXIM_ROW_MODE:
      return mode_row_key(msg);
    case EXIM_ROW_FILE:
      return file_row_key(msg);
    case EXIM_ROW_INCLUDE:
      return include_row_key(msg);
    default:
      return 0;
  }
}

// The table's keys: the row's own first, then the moves.  1 when used.
int table_key(dvr_message* msg) {
  const int row = focus_row();
  if (row_key(row, msg) != 0) return 1;
  if (msg->id != msg_key_up && msg->id != msg_key_down) return 0;
  const int to = msg->id == msg_key_up ? row_above(row) : row_below(row);
  draw_row(row, 0);
  focus_row() = to;
  if (!on_buttons()) draw_row(to, 1);
  return 1;
}

int button_row_key(dvr_message* msg) {
  switch (msg->id) {
    case msg_key_menu:
      menu_back();
      return 1;
    case msg_key_left:
    case msg_key_right:
      if (!can_apply()) return 0;
      draw_button(focus_button(), 0);
      focus_button() = focus_button() == EXIM_BUTTON_APPLY ? EXIM_BUTTON_CANCEL : EXIM_BUTTON_APPLY;
      draw_button(focus_button(), 1);
      return 1;
    case msg_key_up:
    case msg_key_down: {
      if (s_usb == 0) return 0;
      draw_button(focus_button(), 0);
      int to = EXIM_ROW_MODE;
      if (msg->id == msg_key_up)
        to = s_mode == kModeExport ? EXIM_ROW_FILE : have_files() ? EXIM_ROW_INCLUDE : EXIM_ROW_MODE;
      focus_row() = to;
      focus_button() = 1;
      draw_row(to, 1);
      return 1;
    }
    case msg_key_enter:
      if (focus_button() == EXIM_BUTTON_APPLY) {
        if (ok_export_import_func() == 1) menu_back();
      } else {
        menu_back();
      }
      return 1;
    default:
      return 0;
  }
}

// ---- callbacks ----
void exim_initfunc() {
  close_popup();
  open_text_popup(kPleaseWait, POPUP_MESSAGE, exim_popup::wait);
  check_import_title();
  s_mode_editing = false;
  s_file_editing = false;
  s_dropdown = nullptr;
  s_include = true;
  s_usb = s_ops->find_usb_memory();
  if (s_usb != 0) check_export_title();
  cur_lang = getconf_system_ptr()->m_date_time.lang;
  s_value_width = osg_usable_width() - (setup_wide() ? kValueSpareWide : kValueSpare);
  s_screen.title = lang_text(kTitle);
  setup_place_buttons(s_buttons, kButtonCount);
  s_buttons[EXIM_BUTTON_APPLY].text = lang_list(kModes)[kModeCount];
  s_focus = table_rec{};
  s_focus.row_count = kRowCount;
  s_focus.x = table_x();
  s_focus.y = table_y();
  if (s_usb == 0) {
    focus_row() = EXIM_ROW_BUTTONS;
    focus_button() = EXIM_BUTTON_CANCEL;
  } else {
    focus_row() = EXIM_ROW_MODE;
    focus_button() = 1;
  }
  close_popup();
}

void exim_exitfunc() {
  std::memset(s_shown, 0, sizeof s_shown);
  s_dropdown = nullptr;
}

void exim_draw() {
  for (int r = 0; r < kRowCount; ++r) draw_row(r, r == focus_row());
  if (on_buttons()) draw_button(focus_button(), 1);
}

int exim_action(dvr_message* msg) {
  if (msg == nullptr) return 0;
  if (s_popup != nullptr) {
    popup_proc_export(msg);
    return 1;
  }
  const uint32_t id = msg->id;
  if (on_buttons()) return button_row_key(msg);
  switch (id) {
    case msg_key_menu:
      if (table_key(msg) == 0) menu_back();
      return 1;
    case msg_key_left:
    case msg_key_right:
      if (s_dropdown != nullptr) return dropdown_row_key(msg);
      return 0;
    case msg_key_up:
    case msg_key_down:
      table_key(msg);
      if (on_buttons()) focus_buttons();
      return 1;
    case msg_key_enter:
      table_key(msg);
      return 1;
    default:
      return 0;
  }
}

}  // namespace

void exim_propose_name(const char* found, int count, int tm_year, int month, int day, char out[13]) {
  char base[kDateDigits + 1];
  const int yy = tm_year >= 100 ? (tm_year - 100) % kSeqModulo : tm_year % kSeqModulo;
  put_two_digits(base, yy);
  put_two_digits(base + 2, month);
  put_two_digits(base + 4, day);
  base[kDateDigits] = 0;
  std::memset(out, 0, kNameSize);
  if (count <= 0) {
    std::memcpy(out, base, kDateDigits);
    std::memcpy(out + kDateDigits, "00", 2);
    return;
  }
  if (count > CONF_EXPORT_MAX_FILES) count = CONF_EXPORT_MAX_FILES;
  for (int i = 0; i < count; ++i) {
    const char* name = found + i * EXIM_COMPARE_SLOT;
    const size_t len = strnlen(name, EXIM_COMPARE_SLOT);
    if (!starts_with(name, len, base) || len != CONF_EXPORT_NAME_SLOT - 1) {
      std::memset(out, 0, kNameSize);
      std::memcpy(out, base, kDateDigits);
      std::memcpy(out + kDateDigits, "00", 2);
      continue;
    }
    const char hi = name[kDateDigits];
    const char lo = name[kDateDigits + 1];
    if (hi < '0' || hi > '9' || lo < '0' || lo > '9') continue;
    const int n = ((hi - '0') * 10 + (lo - '0') + 1) % kSeqModulo;
    char candidate[kNameSize] = {};
    std::memcpy(candidate, base, kDateDigits);
    put_two_digits(candidate + kDateDigits, n);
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
  return exim_state{focus_row(), focus_button(),        s_mode,       s_usb != 0, s_count, s_selected,
                    s_include,   s_dropdown != nullptr, s_popup_kind, s_name};
}

const char* exim_value_text(int row) {
  uint32_t state = 0;
  const char16_t* t = value_text(row, &state);
  size_t i = 0;
  for (; t != nullptr && t[i] != 0 && i + 1 < sizeof s_text8; ++i) s_text8[i] = static_cast<char>(t[i]);
  s_text8[i] = 0;
  return s_text8;
}
