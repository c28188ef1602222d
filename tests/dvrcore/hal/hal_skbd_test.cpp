// The system keyboard: its frames become controller messages (key map,
// throttles, PTZ-mode and address refusals, navigation keys injected into the
// microcontroller), and the recorder's replies and state items leave the line
// as the keyboard expects them (checked by the line client).
#include "hal_skbd.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "hal_skbd_testing.h"
#include "main_sysstat.h"
#include "mid_serial_rtx.h"
#include "ptz_control.h"
#include "ptz_fixture.h"

namespace {

using strings = std::vector<std::string>;

// Each test here first reaches the keyboard handler through feed, which passes the raw frame just
// as the receive task would and returns the handler's result.
class SkbdTest : public ptz_test {
 protected:
  // Feeds one frame as the receive task would; the handler's result.
  int feed(const rs485_bytes& f) { return skbd_proc_packet(f.data()); }
  // Builds a key frame from keyboard address kbd to recorder 1 with command d4. The default sender
  // is keyboard 5.
  int key(int d4, int kbd = 5) { return feed(rs485_key(kbd, 1, d4)); }
  static const strings kNone;
};
const strings SkbdTest::kNone;

// These are the values reported by the scheduled-recording and auto-sequence hooks. Each status
// row sets them and resets them, so rows stay independent.
int g_sched = 0;
int g_autoseq = 0;
int sched_hook() { return g_sched; }
bool autoseq_hook() { return g_autoseq != 0; }

TEST_F(SkbdTest, InitRequestRepliesWithStatusModelAndCameraAddressesAndPosts) {
  camera(1, 1, 2);  // maker protocol: reported
  camera(5, 1, 9);
  camera(6, 7, 30);  // Pelco-D: not reported
  camera(15, 1, 200);
  EXPECT_EQ(feed(rs485_key(5, 1, 0xFF, 0xFF, 0xFF, 0xFF)), 0);
  EXPECT_EQ(skbd_keyboard_address(), 5);
  EXPECT_EQ(messages(), strings({"msg_system_keyboard_init 0 0 0"}));
  EXPECT_EQ(line_events(),
            strings({"status 0 0 0 0 0 0 1->5", "model 73 82 21 5a", "version 06 79 b0 00", "cams 0 bits 2 0 2 0 0",
                     "cams 1 bits 2 0 9 0 0", "cams 2 bits 0 0 0 0 0", "cams 3 bits 8 0 0 0 200"}));
  // The model 7380 has no 0xB0 in its version frame.
  std::strcpy(getstat_ptr()->model_name, "ZRK-7380");
  EXPECT_EQ(feed(rs485_key(6, 1, 0xFF, 0xFF, 0xFF, 0xFF)), 0);
  const strings ev = line_events();
  ASSERT_GE(ev.size(), 3u);
  EXPECT_EQ(ev[0], "status 0 0 0 0 0 0 1->6");
  // The second model byte follows the model name: 0x80 for the 7380 instead of 0x82.
  EXPECT_EQ(ev[1], "model 73 80 21 5a");
  EXPECT_EQ(ev[2], "version 06 79 00 00");
}

TEST_F(SkbdTest, StatusCodesFollowTheRecordersState) {
  skbd_set_sched_rec_hook(sched_hook);
  skbd_set_autoseq_hook(autoseq_hook);
  struct row {
    const char* what;
    std::function<void(sysstat*)> set;
    const char* codes;
  };
  const std::vector<row> rows = {
      {"live, nothing", [](sysstat*) {}, "0 0 0 0 0 0"},
      {"scheduled recording, event", [](sysstat* s) { g_sched = 1, s->event_state = 1; }, "4 6 0 0 0 0"},
      {"live zoom, freeze, auto sequence", [](sysstat* s) { s->zoom = 1, s->freeze = 1, g_autoseq = 1; },
       "11 5 11 8 0 0"},
      {"everything at once",
       [](sysstat* s) { g_sched = 1, s->event_state = 1, s->zoom_box = 1, s->freeze = 1, g_autoseq = 1; },
       "4 6 11 5 11 8"},
      {"search", [](sysstat* s) { s->op_mode = 1; }, "2 0 0 0 0 0"},
      {"playback with zoom (no live codes)", [](sysstat* s) { s->op_mode = 2, s->zoom = 1, s->freeze = 1; },
       "11 0 0 0 0 0"},
      {"setup", [](sysstat* s) { s->op_mode = 3; }, "1 0 0 0 0 0"},
      {"PTZ", [](sysstat* s) { s->op_mode = 4; }, "13 0 0 0 0 0"},
      {"mode 5", [](sysstat* s) { s->op_mode = 5; }, "9 0 0 0 0 0"},
      {"PTZ function screen", [](sysstat* s) { s->op_mode = 6; }, "10 0 0 0 0 0"},
      {"PTZ popup", [](sysstat* s) { s->op_mode = 7; }, "9 0 0 0 0 0"},
      {"diagnostics", [](sysstat* s) { s->op_mode = 8, g_autoseq = 1; }, "0 0 0 0 0 0"},
  };
  // Each row first clears the state fields and hook values, then applies its own changes, so the
  // status codes reflect only that row. The first field of the status event carries the six codes.
  for (const row& r : rows) {
    sysstat* s = getstat_ptr();
    s->op_mode = 0, s->zoom = 0, s->zoom_box = 0, s->freeze = 0, s->event_state = 0;
    g_sched = g_autoseq = 0;
    r.set(s);
    EXPECT_EQ(feed(rs485_key(5, 1, 0xFF, 0xFF, 0xFF, 0xFF)), 0) << r.what;
    const strings ev = line_events();
    ASSERT_FALSE(ev.empty()) << r.what;
    EXPECT_EQ(ev[0], std::string("status ") + r.codes + " 1->5") << r.what;
  }
  // Hooks and event_state are cleared so that later tests start from the default state.
  skbd_set_sched_rec_hook(nullptr);
  skbd_set_autoseq_hook(nullptr);
  getstat_ptr()->event_state = 0;
}

TEST_F(SkbdTest, AudioItemIsSentAgainHalfASecondAfterTheStatus) {
  // With audio on, the init reply repeats item 96 = 1 after the status frame. The test measures
  // that the repeat comes at least 500 ms of monotonic time later.
  skbd_send_state(SKBD_ITEM_AUDIO, 1);
  line_events();
  const uint64_t before = plat_mono_ms();
  EXPECT_EQ(feed(rs485_key(5, 1, 0xFF, 0xFF, 0xFF, 0xFF)), 0);
  const strings ev = line_events();
  ASSERT_GE(ev.size(), 2u);
  EXPECT_EQ(ev[0], "status 0 0 0 0 0 0 1->5");
  EXPECT_EQ(ev[1], "item 96=1 1->5");
  EXPECT_GE(plat_mono_ms() - before, 500u);
  // Audio off: no repeat.
  skbd_send_state(SKBD_ITEM_AUDIO, 0);
  line_events();
  feed(rs485_key(5, 1, 0xFF, 0xFF, 0xFF, 0xFF));
  // With audio off, the second event is the model frame, so no repeat was queued.
  EXPECT_EQ(line_events()[1], "model 73 82 21 5a");
}

TEST_F(SkbdTest, StateItemsGoToTheLearnedKeyboardAddress) {
  // No keyboard address has been learned yet, so this first item goes to address 0. The ALARM key
  // from keyboard 9 then teaches address 9. Both skbd_send_state and skbd_enter_ptz_mode send item
  // 253, which is why it appears twice.
  EXPECT_EQ(skbd_send_state(SKBD_ITEM_EVENT, 1), 1);
  key(46, 9);  // ALARM from the keyboard at address 9
  EXPECT_EQ(skbd_send_state(SKBD_ITEM_PTZ_MODE, 1), 1);
  skbd_enter_ptz_mode();
  // Byte-exact: {A0, recorder 1, keyboard, 1C, 0, item, value, FF, check}.
  rs485_bytes want = rs485_frame(1, 0, 0x1C, 0, 46, 1, 0xFF);  // no keyboard address learned yet
  for (int i = 0; i < 2; ++i) {
    const rs485_bytes f = rs485_frame(1, 9, 0x1C, 0, 253, 1, 0xFF);
    want.insert(want.end(), f.begin(), f.end());
  }
  EXPECT_EQ(rs485_hex(take_sent()), rs485_hex(want));
  EXPECT_EQ(skbd_last_state(SKBD_ITEM_PTZ_MODE), 1);
}

TEST_F(SkbdTest, WithoutAKeyboardNothingIsSentAndEveryFrameIsDropped) {
  // A remote-control device of 0 means no keyboard is configured. The item value is still stored,
  // but every send and frame returns 0 or -1, and nothing leaves the line.
  getconf_system_ptr()->m_remote_control.dev = 0;
  EXPECT_EQ(skbd_send_state(SKBD_ITEM_EVENT, 1), 0);
  EXPECT_EQ(skbd_last_state(SKBD_ITEM_EVENT), 1);  // remembered all the same
  EXPECT_EQ(key(1), -1);
  EXPECT_EQ(feed(rs485_key(5, 1, 0xFF, 0xFF, 0xFF, 0xFF)), -1);
  EXPECT_EQ(feed(rs485_key(5, 1, 0xEE, 0xFF, 0xFF, 0xFF)), -1);
  ptz_line_settings s{};
  EXPECT_EQ(skbd_get_serial_params(&s), -1);
  EXPECT_EQ(skbd_set_serial_port(), -1);
  EXPECT_EQ(line_events(), kNone);
  EXPECT_EQ(messages(), kNone);
  EXPECT_EQ(skbd_keyboard_address(), 0);
}

TEST_F(SkbdTest, RefusedFramesPostNothingAndTeachNoAddress) {
  struct row {
    const char* what;
    rs485_bytes frame;
  };
  const std::vector<row> rows = {
      {"for another recorder", rs485_key(5, 2, 1)},
      {"not a key command", rs485_frame(5, 1, 0x1C, 1, 0, 0, 0)},
      {"a camera's report", rs485_frame(7, 0, 0x60, 0, 10, 5, 1)},
      {"command 0", rs485_key(5, 1, 0)},
      {"unknown command 3", rs485_key(5, 1, 3)},
      {"unknown command 90", rs485_key(5, 1, 90)},
      {"unknown command 200", rs485_key(5, 1, 200)},
      {"keyboard PTZ command", rs485_key(5, 1, 0x36, 8)},
      {"keyboard PTZ command, other d5", rs485_key(5, 1, 0x36, 3)},
  };
  // Every refused frame returns -1 without posting a message or writing to the line.
  for (const row& r : rows) {
    EXPECT_EQ(feed(r.frame), -1) << r.what;
    EXPECT_EQ(messages(), kNone) << r.what;
    EXPECT_EQ(line_events(), kNone) << r.what;
  }
  // Only frames for this recorder tell the keyboard's address.
  EXPECT_EQ(skbd_keyboard_address(), 5);
  // Neither a frame for recorder 2 nor a 0x60 frame from address 13 changes the learned address.
  feed(rs485_key(12, 2, 1));
  feed(rs485_frame(13, 1, 0x60, 0, 0, 0, 1));
  EXPECT_EQ(skbd_keyboard_address(), 5);
}

TEST_F(SkbdTest, NothingHappensBeforeStartUpIsDone) {
  // Until start-up is marked done, even the init request is refused and teaches no address.
  setstat_init_done(0);
  EXPECT_EQ(key(1), -1);
  EXPECT_EQ(feed(rs485_key(5, 1, 0xFF, 0xFF, 0xFF, 0xFF)), -1);
  EXPECT_EQ(messages(), kNone);
  EXPECT_EQ(line_events(), kNone);
  EXPECT_EQ(skbd_keyboard_address(), 0);
}

TEST_F(SkbdTest, PtzModesCancelKeysButNotTheInitRequest) {
  // Op modes 4 to 7 are the PTZ screens. There, plain keys return -1, but the init request is
  // still answered and posted.
  for (int mode : {4, 5, 6, 7}) {
    getstat_ptr()->op_mode = mode;
    EXPECT_EQ(key(1), -1) << mode;
    EXPECT_EQ(key(53), -1) << mode;
    EXPECT_EQ(messages(), kNone) << mode;
    EXPECT_EQ(feed(rs485_key(5, 1, 0xFF, 0xFF, 0xFF, 0xFF)), 0) << mode;
    EXPECT_EQ(messages(), strings({"msg_system_keyboard_init 0 0 0"})) << mode;
    line_events();
  }
  // The remaining modes, including setup and diagnostics, post keys normally.
  for (int mode : {0, 1, 2, 3, 8}) {
    getstat_ptr()->op_mode = mode;
    EXPECT_EQ(key(8), 0) << mode;
    EXPECT_EQ(messages(), strings({"msg_key_play 0 0 0"})) << mode;
  }
}

TEST_F(SkbdTest, CameraAddressRequestIsAnsweredWithoutAMessage) {
  camera(0, 1, 17);
  // The camera address request returns -1 because it posts no message, yet it still writes all
  // four "cams" lines. Camera 0 with address 17 gives bits 1 and address 17 in the first slot.
  EXPECT_EQ(feed(rs485_key(5, 1, 0xEE, 0xFF, 0xFF, 0xFF)), -1);
  EXPECT_EQ(messages(), kNone);
  EXPECT_EQ(line_events(), strings({"cams 0 bits 1 17 0 0 0", "cams 1 bits 0 0 0 0 0", "cams 2 bits 0 0 0 0 0",
                                    "cams 3 bits 0 0 0 0 0"}));
  // 0xEE with other data is the (unknown) command 0xEE.
  EXPECT_EQ(feed(rs485_key(5, 1, 0xEE, 0xFF, 0xFF, 0)), -1);
  EXPECT_EQ(line_events(), kNone);
}

// The key map of the keyboard, written out command by command.
TEST(SkbdKeyMap, EveryCommandMapsAsTheKeyboardDefinesIt) {
  // Codes 12 to 18 and 20 to 26 are shuttle steps carrying p1 values 0 to 6. Codes 65 to 80 are
  // the sixteen camera keys, and the tenth camera (code 74) posts msg_key_num0.
  std::map<int, std::pair<std::string, int>> want = {
      {1, {"msg_key_menu", 0}},
      {2, {"msg_key_search", 0}},
      {4, {"msg_key_up", 0}},
      {5, {"msg_key_down", 0}},
      {6, {"msg_key_left", 0}},
      {7, {"msg_key_right", 0}},
      {8, {"msg_key_play", 0}},
      {9, {"msg_key_stop", 0}},
      {10, {"msg_key_rec_lock", 0}},
      {11, {"msg_key_rec", 0}},
      {28, {"msg_shuttle_clockwize", 0}},
      {43, {"msg_key_mode", 0}},
      {45, {"msg_key_freeze", 0}},
      {46, {"msg_key_alarm", 0}},
      {47, {"msg_key_panic", 0}},
      {48, {"msg_autoseq", 0}},
      {49, {"msg_key_fb", 0}},
      {50, {"msg_key_ff", 0}},
      {51, {"msg_jog_counterclockwize", 0}},
      {52, {"msg_jog_clockwize", 0}},
      {53, {"msg_key_enter", 0}},
      {54, {"msg_key_ptz", 0}},
      {60, {"msg_key_zoom", 0}},
      {62, {"msg_key_eject", 0}},
      {64, {"msg_key_num0", 0}},
      {96, {"msg_key_audio", 0}},
      {97, {"msg_system_keyboard_init", 0}},
  };
  for (int i = 0; i <= 6; ++i) {
    want[12 + i] = {"msg_shuttle_clockwize", i};
    want[20 + i] = {"msg_shuttle_counterclockwize", i};
  }
  const char* cams[16] = {"msg_key_num1",  "msg_key_num2",  "msg_key_num3",  "msg_key_num4",
                          "msg_key_num5",  "msg_key_num6",  "msg_key_num7",  "msg_key_num8",
                          "msg_key_num9",  "msg_key_num0",  "msg_key_num11", "msg_key_num12",
                          "msg_key_num13", "msg_key_num14", "msg_key_num15", "msg_key_num16"};
  for (int i = 0; i < 16; ++i) want[65 + i] = {cams[i], 0};
  // Every code from -1 to 256 that is not in want must be reported as unknown. p1 is preset to 77
  // so that a mapped key is seen to write its p1, including 0.
  for (int c = -1; c <= 256; ++c) {
    dvr_message m{};
    m.p1 = 77;
    const int known = skbd_key_map(c, &m);
    const auto it = want.find(c);
    if (it == want.end()) {
      EXPECT_EQ(known, 0) << c;
      continue;
    }
    ASSERT_EQ(known, 1) << c;
    EXPECT_EQ(get_msg_name(m.id), it->second.first) << c;
    EXPECT_EQ(m.p1, uintptr_t(it->second.second)) << c;
  }
}

TEST_F(SkbdTest, ThrottledKeysAreDroppedUntilTheirTimeHasPassed) {
  struct step {
    int command;
    unsigned after_ms;  // clock step before the press
    bool posted;
  };
  struct row {
    const char* what;
    std::vector<step> steps;
  };
  const std::vector<row> rows = {
      {"menu 300 ms, then 600 ms later", {{1, 0, true}, {1, 300, false}, {1, 600, true}}},
      {"menu boundary 500 / 501", {{1, 0, true}, {1, 500, false}, {1, 1, true}}},
      {"arrows share one time", {{4, 0, true}, {6, 100, false}, {7, 51, true}, {5, 150, false}}},
      {"record 2000 ms", {{11, 0, true}, {11, 2000, false}, {11, 1, true}}},
      {"panic 2000 ms, own time", {{47, 0, true}, {11, 1, true}, {47, 1999, false}}},
      {"search and mode apart from menu", {{1, 0, true}, {2, 1, true}, {43, 1, true}, {2, 400, false}}},
      {"unthrottled keys", {{8, 0, true}, {8, 1, true}, {53, 1, true}, {53, 1, true}}},
  };
  // A throttle lets a key through only after strictly more than its time has passed. Menu: 500 ms
  // later is dropped, 501 ms passes. Arrows: 150 ms is dropped, 151 ms passes. Record and panic:
  // 2000 ms is dropped, 2001 ms passes. Search and mode: 400 ms is dropped. Panic and record keep
  // separate times, while the four arrows share one.
  for (const row& r : rows) {
    skbd_reset();
    // Advancing 5 s after the reset ensures that no earlier press is still within any throttle
    // time.
    clock_->advance_ms(5000);
    for (size_t i = 0; i < r.steps.size(); ++i) {
      const step& s = r.steps[i];
      clock_->advance_ms(s.after_ms);
      EXPECT_EQ(key(s.command), s.posted ? 0 : -1) << r.what << ", press " << i;
      EXPECT_EQ(messages().size(), s.posted ? 1u : 0u) << r.what << ", press " << i;
    }
  }
}

TEST_F(SkbdTest, NavigationKeysGoToTheMicrocontrollerWhileZoomedOrAdjusting) {
  struct row {
    const char* what;
    int op_mode, zoom, zoom_box, adjust, popup;
    bool injected;
  };
  const std::vector<row> rows = {
      {"live, zoom", 0, 1, 0, 0, 0, true},
      {"live, zoom box", 0, 0, 1, 0, 0, true},
      {"playback, zoom", 2, 1, 0, 0, 0, true},
      {"live, camera adjustment", 0, 0, 0, 1, 0, true},
      {"live, camera adjustment under a popup", 0, 0, 0, 1, 1, true},
      {"live, zoom under a popup", 0, 1, 0, 0, 1, false},
      {"live, nothing", 0, 0, 0, 0, 0, false},
      {"search, zoom", 1, 1, 0, 0, 0, false},
      {"setup, camera adjustment", 3, 0, 0, 1, 0, false},
  };
  // Each pair maps a key command to the code injected into the microcontroller: the four arrows
  // and ENTER become 240 to 244.
  const std::vector<std::pair<int, int>> keys = {{4, 240}, {5, 241}, {6, 242}, {7, 243}, {53, 244}};
  for (const row& r : rows) {
    sysstat* s = getstat_ptr();
    s->op_mode = r.op_mode, s->zoom = r.zoom, s->zoom_box = r.zoom_box, s->cam_adjust_open = r.adjust;
    s->popup_busy = r.popup;
    std::vector<int> want_codes;
    size_t want_msgs = 0;
    for (const auto& k : keys) {
      // The reset before every key stops the shared arrow throttle from dropping the next arrow.
      skbd_reset();
      EXPECT_EQ(key(k.first), 0) << r.what << " " << k.first;
      if (r.injected)
        want_codes.push_back(k.second);
      else
        ++want_msgs;
    }
    // Keys are injected with zoom or zoom box in live or playback, and with camera adjustment only
    // in live mode, even under a popup. A popup over a zoom sends the keys as messages instead,
    // and so do search and setup.
    EXPECT_EQ(injected(), want_codes) << r.what;
    EXPECT_EQ(messages().size(), want_msgs) << r.what;
    // Other keys are always posted.
    EXPECT_EQ(key(60), 0);
    EXPECT_EQ(messages(), strings({"msg_key_zoom 0 0 0"})) << r.what;
    EXPECT_EQ(injected(), std::vector<int>()) << r.what;
  }
}

TEST_F(SkbdTest, LineSettingsComeFromTheConfiguration) {
  struct row {
    int baud, data, stop, parity, duplex;
    const char* line;
  };
  // Baud index 0 to 6 selects 600 to 38400, data index 0 or 1 gives 7 or 8 bits, and stop index 0
  // or 1 gives 1 or 2 stop bits. Parity and duplex pass through unchanged.
  const std::vector<row> rows = {
      {0, 0, 0, 0, 0, "line 600 7 1 0 0"},
      {1, 1, 1, 1, 1, "line 1200 8 2 1 1"},
      {2, 1, 0, 2, 0, "line 2400 8 1 2 0"},
      {3, 1, 0, 0, 0, "line 4800 8 1 0 0"},
      {4, 1, 0, 0, 0, "line 9600 8 1 0 0"},
      {5, 1, 0, 0, 0, "line 19200 8 1 0 0"},
      {6, 1, 0, 0, 0, "line 38400 8 1 0 0"},
      // Indexes outside their tables take the factory settings.
      {7, 2, 2, 0, 0, "line 9600 8 1 0 0"},
      {-1, -1, -1, 0, 0, "line 9600 8 1 0 0"},
  };
  for (const row& r : rows) {
    remote_control_conf& rc = getconf_system_ptr()->m_remote_control;
    rc.baudrate = r.baud, rc.data = r.data, rc.stop = r.stop, rc.parity = r.parity, rc.duplex = r.duplex;
    EXPECT_EQ(skbd_set_serial_port(), 1);
    EXPECT_EQ(line_events(), strings({r.line}));
  }
}

TEST_F(SkbdTest, ChecksumCoversBytesOneToLengthMinusTwo) {
  const uint8_t f[9] = {0xA0, 0x05, 0x01, 0x1A, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  // The worked sum is 5 + 1 + 0x1A + 4 * 0xFF = 1052 = 0x41C, whose low byte is 0x1C, so the check
  // is 0xE3. With length 4 only bytes 1 and 2 count, giving 0xFF - 6. With length 2 no byte
  // counts, giving 0xFF.
  EXPECT_EQ(skbd_checksum(f, 9), 0xFF - ((5 + 1 + 0x1A + 4 * 0xFF) & 0xFF));
  EXPECT_EQ(skbd_checksum(f, 4), 0xFF - 6);
  EXPECT_EQ(skbd_checksum(f, 2), 0xFF);
}

// The whole road: bytes typed on the line's far end pass the receive ring,
// the frame assembler and the PTZ receive task to the keyboard.
TEST_F(SkbdTest, FramesFromTheLinesFarEndReachTheController) {
  // This starts the real receive path. The two noise bytes and the frame whose check byte was
  // flipped are dropped, and commands 1, 65 and 80 arrive as MENU, camera 1 and camera 16.
  ptz_init();
  rs485_bytes in = {0x13, 0x37};         // noise
  rs485_bytes bad = rs485_key(5, 1, 2);  // SEARCH with a wrong check byte
  bad[8] ^= 0x40;
  in.insert(in.end(), bad.begin(), bad.end());
  for (int cmd : {1, 65, 80}) {
    const rs485_bytes k = rs485_key(5, 1, cmd);
    in.insert(in.end(), k.begin(), k.end());
  }
  ASSERT_EQ(line_->send(in.data(), in.size()), 0);
  strings got;
  // Messages are collected for up to 2000 rounds of 5 ms, which is about 10 s, or until three have
  // arrived.
  for (int i = 0; i < 2000 && got.size() < 3; ++i) {
    for (const std::string& m : messages()) got.push_back(m);
    if (got.size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(got, strings({"msg_key_menu 0 0 0", "msg_key_num1 0 0 0", "msg_key_num16 0 0 0"}));
}

}  // namespace
