// The System Information screen (menu_system_info2.h) on the setup kit:
// the information rows, the USB upgrade rows below them, and the OK and
// Cancel buttons.  The search and the upgrade run on the main thread
// behind a popup drawn before the work starts.
#include "menu_system_info2.h"
#include "menu_system_info2_testing.h"

#include <cstring>

#include "bkup_swupgrade.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "menu_popup_reboot.h"
#include "menu_setup.h"
#include "mid_fman_storage_api.h"
#include "mid_osg_popup.h"
#include "mid_osg_tvia.h"
#include "mid_util_string.h"
#include "plat_clock.h"

namespace {

constexpr int kTitleEntry = 5;  // "System Information and Setup"
constexpr int kLabelWidth = 278;
constexpr int kVersionLabelWidth = 223;
constexpr int kCheckWidth = 55;  // the value cell is this much wider without a check box
constexpr int kTable2Below = 134;
constexpr uint32_t kHeaderState = cell_state(2, 0);
constexpr uint32_t kLabelState = cell_state(1, 0);
constexpr uint32_t kValueState = cell_state(0, 0);
constexpr unsigned kUpgradeOkShowMs = 200;
enum : int { kUpgradeHeaderRow = 4, kUpgradeRow, kRows };
constexpr int kUpgradeGap = kTable2Below - MENU_ROW_PITCH * kUpgradeHeaderRow;  // lines between the tables
constexpr int kCheckColumn = 2;
enum : int { kOk, kCancel };
// Button x from the usable area's right edge (wide: 720 or more).
constexpr int kButtonX[2] = {-244, -128};
constexpr int kButtonXWide[2] = {-284, -168};

// swupgrade_from_usb's results the warning box names.
constexpr int kUpgradeNoConnection = -1;
constexpr int kUpgradeNoImage = -2;
constexpr int kUpgradeVersionError = -5;

const char16_t* const kInfoTexts[4] = {u"System Information", u"Software Version", u"Broadcast Format", u"Mac Address"};
const lang_list_row kInfo = lang_same_list(kInfoTexts);
const char16_t* const kStandardTexts[3] = {u"NTSC", u"PAL", u"NTSC"};
const lang_list_row kStandards = lang_same_list(kStandardTexts);
const lang_text_row kUpgradeHeader = lang_same_text(u" USB S/W Upgrade");
const lang_text_row kVersionLabel = lang_same_text(u"Version");
const lang_text_row kNoImage = lang_same_text(u"  None");
const lang_text_row kSearching = lang_same_text(u"Now searching device...");
const lang_text_row kAskUpgrade = lang_same_text(u"Do you want to Upgrade S/W?");
const lang_text_row kRunning = lang_same_text(u"Running USB S/W Upgrade");
const lang_text_row kUpgradeOk = lang_same_text(u"USB S/W Upgrade OK");
const lang_text_row kUpgradeFail = lang_same_text(u"USB S/W Upgrade Fail");
const lang_text_row kUpgradeFailCaps = lang_same_text(u"USB S/W Upgrade FAIL");
const lang_text_row kNoConnection = lang_same_text(u"USB connection fail");
const lang_text_row kCantFind = lang_same_text(u"Can't find Image");
const lang_text_row kVersionError = lang_same_text(u"Version error");

int attach_checked(const uint8_t* guid, char* mount) { return attach_storage(guid, mount); }

const sysinfo_services kRealServices = {refresh_storage_devices, find_storage_by_type,  attach_checked,
                                        detach_storage,          swupgrade_get_version, swupgrade_from_usb};
const sysinfo_services* s_services = &kRealServices;
menu_getter s_reboot_popup = get_reboot_popup_menu;

// ---- state ----
int32_t s_checked = 0;  // the upgrade is selected
uint8_t s_guid[12] = {};
char s_mount[STORAGE_TEXT] = {};
bool s_image_found = false;
char16_t s_image_version[UPGRADE_VERSION_SIZE] = {};
// The values shown, made at opening.
char16_t s_sw_version[CONF_VERSION_LEN] = {};
char16_t s_mac[18] = {};
const char16_t* s_values[4] = {s_sw_version, nullptr, s_mac, s_image_version};
// The last popup opened (for tests).
const char16_t* s_last_lines[2] = {};
int s_last_kind = -1;

enum : int { F_VERSION, F_STANDARD, F_MAC, F_IMAGE, F_CHECK };
constexpr setup_field shown() { return setup_shown_field(0, 0, nullptr); }
const setup_field kFields[] = {shown(), shown(), shown(), shown(), setup_tick_field(0, sizeof s_checked, -1, -1)};
const int16_t kWidths[] = {0};  // the headers across the table
const setup_cell kInfoHeader[] = {setup_label(0, &kInfo, kHeaderState)};
const setup_cell kInfoCells[] = {setup_label(kLabelWidth, &kInfo, kLabelState),
                                 setup_value(-kLabelWidth, F_VERSION, kValueState)};
const setup_cell kUpgradeHeaderCells[] = {setup_label(0, &kUpgradeHeader, kHeaderState)};
const setup_cell kUpgradeCells[] = {setup_label(kVersionLabelWidth, &kVersionLabel, kLabelState),
                                    setup_value(-kLabelWidth, F_IMAGE, kValueState),
                                    setup_value(kCheckWidth, F_CHECK, kValueState)};
const setup_row kRowTemplates[] = {setup_plain(kInfoHeader), setup_plain(kInfoCells, 3),
                                   setup_plain(kUpgradeHeaderCells, 1, kUpgradeGap), setup_plain(kUpgradeCells)};

const char16_t* value_text(const setup_screen*, int field, int) { return field < F_CHECK ? s_values[field] : nullptr; }

// The check box is there only with an image.
int check_look(const setup_screen*, int, int column) {
  return column == kCheckColumn && !s_image_found ? SETUP_LOOK_INACTIVE : SETUP_LOOK_NORMAL;
}

// The upgrade header heads a table of its own (no separator above it);
// without an image no check box is drawn.
bool draw_upgrade(setup_screen* s, int row, int column, int flags, int focused) {
  if (row == kUpgradeHeaderRow)
    menu_draw_cell(s->table.x, setup_row_top(s, row), 0, &s->cells[row][0], lang_text(kUpgradeHeader), -1, flags,
                   focused);
  return row == kUpgradeHeaderRow || (column == kCheckColumn && !s_image_found);
}

// ---- popups ----

// Opens a popup of one or two lines (the last one noted for the tests).
void open_popup(setup_screen* s, const lang_text_row* first, const lang_text_row* second, int kind, int tag = 0) {
  s_last_lines[0] = lang_text(*first);
  s_last_lines[1] = second != nullptr ? lang_text(*second) : nullptr;
  s_last_kind = kind;
  setup_popup(s, s_last_lines, second != nullptr ? 2 : 1, kind, tag);
}

// Looks for a package on the first USB memory; its version into `text`.
bool search_image(char* text) {
  std::memset(s_guid, 0, sizeof s_guid);
  std::memset(s_mount, 0, sizeof s_mount);
  s_services->refresh();
  if (s_services->find(s_guid, STORAGE_KIND_USB_MEM) != 1) return false;
  if (s_services->attach(s_guid, s_mount) < 0) return false;
  const int rc = s_services->get_version(s_mount, text);
  s_services->detach(s_guid);
  return rc >= 0;
}

// The failures swupgrade_from_usb names, and their second line.
const struct {
  int rc;
  const lang_text_row* why;
} kFailures[] = {
    {kUpgradeNoConnection, &kNoConnection}, {kUpgradeNoImage, &kCantFind}, {kUpgradeVersionError, &kVersionError}};

void show_result(setup_screen* s, int r) {
  const lang_text_row* why = nullptr;
  for (const auto& f : kFailures)
    if (f.rc == r) why = f.why;
  open_popup(s, why != nullptr ? &kUpgradeFail : &kUpgradeFailCaps, why, POPUP_WARNING, SYSINFO_POPUP_RESULT);
}

void run_upgrade(setup_screen* s) {
  open_popup(s, &kRunning, nullptr, POPUP_MESSAGE);
  int r = kUpgradeNoConnection;
  if (s_services->attach(s_guid, s_mount) >= 0) {
    r = s_services->from_usb(s_mount);
    s_services->detach(s_guid);
  }
  setup_close_popup(s);
  if (r != 0) {
    show_result(s, r);
    return;
  }
  open_popup(s, &kUpgradeOk, nullptr, POPUP_INFO);
  plat_msleep(kUpgradeOkShowMs);
  setup_close_popup(s);
  setstat_enum_menu_reboot(REBOOT_SW_UPDATE);
  menu_change(s_reboot_popup());
}

void upgrade_popup_proc(setup_screen* s, int tag, int answer, const dvr_message* msg) {
  if (tag == SYSINFO_POPUP_QUESTION && msg->id == msg_key_enter && answer == 0) run_upgrade(s);
}

// OK runs the upgrade when it is ticked (after a question), else leaves.
void start_upgrade(setup_screen* s) {
  if (s_checked == 0)
    menu_back();
  else
    open_popup(s, &kAskUpgrade, nullptr, POPUP_QUESTION, SYSINFO_POPUP_QUESTION);
}

// ---- the screen ----

// The screen's two tables (the information and the upgrade) as the page
// draws them and the row records hold them: views of the kit's rows.
table_rec s_table1, s_table2;
table_rec* s_tables[] = {&s_table1, &s_table2, nullptr};

void show_tables(const setup_screen* s) {
  const table_rec& t = s->table;
  const int up = t.cur_row == kUpgradeRow ? 1 : 0;  // the upgrade row focused
  s_table1 = table_rec{t.x, t.y, kUpgradeHeaderRow, 0, t.rows, kUpgradeHeaderRow, nullptr, nullptr};
  row_rec** upgrade = t.rows + kUpgradeHeaderRow;
  const int rows = kRows - kUpgradeHeaderRow;
  s_table2 = table_rec{t.x, t.y + kTable2Below, rows - up, up * kCheckColumn, upgrade, rows, table2_action, nullptr};
}

void fill_information() {
  system_conf sys = conf_working_copy(getconf_system_ptr());
  sys.version[CONF_VERSION_LEN - 1] = '\0';
  wstr_from_str(s_sw_version, CONF_VERSION_LEN, sys.version);
  s_values[F_STANDARD] = lang_list(kStandards)[sys.video_std >= 0 && sys.video_std < 3 ? sys.video_std : 0];
  char mac[sizeof s_mac / sizeof s_mac[0]] = {};
  mac_to_text(sys.mac, mac);
  wstr_from_str(s_mac, sizeof s_mac / sizeof s_mac[0], mac);
}

void sysinfo_initfunc(setup_screen* s) {
  open_popup(s, &kSearching, nullptr, POPUP_MESSAGE);
  char text[UPGRADE_VERSION_SIZE] = {};
  s_image_found = search_image(text);
  // The text comes from a file name on the stick: cut to its buffer and
  // widened byte by byte.
  text[UPGRADE_VERSION_SIZE - 1] = '\0';
  if (s_image_found) {
    wstr_from_str(s_image_version, UPGRADE_VERSION_SIZE, text);
  } else {
    wstr_copy(s_image_version, UPGRADE_VERSION_SIZE, lang_text(kNoImage));
    s->cells[kUpgradeRow][1].width += kCheckWidth;
    s->cell_ptrs[kUpgradeRow][kCheckColumn] = nullptr;
  }
  s_checked = 0;
  const int right = osg_left_margin() + osg_usable_width();
  for (int b = kOk; b <= kCancel; ++b) s->def->buttons[b].x = right + (setup_wide() ? kButtonXWide : kButtonX)[b];
  fill_information();
  setup_close_popup(s);
  show_tables(s);
}

// The upgrade row's keys go to its table's handler.
int upgrade_row_key(setup_screen* s, dvr_message* msg) {
  if (setup_on_buttons(s) || msg->id == msg_key_menu) return 0;
  if (table2_action(msg) != 0) setup_focus_buttons(s, kOk);
  return 1;
}

button_rec s_buttons[2];
const setup_def kDef = make_setup(&s_checked, get_sysinfo_menu)
                           .title(kTitleEntry)
                           .fields(kFields)
                           .rows(kRowTemplates)
                           .widths(kWidths)
                           .buttons(s_buttons, 2)
                           .first_row(kRows)
                           .arrive(kOk)
                           .init(sysinfo_initfunc)
                           .key(upgrade_row_key)
                           .look(check_look)
                           .text(value_text)
                           .ok(start_upgrade)
                           .popup_done(upgrade_popup_proc)
                           .draw_cell(draw_upgrade);
setup_screen s_setup{&kDef};
popup_rec*& s_popup = s_setup.popup;  // the screen's one popup

// Every message is used while the screen is current.
int sysinfo_action(dvr_message* msg) {
  setup_action(&s_setup, msg);
  show_tables(&s_setup);
  return 1;
}

menu_desc s_screen =
    SETUP_MENU(s_setup).title_icon(SETUP_ICON_SYSTEM).tables(s_tables).buttons(s_buttons, 2).action(sysinfo_action);

}  // namespace

menu_desc* get_sysinfo_menu() { return &s_screen; }

int table2_action(dvr_message* msg) {
  SETUP_ASSERT(s_popup == ((void*)0));
  if (msg->id == msg_key_enter) setup_open_editor(&s_setup, kUpgradeRow, kCheckColumn);
  return msg->id == msg_key_up ? 1 : msg->id == msg_key_down ? -1 : 0;
}

// ---- tests ----

void sysinfo_set_services(const sysinfo_services* v) { s_services = v != nullptr ? v : &kRealServices; }
void sysinfo_set_reboot_popup(menu_getter v) { s_reboot_popup = v != nullptr ? v : get_reboot_popup_menu; }

sysinfo_state sysinfo_get_state() {
  const bool up = s_setup.table.cur_row == kUpgradeRow;
  const int kind = s_popup != nullptr ? s_setup.popup_tag : 0;
  return {s_image_found,
          s_checked != 0,
          up ? SYSINFO_FOCUS_UPGRADE : SYSINFO_FOCUS_BUTTONS,
          up ? kOk : s_setup.table.cur_col,
          s_popup != nullptr,
          kind,
          s_image_version,
          {s_last_lines[0], s_last_lines[1]},
          s_last_kind};
}
