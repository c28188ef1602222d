// The transfer protocol and call-back screens in the whole recorder, reached
// by keys (MENU, the login, Network -> "Transfer Protocol Settings" or
// "Callback Settings"):
//   - the TCP base port P one step up to P + 4 and OK: the text form of the
//     first disk's settings changes in NET_TRANS_TCP_PORT only, the server
//     listens on 127.0.0.1:P+4 to P+6, the web stand-in starts again on P+7,
//     and a viewer written from the request forms is answered on P+4; OK
//     unchanged saves nothing; UDP with multicast to 239.1.2.3 restarts the
//     server once;
//     only the DDNS user name changed is saved without a server or web
//     restart;
//   - the call-back switched on to 127.0.0.1:7950 with 3 retries: the text
//     form holds the four settings, a listener on 7950 receives the
//     call-back of an alarm input; after Off nothing arrives; MENU and
//     Cancel change no file.
// Pages are checked by the screen checker's ink probes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "main_sysconf.h"
#include "plat_fs.h"
#include "setup_program_fixture.h"
#include "sim_display.h"
#include "test_json.h"
#include "test_key_codes.h"
#include "test_net.h"
#include "test_panel_keys.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_virt_kbd_keys.h"
#include "test_wait.h"

namespace {

// The screen's TCP base ports: 554 + 4k up to 998.  554 itself is the
// factory port other whole-program tests use.
constexpr int kPortGridFirst = 554;
constexpr int kPortGridStep = 4;
constexpr int kPortGridLast = 998;
constexpr int kCallbackPort = 7950;
constexpr const char* kUserPwTransCallback = "27182818";
// Texts on a 720 x 480 screen: rows from line 90, 31 apart; texts 10 right
// of the cell and 7 below its top; labels from 72, values 290 (transfer) or
// 320 (call-back) further.
constexpr int kTransValueX = 72 + 290 + 10;
constexpr int kCallbackValueX = 72 + 320 + 10;
constexpr int row_text_y(int row) { return 90 + 31 * row + 7; }

test_json ink_trans_callback(const std::string& text, int x, int y, const char* colour) {
  return test_json::object()
      .set("text", text)
      .set("at", test_json::array().push(x).push(y))
      .set("font", 1)
      .set("colour", colour)
      .set("slack", 2);
}

// True when 127.0.0.1:port can be bound just now.
bool port_free(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

// A base port on the screen's grid (not the factory one) such that it and
// the next step, eight ports, are free, and held by this test: the blocks
// are eight apart, and a block is taken with a lock file that every test
// program of the machine sees (whole-program tests of several trees run at
// once), so no other test moves its recorder onto the ports of this one.
// 0 when none was found; `lock` keeps the lock's descriptor open.  The grid
// lies below 1024: where this process may not bind it, 0 with the reason in
// *refusal, tried on the first block taken.
int free_grid_block(plat_fd* lock, std::string* refusal) {
  std::mt19937 rng(std::random_device{}());
  std::uniform_int_distribution<int> block(1, (kPortGridLast - kPortGridStep - kPortGridFirst) / (2 * kPortGridStep));
  for (int tries = 0; tries < 200; ++tries) {
    const int base = kPortGridFirst + 2 * kPortGridStep * block(rng);
    const std::string path = "/tmp/dvrtest-port-block-" + std::to_string(base) + ".lock";
    // Read-only, as flock needs no more: a lock file that another user's run
    // left (not writable for this one) still serves.
    plat_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok()) fd = plat_fd(::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644));
    if (!fd.ok() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    *refusal = test_bind_refusal(base, kPortGridFirst);
    if (!refusal->empty()) return 0;
    bool all = true;
    for (int p = base; p < base + 2 * kPortGridStep && all; ++p) all = port_free(p);
    if (all) {
      *lock = std::move(fd);
      return base;
    }
  }
  return 0;
}

// The lines of a text form that differ between two copies of it.
std::vector<std::string> changed_lines(const std::string& a, const std::string& b) {
  std::vector<std::string> la = test_lines(a), lb = test_lines(b), out;
  for (size_t i = 0; i < std::max(la.size(), lb.size()); ++i) {
    const std::string x = i < la.size() ? la[i] : "", y = i < lb.size() ? lb[i] : "";
    if (x != y) out.push_back(y);
  }
  return out;
}

class trans_callback_program : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string refusal;
    base_ = free_grid_block(&block_lock_, &refusal);
    if (!refusal.empty()) GTEST_SKIP() << refusal;
    ASSERT_NE(base_, 0) << "no free ports on the grid";
  }
  void TearDown() override { rec_.stop(SIGKILL); }

  void start(const std::function<void(sysconf_record*)>& more) {
    sock_ = sb_.root() + "/sim/control.sock";
    const int base = base_;
    test_write_settings(sb_.root(), [&more, base](sysconf_record* c) {
      c->m_system.m_passwd.passwd_lock = 0;
      c->m_monitoring.monitor_out = 0;
      c->m_network.m_mode.mode = 0;
      conf_set_text(c->m_network.m_mode.user_passwd, kUserPwTransCallback);
      net_trans_conf& t = c->m_network.m_trans;
      t.protocol_type = 0;
      t.tcp_port = base;
      t.ddns_site = 2;
      conf_set_text(t.host, "recorder.dyndns.org");
      conf_set_text(t.user_name, "owner");
      const int32_t group[4] = {224, 1, 2, 3};
      std::memcpy(t.multicast_ip, group, sizeof group);
      t.ttl = 5;
      more(c);
    });
    ASSERT_TRUE(rec_.start(sb_.root()));
    ASSERT_TRUE(rec_.wait_for_output("#### Start DVR Server (" + std::to_string(base_) + ",", 300)) << rec_.output();
    ASSERT_TRUE(rec_.wait_for_output("Safe Shutdown", 120)) << rec_.output();
  }

  std::string ctl(const std::string& line) {
    int status = 0;
    return test_dvrctl(sock_, line, &status);
  }
  void press(int code) { test_press_logged(rec_, sb_, sock_, code); }
  void keys(std::initializer_list<int> codes) {
    for (int c : codes) press(c);
  }
  // MENU, the login, UP to Network, RIGHT into its list, `entry` DOWNs, ENTER.
  void open_network(int entry) {
    press(kKeyMenu);
    ASSERT_TRUE(test_wait_menu_window(sock_, 1)) << rec_.output();
    press(kKeyEnter);
    ASSERT_TRUE(rec_.board_sleep(1.0));
    press(kKeyUp);
    press(kKeyRight);
    for (int i = 0; i < entry; ++i) press(kKeyDown);
    press(kKeyEnter);
  }
  // From the main screen's Network list (left open by the screen's close).
  void reopen() { press(kKeyEnter); }

  ::testing::AssertionResult shows(const std::string& name, const test_json& probes) {
    return program_screen_shows(sb_, sock_, name, test_json::array(), probes);
  }
  ::testing::AssertionResult title_shown(const std::string& name, const std::string& title) {
    const int x = title == "MENU SETUP" ? 72 : 132;
    return shows(name, test_json::array().push(ink_trans_callback(title, x, 50, "ffffff").set("font", 2)));
  }

  std::string conf_text() { return test_sandbox::read_file(sb_.host("/mnt/hda1/etc/dvr_conf.txt")); }
  std::string sysconf_bytes() { return test_sandbox::read_file(sb_.host("/mnt/hda1/etc/sysconf.dat")); }
  // The value of `name` in the text form ("" when the line is missing).
  std::string conf_value(const std::string& name) {
    for (const std::string& line : test_lines(conf_text())) {
      if (line.rfind(name + " ", 0) != 0) continue;
      const size_t colon = line.find(": ");
      return colon == std::string::npos ? "" : line.substr(colon + 2);
    }
    return "";
  }
  int server_starts() {
    int n = 0;
    const std::string out = rec_.output();
    for (size_t at = out.find("#### Start DVR Server ("); at != std::string::npos;
         at = out.find("#### Start DVR Server (", at + 1))
      ++n;
    return n;
  }

  test_sandbox sb_;
  test_program rec_{"dvrcore", "dvrcore"};
  std::string sock_;
  int base_ = 0;
  plat_fd block_lock_;  // holds the port block while the test runs
};

}  // namespace

TEST_F(trans_callback_program, TcpBasePortMovesTheListenersAndTheWebServer) {
  DVR_REQUIRE_HOST_TOOL("python3");
  DVR_REQUIRE_HOST_TOOL("ss");
  start([](sysconf_record*) {});
  if (HasFatalFailure()) return;
  ASSERT_TRUE(test_eventually([&] { return ctl("webs").find("running") != std::string::npos; })) << ctl("webs");
  const size_t webs_before = test_lines(ctl("webs")).size();
  open_network(1);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(title_shown("trans", "Transfer Protocol Settings"));
  const int p = base_ + kPortGridStep;  // the new base port
  char ports[64];
  std::snprintf(ports, sizeof ports, "%03d.%03d.%03d.%03d", base_, base_ + 1, base_ + 2, base_ + 3);
  EXPECT_TRUE(shows("trans_rows", test_json::array()
                                      .push(ink_trans_callback("TCP", kTransValueX, row_text_y(0), "142869"))
                                      .push(ink_trans_callback(ports, kTransValueX, row_text_y(1), "ffffff"))
                                      .push(ink_trans_callback("8000-8159", kTransValueX, row_text_y(2), "bfc9ea"))
                                      .push(ink_trans_callback("dyndns.org", kTransValueX, row_text_y(6), "ffffff"))
                                      .push(ink_trans_callback("********", kTransValueX, row_text_y(9), "ffffff"))));
  const std::string conf_before = conf_text();
  ASSERT_FALSE(conf_before.empty());
  // "Port (TCP)": one step up, then UP twice to the buttons (OK), OK.
  keys({kKeyDown, kKeyEnter, kKeyUp, kKeyEnter, kKeyUp, kKeyUp});
  ctl("key " + std::to_string(kKeyEnter));
  EXPECT_TRUE(title_shown("trans_back", "MENU SETUP"));
  ASSERT_TRUE(test_eventually([&] { return conf_value("NET_TRANS_TCP_PORT") == std::to_string(p); })) << conf_text();
  const std::vector<std::string> changed = changed_lines(conf_before, conf_text());
  ASSERT_EQ(changed.size(), 1u) << conf_text();
  EXPECT_EQ(changed[0].rfind("NET_TRANS_TCP_PORT ", 0), 0u) << changed[0];

  // The listeners on P to P + 2 and the web stand-in on P + 3.
  EXPECT_TRUE(test_eventually([&] {
    const test_listeners ss = test_ss_listeners();
    for (int port = p; port < p + 3; ++port)
      if (std::find(ss.loopback.begin(), ss.loopback.end(), port) == ss.loopback.end()) return false;
    return true;
  })) << rec_.output();
  EXPECT_TRUE(test_eventually([&] {
    const std::vector<std::string> w = test_lines(ctl("webs"));
    return w.size() > webs_before && w.back().find(" " + std::to_string(p + 3) + " ") != std::string::npos &&
           w.back().find("running") != std::string::npos;
  })) << ctl("webs");
  EXPECT_EQ(test_python("tests/dvrcore/net/rtsp_client.py",
                        {std::to_string(p), kUserPwTransCallback, "1", "tcp", "10", sb_.root()}),
            "ok 10\n");

  // Opened again and left with OK unchanged: nothing is saved.
  const std::string saved = sysconf_bytes();
  reopen();
  EXPECT_TRUE(title_shown("trans_again", "Transfer Protocol Settings"));
  press(kKeyUp);
  ctl("key " + std::to_string(kKeyEnter));
  EXPECT_TRUE(title_shown("trans_back2", "MENU SETUP"));
  EXPECT_EQ(sysconf_bytes(), saved);

  // UDP with multicast to 239.1.2.3 (the first octet wraps from 224), TTL 5:
  // the server starts once more.
  const int starts = server_starts();
  reopen();
  keys({kKeyEnter, kKeyDown, kKeyEnter, kKeyDown, kKeyDown, kKeyDown, kKeyEnter, kKeyDown, kKeyEnter, kKeyDown,
        kKeyEnter, kKeyDown, kKeyEnter});
  EXPECT_TRUE(
      shows("trans_multicast", test_json::array()
                                   .push(ink_trans_callback("UDP", kTransValueX, row_text_y(0), "ffffff"))
                                   .push(ink_trans_callback("Multicast", kTransValueX, row_text_y(3), "ffffff"))
                                   .push(ink_trans_callback("239.001.002.003", kTransValueX, row_text_y(4), "142869"))
                                   .push(ink_trans_callback("005", kTransValueX, row_text_y(5), "ffffff"))));
  keys({kKeyUp, kKeyUp, kKeyUp, kKeyUp, kKeyUp});
  ctl("key " + std::to_string(kKeyEnter));
  EXPECT_TRUE(title_shown("trans_back3", "MENU SETUP"));
  EXPECT_TRUE(test_eventually([&] { return server_starts() == starts + 1; })) << rec_.output();
  EXPECT_EQ(conf_value("NET_TRANS_PROTOCOL"), "1");
  EXPECT_EQ(conf_value("NET_TRANS_MULTICAST"), "1");
  EXPECT_EQ(conf_value("NET_TRANS_MUL_IP_00"), "239");
  ASSERT_TRUE(rec_.board_sleep(3.0));
  EXPECT_EQ(server_starts(), starts + 1) << "one restart";

  // Only the DDNS user name, typed on the virtual keyboard: saved, nothing
  // restarted.
  const std::string webs = ctl("webs");
  reopen();
  for (int i = 0; i < 8; ++i) press(kKeyDown);  // to "User Name"
  press(kKeyEnter);
  for (char k : test_virt_kbd_keys("owner", "OWNER7"))
    press(k == 'U' ? kKeyUp : k == 'D' ? kKeyDown : k == 'L' ? kKeyLeft : k == 'R' ? kKeyRight : kKeyEnter);
  EXPECT_TRUE(shows("trans_user",
                    test_json::array().push(ink_trans_callback("OWNER7", kTransValueX, row_text_y(8), "142869"))));
  keys({kKeyDown, kKeyDown});
  ctl("key " + std::to_string(kKeyEnter));
  EXPECT_TRUE(title_shown("trans_back4", "MENU SETUP"));
  ASSERT_TRUE(test_eventually([&] { return conf_value("NET_TRANS_USER_NAME") == "OWNER7"; })) << conf_text();
  ASSERT_TRUE(rec_.board_sleep(3.0));
  EXPECT_EQ(server_starts(), starts + 1) << "no restart";
  EXPECT_EQ(ctl("webs"), webs);
  EXPECT_FALSE(rec_.ended()) << rec_.output();
}

TEST_F(trans_callback_program, CallbackSentWhileOnAndNotAfterOff) {
  DVR_REQUIRE_HOST_TOOL("python3");
  start([](sysconf_record* c) {
    net_callback_conf& cb = c->m_network.m_callback;
    cb.onoff = 0;
    const int32_t ip[4] = {127, 0, 0, 0};
    std::memcpy(cb.ip, ip, sizeof ip);
    cb.ipport = kCallbackPort - 1;
    cb.retry = 4;
    for (int ch = 0; ch < CONF_SENSORS; ++ch) c->m_event.m_event_alarm.sensor[ch].state = 0;
    c->m_event.m_event_alarm.sensor[0].state = 1;
  });
  if (HasFatalFailure()) return;
  open_network(2);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(title_shown("callback", "Callback Settings"));
  EXPECT_TRUE(
      shows("callback_off", test_json::array()
                                .push(ink_trans_callback("Off", kCallbackValueX, row_text_y(0), "142869"))
                                .push(ink_trans_callback("127.000.000.000", kCallbackValueX, row_text_y(1), "bfc9ea"))
                                .push(ink_trans_callback("7949", kCallbackValueX, row_text_y(2), "bfc9ea"))
                                .push(ink_trans_callback("04", kCallbackValueX, row_text_y(3), "bfc9ea"))));
  const std::string saved = sysconf_bytes();
  // MENU after an edit, then Cancel after one: no file changes.
  keys({kKeyEnter, kKeyDown, kKeyEnter, kKeyMenu});
  EXPECT_TRUE(title_shown("callback_menu", "MENU SETUP"));
  reopen();
  keys({kKeyEnter, kKeyDown, kKeyEnter, kKeyUp, kKeyRight});
  ctl("key " + std::to_string(kKeyEnter));
  EXPECT_TRUE(title_shown("callback_cancel", "MENU SETUP"));
  EXPECT_EQ(sysconf_bytes(), saved);
  EXPECT_EQ(conf_value("NET_CALL_ONOFF"), "0");

  // On; octet 3 to 1; port to 7950; retry to 3; OK.
  reopen();
  keys({kKeyEnter, kKeyDown, kKeyEnter, kKeyDown, kKeyEnter, kKeyRight, kKeyRight, kKeyRight, kKeyUp, kKeyEnter,
        kKeyDown, kKeyEnter, kKeyUp, kKeyEnter, kKeyDown, kKeyEnter, kKeyDown, kKeyEnter});
  EXPECT_TRUE(
      shows("callback_on", test_json::array()
                               .push(ink_trans_callback("On", kCallbackValueX, row_text_y(0), "ffffff"))
                               .push(ink_trans_callback("127.000.000.001", kCallbackValueX, row_text_y(1), "ffffff"))
                               .push(ink_trans_callback("7950", kCallbackValueX, row_text_y(2), "ffffff"))
                               .push(ink_trans_callback("03", kCallbackValueX, row_text_y(3), "142869"))));
  press(kKeyDown);
  ctl("key " + std::to_string(kKeyEnter));
  EXPECT_TRUE(title_shown("callback_back", "MENU SETUP"));
  ASSERT_TRUE(test_eventually([&] { return conf_value("NET_CALL_ONOFF") == "1"; })) << conf_text();
  EXPECT_EQ(conf_value("NET_CALL_IP_00"), "127");
  EXPECT_EQ(conf_value("NET_CALL_IP_01"), "0");
  EXPECT_EQ(conf_value("NET_CALL_IP_02"), "0");
  EXPECT_EQ(conf_value("NET_CALL_IP_03"), "1");
  EXPECT_EQ(conf_value("NET_CALL_IPPORT"), "7950");
  EXPECT_EQ(conf_value("NET_CALL_RETRY"), "3");

  // A listener on 127.0.0.1:7950 (python, outside the recorder), then the
  // alarm input.
  const std::string listener =
      "import socket,sys\n"
      "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
      "s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
      "s.bind(('127.0.0.1',int(sys.argv[1])))\n"
      "open(sys.argv[2],'w').close()\n"
      "s.settimeout(float(sys.argv[3]))\n"
      "try:\n"
      "  d,_=s.recvfrom(65536)\n"
      "  sys.stdout.write(d.decode('ascii','replace'))\n"
      "except socket.timeout:\n"
      "  sys.stdout.write('NOTHING')\n";
  const auto listen_alarm = [&](const char* wait_s) {
    const std::string ready = sb_.root() + "/listening";
    ::unlink(ready.c_str());
    std::string got;
    std::thread t([&] { test_run({"python3", "-c", listener, std::to_string(kCallbackPort), ready, wait_s}, &got); });
    EXPECT_TRUE(test_eventually([&] { return ::access(ready.c_str(), F_OK) == 0; }));
    ctl("alarm 0x1");
    t.join();
    return got;
  };
  const std::string got = listen_alarm("60");
  EXPECT_NE(got.find("Alarm Detection Sensor[1]"), std::string::npos) << got;
  EXPECT_NE(got.find("id:USER\r\n"), std::string::npos) << got;

  // Off: nothing arrives.
  ctl("alarm 0x0");
  reopen();
  keys({kKeyEnter, kKeyUp, kKeyEnter, kKeyUp});
  ctl("key " + std::to_string(kKeyEnter));
  EXPECT_TRUE(title_shown("callback_off_back", "MENU SETUP"));
  ASSERT_TRUE(test_eventually([&] { return conf_value("NET_CALL_ONOFF") == "0"; })) << conf_text();
  EXPECT_EQ(listen_alarm("8"), "NOTHING");
  EXPECT_FALSE(rec_.ended()) << rec_.output();
}
