// The screen harness: runs screens without the recorder.  The display layer,
// the screen framework and the menu library work over the simulated display
// (in the screen mode asked for) and the simulated microcontroller; messages
// are handed to the screens by the real controller, as in the program; the
// live view is not running, so the live view's operations that screens call
// (cancel_live_modes, restore_live_screen, enter_ptz_mode) are noted
// instead of done.  Pictures are saved as the board's "screen" command
// (dvrctl screen) saves them, and checked by the screen checker
// (tests/dvrcore/osd/menu_screen_check.py), which is written from the
// screens' design, never from the code.
//
// One harness at a time, made and used on the test's thread (which becomes
// the controller's thread).  A test of a screen:
//
//   screen_harness h({720, 480});            // or {800, 600, 1} for PAL SVGA
//   h.open(get_menumain_menu());              // menu_change
//   h.key(msg_key_down);                      // the front panel's DOWN
//   EXPECT_EQ(h.current(), get_menumain_menu());
//   const std::string png = h.shot("main");   // $DVR_ROOT/sim/screens/main.png
//   h.expect(png, fixture);                   // a test_json fixture (see the checker)
//   EXPECT_TRUE(h.check());                   // one checker run for every expect()
//
// Making one takes a few tens of milliseconds; a shot a few more; check()
// starts python3 once.  With DVR_SCREEN_KEEP=1 in the environment the
// sandbox (its pictures and fixtures in sim/screens) is kept and named on
// standard error.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "main_msg.h"
#include "menu_control.h"
#include "test_json.h"
#include "test_sandbox.h"

class sim_display;
class sim_micom;

struct screen_harness_options {
  int width = 720;  // 640, 720 or 800
  int height = 480;
  int standard = 0;     // video standard: 0 NTSC, 1 PAL
  int monitor_out = 0;  // m_monitoring.monitor_out
  // m_monitoring.only_one_channel, handed to the display at start as its
  // table option flag (osg_table_option).
  int only_one_channel = 0;
  // A first disk (/mnt/hda1..3) for screens that read its files (logs,
  // settings copies); making it costs a second or so.
  bool first_disk = false;
};

// Where a key message comes from (its p2).
enum class key_source { panel = 0, remote = 2 };

class screen_harness {
 public:
  explicit screen_harness(const screen_harness_options& o = screen_harness_options());
  ~screen_harness();
  screen_harness(const screen_harness&) = delete;
  screen_harness& operator=(const screen_harness&) = delete;

  const screen_harness_options& options() const { return opt_; }
  test_sandbox& sandbox() { return sb_; }
  std::shared_ptr<sim_display> display() const { return chip_; }
  std::shared_ptr<sim_micom> micom() const { return micom_; }

  // ---- screens and messages ----
  // Opens a screen as a caller does (menu_change).
  void open(menu_desc* screen);
  // The screen open now (null: none).
  menu_desc* current() const;
  // Posts a message and lets the controller hand it, and whatever the
  // screens post in turn, to the controls ("menu" first) until the queue is
  // empty.  Key messages (ids 1 to 59) pass the key throttle as in the
  // program.
  void post(uint32_t id, uintptr_t p1 = 0, uintptr_t p2 = 0, uintptr_t p3 = 0);
  // A key message as the key thread makes it: p2 0 (front panel) or 2
  // (remote), p3 1 while held.
  void key(uint32_t id, key_source from = key_source::panel, bool held = false);
  // Every message the controls were handed since the last call, in order.
  std::vector<dvr_message> handed();
  // The screens the framework opens itself (password popup, reboot popup,
  // diagnostics, setup main screen): the program's own by default; a test
  // may put recording screens in their place.
  void set_screen_hooks(const menu_screen_hooks& hooks);
  // The live view's operations the screens asked for since the last call:
  // "cancel_live_modes()", "restore_live_screen()", "enter_ptz_mode()".
  std::vector<std::string> live_calls();
  // Microcontroller frames since the last call: "cc b1 b2 b3" (command code
  // and the first three bytes after it, hex).
  std::vector<std::string> frames();

  // ---- pictures ----
  // Saves the OSD plane (or another video-memory area) as
  // $DVR_ROOT/sim/screens/<name>.png through the board's "screen" command
  // ("screen <path> --osd": the screens' own drawing, which the checker
  // judges); where the build writes no PNG (the board build) as <name>.ppm
  // from the chip's memory.  The host path, "" when it failed (the test
  // fails too).
  std::string shot(const std::string& name, int area = 0);
  // The same for the screen as the monitor shows it: the video the
  // multiplexer puts out (as the screens' frames to the microcontroller set
  // it) under the OSD plane.
  std::string monitor_shot(const std::string& name);
  // The "screen" command's answer line, e.g. "720x480 key 0,0,0 menu 1 off 0".
  std::string state_line() const;
  bool menu_mode() const;  // the menu window is on
  // The OSD plane's pixels now (RGB triplets, row after row).
  std::vector<uint8_t> pixels() const;

  // ---- the screen checker ----
  // Queues a check of `picture` against `fixture` (the checker's JSON:
  // "width", "height" and "bmp_dir" are filled in when missing).
  void expect(const std::string& picture, test_json fixture);
  // Runs the checker once over every queued fixture and forgets them;
  // success when every fixture passed, else the checker's report.
  ::testing::AssertionResult check();
  // The checker's verdict on two pictures: "same", or the rectangle
  // "x0 y0 x1 y1" holding every differing pixel.
  std::string compare(const std::string& a, const std::string& b);
  // Whether the checker can run (python3 usable); tests of pictures skip
  // without it.
  static bool checker_available();

  // The screen geometry the layouts are made for, as the display's
  // design defines it (not asked of the code): left margin
  // (width - 720) / 2 on screens wider than 720, else 0; top margin 30 on
  // 600-line screens, else 0; usable width min(width, 720).
  int left() const;
  int top() const;
  int usable_width() const;
  int height() const { return opt_.height; }

 private:
  std::string save(const std::string& name, int area, bool monitor);

  screen_harness_options opt_;
  test_sandbox sb_;
  std::shared_ptr<sim_display> chip_;
  std::shared_ptr<sim_micom> micom_;
  menu_screen_hooks hooks_{};
  std::vector<std::string> fixtures_;
  int fixture_count_ = 0;
};
