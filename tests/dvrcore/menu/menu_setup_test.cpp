// The setup screens' shared routines, over a small screen made here from a
// field table (the transfer settings: two option lists, two numbers and a
// text): geometry in the four screen modes, the title list, the field
// reads, writes and texts, the editors, the assertion, and the screen
// contract every comparing setup screen runs.
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main_msg.h"
#include "main_sysconf.h"
#include "menu_control.h"
#include "menu_setup.h"
#include "menu_virt_kbd.h"
#include "setup_contract_fixture.h"
#include "test_screen_fixture.h"
#include "test_screen_harness.h"
#include "test_target.h"

namespace {

// ---- geometry ----

struct geometry_case_setup {
  screen_harness_options mode;
  std::vector<int> two, three;  // button x
  int table_x, table_y;
};

TEST(menu_setup, ButtonsAndTableSitWhereTheScreenModeSays) {
  // From L + W: two buttons -264, -128 (W >= 720: -304, -168); three
  // -340, -234, -128 (-380, -274, -168).  Table at L + 32 (+72), T + 90.
  const geometry_case_setup cases[] = {
      {{640, 480}, {376, 512}, {300, 406, 512}, 32, 90},
      {{720, 480}, {416, 552}, {340, 446, 552}, 72, 90},
      {{720, 576, 1}, {416, 552}, {340, 446, 552}, 72, 90},
      {{800, 600, 1}, {456, 592}, {380, 486, 592}, 112, 120},
  };
  for (const geometry_case_setup& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode.width) + "x" + std::to_string(c.mode.height));
    screen_harness h(c.mode);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(setup_button_x(2, i), c.two[i]) << i;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(setup_button_x(3, i), c.three[i]) << i;
    EXPECT_EQ(setup_table_x(), c.table_x);
    EXPECT_EQ(setup_table_y(), c.table_y);
    button_rec b[3] = {};
    setup_place_buttons(b, 3);
    EXPECT_EQ(b[0].x, c.three[0]);
    EXPECT_EQ(b[2].y, 0);
    EXPECT_TRUE(b[1].text == std::u16string(u"OK"));
    EXPECT_TRUE(b[2].text == std::u16string(u"Cancel"));
    EXPECT_EQ(b[0].text, nullptr);  // the third button's text is the screen's
  }
}

TEST(menu_setup, TitleListHasFortyTwoTitlesInEverySlot) {
  const std::pair<int, std::u16string> some[] = {{0, u"MENU SETUP"},
                                                 {6, u"HDD Setup"},
                                                 {21, u"Search"},
                                                 {27, u"Backup Device Search (Can Select 1 Channels)"},
                                                 {41, u"Time Synchronization Setup"}};
  for (const auto& s : some) EXPECT_TRUE(screen_title_list[s.first].text[0] == s.second) << s.first;
  for (int k = 0; k < SCREEN_TITLE_COUNT; ++k)
    for (int slot = 0; slot < LANG_SLOTS; ++slot) ASSERT_NE(screen_title_list[k].text[slot], nullptr) << k;
  EXPECT_EQ(setup_title(42), nullptr);
  EXPECT_EQ(setup_title(-1), nullptr);
}

TEST(menu_setup_death, ASecondPopupEndsTheProgramNamingTheExpression) {
  if (test_emulated()) GTEST_SKIP() << "death tests re-run the test program, which the emulator cannot exec";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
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

}  // namespace
