// The setup screens' kit: geometry in the four screen modes, the title
// list, the key rules every spin box follows, the editors no screen of its
// own tests yet (digit entry, tick, a spin box that MENU closes without its
// value), the OK path over a working copy of two slices (one of them
// compared only), the assertion, and a chooser cell's life (the hook's
// value, the popup taking every key, one that cannot open).  The table
// screens themselves (focus, lists, paging, fill-down, the record table)
// are tested through the screens written on the kit (Transfer Protocol,
// Camera Configuration, PTZ Device, the Record Mode screens, Monitoring,
// Date/Time, the detection screens), the free grids through Record
// Schedule, Holiday Setup and Screen Setup.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysconf_update.h"
#include "menu_control.h"
#include "menu_setup.h"
#include "mid_osg_draw.h"
#include "mid_osg_popup.h"
#include "test_screen_fixture.h"
#include "test_screen_harness.h"
#include "test_target.h"

namespace {

// ---- geometry ----

struct geometry_case_setup {
  // Screen size handed to the harness; the third initializer (720x576, 800x600) sets one more
  // harness option.
  screen_harness_options mode;
  // Expected x of each button, left to right, in the two-button row and in the three-button row.
  std::vector<int> two, three;  // button x
  int table_x, table_y;
};

// Worked from the expectations: 640x480 has L = 0, W = 640, so the two buttons sit at 640 - 264 =
// 376 and 640 - 128 = 512. 800x600 gives 456 = L + 720 - 304, so L = 40 and W = 720, and the table
// at 40 + 72 = 112; its y of 120 puts T at 30 there.
TEST(menu_setup, ButtonsAndTableSitWhereTheScreenModeSays) {
  // From L + W: two buttons -264, -128 (W >= 720: -304, -168); three
  // -340, -234, -128 (-380, -274, -168).  Table at L + 32 (+72), T + 90.
  const geometry_case_setup cases[] = {
      {{640, 480}, {376, 512}, {300, 406, 512}, 32, 90},
      {{720, 480}, {416, 552}, {340, 446, 552}, 72, 90},
      {{720, 576, 1}, {416, 552}, {340, 446, 552}, 72, 90},
      {{800, 600, 1}, {456, 592}, {380, 486, 592}, 112, 120},
  };
  // Each case builds its own harness, so the mode's geometry is in force only while that case
  // runs.
  for (const geometry_case_setup& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode.width) + "x" + std::to_string(c.mode.height));
    screen_harness h(c.mode);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(setup_button_x(2, i), c.two[i]) << i;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(setup_button_x(3, i), c.three[i]) << i;
    EXPECT_EQ(setup_table_x(), c.table_x);
    EXPECT_EQ(setup_table_y(), c.table_y);
    // Zeroed first, so the text pointer that setup_place_buttons leaves alone is seen as null.
    button_rec b[3] = {};
    // Three buttons, so their x values must match the three-button row of the same mode.
    setup_place_buttons(b, 3);
    EXPECT_EQ(b[0].x, c.three[0]);
    EXPECT_EQ(b[2].y, 0);
    // text is a char16_t pointer; comparing it with a std::u16string compares the characters, not
    // the addresses.
    EXPECT_TRUE(b[1].text == std::u16string(u"OK"));
    EXPECT_TRUE(b[2].text == std::u16string(u"Cancel"));
    EXPECT_EQ(b[0].text, nullptr);  // the third button's text is the screen's
  }
}

// Index 42 is one past the last title, so valid indices run 0 to 41, and every one of them must
// fill all LANG_SLOTS language slots.
TEST(menu_setup, TitleListHasFortyTwoTitlesInEverySlot) {
  const std::pair<int, std::u16string> some[] = {{0, u"MENU SETUP"},
                                                 {6, u"HDD Setup"},
                                                 {21, u"Search"},
                                                 {27, u"Backup Device Search (Can Select 1 Channels)"},
                                                 {41, u"Time Synchronization Setup"}};
  // Slot 0 is the slot these English texts are checked against.
  for (const auto& s : some) EXPECT_TRUE(screen_title_list[s.first].text[0] == s.second) << s.first;
  for (int k = 0; k < SCREEN_TITLE_COUNT; ++k)
    for (int slot = 0; slot < LANG_SLOTS; ++slot) ASSERT_NE(screen_title_list[k].text[slot], nullptr) << k;
  // Out-of-range indices on both sides give null rather than reading past the list.
  EXPECT_EQ(setup_title(42), nullptr);
  EXPECT_EQ(setup_title(-1), nullptr);
}

// Opening a second popup while the first is still set halts with SETUP_ASSERT_HALT and prints the
// failed expression.
TEST(menu_setup_death, ASecondPopupEndsTheProgramNamingTheExpression) {
  if (test_emulated()) GTEST_SKIP() << "death tests re-run the test program, which the emulator cannot exec";
  // The threadsafe style runs the death statement in a freshly started copy of the test program.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The regular expression escapes the parentheses and the star of the printed expression.
  EXPECT_EXIT(
      {
        screen_harness h;
        const char16_t* const lines[] = {u"x"};
        const setup_def d = make_setup(nullptr, nullptr);
        setup_screen s{&d};
        setup_popup(&s, lines, 1, 0, 0);
        setup_popup(&s, lines, 1, 0, 0);
      },
      ::testing::ExitedWithCode(SETUP_ASSERT_HALT), "s->popup == \\(\\(void\\*\\)0\\)");
}

// ---- the spin box's rules ----

TEST(menu_setup, SpinBoxKeysFollowOneRuleSet) {
  struct spin_case {
    const char* name;
    uint32_t key;
    int part, parts;
    uint16_t flags;
    setup_spin_key want;
    // A case whose next is -1 skips the check on the out value.
    int next;  // -1: not looked at
  };
  // Flags change only the edge cases: SETUP_MENU_DROPS turns MENU into end_drop, and
  // SETUP_ENDS_STORE lets LEFT or RIGHT past an end become a move onto the same part. With one
  // part, SETUP_LR_STORES does the same, while SETUP_LR_REVERTS gives revert.
  const spin_case cases[] = {
      {"UP steps", msg_key_up, 0, 1, 0, setup_spin_key::step, -1},
      {"DOWN steps", msg_key_down, 2, 4, 0, setup_spin_key::step, -1},
      {"ENTER takes", msg_key_enter, 0, 1, SETUP_MENU_DROPS, setup_spin_key::end_take, -1},
      {"MENU takes", msg_key_menu, 0, 1, 0, setup_spin_key::end_take, -1},
      {"MENU drops where asked", msg_key_menu, 0, 1, SETUP_MENU_DROPS, setup_spin_key::end_drop, -1},
      {"RIGHT to the next part", msg_key_right, 1, 4, 0, setup_spin_key::move, 2},
      {"LEFT to the part before", msg_key_left, 1, 4, 0, setup_spin_key::move, 0},
      {"no part before the first", msg_key_left, 0, 4, 0, setup_spin_key::none, -1},
      {"no part after the last", msg_key_right, 3, 4, SETUP_LR_STORES, setup_spin_key::none, -1},
      {"after the last: stored and opened again", msg_key_right, 3, 4, SETUP_ENDS_STORE, setup_spin_key::move, 3},
      {"before the first: stored and opened again", msg_key_left, 0, 4, SETUP_ENDS_STORE, setup_spin_key::move, 0},
      {"between parts as ever", msg_key_left, 2, 4, SETUP_ENDS_STORE, setup_spin_key::move, 1},
      {"one part: nothing", msg_key_right, 0, 1, 0, setup_spin_key::none, -1},
      {"one part: stored and opened again", msg_key_left, 0, 1, SETUP_LR_STORES, setup_spin_key::move, 0},
      {"one part: back to the first value", msg_key_right, 0, 1, SETUP_LR_REVERTS, setup_spin_key::revert, -1},
      {"a digit: nothing", msg_key_num1, 0, 1, 0, setup_spin_key::none, -1},
  };
  for (const spin_case& c : cases) {
    SCOPED_TRACE(c.name);
    // A key message with all three parameters zero; the rule looks only at the id.
    const dvr_message m = {c.key, 0, 0, 0};
    int next = -1;
    // next is written only when the rule answers move; the part to open again is the same part at
    // an end.
    EXPECT_EQ(setup_spin_rule(&m, c.part, c.parts, c.flags, &next), c.want);
    if (c.next >= 0) {
      EXPECT_EQ(next, c.next);
    }
  }
}

// A box without wrap-around: a step that would pass either end is none,
// every other key keeps the rule above.
TEST(menu_setup, SpinBoxStopsAtItsEndsWhereAsked) {
  struct stop_case {
    const char* name;
    uint32_t key;
    int value;
    uint16_t flags;
    setup_spin_key want;
  };
  // The box spans 0 to 100, so 100 and 0 are the ends where SETUP_SPIN_STOPS turns a step into
  // none.
  const stop_case cases[] = {
      {"UP at the maximum", msg_key_up, 100, SETUP_SPIN_STOPS, setup_spin_key::none},
      {"DOWN at the minimum", msg_key_down, 0, SETUP_SPIN_STOPS, setup_spin_key::none},
      {"UP below the maximum", msg_key_up, 99, SETUP_SPIN_STOPS, setup_spin_key::step},
      {"DOWN above the minimum", msg_key_down, 1, SETUP_SPIN_STOPS, setup_spin_key::step},
      {"MENU at an end still takes", msg_key_menu, 100, SETUP_SPIN_STOPS, setup_spin_key::end_take},
      {"without the flag UP wraps", msg_key_up, 100, 0, setup_spin_key::step},
  };
  for (const stop_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Zeroed so that only min, max and value carry meaning for the rule.
    trimbox_rec box{};
    box.min = 0;
    box.max = 100;
    box.value = c.value;
    const dvr_message m = {c.key, 0, 0, 0};
    int next = -1;
    // The trailing box argument is what lets the rule compare the value with the limits; without
    // it the flag cannot stop a step.
    EXPECT_EQ(setup_spin_rule(&m, 0, 1, c.flags, &next, &box), c.want);
  }
}

TEST(menu_setup, ListKeysFollowOneRuleSet) {
  struct list_case {
    const char* name;
    uint32_t key;
    uint16_t flags;
    setup_spin_key want;
  };
  // For a list, MENU drops by default and SETUP_MENU_TAKES makes it take, the reverse of the spin
  // box's default.
  const list_case cases[] = {
      {"UP moves", msg_key_up, 0, setup_spin_key::step},
      {"DOWN moves", msg_key_down, 0, setup_spin_key::step},
      {"ENTER takes", msg_key_enter, 0, setup_spin_key::end_take},
      {"MENU drops", msg_key_menu, 0, setup_spin_key::end_drop},
      {"MENU takes where asked", msg_key_menu, SETUP_MENU_TAKES, setup_spin_key::end_take},
      {"LEFT: nothing", msg_key_left, 0, setup_spin_key::none},
      {"RIGHT: nothing", msg_key_right, SETUP_MENU_TAKES, setup_spin_key::none},
  };
  for (const list_case& c : cases) {
    SCOPED_TRACE(c.name);
    const dvr_message m = {c.key, 0, 0, 0};
    EXPECT_EQ(setup_list_rule(&m, c.flags), c.want);
  }
}

// The button row's LEFT and RIGHT: wrap-around, passing over what is not
// usable, staying when nothing else is.
TEST(menu_setup, PlacesStepWithWrapAroundPastTheUnusable) {
  struct step_case {
    int from, count, step;
    unsigned usable;  // bit p: place p usable
    int want;
  };
  // 0x5 makes places 0 and 2 usable, so from 0 a step of +1 passes place 1 and lands on 2. 0xB
  // makes places 0, 1 and 3 usable, so from 1 the step skips 2 and lands on 3. With 0x1 only place
  // 0 is usable, so the step stays at 0.
  const step_case cases[] = {
      {0, 3, 1, 0x7, 1},  {2, 3, 1, 0x7, 0}, {0, 3, -1, 0x7, 2}, {0, 3, 1, 0x5, 2},
      {2, 3, -1, 0x5, 0}, {1, 4, 1, 0xB, 3}, {3, 4, -1, 0xB, 1}, {0, 3, 1, 0x1, 0},
  };
  for (const step_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " " + std::to_string(c.step) + " " + std::to_string(c.usable));
    // Bit p of usable decides whether place p can take the focus.
    EXPECT_EQ(setup_step_place(c.from, c.count, c.step, [&c](int p) { return ((c.usable >> p) & 1u) != 0; }), c.want);
  }
}

// ---- a screen of the editors no setup screen on the kit tests yet ----

struct editors_copy {
  net_callback_conf cb;  // the slice: m_network.m_callback
  // Flipped between 0 and 1 by ENTER on its row.
  int32_t tick;
  // Only mac[0] is bound to a field, edited as a hex byte.
  uint8_t mac[2];
};
// Working copy the fields edit; only the cb slice is read from and written to the configuration.
editors_copy s_copy_kit;
const setup_slice kKitSlices[] = {SETUP_SLICE(editors_copy, cb, m_network.m_callback)};
enum : int { F_PORT, F_RETRY, F_TICK, F_PASSWD, F_MAC, kKitRows };
// Row order must match the enum. Port runs 7900 to 7999 and wraps at both ends, and it drops its
// value on MENU. Retry keeps its value on MENU. Password is a digit entry over no stored value,
// and the byte spins 0 to 255 shown in hex.
const setup_field kKitFields[kKitRows] = {
    setup_spin_field(SETUP_AT(editors_copy, cb.ipport), 7900, 7999, 1, 4, SETUP_MENU_DROPS),
    setup_spin_field(SETUP_AT(editors_copy, cb.retry), 1, 20, 1, 2),
    setup_tick_field(SETUP_AT(editors_copy, tick), -1, -1),
    setup_edit_kind(setup_shown_field(0, 0, nullptr), setup_edit::digits),
    setup_edit_kind(setup_spin_field(SETUP_AT(editors_copy, mac[0]), 0, 255, 1, 2), setup_edit::hex),
};
const char16_t* const kKitLabelTexts[kKitRows] = {u"Port", u"Retry", u"Tick", u"Password", u"Byte"};
const lang_list_row kKitLabels = lang_same_list(kKitLabelTexts);
// A 200-wide label cell followed by the value cell, which takes its field from the row.
const setup_cell kKitCells[] = {setup_label(200, &kKitLabels), setup_value(0, F_PORT)};
// One template repeated for all kKitRows rows.
const setup_row kKitRowTemplates[] = {setup_plain(kKitCells, kKitRows)};
std::string s_digits_kit;
int s_digit_ends_kit = 0;
// The done hook gets the typed digits before they are wiped; the length comes from typed, since
// the buffer need not be terminated.
void digits_done_kit(setup_screen* s, int, int) {
  s_digits_kit.assign(s->entry[0], static_cast<size_t>(s->typed));
  ++s_digit_ends_kit;
  // The hook closes the entry itself; the test then expects entering false and the first byte
  // cleared.
  setup_end_entry(s);
}
button_rec s_buttons_kit[2];
// Declared ahead because the definition names the menu getter and the menu names the screen built
// from the definition.
menu_desc* get_kit_menu();
// The announcement carries CONF_MENU_NETWORK and 2 as the update message's two parameters, as the
// OK tests check.
const setup_def kKitDef = make_setup(&s_copy_kit, get_kit_menu)
                              .slices(kKitSlices)
                              .announce(CONF_MENU_NETWORK, 2)
                              .fields(kKitFields)
                              .rows(kKitRowTemplates)
                              .buttons(s_buttons_kit, 2)
                              .digits_done(digits_done_kit);
setup_screen s_kit{&kKitDef};
// SETUP_CALLBACKS routes the menu's events into s_kit, so keys reach the kit's editors.
menu_desc s_kit_screen = make_menu().page_bitmap(0).buttons(s_buttons_kit, 2).SETUP_CALLBACKS(s_kit);
menu_desc* get_kit_menu() { return &s_kit_screen; }
// Opened under the kit so that leaving the kit has a screen to return to.
menu_desc s_parent_kit = make_menu().page_bitmap(0);

class menu_setup_kit : public ::testing::Test {
 protected:
  // The seeded callback config (port 7900, retry 5) is the value the screen copies in when it
  // opens.
  menu_setup_kit() : h(with_disk()) {
    getconf_network_ptr()->m_callback = net_callback_conf{1, {192, 168, 1, 10}, 7900, 5};
    // The globals outlive each test, so every fixture resets them.
    s_digits_kit.clear();
    s_digit_ends_kit = 0;
    h.open(&s_parent_kit);
    h.open(get_kit_menu());
    // Drains what opening posted, so later counts see only what keys cause.
    h.handed();
  }
  static screen_harness_options with_disk() {
    screen_harness_options o;
    o.first_disk = true;
    return o;
  }
  void keys(std::initializer_list<uint32_t> ids) {
    for (uint32_t id : ids) h.key(id);
  }
  // Drains the handed messages and counts just the update announcements among them.
  int updates() {
    int n = 0;
    for (const dvr_message& m : h.handed()) n += m.id == msg_menu_update ? 1 : 0;
    return n;
  }
  // Moves the focus one row at a time with DOWN until the wanted row is current.
  void to_row(int row) {
    while (s_kit.table.cur_row != row) h.key(msg_key_down);
  }
  screen_harness h;
};

// ENTER opens the port box and two UPs reach 7902, which MENU drops. On retry, DOWN takes 5 to 4
// and MENU keeps it. Back on port, DOWN from 7900 wraps to 7999, and ENTER stores that.
TEST_F(menu_setup_kit, MenuClosesASpinBoxWithoutItsValueWhereTheFieldSaysSo) {
  keys({msg_key_enter, msg_key_up, msg_key_up});
  ASSERT_NE(s_kit.box, nullptr);
  EXPECT_EQ(trimbox_value(s_kit.box), 7902);
  h.key(msg_key_menu);
  EXPECT_EQ(s_kit.box, nullptr);
  EXPECT_EQ(s_copy_kit.cb.ipport, 7900) << "dropped";
  EXPECT_EQ(h.current(), get_kit_menu()) << "MENU closed the box only";
  keys({msg_key_down, msg_key_enter, msg_key_down, msg_key_menu});
  EXPECT_EQ(s_copy_kit.cb.retry, 4) << "the retry box keeps it";
  keys({msg_key_up, msg_key_enter, msg_key_down, msg_key_enter});
  EXPECT_EQ(s_copy_kit.cb.ipport, 7999) << "ENTER takes it, wrapped below the minimum";
}

// The tick changes on each ENTER without opening an editor. The byte's 0xFF steps UP past 255 and
// wraps to 0, shown with two hex digits.
TEST_F(menu_setup_kit, TickTurnsOnEnterAndTheHexBoxEditsAByte) {
  s_copy_kit.tick = 0;
  to_row(F_TICK);
  h.key(msg_key_enter);
  EXPECT_EQ(s_copy_kit.tick, 1);
  EXPECT_FALSE(setup_editing(&s_kit));
  h.key(msg_key_enter);
  EXPECT_EQ(s_copy_kit.tick, 0);
  s_copy_kit.mac[0] = 0xFF;
  to_row(F_MAC);
  keys({msg_key_enter, msg_key_up});
  ASSERT_NE(s_kit.box, nullptr);
  EXPECT_EQ(trimbox_value(s_kit.box), 0) << "0xFF wraps to 0";
  EXPECT_STREQ(s_kit.box->format, "%02X");
  h.key(msg_key_enter);
  EXPECT_EQ(s_copy_kit.mac[0], 0);
  EXPECT_STREQ(setup_text8(setup_field_text(&s_kit, F_MAC, 0)), "00");
}

// Before ENTER the field shows eight stars whatever is stored. Typing 1, 2, 0 then LEFT leaves
// "12", and nine 9s add only six, capped at eight digits: "12999999".
TEST_F(menu_setup_kit, DigitEntryTypesAtMostEightDigitsAndShowsOnlyStars) {
  to_row(F_PASSWD);
  EXPECT_STREQ(setup_text8(setup_field_text(&s_kit, F_PASSWD, 0)), "********");
  h.key(msg_key_num1);
  EXPECT_FALSE(s_kit.entering) << "digits do nothing before ENTER";
  h.key(msg_key_enter);
  ASSERT_TRUE(s_kit.entering);
  EXPECT_STREQ(setup_text8(setup_field_text(&s_kit, F_PASSWD, 0)), "");
  keys({msg_key_num1, msg_key_num2, msg_key_num0});
  EXPECT_STREQ(setup_text8(setup_field_text(&s_kit, F_PASSWD, 0)), "***");
  // LEFT takes the last digit away; RIGHT, UP and DOWN do nothing.
  keys({msg_key_left, msg_key_right, msg_key_up, msg_key_down});
  EXPECT_EQ(s_kit.typed, 2);
  EXPECT_EQ(s_kit.table.cur_row, F_PASSWD);
  for (int i = 0; i < 9; ++i) h.key(msg_key_num9);
  EXPECT_EQ(s_kit.typed, 8);
  h.key(msg_key_enter);
  EXPECT_EQ(s_digit_ends_kit, 1);
  EXPECT_EQ(s_digits_kit, "12999999");
  EXPECT_FALSE(s_kit.entering);
  EXPECT_EQ(s_kit.entry[0][0], 0) << "the digits are wiped";
  // MENU drops an entry; a second MENU leaves.
  keys({msg_key_enter, msg_key_num5, msg_key_menu});
  EXPECT_FALSE(s_kit.entering);
  EXPECT_EQ(s_digit_ends_kit, 1);
  EXPECT_EQ(h.current(), get_kit_menu());
  h.key(msg_key_menu);
  EXPECT_EQ(h.current(), &s_parent_kit);
}

// ---- the OK path over two slices ----

struct two_slices {
  net_callback_conf cb;
  // Bound to m_network.m_trans.ttl, a second slice beside cb.
  int32_t ttl;
};
two_slices s_two;
const setup_slice kTwoSlices[] = {SETUP_SLICE(two_slices, cb, m_network.m_callback),
                                  SETUP_SLICE(two_slices, ttl, m_network.m_trans.ttl)};
// Only ttl has a field; cb changes in the cases are made straight on the copy.
const setup_field kTwoFields[] = {setup_spin_field(SETUP_AT(two_slices, ttl), 1, 255, 1, 3)};
const setup_cell kTwoCells[] = {setup_value(100, 0)};
const setup_row kTwoRows[] = {setup_plain(kTwoCells)};
button_rec s_two_buttons[2];
// Shared base with no slices and no menu getter; each definition below adds its own slices and
// flags.
const setup_maker kTwoScreen = make_setup(&s_two, nullptr)
                                   .announce(CONF_MENU_NETWORK, 2)
                                   .fields(kTwoFields)
                                   .rows(kTwoRows)
                                   .buttons(s_two_buttons, 2);
const setup_def kCompareDef = kTwoScreen.slices(kTwoSlices);
// SETUP_OK_ALWAYS announces on OK even when nothing changed, and writes only the fields, not whole
// slices.
const setup_def kAlwaysDef = kTwoScreen.slices(kTwoSlices).flags(SETUP_OK_ALWAYS);
// The second slice compared only (a part another screen edits).
const setup_slice kComparedSlices[] = {SETUP_SLICE(two_slices, cb, m_network.m_callback),
                                       setup_compared(SETUP_SLICE(two_slices, ttl, m_network.m_trans.ttl))};
// The ttl slice is compared for the announcement but never written back.
const setup_def kComparedDef = kTwoScreen.slices(kComparedSlices);

TEST(menu_setup_ok, ComparesEverySliceAndAnnouncesOnceOrAlways) {
  screen_harness_options o;
  o.first_disk = true;
  screen_harness h(o);
  getconf_network_ptr()->m_callback = net_callback_conf{1, {10, 0, 0, 1}, 7900, 5};
  getconf_network_ptr()->m_trans.ttl = 5;
  menu_desc parent = make_menu().page_bitmap(0);
  struct ok_case {
    const char* name;
    const setup_def* def;
    bool change_ttl, change_cb;
    int updates;
  };
  // At most one announcement per OK, however many slices differ.
  const ok_case cases[] = {
      {"nothing changed", &kCompareDef, false, false, 0},
      {"the second slice changed", &kCompareDef, true, false, 1},
      {"both changed: one announcement", &kCompareDef, true, true, 1},
      {"scattered fields: announced unchanged", &kAlwaysDef, false, false, 1},
      // Scattered fields write only the fields: the slice's other words
      // stay as the configuration has them.
      {"scattered fields: only the fields", &kAlwaysDef, false, true, 1},
      // A slice compared only announces its difference but is never written.
      {"a compared slice changed: announced, not written", &kComparedDef, true, false, 1},
      {"a compared slice and a written one changed", &kComparedDef, true, true, 1},
  };
  for (const ok_case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh screen state per case, since the menu carries no SETUP_CALLBACKS and the test drives
    // init and OK by hand.
    setup_screen s{c.def};
    menu_desc screen = make_menu().page_bitmap(0).buttons(s_two_buttons, 2);
    h.open(&parent);
    h.open(&screen);
    // Loads the copy from the configuration; OK compares against what is loaded here.
    setup_init(&s);
    h.handed();
    // 9 and 11 differ from the seeded 5, so each change is seen as a difference.
    if (c.change_ttl) s_two.ttl = 9;
    if (c.change_cb) s_two.cb.retry = 11;
    setup_ok(&s);
    EXPECT_EQ(h.current(), &parent);
    h.key(msg_key_num1);  // the parent takes nothing; what OK posted is handed out
    int updates = 0;
    for (const dvr_message& m : h.handed())
      if (m.id == msg_menu_update) {
        ++updates;
        EXPECT_EQ(m.p1, uintptr_t(CONF_MENU_NETWORK));
        EXPECT_EQ(m.p2, 2u);
      }
    EXPECT_EQ(updates, c.updates);
    // ttl is written except under the compared-only slice.
    EXPECT_EQ(getconf_network_ptr()->m_trans.ttl, c.change_ttl && c.def != &kComparedDef ? 9 : 5);
    // The cb slice is written whole except under SETUP_OK_ALWAYS, which writes only the ttl field.
    const bool cb_written = c.change_cb && c.def != &kAlwaysDef;
    EXPECT_EQ(getconf_network_ptr()->m_callback.retry, cb_written ? 11 : 5);
    // Put back so the next case starts from the same configuration.
    getconf_network_ptr()->m_trans.ttl = 5;
    getconf_network_ptr()->m_callback.retry = 5;
    // Leaves the parent, so the next case opens both screens again.
    menu_back();
  }
}

// An ok hook that goes on from the OK path's writing: written and
// announced as OK does, once per change, and the screen stays open.
std::vector<bool> s_commits;
// setup_commit reports whether it wrote anything; the hook stays on the screen instead of leaving.
void commit_and_stay(setup_screen* s) { s_commits.push_back(setup_commit(s)); }
const setup_def kCommitDef = kTwoScreen.slices(kTwoSlices).ok(commit_and_stay);

TEST(menu_setup_ok, CommitWritesAndAnnouncesWithoutLeaving) {
  screen_harness_options o;
  o.first_disk = true;
  screen_harness h(o);
  getconf_network_ptr()->m_trans.ttl = 5;
  menu_desc parent = make_menu().page_bitmap(0);
  menu_desc screen = make_menu().page_bitmap(0).buttons(s_two_buttons, 2);
  setup_screen s{&kCommitDef};
  h.open(&parent);
  h.open(&screen);
  setup_init(&s);
  h.handed();
  s_commits.clear();
  s_two.ttl = 9;
  setup_ok(&s);
  setup_ok(&s);  // nothing left to write
  // The second OK finds the copy equal to what was just written, so it reports false and posts
  // nothing.
  EXPECT_EQ(s_commits, (std::vector<bool>{true, false}));
  // The hook never leaves, so the screen is still current.
  EXPECT_EQ(h.current(), &screen);
  EXPECT_EQ(getconf_network_ptr()->m_trans.ttl, 9);
  h.key(msg_key_num1);
  int updates = 0;
  for (const dvr_message& m : h.handed()) updates += m.id == msg_menu_update ? 1 : 0;
  EXPECT_EQ(updates, 1);
  getconf_network_ptr()->m_trans.ttl = 5;
  menu_back();
}

// ---- a chooser cell ----

// Two chooser cells over two masks: the first opens a table popup of two
// check boxes, the second one the popup refuses (no rows).
struct chooser_copy {
  // One mask per chooser field; the popup edits the mask through the pointer it is given.
  uint32_t masks[2];
};
chooser_copy s_chooser_copy;
const setup_field kChooserFields[] = {setup_chooser_field(SETUP_AT(chooser_copy, masks[0])),
                                      setup_chooser_field(SETUP_AT(chooser_copy, masks[1]))};
const setup_cell kChooserCells[] = {setup_value(200, 0)};
// One template over two rows, one row per chooser field.
const setup_row kChooserRows[] = {setup_plain(kChooserCells, 2)};
// Kept at namespace scope so it outlives the hook that fills it.
table_popup_desc s_chooser_desc;
std::vector<std::pair<int, void*>> s_chooser_calls;
int s_chooser_done_calls = 0;
// Field 0 gets one row of two check boxes (check_mask 3); field 1 gets no rows, so popup_init
// returns null and nothing opens.
popup_rec* open_kit_chooser(setup_screen*, int field, void* value) {
  s_chooser_calls.emplace_back(field, value);
  s_chooser_desc = table_popup_desc{};
  s_chooser_desc.rows = field == 0 ? 1 : 0;
  s_chooser_desc.columns = 2;
  s_chooser_desc.widths[0] = s_chooser_desc.widths[1] = 88;
  s_chooser_desc.value = static_cast<uint32_t*>(value);
  s_chooser_desc.check_mask = 3;
  s_chooser_desc.all_index = -1;
  return popup_init(nullptr, 0, &s_chooser_desc, POPUP_TABLE, -1);
}
// Counts calls; the chooser's own close must not reach this hook.
void chooser_popup_done(setup_screen*, int, int, const dvr_message*) { ++s_chooser_done_calls; }
button_rec s_chooser_buttons[2];
menu_desc* get_chooser_kit_menu();
const setup_def kChooserDef = make_setup(&s_chooser_copy, get_chooser_kit_menu)
                                  .fields(kChooserFields)
                                  .rows(kChooserRows)
                                  .buttons(s_chooser_buttons, 2)
                                  .popup_done(chooser_popup_done)
                                  .chooser(open_kit_chooser);
setup_screen s_chooser_kit{&kChooserDef};
menu_desc s_chooser_screen = make_menu().page_bitmap(0).buttons(s_chooser_buttons, 2).SETUP_CALLBACKS(s_chooser_kit);
menu_desc* get_chooser_kit_menu() { return &s_chooser_screen; }

TEST(menu_setup_chooser, OpensOnTheValueTakesEveryKeyAndEndsOnItsOwn) {
  screen_harness h;
  menu_desc parent = make_menu().page_bitmap(0);
  s_chooser_copy = chooser_copy{{1, 0}};
  s_chooser_calls.clear();
  s_chooser_done_calls = 0;
  h.open(&parent);
  h.open(get_chooser_kit_menu());
  // Depth of saved screen areas before the popup; closing it must restore the same depth.
  const int depth = osg_save_depth();
  h.key(msg_key_enter);
  ASSERT_EQ(s_chooser_calls.size(), 1u);
  EXPECT_EQ(s_chooser_calls[0].first, 0);
  EXPECT_EQ(s_chooser_calls[0].second, &s_chooser_copy.masks[0]);
  ASSERT_NE(s_chooser_kit.popup, nullptr);
  // The tag marks the open popup as the chooser's, so its keys bypass the screen.
  EXPECT_EQ(s_chooser_kit.popup_tag, SETUP_CHOOSER_TAG);
  // Every key is the popup's: DOWN does not move the screen's focus.
  h.key(msg_key_down);
  EXPECT_EQ(s_chooser_kit.table.cur_row, 0);
  // Its end (MENU) closes it alone, without the screen's popup hook.
  h.key(msg_key_menu);
  EXPECT_EQ(s_chooser_kit.popup, nullptr);
  // -1 means no field is being edited once the chooser closes.
  EXPECT_EQ(s_chooser_kit.edit_field, -1);
  EXPECT_EQ(s_chooser_done_calls, 0);
  EXPECT_EQ(osg_save_depth(), depth);
  EXPECT_EQ(h.current(), get_chooser_kit_menu());
  // A chooser that cannot open leaves nothing open: the next key moves on.
  h.key(msg_key_down);
  ASSERT_EQ(s_chooser_kit.table.cur_row, 1);
  // The chooser hook is still called for field 1, but its null popup leaves no popup and no edit.
  h.key(msg_key_enter);
  ASSERT_EQ(s_chooser_calls.size(), 2u);
  EXPECT_EQ(s_chooser_calls[1].second, &s_chooser_copy.masks[1]);
  EXPECT_EQ(s_chooser_kit.popup, nullptr);
  EXPECT_EQ(s_chooser_kit.edit_field, -1);
  h.key(msg_key_up);
  EXPECT_EQ(s_chooser_kit.table.cur_row, 0);
  // The popup's DOWN and MENU left the first mask at its starting 1.
  EXPECT_EQ(s_chooser_copy.masks[0], 1u);
}

}  // namespace
