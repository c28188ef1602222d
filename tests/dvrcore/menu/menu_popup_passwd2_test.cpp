// The password popup in the screen harness: which rows, title, users and
// focus each purpose gets with and without the password lock, what the keys
// do, the password compare, the three misses, the operations and screens a
// success leads to, and its pictures checked by the screen checker.
#include <array>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "main_controller_testing.h"
#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "menu_backup.h"
#include "menu_control.h"
#include "menu_date_time_setup.h"
#include "menu_diag.h"
#include "menu_main.h"
#include "menu_popup_passwd2.h"
#include "menu_popup_passwd2_testing.h"
#include "menu_popup_reboot.h"
#include "menu_search.h"
#include "mid_util_first_hdd.h"
#include "plat_clock.h"
#include "sim_clock.h"
#include "sim_commdev.h"
#include "test_json.h"
#include "test_sandbox.h"
#include "test_screen_harness.h"
#include "test_wait.h"

namespace {

using S = std::vector<std::string>;

// The first `n` microcontroller frames since the last look (fewer when
// fewer were sent).
S first_frames(screen_harness& h, size_t n) {
  S f = h.frames();
  if (f.size() > n) f.resize(n);
  return f;
}

std::string narrow_popup_passwd2(const char16_t* t) {
  std::string s;
  for (; t != nullptr && *t; ++t) s += static_cast<char>(*t);
  return s;
}

void set_password(int user, const char* text) {
  char* slot = getconf_system_ptr()->m_passwd.passwd[user];
  std::memset(slot, 0, CONF_PASSWD_LEN);
  std::memcpy(slot, text, std::strlen(text));
}

// The configuration every case starts from: the lock as asked, Admin 7085,
// user u's password u repeated four times ("1111" ...), the masks given.
void configure(int lock, std::array<int, 5> masks = {0, 0, 0, 0, 0}) {
  passwd_conf& p = getconf_system_ptr()->m_passwd;
  p.passwd_lock = lock;
  set_password(0, "7085");
  for (int u = 1; u < PASSWD_USERS; ++u) {
    const std::string digits(4, static_cast<char>('0' + u));
    set_password(u, digits.c_str());
    p.passwd_option[u] = masks[u - 1];
  }
  getconf_system_ptr()->key_lock = 0;
}

// Types digits with the number keys (msg_key_num0 for '0').
void type(screen_harness& h, const std::string& digits) {
  for (char c : digits) h.key(c == '0' ? msg_key_num0 : static_cast<uint32_t>(msg_key_num1 + (c - '1')));
}

// Closes whatever is open and forgets what was noted.
void reset(screen_harness& h) {
  if (get_passwd_popup_view().box_open || get_passwd_popup_view().dropdown_open) {
    // Not reached by the cases below; a failed case leaves the popup as it is.
    ADD_FAILURE() << "a box or list is still open";
    return;
  }
  if (h.current() != nullptr) menu_exit();
  setstat_op_mode(OP_MODE_LIVE);
  setstat_event_state(0);
  h.handed();
  h.live_calls();
  h.frames();
}

std::vector<uint32_t> ids_handed(screen_harness& h) {
  std::vector<uint32_t> out;
  for (const dvr_message& m : h.handed()) out.push_back(static_cast<uint32_t>(m.id));
  return out;
}

// ---- purposes ------------------------------------------------------------------

struct purpose_row {
  int purpose;
  int lock;
  std::array<int, 5> masks;
  bool opens;
  std::vector<int> kinds;  // rows
  const char* title;
  int bitmap;
  std::vector<int> users;
  int focus;  // a row, or -1 for the OK button
  int authorised;
  uint32_t cancel;
  menu_getter target;
};

constexpr int kSetup = PASSWD_ROW_SETUP, kId = PASSWD_ROW_ID, kPw = PASSWD_ROW_PASSWORD;
constexpr uint32_t kMenu = msg_key_menu, kSearch = msg_key_search;
const std::array<int, 5> kMasksPopupPasswd2 = {1, 2, 4, 8, 15};  // User1 search/PLAY, User2 backup, ... User5 all
// The board clock's scale in the shutdown test: the reboot popup's minute of
// time-out passes in some 60 ms of idle machine time.
constexpr unsigned kRebootTimeoutScale = 1000;

TEST(passwd_popup, EachPurposeBuildsItsRowsUsersAndFocus) {
  screen_harness h;
  const std::vector<purpose_row> rows = {
      // MENU: without the lock one Setup row, authorised, OK focused.
      {0, 0, kMasksPopupPasswd2, true, {kSetup}, "Select Setup", -1, {0}, -1, 1, kMenu, get_menumain_menu},
      {0,
       1,
       kMasksPopupPasswd2,
       true,
       {kSetup, kId, kPw},
       "Enter ID and Password",
       -1,
       {0},
       2,
       0,
       kMenu,
       get_menumain_menu},
      // Admin-only purposes with the key bitmap.
      {1, 0, kMasksPopupPasswd2, true, {kPw}, "Admin Password", 13, {0}, 0, 0, kMenu, get_date_time_setup_menu},
      {1, 1, kMasksPopupPasswd2, true, {kPw}, "Admin Password", 13, {0}, 0, 0, kMenu, get_date_time_setup_menu},
      {2, 1, kMasksPopupPasswd2, true, {kPw}, "Admin Password", 13, {0}, 0, 0, kMenu, nullptr},
      {9, 0, kMasksPopupPasswd2, true, {kPw}, "Key Lock Password", 13, {0}, 0, 0, kMenu, nullptr},
      // The service key sequence under the lock: Admin, then diagnostics.
      {10, 1, kMasksPopupPasswd2, true, {kPw}, "Admin Password", 13, {0}, 0, 0, kMenu, get_diag_menu},
      // Users by their permission bit.
      {4,
       1,
       kMasksPopupPasswd2,
       true,
       {kId, kPw},
       "Enter ID and Password",
       -1,
       {0, 1, 5},
       1,
       0,
       kSearch,
       get_search_menu},
      {5, 1, kMasksPopupPasswd2, true, {kId, kPw}, "Enter ID and Password", -1, {0, 1, 5}, 1, 0, kSearch, nullptr},
      {6,
       1,
       kMasksPopupPasswd2,
       true,
       {kId, kPw},
       "Enter ID and Password",
       -1,
       {0, 2, 5},
       1,
       0,
       kMenu,
       get_backup_menu},
      {7, 1, kMasksPopupPasswd2, true, {kId, kPw}, "Enter ID and Password", -1, {0, 3, 5}, 1, 0, kMenu, nullptr},
      {8,
       1,
       kMasksPopupPasswd2,
       true,
       {kId, kPw},
       "Enter ID and Password",
       -1,
       {0, 4, 5},
       1,
       0,
       kMenu,
       get_reboot_popup_menu},
      // Backup and shutdown ask even without the lock (the title is the
      // lock's own).
      {6, 0, kMasksPopupPasswd2, true, {kId, kPw}, "Select Setup", -1, {0, 2, 5}, 1, 0, kMenu, get_backup_menu},
      {8, 0, kMasksPopupPasswd2, true, {kId, kPw}, "Select Setup", -1, {0, 4, 5}, 1, 0, kMenu, get_reboot_popup_menu},
      // User2 with the backup right only.
      {6, 1, {0, 2, 0, 0, 0}, true, {kId, kPw}, "Enter ID and Password", -1, {0, 2}, 1, 0, kMenu, get_backup_menu},
      {8, 1, {0, 2, 0, 0, 0}, true, {kId, kPw}, "Enter ID and Password", -1, {0}, 1, 0, kMenu, get_reboot_popup_menu},
      // Purposes that open nothing.
      {3, 1, kMasksPopupPasswd2, false, {}, "", -1, {}, 0, 0, 0, nullptr},
      {11, 1, kMasksPopupPasswd2, false, {}, "", -1, {}, 0, 0, 0, nullptr},
      {-1, 1, kMasksPopupPasswd2, false, {}, "", -1, {}, 0, 0, 0, nullptr},
  };
  for (const purpose_row& r : rows) {
    SCOPED_TRACE("purpose " + std::to_string(r.purpose) + " lock " + std::to_string(r.lock));
    reset(h);
    configure(r.lock, r.masks);
    start_password_popup(r.purpose);
    if (!r.opens) {
      EXPECT_EQ(h.current(), nullptr);
      EXPECT_EQ(h.live_calls(), S());
      EXPECT_EQ(h.frames(), S());
      continue;
    }
    ASSERT_EQ(h.current(), get_passwd_popup_menu());
    const passwd_popup_view v = get_passwd_popup_view();
    EXPECT_EQ(v.reason, r.purpose);
    EXPECT_EQ(std::vector<int>(v.row_kind, v.row_kind + v.rows), r.kinds);
    EXPECT_EQ(narrow_popup_passwd2(v.title), r.title);
    EXPECT_EQ(v.title_bitmap, r.bitmap);
    EXPECT_EQ(std::vector<int>(v.user_ids, v.user_ids + v.user_count), r.users);
    EXPECT_EQ(v.user_selected, 0);
    if (r.focus < 0) {
      EXPECT_TRUE(v.buttons_focused);
      EXPECT_EQ(v.focus_button, 0);
    } else {
      EXPECT_FALSE(v.buttons_focused);
      EXPECT_EQ(v.focus_row, r.focus);
    }
    EXPECT_EQ(v.authorised, r.authorised);
    EXPECT_EQ(v.cancel_key, r.cancel);
    EXPECT_EQ(v.target, r.target ? r.target() : nullptr);
    EXPECT_EQ(v.typed_count, 0);
    EXPECT_EQ(v.wrong_count, 0);
    // Geometry of a 720 x 480 screen.
    const int n = static_cast<int>(r.kinds.size());
    const int height = r.bitmap >= 0 ? 137 : n * 30 + (n - 1) * 15 + 87;
    EXPECT_EQ(v.x, 225);
    EXPECT_EQ(v.height, height);
    EXPECT_EQ(v.y, (480 - 30 - height) / 2);
    EXPECT_EQ(v.value_x, r.bitmap >= 0 ? 291 : 350);
    EXPECT_EQ(v.first_row_y, v.y + (r.bitmap >= 0 ? 30 : 15));
    // Opening: the live modes cancelled, the setup operating mode, 0x31 {1}.
    EXPECT_EQ(h.live_calls(), S({"cancel_live_modes()"}));
    EXPECT_EQ(getstat_op_mode(), OP_MODE_SETUP);
    EXPECT_EQ(h.frames(), S({"31 01 00 00"}));
    // Asked again while open: nothing changes.
    start_password_popup(r.purpose == 9 ? 0 : 9);
    EXPECT_EQ(get_passwd_popup_view().reason, r.purpose);
    EXPECT_EQ(h.frames(), S());
  }
  reset(h);
}

TEST(passwd_popup, WithoutTheLockSearchPlayAndPtzGoOnAtOnce) {
  screen_harness h;
  configure(0, kMasksPopupPasswd2);
  start_password_popup(PASSWD_PURPOSE_SEARCH);
  EXPECT_EQ(h.current(), get_search_menu());
  EXPECT_EQ(getstat_op_mode(), OP_MODE_SEARCH);
  reset(h);
  start_password_popup(PASSWD_PURPOSE_PLAY);
  EXPECT_EQ(h.current(), nullptr);
  h.post(msg_ontimer);
  EXPECT_EQ(ids_handed(h), std::vector<uint32_t>({msg_hotkey_play, msg_ontimer}));
  start_password_popup(PASSWD_PURPOSE_PTZ);
  EXPECT_EQ(h.current(), nullptr);
  EXPECT_EQ(h.live_calls(), S({"enter_ptz_mode()"}));
  EXPECT_EQ(h.frames(), S());
  // The framework's keys reach the same purposes: MENU opens the Setup
  // choice, msg_search_display the search menu.
  h.key(msg_key_menu);
  EXPECT_EQ(h.current(), get_passwd_popup_menu());
  reset(h);
  h.post(msg_search_display);
  EXPECT_EQ(h.current(), get_search_menu());
  reset(h);
}

// ---- keys --------------------------------------------------------------------------

TEST(passwd_popup, DigitsAreCappedAndLeftRemovesThem) {
  screen_harness h;
  configure(1);
  h.key(msg_key_menu);
  ASSERT_EQ(h.current(), get_passwd_popup_menu());
  h.key(msg_key_left);  // nothing to remove
  EXPECT_EQ(get_passwd_popup_view().typed_count, 0);
  type(h, "123456789");  // the ninth is ignored
  EXPECT_EQ(get_passwd_popup_view().typed_count, 8);
  h.key(msg_key_num0);
  EXPECT_EQ(get_passwd_popup_view().typed_count, 8);
  for (int i = 0; i < 3; ++i) h.key(msg_key_left);
  EXPECT_EQ(get_passwd_popup_view().typed_count, 5);
  // Keys that mean nothing in the Password row change nothing.
  h.key(msg_key_right);
  h.key(msg_key_mode);
  EXPECT_EQ(get_passwd_popup_view().typed_count, 5);
  EXPECT_EQ(h.current(), get_passwd_popup_menu());
  // UP and DOWN: rows, then the buttons (OK), and round again.
  h.key(msg_key_down);
  EXPECT_TRUE(get_passwd_popup_view().buttons_focused);
  h.key(msg_key_right);
  EXPECT_EQ(get_passwd_popup_view().focus_button, 1);
  h.key(msg_key_left);
  EXPECT_EQ(get_passwd_popup_view().focus_button, 0);
  h.key(msg_key_down);
  EXPECT_FALSE(get_passwd_popup_view().buttons_focused);
  EXPECT_EQ(get_passwd_popup_view().focus_row, 0);
  h.key(msg_key_up);
  EXPECT_TRUE(get_passwd_popup_view().buttons_focused);
  h.key(msg_key_up);
  EXPECT_EQ(get_passwd_popup_view().focus_row, 2);
  // Cancel ends it without anything done.
  h.key(msg_key_down);
  h.key(msg_key_right);
  h.key(msg_key_enter);
  EXPECT_EQ(h.current(), nullptr);
  EXPECT_EQ(h.live_calls(), S({"cancel_live_modes()", "restore_live_screen()"}));
  EXPECT_EQ(h.frames(), S({"31 01 00 00", "31 00 00 00"}));
}

TEST(passwd_popup, PasswordsCompareAsWholeStrings) {
  screen_harness h;
  configure(1);
  const struct {
    const char* stored;
    const char* typed;
    int result;
  } rows[] = {
      {"12345", "1234", -1}, {"1234", "12345", -1}, {"1234", "1234", 0}, {"12345678", "12345678", 0},
      {"", "", 0},           {"", "0", -1},         {"0", "", -1},       {"1234", "1235", -1},
  };
  for (const auto& r : rows) {
    set_password(3, r.stored);
    EXPECT_EQ(check_user_password(3, r.typed), r.result) << "stored " << r.stored << " typed " << r.typed;
  }
  // A slot whose nine bytes hold no end never matches, not even its own
  // first eight or nine bytes.
  std::memcpy(getconf_system_ptr()->m_passwd.passwd[3], "123456789", CONF_PASSWD_LEN);
  EXPECT_EQ(check_user_password(3, "12345678"), -1);
  EXPECT_EQ(check_user_password(3, "123456789"), -1);
  // Bytes after the end of a stored password do not count.
  std::memcpy(getconf_system_ptr()->m_passwd.passwd[3],
              "12\0"
              "99999",
              CONF_PASSWD_LEN - 1);
  EXPECT_EQ(check_user_password(3, "12"), 0);
  EXPECT_EQ(check_user_password(-1, "7085"), -1);
  EXPECT_EQ(check_user_password(6, "7085"), -1);
  EXPECT_EQ(check_user_password(0, nullptr), -1);
  EXPECT_EQ(check_user_password(0, "7085"), 0);
}

TEST(passwd_popup, ThreeMissesRaiseTheAlarmAndACancelDoesNot) {
  screen_harness h;
  auto commdev = sim_commdev_install(h.sandbox().host("/sim/display.desc"));
  configure(1);
  // Two misses, then Cancel: no alarm.
  h.key(msg_key_menu);
  for (int miss = 1; miss <= 2; ++miss) {
    type(h, "1111");
    h.key(msg_key_enter);
    EXPECT_TRUE(get_passwd_popup_view().box_open);
    EXPECT_EQ(get_passwd_popup_view().box, PASSWD_BOX_WRONG);
    EXPECT_EQ(get_passwd_popup_view().wrong_count, miss);
    h.key(miss == 1 ? msg_key_enter : msg_key_menu);  // ENTER or the cancel key ends the box
    EXPECT_FALSE(get_passwd_popup_view().box_open);
    EXPECT_EQ(get_passwd_popup_view().typed_count, 0);
    EXPECT_EQ(h.current(), get_passwd_popup_menu());
  }
  h.key(msg_key_menu);
  EXPECT_EQ(h.current(), nullptr);
  EXPECT_EQ(getstat_event_state(), 0);
  EXPECT_NE(commdev->state(SIM_COMMDEV_BEEPER), 1);
  // A new opening (the live view, not running here, would be back in its
  // own operating mode) counts from 0: three misses, each ended with ENTER.
  setstat_op_mode(OP_MODE_LIVE);
  h.key(msg_key_menu);
  ASSERT_EQ(h.current(), get_passwd_popup_menu());
  EXPECT_EQ(get_passwd_popup_view().wrong_count, 0);
  h.live_calls();
  for (int miss = 1; miss <= 3; ++miss) {
    type(h, "708");
    h.key(msg_key_enter);
    ASSERT_TRUE(get_passwd_popup_view().box_open);
    // Other keys go to the box and do nothing.
    h.key(msg_key_num1);
    h.key(msg_key_up);
    EXPECT_TRUE(get_passwd_popup_view().box_open);
    EXPECT_EQ(h.current(), get_passwd_popup_menu());
    h.key(msg_key_enter);
  }
  EXPECT_EQ(h.current(), nullptr);
  EXPECT_EQ(h.live_calls(), S({"restore_live_screen()"}));
  EXPECT_EQ(getstat_event_state(), 1);
  EXPECT_EQ(commdev->state(SIM_COMMDEV_BEEPER), 1);
  setstat_event_state(0);
}

TEST(passwd_popup, TheSearchCancelKeyLeavesTheWarningBoxToEnter) {
  screen_harness h;
  configure(1, kMasksPopupPasswd2);
  start_password_popup(PASSWD_PURPOSE_SEARCH);
  h.key(msg_key_enter);  // empty: wrong
  ASSERT_TRUE(get_passwd_popup_view().box_open);
  h.key(msg_key_search);
  h.key(msg_key_menu);
  EXPECT_TRUE(get_passwd_popup_view().box_open);
  h.key(msg_key_enter);
  EXPECT_FALSE(get_passwd_popup_view().box_open);
  // MENU is no cancel key here; SEARCH is.
  h.key(msg_key_menu);
  EXPECT_EQ(h.current(), get_passwd_popup_menu());
  h.key(msg_key_search);
  EXPECT_EQ(h.current(), nullptr);
}

// ---- successes ------------------------------------------------------------------

TEST(passwd_popup, WithoutTheLockTheSetupChoiceOpensMenuOrBackup) {
  screen_harness h;
  configure(0, kMasksPopupPasswd2);
  h.key(msg_key_menu);
  ASSERT_EQ(h.current(), get_passwd_popup_menu());
  h.key(msg_key_enter);  // OK
  EXPECT_EQ(h.current(), get_menumain_menu());
  EXPECT_EQ(getstat_op_mode(), OP_MODE_SETUP);
  // The popup's 0x31 01 and 0x31 00, then the setup main screen's own 0x31 01.
  EXPECT_EQ(first_frames(h, 3), S({"31 01 00 00", "31 00 00 00", "31 01 00 00"}));
  reset(h);
  // Backup chosen in the Setup row, then OK: no password either.
  h.key(msg_key_menu);
  h.key(msg_key_down);  // from the buttons to the Setup row
  h.key(msg_key_enter);
  EXPECT_TRUE(get_passwd_popup_view().dropdown_open);
  h.key(msg_key_down);
  h.key(msg_key_enter);
  passwd_popup_view v = get_passwd_popup_view();
  EXPECT_FALSE(v.dropdown_open);
  EXPECT_EQ(v.setup_choice, 1);
  EXPECT_EQ(v.reason, PASSWD_PURPOSE_BACKUP);
  EXPECT_EQ(v.target, get_backup_menu());
  EXPECT_EQ(v.rows, 1);
  h.key(msg_key_up);  // to the buttons (OK)
  h.key(msg_key_enter);
  EXPECT_EQ(h.current(), get_backup_menu());
  reset(h);
  // A list closed with the cancel key keeps the choice and the popup.
  h.key(msg_key_menu);
  h.key(msg_key_down);
  h.key(msg_key_enter);
  h.key(msg_key_down);
  h.key(msg_key_menu);
  v = get_passwd_popup_view();
  EXPECT_FALSE(v.dropdown_open);
  EXPECT_EQ(v.setup_choice, 0);
  EXPECT_EQ(h.current(), get_passwd_popup_menu());
  reset(h);
}

TEST(passwd_popup, WithTheLockTheRightPasswordOpensTheTarget) {
  screen_harness h;
  configure(1, {0, 2, 0, 0, 0});
  // MENU: Admin's password opens the setup main screen.
  h.key(msg_key_menu);
  type(h, "7085");
  h.key(msg_key_enter);
  EXPECT_EQ(h.current(), get_menumain_menu());
  EXPECT_EQ(first_frames(h, 3), S({"31 01 00 00", "31 00 00 00", "31 01 00 00"}));
  reset(h);
  // Setup row: Backup lists Admin and User2; User2's password opens the
  // backup screen.
  h.key(msg_key_menu);
  h.key(msg_key_up);
  h.key(msg_key_up);
  h.key(msg_key_enter);
  h.key(msg_key_down);
  h.key(msg_key_enter);
  passwd_popup_view v = get_passwd_popup_view();
  ASSERT_EQ(v.reason, PASSWD_PURPOSE_BACKUP);
  EXPECT_EQ(std::vector<int>(v.user_ids, v.user_ids + v.user_count), std::vector<int>({0, 2}));
  h.key(msg_key_down);   // ID row
  h.key(msg_key_enter);  // the user list
  EXPECT_TRUE(get_passwd_popup_view().dropdown_open);
  h.key(msg_key_down);
  h.key(msg_key_enter);
  EXPECT_EQ(get_passwd_popup_view().user_selected, 1);
  h.key(msg_key_down);
  // Admin's password is not User2's.
  type(h, "7085");
  h.key(msg_key_enter);
  ASSERT_TRUE(get_passwd_popup_view().box_open);
  h.key(msg_key_enter);
  type(h, "2222");
  h.key(msg_key_enter);
  EXPECT_EQ(h.current(), get_backup_menu());
  reset(h);
  // Setup row: Shutdown lists Admin alone (User2 may not), and with one user
  // the ID row opens no list.
  h.key(msg_key_menu);
  h.key(msg_key_up);
  h.key(msg_key_up);
  h.key(msg_key_enter);
  h.key(msg_key_down);
  h.key(msg_key_down);
  h.key(msg_key_enter);
  v = get_passwd_popup_view();
  ASSERT_EQ(v.reason, PASSWD_PURPOSE_SHUTDOWN);
  EXPECT_EQ(v.user_count, 1);
  h.key(msg_key_down);
  h.key(msg_key_enter);
  EXPECT_FALSE(get_passwd_popup_view().dropdown_open);
  h.key(msg_key_menu);
  EXPECT_EQ(h.current(), nullptr);
  reset(h);
}

struct done_row {
  int purpose;
  menu_getter target;
  std::vector<uint32_t> posted;
  S live;
  int op_mode;
};

// The messages other than keys the controls were handed since the last
// call (what the popup posted is handed on at once).
std::vector<dvr_message> posted_since(screen_harness& h) {
  std::vector<dvr_message> out;
  for (const dvr_message& m : h.handed())
    if (m.id >= msg_key_max) out.push_back(m);
  return out;
}

TEST(passwd_popup, EachPurposeDoesItsOperation) {
  screen_harness h;
  const std::vector<done_row> rows = {
      {PASSWD_PURPOSE_CLOCK, get_date_time_setup_menu, {}, {}, OP_MODE_SETUP},
      {PASSWD_PURPOSE_REC_RELEASE, nullptr, {msg_rec_key_release}, {"restore_live_screen()"}, OP_MODE_SETUP},
      // (the search menu cancels the live modes itself when it opens)
      {PASSWD_PURPOSE_SEARCH, get_search_menu, {}, {"cancel_live_modes()"}, OP_MODE_SEARCH},
      {PASSWD_PURPOSE_PLAY, nullptr, {msg_hotkey_play}, {"restore_live_screen()"}, OP_MODE_SETUP},
      // (so does the backup screen)
      {PASSWD_PURPOSE_BACKUP, get_backup_menu, {}, {"cancel_live_modes()"}, OP_MODE_SETUP},
      {PASSWD_PURPOSE_PTZ, nullptr, {}, {"enter_ptz_mode()", "restore_live_screen()"}, OP_MODE_SETUP},
  };
  for (const done_row& r : rows) {
    SCOPED_TRACE("purpose " + std::to_string(r.purpose));
    reset(h);
    configure(1, kMasksPopupPasswd2);
    start_password_popup(r.purpose);
    type(h, "7085");
    h.live_calls();
    h.handed();
    h.key(msg_key_enter);
    EXPECT_EQ(h.current(), r.target ? r.target() : nullptr);
    EXPECT_EQ(h.live_calls(), r.live);
    // (The live view is not running here: it would set the live operating
    // mode when restored.)
    EXPECT_EQ(getstat_op_mode(), r.op_mode);
    std::vector<uint32_t> ids;
    for (const dvr_message& m : posted_since(h)) {
      ids.push_back(static_cast<uint32_t>(m.id));
      if (m.id == msg_rec_key_release) {
        EXPECT_EQ(m.p1, 4u);
      }
      if (m.id == msg_hotkey_play) {
        EXPECT_EQ(m.p1, 0u);
      }
    }
    EXPECT_EQ(ids, r.posted);
  }
  reset(h);
  // A user with the right: User5 (all rights) may PLAY.
  configure(1, kMasksPopupPasswd2);
  start_password_popup(PASSWD_PURPOSE_PLAY);
  h.key(msg_key_up);
  h.key(msg_key_enter);
  h.key(msg_key_down);
  h.key(msg_key_down);  // Admin, User1, User5
  h.key(msg_key_enter);
  h.key(msg_key_down);
  type(h, "5555");
  h.handed();
  h.key(msg_key_enter);
  EXPECT_EQ(h.current(), nullptr);
  const std::vector<dvr_message> posted = posted_since(h);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].id, static_cast<uintptr_t>(msg_hotkey_play));
  reset(h);
}

TEST(passwd_popup, ShutdownAsksFirstThenOpensTheRebootPopupForPowerOff) {
  screen_harness h;
  // The reboot popup it opens starts the time-out of its answers, a sleep of
  // board time whose end would make the popup end the program.  On the gated
  // board clock, held by this thread while it presses the keys, the time-out
  // cannot pass before the popup is closed again, however slow the machine;
  // afterwards the clock's scale lets it pass soon, and its message is
  // taken here rather than by a later test.
  plat_set_clock(std::make_shared<sim_gated_clock>(kRebootTimeoutScale));
  auto keys = std::make_unique<sim_clock_busy>();
  configure(1, kMasksPopupPasswd2);
  setstat_enum_menu_reboot(REBOOT_MENU);
  start_password_popup(PASSWD_PURPOSE_SHUTDOWN);
  type(h, "4444");  // User4 is not selected: Admin is
  h.key(msg_key_enter);
  ASSERT_EQ(get_passwd_popup_view().box, PASSWD_BOX_WRONG);
  h.key(msg_key_enter);
  type(h, "7085");
  h.key(msg_key_enter);
  ASSERT_EQ(get_passwd_popup_view().box, PASSWD_BOX_SHUTDOWN);
  // ENTER on "Cancel" (focused first) and MENU end the question only.
  h.key(msg_key_enter);
  EXPECT_FALSE(get_passwd_popup_view().box_open);
  EXPECT_EQ(h.current(), get_passwd_popup_menu());
  h.key(msg_key_enter);  // authorised now: no password asked again
  ASSERT_EQ(get_passwd_popup_view().box, PASSWD_BOX_SHUTDOWN);
  h.key(msg_key_menu);
  EXPECT_FALSE(get_passwd_popup_view().box_open);
  EXPECT_EQ(getstat_enum_menu_reboot(), REBOOT_MENU);
  h.key(msg_key_enter);
  h.key(msg_key_left);  // "OK"
  h.key(msg_key_enter);
  EXPECT_EQ(h.current(), get_reboot_popup_menu());
  EXPECT_EQ(getstat_enum_menu_reboot(), REBOOT_POWER_OFF);
  reset(h);
  keys.reset();
  EXPECT_TRUE(test_eventually([&] {
    while (controller_dispatch_one(0) == 0) {
    }
    for (const dvr_message& m : h.handed())
      if (m.id == msg_system_timeout) return true;
    return false;
  })) << "the reboot popup's time-out never came";
}

// A password accepted for one user and purpose is not carried over: User4
// (shutdown only) declines the shutdown question, then chooses Menu in the
// Setup row, or Admin in the ID row; OK must ask again and refuse User4's
// password.
TEST(passwd_popup, AnAcceptedPasswordHoldsOnlyForItsUserAndPurpose) {
  screen_harness h;
  configure(1, {0, 0, 0, 8, 0});
  for (const bool change_setup : {true, false}) {
    SCOPED_TRACE(change_setup ? "setup row" : "id row");
    setstat_enum_menu_reboot(REBOOT_MENU);
    h.key(msg_key_menu);
    ASSERT_EQ(h.current(), get_passwd_popup_menu());
    // Setup: Shutdown; ID: User4; User4's password.
    h.key(msg_key_up);
    h.key(msg_key_up);
    h.key(msg_key_enter);
    h.key(msg_key_down);
    h.key(msg_key_down);
    h.key(msg_key_enter);
    ASSERT_EQ(get_passwd_popup_view().reason, PASSWD_PURPOSE_SHUTDOWN);
    h.key(msg_key_down);
    h.key(msg_key_enter);
    h.key(msg_key_down);
    h.key(msg_key_enter);
    ASSERT_EQ(get_passwd_popup_view().user_ids[get_passwd_popup_view().user_selected], 4);
    h.key(msg_key_down);
    type(h, "4444");
    h.key(msg_key_enter);
    ASSERT_EQ(get_passwd_popup_view().box, PASSWD_BOX_SHUTDOWN);
    h.key(msg_key_menu);  // declined
    ASSERT_EQ(get_passwd_popup_view().authorised, 1);
    h.key(msg_key_up);
    if (change_setup) {
      h.key(msg_key_up);  // Setup row: Menu
      h.key(msg_key_enter);
      h.key(msg_key_up);
      h.key(msg_key_up);
      h.key(msg_key_enter);
      ASSERT_EQ(get_passwd_popup_view().reason, PASSWD_PURPOSE_SETUP);
    } else {
      h.key(msg_key_enter);  // ID row: Admin
      h.key(msg_key_up);
      h.key(msg_key_enter);
      ASSERT_EQ(get_passwd_popup_view().user_selected, 0);
    }
    EXPECT_EQ(get_passwd_popup_view().authorised, 0);
    // OK: User4's digits are checked against Admin's password and refused.
    h.key(msg_key_up);
    if (!change_setup) h.key(msg_key_up);
    ASSERT_TRUE(get_passwd_popup_view().buttons_focused);
    h.key(msg_key_enter);
    EXPECT_EQ(get_passwd_popup_view().box, PASSWD_BOX_WRONG);
    EXPECT_EQ(h.current(), get_passwd_popup_menu());
    h.key(msg_key_enter);
    h.key(msg_key_right);
    h.key(msg_key_enter);  // Cancel
    EXPECT_EQ(h.current(), nullptr);
    EXPECT_EQ(getstat_enum_menu_reboot(), REBOOT_MENU);
    reset(h);
  }
}

// Key-lock release with the right Admin password on a recorder with a
// first disk: "Key lock released.", then ENTER clears and saves the lock.
void release_key_lock(screen_harness& h) {
  configure(1);
  getconf_system_ptr()->key_lock = 1;
  start_password_popup(PASSWD_PURPOSE_KEY_LOCK);
  type(h, "7085");
  h.key(msg_key_enter);
  ASSERT_EQ(get_passwd_popup_view().box, PASSWD_BOX_RELEASED);
  h.key(msg_key_menu);  // only ENTER ends this box
  EXPECT_TRUE(get_passwd_popup_view().box_open);
  EXPECT_EQ(getconf_system_ptr()->key_lock, 1);
  h.live_calls();
  h.key(msg_key_enter);
  EXPECT_EQ(h.current(), nullptr);
  EXPECT_EQ(h.live_calls(), S({"restore_live_screen()"}));
  EXPECT_EQ(getconf_system_ptr()->key_lock, 0);
  // The disk copy holds the word at its place.
  std::ifstream f(h.sandbox().host("/mnt/hda1/etc/sysconf.dat"), std::ios::binary);
  ASSERT_TRUE(f.good());
  f.seekg(148);
  unsigned char w[4] = {9, 9, 9, 9};
  f.read(reinterpret_cast<char*>(w), 4);
  EXPECT_EQ(w[0] | w[1] << 8 | w[2] << 16 | w[3] << 24, 0);
}

TEST(passwd_popup, KeyLockReleaseClearsTheLockAndSavesIt) {
  {
    screen_harness_options o;
    o.first_disk = true;
    screen_harness h(o);
    first_hdd_init();
    release_key_lock(h);
  }
  // Later tests of this program find no first disk again.
  test_sandbox none(false);
  first_hdd_init();
}

// ---- pictures ------------------------------------------------------------------------

// The popup as the checker describes it.
struct passwd_look {
  std::string title;
  bool bitmap = false;
  std::vector<std::pair<std::string, std::string>> rows;
  test_json focus = 0;

  test_json json() const {
    test_json r = test_json::array();
    for (const auto& row : rows) r.push(test_json::array().push(row.first).push(row.second));
    return test_json::object().set("title", title).set("bitmap", bitmap).set("rows", r).set("focus", focus);
  }
};

test_json base_of(const std::string& png) { return test_json::object().set("picture", png); }

test_json over_popup_passwd2(const std::string& png, test_json elements) {
  return test_json::object().set("base", base_of(png)).set("elements", std::move(elements));
}

test_json row_el(const passwd_look& p, int row, bool focused) {
  return test_json::object().set("password_row",
                                 test_json::object().set("popup", p.json()).set("row", row).set("focused", focused));
}

test_json button_el(const passwd_look& p, int button, bool focused) {
  return test_json::object().set(
      "password_button", test_json::object().set("popup", p.json()).set("button", button).set("focused", focused));
}

test_json box_el(int kind, const char* line, std::vector<const char*> keys = {}) {
  test_json k = test_json::array();
  for (const char* key : keys) k.push(key);
  return test_json::object().set(
      "popup", test_json::object().set("kind", kind).set("lines", test_json::array().push(line)).set("keys", k));
}

class passwd_pictures : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(passwd_pictures, EachStepAsSpecified) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "no python3 with PIL";
  screen_harness_options o;
  o.width = GetParam().first;
  o.height = GetParam().second;
  screen_harness h(o);
  const std::string mode = std::to_string(o.width) + "x" + std::to_string(o.height);
  configure(1, {0, 2, 0, 0, 0});
  int n = 0;
  auto shot = [&](const char* what) { return h.shot(mode + "_" + std::to_string(++n) + "_" + what); };

  // MENU with the lock: three rows, the Password row focused.
  passwd_look p{"Enter ID and Password", false, {{"Setup", "Menu"}, {" ID", "Admin"}, {"Password", ""}}, 2};
  h.key(msg_key_menu);
  std::string pic = shot("opened");
  h.expect(pic, test_json::object().set("elements",
                                        test_json::array().push(test_json::object().set("password_popup", p.json()))));
  // Four digits: four stars.
  type(h, "1234");
  p.rows[2].second = "****";
  std::string next = shot("digits");
  h.expect(next, over_popup_passwd2(pic, test_json::array().push(row_el(p, 2, true))));
  pic = next;
  // A wrong ENTER: the row drawn unfocused, the warning box over it.
  h.key(msg_key_enter);
  const std::string before_box = pic;
  next = shot("wrong");
  h.expect(next,
           over_popup_passwd2(pic, test_json::array().push(row_el(p, 2, false)).push(box_el(3, "Incorrect Password"))));
  // ENTER: the box gone, the field emptied and focused again.
  h.key(msg_key_enter);
  p.rows[2].second = "";
  pic = shot("emptied");
  h.expect(pic, over_popup_passwd2(before_box, test_json::array().push(row_el(p, 2, true))));
  // UP twice to the Setup row; ENTER opens its list, DOWN moves in it.
  h.key(msg_key_up);
  h.key(msg_key_up);
  p.focus = 0;
  next = shot("setup_row");
  h.expect(next, over_popup_passwd2(pic, test_json::array()
                                             .push(row_el(p, 2, false))
                                             .push(row_el(p, 1, true))
                                             .push(row_el(p, 1, false))
                                             .push(row_el(p, 0, true))));
  pic = next;
  h.key(msg_key_enter);
  h.key(msg_key_down);
  next = shot("list");
  h.expect(
      next,
      over_popup_passwd2(
          pic, test_json::array().push(test_json::object().set(
                   "password_list", test_json::object()
                                        .set("popup", p.json())
                                        .set("row", 0)
                                        .set("texts", test_json::array().push("Menu").push("Backup").push("Shutdown"))
                                        .set("selected", 0)
                                        .set("keys", test_json::array().push("down"))))));
  // ENTER takes Backup: the list gone, the ID row redrawn (Admin again),
  // the Setup row focused with the new choice.
  h.key(msg_key_enter);
  p.rows[0].second = "Backup";
  next = shot("backup");
  h.expect(next, over_popup_passwd2(pic, test_json::array().push(row_el(p, 1, false)).push(row_el(p, 0, true))));
  pic = next;
  // UP: the buttons (OK); RIGHT: Cancel.
  h.key(msg_key_up);
  h.key(msg_key_right);
  p.focus = "cancel";
  next = shot("cancel");
  h.expect(next, over_popup_passwd2(pic, test_json::array()
                                             .push(row_el(p, 0, false))
                                             .push(button_el(p, 0, true))
                                             .push(button_el(p, 0, false))
                                             .push(button_el(p, 1, true))));
  h.key(msg_key_enter);
  ASSERT_EQ(h.current(), nullptr);

  // Key-lock release: the key bitmap, one row without its label.
  getconf_system_ptr()->key_lock = 1;
  start_password_popup(PASSWD_PURPOSE_KEY_LOCK);
  passwd_look k{"Key Lock Password", true, {{"Password", ""}}, 0};
  pic = shot("key_lock");
  h.expect(pic, test_json::object().set("elements",
                                        test_json::array().push(test_json::object().set("password_popup", k.json()))));
  type(h, "7085");
  h.key(msg_key_enter);
  k.rows[0].second = "****";
  h.expect(
      shot("released"),
      over_popup_passwd2(
          pic,
          test_json::array().push(row_el(k, 0, true)).push(row_el(k, 0, false)).push(box_el(2, "Key lock released."))));
  h.key(msg_key_enter);
  ASSERT_EQ(h.current(), nullptr);

  // Shutdown: ID and Password, then the question over it.
  start_password_popup(PASSWD_PURPOSE_SHUTDOWN);
  passwd_look d{"Enter ID and Password", false, {{" ID", "Admin"}, {"Password", ""}}, 1};
  pic = shot("shutdown");
  h.expect(pic, test_json::object().set("elements",
                                        test_json::array().push(test_json::object().set("password_popup", d.json()))));
  type(h, "7085");
  h.key(msg_key_enter);
  h.key(msg_key_left);
  d.rows[1].second = "****";
  h.expect(shot("question"), over_popup_passwd2(pic, test_json::array()
                                                         .push(row_el(d, 1, true))
                                                         .push(row_el(d, 1, false))
                                                         .push(box_el(1, "   Sure to shutdown ?", {"left"}))));
  h.key(msg_key_menu);
  h.key(msg_key_menu);
  ASSERT_EQ(h.current(), nullptr);

  // Without the lock: one Setup row, OK focused.
  configure(0);
  setstat_op_mode(OP_MODE_LIVE);
  h.key(msg_key_menu);
  passwd_look m{"Select Setup", false, {{"Setup", "Menu"}}, "ok"};
  h.expect(shot("select"), test_json::object().set("elements", test_json::array().push(test_json::object().set(
                                                                   "password_popup", m.json()))));
  h.key(msg_key_menu);
  EXPECT_TRUE(h.check());
}

INSTANTIATE_TEST_SUITE_P(modes, passwd_pictures,
                         ::testing::Values(std::make_pair(720, 480), std::make_pair(640, 480),
                                           std::make_pair(800, 600)),
                         [](const ::testing::TestParamInfo<std::pair<int, int>>& i) {
                           return std::to_string(i.param.first) + "x" + std::to_string(i.param.second);
                         });

}  // namespace
