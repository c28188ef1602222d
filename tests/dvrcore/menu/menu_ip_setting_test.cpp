// The IP settings screen in the screen harness, over a stand-in network
// service (the address the link uses, the reconnect and pppd account
// requests counted): the setup contract, the focus moves of the three
// modes, the grey rows and group gaps, the PPPoE bandwidth rule, the
// address-to-gateway rule, the digit entry, the PPPoE id's display, the OK
// paths and the connection result of message 86, net_reconfig on every way
// out, and the page against the screen checker.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main_msg.h"
#include "main_net_apply.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "menu_ip_setting.h"
#include "menu_ip_setting_testing.h"
#include "menu_page.h"
#include "menu_virt_kbd.h"
#include "mid_util_first_hdd.h"
#include "setup_contract_fixture.h"
#include "test_screen_fixture.h"
#include "test_screen_harness.h"

namespace {

// ---- the stand-in network service ----
struct fake_net {
  uint32_t ip = 0xC0A80164;  // 192.168.1.100
  uint32_t gateway = 0xC0A80101;
  uint32_t mask = 0xFFFFFF00;
  int reconnects = 0, restarts = 0, webs = 0, pppoe_writes = 0;
  ipset_popup popup_at_reconnect = ipset_popup::none;
  std::string pppoe_id;
};
fake_net g_ip_setting;

int f_restart(int) { return ++g_ip_setting.restarts, 0; }
void f_reconnect() {
  ++g_ip_setting.reconnects;
  g_ip_setting.popup_at_reconnect = ipset_get_state().popup;
}
void f_webs() { ++g_ip_setting.webs; }
int f_pppoe(const char* id, const char*) {
  ++g_ip_setting.pppoe_writes;
  g_ip_setting.pppoe_id = id;
  return 0;
}
uint32_t f_ip() { return g_ip_setting.ip; }
uint32_t f_gateway() { return g_ip_setting.gateway; }
uint32_t f_mask() { return g_ip_setting.mask; }
const net_service_hooks kFakeNet = {f_restart, f_reconnect, f_webs, nullptr, f_pppoe, nullptr, f_ip, f_gateway, f_mask};

menu_desc s_main_ip_setting = make_menu().page_bitmap(0);
menu_desc* main_screen_ip_setting() { return &s_main_ip_setting; }

net_mode_conf& live_ip_setting() { return getconf_network_ptr()->m_mode; }

void set_octets(int32_t* o, uint32_t a) {
  for (int i = 0; i < 4; ++i) o[i] = static_cast<int32_t>((a >> (24 - 8 * i)) & 0xFF);
}

class IpSetting : public ::testing::Test {
 protected:
  void SetUp() override {
    g_ip_setting = fake_net{};
    net_apply_set_service_hooks(&kFakeNet);
    menu_screen_hooks hooks{};
    hooks.get_menumain_menu = main_screen_ip_setting;
    h_.set_screen_hooks(hooks);
    ASSERT_EQ(first_hdd_init(), 0);
    net_mode_conf& m = live_ip_setting();
    m.mode = 0;
    m.bandwidth = 0;
    std::strcpy(m.admin_passwd, "1111");
    std::strcpy(m.user_passwd, "2222");
    set_octets(m.ip, g_ip_setting.ip);
    set_octets(m.gateway, g_ip_setting.gateway);
    set_octets(m.subnet, g_ip_setting.mask);
    set_octets(m.dns, 0x08080808);
    std::memset(m.adsl_id, 0, sizeof m.adsl_id);
    std::memset(m.adsl_passwd, 0, sizeof m.adsl_passwd);
    getconf_network_ptr()->m_trans.protocol_type = 1;
    setstat_net_connecting(0);
    setstat_net_reconfig(0);
  }
  void TearDown() override { net_apply_set_service_hooks(nullptr); }

  static screen_harness_options first_disk() {
    screen_harness_options o;
    o.first_disk = true;
    return o;
  }
  void open(int mode = 0) {
    live_ip_setting().mode = mode;
    live_ip_setting().bandwidth = mode == 2 ? 6 : 0;
    h_.open(main_screen_ip_setting());
    h_.open(get_ip_setting_menu());
    ASSERT_EQ(h_.current(), get_ip_setting_menu());
    h_.handed();
  }
  void keys(std::initializer_list<uint32_t> ids) {
    for (uint32_t id : ids) h_.key(id);
  }
  ipset_state st() { return ipset_get_state(); }
  int updates() {
    int n = 0;
    for (const dvr_message& m : h_.handed()) n += m.id == msg_menu_update;
    return n;
  }
  // DOWN until `row` (fails after 12 keys).
  void down_to(int row) {
    for (int i = 0; i < 12 && st().row != row; ++i) h_.key(msg_key_down);
    ASSERT_EQ(st().row, row);
  }
  // ENTER on row 0's dropdown, DOWN n times, ENTER.
  void choose_mode(int downs) {
    h_.key(msg_key_enter);
    for (int i = 0; i < downs; ++i) h_.key(msg_key_down);
    h_.key(msg_key_enter);
  }
  // From the button row with OK focused.
  void press_ok() {
    for (int i = 0; i < 12 && st().row != IPSET_ROW_BUTTONS; ++i) h_.key(msg_key_up);
    ASSERT_EQ(st().row, IPSET_ROW_BUTTONS);
    if (st().button != 0) h_.key(msg_key_left);
    ASSERT_EQ(st().button, 0);
    h_.key(msg_key_enter);
  }

  screen_harness h_{first_disk()};
};

TEST_F(IpSetting, KeepsTheSetupContract) {
  setup_contract c;
  c.screen = get_ip_setting_menu;
  c.category = NET_MENU_NETWORK;  // a bandwidth change is announced as {81, 7, 0}
  c.item = 0;
  c.change = {msg_key_down, msg_key_enter, msg_key_down, msg_key_enter};
  c.dropdown = {msg_key_enter};
  c.focus = ipset_focus_table;
  run_setup_contract(h_, c);
}

// DOWN from row 0 and UP from the button row, row by row, in each mode.
TEST_F(IpSetting, FocusMovesSkipTheRowsTheModeDoesNotUse) {
  struct road {
    int mode;
    std::vector<int> down;  // rows reached by DOWN from row 0
    std::vector<int> up;    // rows reached by UP from the button row
  };
  const road roads[] = {
      {0, {1, 2, 3, 4, 5, 6, 7, 10, 0}, {7, 6, 5, 4, 3, 2, 1, 0, 10}},
      {1, {1, 2, 3, 7, 10, 0}, {7, 3, 2, 1, 0, 10}},
      {2, {1, 2, 3, 7, 8, 9, 10, 0}, {9, 8, 7, 3, 2, 1, 0, 10}},
  };
  for (const road& r : roads) {
    SCOPED_TRACE(r.mode);
    open(r.mode);
    ASSERT_EQ(st().row, 0);
    for (int want : r.down) {
      h_.key(msg_key_down);
      EXPECT_EQ(st().row, want);
      if (want == IPSET_ROW_BUTTONS) {
        EXPECT_EQ(st().button, 0) << "the move onto the buttons focuses OK";
      }
    }
    // From the button row: UP lands on the last row of the mode.
    keys({msg_key_up});
    ASSERT_EQ(st().row, IPSET_ROW_BUTTONS);
    for (int want : r.up) {
      h_.key(msg_key_up);
      EXPECT_EQ(st().row, want);
    }
    for (int row = 0; row < 10; ++row) {
      const bool active = row <= 3 || row == 7 || (row <= 6 && r.mode == 0) || (row >= 8 && r.mode == 2);
      EXPECT_EQ(ipset_row_active(row), active) << "row " << row;
    }
    h_.key(msg_key_menu);
    EXPECT_EQ(h_.current(), main_screen_ip_setting());
  }
}

TEST_F(IpSetting, RowsSitInFourGroupsFromTheFirstRow) {
  open();
  // NTSC with the first monitor output: 83 lines below the top margin.
  EXPECT_EQ(st().first_y, h_.top() + 83);
  const int gaps[10] = {0, 0, 2, 2, 4, 4, 4, 4, 6, 6};
  for (int r = 0; r < 10; ++r) EXPECT_EQ(ipset_row_y(r), st().first_y + 31 * r + gaps[r]) << r;
  EXPECT_EQ(st().value_width, h_.usable_width() - 434);
  EXPECT_EQ(getstat_net_reconfig(), 1);
}

TEST_F(IpSetting, ChoosingPppoeLimitsTheBandwidthAndForcesTcp) {
  open();
  ASSERT_EQ(ipset_copy().bandwidth, 0);
  choose_mode(2);  // "ADSL(PPPoE)"
  EXPECT_EQ(ipset_copy().mode, 2);
  EXPECT_EQ(ipset_copy().bandwidth, 6);
  EXPECT_STREQ(ipset_value_text(IPSET_ROW_BANDWIDTH), "500 Kbps");
  EXPECT_EQ(getconf_network_ptr()->m_trans.protocol_type, 0) << "set on the live record at once";
  EXPECT_EQ(live_ip_setting().mode, 0) << "the mode itself waits for OK";
  // The bandwidth list offers the five PPPoE entries: 500 Kbps is entry 1,
  // and DOWN four times wraps past 128 Kbps to 600 Kbps.
  h_.key(msg_key_down);
  h_.key(msg_key_enter);
  ASSERT_TRUE(st().dropdown_open);
  keys({msg_key_down, msg_key_down, msg_key_down, msg_key_down, msg_key_enter});
  EXPECT_EQ(ipset_copy().bandwidth, 5);
  EXPECT_STREQ(ipset_value_text(IPSET_ROW_BANDWIDTH), "600 Kbps");
  // Cancel drops the copy; only the protocol escaped it.
  keys({msg_key_up, msg_key_up});
  ASSERT_EQ(st().row, IPSET_ROW_BUTTONS);
  keys({msg_key_right, msg_key_enter});
  EXPECT_EQ(h_.current(), main_screen_ip_setting());
  EXPECT_EQ(live_ip_setting().mode, 0);
  EXPECT_EQ(live_ip_setting().bandwidth, 0);
  EXPECT_EQ(getstat_net_reconfig(), 0);
}

TEST_F(IpSetting, AddressEditsGiveTheGatewayXyz1) {
  struct edit_case {
    const char* name;
    std::vector<uint32_t> keys;  // after ENTER on the IP row
    int32_t ip[4];
    int32_t gateway[4];
  };
  // From 192.168.1.100 via 192.168.1.1: UP adds 1, DOWN takes 1 (0 wraps to 255).
  const edit_case cases[] = {
      {"to 10.1.2.33 through four octets",
       {},  // filled below
       {10, 1, 2, 33},
       {10, 1, 2, 1}},
      {"ended on octet 1 copies octets 0-1",
       {msg_key_down, msg_key_right, msg_key_up, msg_key_enter},
       {191, 169, 1, 100},
       {191, 169, 1, 1}},
      {"MENU keeps the octet", {msg_key_up, msg_key_menu}, {193, 168, 1, 100}, {193, 168, 1, 1}},
  };
  for (const edit_case& c : cases) {
    SCOPED_TRACE(c.name);
    open();
    down_to(IPSET_ROW_IP);
    h_.key(msg_key_enter);
    ASSERT_TRUE(st().trimbox_open);
    std::vector<uint32_t> k = c.keys;
    if (k.empty()) {
      // 192 -> 10: DOWN 182 times; 168 -> 1; 1 -> 2; 100 -> 33.
      k.insert(k.end(), 182, msg_key_down);
      k.push_back(msg_key_right);
      k.insert(k.end(), 167, msg_key_down);
      k.push_back(msg_key_right);
      k.push_back(msg_key_up);
      k.push_back(msg_key_right);
      k.insert(k.end(), 67, msg_key_down);
      k.push_back(msg_key_right);  // at octet 3: not used
      EXPECT_EQ(k.size(), 182u + 1 + 167 + 1 + 1 + 1 + 67 + 1);
      k.push_back(msg_key_enter);
    }
    for (uint32_t id : k) h_.key(id);
    EXPECT_FALSE(st().trimbox_open);
    EXPECT_EQ(st().row, IPSET_ROW_IP);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(ipset_copy().ip[i], c.ip[i]) << "ip octet " << i;
      EXPECT_EQ(ipset_copy().gateway[i], c.gateway[i]) << "gateway octet " << i;
    }
    h_.key(msg_key_menu);
    EXPECT_EQ(h_.current(), main_screen_ip_setting());
    EXPECT_EQ(live_ip_setting().ip[0], 192) << "MENU drops the copy";
  }
}

TEST_F(IpSetting, OtherAddressRowsStoreOnlyTheirOwnOctets) {
  open();
  down_to(IPSET_ROW_SUBNET);
  keys({msg_key_enter, msg_key_left, msg_key_right, msg_key_right, msg_key_right, msg_key_down, msg_key_enter});
  EXPECT_EQ(ipset_copy().subnet[3], 255);
  EXPECT_EQ(ipset_copy().gateway[3], 1);
  EXPECT_EQ(ipset_copy().gateway[0], 192);
  EXPECT_STREQ(ipset_value_text(IPSET_ROW_SUBNET), "255.255.255.255 ");
}

TEST_F(IpSetting, PasswordDigitEntry) {
  open();
  down_to(IPSET_ROW_ADMIN_PASSWD);
  EXPECT_STREQ(ipset_value_text(IPSET_ROW_ADMIN_PASSWD), "********");
  // Digits typed with no entry open are swallowed.
  h_.key(msg_key_num5);
  EXPECT_FALSE(st().entry_open);
  EXPECT_EQ(h_.current(), get_ip_setting_menu());
  // Nine digits: the ninth is refused; LEFT removes one; key 10 is '0'.
  h_.key(msg_key_enter);
  EXPECT_STREQ(ipset_value_text(IPSET_ROW_ADMIN_PASSWD), "");
  keys({msg_key_num1, msg_key_num2, msg_key_num3, msg_key_num4, msg_key_num5, msg_key_num6, msg_key_num7, msg_key_num8,
        msg_key_num9});
  EXPECT_EQ(st().entry_count, 8);
  EXPECT_STREQ(ipset_value_text(IPSET_ROW_ADMIN_PASSWD), "********");
  keys({msg_key_left, msg_key_num0});
  // RIGHT, UP and DOWN are swallowed while the entry is open.
  keys({msg_key_right, msg_key_up, msg_key_down});
  EXPECT_EQ(st().row, IPSET_ROW_ADMIN_PASSWD);
  h_.key(msg_key_enter);
  EXPECT_FALSE(st().entry_open);
  EXPECT_STREQ(ipset_copy().admin_passwd, "12345670");
  // MENU cancels an entry, a second MENU leaves.
  keys({msg_key_down, msg_key_enter, msg_key_num3, msg_key_menu});
  EXPECT_STREQ(ipset_copy().user_passwd, "2222");
  EXPECT_STREQ(ipset_value_text(IPSET_ROW_USER_PASSWD), "********");
  // An empty entry: "Insert valid string.", the password kept.
  keys({msg_key_enter, msg_key_enter});
  EXPECT_EQ(st().popup, ipset_popup::warning);
  EXPECT_STREQ(ipset_copy().user_passwd, "2222");
  h_.key(msg_key_enter);
  EXPECT_EQ(st().popup, ipset_popup::none);
  EXPECT_FALSE(st().editing);
  EXPECT_EQ(st().row, IPSET_ROW_USER_PASSWD);
  h_.key(msg_key_menu);
  EXPECT_EQ(h_.current(), main_screen_ip_setting());
  EXPECT_STREQ(live_ip_setting().admin_passwd, "1111") << "MENU drops the copy";
}

TEST_F(IpSetting, PppoeIdShownCutAfterNineCharacters) {
  const struct {
    const char* id;
    const char* shown;
  } cases[] = {{"abcdefghi", "abcdefghi"}, {"abcdefghijkl", "abcde......"}, {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    std::strcpy(live_ip_setting().adsl_id, c.id);
    open(2);
    EXPECT_STREQ(ipset_value_text(IPSET_ROW_ADSL_ID), c.shown);
    EXPECT_STREQ(ipset_value_text(IPSET_ROW_ADSL_PASSWD), "********");
    h_.key(msg_key_menu);
  }
}

TEST_F(IpSetting, KeyboardReturnKeepsEditsAndNetReconfig) {
  open(2);
  down_to(IPSET_ROW_BANDWIDTH);
  keys({msg_key_enter, msg_key_down, msg_key_enter});  // 500 -> 400 Kbps
  down_to(IPSET_ROW_ADSL_ID);
  h_.key(msg_key_enter);
  ASSERT_EQ(h_.current(), get_virt_kbd_menu());
  EXPECT_EQ(getstat_net_reconfig(), 1);
  h_.key(msg_key_menu);
  ASSERT_EQ(h_.current(), get_ip_setting_menu());
  EXPECT_EQ(ipset_copy().bandwidth, 7);
  EXPECT_EQ(st().row, IPSET_ROW_ADSL_ID);
  EXPECT_EQ(getstat_net_reconfig(), 1);
  h_.key(msg_key_menu);
  EXPECT_EQ(getstat_net_reconfig(), 0);
}

TEST_F(IpSetting, StaticOkAppliesAndCloses) {
  open();
  down_to(IPSET_ROW_IP);
  keys({msg_key_enter, msg_key_right, msg_key_right, msg_key_right});
  for (int i = 0; i < 50; ++i) h_.key(msg_key_up);  // .100 -> .150
  h_.key(msg_key_enter);
  press_ok();
  EXPECT_EQ(h_.current(), main_screen_ip_setting());
  EXPECT_EQ(live_ip_setting().ip[3], 150);
  EXPECT_EQ(live_ip_setting().gateway[3], 1);
  EXPECT_EQ(g_ip_setting.reconnects, 1);
  EXPECT_EQ(g_ip_setting.popup_at_reconnect, ipset_popup::wait)
      << "\"Please wait a few seconds\" while the link is set up";
  EXPECT_EQ(st().popup, ipset_popup::none);
  EXPECT_EQ(getstat_net_reconfig(), 0);
  EXPECT_EQ(updates(), 0) << "no bandwidth change, no announcement";
}

TEST_F(IpSetting, DhcpConnectionOkReturnsToTheMainScreen) {
  open();
  choose_mode(1);
  press_ok();
  EXPECT_EQ(g_ip_setting.reconnects, 1);
  EXPECT_EQ(live_ip_setting().mode, 1);
  ASSERT_EQ(st().popup, ipset_popup::progress);
  EXPECT_EQ(st().row, IPSET_ROW_BUTTONS);
  EXPECT_EQ(st().button, 1);
  // Keys other than ENTER and MENU do nothing while the attempt runs.
  keys({msg_key_left, msg_key_down});
  EXPECT_EQ(st().popup, ipset_popup::progress);
  g_ip_setting.ip = 0x0A000007;  // the lease: 10.0.0.7
  h_.post(msg_net_dyn_connection, 1);
  EXPECT_EQ(st().popup, ipset_popup::success);
  EXPECT_STREQ(ipset_value_text(IPSET_ROW_IP), "010.000.000.007 ");
  h_.key(msg_key_enter);
  EXPECT_EQ(h_.current(), main_screen_ip_setting());
  EXPECT_EQ(getstat_net_reconfig(), 0);
}

TEST_F(IpSetting, ConnectionFailReturnsTheFocusToTheMode) {
  open(1);
  press_ok();
  ASSERT_EQ(st().popup, ipset_popup::progress);
  h_.post(msg_net_dyn_connection, 0);
  EXPECT_EQ(st().popup, ipset_popup::failure);
  h_.key(msg_key_enter);
  EXPECT_EQ(st().popup, ipset_popup::none);
  EXPECT_EQ(st().row, IPSET_ROW_MODE);
  EXPECT_EQ(h_.current(), get_ip_setting_menu());
  EXPECT_EQ(live_ip_setting().mode, 1) << "the applied mode stays stored";
}

TEST_F(IpSetting, ResultIgnoredWithoutTheProgressPopupOrNetReconfig) {
  open(1);
  h_.post(msg_net_dyn_connection, 1);
  EXPECT_EQ(st().popup, ipset_popup::none);
  press_ok();
  ASSERT_EQ(st().popup, ipset_popup::progress);
  setstat_net_reconfig(0);
  h_.post(msg_net_dyn_connection, 1);
  EXPECT_EQ(st().popup, ipset_popup::progress);
  setstat_net_reconfig(1);
  // MENU leaves; the attempt goes on.
  h_.key(msg_key_menu);
  EXPECT_EQ(h_.current(), main_screen_ip_setting());
  EXPECT_EQ(getstat_net_reconfig(), 0);
}

TEST_F(IpSetting, ReopenedDuringAnAttemptShowsTheProgressAgain) {
  setstat_net_connecting(1);
  open(1);
  EXPECT_EQ(st().popup, ipset_popup::progress);
  EXPECT_EQ(st().row, IPSET_ROW_BUTTONS);
  EXPECT_EQ(st().button, 1);
  setstat_net_connecting(0);
  h_.post(msg_net_dyn_connection, 1);
  EXPECT_EQ(st().popup, ipset_popup::success);
  h_.key(msg_key_menu);
  EXPECT_EQ(h_.current(), main_screen_ip_setting());
  // In static mode no progress is shown even while an attempt runs.
  setstat_net_connecting(1);
  open(0);
  EXPECT_EQ(st().popup, ipset_popup::none);
  EXPECT_EQ(st().row, IPSET_ROW_BUTTONS);
  setstat_net_connecting(0);
  h_.key(msg_key_menu);
}

TEST_F(IpSetting, PppoeAccountThatPppdCannotHoldIsRefused) {
  std::strcpy(live_ip_setting().adsl_id, "user");
  std::strcpy(live_ip_setting().adsl_passwd, "secret");
  open(2);
  // The keyboard stands in for an id typed with a quote.
  const_cast<net_mode_conf&>(ipset_copy()).adsl_id[2] = '"';
  press_ok();
  EXPECT_EQ(st().popup, ipset_popup::warning);
  EXPECT_EQ(g_ip_setting.pppoe_writes, 0);
  EXPECT_EQ(g_ip_setting.reconnects, 0);
  EXPECT_STREQ(live_ip_setting().adsl_id, "user");
  h_.key(msg_key_enter);
  EXPECT_EQ(st().popup, ipset_popup::none);
  EXPECT_EQ(h_.current(), get_ip_setting_menu());
  // A valid new id is applied and written for pppd.
  const_cast<net_mode_conf&>(ipset_copy()).adsl_id[2] = 'x';
  press_ok();
  EXPECT_EQ(g_ip_setting.pppoe_writes, 1);
  EXPECT_EQ(g_ip_setting.pppoe_id, "usxr");
  EXPECT_EQ(st().popup, ipset_popup::progress);
  h_.key(msg_key_menu);
}

// The page in each mode: ten label and value cells in four groups, the
// rows the mode does not use grey, the passwords as "********"; then the
// progress, failure and success popups of a DHCP attempt over it.
TEST_F(IpSetting, PagesAndPopupsAgainstTheChecker) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "python3 not usable";
  const char* const labels[10] = {"Connection Mode", "Bandwidth", "Admin Password", "User Password", "IP", "Gateway",
                                  "Subnet Mask",     "DNS",       "ADSL User ID",   "Password"};
  const char* const modes[3] = {"Static IP", "Dynamic IP", "ADSL(PPPoE)"};
  std::strcpy(live_ip_setting().adsl_id, "abcdefghijkl");
  std::string dhcp_page;
  for (int mode : {0, 2, 1}) {  // DHCP last: its page stays open
    open(mode);
    const std::string values[10] = {modes[mode],        mode == 2 ? "500 Kbps" : "Unlimited",
                                    "********",         "********",
                                    "192.168.001.100 ", "192.168.001.001 ",
                                    "255.255.255.000 ", "008.008.008.008 ",
                                    "abcde......",      "********"};
    const std::string png = h_.shot("ipset_mode" + std::to_string(mode));
    test_json els = test_json::array().push(test_screen_page(*get_ip_setting_menu()));
    const int x = h_.left() + 72;  // 720 wide: the wide layout
    for (int r = 0; r < 10; ++r) {
      const int gap = r < 2 ? 0 : r < 4 ? 2 : r < 8 ? 4 : 6;
      const bool active = r <= 3 || r == 7 || (r <= 6 && mode == 0) || (r >= 8 && mode == 2);
      for (int c = 0; c < 2; ++c) {
        els.push(test_json::object().set("cell", test_json::object()
                                                     .set("x", c == 0 ? x : x + 290)
                                                     .set("y", h_.top() + 83 + gap)
                                                     .set("row", r)
                                                     .set("margin", 10)
                                                     .set("width", c == 0 ? 290 : h_.usable_width() - 434)
                                                     .set("state", c == 0   ? 0
                                                                   : active ? 16
                                                                            : 0)
                                                     .set("text", c == 0 ? labels[r] : values[r].c_str())
                                                     .set("flags", 3)
                                                     .set("focused", c == 1 && r == 0)));
      }
    }
    h_.expect(png, test_json::object().set("elements", els));
    if (mode != 1) h_.key(msg_key_menu);
  }
  // DHCP: OK, the progress popup over the page; the failure box after 86.
  h_.key(msg_key_up);
  dhcp_page = h_.shot("ipset_mode1_ok");
  h_.key(msg_key_enter);
  ASSERT_EQ(st().popup, ipset_popup::progress);
  const auto popup = [](int kind, std::initializer_list<const char*> lines) {
    test_json l = test_json::array();
    for (const char* t : lines) l.push(t);
    return test_json::object().set("popup", test_json::object().set("kind", kind).set("lines", l));
  };
  h_.expect(h_.shot("ipset_progress"),
            test_json::object()
                .set("base", test_json::object().set("picture", dhcp_page))
                .set("ignore", test_json::array().push(test_json::array().push(0).push(360).push(720).push(120)))
                .set("elements", test_json::array().push(popup(
                                     0, {"Now running connection.", "It can take max one minute.", "Please wait."}))));
  h_.post(msg_net_dyn_connection, 0);
  ASSERT_EQ(st().popup, ipset_popup::failure);
  h_.expect(h_.shot("ipset_fail"), test_json::object()
                                       .set("base", "unknown")
                                       .set("elements", test_json::array().push(popup(3, {"Connection fail."}))));
  h_.key(msg_key_enter);
  press_ok();
  h_.post(msg_net_dyn_connection, 1);
  h_.expect(h_.shot("ipset_ok"), test_json::object()
                                     .set("base", "unknown")
                                     .set("elements", test_json::array().push(popup(2, {"Connection OK."}))));
  h_.key(msg_key_enter);
  EXPECT_TRUE(h_.check());
}

}  // namespace

namespace {

// The narrow layout and the other first-row rule: 640 wide (value column
// W - 354, label column from L + 32) and PAL, or NTSC with the second
// monitor output (first row at T + 90).
TEST(IpSettingGeometry, NarrowScreensAndTheFirstRow) {
  struct geometry_case {
    int width, height, standard, monitor_out;
    int first_row, value_width;
  };
  const geometry_case cases[] = {
      {640, 480, 0, 0, 83, 640 - 354},
      {720, 576, 1, 0, 90, 720 - 434},
      {720, 480, 0, 1, 90, 720 - 434},
      {800, 600, 1, 1, 30 + 90, 720 - 434},
  };
  for (const geometry_case& c : cases) {
    SCOPED_TRACE(c.width);
    screen_harness_options o;
    o.width = c.width;
    o.height = c.height;
    o.standard = c.standard;
    o.monitor_out = c.monitor_out;
    screen_harness h(o);
    getconf_system_ptr()->video_std = c.standard;  // the configuration's standard decides
    h.open(get_ip_setting_menu());
    EXPECT_EQ(ipset_get_state().first_y, c.first_row);
    EXPECT_EQ(ipset_get_state().value_width, c.value_width);
    EXPECT_EQ(ipset_focus_table()->x, h.left() + (h.usable_width() < 720 ? 32 : 72));
    h.key(msg_key_menu);
  }
}

}  // namespace
