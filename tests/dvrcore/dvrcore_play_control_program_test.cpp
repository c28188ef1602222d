// The recorder as a whole program plays back what it recorded: cameras 1-4
// record on the simulated board until the orderly pause closes the
// recording, "dvrctl search" starts playback of the four
// channels as a search screen would, and the front-panel keys drive it: PLAY
// pauses (nothing more is taken) and plays on, FF hands the decoder
// I-pictures only, STOP brings the live screen back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim_display.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

const char kChecker[] = "tests/dvrcore/osd/live_screen_check.py";

// Front-panel key codes of the board's microcontroller.
constexpr int kKeyStop = 28, kKeyPlay = 29, kKeyFf = 30;

// Cameras 1-4 record at hour 10 of every day kind, nothing else: the record
// schedule's cells ([camera][day kind][hour] bytes at offset 3784 of the
// settings record) written byte by byte with python struct.
void write_schedule_cells(const std::string& root) {
  test_write_settings(root, nullptr);
  const char* script =
      "import struct, sys\n"
      "cells = bytearray(16 * 8 * 24)\n"
      "for cam in range(4):\n"
      "    for day in range(8):\n"
      "        cells[(cam * 8 + day) * 24 + 10] = 1\n"
      "with open(sys.argv[1], 'r+b') as f:\n"
      "    f.seek(3784)\n"
      "    f.write(struct.pack('3072B', *cells))\n";
  EXPECT_EQ(test_run({"python3", "-c", script, root + "/mnt/hda1/etc/sysconf.dat"}), 0);
}

// One line of "dvrctl decoded".
struct piece {
  int ch;  // -1: no header
  char kind;
  bool first;
  unsigned tc;
  unsigned trick;
};
std::vector<piece> decoded(const std::string& text) {
  std::vector<piece> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    unsigned long long n, ms, pts;
    char ch[8] = "", kind = '?', first[8] = "";
    unsigned tc = 0, trick = 0;
    if (std::sscanf(line.c_str(), "%llu %llu %7s %c %7s pts %llu tc %u trick %x", &n, &ms, ch, &kind, first, &pts, &tc,
                    &trick) != 8)
      continue;
    int c = -1;
    if (std::sscanf(ch, "ch%d", &c) != 1) c = -1;
    out.push_back({c, kind, std::string(first) == "first", tc, trick});
  }
  return out;
}

}  // namespace

TEST(DvrcorePlayControl, ASearchPlaysFourCamerasAndTheKeysDriveIt) {
  DVR_REQUIRE_HOST_TOOL("python3");
  if (test_emulated()) GTEST_SKIP() << "records and plays in real time: the host builds only";
  test_local_zone utc("UTC0");
  test_sandbox sb;
  write_schedule_cells(sb.root());
  const time_t start = test_local_time(2024, 3, 13, 10, 20, 0);
  const std::string sock = sb.root() + "/sim/control.sock";
  test_program rec("dvrcore", "dvrcore");
  rec.set_start_time(start);
  // Packet times follow the encoder's stamps, made in real time.
  rec.set_time_scale(1);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(rec.start(sb.root()));
  auto board_now = [&] {
    return start +
           static_cast<time_t>(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  };
  int status = 0;
  auto ctl = [&](const std::string& line) { return test_dvrctl(sock, line, &status); };
  auto sleep_ms = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };

  uint32_t on = 0;
  for (int i = 0; i < 240 && on != 0x000F; ++i) {
    ASSERT_FALSE(rec.ended()) << rec.output();
    on = test_encoders_on(ctl("codec"));
    if (on != 0x000F) sleep_ms(250);
  }
  ASSERT_EQ(on, 0x000Fu) << rec.output();
  const time_t from = board_now() + 2;
  while (board_now() < from + 14) sleep_ms(250);
  // The orderly pause closes the recording: every picture of it is in the
  // index (the player, idle, answers at once and stays idle).
  EXPECT_EQ(ctl("post 93"), "posted 93\n");
  const std::string stream = sb.host("/mnt/hda3/MPEG_STREAM");
  ASSERT_TRUE(test_eventually(
      [&] {
        return test_python("tests/dvrcore/rec_stream_check.py", {"walk", stream}).rfind("packets ", 0) == 0;
      },
      std::chrono::seconds(60), std::chrono::milliseconds(250)))
      << rec.output();
  const bool png = sim_png_available();
  // Clock apart, the screen changes no more (the pause's record-state
  // icons reach it a moment after the recording ends on a busy machine).
  auto clock_only = [](const std::string& box) {
    int x0 = -1, y0 = -1, x1 = -1, y1 = -1;
    return box.rfind("same", 0) == 0 || (std::sscanf(box.c_str(), "%d %d %d %d", &x0, &y0, &x1, &y1) == 4 &&
                                         x0 >= 229 && y0 >= 29 && x1 <= 540 && y1 <= 61);
  };
  if (png) {
    std::string box;
    for (int i = 0; i < 30; ++i) {
      ctl("screen live.png");
      sleep_ms(1200);
      ctl("screen live2.png");
      box =
          test_python_debian(kChecker, {"--diff", sb.host("/sim/screens/live.png"), sb.host("/sim/screens/live2.png")});
      if (clock_only(box)) break;
    }
    ASSERT_TRUE(clock_only(box)) << "the live screen keeps changing: " << box;
  }
  ctl("decoded clear");

  // The search: pictures of the four channels at rising times from `from`.
  EXPECT_EQ(ctl("search " + std::to_string(from) + " 0 1 2 3"), "posted 77\n");
  std::map<int, std::vector<unsigned>> iframes;
  auto all_four = [&] {
    for (int c = 0; c < 4; ++c)
      if (iframes[c].size() < 2) return false;
    return true;
  };
  unsigned play_trick = 0x10000;  // the trick word of normal play
  for (int i = 0; i < 120 && !all_four(); ++i) {
    sleep_ms(250);
    for (const piece& p : decoded(ctl("decoded clear"))) {
      if (!p.first || p.kind == 'A') continue;
      if (p.kind == 'I') iframes[p.ch].push_back(p.tc);
      if (play_trick == 0x10000) play_trick = p.trick;
      EXPECT_EQ(p.trick, play_trick);
    }
  }
  ASSERT_TRUE(all_four()) << rec.output();
  for (const auto& c : iframes) {
    SCOPED_TRACE(c.first);
    EXPECT_GE(c.first, 0);
    EXPECT_LE(c.first, 3) << "a channel outside the search";
    EXPECT_GE(c.second.front() + 1, static_cast<unsigned>(from));
    for (size_t i = 1; i < c.second.size(); ++i) EXPECT_GE(c.second[i], c.second[i - 1]);
  }

  // PLAY pauses: after the pieces in flight nothing more is taken, long
  // before the end of the recording.
  ctl("key " + std::to_string(kKeyPlay));
  size_t last = SIZE_MAX;
  unsigned latest = 0;
  for (int i = 0; i < 8; ++i) {
    sleep_ms(500);
    const std::vector<piece> got = decoded(ctl("decoded clear"));
    for (const piece& p : got) latest = std::max(latest, p.tc);
    if (got.empty() && last == 0) break;
    last = got.size();
  }
  EXPECT_EQ(last, 0u) << "the decoder still takes pictures while paused";
  EXPECT_LT(latest, static_cast<unsigned>(from + 10)) << "played on to the end of the recording";
  sleep_ms(1000);
  EXPECT_TRUE(decoded(ctl("decoded")).empty());

  // PLAY again plays on; FF then hands the decoder I-pictures only (up to
  // the end of what is recorded, where it pauses).
  ctl("key " + std::to_string(kKeyPlay));
  bool playing = false;
  for (int i = 0; i < 40 && !playing; ++i) {
    sleep_ms(250);
    playing = !decoded(ctl("decoded")).empty();
  }
  EXPECT_TRUE(playing) << rec.output();
  ctl("key " + std::to_string(kKeyFf));
  // The pictures handed over in the fast trick mode (from the reader's new
  // start on) are I-pictures.
  int fast_i = 0, fast_other = 0;
  for (int i = 0; i < 16; ++i) {
    sleep_ms(250);
    for (const piece& p : decoded(ctl("decoded clear"))) {
      if (!p.first || p.kind == 'A' || p.trick == play_trick) continue;
      if (p.kind == 'I')
        ++fast_i;
      else
        ++fast_other;
    }
  }
  EXPECT_GT(fast_i, 0) << rec.output();
  EXPECT_EQ(fast_other, 0);

  // STOP: the live screen of before the search (the clock apart).
  ctl("key " + std::to_string(kKeyStop));
  if (png) {
    std::string box;
    for (int i = 0; i < 60; ++i) {
      sleep_ms(500);
      ctl("screen after.png");
      box =
          test_python_debian(kChecker, {"--diff", sb.host("/sim/screens/live.png"), sb.host("/sim/screens/after.png")});
      if (clock_only(box)) break;
      box = "differs: " + box;
    }
    EXPECT_EQ(box.rfind("differs", 0), std::string::npos) << box;
  }
  ctl("decoded clear");
  sleep_ms(1000);
  EXPECT_TRUE(decoded(ctl("decoded")).empty());
  EXPECT_FALSE(rec.ended()) << rec.output();
}
