// The password popup: its rows and user list per purpose, geometry and
// drawing, keys, the password check, the message boxes over it and what a
// success or a cancel does.
#include "menu_popup_passwd2.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "hal_audio_micom.h"
#include "hal_mux_micom_api.h"
#include "main_controller.h"
#include "main_sysconf.h"
#include "main_sysconf_file.h"
#include "main_sysstat.h"
#include "menu_backup.h"
#include "menu_control.h"
#include "menu_date_time_setup.h"
#include "menu_diag.h"
#include "menu_main.h"
#include "menu_page.h"
#include "menu_popup_passwd2_testing.h"
#include "menu_popup_reboot.h"
#include "menu_search.h"
#include "menu_setup.h"
#include "menu_widget.h"
#include "mid_osg_bmp.h"
#include "mid_osg_draw.h"
#include "mid_osg_popup.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"
#include "mid_util_trace.h"

namespace {

// ---- texts (language slot 0 in every slot until translations exist) ----------

const lang_text_row lang_passwd_admin = lang_same_text(u"Admin Password");
const lang_text_row lang_passwd_key_lock = lang_same_text(u"Key Lock Password");
const lang_text_row lang_passwd_login = lang_same_text(u"Enter ID and Password");
const lang_text_row lang_passwd_select = lang_same_text(u"Select Setup");
const lang_text_row lang_passwd_setup = lang_same_text(u"Setup");
const lang_text_row lang_passwd_id = lang_same_text(u" ID");
const lang_text_row lang_passwd_password = lang_same_text(u"Password");
const lang_text_row lang_passwd_ok = lang_same_text(u"OK");
const lang_text_row lang_passwd_cancel = lang_same_text(u"Cancel");
const lang_text_row lang_passwd_wrong = lang_same_text(u"Incorrect Password");
const lang_text_row lang_passwd_shutdown = lang_same_text(u"   Sure to shutdown ?");
const lang_text_row lang_passwd_released = lang_same_text(u"Key lock released.");
constexpr int kSetupChoices = 3;  // Menu, Backup, Shutdown
const char16_t* const kSetupChoiceTexts[kSetupChoices] = {u"Menu", u"Backup", u"Shutdown"};
const lang_list_row lang_passwd_choices = lang_same_list(kSetupChoiceTexts);
const char16_t* const kUserTexts[PASSWD_USERS] = {u"Admin", u"User1", u"User2", u"User3", u"User4", u"User5"};
const lang_list_row lang_passwd_users = lang_same_list(kUserTexts);

// ---- look -------------------------------------------------------------------

constexpr int kWidth = 270;
constexpr int kTitleBar = 30;  // the title bar above the body
constexpr int kRowHeight = 30;
constexpr int kRowGap = 15;
constexpr int kRowPitch = kRowHeight + kRowGap;
constexpr int kBodyExtra = 15 + 72;     // the first row's margin and the buttons' band
constexpr int kBitmapBodyHeight = 137;  // with the title bitmap, whatever the rows
constexpr int kValueX = 125;            // value column without the title bitmap ...
constexpr int kValueWidth = 130;        // ...
constexpr int kFirstRowY = 15;          // ...
constexpr int kBitmapValueWidth = 170;  // with it: centred two thirds across,
constexpr int kBitmapFirstRowY = 30;    // ...
constexpr int kBitmapX = 15;            // the bitmap itself
constexpr int kBitmapY = 25;
constexpr int kTextX = 10;  // labels from the popup's edge, values from the box's
constexpr int kTextY = 7;
constexpr int kTitleTextY = 23;  // the title above the body's top
constexpr int kOkX = 29;
constexpr int kCancelX = 145;
constexpr int kButtonsUp = 47;  // the buttons' top above the body's bottom
constexpr uint32_t kTitleFill = 0x00154E;
constexpr uint32_t kBodyFill = 0xBDBDBD;
constexpr uint32_t kInk = OSG_PAGE;
constexpr uint32_t kValueFill = 0x878D9F;
constexpr int kFont = 1;
constexpr int kKeyBitmap = 13;  // "key.bmp" of the bitmap cache

// Microcontroller command 0x31: the setup menu is entered.
constexpr int kMuxSetupEntered = 1;
// Misses of one opening that raise the alarm.
constexpr int kMaxMisses = 3;
constexpr int kOk = 0;
constexpr int kCancel = 1;
constexpr int kChoiceMenu = 0;
constexpr int kChoiceBackup = 1;
constexpr int kChoiceShutdown = 2;
// The question box's result for its first button ("OK").
constexpr int kConfirmed = 0;

struct passwd_state {
  int32_t reason = -1;
  menu_desc* target = nullptr;
  int32_t rows = 0;
  int32_t row_kind[3] = {};
  int32_t focus_row = 0;
  int32_t buttons_focused = 0;
  int32_t focus_button = kOk;
  int32_t setup_choice = kChoiceMenu;
  const char16_t* user_names[PASSWD_USERS] = {};
  int32_t user_ids[PASSWD_USERS] = {};
  int32_t user_count = 0;
  int32_t user_selected = 0;
  char typed[PASSWD_MAX_DIGITS + 1] = {};
  int32_t authorised = 0;
  uint32_t cancel_key = msg_key_menu;
  int32_t wrong_count = 0;
  int32_t box = PASSWD_BOX_NONE;
  const char16_t* title = nullptr;
  int32_t title_bitmap = -1;
  int32_t x = 0, y = 0, width = kWidth, height = 0;
  int32_t value_x = 0, value_width = 0, first_row_y = 0;
};

passwd_state s_state;
popup_rec* s_popup = nullptr;
dropdown_rec* s_dropdown = nullptr;
button_rec s_buttons[2] = {};

void passwd_initfunc();
void passwd_enterfunc();
void passwd_exitfunc();
int passwd_action(dvr_message* msg);
void passwd_draw();

menu_desc s_screen = make_menu()
                         .buttons(s_buttons, 2)
                         .initfunc(passwd_initfunc)
                         .enterfunc(passwd_enterfunc)
                         .exitfunc(passwd_exitfunc)
                         .action(passwd_action)
                         .draw(passwd_draw);

// ---- secrets ----------------------------------------------------------------------

// Clears bytes that held a password; the stores are not optimised away.
void wipe(void* p, size_t n) {
  volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
  while (n--) *b++ = 0;
}

int typed_count() { return static_cast<int>(strnlen(s_state.typed, sizeof s_state.typed)); }

void empty_digits() { wipe(s_state.typed, sizeof s_state.typed); }

// 1 for a zero byte, else 0, without a branch.
uint8_t is_zero(uint8_t b) { return static_cast<uint8_t>((static_cast<uint32_t>(b) - 1u) >> 31); }

// ---- rows and users ---------------------------------------------------------------

// The permission bit a purpose needs of users 1 to 5; 0: Admin only.
int right_of(int reason) {
  switch (reason) {
    case PASSWD_PURPOSE_SEARCH:
    case PASSWD_PURPOSE_PLAY:
      return PASSWD_RIGHT_PLAY;
    case PASSWD_PURPOSE_BACKUP:
      return PASSWD_RIGHT_BACKUP;
    case PASSWD_PURPOSE_PTZ:
      return PASSWD_RIGHT_PTZ;
    case PASSWD_PURPOSE_SHUTDOWN:
      return PASSWD_RIGHT_SHUTDOWN;
    default:
      return 0;
  }
}

// Admin, then the users 1 to 5 the purpose's permission bit allows; Admin
// selected.
void build_user_list(int reason) {
  const char16_t* const* names = lang_list(lang_passwd_users);
  passwd_state& s = s_state;
  s.user_count = 0;
  s.user_ids[s.user_count] = 0;
  s.user_names[s.user_count++] = names[0];
  const int right = right_of(reason);
  if (right != 0) {
    const passwd_conf& p = getconf_system_ptr()->m_passwd;
    for (int u = 1; u < PASSWD_USERS; ++u) {
      if ((p.passwd_option[u] & right) == 0) continue;
      s.user_ids[s.user_count] = u;
      s.user_names[s.user_count++] = names[u];
    }
  }
  s.user_selected = 0;
}

void set_rows(std::initializer_list<int> kinds, int focus) {
  passwd_state& s = s_state;
  s.rows = 0;
  for (int k : kinds) s.row_kind[s.rows++] = k;
  s.focus_row = focus;
}

int row_of_kind(int kind) {
  for (int i = 0; i < s_state.rows; ++i)
    if (s_state.row_kind[i] == kind) return i;
  return -1;
}

// The target screen of a Setup choice (and the purpose it stands for).
void take_setup_choice(int choice) {
  passwd_state& s = s_state;
  s.setup_choice = choice;
  if (choice == kChoiceBackup) {
    s.reason = PASSWD_PURPOSE_BACKUP;
    s.target = get_backup_menu();
  } else if (choice == kChoiceShutdown) {
    s.reason = PASSWD_PURPOSE_SHUTDOWN;
    s.target = get_reboot_popup_menu();
  } else {
    s.reason = PASSWD_PURPOSE_SETUP;
    s.target = get_menumain_menu();
  }
}

// ---- drawing ---------------------------------------------------------------------

int row_y(int row) { return s_state.first_row_y + kRowPitch * row; }

const char16_t* label_of(int kind) {
  switch (kind) {
    case PASSWD_ROW_SETUP:
      return lang_text(lang_passwd_setup);
    case PASSWD_ROW_ID:
      return lang_text(lang_passwd_id);
    default:
      return lang_text(lang_passwd_password);
  }
}

void draw_row(int row, bool focused) {
  const passwd_state& s = s_state;
  if (row < 0 || row >= s.rows) return;
  const int kind = s.row_kind[row];
  const int ry = row_y(row);
  if (s.title_bitmap < 0) draw_wtext(s.x + kTextX, ry + kTextY, label_of(kind), kInk, OSG_NO_COLOUR, kFont, GLYPH_DRAW);
  osg_fill_rect(s.value_x, ry, s.value_width, kRowHeight, focused ? OSG_FOCUS : kValueFill, 1);
  char16_t stars[PASSWD_MAX_DIGITS + 1] = {};
  const char16_t* value = stars;
  if (kind == PASSWD_ROW_SETUP) {
    value = lang_list(lang_passwd_choices)[s.setup_choice];
  } else if (kind == PASSWD_ROW_ID) {
    value = s.user_names[s.user_selected];
  } else {
    for (int i = 0; i < typed_count(); ++i) stars[i] = u'*';
  }
  if (value != nullptr && value[0] != 0)
    draw_wtext(s.value_x + kTextX, ry + kTextY, value, kInk, OSG_NO_COLOUR, kFont, GLYPH_DRAW);
}

void draw_button(int button, bool focused) { menu_draw_button(&s_buttons[button], focused ? 1 : 0); }

// The focused row or button, drawn focused or not.
void draw_focus(bool focused) {
  if (s_state.buttons_focused)
    draw_button(s_state.focus_button, focused);
  else
    draw_row(s_state.focus_row, focused);
}

// ---- message boxes and lists -------------------------------------------------------

void open_box(int box, int kind, const lang_text_row& text) {
  draw_focus(false);
  // clang-format off
  DVR_ASSERT(s_popup == ((void *)0));
  // clang-format on
  const char16_t* const lines[] = {lang_text(text)};
  s_popup = popup_init(lines, 1, nullptr, kind, -1);
  DVR_ASSERT(s_popup);
  s_state.box = box;
}

int close_box() {
  const int result = popup_close(s_popup);
  s_popup = nullptr;
  s_state.box = PASSWD_BOX_NONE;
  return result;
}

void open_list(const char16_t* const* texts, int count, int selected) {
  // clang-format off
  DVR_ASSERT(s_dropdown == ((void *)0));
  // clang-format on
  const passwd_state& s = s_state;
  s_dropdown = dropdown_open(s.value_x, row_y(s.focus_row) + kRowHeight, s.value_width, texts, count, selected);
}

void close_list() {
  dropdown_close(s_dropdown);
  s_dropdown = nullptr;
}

// An accepted password holds for the user and the purpose it was given
// for: one whose shutdown question was declined must not carry it over to
// another user or to the setup menu chosen afterwards.  Without a Password
// row (the MENU popup without the lock) nothing is asked, so nothing is
// forgotten.
void forget_authorisation() {
  if (row_of_kind(PASSWD_ROW_PASSWORD) >= 0) s_state.authorised = 0;
}

// ENTER in an open list: its choice taken, the row redrawn.
void take_list_choice() {
  passwd_state& s = s_state;
  const int selected = dropdown_get_selected(s_dropdown);
  close_list();
  const int kind = s.row_kind[s.focus_row];
  if (kind == PASSWD_ROW_ID && selected >= 0 && selected < s.user_count) {
    if (selected != s.user_selected) forget_authorisation();
    s.user_selected = selected;
  } else if (kind == PASSWD_ROW_SETUP && selected >= 0 && selected < kSetupChoices && selected != s.setup_choice) {
    take_setup_choice(selected);
    build_user_list(s.reason);
    draw_row(row_of_kind(PASSWD_ROW_ID), false);
    forget_authorisation();
  }
  draw_row(s.focus_row, true);
}

// ---- keys --------------------------------------------------------------------------

void focus_row(int row) {
  draw_row(s_state.focus_row, false);
  s_state.focus_row = row;
  draw_row(row, true);
}

void focus_buttons() {
  draw_row(s_state.focus_row, false);
  s_state.buttons_focused = 1;
  s_state.focus_button = kOk;
  draw_button(kOk, true);
}

void leave_buttons(int row) {
  draw_button(s_state.focus_button, false);
  s_state.buttons_focused = 0;
  s_state.focus_row = row;
  draw_row(row, true);
}

static_assert(PASSWD_MAX_DIGITS == SETUP_DIGITS_MAX, "the password entries take the same digits");

// Digits, LEFT and ENTER in the Password row; true when the key was one of
// them.
bool password_row_key(uint32_t id) {
  int n = typed_count();
  const setup_digit d = setup_digit_key(s_state.typed, &n, id);
  if (d == setup_digit::added || d == setup_digit::removed) draw_row(s_state.focus_row, true);
  if (d != setup_digit::other) return true;
  if (id == msg_key_enter) {
    ok_button_proc();
    return true;
  }
  return false;
}

void rows_key(uint32_t id) {
  passwd_state& s = s_state;
  const int kind = s.row_kind[s.focus_row];
  if (kind == PASSWD_ROW_PASSWORD && s_dropdown == nullptr && password_row_key(id)) return;
  if (id == msg_key_up || id == msg_key_down) {
    if (s_dropdown != nullptr) {
      const dvr_message m{id, 0, 0, 0};
      dropdown_key(s_dropdown, &m);
    } else if (id == msg_key_up) {
      if (s.focus_row > 0)
        focus_row(s.focus_row - 1);
      else
        focus_buttons();
    } else {
      if (s.focus_row < s.rows - 1)
        focus_row(s.focus_row + 1);
      else
        focus_buttons();
    }
    return;
  }
  if (id == msg_key_enter) {
    if (s_dropdown != nullptr)
      take_list_choice();
    else if (kind == PASSWD_ROW_SETUP)
      open_list(lang_list(lang_passwd_choices), kSetupChoices, s.setup_choice);
    else if (kind == PASSWD_ROW_ID && s.user_count >= 2)
      open_list(s.user_names, s.user_count, s.user_selected);
    return;
  }
  if (id == s.cancel_key && s_dropdown != nullptr) {
    close_list();
    draw_row(s.focus_row, true);
  }
}

void buttons_key(uint32_t id) {
  passwd_state& s = s_state;
  switch (id) {
    case msg_key_left:
    case msg_key_right:
      s.focus_button = s.focus_button == kOk ? kCancel : kOk;
      draw_button(kOk, s.focus_button == kOk);
      draw_button(kCancel, s.focus_button == kCancel);
      return;
    case msg_key_enter:
      if (s.focus_button == kCancel)
        password_done(0);
      else
        ok_button_proc();
      return;
    case msg_key_up:
      leave_buttons(s.rows - 1);
      return;
    case msg_key_down:
      leave_buttons(0);
      return;
    default:
      return;
  }
}

// ---- the screen's callbacks ----------------------------------------------------------

// A box or list still recorded here belongs to an opening that another
// screen covered and closed (the diagnostics request opens over any screen):
// it is dropped with its save-stack entry before the popup opens again.
void drop_leftovers() {
  if (s_dropdown != nullptr) close_list();
  if (s_popup != nullptr) close_box();
}

void passwd_initfunc() {
  passwd_state& s = s_state;
  drop_leftovers();
  menu_cancel_live_modes();
  setstat_op_mode(OP_MODE_SETUP);
  empty_digits();
  s.wrong_count = 0;
  s.box = PASSWD_BOX_NONE;
  s.width = kWidth;
  s.x = (osg_screen_width() - kWidth) / 2;
  if (s.title_bitmap < 0)
    s.height = s.rows * kRowHeight + (s.rows - 1) * kRowGap + kBodyExtra;
  else
    s.height = kBitmapBodyHeight;
  // Halved as an unsigned value; a screen shorter than the popup (none of
  // the display's modes; no display at all) would put it two thousand
  // million lines down, where its sums overflow: it goes to the top instead.
  if (osg_screen_height() >= kTitleBar + s.height)
    s.y = static_cast<int32_t>(static_cast<uint32_t>(osg_screen_height() - kTitleBar - s.height) / 2u);
  else
    s.y = kTitleBar;
  if (s.title_bitmap < 0) {
    s.value_width = kValueWidth;
    s.value_x = s.x + kValueX;
    s.first_row_y = s.y + kFirstRowY;
  } else {
    s.value_width = kBitmapValueWidth;
    s.value_x = s.x + (kWidth - kBitmapValueWidth) * 2 / 3;
    s.first_row_y = s.y + kBitmapFirstRowY;
  }
  s_buttons[kOk] = button_rec{s.x + kOkX, s.y + s.height - kButtonsUp, lang_text(lang_passwd_ok)};
  s_buttons[kCancel] = button_rec{s.x + kCancelX, s.y + s.height - kButtonsUp, lang_text(lang_passwd_cancel)};
  // The microcontroller's failure is traced by the frame writer.
  (void)mux_cmd_31(kMuxSetupEntered);
}

void passwd_enterfunc() {}

void passwd_exitfunc() {
  // clang-format off
  DVR_ASSERT(s_popup == ((void *)0));
  DVR_ASSERT(s_dropdown == ((void *)0));
  // clang-format on
  empty_digits();
}

int passwd_action(dvr_message* msg) {
  const uint32_t id = static_cast<uint32_t>(msg->id);
  const int used = id < msg_key_max ? 1 : 0;
  if (s_popup != nullptr) {
    password_popup_proc(msg);
    return used;
  }
  if (id == s_state.cancel_key && s_dropdown == nullptr) {
    password_done(0);
    return used;
  }
  if (s_state.buttons_focused)
    buttons_key(id);
  else
    rows_key(id);
  return used;
}

void passwd_draw() {
  const passwd_state& s = s_state;
  osg_fill_rect(s.x, s.y - kTitleBar, kWidth, kTitleBar, kTitleFill, 1);
  if (s.title != nullptr)
    draw_wtext(s.x + kTextX, s.y - kTitleTextY, s.title, OSG_WHITE, OSG_NO_COLOUR, kFont, GLYPH_DRAW);
  osg_fill_rect(s.x, s.y, kWidth, s.height, kBodyFill, 1);
  if (s.title_bitmap >= 0) {
    draw_cached_bmp(s.x + kBitmapX, s.y + kBitmapY, s.title_bitmap);
    osg_wait_idle();
  }
  for (int i = 0; i < s.rows; ++i) draw_row(i, !s.buttons_focused && i == s.focus_row);
  draw_button(kOk, s.buttons_focused && s.focus_button == kOk);
  draw_button(kCancel, s.buttons_focused && s.focus_button == kCancel);
}

// The third miss of one opening: the popup closes and the alarm goes off.
void raise_alarm() {
  menu_exit();
  menu_restore_live_screen();
  setstat_event_state(1);
  (void)buzzer_on();
}

// Asked by the key log at every digit key: the digits go into a password
// while the popup is open with a Password row.
bool typing_password() { return menu_get_current() == &s_screen && row_of_kind(PASSWD_ROW_PASSWORD) >= 0; }

}  // namespace

// ---- interface ----------------------------------------------------------------------

void start_password_popup(int purpose) {
  if (menu_get_current() == &s_screen) return;
  passwd_state& s = s_state;
  s.buttons_focused = 0;
  s.focus_button = kOk;
  s.cancel_key = msg_key_menu;
  const bool lock = getconf_system_ptr()->m_passwd.passwd_lock != 0;
  s.title = lang_text(lock ? lang_passwd_login : lang_passwd_select);
  s.title_bitmap = -1;
  s.target = nullptr;
  switch (purpose) {
    case PASSWD_PURPOSE_SETUP:
      take_setup_choice(kChoiceMenu);
      build_user_list(PASSWD_PURPOSE_SETUP);
      if (lock) {
        set_rows({PASSWD_ROW_SETUP, PASSWD_ROW_ID, PASSWD_ROW_PASSWORD}, 2);
        s.authorised = 0;
      } else {
        set_rows({PASSWD_ROW_SETUP}, 0);
        s.authorised = 1;
        s.buttons_focused = 1;
      }
      break;
    case PASSWD_PURPOSE_DIAG:
      // The service key sequence opens the diagnostics screen, which resets
      // the settings and rewrites the MAC address: Admin only while locked.
      if (!lock) {
        menu_change(get_diag_menu());
        return;
      }
      s.target = get_diag_menu();
      [[fallthrough]];
    case PASSWD_PURPOSE_CLOCK:
    case PASSWD_PURPOSE_REC_RELEASE:
    case PASSWD_PURPOSE_KEY_LOCK:
      set_rows({PASSWD_ROW_PASSWORD}, 0);
      s.authorised = 0;
      s.title_bitmap = kKeyBitmap;
      s.title = lang_text(purpose == PASSWD_PURPOSE_KEY_LOCK ? lang_passwd_key_lock : lang_passwd_admin);
      if (purpose == PASSWD_PURPOSE_CLOCK) s.target = get_date_time_setup_menu();
      build_user_list(purpose);
      break;
    case PASSWD_PURPOSE_SEARCH:
    case PASSWD_PURPOSE_PLAY:
    case PASSWD_PURPOSE_BACKUP:
    case PASSWD_PURPOSE_PTZ:
    case PASSWD_PURPOSE_SHUTDOWN:
      if (purpose == PASSWD_PURPOSE_SEARCH) s.target = get_search_menu();
      if (purpose == PASSWD_PURPOSE_BACKUP) s.target = get_backup_menu();
      if (purpose == PASSWD_PURPOSE_SHUTDOWN) s.target = get_reboot_popup_menu();
      if (!lock && purpose == PASSWD_PURPOSE_SEARCH) {
        menu_change(s.target);
        setstat_op_mode(OP_MODE_SEARCH);
        return;
      }
      if (!lock && purpose == PASSWD_PURPOSE_PLAY) {
        send_message(msg_hotkey_play, 0, 0, 0, 1);
        return;
      }
      if (!lock && purpose == PASSWD_PURPOSE_PTZ) {
        menu_enter_ptz_mode();
        return;
      }
      if (purpose == PASSWD_PURPOSE_SEARCH || purpose == PASSWD_PURPOSE_PLAY) s.cancel_key = msg_key_search;
      set_rows({PASSWD_ROW_ID, PASSWD_ROW_PASSWORD}, 1);
      s.authorised = 0;
      build_user_list(purpose);
      break;
    default:
      s.reason = -1;
      return;
  }
  s.reason = purpose;
  // The digits typed here are a password: the key log must not spell them.
  if (key_log_hide_digits(typing_password) != 0) std::fprintf(stderr, "[passwd] key log: no room to hide digits\n");
  menu_change(&s_screen);
}

int check_user_password(int user, const char* typed) {
  if (user < 0 || user >= PASSWD_USERS || typed == nullptr) return -1;
  char stored[CONF_PASSWD_LEN];
  sysconf_copy_out(stored, getconf_system_ptr()->m_passwd.passwd[user], sizeof stored);
  char entry[CONF_PASSWD_LEN] = {};
  std::memcpy(entry, typed, strnlen(typed, sizeof entry));
  // Bytes after a string's end count as zero, so only the strings are
  // compared; both must end inside the 9 bytes.  No branch depends on the
  // bytes.
  uint8_t diff = 0, stored_end = 0, entry_end = 0;
  for (int i = 0; i < CONF_PASSWD_LEN; ++i) {
    const uint8_t a = static_cast<uint8_t>(stored[i]), b = static_cast<uint8_t>(entry[i]);
    stored_end |= is_zero(a);
    entry_end |= is_zero(b);
    diff |=
        static_cast<uint8_t>((a & static_cast<uint8_t>(stored_end - 1u)) ^ (b & static_cast<uint8_t>(entry_end - 1u)));
  }
  diff |= static_cast<uint8_t>((stored_end ^ 1u) | (entry_end ^ 1u));
  wipe(stored, sizeof stored);
  wipe(entry, sizeof entry);
  return diff == 0 ? 0 : -1;
}

void ok_button_proc() {
  passwd_state& s = s_state;
  const bool ok = s.authorised != 0 || check_user_password(s.user_ids[s.user_selected], s.typed) == 0;
  if (!ok) {
    open_box(PASSWD_BOX_WRONG, POPUP_WARNING, lang_passwd_wrong);
    ++s.wrong_count;
    return;
  }
  s.authorised = 1;
  if (s.reason == PASSWD_PURPOSE_KEY_LOCK)
    open_box(PASSWD_BOX_RELEASED, POPUP_INFO, lang_passwd_released);
  else if (s.reason == PASSWD_PURPOSE_SHUTDOWN)
    open_box(PASSWD_BOX_SHUTDOWN, POPUP_QUESTION, lang_passwd_shutdown);
  else
    password_done(1);
}

void password_done(int ok) {
  passwd_state& s = s_state;
  menu_desc* target = s.target;
  if (ok == 1 && s.authorised) {
    switch (s.reason) {
      case PASSWD_PURPOSE_REC_RELEASE:
        send_message(msg_rec_key_release, 4, 0, 0, 1);
        break;
      case PASSWD_PURPOSE_SEARCH:
        setstat_op_mode(OP_MODE_SEARCH);
        break;
      case PASSWD_PURPOSE_PLAY:
        send_message(msg_hotkey_play, 0, 0, 0, 1);
        break;
      case PASSWD_PURPOSE_PTZ:
        menu_enter_ptz_mode();
        break;
      case PASSWD_PURPOSE_SHUTDOWN:
        setstat_enum_menu_reboot(REBOOT_POWER_OFF);
        break;
      case PASSWD_PURPOSE_KEY_LOCK:
        getconf_system_ptr()->key_lock = 0;
        // A failed save is told by the writer; the lock stays released.
        (void)save_sysconf();
        break;
      default:
        break;
    }
    if (target != nullptr) {
      menu_exit();
      menu_change(target);
      return;
    }
  }
  menu_exit();
  menu_restore_live_screen();
}

void password_popup_proc(dvr_message* msg) {
  passwd_state& s = s_state;
  if (s_popup == nullptr || popup_key(s_popup, msg) == 0) return;
  const uint32_t id = static_cast<uint32_t>(msg->id);
  switch (s.box) {
    case PASSWD_BOX_WRONG:
      if (id != msg_key_enter && id != s.cancel_key) return;
      close_box();
      empty_digits();
      // The field shows it was emptied even when the focus is on a button.
      if (s.buttons_focused) draw_row(row_of_kind(PASSWD_ROW_PASSWORD), false);
      draw_focus(true);
      if (s.wrong_count >= kMaxMisses) raise_alarm();
      return;
    case PASSWD_BOX_SHUTDOWN:
      if (id == msg_key_enter) {
        if (close_box() == kConfirmed)
          password_done(1);
        else
          draw_focus(true);
      } else if (id == s.cancel_key) {
        close_box();
        draw_focus(true);
      }
      return;
    case PASSWD_BOX_RELEASED:
      if (id != msg_key_enter) return;
      close_box();
      password_done(1);
      return;
    default:
      return;
  }
}

menu_desc* get_passwd_popup_menu() { return &s_screen; }

passwd_popup_view get_passwd_popup_view() {
  const passwd_state& s = s_state;
  passwd_popup_view v{};
  v.reason = s.reason;
  v.target = s.target;
  v.rows = s.rows;
  for (int i = 0; i < 3; ++i) v.row_kind[i] = s.row_kind[i];
  v.focus_row = s.focus_row;
  v.buttons_focused = s.buttons_focused;
  v.focus_button = s.focus_button;
  v.setup_choice = s.setup_choice;
  v.user_count = s.user_count;
  for (int i = 0; i < PASSWD_USERS; ++i) {
    v.user_ids[i] = s.user_ids[i];
    v.user_names[i] = s.user_names[i];
  }
  v.user_selected = s.user_selected;
  v.typed_count = typed_count();
  v.authorised = s.authorised;
  v.cancel_key = s.cancel_key;
  v.wrong_count = s.wrong_count;
  v.box = s.box;
  v.box_open = s_popup != nullptr;
  v.dropdown_open = s_dropdown != nullptr;
  v.title = s.title;
  v.title_bitmap = s.title_bitmap;
  v.x = s.x;
  v.y = s.y;
  v.width = s.width;
  v.height = s.height;
  v.value_x = s.value_x;
  v.value_width = s.value_width;
  v.first_row_y = s.first_row_y;
  return v;
}
