// The motion area editor in the whole recorder, as an operator reaches it:
// MENU, "Event Record", "Motion Detection Setup", camera 3's Area.  The
// editor's picture holds every cell of the 26 x 20 grid where the grid's
// geometry puts it (read from the PNG by python3-pil), the screen answers
// the editing colour key and the menu's window switch, the microcontroller
// hears the motion view of camera 3 and its end, Save & Exit sends exactly
// one 82-byte grid frame for camera 3 (decoded here), and the saved
// settings file holds the grid even after Cancel.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "main_sysconf.h"
#include "plat_cmd.h"
#include "test_key_codes.h"
#include "test_panel_keys.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

// The 480-line grid: cells 24 x 20 from (50, 41), each filled (w - 2) x (h - 3)
// one pixel in.
constexpr int kCellW = 24, kCellH = 20, kX0 = 50, kY0 = 41;
// The editor's menu: six items 37 apart, 210 x 36, from (222, 480 / 2 - 140)
// on a black box one pixel wider all round.
constexpr int kMenuX = 222, kMenuY = 100, kMenuW = 210, kItemPitch = 37, kItemH = 36;

// Board seconds of the first frame starting with `prefix` (hex), or -1.
double frame_time(const std::string& text, const std::string& prefix) {
  for (const std::string& line : test_lines(text)) {
    std::istringstream w(line);
    std::string seq, time, kind, len, hex;
    if (w >> seq >> time >> kind >> len >> hex && kind == "frame" && hex.compare(0, prefix.size(), prefix) == 0)
      return std::atof(time.c_str());
  }
  return -1;
}

// Board seconds of the first "commdev" line of `name` with `value` at or
// after `from`, or -1.
double output_time(const std::string& text, const std::string& name, const std::string& value, double from = 0) {
  for (const std::string& line : test_lines(text)) {
    std::istringstream w(line);
    std::string seq, time, n, v;
    if (w >> seq >> time >> n >> v && n == name && v == value && std::atof(time.c_str()) >= from)
      return std::atof(time.c_str());
  }
  return -1;
}

// Board seconds of the last "commdev" line of `name` with `value`, or -1.
double last_output_time(const std::string& text, const std::string& name, const std::string& value) {
  double t = -1;
  for (const std::string& line : test_lines(text)) {
    std::istringstream w(line);
    std::string seq, time, n, v;
    if (w >> seq >> time >> n >> v && n == name && v == value) t = std::atof(time.c_str());
  }
  return t;
}

// The event log's (channel, type) pairs, read by the log reader.
std::vector<std::pair<unsigned, unsigned>> event_log(const std::string& host_path) {
  std::string out;
  plat_exec_runner().run({"python3", std::string(DVR_SOURCE_DIR) + "/tests/dvrcore/core/logs/log_dump.py", host_path},
                         &out);
  std::vector<std::pair<unsigned, unsigned>> v;
  for (const std::string& line : test_lines(out)) {
    unsigned key = 0, channel = 0, type = 0;
    if (std::sscanf(line.c_str(), "entry %u %u %u", &key, &channel, &type) == 3) v.emplace_back(channel, type);
  }
  return v;
}

bool has_event(const std::vector<std::pair<unsigned, unsigned>>& log, unsigned channel, unsigned type) {
  for (const auto& e : log)
    if (e.first == channel && e.second == type) return true;
  return false;
}

class motion_program : public ::testing::Test {
 protected:
  void start(void (*settings)(sysconf_record*) = nullptr) {
    sock_ = sb_.root() + "/sim/control.sock";
    test_write_settings(sb_.root(), [settings](sysconf_record* c) {
      c->m_system.m_passwd.passwd_lock = 0;
      for (motion_cam& m : c->m_event.m_event_motion.cams) m.state = 1;
      std::memset(c->m_event.m_event_motion.cams[2].area, 0, CONF_MOTION_AREA);
      if (settings != nullptr) settings(c);
    });
    ASSERT_TRUE(rec_.start(sb_.root()));
    ASSERT_TRUE(rec_.wait_for_output("Safe Shutdown", 120)) << rec_.output();
  }
  std::string ctl(const std::string& line) {
    int status = 0;
    return test_dvrctl(sock_, line, &status);
  }
  void press(int code) { test_press_logged(rec_, sb_, sock_, code); }
  bool wait_frame(const std::string& prefix) {
    return test_eventually([&] {
      for (const std::string& f : test_frame_hex(ctl("frames")))
        if (f.compare(0, prefix.size(), prefix) == 0) return true;
      return false;
    });
  }
  // The first line of the "screen" answer for a shot named `name`.
  std::string screen(const std::string& name) { return test_lines(ctl("screen " + name + ".png --osd")).at(0); }

  // Every cell's rectangle outside the menu wholly in its colour (set cells
  // 000066, clear cells eeeeee), the menu's items in their colours (the
  // focused one f1dea5, the others 999999).  The editor draws its cells one
  // after the other: a slow machine's first picture may hold them half
  // drawn, so the picture is taken again until they are whole (or the time
  // is up), and the last one is checked.
  void expect_cells(const std::string& name, bool all_set, int focused_item) {
    std::string first;
    test_eventually(
        [&] {
          first = screen(name);
          return cells_whole(name, all_set, focused_item);
        },
        std::chrono::seconds(30), std::chrono::milliseconds(200));
    EXPECT_EQ(first, "720x480 key 110,110,110 menu 1 off 0 win2 1");
    check_cells(name, all_set, focused_item);
  }
  bool cells_whole(const std::string& name, bool all_set, int focused_item) {
    bool whole = true;
    check_cells(name, all_set, focused_item, &whole);
    return whole;
  }
  // With `whole`, tells whether the picture passes instead of failing.
  void check_cells(const std::string& name, bool all_set, int focused_item, bool* whole = nullptr) {
    std::vector<std::string> args = {sb_.host("/sim/screens/" + name + ".png")};
    int cells = 0;
    for (int r = 0; r < 20; ++r)
      for (int c = 0; c < 26; ++c) {
        const int x = kX0 + kCellW * c + 1, y = kY0 + kCellH * r + 1;
        const bool under_menu = x < kMenuX + kMenuW + 1 && x + kCellW - 2 > kMenuX - 1 && y < kMenuY + 6 * kItemPitch &&
                                y + kCellH - 3 > kMenuY - 1;
        if (under_menu) continue;
        ++cells;
        args.push_back("count " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(kCellW - 2) + " " +
                       std::to_string(kCellH - 3) + (all_set ? " 000066" : " eeeeee"));
      }
    for (int i = 0; i < 6; ++i)
      args.push_back("count " + std::to_string(kMenuX) + " " + std::to_string(kMenuY + kItemPitch * i) + " 8 " +
                     std::to_string(kItemH) + (i == focused_item ? " f1dea5" : " 999999"));
    const std::vector<std::string> counts = test_lines(test_python("tests/support/png_probe.py", args));
    const std::string full = std::to_string((kCellW - 2) * (kCellH - 3));
    const std::string item = std::to_string(8 * kItemH);
    if (whole != nullptr) {
      *whole = counts.size() == size_t(cells) + 6 &&
               std::count(counts.begin(), counts.begin() + cells, full) == cells &&
               std::count(counts.begin() + cells, counts.end(), item) == 6;
      return;
    }
    ASSERT_EQ(counts.size(), size_t(cells) + 6);
    EXPECT_GT(cells, 400);
    int wrong = 0;
    for (int i = 0; i < cells; ++i)
      if (counts[size_t(i)] != full) ++wrong;
    EXPECT_EQ(wrong, 0) << "cells not wholly in their colour, first answer " << counts[0];
    for (int i = 0; i < 6; ++i) EXPECT_EQ(counts[size_t(cells + i)], item) << "item " << i;
  }

  test_sandbox sb_;
  test_program rec_{"dvrcore", "dvrcore"};
  std::string sock_;
};

TEST_F(motion_program, AreaEditorByKeysSavesSendsAndKeepsTheGrid) {
  DVR_REQUIRE_HOST_TOOL("python3");
  start();
  if (HasFatalFailure()) return;
  ctl("frames clear");
  press(kKeyMenu);
  ASSERT_TRUE(test_wait_menu_window(sock_, 1)) << rec_.output();
  press(kKeyEnter);  // the login popup (no password)
  ASSERT_TRUE(wait_frame("3101")) << ctl("frames");
  for (int i = 0; i < 4; ++i) press(kKeyDown);  // Event Record
  press(kKeyRight);                             // Alarm Detection Setup
  press(kKeyDown);                              // Motion Detection Setup
  press(kKeyEnter);
  press(kKeyDown);
  press(kKeyDown);   // camera 3
  press(kKeyRight);  // Area
  ctl("frames clear");
  press(kKeyEnter);
  ASSERT_TRUE(wait_frame("2903")) << ctl("frames");
  expect_cells("editor", false, 0);
  press(kKeyEnter);  // Select All
  expect_cells("all", true, 0);
  for (int i = 0; i < 4; ++i) press(kKeyDown);
  press(kKeyEnter);  // Save & Exit
  ASSERT_TRUE(wait_frame("1202")) << ctl("frames");
  ASSERT_TRUE(wait_frame("2900")) << ctl("frames");
  int grids = 0;
  for (const std::string& f : test_frame_hex(ctl("frames"))) {
    if (f.compare(0, 2, "12") != 0) continue;
    ++grids;
    ASSERT_EQ(f.size(), 2u * 82u) << f;
    EXPECT_EQ(f.substr(2, 2), "02");
    // python decodes the rows: each bit-reversed, least significant byte first.
    std::string rows;
    plat_exec_runner().run({"python3", "-c",
                            "import sys\n"
                            "d = bytes.fromhex(sys.argv[1])[2:]\n"
                            "rev = lambda b: int('{:08b}'.format(b)[::-1], 2)\n"
                            "rows = [bytes(rev(x) for x in d[4*r:4*r+4][::-1]) for r in range(20)]\n"
                            "print(' '.join(r.hex() for r in rows))\n",
                            f},
                           &rows);
    std::string want;
    for (int r = 0; r < 20; ++r) want += std::string(r ? " " : "") + "f8fffe3f";
    EXPECT_EQ(rows, want + "\n");
  }
  EXPECT_EQ(grids, 1);
  ASSERT_TRUE(test_eventually([&] { return screen("closed").rfind("720x480 key 230,230,230", 0) == 0; }))
      << screen("closed");
  // Cancel: UP to the buttons, LEFT to Cancel.
  for (int i = 0; i < 4; ++i) press(kKeyUp);
  press(kKeyLeft);
  press(kKeyEnter);
  ASSERT_TRUE(rec_.board_sleep(0.5)) << rec_.output();
  std::string saved;
  const std::string off = std::to_string(offsetof(sysconf_record, m_event.m_event_motion.cams) +
                                         2 * sizeof(motion_cam) + offsetof(motion_cam, area));
  ASSERT_EQ(plat_exec_runner().run({"python3", "-c",
                                    "import sys\n"
                                    "d = open(sys.argv[1], 'rb').read()\n"
                                    "o = int(sys.argv[2])\n"
                                    "print(d[o:o + 80].hex())\n",
                                    sb_.host("/root/sysconf.dat"), off},
                                   &saved),
            0);
  std::string want;
  for (int r = 0; r < 20; ++r) want += "f8fffe3f";
  EXPECT_EQ(saved, want + "\n");
}

// The settings the screens store drive the events: camera 3's motion with
// output 2 and the beeper for 5 s ("5sec"), camera 4's video loss with
// output 1 for 10 s ("10sec"); with camera 3's motion Off nothing happens.
void applied_settings(sysconf_record* c) {
  for (int ch = 0; ch < CONF_CAMS; ++ch) {
    c->m_event.m_event_motion.cams[ch].state = ch == 2;
    c->m_event.m_event_videoloss.cams[ch].state = ch == 3;
  }
  c->m_event.m_event_motion.cams[2].alarm_out = 0x12;
  c->m_event.m_event_motion.cams[2].beep_out = 2;
  c->m_event.m_event_videoloss.cams[3].alarm_out = 0x01;
  c->m_event.m_event_videoloss.cams[3].beep_out = 3;
}

void motion_off_settings(sysconf_record* c) {
  applied_settings(c);
  c->m_event.m_event_motion.cams[2].state = 0;
}

TEST_F(motion_program, StoredDetectionDrivesTheOutputsForTheirDurations) {
  DVR_REQUIRE_HOST_TOOL("python3");
  start(applied_settings);
  if (HasFatalFailure()) return;
  ctl("frames clear");
  ctl("commdev clear");
  ctl("motion 0x0004");
  ASSERT_TRUE(wait_frame("270101")) << ctl("frames") << rec_.output();
  ASSERT_TRUE(wait_frame("270100")) << ctl("frames") << rec_.output();
  std::string f = ctl("frames");
  const double on = frame_time(f, "270101"), off = frame_time(f, "270100");
  // Up to three seconds over, as for the video loss's ten below: the
  // output is switched on the controller's one-second steps.
  EXPECT_GE(off - on, 4.5) << f;
  EXPECT_LE(off - on, 8.0) << f;
  EXPECT_LT(frame_time(f, "270001"), 0) << "output 1 is not camera 3's";
  // The beeper sounds in pulses from the event until its 5 s are over.
  ASSERT_TRUE(rec_.board_sleep(3.0)) << rec_.output();
  const std::string beeper = ctl("commdev");
  // The event's pulses, not a key click of the start before it.
  const double beep = output_time(beeper, "beeper", "1", on - 0.5), quiet = last_output_time(beeper, "beeper", "0");
  ASSERT_GE(beep, 0) << beeper;
  EXPECT_GE(quiet - beep, 4.5) << beeper;
  EXPECT_LE(quiet - beep, 8.0) << beeper;
  const std::string log = sb_.host("/mnt/hda1/log/event_log_qyv.db2");
  EXPECT_TRUE(test_eventually([&] { return has_event(event_log(log), 3, 2); })) << "motion of camera 3 logged";

  ctl("frames clear");
  ctl("vloss 0x0008");
  ASSERT_TRUE(wait_frame("270001")) << ctl("frames") << rec_.output();
  ctl("vloss 0");
  ASSERT_TRUE(wait_frame("270000")) << ctl("frames") << rec_.output();
  f = ctl("frames");
  const double lost = frame_time(f, "270001"), done = frame_time(f, "270000");
  EXPECT_GE(done - lost, 9.5) << f;
  EXPECT_LE(done - lost, 13.0) << f;
  EXPECT_TRUE(test_eventually([&] { return has_event(event_log(log), 4, 0); })) << "video loss of camera 4 logged";
}

TEST_F(motion_program, MotionOfACameraWithDetectionOffDrivesNothing) {
  start(motion_off_settings);
  if (HasFatalFailure()) return;
  ctl("frames clear");
  ctl("motion 0x0004");
  ASSERT_TRUE(rec_.board_sleep(3.0)) << rec_.output();
  const std::string f = ctl("frames");
  EXPECT_LT(frame_time(f, "2701"), 0) << f;
}

}  // namespace
