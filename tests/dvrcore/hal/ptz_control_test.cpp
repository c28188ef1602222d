// PTZ control on the simulated line: line settings around every command,
// single and held keys, the per-protocol pre- and post-steps, the maker
// cameras' acknowledgement, click-to-position requests and reports, the
// diagnostics loop-back store, and the receive task's routing.
#include "ptz_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hal_skbd.h"
#include "main_sysstat.h"
#include "mid_serial_rtx.h"
#include "plat_clock.h"
#include "ptz_control_testing.h"
#include "ptz_fixture.h"
#include "ptz_position.h"

namespace {

using strings = std::vector<std::string>;

// Pelco-D from its public definition: {FF, address, command 1, command 2,
// data 1, data 2, sum of bytes 1 to 5}.
rs485_bytes pelco_d(int addr, int c1, int c2, int d1, int d2) {
  rs485_bytes f = {0xFF, uint8_t(addr), uint8_t(c1), uint8_t(c2), uint8_t(d1), uint8_t(d2), 0};
  f[6] = uint8_t(f[1] + f[2] + f[3] + f[4] + f[5]);
  return f;
}
std::string bytes_of_ptz_control(const rs485_bytes& b) { return "bytes " + rs485_hex(b); }

const char* kKeyboardLine = "line 9600 8 1 0 0";

class PtzTest : public ptz_test {};

TEST_F(PtzTest, SinglePressGoesOutAtTheCamerasSettingsThenTheKeyboardsComeBack) {
  camera(2, 7, 0x21, /*baud*/ 2, /*data*/ 0, /*stop*/ 1, /*parity*/ 1);
  getconf_camera_ptr()->m_ptz_dev.serial_mode = 1;
  EXPECT_EQ(ptz_cmd(2, PTZ_UP, PTZ_KEY_SPEED, PTZ_MODE_SINGLE), 0);
  EXPECT_EQ(line_events(),
            strings({"line 2400 7 2 1 1", bytes_of_ptz_control(pelco_d(0x21, 0, 0x08, 0, 0x32)), kKeyboardLine}));
  // The network's single command (mode 2) is the same; a code outside 0 to
  // 49 is a stop.
  EXPECT_EQ(ptz_cmd(2, PTZ_LEFT, PTZ_KEY_SPEED, PTZ_MODE_NETWORK), 0);
  EXPECT_EQ(ptz_cmd(2, 50, PTZ_KEY_SPEED, PTZ_MODE_SINGLE), 0);
  EXPECT_EQ(ptz_cmd(2, -3, PTZ_KEY_SPEED, PTZ_MODE_SINGLE), 0);
  EXPECT_EQ(line_events(),
            strings({"line 2400 7 2 1 1", bytes_of_ptz_control(pelco_d(0x21, 0, 0x04, 0x32, 0)), kKeyboardLine,
                     "line 2400 7 2 1 1", bytes_of_ptz_control(pelco_d(0x21, 0, 0, 0, 0)), kKeyboardLine,
                     "line 2400 7 2 1 1", bytes_of_ptz_control(pelco_d(0x21, 0, 0, 0, 0)), kKeyboardLine}));
}

TEST_F(PtzTest, NothingIsSentForNoProtocolAnUnknownModeOrAChannelOutOfRange) {
  camera(0, 0, 1);
  camera(1, 7, 2);
  camera(3, 13, 4);  // a protocol number past the table
  EXPECT_EQ(ptz_cmd(0, PTZ_UP, PTZ_KEY_SPEED, PTZ_MODE_SINGLE), 0);
  EXPECT_EQ(ptz_cmd(3, PTZ_UP, PTZ_KEY_SPEED, PTZ_MODE_SINGLE), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(ptz_cmd(1, PTZ_UP, PTZ_KEY_SPEED, 5), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("unknown value of mode 5\n"), std::string::npos);
  EXPECT_EQ(line_events(), strings({"line 9600 8 1 0 0", kKeyboardLine, "line 9600 8 1 0 0", kKeyboardLine,
                                    "line 9600 8 1 0 0", kKeyboardLine}));
  for (int ch : {-1, 16, 1000}) {
    EXPECT_EQ(ptz_cmd(ch, PTZ_UP, PTZ_KEY_SPEED, PTZ_MODE_SINGLE), -1) << ch;
    ptz_line_settings s{};
    EXPECT_EQ(ptz_get_serial_params(ch, &s), -1) << ch;
  }
  EXPECT_EQ(line_events(), strings());
  // Without a keyboard the line stays at the camera's settings.
  getconf_system_ptr()->m_remote_control.dev = 0;
  EXPECT_EQ(ptz_cmd(1, PTZ_STOP, 0, PTZ_MODE_SINGLE), 0);
  EXPECT_EQ(line_events(), strings({"line 9600 8 1 0 0", bytes_of_ptz_control(pelco_d(2, 0, 0, 0, 0))}));
}

// Which calls of a run of held-key commands sent something, and what.
struct held_run {
  std::vector<int> calls;  // 1-based call numbers that sent bytes
  strings sent;
};

class PtzHeldTest : public ptz_test {
 protected:
  held_run hold(int ch, int cmd, int n) {
    held_run r;
    line_events();
    for (int i = 1; i <= n; ++i) {
      ptz_cmd(ch, cmd, PTZ_KEY_SPEED, PTZ_MODE_HELD);
      for (const std::string& e : line_events())
        if (e.rfind("line ", 0) != 0) {
          if (r.calls.empty() || r.calls.back() != i) r.calls.push_back(i);
          r.sent.push_back(e);
        }
    }
    return r;
  }
};

TEST_F(PtzHeldTest, HeldKeySendsOnTheThirdCallThenEverySeventh) {
  camera(0, 7, 1);
  const held_run r = hold(0, PTZ_DOWN, 21);
  EXPECT_EQ(r.calls, std::vector<int>({3, 10, 17}));
  for (const std::string& s : r.sent) EXPECT_EQ(s, bytes_of_ptz_control(pelco_d(1, 0, 0x10, 0, 0x32)));
}

TEST_F(PtzHeldTest, HeldCameraMenuArrowAlsoSendsTheMatchingMoveOnTheSixth) {
  camera(0, 7, 1);
  const held_run r = hold(0, PTZ_MENU_LEFT, 21);
  EXPECT_EQ(r.calls, std::vector<int>({3, 6, 10, 13, 17, 20}));
  // The 6th, 13th and 20th are a plain LEFT.
  for (size_t i : {1u, 3u, 5u}) EXPECT_EQ(r.sent[i], bytes_of_ptz_control(pelco_d(1, 0, 0x04, 0x32, 0))) << i;
  // Only protocols 1, 3, 7 and 8 do that.
  for (int proto : {1, 3, 8}) {
    ptz_cmd(0, PTZ_STOP, 0, PTZ_MODE_SINGLE);
    camera(0, proto, 1);
    EXPECT_EQ(hold(0, PTZ_MENU_UP, 7).calls, std::vector<int>({3, 6})) << proto;
  }
  for (int proto : {2, 4, 5, 6, 9, 10, 11, 12}) {
    ptz_cmd(0, PTZ_STOP, 0, PTZ_MODE_SINGLE);
    camera(0, proto, 1);
    const held_run r2 = hold(0, PTZ_MENU_UP, 7);
    EXPECT_TRUE(r2.calls.empty() || r2.calls == std::vector<int>({3})) << proto;
  }
}

TEST_F(PtzHeldTest, ASinglePressAnywhereRestartsTheCount) {
  camera(0, 7, 1);
  camera(5, 7, 6);
  hold(0, PTZ_UP, 2);
  EXPECT_EQ(ptz_held_count(), 2);
  ptz_cmd(5, PTZ_STOP, 0, PTZ_MODE_SINGLE);  // another camera
  EXPECT_EQ(ptz_held_count(), 0);
  EXPECT_EQ(hold(0, PTZ_UP, 3).calls, std::vector<int>({3}));
}

TEST_F(PtzTest, AdStopAndDiagonalsGoOutAsTwoFramesTheSecondBuildFirst) {
  camera(0, 4, 1);
  const uint64_t before = plat_mono_us();
  ptz_cmd(0, PTZ_LEFT_DOWN, PTZ_KEY_SPEED, PTZ_MODE_SINGLE);
  EXPECT_GE(plat_mono_us() - before, 100000u + 100u);  // 100 us between the frames, 100 ms after
  // Each AD frame: {address, code, 0 - (address + code)}.
  EXPECT_EQ(line_events(), strings({"line 9600 8 1 0 0", "bytes 01 81 7e", "bytes 01 85 7a", kKeyboardLine}));
  ptz_cmd(0, PTZ_STOP, 0, PTZ_MODE_SINGLE);
  // The stop after a move: the pre-step's code first.
  EXPECT_EQ(line_events(), strings({"line 9600 8 1 0 0", "bytes 01 86 79", "bytes 01 83 7c", kKeyboardLine}));
  // A plain move is one frame; a held diagonal has no pre-step.
  ptz_cmd(0, PTZ_UP, PTZ_KEY_SPEED, PTZ_MODE_SINGLE);
  EXPECT_EQ(line_events(), strings({"line 9600 8 1 0 0", "bytes 01 84 7b", kKeyboardLine}));
  for (int i = 0; i < 3; ++i) ptz_cmd(0, PTZ_RIGHT_UP, PTZ_KEY_SPEED, PTZ_MODE_HELD);
  int frames = 0;
  for (const std::string& e : line_events()) frames += e.rfind("bytes", 0) == 0;
  EXPECT_EQ(frames, 1);
}

TEST_F(PtzTest, ViconSinglePressIsPrecededByTheAddressFrame) {
  camera(0, 2, 0x23);
  const uint64_t before = plat_mono_us();
  ptz_cmd(0, PTZ_UP, PTZ_KEY_SPEED, PTZ_MODE_SINGLE);
  EXPECT_GE(plat_mono_us() - before, 200000u);  // 100 ms after the address, 100 ms after the frame
  const strings ev = line_events();
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_EQ(ev[1], "bytes 82 43");                                    // {0x80 | high nibble, 0x40 | low nibble}
  EXPECT_EQ(ev[2].size(), std::string("bytes ").size() + 8 * 3 - 1);  // the 8-byte command
  for (int i = 0; i < 3; ++i) ptz_cmd(0, PTZ_UP, PTZ_KEY_SPEED, PTZ_MODE_HELD);
  for (const std::string& e : line_events()) EXPECT_NE(e, "bytes 82 43");
}

// A clock whose 500 ms sleep is when the camera at address 7 acknowledges.
struct answering_clock : plat_fake_clock {
  answering_clock() : plat_fake_clock(1'700'100'000) {}
  void sleep_us(uint64_t us) override {
    if (us == 500000) {
      const rs485_bytes ack = rs485_frame(7, 0, 0xFF, 0, 0, 0, 0xAF);
      proc_torvale_packet(ack.data());
      ++answered;
    }
    plat_fake_clock::sleep_us(us);
  }
  int answered = 0;
};

// A maker camera's menu-enter waits 600 ms for the camera's acknowledgement
// and tells the PTZ screens (msg_key_preset) unless none came.
TEST_F(PtzTest, MakerMenuEnterPostsPresetUnlessTheAcknowledgementIsMissing) {
  camera(3, 1, 7);
  // The first one ever: no check was made yet.
  ptz_cmd(3, PTZ_MENU_ENTER, PTZ_KEY_SPEED, PTZ_MODE_SINGLE);
  EXPECT_EQ(messages(), strings({"msg_key_preset 0 0 0"}));
  EXPECT_EQ(line_events(),
            strings({"line 9600 8 1 0 0", "frame " + rs485_hex(rs485_frame(0, 7, 3, 0x18, 0xFF, 0xFF, 0xFF)),
                     kKeyboardLine}));
  // No acknowledgement this time: refused.
  clock_->advance_ms(5000);
  ptz_cmd(3, PTZ_MENU_ENTER, PTZ_KEY_SPEED, PTZ_MODE_SINGLE);
  EXPECT_EQ(messages(), strings());

  // The camera answers while the command waits its 500 ms.
  auto answering = std::make_shared<answering_clock>();
  const auto before = plat_get_clock();
  plat_set_clock(answering);
  ptz_cmd(3, PTZ_MENU_ENTER, PTZ_KEY_SPEED, PTZ_MODE_SINGLE);
  plat_set_clock(before);
  EXPECT_EQ(answering->answered, 1);
  EXPECT_EQ(messages(), strings({"msg_key_preset 0 0 0"}));
}

TEST_F(PtzTest, OnlyTheMatchingAcknowledgementCounts) {
  camera(0, 1, 7);
  camera(1, 1, 8);
  struct row {
    const char* what;
    int channel;  // of the menu-enter
    int cmd;
    unsigned wait_ms;
    rs485_bytes frame;
    int result;
  };
  const std::vector<row> rows = {
      {"matching", 0, PTZ_MENU_ENTER, 0, rs485_frame(7, 0, 0xFF, 0, 0, 0, 0xAF), 0},
      {"other sender", 0, PTZ_MENU_ENTER, 0, rs485_frame(8, 0, 0xFF, 0, 0, 0, 0xAF), -1},
      {"byte 5 not 0", 0, PTZ_MENU_ENTER, 0, rs485_frame(7, 0, 0xFF, 0, 1, 0, 0xAF), -1},
      {"byte 7 not AF", 0, PTZ_MENU_ENTER, 0, rs485_frame(7, 0, 0xFF, 0, 0, 0, 0xAE), -1},
      {"too late", 0, PTZ_MENU_ENTER, 2500, rs485_frame(7, 0, 0xFF, 0, 0, 0, 0xAF), -1},
      {"second camera", 1, PTZ_MENU_ENTER, 0, rs485_frame(8, 0, 0xFF, 0, 0, 0, 0xAF), 0},
  };
  for (const row& r : rows) {
    ptz_cmd(r.channel, r.cmd, PTZ_KEY_SPEED, PTZ_MODE_SINGLE);
    clock_->advance_ms(r.wait_ms);
    EXPECT_EQ(ptz_proc_torvale_ack(r.frame.data()), r.result) << r.what;
    clock_->advance_ms(5000);
  }
}

TEST_F(PtzTest, ClickToPositionAnswersTheRequestingCamerasReport) {
  camera(4, 1, 0x0C, /*baud*/ 5);
  camera(6, 7, 3);
  // Not a maker camera, a point outside the picture, no such channel.
  EXPECT_EQ(ptz_proc_power_ptz(6, 10, 10, PTZ_POS_MOVE), -1);
  EXPECT_EQ(ptz_proc_power_ptz(4, 101, 0, PTZ_POS_MOVE), -1);
  EXPECT_EQ(ptz_proc_power_ptz(4, 0, -101, PTZ_POS_MOVE), -1);
  EXPECT_EQ(ptz_proc_power_ptz(16, 0, 0, PTZ_POS_MOVE), -1);
  EXPECT_EQ(ptz_proc_power_ptz(-1, 0, 0, PTZ_POS_MOVE), -1);
  EXPECT_EQ(line_events(), strings());
  EXPECT_EQ(ptz_power_pending(), 0);

  // The query goes out at the camera's settings.
  EXPECT_EQ(ptz_proc_power_ptz(4, 100, 0, PTZ_POS_MOVE), 0);
  EXPECT_EQ(ptz_power_pending(), 1);
  EXPECT_EQ(line_events(),
            strings({"line 19200 8 1 0 0", "frame " + rs485_hex(rs485_frame(0, 0x0C, 0x50, 0xFF, 0xFF, 0xFF, 0xFF)),
                     kKeyboardLine}));
  // A report of another camera leaves the request waiting.
  const rs485_bytes other = rs485_frame(0x0D, 0, 0x60, 1, 94, 10, 1);
  proc_torvale_packet(other.data());
  EXPECT_EQ(ptz_power_pending(), 1);
  EXPECT_EQ(line_events(), strings());
  // The camera's coarse report: pan 350, tilt 10, zoom 1; (100, 0) move only
  // turns it by 30 degrees to pan 20.
  const rs485_bytes report = rs485_frame(0x0C, 0, 0x60, 1, 94, 10, 1);
  proc_torvale_packet(report.data());
  EXPECT_EQ(ptz_power_pending(), 0);
  EXPECT_EQ(line_events(), strings({"line 19200 8 1 0 0", "position 12 00 14 0a 01", kKeyboardLine}));
  // Answered once.
  proc_torvale_packet(report.data());
  EXPECT_EQ(line_events(), strings());

  // A new request replaces the old one; a fine report gives the fine form.
  EXPECT_EQ(ptz_proc_power_ptz(4, 0, 0, PTZ_POS_MOVE), 0);
  EXPECT_EQ(ptz_proc_power_ptz(4, 0, 0, PTZ_POS_ZOOM_IN), 0);
  line_events();
  // pan 900, tilt 100, lens 8: zoom in goes to lens 1830 = 0x726.
  const rs485_bytes fine = rs485_frame(0x0C, 0, 0x70, 900 >> 3, (900 << 5 | 100 >> 4) & 0xFF, (100 << 4) & 0xFF, 8);
  proc_torvale_packet(fine.data());
  EXPECT_EQ(line_events(),
            strings({"line 19200 8 1 0 0",
                     "position 12 " + rs485_hex({uint8_t(900 >> 3), uint8_t((900 << 5 | 100 >> 4) & 0xFF),
                                                 uint8_t((100 << 4 | 0x7) & 0xFF), 0x26}),
                     kKeyboardLine}));
}

TEST_F(PtzTest, DiagnosticsLoopBackFrameIsKeptUntilTaken) {
  uint8_t got[PTZ_FRAME_LEN];
  testing::internal::CaptureStdout();
  const uint64_t before = plat_mono_ms();
  EXPECT_EQ(rs485_diag_get_frame(got), 0);
  EXPECT_GE(plat_mono_ms() - before, 500u);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("rs485 diag try one more..\n"), std::string::npos);
  EXPECT_EQ(rs485_hex(rs485_bytes(got, got + 9)), rs485_hex(rs485_bytes(9, 0xFF)));

  // The test plug sends the pattern back through the line, the ring, the
  // frame assembler and the receive task.
  ptz_init();
  line_->set_loopback(true);
  const uint8_t pattern[9] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
  ASSERT_EQ(mid_serial_tx(pattern, 9), 0);
  bool seen = false;
  for (int i = 0; i < 500 && !seen; ++i) {
    EXPECT_EQ(rs485_diag_get_frame(got), 0);
    seen = got[0] == 0xA0;
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(seen);
  EXPECT_EQ(rs485_hex(rs485_bytes(got, got + 8)), rs485_hex(rs485_bytes(pattern, pattern + 8)));
  line_->set_loopback(false);
  // Taken: the store is empty again.
  EXPECT_EQ(rs485_diag_get_frame(got), 0);
  EXPECT_EQ(got[0], 0xFF);
  // The keyboard saw it too and dropped it (not a key frame).
  EXPECT_EQ(messages(), strings());
}

// The receive task routes a camera report to click-to-position and a key
// frame to the keyboard, from bytes typed on the far end of the line.
TEST_F(PtzTest, TheReceiveTaskRoutesFramesFromTheLine) {
  camera(0, 1, 0x0C);
  ptz_init();
  EXPECT_EQ(line_events(), strings({kKeyboardLine}));
  ASSERT_EQ(ptz_proc_power_ptz(0, -100, 100, PTZ_POS_ZOOM_OUT), 0);
  line_events();
  rs485_bytes in = rs485_frame(0x0C, 0, 0x60, 0, 5, 44, 2);  // pan 5, tilt 44, zoom 2
  const rs485_bytes k = rs485_key(5, 1, 43);                 // MODE from the keyboard
  in.insert(in.end(), k.begin(), k.end());
  ASSERT_EQ(line_->send(in.data(), in.size()), 0);
  strings msgs;
  for (int i = 0; i < 2000 && msgs.empty(); ++i) {
    msgs = messages();
    if (msgs.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(msgs, strings({"msg_key_mode 0 0 0"}));
  ASSERT_TRUE(line_->wait_log(5, 10000));  // settings (2 requests), position, settings
  // Zoom out to 1: steps of trunc(-100 * 0.3) = -30 pan, trunc(100 * 0.3) =
  // 30 tilt: pan 5 - 30 + 360 = 335, tilt 44 - 30 = 14.
  EXPECT_EQ(line_events(), strings({"line 9600 8 1 0 0", "position 12 01 4f 0e 01", kKeyboardLine}));
}

}  // namespace
