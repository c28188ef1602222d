// The transfer protocol screen in the screen harness, over a stand-in
// network service that counts server and web restarts: the setup contract,
// the focus roads of TCP, UDP unicast and UDP multicast with the DDNS
// services, the spin boxes' ranges and wraps, the texts of the ports, the
// UDP block and the DDNS names, PPPoE holding TCP, the keyboard rows, what OK
// restarts, and the page against the screen checker.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main_msg.h"
#include "main_net_apply.h"
#include "main_sysconf.h"
#include "menu_control.h"
#include "menu_page.h"
#include "menu_trans_protocol.h"
#include "menu_trans_protocol_testing.h"
#include "menu_virt_kbd.h"
#include "mid_osg_text.h"
#include "mid_util_first_hdd.h"
#include "setup_contract_fixture.h"
#include "test_screen_fixture.h"
#include "test_screen_harness.h"

namespace {

struct fake_net_trans_protocol {
  int restarts = 0, webs = 0;
};
fake_net_trans_protocol g_trans_protocol;

int f_restart_trans_protocol(int) { return ++g_trans_protocol.restarts, 0; }
void f_webs_trans_protocol() { ++g_trans_protocol.webs; }
const net_service_hooks kFakeNetTransProtocol = {
    f_restart_trans_protocol, nullptr, f_webs_trans_protocol, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

menu_desc s_main_trans_protocol = make_menu().page_bitmap(0);
menu_desc* main_screen_trans_protocol() { return &s_main_trans_protocol; }

// Reference into the live network configuration. open() writes the choices here before the screen
// opens, and the OK tests read stored results from here. Edits on the screen go to a separate
// working copy, read with trans_copy(), which reaches this struct only through OK; MENU leaves it
// unchanged.
net_trans_conf& live_trans_protocol() { return getconf_network_ptr()->m_trans; }

class TransProtocol : public ::testing::Test {
 protected:
  // Counters are reset and the hooks installed before anything opens, so restarts and webs count
  // only this test. Network mode 0 leaves the protocol choice free; PppoeHoldsTcp sets 2 to pin
  // TCP.
  void SetUp() override {
    g_trans_protocol = fake_net_trans_protocol{};
    net_apply_set_service_hooks(&kFakeNetTransProtocol);
    menu_screen_hooks hooks{};
    hooks.get_menumain_menu = main_screen_trans_protocol;
    h_.set_screen_hooks(hooks);
    ASSERT_EQ(first_hdd_init(), 0);
    getconf_network_ptr()->m_mode.mode = 0;
    net_trans_conf& t = live_trans_protocol();
    // The whole struct is reset first so that fields not set below, such as host, user name and
    // password, carry nothing over from an earlier test.
    t = net_trans_conf{};
    t.protocol_type = 0;
    t.tcp_port = 554;
    t.udp_port = 8000;
    t.multicast = 0;
    const int32_t group[4] = {224, 126, 63, 1};
    std::memcpy(t.multicast_ip, group, sizeof group);
    t.ttl = 5;
    t.ddns_site = 0;
  }
  // The hooks are uninstalled so no later test calls into this file's counters.
  void TearDown() override { net_apply_set_service_hooks(nullptr); }

  static screen_harness_options first_disk() {
    screen_harness_options o;
    o.first_disk = true;
    return o;
  }
  // The three choices are written to the live configuration before opening because the screen
  // reads them when it opens. The main page is opened first so that MENU and OK have a screen to
  // return to, which the tests check with h_.current().
  void open(int protocol = 0, int multicast = 0, int site = 0) {
    live_trans_protocol().protocol_type = protocol;
    live_trans_protocol().multicast = multicast;
    live_trans_protocol().ddns_site = site;
    h_.open(main_screen_trans_protocol());
    h_.open(get_trans_protocol_menu());
    ASSERT_EQ(h_.current(), get_trans_protocol_menu());
    h_.handed();
  }
  void keys(std::initializer_list<uint32_t> ids) {
    for (uint32_t id : ids) h_.key(id);
  }
  trans_state st() { return trans_get_state(); }
  // At most 12 DOWN presses are enough to cycle through all eleven rows (0 to 9 plus the button
  // row). If the focus skips the target row, the assert fails instead of the loop running forever.
  void down_to(int row) {
    for (int i = 0; i < 12 && st().row != row; ++i) h_.key(msg_key_down);
    ASSERT_EQ(st().row, row);
  }
  // From row 0 a single UP reaches the buttons, because UP wraps from 0 to the button row. Cancel
  // is button 1, so one LEFT moves to OK (0) before ENTER.
  void press_ok() {
    for (int i = 0; i < 12 && st().row != TRANS_ROW_BUTTONS; ++i) h_.key(msg_key_up);
    ASSERT_EQ(st().row, TRANS_ROW_BUTTONS);
    if (st().button != 0) h_.key(msg_key_left);
    ASSERT_EQ(st().button, 0);
    h_.key(msg_key_enter);
  }

  screen_harness h_{first_disk()};
};

// The change sequence opens the protocol dropdown, moves one entry down and picks it. The dropdown
// sequence is only the ENTER that opens the list.
TEST_F(TransProtocol, KeepsTheSetupContract) {
  setup_contract c;
  c.screen = get_trans_protocol_menu;
  c.announces = false;                                      // the apply restarts the server instead
  c.change = {msg_key_enter, msg_key_down, msg_key_enter};  // TCP -> UDP
  c.dropdown = {msg_key_enter};
  c.focus = trans_focus_table;
  run_setup_contract(h_, c);
}

// DOWN from row 0 round to row 0, then UP from the button row round to it,
// and which rows are active, for each transport and DDNS service.
TEST_F(TransProtocol, FocusSkipsTheRowsTheChoicesDoNotUse) {
  // down holds the row after each DOWN starting at row 0. up holds the row after each UP, starting
  // from the button row. grey lists rows 0 to 9 that must be inactive. For example, with TCP and
  // DDNS off, DOWN goes 0 to 1, skips the UDP rows 2 to 5 to reach 6, skips the account rows 7 to
  // 9 to reach the buttons (10), and then wraps to 0.
  struct road {
    const char* name;
    int protocol, multicast, site;
    std::vector<int> down, up;
    std::vector<int> grey;
  };
  const road roads[] = {
      {"TCP, DDNS off", 0, 0, 0, {1, 6, 10, 0}, {6, 1, 0, 10}, {2, 3, 4, 5, 7, 8, 9}},
      {"TCP keeps the group rows grey", 0, 1, 2, {1, 6, 7, 8, 9, 10, 0}, {9, 8, 7, 6, 1, 0, 10}, {2, 3, 4, 5}},
      {"UDP unicast, the maker's DDNS", 1, 0, 1, {1, 2, 3, 6, 10, 0}, {6, 3, 2, 1, 0, 10}, {4, 5, 7, 8, 9}},
      {"UDP multicast, DynDNS", 1, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0}, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 10}, {}},
  };
  for (const road& r : roads) {
    SCOPED_TRACE(r.name);
    open(r.protocol, r.multicast, r.site);
    ASSERT_EQ(st().row, 0);
    for (int want : r.down) {
      h_.key(msg_key_down);
      EXPECT_EQ(st().row, want);
      if (want == TRANS_ROW_BUTTONS) {
        EXPECT_EQ(st().button, 0) << "the move onto the buttons focuses OK";
      }
    }
    // This UP wraps from row 0, the last entry of every down list, onto the buttons. The up list
    // then starts from there.
    h_.key(msg_key_up);
    ASSERT_EQ(st().row, TRANS_ROW_BUTTONS);
    for (size_t i = 0; i < r.up.size(); ++i) {
      h_.key(msg_key_up);
      EXPECT_EQ(st().row, r.up[i]);
      if (i == 0) {
        EXPECT_EQ(st().button, 1) << "leaving the buttons resets them to Cancel";
      }
    }
    // Only rows 0 to 9 are checked; the button row has no active flag here.
    for (int row = 0; row < 10; ++row) {
      const bool grey = std::find(r.grey.begin(), r.grey.end(), row) != r.grey.end();
      EXPECT_EQ(trans_row_active(row), !grey) << "row " << row;
    }
    // MENU closes without storing, so the next road starts again from the values open() writes.
    h_.key(msg_key_menu);
    EXPECT_EQ(h_.current(), main_screen_trans_protocol());
  }
}

// Each spin box from a stored value: the keys after ENTER, the value stored
// and the text the row shows.
TEST_F(TransProtocol, SpinBoxesKeepTheirRangesAndWrap) {
  // A member pointer lets one table drive tcp_port, udp_port and ttl. multicast_ip is an array, so
  // its first octet cannot be named this way, and a null pointer selects it instead.
  struct spin_case {
    const char* name;
    int row;
    int32_t net_trans_conf::*field;  // null: the first group octet
    int32_t start;
    std::vector<uint32_t> keys;
    int32_t stored;
    const char* shown;
  };
  // Worked ranges: TCP steps by 4 within 554 to 998, so 994 + 4 gives 998, the next UP wraps to
  // 554, and DOWN from 554 gives 998. UDP steps by 160 within 8000 to 9760, and the row shows the
  // block from the value to the value + 159. TTL runs from 1 to 255. Octet 0 of the group runs
  // from 224 to 239, and a stored value outside that range opens as 224. One case closes the box
  // with MENU and still stores 998.
  const spin_case cases[] = {
      {"TCP steps by 4",
       TRANS_ROW_TCP_PORT,
       &net_trans_conf::tcp_port,
       554,
       {msg_key_up, msg_key_enter},
       558,
       "558.559.560.561 "},
      {"TCP wraps 998 -> 554",
       TRANS_ROW_TCP_PORT,
       &net_trans_conf::tcp_port,
       994,
       {msg_key_up, msg_key_up, msg_key_enter},
       554,
       "554.555.556.557 "},
      {"TCP wraps 554 -> 998",
       TRANS_ROW_TCP_PORT,
       &net_trans_conf::tcp_port,
       554,
       {msg_key_down, msg_key_menu},
       998,
       "998.999.1000.1001 "},
      {"UDP block of 160",
       TRANS_ROW_UDP_PORT,
       &net_trans_conf::udp_port,
       9600,
       {msg_key_up, msg_key_enter},
       9760,
       "9760-9919"},
      {"UDP wraps 9760 -> 8000",
       TRANS_ROW_UDP_PORT,
       &net_trans_conf::udp_port,
       9760,
       {msg_key_up, msg_key_enter},
       8000,
       "8000-8159"},
      {"TTL wraps 255 -> 1", TRANS_ROW_TTL, &net_trans_conf::ttl, 255, {msg_key_up, msg_key_enter}, 1, "001"},
      {"TTL wraps 1 -> 255", TRANS_ROW_TTL, &net_trans_conf::ttl, 1, {msg_key_down, msg_key_enter}, 255, "255"},
      {"group octet 0 wraps 239 -> 224",
       TRANS_ROW_GROUP,
       nullptr,
       239,
       {msg_key_up, msg_key_enter},
       224,
       "224.126.063.001 "},
      {"group octet 0 wraps 224 -> 239",
       TRANS_ROW_GROUP,
       nullptr,
       224,
       {msg_key_down, msg_key_enter},
       239,
       "239.126.063.001 "},
      {"group octet 0 out of range opens at 224",
       TRANS_ROW_GROUP,
       nullptr,
       10,
       {msg_key_enter},
       224,
       "224.126.063.001 "},
  };
  for (const spin_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The start value goes into the live configuration, not the copy, because the copy is taken
    // only when open() runs.
    if (c.field != nullptr)
      live_trans_protocol().*c.field = c.start;
    else
      live_trans_protocol().multicast_ip[0] = c.start;
    // UDP multicast is chosen so that all four spin rows are active and down_to can reach each of
    // them.
    open(1, 1, 0);
    down_to(c.row);
    h_.key(msg_key_enter);
    ASSERT_TRUE(st().trimbox_open);
    EXPECT_TRUE(st().editing);
    for (uint32_t id : c.keys) h_.key(id);
    EXPECT_FALSE(st().trimbox_open);
    EXPECT_FALSE(st().editing);
    EXPECT_EQ(st().row, c.row);
    // The copy is checked because nothing has been OKed; the live value still holds the start
    // value.
    const net_trans_conf& t = trans_copy();
    EXPECT_EQ(c.field != nullptr ? t.*c.field : t.multicast_ip[0], c.stored);
    EXPECT_STREQ(trans_value_text(c.row), c.shown);
    h_.key(msg_key_menu);
    EXPECT_EQ(h_.current(), main_screen_trans_protocol());
  }
}

TEST_F(TransProtocol, LeftAndRightWhileEditing) {
  open(1, 1, 0);
  // The value column starts 290 pixels right of the focus table, and an open box sits 10 pixels
  // further in.
  const int value_x = trans_focus_table()->x + 290;
  // TCP: not used; the box stays open on its value.
  down_to(TRANS_ROW_TCP_PORT);
  // The trace: UP raises 554 to 558 in the box only. RIGHT and LEFT on this row leave the box
  // open, and the ENTER after the asserts stores 558 into the copy.
  keys({msg_key_enter, msg_key_up, msg_key_right, msg_key_left});
  EXPECT_TRUE(st().trimbox_open);
  EXPECT_EQ(st().trimbox_value, 558);
  EXPECT_EQ(trans_copy().tcp_port, 554) << "not stored yet";
  h_.key(msg_key_enter);
  // UDP and TTL: stored and reopened on the same value.
  for (int row : {TRANS_ROW_UDP_PORT, TRANS_ROW_TTL}) {
    SCOPED_TRACE(row);
    down_to(row);
    // For UDP 8000 becomes 8160, and for TTL 5 becomes 6. The following RIGHT already puts that
    // value in the copy and keeps the box open on it, as the asserts show.
    keys({msg_key_enter, msg_key_up, msg_key_right});
    EXPECT_TRUE(st().trimbox_open);
    EXPECT_EQ(st().trimbox_x, value_x + 10);
    EXPECT_EQ(row == TRANS_ROW_TTL ? trans_copy().ttl : trans_copy().udp_port, row == TRANS_ROW_TTL ? 6 : 8160);
    keys({msg_key_left, msg_key_enter});
  }
  // The group: octet by octet, each box over its group of the address, no
  // wrap at either end.
  keys({msg_key_up});
  ASSERT_EQ(st().row, TRANS_ROW_GROUP);
  // LEFT on octet 0 stays on octet 0, showing there is no wrap to octet 3.
  keys({msg_key_enter, msg_key_left});
  EXPECT_EQ(st().octet, 0);
  EXPECT_TRUE(st().trimbox_open);
  const char* heads[4] = {"", "000.", "000.000.", "000.000.000."};
  // Each RIGHT moves to the next octet and UP raises it by one: 126 becomes 127, 63 becomes 64 and
  // 1 becomes 2, while octet 0 stays at 224. The box's x shift is the drawn width of the
  // zero-filled text in front of that octet.
  for (int i = 1; i < 4; ++i) {
    keys({msg_key_right, msg_key_up});
    EXPECT_EQ(st().octet, i);
    int w = 0;
    text_size(heads[i], 1, &w, nullptr);
    EXPECT_EQ(st().trimbox_x, value_x + 10 + w);
  }
  // RIGHT on octet 3 stays on octet 3.
  h_.key(msg_key_right);
  EXPECT_EQ(st().octet, 3);
  EXPECT_TRUE(st().trimbox_open);
  h_.key(msg_key_menu);  // MENU stores as ENTER does
  EXPECT_FALSE(st().trimbox_open);
  EXPECT_STREQ(trans_value_text(TRANS_ROW_GROUP), "224.127.064.002 ");
  EXPECT_EQ(h_.current(), get_trans_protocol_menu());
}

// Names of 20 characters are shown whole. Names of 21 or more are cut to their first 21 characters
// followed by six dots. The password row always shows eight stars, whatever its length. Site 2 is
// chosen so that the account rows are active.
TEST_F(TransProtocol, DdnsNamesAndPassword) {
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {
      {"abcdefghijklmnopqrst", "abcdefghijklmnopqrst"},
      {"abcdefghijklmnopqrstu", "abcdefghijklmnopqrstu......"},
      {"abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrstu......"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    conf_set_text(live_trans_protocol().host, c.name);
    conf_set_text(live_trans_protocol().user_name, c.name);
    conf_set_text(live_trans_protocol().user_passwd, "hunter2");
    open(0, 0, 2);
    EXPECT_STREQ(trans_value_text(TRANS_ROW_HOST), c.shown);
    EXPECT_STREQ(trans_value_text(TRANS_ROW_USER), c.shown);
    EXPECT_STREQ(trans_value_text(TRANS_ROW_PASSWD), "********");
    h_.key(msg_key_menu);
  }
  const char* const sites[5] = {"Off", "Torvale DDNS", "dyndns.org", "no-ip.com", "changeip.com"};
  // Each site index from 0 to 4 is paired with the name the row must show.
  for (int s = 0; s < 5; ++s) {
    open(0, 0, s);
    EXPECT_STREQ(trans_value_text(TRANS_ROW_DDNS_SITE), sites[s]);
    h_.key(msg_key_menu);
  }
}

// The DDNS site dropdown: five entries; the account rows follow the choice.
TEST_F(TransProtocol, SiteChoiceRedrawsTheAccountRows) {
  // ENTER on the site row sets site_editing, not editing, which belongs to the spin boxes. UP from
  // Off (0) wraps to the last entry, index 4. Once a site is chosen the host row becomes active,
  // so the next DOWN from row 6 lands on row 7.
  open(0, 0, 0);
  down_to(TRANS_ROW_DDNS_SITE);
  keys({msg_key_enter});
  EXPECT_TRUE(st().site_editing);
  EXPECT_FALSE(st().editing);
  keys({msg_key_up, msg_key_enter});  // wraps to "changeip.com"
  EXPECT_FALSE(st().site_editing);
  EXPECT_EQ(trans_copy().ddns_site, 4);
  EXPECT_TRUE(trans_row_active(TRANS_ROW_HOST));
  h_.key(msg_key_down);
  EXPECT_EQ(st().row, TRANS_ROW_HOST);
}

TEST_F(TransProtocol, PppoeHoldsTcp) {
  getconf_network_ptr()->m_mode.mode = 2;
  // The live configuration holds UDP multicast. Drawing the protocol row already puts TCP into the
  // copy, so the two differ from the moment the screen opens.
  open(1, 1, 0);
  EXPECT_STREQ(trans_value_text(TRANS_ROW_PROTOCOL), "TCP");
  EXPECT_EQ(trans_copy().protocol_type, 0) << "drawing the row sets the copy";
  h_.key(msg_key_enter);
  EXPECT_FALSE(st().dropdown_open) << "no list while the link is PPPoE";
  EXPECT_FALSE(trans_row_active(TRANS_ROW_UDP_PORT));
  // With the UDP rows inactive, two DOWN presses go 0 to 1 to 6.
  h_.key(msg_key_down);
  h_.key(msg_key_down);
  EXPECT_EQ(st().row, TRANS_ROW_DDNS_SITE);
  press_ok();
  EXPECT_EQ(live_trans_protocol().protocol_type, 0);
  EXPECT_EQ(g_trans_protocol.restarts, 1) << "UDP to TCP restarts the server";
  EXPECT_EQ(g_trans_protocol.webs, 0);
}

// The keyboard rows edit the copy's fields; the copy survives the keyboard.
TEST_F(TransProtocol, KeyboardRowsKeepTheCopy) {
  // Site 3 makes the three account rows active. The TCP port is changed to 558 in the copy first,
  // so each trip through the keyboard can show that the copy was not reloaded from the live value
  // of 554.
  open(0, 0, 3);
  down_to(TRANS_ROW_TCP_PORT);
  keys({msg_key_enter, msg_key_up, msg_key_enter});
  for (int row : {TRANS_ROW_HOST, TRANS_ROW_USER, TRANS_ROW_PASSWD}) {
    SCOPED_TRACE(row);
    down_to(row);
    h_.key(msg_key_enter);
    ASSERT_EQ(h_.current(), get_virt_kbd_menu());
    h_.key(msg_key_menu);
    ASSERT_EQ(h_.current(), get_trans_protocol_menu());
    EXPECT_EQ(st().row, row);
    EXPECT_EQ(trans_copy().tcp_port, 558);
  }
  h_.key(msg_key_menu);
  EXPECT_EQ(h_.current(), main_screen_trans_protocol());
  EXPECT_EQ(live_trans_protocol().tcp_port, 554) << "MENU drops the copy";
}

// What OK restarts: each change from the same start.
TEST_F(TransProtocol, OkRestartsOnlyWhatTheChangeConcerns) {
  // keys start on row 0. The traces: the TCP base port goes 554 to 558 on row 1, giving one
  // restart and one webs call. Row 3 switches unicast to multicast, and TTL 5 becomes 6 on row 5,
  // each giving one restart. An empty key list changes nothing. DDNS site goes from 0 to 1 via
  // rows 1 and 6, and is stored without either hook being called.
  struct ok_case {
    const char* name;
    int protocol, multicast, site;
    std::vector<uint32_t> keys;  // from row 0
    int restarts, webs;
  };
  const ok_case cases[] = {
      {"TCP base port", 0, 0, 0, {msg_key_down, msg_key_enter, msg_key_up, msg_key_enter}, 1, 1},
      {"UDP to multicast",
       1,
       0,
       0,
       {msg_key_down, msg_key_down, msg_key_down, msg_key_enter, msg_key_down, msg_key_enter},
       1,
       0},
      {"TTL with multicast",
       1,
       1,
       0,
       {msg_key_down, msg_key_down, msg_key_down, msg_key_down, msg_key_down, msg_key_enter, msg_key_up, msg_key_enter},
       1,
       0},
      {"nothing changed", 1, 1, 2, {}, 0, 0},
      {"DDNS site only", 0, 0, 0, {msg_key_down, msg_key_down, msg_key_enter, msg_key_down, msg_key_enter}, 0, 0},
  };
  for (const ok_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Counters are reset for each case because the loop does not go through SetUp between cases.
    g_trans_protocol = fake_net_trans_protocol{};
    open(c.protocol, c.multicast, c.site);
    const net_trans_conf before = live_trans_protocol();
    for (uint32_t id : c.keys) h_.key(id);
    press_ok();
    EXPECT_EQ(h_.current(), main_screen_trans_protocol());
    EXPECT_EQ(g_trans_protocol.restarts, c.restarts);
    EXPECT_EQ(g_trans_protocol.webs, c.webs);
    // A byte-wise comparison of the whole live struct: every case with keys must have changed
    // something, and the empty case must leave every byte as it was. The struct is then restored
    // so the next case starts from the same values.
    EXPECT_EQ(std::memcmp(&live_trans_protocol(), &before, sizeof before) != 0, !c.keys.empty());
    live_trans_protocol() = before;
  }
}

// The page with TCP and DDNS off, and with UDP multicast and DynDNS: ten
// label and value cells, the unused rows grey.
TEST_F(TransProtocol, PagesAgainstTheChecker) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "python3 not usable";
  const char* const labels[10] = {"Protocol Type", "Port (TCP)", "Port (UDP)", "Unicast / Multicast", "Multicast IP",
                                  "TTL",           "DDNS Site",  "Host Name",  "User Name",           "User Password"};
  // The 25-character host is cut to its first 21 characters plus six dots, which is the text the
  // pages expect.
  conf_set_text(live_trans_protocol().host, "recorder-seven.dyndns.org");
  conf_set_text(live_trans_protocol().user_name, "owner");
  conf_set_text(live_trans_protocol().user_passwd, "hunter2");
  struct page {
    int protocol, multicast, site;
    const char* values[10];
    bool active[10];
  };
  const page pages[] = {
      {0,
       0,
       0,
       {"TCP", "554.555.556.557 ", "8000-8159", "Unicast", "224.126.063.001 ", "005", "Off",
        "recorder-seven.dyndns......", "owner", "********"},
       {true, true, false, false, false, false, true, false, false, false}},
      {1,
       1,
       2,
       {"UDP", "554.555.556.557 ", "8000-8159", "Multicast", "224.126.063.001 ", "005", "dyndns.org",
        "recorder-seven.dyndns......", "owner", "********"},
       {true, true, true, true, true, true, true, true, true, true}},
  };
  // n gives each page's screenshot a distinct name.
  int n = 0;
  for (const page& p : pages) {
    open(p.protocol, p.multicast, p.site);
    const std::string png = h_.shot("trans" + std::to_string(n++));
    test_json els = test_json::array().push(test_screen_page(*get_trans_protocol_menu()));
    // Label cells sit at left + 72 and are 290 wide. Value cells sit 290 further right and are
    // usable_width − 434 wide. Both use y at top + 90 with the row index and a margin of 10. A
    // value cell has state 16 only when its row is active, and label cells always have 0. Only the
    // row 0 value cell is focused, because open() leaves the focus there.
    const int x = h_.left() + 72;
    for (int r = 0; r < 10; ++r) {
      for (int c = 0; c < 2; ++c) {
        els.push(test_json::object().set("cell", test_json::object()
                                                     .set("x", c == 0 ? x : x + 290)
                                                     .set("y", h_.top() + 90)
                                                     .set("row", r)
                                                     .set("margin", 10)
                                                     .set("width", c == 0 ? 290 : h_.usable_width() - 434)
                                                     .set("state", c == 0        ? 0
                                                                   : p.active[r] ? 16
                                                                                 : 0)
                                                     .set("text", c == 0 ? labels[r] : p.values[r])
                                                     .set("flags", 3)
                                                     .set("focused", c == 1 && r == 0)));
      }
    }
    // The shot and its expected elements are registered here, and the single h_.check() after both
    // pages gives the result.
    h_.expect(png, test_json::object().set("elements", els));
    h_.key(msg_key_menu);
  }
  EXPECT_TRUE(h_.check());
}

}  // namespace
