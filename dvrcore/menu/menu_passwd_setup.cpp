// The Password screen (menu_passwd_setup.h) on the setup kit: one table of
// irregular rows (full-width headers, label/value halves, the two password
// rows of four quarters and the four permission check boxes), the "All Key
// Lock On" cell on the button line and the OK and Cancel buttons.
#include "menu_passwd_setup.h"
#include "menu_passwd_setup_testing.h"

#include <cstddef>
#include <cstring>

#include "hal_skbd.h"
#include "log_sys.h"
#include "main_sysconf.h"
#include "main_sysconf_file.h"
#include "main_sysconf_update.h"
#include "menu_setup.h"
#include "mid_osg_popup.h"

namespace {

constexpr int kUsers = 5;
constexpr int kFlags = 4;  // Search, Backup, PTZ, Shutdown
constexpr int kBlock = 100;
enum : int { kAdminRow = 1, kAuthorityRow = 7, kFlagRow = 8, kRows };
constexpr int kConfirmColumn = 3;
constexpr int kOkPlace = 1;       // the "All Key Lock On" cell, then OK and Cancel
constexpr int kCheckInset = 110;  // the check box's x in a permission cell
constexpr int kBoxFrame = 0xDFDFDF;
constexpr int32_t kFlagMask = (1 << kFlags) - 1;

// The configuration's password block (m_system bytes 56 to 155), then what
// the screen shows of the selected user.
struct passwd_work {
  passwd_conf m_passwd;
  int32_t key_lock;
  int32_t rec_lock;
  int32_t user;  // 0-4 = User1-User5
  int32_t flags[kFlags];
};
static_assert(offsetof(passwd_work, user) == kBlock, "the password block is 100 bytes");
static_assert(offsetof(system_conf, m_passwd) == 56 && offsetof(system_conf, rec_lock) == 152,
              "the block lies at bytes 56-155 of m_system");

passwd_work s_work;
int32_t s_all_toggle = 0;  // shared by every user, cleared only at start-up
const setup_slice kSlices[] = {{0, kBlock, offsetof(sysconf_record, m_system.m_passwd)}};

const lang_text_row kTitle = lang_same_text(u"Password");
const char16_t* const kLabelTexts[kRows] = {u"Admin Password", u"New Password",   u"Password Lock",
                                            u"Record Lock",    u"User Password",  u"User Setup",
                                            u"New Password",   u"User Authority", u""};
const lang_list_row kLabels = lang_same_list(kLabelTexts);
const lang_text_row kConfirm = lang_same_text(u"Confirm");
const lang_text_row kStars = lang_same_text(u"********");
const char16_t* const kAuthorityTexts[1] = {u"Setup"};
const lang_list_row kAuthority = lang_same_list(kAuthorityTexts);
const lang_text_row kKeyLock = lang_same_text(u"All Key Lock On");
const lang_text_row kChanged = lang_same_text(u"Password changed.");
const lang_text_row kIncorrect = lang_same_text(u"Incorrect Password");
const char16_t* const kUserTexts[kUsers] = {u"User1", u"User2", u"User3", u"User4", u"User5"};
const lang_list_row kUserNames = lang_same_list(kUserTexts);
const char16_t* const kFlagTexts[kFlags] = {u"Search", u"Backup", u"PTZ", u"Shutdown"};
const lang_list_row kFlagNames = lang_same_list(kFlagTexts);

enum : int { F_ADMIN, F_LOCK, F_REC_LOCK, F_USER, F_USER_PASSWD, F_AUTHORITY, F_FLAG, kFieldCount = F_FLAG + kFlags };
constexpr setup_field entry() { return setup_edit_kind(setup_shown_field(0, 0, nullptr), setup_edit::digits); }
constexpr setup_field flag(int b) {
  return setup_tick_field(uint16_t(offsetof(passwd_work, flags) + b * sizeof(int32_t)), sizeof(int32_t), kCheckInset,
                          -1);
}
const setup_field kFields[kFieldCount] = {
    entry(),
    setup_list_field(SETUP_AT(passwd_work, m_passwd.passwd_lock), &setup_off_on_texts, SETUP_OFF_ON_COUNT),
    setup_list_field(SETUP_AT(passwd_work, rec_lock), &setup_off_on_texts, SETUP_OFF_ON_COUNT),
    setup_list_field(SETUP_AT(passwd_work, user), &kUserNames, kUsers),
    entry(),
    setup_edit_kind(setup_list_field(0, 0, &kAuthority, 1), setup_edit::own),
    flag(0),
    flag(1),
    flag(2),
    flag(3),
};
// Widths are set by the init hook: each row's cells share the table width.
const setup_cell kHeader[] = {setup_label(0, &kLabels, SETUP_HEADER)};
const setup_cell kAdminCells[] = {setup_label(0, &kLabels), setup_value(0, F_ADMIN), setup_label(0, &kConfirm),
                                  setup_label(0, &kStars, SETUP_VALUE)};
const setup_cell kLockCells[] = {setup_label(0, &kLabels), setup_value(0, F_LOCK)};
const setup_cell kUserCells[] = {setup_label(0, &kLabels), setup_value(0, F_USER)};
const setup_cell kUserPasswdCells[] = {setup_label(0, &kLabels), setup_value(0, F_USER_PASSWD),
                                       setup_label(0, &kConfirm), setup_label(0, &kStars, SETUP_VALUE)};
const setup_cell kAuthorityCells[] = {setup_label(0, &kLabels), setup_value(0, F_AUTHORITY)};
const setup_cell kFlagCells[] = {setup_value(0, F_FLAG), setup_value(0, F_FLAG + 1), setup_value(0, F_FLAG + 2),
                                 setup_value(0, F_FLAG + 3)};
const setup_row kRowTemplates[] = {
    setup_plain(kHeader),    setup_plain(kAdminCells),      setup_plain(kLockCells, 2),   setup_plain(kHeader),
    setup_plain(kUserCells), setup_plain(kUserPasswdCells), setup_plain(kAuthorityCells), setup_plain(kFlagCells)};
const setup_cell kPlaces[] = {setup_label(0, &kKeyLock, SETUP_VALUE, SETUP_CELL_PRESS)};

int32_t& option(int user) { return s_work.m_passwd.passwd_option[user + 1]; }

// The permissions of the selected user: bit b of its word is flag b.
void pack_flags() {
  int32_t mask = 0;
  for (int b = 0; b < kFlags; ++b)
    if (s_work.flags[b] != 0) mask |= int32_t(1) << b;
  option(s_work.user) = mask;
}

void passwd_init(setup_screen* s) {
  const int full = setup_table_width();
  for (int r = 0; r < s->table.row_count; ++r)
    for (int c = 0; c < s->tmpl[r]->count; ++c) s->cells[r][c].width = full / s->tmpl[r]->count;
  s->place_widths[0] = int16_t(full / 2);
  // OK writes the four flags of each user, nothing else of its word.
  for (int u = 0; u < kUsers; ++u) option(u) &= kFlagMask;
  s_work.user = 0;
  for (int b = 0; b < kFlags; ++b) s_work.flags[b] = option(0) >> b & 1;
}

const char16_t* flag_text(const setup_screen*, int field, int) {
  return field >= F_FLAG ? lang_list(kFlagNames)[field - F_FLAG] : nullptr;
}

void passwd_changed(setup_screen* s, int field, int) {
  if (field >= F_FLAG) pack_flags();
  if (field != F_USER) return;
  for (int b = 0; b < kFlags; ++b) s_work.flags[b] = option(s_work.user) >> b & 1;
  setup_draw_row(s, kFlagRow, CELL_DRAW_ALL);
}

// "User Authority": ENTER sets all four flags of the selected user, or
// clears them when the last use set them (for whichever user).
int authority_key(setup_screen* s, dvr_message* msg) {
  if (msg->id != msg_key_enter || s->table.cur_row != kAuthorityRow) return 0;
  s_all_toggle = s_all_toggle == 0 ? 1 : 0;
  for (int32_t& f : s_work.flags) f = s_all_toggle;
  pack_flags();
  setup_draw_row(s, kFlagRow, CELL_DRAW_ALL);
  return 1;
}

// ENTER on "New Password" goes on to "Confirm"; ENTER there compares the
// two over their 8 digit bytes (an entry without any digit is refused).
void entry_done(setup_screen* s, int field, int) {
  if (s->entry_field == 0) {
    setup_entry_second(s, kConfirmColumn);
    return;
  }
  const bool same = std::memcmp(s->entry[0], s->entry[1], SETUP_DIGITS_MAX) == 0 && s->entry[0][0] != '\0';
  if (same) {
    char* slot = s_work.m_passwd.passwd[field == F_ADMIN ? 0 : s_work.user + 1];
    std::memset(slot, 0, CONF_PASSWD_LEN);
    std::memcpy(slot, s->entry[0], SETUP_DIGITS_MAX);
  }
  setup_leave_entry(s);
  const int kind = same ? POPUP_INFO : POPUP_WARNING;
  const char16_t* line = lang_text(same ? kChanged : kIncorrect);
  setup_popup(s, &line, 1, kind, kind, nullptr, kBoxFrame);
}

void box_done(setup_screen* s, int, int, const dvr_message*) {
  setup_draw_cell(s, s->table.cur_row, 1, CELL_DRAW_ALL, 1);
  setup_draw_cell(s, s->table.cur_row, kConfirmColumn, CELL_DRAW_ALL, 0);
}

// "All Key Lock On": the block written as OK writes it, the keys locked,
// and setup left for the live view.
void key_lock_on(setup_screen* s, int) {
  setup_commit(s);
  const int32_t locked = 1;
  (void)sysconf_copy_back(&getconf_system_ptr()->key_lock, &locked, sizeof locked);
  save_sysconf();
  skbd_send_state(SKBD_ITEM_MENU, 0);
  menu_exit();
  write_syslog(SYSLOG_SETUP_END);  // without a disk there is no log: nothing to tell
  menu_restore_live_screen();
}

button_rec s_buttons[2];
const setup_def kDef = make_setup(&s_work, get_passwd_menu)
                           .slices(kSlices)
                           .announce(CONF_MENU_SYSTEM, CONF_SYSTEM_PASSWD)
                           .title(&kTitle)
                           .flags(SETUP_LIST_SCROLL)
                           .fields(kFields)
                           .rows(kRowTemplates)
                           .places(kPlaces)
                           .buttons(s_buttons, 2)
                           .first_row(kAdminRow)
                           .arrive(kOkPlace)
                           .init(passwd_init)
                           .key(authority_key)
                           .text(flag_text)
                           .changed(passwd_changed)
                           .press(key_lock_on)
                           .popup_done(box_done)
                           .digits_done(entry_done);
setup_screen s_setup{&kDef};
menu_desc s_screen = SETUP_MENU(s_setup).title_icon(SETUP_ICON_SYSTEM).tables(s_setup.tables).buttons(s_buttons, 2);

}  // namespace

menu_desc* get_passwd_menu() { return &s_screen; }

passwd_setup_state passwd_setup_get_state() {
  passwd_setup_state st{};
  st.user = s_work.user;
  st.entering = s_setup.entering;
  st.confirming = s_setup.entering && s_setup.entry_field == 1;
  st.digits = s_setup.typed;
  st.popup = s_setup.popup != nullptr;
  st.popup_kind = s_setup.popup_tag != 0 ? s_setup.popup_tag : -1;
  st.all_toggle = s_all_toggle;
  for (int u = 0; u < kUsers; ++u)
    for (int b = 0; b < kFlags; ++b) st.flags[u][b] = (option(u) >> b & 1) != 0;
  return st;
}
