// The IP settings screen in the whole recorder, reached by keys (MENU, the
// login, Network → "IP Settings") on the simulated board's link:
//   - a static address typed octet by octet and OK: the wait popup, the
//     screen closes, ifconfig sets the new address (sim/commands.log, dvrctl
//     link) and the first disk's sysconf.dat (read with python struct) holds
//     the octets and the gateway x.y.z.1; OK unchanged then saves nothing;
//   - DHCP chosen and OK: the progress popup, then "Connection OK." after the
//     simulated server's lease, ENTER back to "MENU SETUP", and the screen
//     opened again shows the leased address; a refused lease gives
//     "Connection fail." with the mode kept stored;
//   - the network administrator password typed with the number keys: the web
//     server stand-in starts again, a user-channel login takes the new
//     password and refuses the old one, and neither password shows in the
//     program's output, sim/commands.log or the first disk's log folder.
// Pictures are checked by the screen checker (popups by its model, texts by
// ink probes).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "main_sysconf.h"
#include "setup_program_fixture.h"
#include "sim_display.h"
#include "test_json.h"
#include "test_key_codes.h"
#include "test_net.h"
#include "test_panel_keys.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_screen_probes.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

constexpr int kKeyNumIpSetting[10] = {10, 1, 2, 3, 4, 5, 6, 7, 8, 9};  // front-panel codes of digits 0-9
constexpr const char* kOldAdminPw = "31415926";
constexpr const char* kNewAdminPw = "80246813";
constexpr const char* kUserPw = "27182818";
// Where the screen's texts sit on a 720 x 480 NTSC screen with the first
// monitor output: rows from line 83, 31 apart plus the group gap; texts 10
// right of the cell and 7 below its top; labels from 72, values 290 further.
constexpr int kValueX = 72 + 290 + 10;
constexpr int row_text_y(int row, int gap) { return 83 + 31 * row + gap + 7; }

test_json ink_ip_setting(const std::string& text, int x, int y, const char* colour) {
  return test_ink_probe(text, x, y, colour);
}

test_json popup(int kind, std::initializer_list<const char*> lines) {
  test_json l = test_json::array();
  for (const char* t : lines) l.push(t);
  return test_json::object().set("popup", test_json::object().set("kind", kind).set("lines", l));
}

class ip_setting_program : public setup_program_test {
 protected:
  void SetUp() override {
    port_ = test_free_ports(4);
    ASSERT_NE(port_, 0) << "no free ports";
  }
  void TearDown() override { rec_.stop(SIGKILL); }

  void start(int mode) {
    start(mode, [](sysconf_record*) {});
  }
  void start(int mode, const std::function<void(sysconf_record*)>& more) {
    const int port = port_;
    write_settings([mode, port, &more](sysconf_record* c) {
      c->m_monitoring.monitor_out = 0;
      net_mode_conf& m = c->m_network.m_mode;
      m.mode = mode;
      const int32_t ip[4] = {192, 168, 1, 149}, gw[4] = {192, 168, 1, 1}, mask[4] = {255, 255, 255, 0};
      std::memcpy(m.ip, ip, sizeof ip);
      std::memcpy(m.gateway, gw, sizeof gw);
      std::memcpy(m.subnet, mask, sizeof mask);
      conf_set_text(m.admin_passwd, kOldAdminPw);
      conf_set_text(m.user_passwd, kUserPw);
      c->m_network.m_trans.tcp_port = port;
      c->m_network.m_trans.protocol_type = 0;
      more(c);
    });
    boot("#### Start DVR Server (" + std::to_string(port_) + ",", 300);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(rec_.wait_for_output("Safe Shutdown", 120)) << rec_.output();
  }

  // MENU, the login, UP to Network, RIGHT into its list, ENTER on "IP Settings".
  void open_ip_settings() {
    press(kKeyMenu);
    ASSERT_TRUE(test_wait_menu_window(sock_, 1)) << rec_.output();
    press(kKeyEnter);
    press(kKeyUp);
    press(kKeyRight);
    press(kKeyEnter);
  }

  // The picture now against the elements and probes, retried while the
  // screen is still being drawn; the checker's report when it never passed.
  ::testing::AssertionResult shows(const std::string& name, const test_json& probes,
                                   const test_json& elements = test_json::array()) {
    return screen_shows(name, elements, probes);
  }
  // The page title: white, font 2, from 132 beside the title icon ("MENU
  // SETUP" has none: from 72).
  ::testing::AssertionResult title_shown(const std::string& name, const std::string& title) {
    const int x = title == "MENU SETUP" ? 72 : 132;
    return shows(name, test_json::array().push(ink_ip_setting(title, x, 50, "ffffff").set("font", 2)));
  }

  // m_network.m_mode of the first disk's settings copy, read with python
  // struct at its offset (9400): "mode ip0 ip1 ip2 ip3 gw0 gw1 gw2 gw3".
  std::string stored_mode() {
    const std::string code =
        "import struct,sys\n"
        "d=open(sys.argv[1],'rb').read()[9400:9400+192]\n"
        "m=struct.unpack_from('<i',d,0)[0]\n"
        "ip=struct.unpack_from('<4i',d,28)\n"
        "gw=struct.unpack_from('<4i',d,44)\n"
        "print(m,*ip,*gw)\n";
    std::string out;
    test_run({"python3", "-c", code, sb_.host("/mnt/hda1/etc/sysconf.dat")}, &out);
    return out.empty() ? out : out.substr(0, out.size() - 1);
  }
  std::string login(const char* who, const char* pw) {
    std::string out = test_python("tests/dvrcore/net/user_login.py", {std::to_string(port_ + 1), who, pw});
    return out.empty() ? out : out.substr(0, out.size() - 1);
  }
  int count_in(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  int port_ = 0;
};

}  // namespace

TEST_F(ip_setting_program, StaticAddressAppliedByOk) {
  DVR_REQUIRE_HOST_TOOL("python3");
  start(0);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(test_eventually([&] { return ctl("link").find("192.168.1.149") != std::string::npos; })) << ctl("link");
  open_ip_settings();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(title_shown("ipset", "IP Settings"));
  EXPECT_TRUE(shows("ipset_rows", test_json::array()
                                      .push(ink_ip_setting("Static IP", kValueX, row_text_y(0, 0), "142869"))
                                      .push(ink_ip_setting("********", kValueX, row_text_y(2, 2), "ffffff"))
                                      .push(ink_ip_setting("192.168.001.149", kValueX, row_text_y(4, 4), "ffffff"))
                                      .push(ink_ip_setting("192.168.001.001", kValueX, row_text_y(5, 4), "ffffff"))));
  // The IP row: octet 3 from 149 to 150.
  for (int i = 0; i < 4; ++i) press(kKeyDown);
  press(kKeyEnter);
  for (int i = 0; i < 3; ++i) press(kKeyRight);
  press(kKeyUp);
  press(kKeyEnter);
  // UP to the buttons (OK focused), OK.
  for (int i = 0; i < 5; ++i) press(kKeyUp);
  ctl("key " + std::to_string(kKeyEnter));
  EXPECT_TRUE(title_shown("ipset_back", "MENU SETUP"));
  EXPECT_TRUE(test_eventually([&] { return ctl("link").find("192.168.1.150") != std::string::npos; })) << ctl("link");
  const std::string commands = test_sandbox::read_file(sb_.host("/sim/commands.log"));
  EXPECT_NE(commands.find("192.168.1.150"), std::string::npos) << commands;
  EXPECT_NE(commands.find("ifconfig"), std::string::npos);
  EXPECT_EQ(stored_mode(), "0 192 168 1 150 192 168 1 1");

  // Opened again and left with OK unchanged: nothing is saved.
  ASSERT_TRUE(test_eventually([&] { return ctl("link").find("192.168.1.150") != std::string::npos; }));
  const std::string saved = test_sandbox::read_file(sb_.host("/mnt/hda1/etc/sysconf.dat"));
  press(kKeyEnter);
  EXPECT_TRUE(title_shown("ipset_again", "IP Settings"));
  press(kKeyUp);
  ctl("key " + std::to_string(kKeyEnter));
  EXPECT_TRUE(title_shown("ipset_back2", "MENU SETUP"));
  EXPECT_EQ(test_sandbox::read_file(sb_.host("/mnt/hda1/etc/sysconf.dat")), saved);
  EXPECT_FALSE(rec_.ended()) << rec_.output();
}

TEST_F(ip_setting_program, DhcpConnectionReportedOnScreen) {
  DVR_REQUIRE_HOST_TOOL("python3");
  start(0);
  if (HasFatalFailure()) return;
  ctl("dhcp 10.0.0.7 10.0.0.1 255.255.255.0");
  open_ip_settings();
  if (HasFatalFailure()) return;
  // "Dynamic IP", UP to OK, OK.
  press(kKeyEnter);
  press(kKeyDown);
  press(kKeyEnter);
  press(kKeyUp);
  press(kKeyEnter);
  EXPECT_TRUE(shows("ipset_ok", test_json::array(), test_json::array().push(popup(2, {"Connection OK."}))));
  press(kKeyEnter);
  EXPECT_TRUE(title_shown("ipset_main", "MENU SETUP"));
  // Opened again: the leased address, grey.
  press(kKeyEnter);
  EXPECT_TRUE(shows("ipset_dhcp", test_json::array()
                                      .push(ink_ip_setting("Dynamic IP", kValueX, row_text_y(0, 0), "142869"))
                                      .push(ink_ip_setting("010.000.000.007", kValueX, row_text_y(4, 4), "bfc9ea"))
                                      .push(ink_ip_setting("010.000.000.001", kValueX, row_text_y(5, 4), "bfc9ea"))
                                      .push(ink_ip_setting("255.255.255.000", kValueX, row_text_y(6, 4), "bfc9ea"))));
  EXPECT_EQ(stored_mode().substr(0, 1), "1");

  // A refused lease: "Connection fail.", the mode stays stored.
  ctl("dhcp fail");
  press(kKeyUp);
  press(kKeyEnter);
  EXPECT_TRUE(shows("ipset_fail", test_json::array(), test_json::array().push(popup(3, {"Connection fail."}))));
  press(kKeyEnter);
  EXPECT_EQ(stored_mode().substr(0, 1), "1");
  press(kKeyMenu);
  EXPECT_TRUE(title_shown("ipset_main2", "MENU SETUP"));
  EXPECT_FALSE(rec_.ended()) << rec_.output();
}

TEST_F(ip_setting_program, AdminPasswordByNumberKeysRestartsTheWebServer) {
  DVR_REQUIRE_HOST_TOOL("python3");
  start(0);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(test_eventually([&] { return count_in(ctl("webs"), "running") == 1; })) << ctl("webs");
  const int starts = static_cast<int>(test_lines(ctl("webs")).size());
  EXPECT_EQ(login("ADMIN", kOldAdminPw), "SUCCESS");
  open_ip_settings();
  if (HasFatalFailure()) return;
  press(kKeyDown);
  press(kKeyDown);
  press(kKeyEnter);
  for (const char* p = kNewAdminPw; *p != 0; ++p) press(kKeyNumIpSetting[*p - '0']);
  press(kKeyEnter);
  press(kKeyUp);
  press(kKeyUp);
  press(kKeyUp);
  ctl("key " + std::to_string(kKeyEnter));
  EXPECT_TRUE(title_shown("ipset_pw_back", "MENU SETUP"));
  EXPECT_TRUE(test_eventually([&] { return static_cast<int>(test_lines(ctl("webs")).size()) > starts; }))
      << ctl("webs");
  ASSERT_TRUE(test_eventually([&] { return login("ADMIN", kNewAdminPw) == "SUCCESS"; })) << rec_.output();
  EXPECT_EQ(login("ADMIN", kOldAdminPw), "WRONG_PASSWORD");
  // Neither password in the output, the commands or the first disk's logs.
  std::string logs;
  test_run({"grep", "-r", "-a", "-c", "-e", kNewAdminPw, "-e", kOldAdminPw, sb_.host("/mnt/hda1/log")}, &logs);
  for (const std::string& line : test_lines(logs)) EXPECT_EQ(line.substr(line.rfind(':')), ":0") << line;
  const std::string commands = test_sandbox::read_file(sb_.host("/sim/commands.log"));
  for (const char* pw : {kNewAdminPw, kOldAdminPw}) {
    EXPECT_EQ(rec_.output().find(pw), std::string::npos) << pw;
    EXPECT_EQ(commands.find(pw), std::string::npos) << pw;
  }
  EXPECT_FALSE(rec_.ended()) << rec_.output();
}

TEST_F(ip_setting_program, PppoeProgressThenFailAfterTheChecksThenOk) {
  DVR_REQUIRE_HOST_TOOL("python3");
  // The progress popup stays while pppd's checks run: about 30 s of board
  // time.  The board runs at the machine's rate here, so that a test slowed
  // by a busy machine still finds the popup up (ten times faster, it lasted
  // 3 s of the machine's time, less than the keys and one picture took).
  rec_.set_time_scale(1);
  start(0, [](sysconf_record* c) {
    conf_set_text(c->m_network.m_mode.adsl_id, "dvr7@isp.example");
    conf_set_text(c->m_network.m_mode.adsl_passwd, "n3w!pw");
  });
  if (HasFatalFailure()) return;
  ctl("pppoe never");
  open_ip_settings();
  if (HasFatalFailure()) return;
  // "ADSL(PPPoE)", UP to OK, OK: the progress popup while pppd's checks run.
  press(kKeyEnter);
  press(kKeyDown);
  press(kKeyDown);
  press(kKeyEnter);
  press(kKeyUp);
  press(kKeyEnter);
  EXPECT_TRUE(shows(
      "ipset_progress", test_json::array(),
      test_json::array().push(popup(0, {"Now running connection.", "It can take max one minute.", "Please wait."}))));
  // The checks end with " FAIL" in the recorder's output, then the popup.
  EXPECT_TRUE(rec_.wait_for_output(" FAIL", 120)) << rec_.output();
  EXPECT_TRUE(shows("ipset_pppoe_fail", test_json::array(), test_json::array().push(popup(3, {"Connection fail."}))));
  press(kKeyEnter);
  EXPECT_EQ(stored_mode().substr(0, 1), "2");
  // A peer that answers: "Connection OK.", the account in pppd's files.
  ctl("pppoe after 3");
  press(kKeyUp);  // from "Connection Mode" to the buttons, OK focused
  press(kKeyEnter);
  EXPECT_TRUE(shows("ipset_pppoe_ok", test_json::array(), test_json::array().push(popup(2, {"Connection OK."}))));
  const std::string files =
      test_python("tests/dvrcore/net/pppd_files_check.py", {sb_.root(), "dvr7@isp.example", "n3w!pw", "8.8.8.8"});
  EXPECT_EQ(count_in(files, "ok "), 4) << files;
  press(kKeyEnter);
  EXPECT_TRUE(title_shown("ipset_pppoe_main", "MENU SETUP"));
  EXPECT_FALSE(rec_.ended()) << rec_.output();
}
