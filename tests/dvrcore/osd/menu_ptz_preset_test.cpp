// The PTZ preset screen and the position list in the screen harness: what
// they send to the camera (a PTZ command recorder in place of the RS-485
// line, a counting sleeper, a save counter), what they store in the preset
// names, how the focus moves, and their pictures, checked by the screen
// checker (menu_screen_check.py, a model written from the screens'
// description apart from this code).
#include "menu_ptz_preset.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "menu_ptz_function.h"
#include "menu_ptz_preset_testing.h"
#include "menu_virt_kbd.h"
#include "menu_virt_kbd_testing.h"
#include "mid_osg_draw.h"
#include "test_screen_harness.h"

namespace {

// ---- the recorder ------------------------------------------------------------------

struct sent {
  // One PTZ command as the command hook received it: camera, command number, parameter and the
  // held-key mode.
  int channel, cmd, param, mode;
  // Field-by-field equality, so that EXPECT_EQ can compare whole vectors of commands.
  bool operator==(const sent& o) const {
    return channel == o.channel && cmd == o.cmd && param == o.param && mode == o.mode;
  }
};
// Prints a command as {channel, cmd, param, mode}, so gtest can show which entry differs when a
// comparison fails.
std::ostream& operator<<(std::ostream& os, const sent& s) {
  return os << "{" << s.channel << ", " << s.cmd << ", " << s.param << ", " << s.mode << "}";
}

// One entry per event in order: a command, "sleep" (a key delay) or "save".
struct event {
  std::string kind;  // "cmd", "sleep", "save"
  // Filled only for "cmd" events; sleeps and saves leave it value-initialised to zeros.
  sent cmd;
  bool page_shown;  // the OSD was in menu mode (a screen drawn) when it happened
};
// The one event log all three hooks append to. The fixture constructor clears it, and tests clear
// it again just before the step they check.
std::vector<event> g_events_ptz_preset;

// Command hook: logs the call with whether a screen is drawn at that moment, and always reports
// success (0).
int rec_cmd_ptz_preset(int channel, int cmd, int param, int mode) {
  g_events_ptz_preset.push_back({"cmd", {channel, cmd, param, mode}, osg_is_menu_mode()});
  return 0;
}
void rec_sleep_ptz_preset() { g_events_ptz_preset.push_back({"sleep", {}, osg_is_menu_mode()}); }
int rec_save_ptz_preset() {
  g_events_ptz_preset.push_back({"save", {}, osg_is_menu_mode()});
  return 0;
}
// The operations table handed to ptz_preset_set_ops, with its hooks in the order command, sleep,
// save.
const ptz_preset_ops kRecorder = {rec_cmd_ptz_preset, rec_sleep_ptz_preset, rec_save_ptz_preset};

// Only the commands, in the order they were sent, with sleeps and saves dropped.
std::vector<sent> commands() {
  std::vector<sent> out;
  for (const event& e : g_events_ptz_preset)
    if (e.kind == "cmd") out.push_back(e.cmd);
  return out;
}
int saves() {
  int n = 0;
  // A bool adds as 0 or 1, so this counts the "save" entries.
  for (const event& e : g_events_ptz_preset) n += e.kind == "save";
  return n;
}
// The whole log as one space-separated string, commands by number. For example, a save followed by
// command 15 gives "save 15".
std::string kinds() {
  std::string s;
  for (const event& e : g_events_ptz_preset)
    s += (s.empty() ? "" : " ") + (e.kind == "cmd" ? std::to_string(e.cmd.cmd) : e.kind);
  return s;
}

// The camera every test works on; its names and flags are reset by the fixture.
constexpr int kCamPtzPreset = 5;

// A harness with the recorder in place, camera kCam current, its names and
// flags as given.
struct ptz_fixture {
  screen_harness h;
  // The order matters. The log is emptied and the recorder installed before anything can send.
  // Camera 5 is made current and the video standard word is set from the options. Then every
  // preset name and the three function flags of camera 5 are zeroed, so each test starts unnamed
  // and idle.
  explicit ptz_fixture(const screen_harness_options& o = screen_harness_options()) : h(o) {
    g_events_ptz_preset.clear();
    ptz_preset_set_ops(&kRecorder);
    setstat_single_channel(kCamPtzPreset);
    getconf_system_ptr()->video_std = o.standard;
    // Clears all preset names of the camera at once, so no preset counts as named.
    std::memset(getconf_preset_ptr()->name[kCamPtzPreset], 0, sizeof getconf_preset_ptr()->name[kCamPtzPreset]);
    for (int k = 0; k < 3; ++k) getconf_ptz_flag_ptr()->flag[kCamPtzPreset][k] = 0;
  }
  // Uninstalls the recorder, so no later code calls into an event log that belongs to a finished
  // test.
  ~ptz_fixture() { ptz_preset_set_ops(nullptr); }
  // Preset numbers are 1-based, so preset n lives at index n - 1.
  void name(int n, const char* s) { std::strcpy(getconf_preset_ptr()->name[kCamPtzPreset][n - 1], s); }
  const char* conf_name(int n) { return getconf_preset_ptr()->name[kCamPtzPreset][n - 1]; }
  ptz_preset_view pre() { return ptz_preset_inspect(); }
  ptz_preset_view pos() { return ptz_position_inspect(); }
  void open_preset() {
    // An ASSERT here returns only from this helper; the calling test goes on.
    ASSERT_EQ(ptz_preset_open(), 0);
    ASSERT_EQ(h.current(), get_ptz_preset_menu());
  }
  void open_position() {
    ASSERT_EQ(ptz_position_open(), 0);
    ASSERT_EQ(h.current(), get_ptz_position_menu());
  }
  // Preset screen: focus to preset row r (1-8) of the page shown, column 1.
  void to_row(int r) {
    while (pre().cur_row != r) h.key(pre().cur_row < r ? msg_key_down : msg_key_up);
  }
  // Preset screen: to button b (0 Prev, 1 Next, 2 Exit).
  void to_button(int b) {
    // Row 9 is the button row. Once there, only RIGHT is needed to reach button b.
    if (pre().cur_row != 9) {
      if (pre().cur_col == 2) h.key(msg_key_left);  // from Del, UP on row 1 would reach the header
      to_row(1);
      // UP from row 1 in the name column reaches the buttons on Prev (column 0), as the arrow-key
      // test shows.
      h.key(msg_key_up);
    }
    while (pre().cur_col != b) h.key(msg_key_right);
  }
};

// ---- opening ------------------------------------------------------------------------

TEST(ptz_preset, OpeningStopsTheRunningFunctionsAndSavesBeforeTheList) {
  // Flags by their rows of the function screen; each set one ends with its
  // command (28, 30, 32, speed 0, single press), then one save either way.
  struct row {
    int flags[3];
    const char* events;
  };
  // Each set flag gives its own command, and opening always saves once, even with no flag set. For
  // example, flags {0, 1, 1} give "30 32 save".
  const row rows[] = {
      {{1, 0, 0}, "28 save"}, {{0, 1, 1}, "30 32 save"}, {{1, 1, 1}, "28 30 32 save"}, {{0, 0, 0}, "save"}};
  for (const row& r : rows) {
    // Screen 0 is the preset screen and screen 1 the position list; both must behave alike on
    // opening.
    for (int screen = 0; screen < 2; ++screen) {
      ptz_fixture f;
      // Set after the fixture has zeroed the flags, so opening sees exactly these flags.
      for (int k = 0; k < 3; ++k) getconf_ptz_flag_ptr()->flag[kCamPtzPreset][k] = r.flags[k];
      if (screen == 0)
        f.open_preset();
      else
        f.open_position();
      EXPECT_EQ(kinds(), r.events) << "screen " << screen;
      // Every stop and the save must come before anything is drawn.
      for (const event& e : g_events_ptz_preset) EXPECT_FALSE(e.page_shown) << "before the first drawing: " << e.kind;
      EXPECT_TRUE(osg_is_menu_mode());
      // Opening leaves all three flags cleared.
      for (int k = 0; k < 3; ++k) EXPECT_EQ(getconf_ptz_flag_ptr()->flag[kCamPtzPreset][k], 0);
      for (const sent& s : commands()) {
        EXPECT_EQ(s.channel, kCamPtzPreset);
        EXPECT_EQ(s.param, 0);
        EXPECT_EQ(s.mode, 0);
      }
    }
  }
}

TEST(ptz_preset, OpeningShowsTheCameraAndLeavingGivesTheSplitBack) {
  ptz_fixture f;
  f.h.frames();
  f.open_preset();
  const std::vector<std::string> on = f.h.frames();
  f.to_button(2);
  f.h.key(msg_key_enter);
  EXPECT_EQ(f.h.current(), nullptr);
  const std::vector<std::string> off = f.h.frames();
  // rfind(prefix, 0) == 0 tests whether a frame starts with the prefix.
  auto has = [](const std::vector<std::string>& v, const std::string& prefix) {
    for (const std::string& s : v)
      if (s.rfind(prefix, 0) == 0) return true;
    return false;
  };
  // Frames starting "21 " and "30 " are the harness's records of the camera and PTZ view calls.
  EXPECT_TRUE(has(on, "21 ")) << "the camera shown for PTZ work";
  EXPECT_TRUE(has(off, "21 ")) << "the camera's video given back";
  EXPECT_TRUE(has(off, "30 ")) << "the PTZ view ended";
}

TEST(ptz_preset, ACurrentChannelOutsideTheCamerasOpensNothing) {
  // A channel below zero or from 16 up is refused by both screens. Nothing opens and nothing is
  // saved or sent.
  for (int ch : {-1, 16, 99}) {
    ptz_fixture f;
    setstat_single_channel(ch);
    EXPECT_EQ(ptz_preset_open(), -1) << ch;
    EXPECT_EQ(ptz_position_open(), -1) << ch;
    EXPECT_EQ(f.h.current(), nullptr) << ch;
    EXPECT_TRUE(g_events_ptz_preset.empty()) << ch;
  }
}

// ---- names ----------------------------------------------------------------------------

// Types `text` on the open keyboard (capitals page, keys by position).
void type(screen_harness& h, const std::string& text) {
  // Keys by position, twelve to a keyboard row. For example, 'G' is index 6 (key row 0, column 6)
  // and '1' is index 26 (key row 2, column 2).
  static const std::string kCapitals = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890";
  for (char c : text) {
    const int index = int(kCapitals.find(c));
    // A character missing from the string gives a negative index and stops the typing here.
    ASSERT_GE(index, 0) << c;
    while (virt_kbd_inspect().row != VIRT_KBD_ROW_KEYS + index / 12) h.key(msg_key_down);
    while (virt_kbd_inspect().column != index % 12) h.key(msg_key_right);
    h.key(msg_key_enter);
  }
}
// Column 0 on the OK row is OK and column 1 is Cancel.
void press_ok_or_cancel(screen_harness& h, int column) {
  while (virt_kbd_inspect().row != VIRT_KBD_ROW_OK) h.key(msg_key_down);
  while (virt_kbd_inspect().column != column) h.key(msg_key_right);
  h.key(msg_key_enter);
}

TEST(ptz_preset, NamingAPresetWithOkStoresItAndSetsThePresetOnTheCamera) {
  ptz_fixture f;
  f.open_preset();
  // Drops the opening's save, so only what naming causes is counted.
  g_events_ptz_preset.clear();
  f.to_row(5);
  // ENTER on a name cell opens the on-screen keyboard.
  f.h.key(msg_key_enter);
  ASSERT_EQ(f.h.current(), get_virt_kbd_menu());
  // The keyboard is limited to the length a preset name can hold.
  EXPECT_EQ(virt_kbd_inspect().max_len, PTZ_PRESET_NAME_MAX);
  type(f.h, "GATE1");
  press_ok_or_cancel(f.h, 0);
  ASSERT_EQ(f.h.current(), get_ptz_preset_menu());
  EXPECT_STREQ(f.conf_name(5), "GATE1");
  EXPECT_STREQ(ptz_preset_working_name(kCamPtzPreset, 5), "GATE1");
  EXPECT_EQ(kinds(), "save 15") << "saved before the camera is told";
  // Command 15 with the preset number (5) as its parameter.
  EXPECT_EQ(commands(), (std::vector<sent>{{kCamPtzPreset, 15, 5, 0}}));

  // On page 2, row 3 is preset 19; a name of the full 15 characters.
  g_events_ptz_preset.clear();
  f.to_button(1);
  f.h.key(msg_key_enter);
  // Two presses of Next go from page 0 to page 2, and the focus stays on Next.
  f.h.key(msg_key_enter);
  EXPECT_EQ(f.pre().page, 2);
  f.h.key(msg_key_down);
  // Preset number = page * 8 + row, so row 3 of page 2 is 2 * 8 + 3 = 19.
  f.to_row(3);
  f.h.key(msg_key_enter);
  type(f.h, "ABCDEFGHIJKLMNO");
  press_ok_or_cancel(f.h, 0);
  EXPECT_STREQ(f.conf_name(19), "ABCDEFGHIJKLMNO");
  // A name of the full length still ends with its terminator.
  EXPECT_EQ(f.conf_name(19)[15], '\0');
  EXPECT_EQ(commands(), (std::vector<sent>{{kCamPtzPreset, 15, 19, 0}}));
}

TEST(ptz_preset, CancelAndTheFirstEntryStoreAndSendNothing) {
  // A keyboard left with OK elsewhere leaves its result at 1.
  {
    ptz_fixture f;
    f.open_preset();
    f.to_row(2);
    f.h.key(msg_key_enter);
    type(f.h, "X");
    press_ok_or_cancel(f.h, 0);
    // Confirms the first keyboard ended with result 1. The second fixture then shows that Cancel
    // is not taken for OK from a leftover result.
    ASSERT_EQ(get_virt_kbd_result(), 1);
    f.to_button(2);
    f.h.key(msg_key_enter);
  }
  ptz_fixture f;
  f.name(3, "OLD");
  f.open_preset();
  // With all flags zero, opening only saves, even with a stored name present.
  EXPECT_EQ(kinds(), "save") << "the first entry stores nothing and sends nothing";
  g_events_ptz_preset.clear();
  f.to_row(3);
  f.h.key(msg_key_enter);
  type(f.h, "NEW");
  press_ok_or_cancel(f.h, 1);
  ASSERT_EQ(f.h.current(), get_ptz_preset_menu());
  EXPECT_STREQ(f.conf_name(3), "OLD");
  EXPECT_STREQ(ptz_preset_working_name(kCamPtzPreset, 3), "OLD");
  EXPECT_TRUE(g_events_ptz_preset.empty()) << kinds();
  // MENU on the keyboard leaves like Cancel.
  f.h.key(msg_key_enter);
  type(f.h, "NEW");
  f.h.key(msg_key_menu);
  EXPECT_STREQ(f.conf_name(3), "OLD");
  EXPECT_TRUE(g_events_ptz_preset.empty()) << kinds();
}

TEST(ptz_preset, DelClearsOnePresetAndTheHeaderDelClearsThePage) {
  ptz_fixture f;
  // Names "P1" to "P20", so each cleared name can be told from its neighbours.
  for (int n = 1; n <= 20; ++n) f.name(n, ("P" + std::to_string(n)).c_str());
  f.open_preset();
  g_events_ptz_preset.clear();
  // Del of row 4 (preset 4).
  f.to_row(4);
  f.h.key(msg_key_right);
  EXPECT_EQ(f.pre().cur_col, 2);
  f.h.key(msg_key_enter);
  EXPECT_STREQ(f.conf_name(4), "");
  EXPECT_STREQ(ptz_preset_working_name(kCamPtzPreset, 4), "");
  EXPECT_STREQ(f.conf_name(3), "P3");
  // As with naming, the save comes before the command, here 16 (clear) for preset 4.
  EXPECT_EQ(kinds(), "save 16");
  EXPECT_EQ(commands(), (std::vector<sent>{{kCamPtzPreset, 16, 4, 0}}));

  // Page 2, the header's Del cell: 17 to 20 cleared, four 16s, saved.
  g_events_ptz_preset.clear();
  f.to_button(1);
  f.h.key(msg_key_enter);
  f.h.key(msg_key_enter);
  ASSERT_EQ(f.pre().page, 2);
  f.h.key(msg_key_down);  // row 1, Position Name
  f.h.key(msg_key_right);
  // UP from row 1's Del reaches the header's Del cell at row 0.
  f.h.key(msg_key_up);
  ASSERT_EQ(f.pre().cur_row, 0);
  ASSERT_EQ(f.pre().cur_col, 2);
  f.h.key(msg_key_enter);
  // Page 2 holds only presets 17 to 20 (rows 1 to 4), so the header clears exactly those.
  for (int n = 17; n <= 20; ++n) EXPECT_STREQ(f.conf_name(n), "") << n;
  EXPECT_STREQ(f.conf_name(16), "P16");
  // One clear command per preset, in ascending order.
  EXPECT_EQ(commands(), (std::vector<sent>{{kCamPtzPreset, 16, 17, 0},
                                           {kCamPtzPreset, 16, 18, 0},
                                           {kCamPtzPreset, 16, 19, 0},
                                           {kCamPtzPreset, 16, 20, 0}}));
  EXPECT_EQ(saves(), 1) << "a page cleared is saved at once";
}

// ---- paging and focus ---------------------------------------------------------------------

TEST(ptz_preset, PagingStopsAtBothEndsAndMovesTheScroll) {
  ptz_fixture f;
  f.open_preset();
  f.to_button(0);
  f.h.key(msg_key_enter);
  EXPECT_EQ(f.pre().page, 0) << "Prev on page 0";
  // Each page has its own scroll word: 20 on page 0, 12 on page 1, 4 on page 2.
  EXPECT_EQ(f.pre().scroll, 20);
  f.h.key(msg_key_right);
  // The third press of Next is on page 2 already, so page and scroll stay at 2 and 4.
  const int scrolls[] = {12, 4, 4};
  for (int i = 0; i < 3; ++i) {
    f.h.key(msg_key_enter);
    // Pages after presses 1, 2, 3: 1, 2, then 2 again.
    EXPECT_EQ(f.pre().page, i < 2 ? i + 1 : 2);
    EXPECT_EQ(f.pre().scroll, scrolls[i]);
    EXPECT_EQ(f.pre().cur_row, 9) << "the focus stays on the button";
    EXPECT_EQ(f.pre().cur_col, 1);
  }
  f.h.key(msg_key_left);
  f.h.key(msg_key_enter);
  EXPECT_EQ(f.pre().page, 1);
  EXPECT_EQ(f.pre().scroll, 12);
  f.h.key(msg_key_enter);
  f.h.key(msg_key_enter);
  EXPECT_EQ(f.pre().page, 0);
  EXPECT_EQ(f.pre().scroll, 20);
  // The buttons wrap both ways.
  f.h.key(msg_key_left);
  EXPECT_EQ(f.pre().cur_col, 2);
  f.h.key(msg_key_right);
  EXPECT_EQ(f.pre().cur_col, 0);
  EXPECT_TRUE(commands().empty());
}

TEST(ptz_preset, TheLastPageStopsAtPresetTwenty) {
  ptz_fixture f;
  f.open_preset();
  f.to_button(1);
  f.h.key(msg_key_enter);
  f.h.key(msg_key_enter);
  // UP from the buttons lands on row 4, since 2 * 8 + 4 = 20 is the last preset.
  f.h.key(msg_key_up);
  EXPECT_EQ(f.pre().cur_row, 4) << "UP from the buttons on page 2";
  f.h.key(msg_key_down);
  EXPECT_EQ(f.pre().cur_row, 9) << "DOWN from row 4 on page 2";
  // DOWN from the buttons always lands on row 1's name.
  f.h.key(msg_key_down);
  EXPECT_EQ(f.pre().cur_row, 1);
  EXPECT_EQ(f.pre().cur_col, 1);
}

TEST(ptz_preset, ArrowKeysMoveOverNamesDelTheHeaderAndTheButtons) {
  ptz_fixture f;
  f.open_preset();
  // Each step: a key, then where the focus is (row, column).
  struct step {
    uint32_t key;
    int row, col;
  };
  // The steps chain: each starts from where the one before left the focus.
  const step steps[] = {
      {msg_key_up, 9, 0},     // row 1, name -> Prev
      {msg_key_down, 1, 1},   // buttons -> row 1, name
      {msg_key_right, 1, 2},  // name -> Del
      {msg_key_up, 0, 2},     // row 1, Del -> the header's Del
      {msg_key_down, 1, 2},   // header -> row 1
      {msg_key_down, 2, 2},   //
      {msg_key_left, 2, 1},   // Del -> name
      {msg_key_up, 1, 1},     //
      {msg_key_down, 2, 1},   //
      {msg_key_up, 1, 1},     //
      {msg_key_up, 9, 0},     // -> Prev
      {msg_key_up, 8, 1},     // buttons, UP -> row 8 of pages 0 and 1
      {msg_key_down, 9, 0},   // row 8 -> Prev
  };
  for (const step& s : steps) {
    f.h.key(s.key);
    EXPECT_EQ(f.pre().cur_row, s.row) << "after key " << s.key;
    EXPECT_EQ(f.pre().cur_col, s.col) << "after key " << s.key;
  }
  // Row 0 -> the buttons.
  f.h.key(msg_key_down);
  f.h.key(msg_key_right);
  // Down to row 1, right to Del, then up to the header's Del, from where UP goes to the buttons.
  f.h.key(msg_key_up);
  ASSERT_EQ(f.pre().cur_row, 0);
  f.h.key(msg_key_up);
  EXPECT_EQ(f.pre().cur_row, 9);
  // The zoom and move keys steer nothing while control is off.
  g_events_ptz_preset.clear();
  f.h.key(msg_key_down);
  for (uint32_t k : {msg_key_tele, msg_key_wide, msg_key_zoom, msg_key_freeze}) f.h.key(k);
  // LEFT from the name focuses the control item. With control off, the arrows and zoom keys there
  // send nothing.
  f.h.key(msg_key_left);
  for (uint32_t k : {msg_key_up, msg_key_down, msg_key_tele}) f.h.key(k);
  EXPECT_EQ(f.pre().control_on, 0);
  EXPECT_TRUE(commands().empty()) << kinds();
  EXPECT_EQ(f.h.current(), get_ptz_preset_menu());
}

// ---- PTZ control ----------------------------------------------------------------------------

TEST(ptz_preset, ControlOnSteersTheCameraOnceFromThePanelAndTwiceFromTheRemote) {
  ptz_fixture f;
  f.open_preset();
  f.h.key(msg_key_left);  // Position Name -> PTZ Control
  EXPECT_EQ(f.pre().cur_col, 3);
  // The focus on the control item is kept as a separate flag as well as column 3.
  EXPECT_EQ(f.pre().control_focused, 1);
  g_events_ptz_preset.clear();
  f.h.key(msg_key_up);
  EXPECT_TRUE(g_events_ptz_preset.empty()) << "control off: UP does nothing";
  f.h.key(msg_key_enter);
  EXPECT_EQ(f.pre().control_on, 1);
  // The system status mirrors the control toggle.
  EXPECT_EQ(getstat_ptr()->ptz_active, 1);

  struct row {
    uint32_t key;
    key_source from;
    bool held;
    const char* events;
    int cmd;
  };
  // Panel keys send once; remote keys send, sleep, then send the same command again. ZOOM and
  // FREEZE act as zoom keys only from the panel; from the remote they are used and send nothing,
  // and so is MENU.
  const row rows[] = {
      {msg_key_left, key_source::panel, false, "3", 3},
      {msg_key_left, key_source::remote, false, "3 sleep 3", 3},
      {msg_key_right, key_source::panel, true, "4", 4},
      {msg_key_up, key_source::remote, false, "1 sleep 1", 1},
      {msg_key_down, key_source::panel, false, "2", 2},
      {msg_key_tele, key_source::panel, false, "9", 9},
      {msg_key_wide, key_source::remote, false, "10 sleep 10", 10},
      {msg_key_zoom, key_source::panel, false, "9", 9},      // ZOOM acts as TELE
      {msg_key_freeze, key_source::panel, false, "10", 10},  // FREEZE as WIDE
      {msg_key_zoom, key_source::remote, false, "", 0},      // swallowed from the remote
      {msg_key_freeze, key_source::remote, false, "", 0},
      {msg_key_menu, key_source::remote, false, "", 0},
  };
  for (const row& r : rows) {
    g_events_ptz_preset.clear();
    f.h.key(r.key, r.from, r.held);
    EXPECT_EQ(kinds(), r.events) << r.key << " from " << int(r.from);
    for (const sent& s : commands()) {
      EXPECT_EQ(s.channel, kCamPtzPreset);
      // Every steering command carries the parameter 50.
      EXPECT_EQ(s.param, 50);
      EXPECT_EQ(s.mode, r.held ? 1 : 0) << "the held-key flag is passed on";
    }
    EXPECT_EQ(f.h.current(), get_ptz_preset_menu());
  }
  // PRESET (and MENU from the panel) turn control off, the screen stays.
  f.h.key(msg_key_preset);
  EXPECT_EQ(f.pre().control_on, 0);
  // PRESET turns control off in both places: the screen's flag and the status word.
  EXPECT_EQ(getstat_ptr()->ptz_active, 0);
  EXPECT_EQ(f.h.current(), get_ptz_preset_menu());
  g_events_ptz_preset.clear();
  f.h.key(msg_key_left);
  EXPECT_TRUE(g_events_ptz_preset.empty());
  EXPECT_EQ(f.pre().cur_col, 1) << "LEFT with control off takes the focus back to the name";
  EXPECT_EQ(f.pre().control_focused, 0);
  // PRESET with control off leaves the screen.
  f.h.key(msg_key_preset);
  EXPECT_EQ(f.h.current(), nullptr);
}

TEST(ptz_preset, RightFromDelReachesControlOnlyBeforeAToggle) {
  ptz_fixture f;
  f.open_preset();
  // RIGHT goes name -> Del -> control item as long as no toggle has been counted.
  f.h.key(msg_key_right);
  EXPECT_EQ(f.pre().cur_col, 2);
  f.h.key(msg_key_right);
  EXPECT_EQ(f.pre().cur_col, 3);
  f.h.key(msg_key_enter);  // on
  f.h.key(msg_key_enter);  // off; two toggles
  // Each ENTER on the control item adds one to the count.
  EXPECT_EQ(f.pre().toggle_count, 2);
  f.h.key(msg_key_right);  // control off: back to the name column
  EXPECT_EQ(f.pre().cur_col, 1);
  // RIGHT from Position Name clears the count again.
  f.h.key(msg_key_right);
  // RIGHT from the name column resets the count, so RIGHT from Del can reach the control item
  // again.
  EXPECT_EQ(f.pre().toggle_count, 0);
  f.h.key(msg_key_right);
  EXPECT_EQ(f.pre().cur_col, 3);
}

// ---- position list ---------------------------------------------------------------------------

TEST(ptz_position, NoNamedPresetFocusesPrev) {
  ptz_fixture f;
  f.open_position();
  // Opening with no named preset puts the focus on Prev.
  EXPECT_EQ(f.pos().cur_row, 9);
  EXPECT_EQ(f.pos().cur_col, 0);
  f.h.key(msg_key_up);
  f.h.key(msg_key_down);
  EXPECT_EQ(f.pos().cur_row, 9) << "no named preset to go to";
}

TEST(ptz_position, UpAndDownSkipUnnamedPresetsAndEnterGoesToThePreset) {
  ptz_fixture f;
  // Presets 3 and 6 are on page 0; preset 10 is row 2 of page 1.
  f.name(3, "DOOR");
  f.name(6, "YARD");
  f.name(10, "ROAD");
  f.open_position();
  EXPECT_EQ(f.pos().cur_row, 3) << "the first named preset";
  g_events_ptz_preset.clear();
  f.h.key(msg_key_down);
  EXPECT_EQ(f.pos().cur_row, 6);
  f.h.key(msg_key_enter);
  // A held ENTER from the remote still sends the go-to command (17) once, now with mode 1.
  f.h.key(msg_key_enter, key_source::remote, true);
  EXPECT_EQ(commands(), (std::vector<sent>{{kCamPtzPreset, 17, 6, 0}, {kCamPtzPreset, 17, 6, 1}}));
  f.h.key(msg_key_down);
  // Preset 10 is on another page, so DOWN from 6 goes to the buttons.
  EXPECT_EQ(f.pos().cur_row, 9) << "nothing named below: the buttons";
  EXPECT_EQ(f.pos().cur_col, 0);
  f.h.key(msg_key_up);
  EXPECT_EQ(f.pos().cur_row, 6) << "UP from the buttons: the last named";
  f.h.key(msg_key_up);
  EXPECT_EQ(f.pos().cur_row, 3);
  f.h.key(msg_key_up);
  EXPECT_EQ(f.pos().cur_row, 9);
  f.h.key(msg_key_down);
  EXPECT_EQ(f.pos().cur_row, 3) << "DOWN from the buttons: the first named";
  // The position list has one column, so LEFT on a row moves nothing.
  f.h.key(msg_key_left);
  EXPECT_EQ(f.pos().cur_row, 3);
  // Next: page 1, preset 10 is its row 2.
  f.h.key(msg_key_down);
  // Row 3 to 6, then to Prev. RIGHT moves to Next and ENTER turns to page 1.
  f.h.key(msg_key_down);
  f.h.key(msg_key_right);
  f.h.key(msg_key_enter);
  EXPECT_EQ(f.pos().page, 1);
  EXPECT_EQ(f.pos().scroll, 12);
  // DOWN from the buttons goes to the first named preset of the page shown.
  f.h.key(msg_key_down);
  EXPECT_EQ(f.pos().cur_row, 2);
  g_events_ptz_preset.clear();
  f.h.key(msg_key_enter);
  EXPECT_EQ(commands(), (std::vector<sent>{{kCamPtzPreset, 17, 10, 0}}));
}

TEST(ptz_position, SearchFromThePanelViewAndExitLeave) {
  {
    ptz_fixture f;
    f.open_position();
    // Only the panel's SEARCH leaves the list.
    f.h.key(msg_key_search, key_source::remote);
    EXPECT_EQ(f.h.current(), get_ptz_position_menu()) << "SEARCH of the remote is swallowed";
    f.h.key(msg_key_search);
    EXPECT_EQ(f.h.current(), nullptr);
  }
  {
    ptz_fixture f;
    f.open_position();
    f.h.key(msg_key_view);
    EXPECT_EQ(f.h.current(), nullptr);
  }
  {
    ptz_fixture f;
    f.open_position();
    f.h.key(msg_key_left);  // Prev -> Exit (wrapping)
    EXPECT_EQ(f.pos().cur_col, 2);
    f.h.key(msg_key_enter);
    // Exit goes back to the function screen, with no screen left under it.
    EXPECT_EQ(f.h.current(), get_ptz_function_menu());
    EXPECT_EQ(get_ptz_function_menu()->prev, nullptr) << "every screen closed first";
  }
}

// ---- pictures -------------------------------------------------------------------------------

test_json cell_ptz_preset(int x, int y, int row, int margin, int width, int state, const std::string& text,
                          bool focused) {
  return test_json::object().set("cell", test_json::object()
                                             .set("x", x)
                                             .set("y", y)
                                             .set("row", row)
                                             .set("margin", margin)
                                             .set("width", width)
                                             .set("state", state)
                                             .set("text", text)
                                             .set("focused", focused));
}
// A filled rectangle {x, y, w, h} with its colour.
test_json fill(int x, int y, int w, int h, uint32_t colour) {
  return test_json::object().set("fill", test_json::array({x, y, w, h})).set("colour", test_json_colour(colour));
}
// A cached image, by number, placed at (x, y).
test_json cached_ptz_preset(int n, int x, int y) {
  return test_json::object().set("cached", n).set("at", test_json::array({x, y}));
}
test_json bitmap(const std::string& name, int x, int y) {
  return test_json::object().set("bitmap", name).set("at", test_json::array({x, y}));
}
test_json text_at(const std::string& s, int x, int y, uint32_t colour, uint32_t background) {
  return test_json::object()
      .set("text", s)
      .set("at", test_json::array({x, y}))
      .set("font", 1)
      .set("colour", test_json_colour(colour))
      .set("background", test_json_colour(background));
}

}  // namespace

namespace {

// The layout of both screens as the screens' description gives it.
struct layout {
  // Table origin, Del column width, scroll bar x, and the control item's x.
  int x0, y, del_width, bar_x, tx;
  int col_x[3];
};
// For a usable width of 720: x0 = left + 72 and del_width = 240 - 182 = 58. For 640: x0 = left +
// 32 and del_width = 213 - 142 = 71.
layout layout_of(const screen_harness& h, bool preset_screen) {
  const bool narrow = h.usable_width() < 720;
  layout l{};
  l.x0 = h.left() + (narrow ? 32 : 72);
  l.y = h.top() + 90;
  l.del_width = h.usable_width() / 3 - (narrow ? 142 : 182);
  l.col_x[0] = l.x0;
  l.col_x[1] = l.x0 + 50;
  l.col_x[2] = l.x0 + 250;
  // The position list has no Del column, so its bar follows the 200-wide name column directly.
  l.bar_x = preset_screen ? l.x0 + 250 + l.del_width : l.x0 + 250;
  // Only an 800-wide screen with monitor output 1 moves the control item to 469.
  l.tx = h.options().width == 800 && h.options().monitor_out == 1 ? 469 : 423;
  return l;
}

constexpr int kHeadState = 0x11;  // fill 1, white text
constexpr int kRowState = 0x10;   // fill 0, white text

// End caps sit at y and y + 263, with a 246-high track between them. The 82-high thumb moves 82
// per page, so page 2's thumb spans y + 180 to y + 262.
void push_scroll_bar(test_json& els, const layout& l, int page) {
  els.push(cached_ptz_preset(100, l.bar_x, l.y));
  els.push(cached_ptz_preset(99, l.bar_x, l.y + 263));
  els.push(fill(l.bar_x, l.y + 16, 16, 246, 0xF0F0F0));
  els.push(fill(l.bar_x, l.y + 16 + 82 * page, 16, 82, 0x999999));
}

// Right-aligned in three places: 5 becomes "  5" and 20 becomes " 20".
std::string number3(int n) {
  char s[16];
  std::snprintf(s, sizeof s, "%3d", n);
  return s;
}

// The preset screen's rows of `page`; `names` by preset number; focus cell
// (row, col) or none.
void push_preset_rows(test_json& els, const layout& l, int page, const std::vector<std::string>& names, int frow,
                      int fcol) {
  int tw = 0, th = 0;
  wtext_size(u"Del", 1, &tw, &th);
  // Centres "Del" and the 13 pixels of mark after it. For example, del_width 58 and a text 24 wide
  // give (58 - 24 - 13) / 2 = 10.
  const int margin = (l.del_width - tw - 13) / 2;
  els.push(cell_ptz_preset(l.col_x[0], l.y, 0, 0, 50, kHeadState, "No.", false));
  els.push(cell_ptz_preset(l.col_x[1], l.y, 0, 0, 200, kHeadState, "      Position Name", frow == 0 && fcol == 1));
  els.push(cell_ptz_preset(l.col_x[2], l.y, 0, margin, l.del_width, kHeadState, "Del", frow == 0 && fcol == 2));
  // The mark goes 4 pixels after the text and (30 - 12) / 2 + 1 = 10 below the row top.
  els.push(bitmap("all_down.bmp", l.col_x[2] + margin + tw + 4, l.y + (30 - 12) / 2 + 1));
  for (int r = 1; r <= 8; ++r) {
    const int n = page * 8 + r;
    // Rows past preset 20 are drawn empty, so page 2's rows 5 to 8 carry no number, name or Del.
    const bool real = n <= 20;
    els.push(cell_ptz_preset(l.col_x[0], l.y, r, 0, 50, kRowState, real ? number3(n) : "", false));
    els.push(cell_ptz_preset(l.col_x[1], l.y, r, 0, 200, kRowState, real ? names[n] : "", frow == r && fcol == 1));
    els.push(cell_ptz_preset(l.col_x[2], l.y, r, 0, l.del_width, kRowState, real ? "Del" : "", frow == r && fcol == 2));
  }
}

void push_control(test_json& els, const layout& l, int standard, const char* face, uint32_t label_bg) {
  // A non-zero standard word puts the item at 168 (text at 170); otherwise at 125 (text at 127).
  const int y = standard != 0 ? 168 : 125;
  els.push(bitmap(face, l.tx, y));
  els.push(text_at(" PTZ Control", l.tx + 50, standard != 0 ? 170 : 127, 0xFFFFFF, label_bg));
}

TEST(ptz_preset_picture, PagesScrollBarAndControlItem) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "python3 with PIL is needed";
  for (int width : {720, 640}) {
    for (int standard : {0, 1}) {
      screen_harness_options o;
      o.width = width;
      o.height = 480;  // the standard word alone moves the control item
      o.standard = standard;
      ptz_fixture f(o);
      // Indexed by preset number. Index 0 is unused, and empty entries stay unnamed.
      std::vector<std::string> names(21);
      names[1] = "FRONT DOOR";
      names[9] = "GATE";
      names[18] = "ABCDEFGHIJKLMNO";
      for (int n = 1; n <= 20; ++n)
        if (!names[n].empty()) f.name(n, names[n].c_str());
      f.open_preset();
      const layout l = layout_of(f.h, true);
      const std::string mode = std::to_string(width) + "_" + std::to_string(standard);

      // Page 0 as opened: row 1's name focused, the control item plain.
      test_json els = test_json::array();
      push_preset_rows(els, l, 0, names, 1, 1);
      push_scroll_bar(els, l, 0);
      push_control(els, l, standard, "ptz_n.bmp", 0x6A82D0);
      f.h.expect(f.h.shot("preset_" + mode + "_p0"), test_json::object().set("base", "unknown").set("elements", els));

      // Pages 1 and 2 by Next, the focus on Next.
      f.to_button(1);
      for (int page = 1; page <= 2; ++page) {
        f.h.key(msg_key_enter);
        els = test_json::array();
        // The focus is on Next, so no cell of the grid is drawn focused.
        push_preset_rows(els, l, page, names, -1, -1);
        push_scroll_bar(els, l, page);
        f.h.expect(f.h.shot("preset_" + mode + "_p" + std::to_string(page)),
                   test_json::object().set("base", "unknown").set("elements", els));
      }

      // The control item focused, then control on.
      f.h.key(msg_key_down);
      // DOWN from Next reaches row 1's name, and LEFT from there reaches the control item.
      f.h.key(msg_key_left);
      els = test_json::array();
      push_control(els, l, standard, "ptz_s.bmp", 0x6A82D0);
      f.h.expect(f.h.shot("preset_" + mode + "_focused"),
                 test_json::object().set("base", "unknown").set("elements", els));
      f.h.key(msg_key_enter);
      els = test_json::array();
      // Control on keeps the plain face but changes the label's background.
      push_control(els, l, standard, "ptz_n.bmp", 0xF1DEA5);
      f.h.expect(f.h.shot("preset_" + mode + "_on"), test_json::object().set("base", "unknown").set("elements", els));
      // Runs the screen checker over every shot taken in this mode.
      EXPECT_TRUE(f.h.check()) << mode;
    }
  }
}

TEST(ptz_position_picture, TheVideoWindowIsClearedByMonitorOutputWidthAndStandard) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "python3 with PIL is needed";
  struct row {
    int width, monitor_out, wide;
    // Indexed by the standard word: 0, then non-zero; each entry is {x offset from tx, y, w, h}.
    int rect[2][4];  // by the standard word: 0, non-zero; x relative to tx
  };
  const row rows[] = {
      {720, 0, 0, {{-5, 165, 232, 149}, {2, 195, 231, 191}}},
      {720, 1, 0, {{-5, 164, 232, 154}, {2, 198, 232, 188}}},
      {800, 1, 1, {{-4, 205, 258, 195}, {1, 205, 256, 195}}},
  };
  for (const row& r : rows) {
    for (int standard : {0, 1}) {
      screen_harness_options o;
      o.width = r.width;
      o.height = r.width == 800 ? 600 : 480;
      o.standard = standard;
      o.monitor_out = r.monitor_out;
      ptz_fixture f(o);
      // The fixture does not reset these two words, so they are set here and cleared after each
      // case.
      getconf_monitoring_ptr()->monitor_out = r.monitor_out;
      getstat_ptr()->wide_osd = r.wide;
      f.name(2, "PORCH");
      f.open_position();
      const layout l = layout_of(f.h, false);
      const int* q = r.rect[standard];
      test_json els = test_json::array();
      // The video window cleared to black, its x taken from the control item's column.
      els.push(fill(l.tx + q[0], q[1], q[2], q[3], 0x000000));
      els.push(cell_ptz_preset(l.col_x[0], l.y, 0, 0, 50, kHeadState, "No.", false));
      els.push(cell_ptz_preset(l.col_x[1], l.y, 0, 0, 200, kHeadState, "      Position Name", false));
      for (int n = 1; n <= 8; ++n) {
        els.push(cell_ptz_preset(l.col_x[0], l.y, n, 0, 50, kRowState, number3(n), false));
        // Preset 2 is the only named one, so the list opens with its row focused.
        els.push(cell_ptz_preset(l.col_x[1], l.y, n, 0, 200, kRowState, n == 2 ? "PORCH" : "", n == 2));
      }
      push_scroll_bar(els, l, 0);
      const std::string name = "position_" + std::to_string(r.width) + "_" + std::to_string(r.monitor_out) + "_" +
                               std::to_string(r.wide) + "_" + std::to_string(standard);
      f.h.expect(f.h.shot(name), test_json::object().set("base", "unknown").set("elements", els));
      EXPECT_TRUE(f.h.check()) << name;
      // Put back so the next case and later tests start from zero.
      getstat_ptr()->wide_osd = 0;
      getconf_monitoring_ptr()->monitor_out = 0;
    }
  }
}

}  // namespace
