// The simulated board's monitor: the multiplexer's tiles for each layout,
// the cameras' pictures in them as the frames to the microcontroller place
// them (checked by monitor_screen_check.py, which knows the cameras' clips,
// not this code), black for a camera switched off or without a signal and
// before any layout, the OSD over it all but where it is cleared, and the
// freeze.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat_display.h"
#include "plat_fs.h"
#include "sim_micom.h"
#include "sim_monitor.h"
#include "sim_picture.h"
#include "test_live_screen.h"
#include "test_screen_harness.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

// A frame to the microcontroller: `bytes` from byte 0 on, zeros after, as
// the firmware writes it.
void send_frame(std::vector<uint8_t> bytes) {
  bytes.resize(26, 0);
  plat_fd fd(plat_open("/dev/micom", O_RDWR));
  ASSERT_TRUE(fd.ok());
  ASSERT_EQ(plat_write(fd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

std::string rect_text(const sim_rect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" + std::to_string(r.h);
}

std::vector<std::string> rects_text(const std::vector<sim_rect>& v) {
  std::vector<std::string> s;
  for (const sim_rect& r : v) s.push_back(rect_text(r));
  return s;
}

// The checker's verdict on the harness's screen: the monitor's picture and
// the OSD plane.
std::string verdict(screen_harness& h, const std::string& name, const std::string& layout,
                    const std::vector<int>& tiles) {
  const std::string png = h.monitor_shot(name);
  const std::string osd = h.shot(name + "-osd");
  return test_monitor_verdict(png, osd, h.sandbox().root(), layout, tiles, false);
}

}  // namespace

TEST(SimMonitor, TilesOfEachLayout) {
  struct row {
    int layout;
    std::vector<std::string> tiles;
  };
  const row rows[] = {
      {0, {"0,0 720x480"}},
      {3, {"0,0 360x240", "360,0 360x240", "0,240 360x240", "360,240 360x240"}},
      // One tile of 2 x 2 cells of a 3 x 3 grid, two down its right column,
      // three along its bottom row.
      {4, {"0,0 480x320", "480,0 240x160", "480,160 240x160", "0,320 240x160", "240,320 240x160", "480,320 240x160"}},
      // Three tiles of 2 x 2 cells of a 4 x 4 grid, four single cells in the
      // bottom-right quarter.
      {5,
       {"0,0 360x240", "360,0 360x240", "0,240 360x240", "360,240 180x120", "540,240 180x120", "360,360 180x120",
        "540,360 180x120"}},
      // One tile of 3 x 3 cells, three down its right column, four along its
      // bottom row.
      {6,
       {"0,0 540x360", "540,0 180x120", "540,120 180x120", "540,240 180x120", "0,360 180x120", "180,360 180x120",
        "360,360 180x120", "540,360 180x120"}},
      {10, {}},
  };
  for (const row& r : rows) EXPECT_EQ(rects_text(sim_mux_live_tiles(r.layout, 720, 480, 0)), r.tiles) << r.layout;
  const std::vector<sim_rect> sixteen = sim_mux_live_tiles(1, 720, 480, 0);
  ASSERT_EQ(sixteen.size(), 16u);
  EXPECT_EQ(rect_text(sixteen[6]), "360,120 180x120");
  EXPECT_EQ(sim_mux_live_tiles(2, 720, 576, 0).size(), 9u);
  // Two tiles: the second a third of the frame each way, at the right,
  // higher for each further position.
  int last_y = 480;
  for (int pos = 0; pos < 5; ++pos) {
    const std::vector<sim_rect> two = sim_mux_live_tiles(7, 720, 480, pos);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(rect_text(two[0]), "0,0 720x480");
    EXPECT_EQ(two[1].w, 240);
    EXPECT_EQ(two[1].h, 160);
    EXPECT_GT(two[1].x, 360);
    EXPECT_LE(two[1].x + two[1].w, 720);
    EXPECT_LT(two[1].y, last_y) << pos;
    EXPECT_GE(two[1].y, 0) << pos;
    last_y = two[1].y;
  }
  // Mixed playback layouts: the decoder's place and the live tiles'.
  struct mixed {
    int kind;
    bool tile4;
    std::string decoder;
    size_t live;
  };
  for (const mixed& m :
       {mixed{0, false, "0,0 720x480", 0}, mixed{2, false, "0,0 720x480", 1}, mixed{6, false, "0,0 480x320", 5},
        mixed{4, false, "180,120 360x240", 12}, mixed{3, false, "480,320 240x160", 8},
        mixed{3, true, "240,160 240x160", 8}, mixed{5, false, "540,360 180x120", 15}}) {
    sim_rect dec;
    EXPECT_EQ(sim_mux_mixed_tiles(m.kind, 720, 480, 0, m.tile4, &dec).size(), m.live) << m.kind;
    EXPECT_EQ(rect_text(dec), m.decoder) << m.kind;
  }
}

TEST(SimMonitor, TheCamerasOfTheSplitShowUnderTheClearedOsd) {
  if (!screen_harness::checker_available() || !sim_png_available() || !sim_picture_available() ||
      !test_host_tool("ffmpeg"))
    GTEST_SKIP() << "needs python3, ffmpeg, PNG files and the picture decoder";
  screen_harness h;
  // Nothing shown yet: the cleared OSD lets black through.
  const std::string none = h.monitor_shot("none");
  EXPECT_EQ(test_python("tests/support/png_probe.py", {none, "count 0 0 720 480 000000"}), "345600\n");
  // Four tiles: cameras 4, 1, 3 and 2.
  send_frame({0x21, 3, 4, 3, 0, 2, 1});
  std::string v = verdict(h, "four", "live4", {3, 0, 2, 1});
  EXPECT_EQ(test_lines(v).at(0), "ok") << v;
  // Camera 1 switched off (the camera settings name the cameras shown),
  // camera 3 without a signal: their tiles are black.
  send_frame({0x10, 0xFE, 0xFF});
  ASSERT_EQ(h.micom()->push_vloss(1 << 2), 0);
  v = verdict(h, "four-black", "live4", {3, -1, -1, 1});
  EXPECT_EQ(test_lines(v).at(0), "ok") << v;
}

TEST(SimMonitor, TheOsdStaysOverTheVideoWhereItIsNotCleared) {
  if (!sim_png_available()) GTEST_SKIP() << "this build writes no PNG";
  screen_harness h;
  send_frame({0x21, 0, 1, 5});
  // A box of the OSD over the camera.
  plat_display()->fill_rect(100, 100, 199, 149, 0x123456);
  const std::string boxed = h.monitor_shot("boxed");
  EXPECT_EQ(test_python("tests/support/png_probe.py", {boxed, "count 100 100 100 50 123456"}), "5000\n");
  EXPECT_LT(std::stoi(test_python("tests/support/png_probe.py", {boxed, "count 0 0 100 480 eeeeee"})), 480)
      << "the camera shows where the OSD is cleared";
}

TEST(SimMonitor, AFrozenPictureHoldsWhileTheCameraRunsOn) {
  if (!sim_picture_available()) GTEST_SKIP() << "this build decodes no pictures";
  screen_harness h;
  send_frame({0x21, 0, 1, 5});
  auto mon = sim_monitor_get();
  ASSERT_TRUE(mon);
  // Two moments a second apart: the camera's picture moves on.
  const uint64_t t = 50000000;
  EXPECT_NE(mon->video(720, 480, 0, 0, t).rgb, mon->video(720, 480, 0, 0, t + 1000000).rgb);
  // Frozen (0x23: zoom off, freeze on): the picture of the moment it froze.
  send_frame({0x23, 0, 1});
  const sim_mux_state st = mon->state();
  ASSERT_TRUE(st.frozen);
  EXPECT_EQ(mon->video(720, 480, 0, 0, t).rgb, mon->video(720, 480, 0, 0, t + 1000000).rgb);
  send_frame({0x23, 0, 0});
  EXPECT_NE(mon->video(720, 480, 0, 0, t).rgb, mon->video(720, 480, 0, 0, t + 1000000).rgb);
}
