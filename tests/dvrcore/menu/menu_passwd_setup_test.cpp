// The Password screen in the screen harness: the password entry (digits,
// LEFT, the two fields, the refusals), the focus moves over the rows and the
// buttons, the user slots and permission flags, OK, MENU and "All Key Lock
// On", and the page against the screen checker.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main_msg.h"
#include "main_sysconf.h"
#include "menu_control.h"
#include "menu_page.h"
#include "menu_passwd_setup.h"
#include "menu_passwd_setup_testing.h"
#include "menu_popup_passwd2.h"
#include "menu_popup_passwd2_testing.h"
#include "menu_search.h"
#include "menu_setup.h"
#include "mid_osg_bmp.h"
#include "mid_osg_popup.h"
#include "test_screen_fixture.h"
#include "test_screen_harness.h"
#include "test_screen_probes.h"

namespace {

menu_desc s_main_passwd_setup = make_menu().page_bitmap(0);
menu_desc* main_screen_passwd_setup() { return &s_main_passwd_setup; }

// The live configuration's password record: the page reads it on opening and writes it on OK.
passwd_conf& live_passwd_setup() { return getconf_system_ptr()->m_passwd; }
// Slot i as a string, ending at its first zero byte or after CONF_PASSWD_LEN bytes when none
// occurs.
std::string slot(int i) {
  return std::string(live_passwd_setup().passwd[i], strnlen(live_passwd_setup().passwd[i], CONF_PASSWD_LEN));
}

// The digits of a string as number keys.
std::vector<uint32_t> digits(const char* s) {
  std::vector<uint32_t> k;
  for (; *s != 0; ++s) k.push_back(*s == '0' ? msg_key_num0 : msg_key_num1 + (*s - '1'));
  return k;
}

class PasswdSetup : public ::testing::Test {
 protected:
  // Also called again inside the entry test's case loop, so each case starts from the same record:
  // every slot "1111", options, lock word and both lock flags zero.
  void SetUp() override {
    menu_screen_hooks hooks{};
    hooks.get_menumain_menu = main_screen_passwd_setup;
    h.set_screen_hooks(hooks);
    passwd_conf& p = live_passwd_setup();
    std::memset(&p, 0, sizeof p);
    for (auto& s : p.passwd) std::strcpy(s, "1111");
    getconf_system_ptr()->key_lock = 0;
    getconf_system_ptr()->rec_lock = 0;
  }
  void open() {
    h.open(main_screen_passwd_setup());
    h.open(get_passwd_menu());
    ASSERT_EQ(h.current(), get_passwd_menu());
    h.handed();
  }
  void keys(const std::vector<uint32_t>& ids) {
    for (uint32_t id : ids) h.key(id);
  }
  const table_rec& table() { return *get_passwd_menu()->tables[0]; }
  int row() { return table().cur_row; }
  int col() { return table().cur_col; }
  // At most twelve DOWNs, since the focus wraps and skips header rows; an unreachable row fails
  // the assertion instead of looping.
  void down_to(int r) {
    for (int i = 0; i < 12 && row() != r; ++i) h.key(msg_key_down);
    ASSERT_EQ(row(), r);
  }
  // From a table row: to the buttons, then OK or "All Key Lock On".
  void press(int button) {
    down_to(9);
    while (col() != button) h.key(msg_key_right);
    h.key(msg_key_enter);
  }
  // The {81, ...} messages handed since the last call.
  std::vector<dvr_message> updates() {
    // Keeps only msg_menu_update messages from what handed() returns since its last call.
    std::vector<dvr_message> u;
    for (const dvr_message& m : h.handed())
      if (m.id == msg_menu_update) u.push_back(m);
    return u;
  }
  passwd_setup_state st() { return passwd_setup_get_state(); }

  screen_harness h;
};

// Keys typed on row 1 after ENTER opened the entry, and what OK then stores.
struct entry_case {
  const char* name;
  std::vector<uint32_t> keys;  // after the first ENTER
  int box;                     // popup kind at the end (2 changed, 3 refused)
  const char* stored;          // the administrator's slot after OK
};

// Each case types into the administrator's row 1: the first ENTER in the case's keys moves to
// Confirm, the second judges the pair. Only a matching, non-empty pair replaces "1111";
// "123456789" against "12345678" matches because the ninth digit was never taken.
TEST_F(PasswdSetup, EntryStoresOnlyAConfirmedPasswordOfDigits) {
  // Joins key groups into one sequence.
  auto cat = [](std::vector<std::vector<uint32_t>> parts) {
    std::vector<uint32_t> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const uint32_t E = msg_key_enter;
  const uint32_t L = msg_key_left;
  const entry_case cases[] = {
      {"confirmed", cat({digits("4321"), {E}, digits("4321"), {E}}), POPUP_INFO, "4321"},
      {"ninth digit ignored", cat({digits("123456789"), {E}, digits("12345678"), {E}}), POPUP_INFO, "12345678"},
      {"LEFT deletes, inert when empty", cat({{L}, digits("12"), {L, L, L}, digits("57"), {E}, digits("57"), {E}}),
       POPUP_INFO, "57"},
      {"RIGHT/UP/DOWN swallowed",
       cat({digits("9"), {msg_key_right, msg_key_up, msg_key_down}, digits("8"), {E}, digits("98"), {E}}), POPUP_INFO,
       "98"},
      {"mismatch", cat({digits("1234"), {E}, digits("1235"), {E}}), POPUP_WARNING, "1111"},
      {"prefix is a mismatch", cat({digits("1234"), {E}, digits("123"), {E}}), POPUP_WARNING, "1111"},
      {"empty both refused", {E, E}, POPUP_WARNING, "1111"},
  };
  for (const entry_case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    open();
    ASSERT_EQ(row(), 1);
    // ENTER on row 1 opens the entry.
    h.key(msg_key_enter);
    EXPECT_TRUE(st().entering);
    keys(c.keys);
    EXPECT_FALSE(st().entering);
    EXPECT_TRUE(st().popup);
    EXPECT_EQ(st().popup_kind, c.box);
    EXPECT_EQ(row(), 1) << "the entry keeps the focus on its row";
    // Closing the box leaves the focus on the entry's field, column 1.
    h.key(msg_key_enter);  // closes the box
    EXPECT_FALSE(st().popup);
    EXPECT_EQ(col(), 1);
    EXPECT_EQ(slot(0), "1111") << "nothing reaches the record before OK";
    // OK leaves for the main screen and stores the slot; exactly one update is expected when the
    // slot changed, none otherwise.
    press(1);
    EXPECT_EQ(h.current(), main_screen_passwd_setup());
    EXPECT_EQ(slot(0), c.stored);
    EXPECT_EQ(updates().size(), std::strcmp(c.stored, "1111") != 0 ? 1u : 0u);
    // The slot is zero-filled after the digits.
    for (size_t i = std::strlen(c.stored); i < CONF_PASSWD_LEN; ++i) EXPECT_EQ(live_passwd_setup().passwd[0][i], 0);
  }
}

// Digits before ENTER are ignored; inside an entry they count, ENTER resets the count for Confirm,
// and each MENU undoes one level: first the entry, then the page without saving.
TEST_F(PasswdSetup, DigitsCountOnlyWhileAnEntryIsOpenAndMenuCancelsIt) {
  open();
  keys(digits("55"));
  EXPECT_FALSE(st().entering);
  h.key(msg_key_enter);
  keys(digits("55"));
  EXPECT_EQ(st().digits, 2);
  h.key(msg_key_enter);
  EXPECT_TRUE(st().confirming);
  EXPECT_EQ(st().digits, 0);
  h.key(msg_key_menu);  // cancels the entry only
  EXPECT_FALSE(st().entering);
  EXPECT_EQ(h.current(), get_passwd_menu());
  h.key(msg_key_menu);  // no entry: leaves without saving
  EXPECT_EQ(h.current(), main_screen_passwd_setup());
  EXPECT_EQ(slot(0), "1111");
  EXPECT_TRUE(updates().empty());
}

// Rows 0 and 4 are headers and are skipped; row 8 has four columns and is entered at column 0, row
// 9 has three and is entered at column 1. UP from row 1 wraps to the buttons, and LEFT and RIGHT
// wrap within a row.
TEST_F(PasswdSetup, FocusSkipsTheHeadersAndWrapsThroughTheButtons) {
  open();
  struct move {
    uint32_t key;
    int row, col;
  };
  const move moves[] = {
      {msg_key_up, 9, 1},   {msg_key_down, 1, 1},  {msg_key_down, 2, 1},  {msg_key_down, 3, 1}, {msg_key_down, 5, 1},
      {msg_key_up, 3, 1},   {msg_key_down, 5, 1},  {msg_key_down, 6, 1},  {msg_key_down, 7, 1}, {msg_key_down, 8, 0},
      {msg_key_down, 9, 1}, {msg_key_right, 9, 2}, {msg_key_right, 9, 0}, {msg_key_left, 9, 2}, {msg_key_up, 8, 0},
      {msg_key_left, 8, 3}, {msg_key_right, 8, 0},
  };
  for (const move& m : moves) {
    h.key(m.key);
    EXPECT_EQ(row(), m.row) << "key " << m.key;
    EXPECT_EQ(col(), m.col) << "key " << m.key;
  }
}

// Row 5 is the user dropdown: ENTER opens it, two DOWNs from User1 reach User3, ENTER picks it.
// User index 2 writes slot 3, slot 0 being the administrator's.
TEST_F(PasswdSetup, AUserPasswordChangesOnlyThatUsersSlot) {
  open();
  down_to(5);
  keys({msg_key_enter, msg_key_down, msg_key_down, msg_key_enter});  // User3
  EXPECT_EQ(st().user, 2);
  h.key(msg_key_down);
  ASSERT_EQ(row(), 6);
  keys({msg_key_enter});
  keys(digits("2468"));
  keys({msg_key_enter});
  keys(digits("2468"));
  // The first ENTER confirms the pair, the second closes the result box.
  keys({msg_key_enter, msg_key_enter});
  press(1);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(slot(i), i == 3 ? "2468" : "1111") << "slot " << i;
}

// passwd_option[u] holds flag column c of flags[u − 1] as bit c, so Search and PTZ pack to 1 + 4 =
// 5 and 0x8 reads back as User4's Shutdown.
TEST_F(PasswdSetup, PermissionsOnlyOkPacksTheFlagsAndAnnounces) {
  live_passwd_setup().passwd_option[4] = 0x8;  // User4: Shutdown
  open();
  EXPECT_TRUE(st().flags[3][3]);
  down_to(5);
  keys({msg_key_enter, msg_key_down, msg_key_down, msg_key_enter});  // User3
  down_to(8);
  // On row 8 ENTER toggles Search at column 0; two RIGHTs reach PTZ at column 2.
  keys({msg_key_enter, msg_key_right, msg_key_right, msg_key_enter});  // Search, PTZ
  EXPECT_TRUE(st().flags[2][0]);
  EXPECT_TRUE(st().flags[2][2]);
  press(1);
  EXPECT_EQ(live_passwd_setup().passwd_option[3], 5);
  EXPECT_EQ(live_passwd_setup().passwd_option[4], 8);
  EXPECT_EQ(live_passwd_setup().passwd_option[0], 0);
  const std::vector<dvr_message> u = updates();
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0].p1, 0u);
  EXPECT_EQ(u[0].p2, 1u);
}

// ENTER on row 7 sets or clears all four flags of the chosen user by all_toggle, which flips on
// each use and is shared by every user, so User2's first ENTER goes the opposite way to User1's.
TEST_F(PasswdSetup, AuthorityRowTogglesAllFourWithOneSharedToggle) {
  open();
  const int before = st().all_toggle;
  down_to(7);
  h.key(msg_key_enter);
  for (bool f : st().flags[0]) EXPECT_EQ(f, before == 0);
  // Another user: the toggle is shared, so the next ENTER goes the other way.
  h.key(msg_key_up);
  keys({msg_key_up, msg_key_enter, msg_key_down, msg_key_enter});  // row 5: User2
  h.key(msg_key_down);
  h.key(msg_key_down);
  ASSERT_EQ(row(), 7);
  h.key(msg_key_enter);
  for (bool f : st().flags[1]) EXPECT_EQ(f, before != 0);
  for (bool f : st().flags[0]) EXPECT_EQ(f, before == 0) << "User1 kept";
  h.key(msg_key_menu);
}

// Rows 2 and 3 are Off/On dropdowns where DOWN then ENTER picks On; MENU inside the open dropdown
// closes it unchanged and the page stays open. OK writes the choices to passwd_lock and rec_lock.
TEST_F(PasswdSetup, LockDropdownsWriteTheirWords) {
  open();
  down_to(2);
  keys({msg_key_enter, msg_key_down, msg_key_enter});  // Password Lock On
  h.key(msg_key_down);
  keys({msg_key_enter, msg_key_down, msg_key_menu});  // MENU closes without storing
  EXPECT_EQ(h.current(), get_passwd_menu());
  keys({msg_key_enter, msg_key_down, msg_key_enter});  // Record Lock On
  press(1);
  EXPECT_EQ(live_passwd_setup().passwd_lock, 1);
  EXPECT_EQ(getconf_system_ptr()->rec_lock, 1);
}

// Button 0 saves like OK, so User1's Search stored on row 8 becomes passwd_option[1] = 1, then
// sets key_lock and leaves setup for the live view.
TEST_F(PasswdSetup, AllKeyLockOnSavesLocksAndLeavesSetup) {
  open();
  down_to(8);
  h.key(msg_key_enter);  // User1 Search, kept by the key lock's write
  press(0);
  EXPECT_EQ(h.current(), nullptr);
  EXPECT_EQ(getconf_system_ptr()->key_lock, 1);
  EXPECT_EQ(live_passwd_setup().passwd_option[1], 1);
  EXPECT_EQ(updates().size(), 1u);
  const std::vector<std::string> calls = h.live_calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "restore_live_screen()");
}

// The focus leaves "All Key Lock On" for row 1: the cell is drawn plain
// again, as every place the focus leaves.
TEST_F(PasswdSetup, TheKeyLockCellLosesItsFocusLook) {
  open();
  // The table width; the "All Key Lock On" cell is half of it wide.
  const int full = h.usable_width() - 144;
  // Inside the cell, right of its text.
  const int x = table().x + full / 2 - 6;
  const int y = h.height() - 73 + 15;
  const auto fill = [&] {
    const std::vector<uint8_t> px = h.pixels();
    // Row width comes from the buffer size at 3 bytes per pixel.
    const size_t width = px.size() / 3 / static_cast<size_t>(h.height());
    const size_t at = (static_cast<size_t>(y) * width + static_cast<size_t>(x)) * 3;
    return uint32_t(px[at]) << 16 | uint32_t(px[at + 1]) << 8 | px[at + 2];
  };
  EXPECT_EQ(fill(), 0x6A82D0u) << "plain at the opening";
  // UP from row 1 wraps to OK on the button line; LEFT moves to column 0.
  keys({msg_key_up, msg_key_left});
  ASSERT_EQ(row(), 9);
  ASSERT_EQ(col(), 0);
  EXPECT_EQ(fill(), 0xF1DEA5u) << "focused";
  // DOWN from the button line wraps to row 1.
  h.key(msg_key_down);
  ASSERT_EQ(row(), 1);
  EXPECT_EQ(fill(), 0x6A82D0u) << "plain again once the focus left it";
  h.key(msg_key_menu);
}

// What the screen stores is what the password popup checks: User3 given
// "Search" and "PTZ" and the password 2468 is offered and admitted for
// the search, and not offered for the backup.
TEST_F(PasswdSetup, ThePopupAdmitsAUserByWhatTheScreenStored) {
  open();
  down_to(2);
  keys({msg_key_enter, msg_key_down, msg_key_enter});  // Password Lock On
  down_to(5);
  keys({msg_key_enter, msg_key_down, msg_key_down, msg_key_enter});  // User3
  h.key(msg_key_down);
  keys({msg_key_enter});
  keys(digits("2468"));
  keys({msg_key_enter});
  keys(digits("2468"));
  keys({msg_key_enter, msg_key_enter});
  down_to(8);
  keys({msg_key_enter, msg_key_right, msg_key_right, msg_key_enter});  // Search, PTZ
  press(1);
  ASSERT_EQ(live_passwd_setup().passwd_option[3], 5);
  menu_exit();  // the stand-in main screen has no keys: back to the live view
  ASSERT_EQ(h.current(), nullptr);

  // Only id 0 is offered for backup: User3 has no Backup flag, and SetUp zeroed every other user's
  // options.
  start_password_popup(PASSWD_PURPOSE_BACKUP);
  passwd_popup_view v = get_passwd_popup_view();
  EXPECT_EQ(std::vector<int>(v.user_ids, v.user_ids + v.user_count), std::vector<int>({0}));
  h.key(msg_key_menu);
  ASSERT_EQ(h.current(), nullptr);

  start_password_popup(PASSWD_PURPOSE_SEARCH);
  v = get_passwd_popup_view();
  ASSERT_EQ(std::vector<int>(v.user_ids, v.user_ids + v.user_count), std::vector<int>({0, 3}));
  // ID: User3, then its password.
  h.key(msg_key_up);
  h.key(msg_key_enter);
  h.key(msg_key_down);
  h.key(msg_key_enter);
  ASSERT_EQ(get_passwd_popup_view().user_ids[get_passwd_popup_view().user_selected], 3);
  // DOWN to the password field; 2468 then ENTER admits User3 and opens the search menu, so the
  // popup checks the slot written on OK.
  h.key(msg_key_down);
  keys(digits("2468"));
  h.key(msg_key_enter);
  EXPECT_EQ(h.current(), get_search_menu());
  h.key(msg_key_search);
}

// ---- the picture ----

TEST(PasswdSetupPicture, PageMatchesTheScreenChecker) {
  // At both widths the table is 576 wide: 720 − 144 at 720 and 640 − 64 at 640, giving halves of
  // 288 and quarters of 144.
  if (!screen_harness::checker_available()) GTEST_SKIP() << "no python3 for the screen checker";
  for (int width : {720, 640}) {
    SCOPED_TRACE(width);
    screen_harness_options o;
    o.width = width;
    screen_harness h(o);
    std::memset(&live_passwd_setup(), 0, sizeof live_passwd_setup());
    for (auto& s : live_passwd_setup().passwd) std::strcpy(s, "1111");
    live_passwd_setup().passwd_option[1] = 0x5;  // User1: Search, PTZ
    h.open(get_passwd_menu());
    // ENTER opens the admin entry and three digits are typed, so row 1 column 1 shows "***"
    // focused while other password fields show eight stars.
    h.key(msg_key_enter);
    for (uint32_t k : digits("123")) h.key(k);
    const menu_desc& d = *get_passwd_menu();
    const table_rec& t = *d.tables[0];
    const int full = width >= 720 ? 720 - 144 : width - 64;
    EXPECT_EQ(t.rows[0]->cells[0]->width, full);
    EXPECT_EQ(t.rows[2]->cells[1]->width, full / 2);
    EXPECT_EQ(t.rows[8]->cells[3]->width, full / 4);
    const std::string png = h.shot("passwd_" + std::to_string(width));
    test_json els = test_json::array().push(test_screen_page(d));
    els.push(test_table_cell_probe(t, 0, 0, "Admin Password", false));
    els.push(test_table_cell_probe(t, 1, 0, "New Password", false));
    els.push(test_table_cell_probe(t, 1, 1, "***", true));
    els.push(test_table_cell_probe(t, 1, 2, "Confirm", false));
    els.push(test_table_cell_probe(t, 1, 3, "********", false));
    els.push(test_table_cell_probe(t, 2, 0, "Password Lock", false));
    els.push(test_table_cell_probe(t, 2, 1, "Off", false));
    els.push(test_table_cell_probe(t, 3, 0, "Record Lock", false));
    els.push(test_table_cell_probe(t, 3, 1, "Off", false));
    els.push(test_table_cell_probe(t, 4, 0, "User Password", false));
    els.push(test_table_cell_probe(t, 5, 0, "User Setup", false));
    els.push(test_table_cell_probe(t, 5, 1, "User1", false));
    els.push(test_table_cell_probe(t, 6, 0, "New Password", false));
    els.push(test_table_cell_probe(t, 6, 1, "********", false));
    els.push(test_table_cell_probe(t, 6, 2, "Confirm", false));
    els.push(test_table_cell_probe(t, 6, 3, "********", false));
    els.push(test_table_cell_probe(t, 7, 0, "User Authority", false));
    els.push(test_table_cell_probe(t, 7, 1, "Setup", false));
    const char* names[4] = {"Search", "Backup", "PTZ", "Shutdown"};
    const bool on[4] = {true, false, true, false};
    for (int c = 0; c < 4; ++c) {
      els.push(test_table_cell_probe(t, 8, c, names[c], false));
      const int bmp = on[c] ? 81 : 80;  // check_yes.bmp / check_no.bmp
      int bw = 0;
      int bh = 0;
      cached_bmp_size(&bw, &bh, bmp);
      ASSERT_GT(bw, 0);
      // Each checkbox sits 110 pixels into its quarter-width cell, vertically centred in row 8's
      // 30-pixel height, rows lying 31 pixels apart.
      const int x = t.x + c * (full / 4) + 110;
      els.push(test_json::object().set("cached", bmp).set("at", test_json::array({x, t.y + 31 * 8 + (30 - bh) / 2})));
    }
    // "All Key Lock On" on the button line, half the table wide.
    els.push(test_json::object().set("cell", test_json::object()
                                                 .set("x", t.x)
                                                 .set("y", 480 - 73)
                                                 .set("row", 0)
                                                 .set("margin", 10)
                                                 .set("width", full / 2)
                                                 .set("state", 16)
                                                 .set("text", "All Key Lock On")
                                                 .set("flags", 3)
                                                 .set("focused", false)));
    h.expect(png, test_json::object().set("elements", els));
    EXPECT_TRUE(h.check());
    // The first MENU cancels the open entry, the second leaves the page.
    h.key(msg_key_menu);
    h.key(msg_key_menu);
  }
}

}  // namespace
