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

// ---- a screen made from a field table ----
const char16_t* const kProtocols[3] = {u"TCP", u"UDP", u"Multicast"};
const lang_list_row kProtocolList = lang_same_list(kProtocols);
const char16_t* const kSites[2] = {u"dyndns", u"no-ip"};
const lang_list_row kSiteList = lang_same_list(kSites);
const char16_t* const kLabels[5] = {u"Protocol", u"Port", u"TTL", u"DDNS", u"Host"};
const lang_list_row kLabelList = lang_same_list(kLabels);

net_trans_conf s_work;
const setup_field kFields[] = {
    setup_dropdown(0, 1, SETUP_FIELD(net_trans_conf, protocol_type), &kProtocolList, 3),
    setup_spin(1, 1, SETUP_FIELD(net_trans_conf, tcp_port), 1024, 65000, 1, 5),
    setup_spin(2, 1, SETUP_FIELD(net_trans_conf, ttl), 1, 255, 1, 3, true),
    setup_dropdown(3, 1, SETUP_FIELD(net_trans_conf, ddns_site), &kSiteList, 2),
    setup_keyboard(4, 1, SETUP_FIELD(net_trans_conf, host)),
};
table_rec s_table = {};
table_rec* s_tables[] = {&s_table, nullptr};
button_rec s_buttons[2] = {};
menu_desc* get_sample_menu();
setup_screen s_setup = make_setup()
                           .work(&s_work, sizeof s_work, offsetof(sysconf_record, m_network.m_trans))
                           .announce(0, 2)
                           .title(31, get_sample_menu)
                           .fields(kFields, 5)
                           .labels(&kLabelList)
                           .table(&s_table, 5, 2)
                           .buttons(s_buttons, 2);
void sample_initfunc() { setup_init(&s_setup); }
void sample_enterfunc() { setup_enter(&s_setup); }
int sample_action(dvr_message* m) { return setup_action(&s_setup, m); }
void sample_draw() { setup_draw(&s_setup); }
menu_desc s_screen = make_menu()
                         .page_bitmap(0)
                         .title_icon(SETUP_ICON_NETWORK)
                         .tables(s_tables)
                         .buttons(s_buttons, 2)
                         .initfunc(sample_initfunc)
                         .enterfunc(sample_enterfunc)
                         .action(sample_action)
                         .draw(sample_draw);
menu_desc* get_sample_menu() { return &s_screen; }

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

// ---- fields ----

struct per_cam_copy {
  int32_t words[4];
  int16_t halves[4];
  uint8_t bytes[4];
  char name[8];
};

TEST(menu_setup, FieldsReadAndWriteTheirBytesOfTheWorkingCopy) {
  per_cam_copy copy = {{1, 2, 3, 4}, {-5, 6, 7, 8}, {9, 200, 11, 12}, "abc"};
  const setup_field fields[] = {
      setup_per_camera(setup_spin(1, 1, SETUP_FIELD(per_cam_copy, words[0]), 0, 9, 1, 2), 4, sizeof(int32_t)),
      setup_per_camera(setup_spin(1, 2, SETUP_FIELD(per_cam_copy, halves[0]), -9, 9, 1, 1), 4, sizeof(int16_t)),
      setup_per_camera(setup_dropdown(1, 3, SETUP_FIELD(per_cam_copy, bytes[0]), &kSiteList, 2), 4, 1),
      setup_keyboard(0, 1, SETUP_FIELD(per_cam_copy, name)),
  };
  setup_screen s = make_setup().fields(fields, 4);
  s.work = &copy;
  int cam = -1;
  // Rows 1..4 are cameras 0..3; row 5 is past the span.
  EXPECT_EQ(setup_field_at(&s, 3, 2, &cam), &fields[1]);
  EXPECT_EQ(cam, 2);
  EXPECT_EQ(setup_field_at(&s, 5, 1, &cam), nullptr);
  EXPECT_EQ(setup_field_at(&s, 0, 1, &cam), &fields[3]);
  EXPECT_EQ(setup_value(&s, &fields[0], 3), 4);
  EXPECT_EQ(setup_value(&s, &fields[1], 0), -5);
  EXPECT_EQ(setup_value(&s, &fields[2], 1), 200);
  setup_set_value(&s, &fields[0], 2, 70000);
  setup_set_value(&s, &fields[1], 3, -2);
  setup_set_value(&s, &fields[2], 0, 1);
  EXPECT_EQ(copy.words[2], 70000);
  EXPECT_EQ(copy.words[1], 2);
  EXPECT_EQ(copy.halves[3], -2);
  EXPECT_EQ(copy.bytes[0], 1);
  EXPECT_EQ(copy.bytes[1], 200);
  // Texts: zero-filled digits, the option, the text buffer; a value outside
  // the options shows nothing.
  EXPECT_TRUE(setup_cell_text(&s, &fields[0], 0) == std::u16string(u"01"));
  EXPECT_TRUE(setup_cell_text(&s, &fields[2], 0) == std::u16string(u"no-ip"));
  EXPECT_EQ(setup_cell_text(&s, &fields[2], 1), nullptr);
  EXPECT_TRUE(setup_cell_text(&s, &fields[3], 0) == std::u16string(u"abc"));
}

// ---- the screen ----

class menu_setup_screen : public ::testing::Test {
 protected:
  static screen_harness_options with_disk() {
    screen_harness_options o;
    o.first_disk = true;
    return o;
  }
  menu_setup_screen() : h(with_disk()) {
    net_trans_conf& t = getconf_network_ptr()->m_trans;
    t.protocol_type = 0;
    t.tcp_port = 7000;
    t.ttl = 5;
    t.ddns_site = 0;
    std::snprintf(t.host, sizeof t.host, "%s", "dvr");
  }
  screen_harness h;
};

TEST_F(menu_setup_screen, KeepsTheScreenContract) {
  setup_contract c;
  c.screen = get_sample_menu;
  c.category = 0;
  c.item = 2;
  c.change = {msg_key_enter, msg_key_down, msg_key_enter};  // protocol TCP -> UDP
  c.dropdown = {msg_key_enter};
  c.keyboard = {msg_key_down, msg_key_down, msg_key_down, msg_key_down, msg_key_enter};
  run_setup_contract(h, c);
}

TEST_F(menu_setup_screen, EditorsChangeOnlyTheWorkingCopyUntilOk) {
  h.open(get_sample_menu());
  EXPECT_TRUE(s_screen.title == std::u16string(u"Transfer Protocol Settings"));
  // Dropdown: DOWN twice and ENTER takes "Multicast".
  h.key(msg_key_enter);
  h.key(msg_key_down);
  h.key(msg_key_down);
  h.key(msg_key_enter);
  EXPECT_EQ(s_work.protocol_type, 2);
  EXPECT_EQ(getconf_network_ptr()->m_trans.protocol_type, 0);
  // Spin box: UP adds the step, ENTER keeps it; MENU drops it.
  h.key(msg_key_down);
  h.key(msg_key_enter);
  h.key(msg_key_up);
  h.key(msg_key_enter);
  EXPECT_EQ(s_work.tcp_port, 7001);
  h.key(msg_key_enter);
  h.key(msg_key_up);
  h.key(msg_key_menu);
  EXPECT_EQ(s_work.tcp_port, 7001);
  EXPECT_EQ(h.current(), get_sample_menu());
  // ... except on a field that keeps it on MENU (TTL).
  h.key(msg_key_down);
  h.key(msg_key_enter);
  h.key(msg_key_down);
  h.key(msg_key_menu);
  EXPECT_EQ(s_work.ttl, 4);
  // LEFT and RIGHT stay on the one value column.
  h.key(msg_key_right);
  EXPECT_EQ(s_table.cur_col, 1);
  // Cancel drops everything.
  h.key(msg_key_up);
  h.key(msg_key_up);
  h.key(msg_key_up);
  EXPECT_EQ(s_table.cur_row, 5);
  h.key(msg_key_right);
  h.key(msg_key_enter);
  EXPECT_EQ(h.current(), nullptr);
  EXPECT_EQ(getconf_network_ptr()->m_trans.protocol_type, 0);
  EXPECT_EQ(getconf_network_ptr()->m_trans.ttl, 5);
}

TEST_F(menu_setup_screen, ButtonRowWrapsAndReturnsToTheLastRowWithUp) {
  h.open(get_sample_menu());
  h.key(msg_key_up);
  EXPECT_EQ(s_table.cur_col, 0);
  h.key(msg_key_left);
  EXPECT_EQ(s_table.cur_col, 1);
  h.key(msg_key_right);
  EXPECT_EQ(s_table.cur_col, 0);
  h.key(msg_key_up);
  EXPECT_EQ(s_table.cur_row, 4);
  EXPECT_EQ(s_table.cur_col, 1);
  h.key(msg_key_down);
  EXPECT_EQ(s_table.cur_row, 5);
  h.key(msg_key_menu);
  EXPECT_EQ(h.current(), nullptr);
}

TEST_F(menu_setup_screen, OnASearchScreenSearchIsBackAndMenuIsUnused) {
  s_setup.back_key = msg_key_search;
  h.open(get_sample_menu());
  h.key(msg_key_enter);  // the dropdown
  dvr_message menu = {msg_key_menu, 0, 0, 0};
  EXPECT_EQ(sample_action(&menu), 0);
  EXPECT_EQ(h.current(), get_sample_menu());
  h.key(msg_key_search);  // closes the dropdown only
  EXPECT_EQ(h.current(), get_sample_menu());
  h.key(msg_key_search);
  EXPECT_EQ(h.current(), nullptr);
  s_setup.back_key = msg_key_menu;
}

TEST_F(menu_setup_screen, TheKeyboardEditsTheTextInPlace) {
  h.open(get_sample_menu());
  for (int i = 0; i < 4; ++i) h.key(msg_key_down);
  h.key(msg_key_enter);
  ASSERT_EQ(h.current(), get_virt_kbd_menu());
  h.key(msg_key_menu);
  EXPECT_EQ(h.current(), get_sample_menu());
  EXPECT_STREQ(s_work.host, "dvr");
  EXPECT_EQ(s_table.cur_row, 4);
  h.key(msg_key_menu);
}

TEST(menu_setup_death, ASecondPopupEndsTheProgramNamingTheExpression) {
  if (test_emulated()) GTEST_SKIP() << "death tests re-run the test program, which the emulator cannot exec";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        screen_harness h;
        const char16_t* const lines[] = {u"x"};
        setup_screen s = make_setup();
        setup_open_popup(&s, lines, 1, 0);
        setup_open_popup(&s, lines, 1, 0);
      },
      ::testing::ExitedWithCode(SETUP_ASSERT_HALT), "s->popup == \\(\\(void\\*\\)0\\)");
}

TEST_F(menu_setup_screen, PageMatchesTheScreenChecker) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "no python3 for the screen checker";
  h.open(get_sample_menu());
  const std::string png = h.shot("sample");
  // Page, buttons and the cell fills as the records declare them; the
  // texts are the cells' own.
  test_json els = test_json::array().push(test_screen_page(s_screen));
  const char* const labels[5] = {"Protocol", "Port", "TTL", "DDNS", "Host"};
  const char* const values[5] = {"TCP", "07000", "005", "dyndns", "dvr"};
  int x = setup_table_x();
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 2; ++c) {
      const cell_rec& cell = s_setup.cells[r][c];
      els.push(test_json::object().set("cell", test_json::object()
                                                   .set("x", c == 0 ? x : x + s_setup.cells[r][0].width)
                                                   .set("y", setup_table_y())
                                                   .set("row", r)
                                                   .set("margin", cell.margin)
                                                   .set("width", cell.width)
                                                   .set("state", static_cast<int>(cell.state))
                                                   .set("text", c == 0 ? labels[r] : values[r])
                                                   .set("flags", 2)
                                                   .set("focused", r == 0 && c == 1)));
    }
  }
  h.expect(png, test_json::object().set("elements", els));
  EXPECT_TRUE(h.check());
  h.key(msg_key_menu);
}

}  // namespace
