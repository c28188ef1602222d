// The PTZ popup and the PTZ function bar in the screen harness: what they
// send to the camera (a PTZ command recorder in place of the RS-485 line, a
// recording key delay, a save counter), the status words and keyboard state
// items they set, how the focus moves, the screens they open, and their
// pictures, checked by the screen checker (menu_screen_check.py, written
// from the screens' description apart from this code).
#include "menu_ptz_popup.h"

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hal_skbd_testing.h"
#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "menu_ptz_function.h"
#include "menu_ptz_function_testing.h"
#include "menu_ptz_popup_testing.h"
#include "menu_ptz_preset.h"
#include "menu_ptz_preset_testing.h"
#include "test_screen_harness.h"

namespace {

// ---- the recorder ------------------------------------------------------------------

// Events in order: "cmd:speed:mode" for a command, "sleep", "save".
std::vector<std::string> g_events;
// Holds the channel passed to the latest recorded command; it starts at -1 and the fixture never
// resets it, so a test reading it should first make sure a command was sent.
int g_channel_seen = -1;

// Logs each command as code, parameter and mode joined by colons and reports success with 0; for
// example, cmd 19, param 50, mode 0 gives "19:50:0".
int rec_cmd(int channel, int cmd, int param, int mode) {
  g_channel_seen = channel;
  g_events.push_back(std::to_string(cmd) + ":" + std::to_string(param) + ":" + std::to_string(mode));
  return 0;
}
// Logs a "sleep" and returns at once, so a test sees where the pauses fall between repeated
// commands.
void rec_sleep() { g_events.push_back("sleep"); }
// Logs a "save" so the test can see after which command the configuration was written.
int rec_save() {
  g_events.push_back("save");
  return 0;
}
// The three ops tables all write to the same g_events, so a sequence that spans screens shows up
// as one ordered log. For example, the popup opens the preset screen, and the preset screen then
// sends its stop command and saves.
const ptz_popup_ops kPopupRecorder = {rec_cmd, rec_sleep};
const ptz_function_ops kBarRecorder = {rec_cmd, rec_save};
const ptz_preset_ops kPresetRecorder = {rec_cmd, rec_sleep, rec_save};

// Joins the events with single spaces and then clears the log, so each call returns only what
// happened since the previous call. For example, {"19:50:0", "sleep"} becomes "19:50:0 sleep".
// Tests also call it and ignore the result, to drop what opening a screen sent.
std::string events() {
  std::string s;
  for (const std::string& e : g_events) s += (s.empty() ? "" : " ") + e;
  g_events.clear();
  return s;
}

// The single channel under test; the protocol and the function flags are written at this index.
constexpr int kCam = 3;
// Microcontroller command 0x30 as the harness lists it: mode 2 (PTZ view)
// and mode 1.
const char* const kMux30PtzView = "30 01 01";
// Both strings are matched as prefixes of the harness frames by frame_seen.
const char* const kMux30Mode1 = "30 00 01";
// Protocol numbers written into the camera's PTZ configuration. The tables below sort them by
// whether the camera has its own menu and whether it has functions.
constexpr int kTorvale = 1, kPanasonic = 3, kAd = 4, kPelcoD = 7, kPelcoP = 8, kProto12 = 12;

// Each test or table row builds a fresh fixture, so the recorder, the keyboard state, the status
// words and the flags start from known values every time.
struct fixture {
  screen_harness h;
  explicit fixture(int protocol, const screen_harness_options& o = screen_harness_options()) : h(o) {
    g_events.clear();
    ptz_popup_set_ops(&kPopupRecorder);
    ptz_function_set_ops(&kBarRecorder);
    ptz_preset_set_ops(&kPresetRecorder);
    skbd_reset();
    setstat_single_channel(kCam);
    setstat_ptz_cam_menu(0);
    setstat_ptz_active(0);
    setstat_op_mode(OP_MODE_PTZ);
    getconf_camera_ptr()->m_ptz_dev.cams[kCam].protocol = protocol;
    // Clears all three function flags of every camera, so a test sets only the one running
    // function it needs.
    for (int c = 0; c < CONF_CAMS; ++c)
      for (int k = 0; k < 3; ++k) getconf_ptz_flag_ptr()->flag[c][k] = 0;
  }
  // Takes the recorders out and closes the camera's menu state, so nothing from one test reaches
  // the next through these globals.
  ~fixture() {
    ptz_popup_set_ops(nullptr);
    ptz_function_set_ops(nullptr);
    ptz_preset_set_ops(nullptr);
    setstat_ptz_cam_menu(0);
  }
  // The op mode is set before the screen opens. ASSERT_EQ ends only this helper on failure, not
  // the calling test.
  void open_popup() {
    setstat_op_mode(OP_MODE_PTZ_POPUP);
    h.open(get_ptz_popup_menu());
    ASSERT_EQ(h.current(), get_ptz_popup_menu());
  }
  // Same as open_popup for the function bar, with its own op mode.
  void open_bar() {
    setstat_op_mode(OP_MODE_PTZ_FUNCTION);
    h.open(get_ptz_function_menu());
    ASSERT_EQ(h.current(), get_ptz_function_menu());
  }
  // The open screen's action called as the framework does; its result.
  int act(uint32_t id, key_source from = key_source::panel, bool held = false) {
    // Builds the message by hand so the key source goes in p2 and the held flag in p3 (1 or 0).
    // The screen's action is then called directly, which returns the action's result that a key
    // sent through the harness would not show.
    dvr_message m{};
    m.id = id;
    m.p2 = static_cast<uintptr_t>(from);
    m.p3 = held ? 1 : 0;
    return h.current()->action(&m);
  }
  // rfind(prefix, 0) == 0 is a starts-with test, so a frame matches when it begins with a command
  // string such as "30 01 01".
  bool frame_seen(const std::string& prefix) {
    for (const std::string& f : h.frames())
      if (f.rfind(prefix, 0) == 0) return true;
    return false;
  }
  // An exact match on the recorded live-view call text, such as "restore_live_screen()".
  bool live_call(const std::string& call) {
    for (const std::string& c : h.live_calls())
      if (c == call) return true;
    return false;
  }
};

// ---- the popup -------------------------------------------------------------------------

TEST(ptz_popup, OpeningPlacesTheCellsAndTellsTheKeyboard) {
  // For 800x600 the rows imply a left offset of 40, a top offset of 30 and a usable width of 720.
  // Exit is then 720 - 516 = 204, and y is 600 - 90 - 30 = 480.
  struct row {
    int width, height;
    int x0, exit_width;
  };
  // x0 = L + 112 (L + 42 narrow), y = H - 90 - T, Exit = W - 516 (W - 396 narrow).
  const row rows[] = {{720, 480, 112, 204}, {640, 480, 42, 244}, {800, 600, 40 + 112, 204}};
  // At 640 the narrow layout applies: x0 = 0 + 42 and Exit = 640 - 396 = 244.
  for (const row& r : rows) {
    screen_harness_options o;
    o.width = r.width;
    o.height = r.height;
    fixture f(kTorvale, o);
    f.open_popup();
    const ptz_popup_view v = ptz_popup_inspect();
    EXPECT_EQ(v.cur_col, 0);
    EXPECT_EQ(v.cell_x[0], r.x0) << r.width;
    // The offsets 170 and 320 follow from the cell widths of 170 for Preset and 150 for Camera
    // Menu, which the Pictures test draws.
    EXPECT_EQ(v.cell_x[1], r.x0 + 170);
    EXPECT_EQ(v.cell_x[2], r.x0 + 320);
    EXPECT_EQ(v.y, r.height - 90 - (r.height == 600 ? 30 : 0));
    EXPECT_EQ(v.exit_width, r.exit_width);
    // Opening the popup sets the keyboard's popup state item to 1; closing it to the live view
    // sets it back to 0.
    EXPECT_EQ(skbd_last_state(SKBD_ITEM_PTZ_POPUP), 1);
  }
}

TEST(ptz_popup, TheFocusSkipsCameraMenuOnlyWhenTheCameraHasNone) {
  struct row {
    int protocol;
    int usable;
  };
  // Only Torvale, Panasonic and protocol 12 have a camera menu. Pelco D, Pelco P, AD and protocol
  // 0 make the focus skip it.
  const row rows[] = {{kTorvale, 1}, {kPanasonic, 1}, {kProto12, 1}, {kPelcoD, 0}, {kPelcoP, 0}, {kAd, 0}, {0, 0}};
  for (const row& r : rows) {
    fixture f(r.protocol);
    f.open_popup();
    EXPECT_EQ(ptz_popup_inspect().cam_menu_usable, r.usable) << r.protocol;
    // RIGHT walk from Preset, then LEFT walk back.
    const std::vector<int> right = r.usable ? std::vector<int>{1, 2, 0} : std::vector<int>{2, 0};
    for (int want : right) {
      f.h.key(msg_key_right);
      EXPECT_EQ(ptz_popup_inspect().cur_col, want) << "protocol " << r.protocol;
    }
    // The walk starts again from Preset, so the first LEFT wraps to Exit (2).
    const std::vector<int> left = r.usable ? std::vector<int>{2, 1, 0} : std::vector<int>{2, 0};
    for (int want : left) {
      f.h.key(msg_key_left);
      EXPECT_EQ(ptz_popup_inspect().cur_col, want) << "protocol " << r.protocol;
    }
    EXPECT_EQ(events(), "") << "moving the focus sends nothing";
  }
}

// Keys with the camera's menu open or closed: the commands (code:speed:mode),
// the 30 ms pauses and the action's result.
TEST(ptz_popup, KeysTable) {
  // sent is the expected event string and result is the action's return value; 1 means the key was
  // swallowed.
  struct row {
    bool menu_open;
    uint32_t key;
    key_source from;
    bool held;
    const char* sent;
    int result;
  };
  const key_source P = key_source::panel, R = key_source::remote;
  // A panel key sends its command once. A remote key sends it three times with a sleep between
  // each. The held flag becomes mode 1. Panel ZOOM and FREEZE send the TELE (9) and WIDE (10)
  // codes. Remote ZOOM, FREEZE and MENU send nothing and return 1.
  const row rows[] = {
      // camera menu open: arrows, ENTER, zoom to the camera's menu
      {true, msg_key_up, P, false, "19:50:0", 0},
      {true, msg_key_up, R, false, "19:50:0 sleep 19:50:0 sleep 19:50:0", 0},
      {true, msg_key_down, R, true, "20:50:1 sleep 20:50:1 sleep 20:50:1", 0},
      {true, msg_key_left, P, true, "21:50:1", 0},
      {true, msg_key_right, R, false, "22:50:0 sleep 22:50:0 sleep 22:50:0", 0},
      {true, msg_key_enter, P, false, "23:50:0", 0},
      {true, msg_key_enter, R, false, "23:50:0", 0},
      {true, msg_key_tele, P, false, "9:50:0", 0},
      {true, msg_key_wide, R, false, "10:50:0 sleep 10:50:0 sleep 10:50:0", 0},
      {true, msg_key_zoom, P, false, "9:50:0", 0},
      {true, msg_key_freeze, P, true, "10:50:1", 0},
      // second-source FREEZE, MENU, ZOOM are swallowed
      {true, msg_key_zoom, R, false, "", 1},
      {true, msg_key_freeze, R, false, "", 1},
      {true, msg_key_menu, R, false, "", 1},
      {true, msg_key_view, P, false, "", 0},
      {true, msg_key_ptz, P, false, "", 0},
      // camera menu closed: zoom moves nothing, UP/DOWN unused
      {false, msg_key_tele, P, false, "", 0},
      {false, msg_key_wide, R, false, "", 0},
      {false, msg_key_zoom, P, false, "", 0},
      {false, msg_key_freeze, P, false, "", 0},
      {false, msg_key_up, R, false, "", 0},
      {false, msg_key_down, P, false, "", 0},
      {false, msg_key_left, P, false, "", 1},
      {false, msg_key_right, R, false, "", 1},
      {false, msg_key_zoom, R, false, "", 1},
      {false, msg_key_view, P, false, "", 0},
  };
  // The camera-menu status is set after the popup has opened, and events() drops anything opening
  // sent, so only the key's own commands are compared.
  for (const row& r : rows) {
    fixture f(kTorvale);
    f.open_popup();
    if (r.menu_open) setstat_ptz_cam_menu(1);
    events();
    // act is used rather than h.key because the table also checks the returned result.
    const int result = f.act(r.key, r.from, r.held);
    EXPECT_EQ(events(), r.sent) << "key " << r.key << " from " << int(r.from) << " open " << r.menu_open;
    EXPECT_EQ(result, r.result) << "key " << r.key << " from " << int(r.from) << " open " << r.menu_open;
    // No key in the table leaves the popup.
    EXPECT_EQ(f.h.current(), get_ptz_popup_menu());
  }
}

TEST(ptz_popup, CameraMenuOpensAndPresetClosesIt) {
  // Panasonic has a camera menu, so one RIGHT lands on Camera Menu and ENTER sends code 25 at
  // speed 50.
  fixture f(kPanasonic);
  f.open_popup();
  f.h.frames();
  f.h.key(msg_key_right);
  f.h.key(msg_key_enter);
  EXPECT_EQ(events(), "25:50:0");
  EXPECT_EQ(getstat_ptz_cam_menu(), 1);
  EXPECT_EQ(getstat_ptr()->ptz_active, 1);
  EXPECT_TRUE(f.frame_seen(kMux30PtzView)) << "the microcontroller shows the PTZ view";
  EXPECT_EQ(f.h.current(), get_ptz_popup_menu()) << "the popup stays, cleared";

  // PRESET (or the panel's MENU) ends the camera's menu and shows the popup again.
  const uint32_t keys[] = {msg_key_preset, msg_key_menu};
  // PRESET and the panel MENU are each tried from a re-entered camera-menu state on the same
  // fixture. Each sends code 26 once, clears both status words and reopens the popup on Preset
  // with no earlier screen.
  for (uint32_t key : keys) {
    setstat_ptz_cam_menu(1);
    setstat_ptz_active(1);
    f.h.frames();
    f.h.key(key);
    EXPECT_EQ(events(), "26:0:0") << key;
    EXPECT_EQ(getstat_ptz_cam_menu(), 0);
    EXPECT_EQ(getstat_ptr()->ptz_active, 0);
    EXPECT_EQ(f.h.current(), get_ptz_popup_menu());
    EXPECT_EQ(get_ptz_popup_menu()->prev, nullptr) << "every screen closed, then the popup reopened";
    EXPECT_EQ(ptz_popup_inspect().cur_col, 0);
    EXPECT_TRUE(f.frame_seen(kMux30Mode1)) << "op mode 7: mode 1";
  }
}

TEST(ptz_popup, ExitAndPresetKeyCloseToTheLiveView) {
  // way 0 reaches Exit with one RIGHT, because Pelco D skips Camera Menu. way 1 uses PRESET and
  // way 2 uses MENU. All three end in the live view with PTZ active and send no command.
  for (int way = 0; way < 3; ++way) {
    fixture f(kPelcoD);
    f.open_popup();
    f.h.live_calls();
    f.h.frames();
    if (way == 0) {
      f.h.key(msg_key_right);  // Exit (Camera Menu skipped)
      f.h.key(msg_key_enter);
    } else {
      f.h.key(way == 1 ? msg_key_preset : msg_key_menu);
    }
    EXPECT_EQ(f.h.current(), nullptr) << way;
    EXPECT_EQ(getstat_ptr()->ptz_active, 1);
    EXPECT_EQ(skbd_last_state(SKBD_ITEM_PTZ_POPUP), 0);
    EXPECT_TRUE(f.frame_seen(kMux30PtzView));
    EXPECT_TRUE(f.live_call("restore_live_screen()"));
    EXPECT_EQ(events(), "");
  }
}

TEST(ptz_popup, PresetOpensThePresetScreenOfTheCamera) {
  fixture f(kPelcoD);
  // Marks the camera's second function as running, so the preset screen's opening has something to
  // stop.
  getconf_ptz_flag_ptr()->flag[kCam][1] = 1;
  f.open_popup();
  f.h.live_calls();
  f.h.key(msg_key_enter);
  EXPECT_TRUE(f.live_call("cancel_live_modes()"));
  EXPECT_EQ(f.h.current(), get_ptz_preset_menu());
  EXPECT_EQ(ptz_preset_inspect().camera, kCam);
  // Stop code 30 belongs to the second function (flag index 1). It is followed by a save, and the
  // popup itself sends nothing before it.
  EXPECT_EQ(events(), "30:0:0 save") << "the running function ended by the preset screen";
  // The preset screen's Exit comes back to the popup.
  f.h.key(msg_key_preset);
  EXPECT_EQ(f.h.current(), get_ptz_popup_menu());
}

TEST(ptz_popup, NoCurrentChannelSendsNothing) {
  fixture f(kTorvale);
  f.open_popup();
  // With no channel set, the remote UP returns 0 but sends nothing, PRESET sends no 26, and ENTER
  // on Preset leaves the popup open.
  setstat_single_channel(-1);
  setstat_ptz_cam_menu(1);
  events();
  EXPECT_EQ(f.act(msg_key_up, key_source::remote), 0);
  f.h.key(msg_key_preset);
  EXPECT_EQ(events(), "");
  f.h.key(msg_key_enter);  // Preset: the preset screen refuses a bad channel
  EXPECT_EQ(f.h.current(), get_ptz_popup_menu());
  // Puts the channel back, though the next fixture sets it again anyway.
  setstat_single_channel(kCam);
}

// ---- the function bar ---------------------------------------------------------------------

TEST(ptz_function, OpeningPlacesTheItemsAndTellsTheKeyboard) {
  struct row {
    int width, height, x0;
  };
  // Bar item 0 starts at L + 72 (L + 32 when narrow): 72 at 720, 32 at 640, and 40 + 72 = 112 at
  // 800x600.
  const row rows[] = {{720, 480, 72}, {640, 480, 32}, {800, 600, 40 + 72}};
  for (const row& r : rows) {
    screen_harness_options o;
    o.width = r.width;
    o.height = r.height;
    fixture f(kPelcoD, o);
    // Setting flag 2 before opening shows that the bar copies the camera's flags into its own
    // view.
    getconf_ptz_flag_ptr()->flag[kCam][2] = 1;
    f.open_bar();
    const ptz_function_view v = ptz_function_inspect();
    EXPECT_EQ(v.cur_col, 0);
    // The offsets follow the item widths 80, 140, 140, 140 and 70 used in the Pictures test.
    const int dx[5] = {0, 80, 220, 360, 500};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(v.item_x[i], r.x0 + dx[i]) << r.width << " item " << i;
    EXPECT_EQ(v.y, r.height - 90 - (r.height == 600 ? 30 : 0));
    EXPECT_EQ(v.flags[2], 1);
    EXPECT_EQ(skbd_last_state(SKBD_ITEM_PTZ_FUNCTION), 1);
    EXPECT_EQ(events(), "") << "opening sends nothing";
  }
}

TEST(ptz_function, FocusWalksAllItemsOnlyWithFunctions) {
  struct row {
    int protocol;
    bool with;
  };
  // Only the four protocols with functions let the focus stop on items 1 to 3. AD, protocol 12 and
  // 0 jump between Preset (0) and Exit (4).
  const row rows[] = {{kTorvale, true}, {kPanasonic, true}, {kPelcoD, true}, {kPelcoP, true},
                      {kAd, false},     {kProto12, false},  {0, false}};
  for (const row& r : rows) {
    fixture f(r.protocol);
    f.open_bar();
    const std::vector<int> right = r.with ? std::vector<int>{1, 2, 3, 4, 0} : std::vector<int>{4, 0};
    for (int want : right) {
      f.h.key(msg_key_right);
      EXPECT_EQ(ptz_function_inspect().cur_col, want) << r.protocol;
    }
    const std::vector<int> left = r.with ? std::vector<int>{4, 3, 2, 1, 0} : std::vector<int>{4, 0};
    for (int want : left) {
      f.h.key(msg_key_left);
      EXPECT_EQ(ptz_function_inspect().cur_col, want) << r.protocol;
    }
    EXPECT_EQ(events(), "");
  }
}

TEST(ptz_function, StartingOneFunctionClearsTheOtherWithoutItsStop) {
  fixture f(kPelcoD);
  // The first function is running; two RIGHTs focus item 2, which is flag index 1.
  getconf_ptz_flag_ptr()->flag[kCam][0] = 1;
  f.open_bar();
  f.h.key(msg_key_right);
  f.h.key(msg_key_right);
  f.h.key(msg_key_enter);
  // Column c controls flag c - 1. It starts with code 25 + 2c and stops with 26 + 2c, so column 2
  // starts with 29 and column 1's stop would have been 28.
  EXPECT_EQ(events(), "29:0:0 save") << "no 28 for the function the camera ends itself";
  const int want[3] = {0, 1, 0};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(getconf_ptz_flag_ptr()->flag[kCam][k], want[k]) << k;
    EXPECT_EQ(ptz_function_inspect().flags[k], want[k]) << k;
  }
}

TEST(ptz_function, EnterTwiceStartsAndStopsAndSavesEachTime) {
  fixture f(kTorvale);
  f.open_bar();
  // Three RIGHTs focus column 3 (flag index 2): start 31, and a second ENTER sends stop 32.
  for (int i = 0; i < 3; ++i) f.h.key(msg_key_right);
  f.h.key(msg_key_enter);
  EXPECT_EQ(events(), "31:0:0 save");
  EXPECT_EQ(getconf_ptz_flag_ptr()->flag[kCam][2], 1);
  f.h.key(msg_key_enter, key_source::panel, true);
  // This stop keeps the held flag as mode 1, unlike the first function's stop in the next test.
  EXPECT_EQ(events(), "32:0:1 save") << "the held flag passed on";
  for (int k = 0; k < 3; ++k) EXPECT_EQ(getconf_ptz_flag_ptr()->flag[kCam][k], 0);
  EXPECT_EQ(g_channel_seen, kCam);
}

TEST(ptz_function, FirstFunctionStopsWithModeZero) {
  fixture f(kPanasonic);
  // With flag 0 already set, ENTER on column 1 stops it with 28 in mode 0 even though the key is
  // held. The following start (27) carries the held flag as mode 1.
  getconf_ptz_flag_ptr()->flag[kCam][0] = 1;
  f.open_bar();
  f.h.key(msg_key_right);
  f.h.key(msg_key_enter, key_source::panel, true);
  EXPECT_EQ(events(), "28:0:0 save");
  f.h.key(msg_key_enter, key_source::panel, true);
  EXPECT_EQ(events(), "27:0:1 save");
}

TEST(ptz_function, WithoutFunctionsEnterDoesNothingAndOtherCamerasAreKept) {
  fixture f(kAd);
  // A flag on the next camera checks that work on kCam leaves other cameras' flags alone.
  getconf_ptz_flag_ptr()->flag[kCam + 1][1] = 1;  // another camera's running function
  f.open_bar();
  // Items 1-3 cannot be focused; ENTER on them through the table would do nothing either.
  f.h.key(msg_key_up);
  f.h.key(msg_key_down);
  EXPECT_EQ(ptz_function_inspect().cur_col, 0);
  EXPECT_EQ(events(), "");
  EXPECT_EQ(getconf_ptz_flag_ptr()->flag[kCam + 1][1], 1);
}

TEST(ptz_function, LeavingKeysAndTheExitItem) {
  struct row {
    uint32_t key;
    key_source from;
    bool leaves;
  };
  // VIEW leaves the bar from either source, but SEARCH leaves only from the panel. TELE and PRESET
  // keep the bar open.
  const row rows[] = {{msg_key_view, key_source::panel, true},   {msg_key_view, key_source::remote, true},
                      {msg_key_search, key_source::panel, true}, {msg_key_search, key_source::remote, false},
                      {msg_key_tele, key_source::panel, false},  {msg_key_preset, key_source::panel, false}};
  for (const row& r : rows) {
    fixture f(kPelcoD);
    f.open_bar();
    f.h.live_calls();
    f.h.frames();
    f.h.key(r.key, r.from);
    EXPECT_EQ(f.h.current() == nullptr, r.leaves) << r.key << " " << int(r.from);
    if (r.leaves) {
      EXPECT_TRUE(f.live_call("restore_live_screen()"));
      EXPECT_EQ(getstat_ptr()->ptz_active, 1);
      EXPECT_EQ(skbd_last_state(SKBD_ITEM_PTZ_FUNCTION), 0);
      EXPECT_TRUE(f.frame_seen(kMux30PtzView));
    }
  }
  fixture f(kPelcoD);
  f.open_bar();
  f.h.live_calls();
  // From Preset, LEFT wraps to Exit (column 4).
  f.h.key(msg_key_left);  // Exit
  f.h.key(msg_key_enter);
  EXPECT_EQ(f.h.current(), nullptr);
  EXPECT_TRUE(f.live_call("restore_live_screen()"));
  EXPECT_EQ(skbd_last_state(SKBD_ITEM_PTZ_FUNCTION), 0);
}

TEST(ptz_function, PresetOpensThePositionListAndItsExitComesBack) {
  fixture f(kPelcoD);
  // The first function is running when the position list opens, so the list stops it with 28 and
  // saves.
  getconf_ptz_flag_ptr()->flag[kCam][0] = 1;
  f.open_bar();
  f.h.live_calls();
  f.h.key(msg_key_enter);
  EXPECT_TRUE(f.live_call("cancel_live_modes()"));
  EXPECT_EQ(f.h.current(), get_ptz_position_menu());
  EXPECT_EQ(events(), "28:0:0 save") << "the position list ends the running function";
  EXPECT_EQ(getconf_ptz_flag_ptr()->flag[kCam][0], 0);
  // Exit of the list (focused with no named preset: Prev -> Exit by LEFT).
  f.h.key(msg_key_left);
  f.h.key(msg_key_enter);
  EXPECT_EQ(f.h.current(), get_ptz_function_menu());
  // On return the bar reads the camera's flags again, so the stopped function shows as off.
  EXPECT_EQ(ptz_function_inspect().flags[0], 0) << "the bar's copy taken again";
}

// ---- pictures -------------------------------------------------------------------------

test_json cell(int x, int y, int width, const std::string& text, bool focused, int text_state = -1) {
  // Every expected cell has row 0, margin 0 and state 0x10. text_state defaults to -1, and the
  // popup passes 0 for Camera Menu when the camera has no menu.
  return test_json::object().set("cell", test_json::object()
                                             .set("x", x)
                                             .set("y", y)
                                             .set("row", 0)
                                             .set("margin", 0)
                                             .set("width", width)
                                             .set("state", 0x10)
                                             .set("text", text)
                                             .set("text_state", text_state)
                                             .set("focused", focused));
}
test_json cached(int n, int x, int y) {
  // An expected cached picture, numbered n, drawn at (x, y).
  return test_json::object().set("cached", n).set("at", test_json::array({x, y}));
}

TEST(ptz_popup, Pictures) {
  // The checker runs in python3, so without it the picture tests are skipped rather than failed.
  if (!screen_harness::checker_available()) GTEST_SKIP() << "no python3 for the screen checker";
  struct row {
    int width, height, protocol;
  };
  const row rows[] = {{720, 480, kPelcoD}, {640, 480, kTorvale}, {800, 600, kAd}};
  for (const row& r : rows) {
    screen_harness_options o;
    o.width = r.width;
    o.height = r.height;
    fixture f(r.protocol, o);
    f.open_popup();
    // The layout is narrow only when the usable width is under 720; of these rows, only 640x480 is
    // narrow.
    const bool narrow = f.h.usable_width() < 720;
    const int x0 = f.h.left() + (narrow ? 42 : 112);
    const int y = f.h.height() - 90 - f.h.top();
    const int exit_w = f.h.usable_width() - (narrow ? 396 : 516);
    // Only the Torvale row has a camera menu; Pelco D and AD get text_state 0 on Camera Menu.
    const bool usable = r.protocol == kTorvale;
    test_json els = test_json::array();
    els.push(cell(x0, y, 170, "        Preset", true));
    els.push(cell(x0 + 170, y, 150, "  Camera Menu", false, usable ? -1 : 0));
    els.push(cell(x0 + 320, y, exit_w, "          Exit", false));
    const std::string name = "ptz_popup_" + std::to_string(r.width) + "_" + std::to_string(r.protocol);
    f.h.expect(f.h.shot(name), test_json::object().set("base", "unknown").set("elements", els));
    // Focus moved: the old cell plain, the new one focused.
    f.h.key(msg_key_left);
    els = test_json::array();
    els.push(cell(x0, y, 170, "        Preset", false));
    els.push(cell(x0 + 320, y, exit_w, "          Exit", true));
    f.h.expect(f.h.shot(name + "_exit"), test_json::object().set("base", "unknown").set("elements", els));
    EXPECT_TRUE(f.h.check()) << name;
  }
}

TEST(ptz_function, Pictures) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "no python3 for the screen checker";
  struct row {
    int width, height, protocol;
    const char* texts[3];
  };
  const row rows[] = {{720, 480, kPelcoD, {"Auto Scan", "Frame Scan", "  Pattern"}},
                      {640, 480, kPanasonic, {" Auto Pan", "Sequence", "    Sort"}},
                      {800, 600, kTorvale, {" Auto Pan", "    Scan", "  Pattern"}},
                      {720, 480, kAd, {"  None", "  None", "  None"}}};
  for (const row& r : rows) {
    screen_harness_options o;
    o.width = r.width;
    o.height = r.height;
    fixture f(r.protocol, o);
    // Flag 1 is set, so item 2 draws its mark as picture 81 while the others draw 80.
    getconf_ptz_flag_ptr()->flag[kCam][1] = 1;
    f.open_bar();
    // The same x0 rule as the bar's opening test: 72, or 32 when narrow.
    const int x0 = f.h.left() + (f.h.usable_width() < 720 ? 32 : 72);
    const int y = f.h.height() - 90 - f.h.top();
    const int dx[5] = {0, 80, 220, 360, 500};
    const int w[5] = {80, 140, 140, 140, 70};
    test_json els = test_json::array();
    els.push(cell(x0, y, w[0], " Preset", true));
    for (int i = 1; i <= 3; ++i) {
      els.push(cell(x0 + dx[i], y, w[i], r.texts[i - 1], false));
      // Each item's mark sits 110 to the right of the item and 7 below its top; i == 2 is the item
      // tied to the flag set above.
      els.push(cached(i == 2 ? 81 : 80, x0 + dx[i] + 110, y + 7));
    }
    els.push(cell(x0 + dx[4], y, w[4], "Exit", false));
    const std::string name = "ptz_function_" + std::to_string(r.width) + "_" + std::to_string(r.protocol);
    f.h.expect(f.h.shot(name), test_json::object().set("base", "unknown").set("elements", els));
    // AD has no functions, so ENTER there would change nothing and the second shot is skipped.
    if (r.protocol != kAd) {
      // Item 1 started: its mark on, item 2's off.
      f.h.key(msg_key_right);
      f.h.key(msg_key_enter);
      els = test_json::array();
      els.push(cell(x0, y, w[0], " Preset", false));
      els.push(cached(81, x0 + dx[1] + 110, y + 7));
      els.push(cached(80, x0 + dx[2] + 110, y + 7));
      els.push(cached(80, x0 + dx[3] + 110, y + 7));
      f.h.expect(f.h.shot(name + "_on"), test_json::object().set("base", "unknown").set("elements", els));
    }
    EXPECT_TRUE(f.h.check()) << name;
  }
}

}  // namespace
