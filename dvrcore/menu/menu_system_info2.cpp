// The System Information screen (menu_system_info2.h): two tables, the
// information (drawn by its row drawer) and the USB upgrade row, and the OK
// and Cancel buttons.  The search and the upgrade run on the main thread
// behind a popup drawn before the work starts.
#include "menu_system_info2.h"

#include <cstring>

#include "bkup_swupgrade.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "menu_page.h"
#include "menu_popup_reboot.h"
#include "menu_setup.h"
#include "menu_system_info2_testing.h"
#include "mid_fman_storage_api.h"
#include "mid_osg_bmp.h"
#include "mid_osg_popup.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"
#include "mid_util_string.h"
#include "plat_clock.h"

namespace {

constexpr int kTitleEntry = 5;  // "System Information and Setup"
constexpr int kLabelWidth = 278;
constexpr int kTable2Below = 134;
// The upgrade row's value cell: usable width minus these (wide: 720 or more).
constexpr int kValueSpareImage = 342;
constexpr int kValueSpareImageWide = 422;
constexpr int kValueSpareNone = 287;
constexpr int kValueSpareNoneWide = 367;
constexpr int kCellMargin = 10;
constexpr uint32_t kHeaderState = 2;
constexpr uint32_t kLabelState = 1;
constexpr uint32_t kValueState = 0;
constexpr unsigned kUpgradeOkShowMs = 200;
constexpr int kTable1Rows = 4;
constexpr int kTable2Rows = 2;
constexpr int kUpgradeRow = 1;
constexpr int kCheckColumn = 2;
constexpr int kButtonOk = 0;
constexpr int kButtonCancel = 1;
// Button x from the usable area's right edge (wide: 720 or more).
constexpr int kOkX = -244;
constexpr int kOkXWide = -284;
constexpr int kCancelX = -128;
constexpr int kCancelXWide = -168;

// swupgrade_from_usb's results the warning box names.
constexpr int kUpgradeNoConnection = -1;
constexpr int kUpgradeNoImage = -2;
constexpr int kUpgradeVersionError = -5;

const lang_text_row kInfoHeader = lang_same_text(u"System Information");
const char16_t* const kInfoLabelTexts[3] = {u"Software Version", u"Broadcast Format", u"Mac Address"};
const lang_list_row kInfoLabels = lang_same_list(kInfoLabelTexts);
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
popup_rec* s_popup = nullptr;
int s_popup_kind = 0;
uint8_t s_guid[12] = {};
char s_mount[STORAGE_TEXT] = {};
bool s_image_found = false;
bool s_checked = false;
int s_focus = SYSINFO_FOCUS_BUTTONS;
int s_button = kButtonOk;
char16_t s_image_version[UPGRADE_VERSION_SIZE] = {};
// Table 1's value texts, made at opening.
char16_t s_sw_version[CONF_VERSION_LEN] = {};
char16_t s_mac[18] = {};
const char16_t* s_standard = nullptr;
// The last popup opened (for tests).
const char16_t* s_last_lines[2] = {};
int s_last_kind = -1;

// ---- tables ----
cell_rec s_cells1[kTable1Rows][2] = {};
cell_rec* s_cell_ptrs1[kTable1Rows][3] = {};
row_rec s_rows1[kTable1Rows] = {};
row_rec* s_row_ptrs1[kTable1Rows + 1] = {};
cell_rec s_cells2[kTable2Rows][3] = {};
cell_rec* s_cell_ptrs2[kTable2Rows][4] = {};
row_rec s_rows2[kTable2Rows] = {};
row_rec* s_row_ptrs2[kTable2Rows + 1] = {};

void table1_draw();
void table2_draw();
table_rec s_table1 = {};
table_rec s_table2 = {};
table_rec* s_tables[] = {&s_table1, &s_table2, nullptr};
button_rec s_buttons[2] = {};

void sysinfo_initfunc();
int sysinfo_action(dvr_message* msg);
void sysinfo_draw();

menu_desc s_screen = make_menu()
                         .page_bitmap(0)
                         .title_icon(SETUP_ICON_SYSTEM)
                         .tables(s_tables)
                         .buttons(s_buttons, 2)
                         .initfunc(sysinfo_initfunc)
                         .action(sysinfo_action)
                         .draw(sysinfo_draw);

bool is_key(const dvr_message* msg, uint32_t id) { return msg->id == id; }

// ---- the tables' cells ----

void set_row(row_rec* row, cell_rec** ptrs, cell_rec* cells, int count) {
  for (int i = 0; i < count; ++i) ptrs[i] = &cells[i];
  ptrs[count] = nullptr;
  *row = row_rec{ptrs, nullptr, nullptr};
}

void build_table1() {
  const int total = setup_table_width();
  s_cells1[0][0] = cell_rec{kCellMargin, total, kHeaderState};
  set_row(&s_rows1[0], s_cell_ptrs1[0], s_cells1[0], 1);
  for (int r = 1; r < kTable1Rows; ++r) {
    s_cells1[r][0] = cell_rec{kCellMargin, kLabelWidth, kLabelState};
    s_cells1[r][1] = cell_rec{kCellMargin, total - kLabelWidth, kValueState};
    set_row(&s_rows1[r], s_cell_ptrs1[r], s_cells1[r], 2);
  }
  for (int r = 0; r < kTable1Rows; ++r) s_row_ptrs1[r] = &s_rows1[r];
  s_row_ptrs1[kTable1Rows] = nullptr;
  s_table1 =
      table_rec{setup_table_x(), setup_table_y(), kTable1Rows, 0, s_row_ptrs1, kTable1Rows, nullptr, table1_draw};
}

// The upgrade row: label, value and (with an image) the check box; the
// label takes what the value cell without a check box leaves.
void build_table2() {
  const int total = setup_table_width();
  const int usable = osg_usable_width();
  const bool wide = setup_wide();
  const int value_none = usable - (wide ? kValueSpareNoneWide : kValueSpareNone);
  const int value_image = usable - (wide ? kValueSpareImageWide : kValueSpareImage);
  const int label = total - value_none;
  s_cells2[0][0] = cell_rec{kCellMargin, total, kHeaderState};
  set_row(&s_rows2[0], s_cell_ptrs2[0], s_cells2[0], 1);
  s_cells2[1][0] = cell_rec{kCellMargin, label, kLabelState};
  if (s_image_found) {
    s_cells2[1][1] = cell_rec{kCellMargin, value_image, kValueState};
    s_cells2[1][2] = cell_rec{kCellMargin, total - label - value_image, kValueState};
    set_row(&s_rows2[1], s_cell_ptrs2[1], s_cells2[1], 3);
  } else {
    s_cells2[1][1] = cell_rec{kCellMargin, value_none, kValueState};
    set_row(&s_rows2[1], s_cell_ptrs2[1], s_cells2[1], 2);
  }
  for (int r = 0; r < kTable2Rows; ++r) s_row_ptrs2[r] = &s_rows2[r];
  s_row_ptrs2[kTable2Rows] = nullptr;
  s_table2 = table_rec{s_table1.x, s_table1.y + kTable2Below, kTable2Rows, 0, s_row_ptrs2, kTable2Rows, table2_action,
                       table2_draw};
}

int cell_x(const table_rec* t, int row, int column) {
  int x = t->x;
  for (int c = 0; c < column; ++c) x += t->rows[row]->cells[c]->width;
  return x;
}

void draw_text_cell(table_rec* t, int row, int column, const char16_t* text, int flags, int focused) {
  menu_draw_cell(cell_x(t, row, column), t->y, row, t->rows[row]->cells[column], text, -1, flags, focused);
}

void table1_draw() {
  draw_text_cell(&s_table1, 0, 0, lang_text(kInfoHeader), CELL_DRAW_TEXT, 0);
  const char16_t* const* labels = lang_list(kInfoLabels);
  const char16_t* values[3] = {s_sw_version, s_standard, s_mac};
  for (int r = 1; r < kTable1Rows; ++r) {
    draw_text_cell(&s_table1, r, 0, labels[r - 1], CELL_DRAW_TEXT, 0);
    draw_text_cell(&s_table1, r, 1, values[r - 1], CELL_DRAW_TEXT, 0);
  }
}

// The check box, centred in its cell.
void draw_check_cell(int flags, int focused) {
  table_rec* t = &s_table2;
  const cell_rec* cell = t->rows[kUpgradeRow]->cells[kCheckColumn];
  const int x = cell_x(t, kUpgradeRow, kCheckColumn);
  menu_draw_cell(x, t->y, kUpgradeRow, cell, nullptr, -1, flags & CELL_DRAW_FILL, focused);
  if ((flags & CELL_DRAW_TEXT) == 0) return;
  const int number = s_checked ? BMP_CHECK_YES : BMP_CHECK_NO;
  int w = 0;
  int h = 0;
  cached_bmp_size(&w, &h, number);
  draw_cached_bmp(x + (cell->width - w) / 2, t->y + MENU_ROW_PITCH * kUpgradeRow + (MENU_CELL_HEIGHT - h) / 2, number);
}

void table2_draw() {
  draw_text_cell(&s_table2, 0, 0, lang_text(kUpgradeHeader), CELL_DRAW_TEXT, 0);
  draw_text_cell(&s_table2, kUpgradeRow, 0, lang_text(kVersionLabel), CELL_DRAW_TEXT, 0);
  draw_text_cell(&s_table2, kUpgradeRow, 1, s_image_version, CELL_DRAW_TEXT, 0);
  if (s_image_found) draw_check_cell(CELL_DRAW_TEXT, s_focus == SYSINFO_FOCUS_UPGRADE);
}

void draw_button(int index, int focused) { menu_draw_button(&s_buttons[index], focused); }

// ---- the information ----

void fill_information() {
  system_conf sys = conf_working_copy(getconf_system_ptr());
  sys.version[CONF_VERSION_LEN - 1] = '\0';
  wstr_from_str(s_sw_version, CONF_VERSION_LEN, sys.version);
  const int std_index = sys.video_std >= 0 && sys.video_std < 3 ? sys.video_std : 0;
  s_standard = lang_list(kStandards)[std_index];
  char mac[sizeof s_mac / sizeof s_mac[0]] = {};
  mac_to_text(sys.mac, mac);
  wstr_from_str(s_mac, sizeof s_mac / sizeof s_mac[0], mac);
}

// ---- popups ----

void open_popup(const lang_text_row* const* rows, int count, int kind) {
  SETUP_ASSERT(s_popup == ((void*)0));
  const char16_t* lines[2] = {};
  for (int i = 0; i < count && i < 2; ++i) lines[i] = lang_text(*rows[i]);
  s_last_lines[0] = lines[0];
  s_last_lines[1] = lines[1];
  s_last_kind = kind;
  s_popup = popup_init(lines, count, nullptr, kind, -1);
}

void close_popup() {
  if (s_popup != nullptr) popup_close(s_popup);
  s_popup = nullptr;
  s_popup_kind = 0;
}

void show_message(const lang_text_row& text) {
  const lang_text_row* rows[] = {&text};
  open_popup(rows, 1, POPUP_MESSAGE);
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

void start_upgrade() {
  const lang_text_row* rows[] = {&kAskUpgrade};
  open_popup(rows, 1, POPUP_QUESTION);
  s_popup_kind = SYSINFO_POPUP_QUESTION;
}

void show_result(int r) {
  const lang_text_row* rows[2] = {&kUpgradeFail, nullptr};
  int count = 2;
  switch (r) {
    case kUpgradeNoConnection:
      rows[1] = &kNoConnection;
      break;
    case kUpgradeNoImage:
      rows[1] = &kCantFind;
      break;
    case kUpgradeVersionError:
      rows[1] = &kVersionError;
      break;
    default:
      rows[0] = &kUpgradeFailCaps;
      count = 1;
      break;
  }
  open_popup(rows, count, POPUP_WARNING);
  s_popup_kind = SYSINFO_POPUP_RESULT;
}

void run_upgrade() {
  show_message(kRunning);
  int r = kUpgradeNoConnection;
  if (s_services->attach(s_guid, s_mount) >= 0) {
    r = s_services->from_usb(s_mount);
    s_services->detach(s_guid);
  }
  close_popup();
  if (r != 0) {
    show_result(r);
    return;
  }
  const lang_text_row* rows[] = {&kUpgradeOk};
  open_popup(rows, 1, POPUP_INFO);
  plat_msleep(kUpgradeOkShowMs);
  close_popup();
  setstat_enum_menu_reboot(REBOOT_SW_UPDATE);
  menu_change(s_reboot_popup());
}

int upgrade_popup_proc(dvr_message* msg) {
  SETUP_ASSERT(s_popup);
  if (popup_key(s_popup, msg) == 0 || !is_menu_or_enter_msg(msg)) return 0;
  const int kind = s_popup_kind;
  const int answer = popup_close(s_popup);
  s_popup = nullptr;
  s_popup_kind = 0;
  if (kind == SYSINFO_POPUP_QUESTION && is_key(msg, msg_key_enter) && answer == 0) run_upgrade();
  return 0;
}

// ---- keys ----

void focus_upgrade_row() {
  draw_button(s_button, 0);
  s_focus = SYSINFO_FOCUS_UPGRADE;
  s_table2.cur_row = kUpgradeRow;
  s_table2.cur_col = kCheckColumn;
  draw_check_cell(CELL_DRAW_ALL, 1);
}

void focus_buttons() {
  draw_check_cell(CELL_DRAW_ALL, 0);
  s_focus = SYSINFO_FOCUS_BUTTONS;
  s_table2.cur_row = kTable2Rows;
  s_table2.cur_col = 0;
  s_button = kButtonOk;
  draw_button(s_button, 1);
}

void buttons_key(dvr_message* msg) {
  switch (msg->id) {
    case msg_key_left:
    case msg_key_right:
      draw_button(s_button, 0);
      s_button = s_button == kButtonOk ? kButtonCancel : kButtonOk;
      draw_button(s_button, 1);
      break;
    case msg_key_up:
    case msg_key_down:
      if (s_image_found) focus_upgrade_row();
      break;
    case msg_key_enter:
      if (s_button == kButtonOk && s_checked)
        start_upgrade();
      else
        menu_back();
      break;
    default:
      break;
  }
}

void sysinfo_initfunc() {
  cur_lang = getconf_system_ptr()->m_date_time.lang;
  SETUP_ASSERT(s_popup == ((void*)0));
  show_message(kSearching);
  char text[UPGRADE_VERSION_SIZE] = {};
  s_image_found = search_image(text);
  // The text comes from a file name on the stick: cut to its buffer and
  // widened byte by byte.
  text[UPGRADE_VERSION_SIZE - 1] = '\0';
  if (s_image_found)
    wstr_from_str(s_image_version, UPGRADE_VERSION_SIZE, text);
  else
    wstr_copy(s_image_version, UPGRADE_VERSION_SIZE, lang_text(kNoImage));
  s_checked = false;
  s_focus = SYSINFO_FOCUS_BUTTONS;
  s_button = kButtonOk;
  s_screen.title = setup_title(kTitleEntry);
  setup_place_buttons(s_buttons, 2);
  // This screen's own button places.
  const int right = osg_left_margin() + osg_usable_width();
  s_buttons[kButtonOk].x = right + (setup_wide() ? kOkXWide : kOkX);
  s_buttons[kButtonCancel].x = right + (setup_wide() ? kCancelXWide : kCancelX);
  fill_information();
  build_table1();
  build_table2();
  s_table2.cur_row = kTable2Rows;
  close_popup();
}

int sysinfo_action(dvr_message* msg) {
  if (msg == nullptr) return 1;
  if (s_popup == nullptr && is_key(msg, msg_key_menu)) {
    menu_back();
    return 1;
  }
  if (s_popup != nullptr) {
    upgrade_popup_proc(msg);
    return 1;
  }
  if (s_focus == SYSINFO_FOCUS_BUTTONS) {
    buttons_key(msg);
    return 1;
  }
  if (table2_action(msg) != 0) focus_buttons();
  return 1;
}

void sysinfo_draw() {
  table_draw_rows(&s_table2);
  table1_draw();
  table2_draw();
  if (s_focus == SYSINFO_FOCUS_BUTTONS) draw_button(s_button, 1);
}

}  // namespace

menu_desc* get_sysinfo_menu() { return &s_screen; }

int table2_action(dvr_message* msg) {
  SETUP_ASSERT(s_popup == ((void*)0));
  switch (msg->id) {
    case msg_key_enter:
      s_checked = !s_checked;
      draw_check_cell(CELL_DRAW_ALL, 1);
      return 0;
    case msg_key_up:
      return 1;
    case msg_key_down:
      return -1;
    default:
      return 0;
  }
}

// ---- tests ----

void sysinfo_set_services(const sysinfo_services* services) {
  s_services = services != nullptr ? services : &kRealServices;
}

void sysinfo_set_reboot_popup(menu_getter getter) {
  s_reboot_popup = getter != nullptr ? getter : get_reboot_popup_menu;
}

sysinfo_state sysinfo_get_state() {
  return sysinfo_state{s_image_found,      s_checked,    s_focus,         s_button,
                       s_popup != nullptr, s_popup_kind, s_image_version, {s_last_lines[0], s_last_lines[1]},
                       s_last_kind};
}
