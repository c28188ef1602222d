// Display chip set-up on the simulated chip: geometry of the four screen
// modes, overlay and video windows, outputs, capture frame, layout register
// sets and their failure, read back from the chip's state.
#include "mid_osg_tvia.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "osd_fixture.h"
#include "plat_endian.h"

namespace {

using reg_log = std::vector<std::pair<uint32_t, uint16_t>>;
using port_log = std::vector<std::pair<uint16_t, uint8_t>>;

// The areas in the rows are width * height * 3 rounded up to a multiple of 1024: 720 * 480 * 3 =
// 1036800 becomes 1037312, 800 * 600 * 3 = 1440000 becomes 1440768.
struct geometry_row {
  int w, h, standard;
  int usable, left, top;
  uint32_t area;
  int cap_w, cap_h;      // capture frame handed to the port
  int frame_w, frame_h;  // capture frame as kept
};

TEST_F(osd_test, GeometryOfTheFourModes) {
  // The 800x600 screen keeps a 720-pixel usable width with a (800 - 720) / 2 = 40 left margin, and
  // captures the 480-line NTSC frame.
  const geometry_row rows[] = {
      {640, 480, 0, 640, 0, 0, 921600, 640, 480, 640, 480},  {720, 480, 0, 720, 0, 0, 1037312, 720, 480, 720, 480},
      {720, 576, 1, 720, 0, 0, 1244160, 720, 576, 720, 576}, {800, 600, 0, 720, 40, 30, 1440768, 720, 480, 720, 480},
      {720, 480, 1, 720, 0, 0, 1037312, 720, 576, 720, 480},  // PAL capture on a 480-line screen
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h) + " std " + std::to_string(r.standard));
    start(r.w, r.h, r.standard);
    EXPECT_EQ(osg_screen_width(), r.w);
    EXPECT_EQ(osg_screen_height(), r.h);
    EXPECT_EQ(osg_get_height(), r.h);
    EXPECT_EQ(osg_usable_width(), r.usable);
    EXPECT_EQ(osg_left_margin(), r.left);
    EXPECT_EQ(osg_top_margin(), r.top);
    EXPECT_EQ(osg_bits_per_pixel(), 24);
    EXPECT_EQ(osg_bytes_per_pixel(), 3);
    EXPECT_EQ(osg_area_size(), r.area);
    // Areas lie back to back, so area n starts n areas in.
    EXPECT_EQ(osg_area_offset(4), 4 * r.area);
    const sim_display_state st = chip_->state();
    EXPECT_EQ(st.capture.width, r.cap_w);
    EXPECT_EQ(st.capture.height, r.cap_h);
    // The capture frame's first buffer starts right after area 0, at 2 bytes per pixel per line.
    EXPECT_EQ(st.capture.buffer0, r.area);
    EXPECT_EQ(st.capture.pitch, uint32_t(r.cap_w) * 2);
    EXPECT_EQ(st.capture.standard, r.standard);
    EXPECT_EQ(osg_capture_width(), r.frame_w);
    EXPECT_EQ(osg_capture_height(), r.frame_h);
  }
}

TEST_F(osd_test, SurfacesAreScreenSizedFramesOfTheirArea) {
  start(800, 600, 0);
  const kit_surface s = osg_make_surface(osg_area_offset(3));
  EXPECT_EQ(s.dwSize, 44u);
  // 3 * 1440768 is the start of area 3 on this mode, and the pitch 2400 is 800 * 3.
  EXPECT_EQ(s.lpSurface, osg_video_memory() + 3 * 1440768);
  EXPECT_EQ(s.dwBitsPerPixel, 24u);
  EXPECT_EQ(s.dwFormat, 6u);
  EXPECT_EQ(s.dwWidth, 800u);
  EXPECT_EQ(s.dwHeight, 600u);
  EXPECT_EQ(s.dwPitch, 2400u);
  EXPECT_EQ(s.dwReserved, 0u);
  EXPECT_EQ(s.dwFlags, 0x80000000u);
  // 8, 16, 24 and 32 bits map to formats 2, 5, 6 and 7; 15 and 0 fall back to 5.
  const std::pair<int, uint32_t> formats[] = {{8, 2}, {16, 5}, {24, 6}, {32, 7}, {15, 5}, {0, 5}};
  for (const auto& f : formats) EXPECT_EQ(osg_surface_format(f.first), f.second) << f.first;
}

// rect holds each of the three OSD windows as x0, y0, x1, y1; the TV rows have negative y0 values.
struct window_row {
  const char* name;
  int w, h, standard, monitor_out, clock_failed;
  int rect[3][4];
  bool tv_dac, crt_dac, osd_tv;
  int video_windows;  // 1 VGA, 2 TV
  int video_w, video_h;
};

TEST_F(osd_test, OverlayWindowsKeysAndOutputs) {
  const window_row rows[] = {
      {"VGA 800x600",
       800,
       600,
       0,
       1,
       0,
       {{0, 0, 799, 669}, {40, 70, 759, 558}, {262, 160, 471, 381}},
       false,
       true,
       false,
       1,
       800,
       600},
      {"TV 720x480 NTSC",
       720,
       480,
       0,
       0,
       0,
       {{0, -182, 719, 367}, {0, -142, 719, 256}, {222, -82, 431, 139}},
       true,
       false,
       true,
       2,
       720,
       480},
      {"TV 800x600 NTSC",
       800,
       600,
       0,
       2,
       0,
       {{0, -182, 719, 367}, {40, -112, 679, 256}, {262, -22, 471, 199}},
       true,
       false,
       true,
       2,
       720,
       480},
      {"failed clock 720x576 PAL",
       720,
       576,
       1,
       0,
       1,
       {{0, 0, 719, 645}, {0, 40, 719, 534}, {222, 148, 431, 369}},
       true,
       true,
       false,
       1,
       720,
       576},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    start(r.w, r.h, r.standard, r.monitor_out, r.clock_failed);
    const sim_display_state st = chip_->state();
    for (int win = 0; win < 3; ++win) {
      const sim_osd_window& o = st.osd[win];
      EXPECT_EQ(o.x0, r.rect[win][0]) << win;
      EXPECT_EQ(o.y0, r.rect[win][1]) << win;
      EXPECT_EQ(o.x1, r.rect[win][2]) << win;
      EXPECT_EQ(o.y1, r.rect[win][3]) << win;
      // Every OSD window is colour-keyed on 230,230,230, but only window 0 is enabled.
      EXPECT_TRUE(o.keyed && o.key[0] == 230 && o.key[1] == 230 && o.key[2] == 230) << win;
      EXPECT_EQ(o.enabled, win == 0) << win;
    }
    for (int unit = 0; unit < 2; ++unit) {
      EXPECT_TRUE(st.unit_set[unit]);
      EXPECT_EQ(std::vector<uint8_t>(st.unit_color[unit], st.unit_color[unit] + 3),
                std::vector<uint8_t>({238, 238, 238}));
    }
    EXPECT_EQ(st.tv_dac, r.tv_dac);
    EXPECT_EQ(st.crt_dac, r.crt_dac);
    EXPECT_EQ(st.osd_tv, r.osd_tv);
    EXPECT_EQ(st.capture.tv, r.video_windows == 2);
    // Both capture buffers feed every video window; the second buffer lies
    // one capture frame and one line after the first.
    const uint32_t buf1 =
        st.capture.buffer0 + uint32_t(st.capture.width) * st.capture.height * 2 + uint32_t(st.capture.width) * 2;
    for (int v = 0; v < 2; ++v) {
      EXPECT_EQ(st.video[v].set, v < r.video_windows) << v;
      if (!st.video[v].set) continue;
      EXPECT_EQ(st.video[v].w.width, r.video_w);
      EXPECT_EQ(st.video[v].w.height, r.video_h);
      EXPECT_EQ(st.video[v].w.buffer0, st.capture.buffer0);
      EXPECT_EQ(st.video[v].w.buffer1, buf1);
    }
    // The second capture buffer is set only for TV output; with VGA it stays 0 and the scaler
    // standard is -1.
    EXPECT_EQ(st.capture.buffer1, r.video_windows == 2 ? buf1 : 0u);
    EXPECT_EQ(st.scaler_standard, r.video_windows == 2 ? r.standard : -1);
    EXPECT_TRUE(st.engine_set && st.engine_enabled && st.capture_started);
    EXPECT_EQ(st.engine_dev.type, 4u);
    // The engine's registers lie 8 MiB past its memory.
    EXPECT_EQ(st.engine_dev.registers - st.engine_dev.memory, 8 << 20);
    // A failed clock makes the set-up wait once for capture.
    EXPECT_EQ(st.capture_waits, r.clock_failed ? 1 : 0);
    // The VGA output's graphics-controller writes, and nothing else at 24 bits.
    const port_log vga = {{0x3CE, 0xB2}, {0x3CF, 0xC9}, {0x3CE, 0xB3}, {0x3CF, 0x5E},
                          {0x3CE, 0xB9}, {0x3CF, 0x80}, {0x3CE, 0xB9}, {0x3CF, 0x00}};
    EXPECT_EQ(chip_->port_writes(), r.video_windows == 1 ? vga : port_log{});
  }
}

TEST_F(osd_test, EightBitScreensSwitchThePaletteMode) {
  // Asking for 8 bits per pixel writes the palette-mode port sequence and makes surfaces format 2.
  start(640, 480, 0, 0, 0, 8);
  const port_log expect = {{0x3CE, 0x56}, {0x3CE, 0x56}, {0x3CF, 0x04}, {0x3C6, 0x02},
                           {0x3CE, 0x56}, {0x3CE, 0x56}, {0x3CF, 0x00}};
  EXPECT_EQ(chip_->port_writes(), expect);
  EXPECT_EQ(osg_make_surface(0).dwFormat, 2u);
}

TEST_F(osd_test, CaptureFrameIsClearedToBlack) {
  for (int clock_failed : {0, 1}) {
    start(720, 576, 1, 0, clock_failed);
    // One 32-bit word per two pixels: 720 * 576 / 2 = 207360 words, each holding the black
    // pattern.
    const uint32_t words = 720 * 576 / 2;
    // Reading starts at osg_area_size(), the capture frame's first buffer, and goes one word past
    // the frame.
    const std::vector<uint8_t> m = chip_->read_memory(osg_area_size(), words * 4 + 4);
    ASSERT_EQ(m.size(), words * 4 + 4);
    uint32_t black = 0;
    for (uint32_t i = 0; i < words; ++i) black += get_le32(&m[i * 4]) == 0x80108010u;
    EXPECT_EQ(black, words);
    EXPECT_EQ(get_le32(&m[words * 4]), 0u) << "the frame ends at width x height / 2 words";
  }
}

struct ramp_row {
  const char* name;
  int single, pal;
  uint16_t first;  // 0xBE44C before the call
  reg_log writes;
};

TEST_F(osd_test, LayoutRegisterSetsWalkTheFirstRegisterToItsValue) {
  // A differing low byte gets the set's high byte with its own low byte, then steps by one per
  // write: 0x5F24 toward 0x6220 gives 0x6224, 0x6223, down to 0x6220, and 0x001E toward 0x6620
  // climbs 0x661E, 0x661F, 0x6620; a matching low byte means no write to it.
  const ramp_row rows[] = {
      {"NTSC single from low byte 0x24",
       1,
       0,
       0x5F24,
       {{0xBE44C, 0x6224},
        {0xBE44C, 0x6223},
        {0xBE44C, 0x6222},
        {0xBE44C, 0x6221},
        {0xBE44C, 0x6220},
        {0xBE458, 0xED00},
        {0xBE450, 0x3241},
        {0xBE460, 0x3D},
        {0xBE454, 0xFE}}},
      {"NTSC single from split",
       1,
       0,
       0x5F20,
       {{0xBE458, 0xED00}, {0xBE450, 0x3241}, {0xBE460, 0x3D}, {0xBE454, 0xFE}}},
      {"NTSC split from single",
       0,
       0,
       0x6220,
       {{0xBE458, 0xED00}, {0xBE450, 0x3241}, {0xBE460, 0x3D}, {0xBE454, 0xFA}}},
      {"PAL split", 0, 1, 0x6620, {{0xBE458, 0xF20F}, {0xBE450, 0x3A52}, {0xBE460, 0x3D}, {0xBE454, 0xF8}}},
      {"PAL single upwards",
       1,
       1,
       0x001E,
       {{0xBE44C, 0x661E},
        {0xBE44C, 0x661F},
        {0xBE44C, 0x6620},
        {0xBE458, 0xF20F},
        {0xBE450, 0x3A52},
        {0xBE460, 0x3D},
        {0xBE454, 0xF8}}},
  };
  start(720, 480, 0);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    chip_->set_reg(0xBE44C, r.first);
    chip_->clear_reg_writes();
    osg_apply_layout_regs(r.single, r.pal);
    // Four fixed writes follow; the last one is 0xFE for single NTSC, 0xFA for split NTSC and 0xF8
    // for PAL either way.
    EXPECT_EQ(chip_->reg_writes(), r.writes);
    // The first register ends on the set's value, or keeps its own when its
    // low byte already matched.
    const uint16_t set = r.single ? (r.pal ? 0x6620 : 0x6220) : 0x5F20;
    // More than the four fixed writes means the walk ran.
    EXPECT_EQ(chip_->reg(0xBE44C), r.writes.size() > 4 ? set : r.first);
    EXPECT_EQ(chip_->open_count(), 0) << "each set closes its descriptor";
  }
  // The NTSC flag of osg_set_layout_regs picks the same sets.
  chip_->set_reg(0xBE44C, 0x6620);
  chip_->clear_reg_writes();
  // Split with the NTSC flag 0: 0x6620's low byte already matches 0x5F20, so only the PAL four
  // follow.
  osg_set_layout_regs(0, 0);
  EXPECT_EQ(chip_->reg_writes(), reg_log({{0xBE458, 0xF20F}, {0xBE450, 0x3A52}, {0xBE460, 0x3D}, {0xBE454, 0xF8}}));
}

TEST_F(osd_test, SetUpWritesTheSplitSetAndThe576LineRegisters) {
  struct row {
    int w, h, standard;
    reg_log writes;
  };
  // A fresh chip's first register reads 0: the walk starts at the set's
  // high byte with low byte 0.
  auto walk = [](uint16_t to) {
    reg_log l;
    // For 0x5F20 that is 0x5F00 through 0x5F20, 33 writes.
    for (uint16_t v = to & 0xFF00; v <= to; ++v) l.push_back({0xBE44C, v});
    return l;
  };
  reg_log ntsc = walk(0x5F20), pal = walk(0x5F20);
  for (auto p : reg_log{{0xBE458, 0xED00}, {0xBE450, 0x3241}, {0xBE460, 0x3D}, {0xBE454, 0xFA}}) ntsc.push_back(p);
  for (auto p : reg_log{{0xBE458, 0xF20F}, {0xBE450, 0x3A52}, {0xBE460, 0x3D}, {0xBE454, 0xF8}}) pal.push_back(p);
  reg_log pal576 = pal;
  pal576.push_back({0xBE464, 0xE400});
  pal576.push_back({0xBE524, 0xE401});
  // Set-up always writes the split set, NTSC for standard 0 and PAL otherwise; only the 720x576
  // screen adds two registers after it.
  const row rows[] = {{720, 480, 0, ntsc}, {720, 576, 1, pal576}, {800, 600, 1, pal}, {640, 480, 1, pal}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.h));
    start(r.w, r.h, r.standard);
    EXPECT_EQ(chip_->reg_writes(), r.writes);
  }
}

TEST_F(osd_test, RegisterSetWithoutTheDeviceHalts) {
  start(720, 480, 0);
  chip_->fail_opens(ENODEV);
  // The process must end with code 57 and the failed check's text on stderr.
  EXPECT_EXIT(osg_set_layout_regs(1, 1), ::testing::ExitedWithCode(57), "fbfd >= 0");
}

TEST_F(osd_test, KitThatCannotMapEndsTheProgram) {
  sim_display_mode m;
  // Only the chip is installed, without start, so the load's own open is the first to fail.
  chip_ = sim_display_install(m);
  chip_->fail_opens(EACCES);
  EXPECT_EXIT(osg_load_bitmaps(0, 0, 0, 0), ::testing::ExitedWithCode(1), "Error: cannot open framebuffer device.");
}

TEST_F(osd_test, DacSwitchesTakeTheLowSixteenBits) {
  start(720, 480, 0);
  // Only the low 16 bits count: 0x10001 turns the DACs on and 0x10000 off; 2 is off too, so in
  // these rows only 1 turns them on.
  const std::pair<int, bool> rows[] = {{1, true}, {0, false}, {0x10001, true}, {2, false}, {0x10000, false}};
  for (const auto& r : rows) {
    osg_tv_dac_onoff(r.first);
    osg_crt_dac_onoff(r.first);
    EXPECT_EQ(chip_->state().tv_dac, r.second) << r.first;
    EXPECT_EQ(chip_->state().crt_dac, r.second) << r.first;
  }
}

TEST_F(osd_test, TableOptionWordIsKept) {
  start(720, 480, 0);
  // start passes 0 as the fourth load argument; a fresh chip loaded with 1 keeps 1.
  EXPECT_EQ(osg_table_option(), 0);
  chip_ = sim_display_install(sim_display_mode{});
  osg_load_bitmaps(0, 0, 0, 1);
  EXPECT_EQ(osg_table_option(), 1);
}

}  // namespace
