// The call-back screen in the screen harness: the setup contract, the focus
// while off and on, the spin boxes' ranges and wraps, the texts, what OK
// stores, and the page against the screen checker.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main_msg.h"
#include "main_sysconf.h"
#include "menu_callback.h"
#include "menu_callback_testing.h"
#include "menu_control.h"
#include "menu_page.h"
#include "mid_osg_text.h"
#include "mid_util_first_hdd.h"
#include "setup_contract_fixture.h"
#include "test_screen_fixture.h"
#include "test_screen_harness.h"

namespace {

menu_desc s_main = make_menu().page_bitmap(0);
menu_desc* main_screen() { return &s_main; }

net_callback_conf& live() { return getconf_network_ptr()->m_callback; }

class Callback : public ::testing::Test {
 protected:
  void SetUp() override {
    menu_screen_hooks hooks{};
    hooks.get_menumain_menu = main_screen;
    h_.set_screen_hooks(hooks);
    ASSERT_EQ(first_hdd_init(), 0);
    live() = net_callback_conf{0, {192, 168, 1, 10}, 7900, 5};
  }

  // This is static because it builds the options that h_ is constructed with, before the fixture
  // body runs.
  static screen_harness_options first_disk() {
    screen_harness_options o;
    o.first_disk = true;
    return o;
  }
  // The on/off value is written before opening so that the screen copies it when it opens. The
  // main screen is opened first so the callback screen has a parent for MENU, OK and Cancel to
  // return to.
  void open(int onoff) {
    live().onoff = onoff;
    h_.open(main_screen());
    h_.open(get_callback_menu());
    ASSERT_EQ(h_.current(), get_callback_menu());
    h_.handed();
  }
  void keys(const std::vector<uint32_t>& ids) {
    for (uint32_t id : ids) h_.key(id);
  }
  callback_state st() { return callback_get_state(); }

  screen_harness h_{first_disk()};
};

// The change opens the on/off list, moves down one entry from Off to On and takes it with ENTER.
TEST_F(Callback, KeepsTheSetupContract) {
  setup_contract c;
  c.screen = get_callback_menu;
  c.announces = false;
  c.change = {msg_key_enter, msg_key_down, msg_key_enter};  // Off -> On
  c.dropdown = {msg_key_enter};
  c.focus = callback_focus_table;
  run_setup_contract(h_, c);
}

TEST_F(Callback, FocusSkipsTheRowsWhileOff) {
  struct road {
    int onoff;
    std::vector<int> down, up;
  };
  // While Off, DOWN from row 0 jumps straight to the buttons (row 4) and then wraps to 0. While
  // On, it visits rows 1, 2 and 3 in turn. UP mirrors this from the buttons.
  const road roads[] = {{0, {4, 0}, {0, 4}}, {1, {1, 2, 3, 4, 0}, {3, 2, 1, 0, 4}}};
  for (const road& r : roads) {
    SCOPED_TRACE(r.onoff);
    open(r.onoff);
    for (int want : r.down) {
      h_.key(msg_key_down);
      EXPECT_EQ(st().row, want);
      if (want == CALLBACK_ROW_BUTTONS) {
        EXPECT_EQ(st().button, 0);
      }
    }
    // The down sweep ends back on row 0, so one UP wraps to the buttons before the up sweep
    // starts.
    h_.key(msg_key_up);
    ASSERT_EQ(st().row, CALLBACK_ROW_BUTTONS);
    for (int want : r.up) {
      h_.key(msg_key_up);
      EXPECT_EQ(st().row, want);
    }
    // Rows 1 to 3 are active exactly when the call-back is On; the on/off row is active either
    // way.
    for (int row = 1; row < 4; ++row) EXPECT_EQ(callback_row_active(row), r.onoff == 1) << row;
    EXPECT_TRUE(callback_row_active(CALLBACK_ROW_ONOFF));
    h_.key(msg_key_menu);
    EXPECT_EQ(h_.current(), main_screen());
  }
}

TEST_F(Callback, SwitchingOnRedrawsTheRowsActive) {
  open(0);
  // ENTER opens the on/off list, DOWN moves to On and ENTER takes it into the copy.
  keys({msg_key_enter, msg_key_down, msg_key_enter});
  EXPECT_EQ(callback_copy().onoff, 1);
  EXPECT_TRUE(callback_row_active(CALLBACK_ROW_RETRY));
  EXPECT_STREQ(callback_value_text(CALLBACK_ROW_ONOFF), "On");
  // Now that the rows are active, DOWN from on/off lands on the address row instead of the
  // buttons.
  h_.key(msg_key_down);
  EXPECT_EQ(st().row, CALLBACK_ROW_IP);
  // MENU in the list closes it without taking the choice.
  keys({msg_key_up, msg_key_enter, msg_key_down, msg_key_menu});
  EXPECT_FALSE(st().dropdown_open);
  EXPECT_EQ(callback_copy().onoff, 1);
  EXPECT_EQ(h_.current(), get_callback_menu());
}

TEST_F(Callback, SpinBoxesKeepTheirRangesAndWrap) {
  struct spin_case {
    const char* name;
    int row;
    int32_t start;
    std::vector<uint32_t> keys;  // after ENTER
    int32_t stored;
    const char* shown;
    bool open_after;  // the box is still open after the keys
  };
  // The port spins over 7900 to 7999 and the retry over 1 to 20, shown with two digits. Both wrap
  // at each end. A stored retry of 0 opens the box at 1. As the second case shows, MENU in the box
  // still keeps the spun value. LEFT and RIGHT store the value and leave the box open.
  const spin_case cases[] = {
      {"port wraps 7999 -> 7900", CALLBACK_ROW_PORT, 7999, {msg_key_up, msg_key_enter}, 7900, "7900", false},
      {"port wraps 7900 -> 7999", CALLBACK_ROW_PORT, 7900, {msg_key_down, msg_key_menu}, 7999, "7999", false},
      {"port LEFT stores and reopens", CALLBACK_ROW_PORT, 7949, {msg_key_up, msg_key_left}, 7950, "7950", true},
      {"retry wraps 20 -> 1", CALLBACK_ROW_RETRY, 20, {msg_key_up, msg_key_enter}, 1, "01", false},
      {"retry 0 opens at 1", CALLBACK_ROW_RETRY, 0, {msg_key_enter}, 1, "01", false},
      {"retry RIGHT stores and reopens", CALLBACK_ROW_RETRY, 4, {msg_key_up, msg_key_right}, 5, "05", true},
  };
  for (const spin_case& c : cases) {
    SCOPED_TRACE(c.name);
    (c.row == CALLBACK_ROW_PORT ? live().ipport : live().retry) = c.start;
    // The starting value was written into the record just above, so opening copies it into the
    // screen's working copy.
    open(1);
    // At most four DOWNs are needed to reach any row from row 0.
    for (int i = 0; i < 4 && st().row != c.row; ++i) h_.key(msg_key_down);
    ASSERT_EQ(st().row, c.row);
    h_.key(msg_key_enter);
    ASSERT_TRUE(st().trimbox_open);
    keys(c.keys);
    EXPECT_EQ(st().trimbox_open, c.open_after);
    EXPECT_EQ(c.row == CALLBACK_ROW_PORT ? callback_copy().ipport : callback_copy().retry, c.stored);
    EXPECT_STREQ(callback_value_text(c.row), c.shown);
    // A box left open is closed with ENTER first, so the following MENU leaves the screen instead
    // of only closing the box.
    if (c.open_after) h_.key(msg_key_enter);
    h_.key(msg_key_menu);
    EXPECT_EQ(h_.current(), main_screen());
  }
}

TEST_F(Callback, AddressOctetByOctetWithoutWrap) {
  open(1);
  h_.key(msg_key_down);
  keys({msg_key_enter, msg_key_left});
  EXPECT_TRUE(st().trimbox_open) << "LEFT at the first octet is not used";
  EXPECT_EQ(st().octet, 0);
  // The value column starts 320 to the right of the table's x, and the box for octet 0 sits 10
  // further in, the cell margin.
  const int value_x = callback_focus_table()->x + 320;
  EXPECT_EQ(st().trimbox_x, value_x + 10);
  // 192.168.1.10 -> 127.0.0.1: DOWN 65 times, 168 UP 88 times (255 -> 0), 1 -> 0, 10 -> 1.
  std::vector<uint32_t> k(65, msg_key_down);
  // The three RIGHTs interleaved below move the box from octet 0 to octet 3.
  k.push_back(msg_key_right);
  k.insert(k.end(), 88, msg_key_up);
  k.push_back(msg_key_right);
  k.push_back(msg_key_down);
  k.push_back(msg_key_right);
  k.insert(k.end(), 9, msg_key_down);
  keys(k);
  // On the last octet the box is shifted by the width of "000.000.000." in font 1, that is, three
  // zero-padded octets and their dots.
  int w = 0;
  text_size("000.000.000.", 1, &w, nullptr);
  EXPECT_EQ(st().trimbox_x, value_x + 10 + w);
  h_.key(msg_key_right);
  EXPECT_EQ(st().octet, 3) << "RIGHT at the last octet is not used";
  h_.key(msg_key_enter);
  // Each octet is shown with three digits, and the text ends with a space.
  EXPECT_STREQ(callback_value_text(CALLBACK_ROW_IP), "127.000.000.001 ");
}

TEST_F(Callback, OkStoresTheCopyCancelDropsIt) {
  open(0);
  // ENTER, DOWN, ENTER turns the call-back On. Three DOWNs pass the address and port rows to
  // Retry. ENTER opens its box, two DOWNs take 5 to 3, and ENTER stores it.
  keys({msg_key_enter, msg_key_down, msg_key_enter, msg_key_down, msg_key_down, msg_key_down, msg_key_enter,
        msg_key_down, msg_key_down, msg_key_enter});  // On, retry 5 -> 3
  EXPECT_EQ(callback_copy().retry, 3);
  // DOWN from Retry reaches the buttons on OK, and RIGHT moves to Cancel.
  keys({msg_key_down, msg_key_right, msg_key_enter});  // Cancel
  EXPECT_EQ(h_.current(), main_screen());
  // Cancel left the record as SetUp wrote it.
  EXPECT_EQ(live().onoff, 0);
  EXPECT_EQ(live().retry, 5);
  open(0);
  // After turning it On, UP from the on/off row wraps to the buttons, where OK is the focused
  // button.
  keys({msg_key_enter, msg_key_down, msg_key_enter, msg_key_up});
  ASSERT_EQ(st().row, CALLBACK_ROW_BUTTONS);
  h_.key(msg_key_enter);
  EXPECT_EQ(h_.current(), main_screen());
  EXPECT_EQ(live().onoff, 1);
  // Fields not touched on the screen are written back unchanged.
  EXPECT_EQ(live().ipport, 7900);
}

TEST_F(Callback, PagesAgainstTheChecker) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "python3 not usable";
  const char* const labels[4] = {"On / Off", "IP Address", "Port (UDP)", "Retry"};
  for (int onoff : {0, 1}) {
    open(onoff);
    const char* const values[4] = {onoff ? "On" : "Off", "192.168.001.010 ", "7900", "05"};
    const std::string png = h_.shot("callback" + std::to_string(onoff));
    test_json els = test_json::array().push(test_screen_page(*get_callback_menu()));
    // Labels start 72 right of the usable left edge, and values 320 further. Value cells have
    // state 16 when active, which is row 0 always and every row while On, and 0 otherwise. Only
    // row 0's value cell is focused on opening.
    const int x = h_.left() + 72;
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 2; ++c) {
        els.push(test_json::object().set("cell", test_json::object()
                                                     .set("x", c == 0 ? x : x + 320)
                                                     .set("y", h_.top() + 90)
                                                     .set("row", r)
                                                     .set("margin", 10)
                                                     .set("width", c == 0 ? 320 : h_.usable_width() - 464)
                                                     .set("state", c == 0              ? 0
                                                                   : (r == 0 || onoff) ? 16
                                                                                       : 0)
                                                     .set("text", c == 0 ? labels[r] : values[r])
                                                     .set("flags", 3)
                                                     .set("focused", c == 1 && r == 0)));
      }
    }
    // Each expect pairs a shot with its description; check at the end runs the checker over all of
    // them.
    h_.expect(png, test_json::object().set("elements", els));
    h_.key(msg_key_menu);
  }
  EXPECT_TRUE(h_.check());
}

}  // namespace
