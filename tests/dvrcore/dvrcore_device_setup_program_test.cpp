// The PTZ Device, Remote Control Device and Screen Setup screens in the
// whole recorder, driven by the front-panel keys as an operator would: MENU,
// the login, "Camera" -> "PTZ Device" / "Screen Setup" or "System" ->
// "Remote Control Device".  Each page is checked against the screen
// checker; what OK (or Exit) keeps is read from the saved text form, and
// what reaches the RS-485 line and the microcontroller from the board's
// logs (dvrctl rs485, rs485-line, frames), with the keyboard on the line
// played by a client written from its frame format.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "main_sysconf.h"
#include "setup_program_fixture.h"
#include "sim_display.h"
#include "test_json.h"
#include "test_key_codes.h"
#include "test_net.h"
#include "test_panel_keys.h"
#include "test_program.h"
#include "test_rs485_client.h"
#include "test_sandbox.h"
#include "test_screen_probes.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

const char kAdminPw[] = "31415926";
using strings = std::vector<std::string>;

// "frame <hex>" lines of `dvrctl frames` after sequence number `from`.
strings frames_after(const std::string& log, unsigned long long from, unsigned long long* last = nullptr) {
  strings out;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream w(line);
    unsigned long long seq = 0;
    double t = 0;
    std::string kind, n, hex;
    if (!(w >> seq >> t >> kind >> n >> hex) || kind != "frame") continue;
    if (last != nullptr) *last = seq;
    if (seq > from) out.push_back(hex);
  }
  return out;
}

class device_setup_program : public setup_program_test {
 protected:
  void SetUp() override {
    port_ = test_free_ports(4);
    ASSERT_NE(port_, 0) << "no free ports";
  }
  void TearDown() override { rec_.stop(); }
  void start(const std::function<void(sysconf_record*)>& edit) {
    write_settings([&](sysconf_record* c) {
      c->m_monitoring.only_one_channel = 0;
      c->m_monitoring.monitor_out = 0;
      c->m_system.m_remote_control = {1, 1, 4, 0, 1, 0, 0, 1, 5};
      for (int i = 0; i < CONF_CAMS; ++i) c->m_camera.m_ptz_dev.cams[i] = {i + 1, 0, 4, 0, 1, 0};
      c->m_camera.m_ptz_dev.serial_mode = 0;
      for (screen_cam& s : c->m_camera.m_screen.cams) s = {50, 50, 50};
      conf_set_text(c->m_network.m_mode.admin_passwd, kAdminPw);
      c->m_network.m_trans.tcp_port = port_;
      c->m_network.m_trans.protocol_type = 0;
      if (edit) edit(c);
    });
    boot("Micom Init OK", 240);
  }
  // The text form of the configuration as name -> value.
  std::map<std::string, std::string> conf_text() {
    std::map<std::string, std::string> out;
    std::istringstream in(file("/mnt/hda1/etc/dvr_conf.txt"));
    std::string line;
    while (std::getline(in, line)) {
      const size_t colon = line.find(": ");
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      name.erase(name.find_last_not_of(' ') + 1);
      out[name] = line.substr(colon + 2);
    }
    return out;
  }
  // What changed between two text forms: "NAME old -> new".
  static strings changes(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
    strings out;
    for (const auto& kv : b) {
      auto it = a.find(kv.first);
      const std::string old = it == a.end() ? "-" : it->second;
      if (old != kv.second) out.push_back(kv.first + " " + old + " -> " + kv.second);
    }
    return out;
  }
  // Waits until the text form differs from `before`; the changes.
  strings wait_changes(const std::map<std::string, std::string>& before) {
    strings c;
    test_eventually(
        [&] {
          c = changes(before, conf_text());
          return !c.empty();
        },
        std::chrono::seconds(60));
    return c;
  }
  // The picture now against the elements and probes (720 x 480), retried
  // while the screen is still being drawn; the checker's report when it
  // never passed.
  ::testing::AssertionResult shows(const std::string& name, const test_json& elements, const test_json& probes) {
    return screen_shows(name, elements, probes);
  }
  // The keyboard's frames the recorder sent since the last call (state
  // items left out), waiting until there are at least n.
  strings keyboard_frames(size_t n) {
    strings got;
    rs485_bytes bytes;
    test_guard limit{std::chrono::seconds(60)};
    for (;;) {
      const rs485_bytes more = rs485_tx_of_log(ctl("rs485 clear"));
      bytes.insert(bytes.end(), more.begin(), more.end());
      got.clear();
      for (const std::string& f : rs485_describe(bytes))
        if (f.rfind("item ", 0) != 0) got.push_back(f);
      if (got.size() >= n || limit.expired()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return got;
  }

  int port_ = 0;
};

TEST_F(device_setup_program, PtzDeviceIsSavedAndTheKeyboardLearnsTheAddresses) {
  DVR_REQUIRE_HOST_TOOL("python3");
  if (test_emulated()) GTEST_SKIP() << "a road of real-time key presses: the host builds only";
  start(nullptr);
  if (HasFatalFailure()) return;
  open_screen(1, 1);
  if (HasFatalFailure()) return;
  // The page: slot 0's columns from x 72, camera 1's ID focused, the
  // serial-mode label and cell.
  const int widths[7] = {58, 65, 120, 105, 82, 77, 576 - 507};
  test_json e = test_json::array();
  int x = 72 + 58;
  for (int c = 1; c < 7; ++c) {
    const char* const texts[7] = {"", "001", "None", "9600", "None", "8", "1"};
    e.push(test_cell_probe(x, 90, 1, widths[c], 0x10, texts[c], c == 1));
    x += widths[c];
  }
  e.push(test_cell_probe(72, 480 - 73, 0, 130, 0x10, "Half Duplex", false));
  EXPECT_TRUE(shows("ptz_dev", e,
                    test_json::array()
                        .push(test_ink_probe("PTZ Device", 132, 50, "ffffff").set("font", 2))
                        .push(test_ink_probe("Serial Mode    :", 72, 480 - 103, "bfc9ea"))));
  const std::map<std::string, std::string> before = conf_text();
  keys({kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyEnter, kKeyUp, kKeyUp, kKeyEnter});  // camera 5's ID 007
  keys({kKeyRight, kKeyEnter, kKeyDown, kKeyEnter});                                     // "Torvale"
  keys({kKeyUp, kKeyUp, kKeyUp, kKeyEnter});                                             // camera 2 ...
  for (int i = 0; i < 7; ++i) press(kKeyDown);
  keys({kKeyEnter, kKeyRight, kKeyEnter, kKeyUp, kKeyUp, kKeyEnter});  // "Pel-D" at 2400
  keys({kKeyUp, kKeyUp, kKeyUp, kKeyRight, kKeyRight, kKeyEnter});     // OK
  // The text form numbers the cameras from 00.
  const strings c = wait_changes(before);
  EXPECT_EQ(c, strings({"PTZ_BAUD_01 4 -> 2", "PTZ_ID_04 5 -> 7", "PTZ_PROTOCOL_01 0 -> 7", "PTZ_PROTOCOL_04 0 -> 1"}))
      << ::testing::PrintToString(c);

  // The keyboard at address 5 asks to be initialised: camera 5 is a maker
  // camera at address 7.
  keyboard_frames(0);
  const std::string send = "rs485-send " + rs485_hex(rs485_key(5, 1, 0xFF, 0xFF, 0xFF, 0xFF));
  EXPECT_EQ(send, "rs485-send a0 05 01 1a ff ff ff ff e3");
  EXPECT_EQ(ctl(send), "sent 9 byte(s)\n");
  const strings f = keyboard_frames(7);
  strings cams;
  for (const std::string& s : f)
    if (s.rfind("cams ", 0) == 0) cams.push_back(s);
  EXPECT_EQ(cams, strings({"cams 0 bits 0 0 0 0 0", "cams 1 bits 1 7 0 0 0", "cams 2 bits 0 0 0 0 0",
                           "cams 3 bits 0 0 0 0 0"}))
      << ::testing::PrintToString(f);

  // An administrator's PTZ request for camera 2: Pelco-D to address 2, sent
  // at camera 2's 2400 baud.
  ASSERT_TRUE(rec_.wait_for_output("#### Start DVR Server (" + std::to_string(port_) + ",", 120)) << rec_.output();
  ctl("rs485 clear");
  EXPECT_EQ(
      test_python("tests/dvrcore/net/ptz_request_client.py", {std::to_string(port_), kAdminPw, "2", "pantilt:up"}),
      "ok\n");
  std::string pelco, line_at;
  ASSERT_TRUE(test_eventually(
      [&] {
        std::istringstream in(ctl("rs485"));
        std::string l, last_line;
        while (std::getline(in, l)) {
          std::istringstream w(l);
          std::string seq, t, kind;
          w >> seq >> t >> kind;
          if (kind == "line") std::getline(w, last_line);
          if (kind != "tx") continue;
          std::string n, hex;
          w >> n >> hex;
          if (n == "7" && hex.rfind("ff02", 0) == 0) {
            pelco = hex;
            line_at = last_line;
            return true;
          }
        }
        return false;
      },
      std::chrono::seconds(60)))
      << ctl("rs485");
  EXPECT_EQ(line_at.substr(0, 5), " 2400") << line_at;
  unsigned sum = 0;
  for (int i = 1; i < 6; ++i) sum += static_cast<unsigned>(std::stoul(pelco.substr(2 * i, 2), nullptr, 16));
  EXPECT_EQ(std::stoul(pelco.substr(12, 2), nullptr, 16), sum & 0xFF) << pelco;
}

TEST_F(device_setup_program, RemoteControlDeviceIsAppliedOnOk) {
  DVR_REQUIRE_HOST_TOOL("python3");
  if (test_emulated()) GTEST_SKIP() << "a road of real-time key presses: the host builds only";
  start([](sysconf_record* c) { c->m_system.m_remote_control.dev = 0; });
  if (HasFatalFailure()) return;
  open_screen(0, 8);
  if (HasFatalFailure()) return;
  // No keyboard: its row is pale; the Device line focused.
  test_json e = test_json::array();
  const int widths[6] = {68, 105, 105, 84, 84, 576 - 105 - 105 - 237};
  const char* const values[6] = {"001", "9600", "None", "8", "1", "Half Duplex"};
  int x = 72;
  for (int c = 0; c < 6; ++c) {
    e.push(test_cell_probe(x, 170, 1, widths[c], 0x00, values[c], false));
    x += widths[c];
  }
  e.push(test_cell_probe(72 + 173, 105, 0, 300, 0x10, "None", true));
  e.push(test_cell_probe(72 + 173 + 120, 280, 0, 165, 0x10, "ID : 05", false));
  EXPECT_TRUE(
      shows("remote_ctrl", e,
            test_json::array().push(test_ink_probe("Remote Control Device", 132, 50, "ffffff").set("font", 2))));

  // OK unchanged sends nothing.
  unsigned long long last = 0;
  frames_after(ctl("frames"), 0, &last);
  const std::string line_before = ctl("rs485-line");
  ctl("rs485 clear");
  keys({kKeyUp, kKeyEnter});
  ASSERT_TRUE(rec_.board_sleep(1.0));
  for (const std::string& s : frames_after(ctl("frames"), last)) EXPECT_NE(s.rfind("32", 0), 0u) << s;
  EXPECT_TRUE(rs485_tx_of_log(ctl("rs485")).empty());
  EXPECT_EQ(ctl("rs485-line"), line_before);

  // Back in the same entry: the keyboard attached, ID 9, 19200 baud, Even
  // parity, OK.
  press(kKeyEnter);
  keys({kKeyEnter, kKeyDown, kKeyEnter});  // Device: the keyboard
  keys({kKeyDown, kKeyEnter});
  for (int i = 0; i < 8; ++i) press(kKeyUp);
  keys({kKeyEnter, kKeyRight, kKeyEnter, kKeyDown, kKeyEnter, kKeyRight, kKeyEnter, kKeyDown, kKeyEnter});
  frames_after(ctl("frames"), 0, &last);
  ctl("rs485 clear");
  keys({kKeyDown, kKeyDown, kKeyEnter});  // OK
  ASSERT_TRUE(test_eventually([&] { return ctl("rs485-line").find("settings 19200 8 1 1 0\n") != std::string::npos; },
                              std::chrono::seconds(60)))
      << ctl("rs485-line");
  // The keyboard is told to re-initialise: {A0, 09, kbd, 1C, 00, FE, 01, FF, check}.
  bool reinit = false;
  ASSERT_TRUE(test_eventually(
      [&] {
        const rs485_bytes b = rs485_tx_of_log(ctl("rs485"));
        for (size_t i = 0; i + 9 <= b.size(); ++i) {
          if (b[i] != 0xA0 || b[i + 1] != 9 || b[i + 3] != 0x1C || b[i + 4] != 0 || b[i + 5] != 0xFE || b[i + 6] != 1 ||
              b[i + 7] != 0xFF)
            continue;
          uint8_t sum = 0;
          for (size_t k = 1; k < 8; ++k) sum = static_cast<uint8_t>(sum + b[i + k]);
          reinit = b[i + 8] == static_cast<uint8_t>(0xFF - sum);
          return true;
        }
        return false;
      },
      std::chrono::seconds(60)))
      << ctl("rs485");
  EXPECT_TRUE(reinit) << "the check byte";
  // The microcontroller: 0x32 {on, 05}.
  ASSERT_TRUE(test_eventually(
      [&] {
        for (const std::string& s : frames_after(ctl("frames"), last))
          if (s.rfind("320105", 0) == 0) return true;
        return false;
      },
      std::chrono::seconds(60)))
      << ctl("frames");
  ASSERT_TRUE(test_eventually([&] { return conf_text()["REM_CONT_ID"] == "9"; }, std::chrono::seconds(60)));
  std::map<std::string, std::string> now = conf_text();
  EXPECT_EQ(now["REM_CONT_DEV"], "1");
  EXPECT_EQ(now["REM_CONT_BAUD"], "5");
}

TEST_F(device_setup_program, ScreenSetupSendsOnCloseAndKeepsOnExit) {
  DVR_REQUIRE_HOST_TOOL("python3");
  if (test_emulated()) GTEST_SKIP() << "a road of real-time key presses: the host builds only";
  start(nullptr);
  if (HasFatalFailure()) return;
  open_screen(1, 2);
  if (HasFatalFailure()) return;
  // The preview area, CH 1 focused, the Brightness row (x from 40 on the
  // wide layout).
  auto text_in = [](const char* text, int x, int y, int w, int h, const char* colour, int align) {
    return test_json::object()
        .set("text", text)
        .set("rect", test_json::array({x, y, w, h}))
        .set("font", 1)
        .set("colour", colour)
        .set("align", align)
        .set("margin", align == 1 ? 10 : 0);
  };
  auto fill = [](int x, int y, int w, int h, const char* colour) {
    return test_json::object().set("fill", test_json::array({x, y, w, h})).set("colour", colour);
  };
  test_json e = test_json::array();
  e.push(fill(390, 160, 233, 156, "eeeeee"));
  e.push(fill(40 + 81, 90, 65, 24, "f1dea5")).push(text_in("CH 1", 40 + 81, 90, 65, 24, "142869", 0));
  e.push(fill(40 + 81 + 66, 90, 65, 24, "6a82d0")).push(text_in("CH 2", 40 + 81 + 66, 90, 65, 24, "ffffff", 0));
  e.push(fill(40 + 32, 190, 178, 30, "465073")).push(text_in("Brightness", 40 + 32, 190, 178, 30, "bfc9ea", 1));
  e.push(fill(40 + 211, 190, 70, 30, "6a82d0")).push(text_in("050", 40 + 211, 190, 70, 30, "ffffff", 1));
  EXPECT_TRUE(shows("screen_setup", e, test_json::array()));
  const std::map<std::string, std::string> before = conf_text();
  keys({kKeyRight, kKeyRight, kKeyEnter});  // camera 3
  unsigned long long last = 0;
  frames_after(ctl("frames"), 0, &last);
  keys({kKeyDown, kKeyDown, kKeyEnter});
  for (int i = 0; i < 20; ++i) press(kKeyUp);
  press(kKeyEnter);
  strings f;
  ASSERT_TRUE(test_eventually(
      [&] {
        // The picture frames only: the recorder sends others of its own.
        f.clear();
        for (const std::string& s : frames_after(ctl("frames"), last))
          if (s.rfind("50", 0) == 0 || s.rfind("51", 0) == 0) f.push_back(s);
        return f.size() >= 2;
      },
      std::chrono::seconds(60)));
  ASSERT_EQ(f.size(), 2u) << ::testing::PrintToString(f);
  EXPECT_EQ(f[0].substr(0, 6), "510002");
  EXPECT_EQ(f[0].substr(8, 2), "01");
  EXPECT_EQ(f[1].substr(0, 10), "5100024600");
  keys({kKeyDown, kKeyDown, kKeyDown, kKeyEnter});  // Exit
  const strings c = wait_changes(before);
  EXPECT_EQ(c, strings({"BRIGHT_02 50 -> 70"})) << ::testing::PrintToString(c);

  // Again (the entry is still chosen): camera 1's values copied to every
  // camera (the three whole tables), then MENU leaves as Exit does.
  const std::map<std::string, std::string> after_exit = conf_text();
  press(kKeyEnter);
  ASSERT_TRUE(rec_.board_sleep(1.0));
  frames_after(ctl("frames"), 0, &last);
  keys({kKeyLeft, kKeyEnter});
  ASSERT_TRUE(test_eventually(
      [&] {
        f.clear();
        for (const std::string& s : frames_after(ctl("frames"), last))
          if (s.rfind("50", 0) == 0) f.push_back(s);
        return f.size() >= 3;
      },
      std::chrono::seconds(60)))
      << ctl("frames");
  EXPECT_EQ(f.size(), 3u);
  keys({kKeyEnter, kKeyMenu});
  const strings c2 = wait_changes(after_exit);
  EXPECT_EQ(c2, strings({"BRIGHT_02 70 -> 50"})) << ::testing::PrintToString(c2);
}

}  // namespace
