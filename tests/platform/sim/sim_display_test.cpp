// The simulated display chip: its description file, its engine's own
// clipping, and the control socket's screenshot command.
#include "sim_display.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plat_dev.h"
#include "plat_display.h"
#include "plat_fs.h"
#include "sim_control.h"
#include "test_sandbox.h"
#include "test_screen.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

// Each row holds a description text, whether it must parse, and the width, height and standard it
// must give (0 for ntsc, 1 for pal). The rows show that an empty text gives 720x480 ntsc, that
// comments and blank lines are skipped, that spaces around keys and values are trimmed, and that
// NTSC is accepted in capitals. A mode of 1024x768, an unknown key, a key with no value and a
// standard of secam are all refused.
TEST(SimDisplay, DescriptionsAreReadStrictly) {
  struct row {
    const char* text;
    int ok, w, h, standard;
  } rows[] = {
      {"", 1, 720, 480, 0},
      {"mode=640x480\nstandard=pal\n", 1, 640, 480, 1},
      {"# comment\n\n  mode = 800x600  \nstandard=NTSC", 1, 800, 600, 0},
      {"standard=pal\nmode=720x576\n", 1, 720, 576, 1},
      {"mode=1024x768\n", 0, 0, 0, 0},
      {"mode=720x480\ncolour=red\n", 0, 0, 0, 0},
      {"mode\n", 0, 0, 0, 0},
      {"standard=secam\n", 0, 0, 0, 0},
  };
  for (const row& r : rows) {
    sim_display_mode m;
    // A width of -1 is a marker: a refused description must leave it there, which proves that
    // parsing writes the mode only on success.
    m.width = -1;
    std::string err;
    const int rc = sim_display_parse_desc(r.text, &m, &err);
    EXPECT_EQ(rc, r.ok ? 0 : -1) << r.text;
    if (!r.ok) {
      // Every refusal names the line it comes from.
      EXPECT_NE(err.find("line "), std::string::npos) << err;
      EXPECT_EQ(m.width, -1) << "a bad description leaves the mode alone";
      continue;
    }
    EXPECT_EQ(m.width, r.w) << r.text;
    EXPECT_EQ(m.height, r.h) << r.text;
    EXPECT_EQ(m.standard, r.standard) << r.text;
    // Each accepted description gives 24 bits per pixel, whatever mode it sets.
    EXPECT_EQ(m.bits_per_pixel, 24);
  }
  sim_display_mode def;
  std::string err;
  // The built-in default must itself parse, as 720x480 ntsc.
  ASSERT_EQ(sim_display_parse_desc(SIM_DISPLAY_DEFAULT_DESC, &def, &err), 0);
  EXPECT_EQ(def.width, 720);
  EXPECT_EQ(def.height, 480);
  EXPECT_EQ(def.standard, 0);
}

// The chip takes its mode from sim/display.desc under the sandbox root, and the file is read again
// at each install.
TEST(SimDisplay, SandboxDescriptionSetsTheMode) {
  test_sandbox sb;
  const std::string desc = sb.host("/sim/display.desc");
  auto chip = sim_display_install_from(sb.root());
  ASSERT_TRUE(chip);
  EXPECT_EQ(chip->mode().width, 720);
  EXPECT_EQ(chip->mode().standard, 0);

  // The devices are cleared before each new install, so the chip checked next comes only from the
  // file just written.
  plat_dev_clear();
  test_sandbox::write_file(desc, "mode=800x600\nstandard=pal\n");
  chip = sim_display_install_from(sb.root());
  ASSERT_TRUE(chip);
  EXPECT_EQ(chip->mode().height, 600);
  EXPECT_EQ(chip->mode().standard, 1);
  // sim_display_get hands back the chip from the latest install.
  EXPECT_EQ(sim_display_get(), chip);

  // A sandbox without a description gets the default one.
  plat_dev_clear();
  ::unlink(desc.c_str());
  // With the file removed, the install still succeeds and writes SIM_DISPLAY_DEFAULT_DESC to the
  // path, as the read below checks.
  ASSERT_TRUE(sim_display_install_from(sb.root()));
  EXPECT_EQ(test_sandbox::read_file(desc), SIM_DISPLAY_DEFAULT_DESC);

  test_sandbox::write_file(desc, "mode=1x1\n");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(sim_display_install_from(sb.root()));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("display.desc, line 1: screen mode \"1x1\""),
            std::string::npos);
}

// A standard line the display does not know stops the board with one line
// that names the file, the line and what is wrong with it, the bytes a
// terminal would hide (a byte-order mark, a carriage return, a non-breaking
// space, an escape) written out, so the line cannot look right.
TEST(SimDisplay, ABadStandardLineIsNamedWithWhatIsWrong) {
  // Each row pairs a bad file with the part of the message it must produce. Bytes outside
  // printable ASCII are shown as \xNN: the non-breaking space as \xc2\xa0 and the carriage return
  // as \x0d. A line starting with a byte-order mark no longer begins with a known key, so it is
  // reported as setting nothing.
  test_sandbox sb;
  const std::string desc = sb.host("/sim/display.desc");
  const struct {
    const char* text;
    const char* said;
  } rows[] = {
      {"mode=720x480\nstandard=secam\n", "display.desc, line 2: video standard \"secam\" is neither ntsc nor pal"},
      {"# board\nmode=720x576\nstandard=p\xc2\xa0l\n",
       "display.desc, line 3: video standard \"p\\xc2\\xa0l\" is neither ntsc nor pal"},
      {"standard=pal\rx\n", "display.desc, line 1: video standard \"pal\\x0dx\" is neither ntsc nor pal"},
      {"standard=\n", "display.desc, line 1: video standard \"\" is neither ntsc nor pal"},
      {"\xef\xbb\xbfstandard=pal\n", "display.desc, line 1: \"\\xef\\xbb\\xbfstandard=pal\" sets nothing"},
      {"standard=pal\x1b[2K\n", "display.desc, line 1: video standard \"pal\\x1b[2K\" is neither ntsc nor pal"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.said);
    plat_dev_clear();
    test_sandbox::write_file(desc, r.text);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(sim_display_install_from(sb.root()));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(std::string("simulated board: the display description ") + desc), std::string::npos) << err;
    EXPECT_NE(err.find(r.said), std::string::npos) << err;
    // The whole report is one line, ended by its single newline.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // Every byte before that newline is printable ASCII, so no escape or control byte reaches the
    // terminal raw.
    for (unsigned char c : err.substr(0, err.size() - 1)) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << err;
  }
}

// The mode is 640 wide, and the surface below is 480 lines at 24 bits per pixel.
TEST(SimDisplay, EngineClipsAndCountsWhatReachesOutside) {
  test_sandbox sb;
  sim_display_mode mode;
  mode.width = 640;
  auto chip = sim_display_install(mode);
  auto kit = plat_display();
  kit_screen_info info;
  uint8_t* mem = plat_display_open(&info);
  ASSERT_NE(mem, nullptr);
  EXPECT_EQ(info.width, 640);
  // Opening the display maps its memory and leaves no descriptor counted as open.
  EXPECT_EQ(chip->open_count(), 0) << "the mapping keeps no descriptor";
  kit_surface s;
  s.lpSurface = mem;
  s.dwBitsPerPixel = 24;
  s.dwWidth = 640;
  s.dwHeight = 480;
  // The pitch is 1920 bytes per line, 3 bytes for each of the 640 pixels.
  s.dwPitch = 640 * 3;

  // A 20x20 fill at (630, 470) runs 10 pixels past both the right and the bottom edge, so it is
  // clipped and counted once as reaching outside.
  kit->engine_fill(s, 630, 470, 20, 20, 0x0000FF);
  sim_display_state st = chip->state();
  EXPECT_EQ(st.outside_requests, 1u);
  // The read starts at 921597, the frame's last pixel, and takes the 3 bytes after it, at 921600 =
  // 640*480*3, where the frame ends. 0x0000FF lands as FF, 0, 0, and the zeros show that nothing
  // was written past the frame.
  std::vector<uint8_t> px = chip->read_memory((479 * 640 + 639) * 3, 6);
  EXPECT_EQ(px, std::vector<uint8_t>({0xFF, 0, 0, 0, 0, 0})) << "blue stored first; nothing past the frame";

  // Three requests are refused, not clipped: this copy with raster operation 0xCC, a fill on a
  // surface that starts at the end of video memory, and a fill at 32 bits per pixel.
  kit->engine_copy(s, 0, 0, 10, 10, s, 100, 100, 0xCC);  // not a raster operation of the kit
  kit_surface far = s;
  far.lpSurface = mem + KIT_VIDEO_MEMORY;  // beyond the video memory
  kit->engine_fill(far, 0, 0, 1, 1, 0);
  kit_surface deep = s;
  deep.dwBitsPerPixel = 32;
  kit->engine_fill(deep, 0, 0, 1, 1, 0);
  st = chip->state();
  EXPECT_EQ(st.refused_requests, 3u);

  // The tenth area's frame runs past the end of the memory: its lines stop
  // at the last whole one (line 48).
  kit_surface last = s;
  // Area 9 starts 9*921600 bytes in, with 921600 the size of one 640x480 frame.
  last.lpSurface = mem + 9 * 921600;
  kit->engine_fill(last, 0, 0, 640, 480, 0x00FF00);
  EXPECT_EQ(chip->state().outside_requests, 2u);
  EXPECT_EQ(chip->read_memory(9 * 921600 + 49 * 1920 - 3, 6), std::vector<uint8_t>({0, 0xFF, 0, 0, 0, 0}));

  // A line from x=-5 to 5 and a pixel at x=640, one past the last column, each count as reaching
  // outside, which brings the count to 4.
  kit->engine_line(s, -5, 0, 5, 0, 0xFF0000, KIT_ROP_SRCCOPY);
  kit->put_pixel(640, 0, 0xFF0000);
  EXPECT_EQ(chip->state().outside_requests, 4u);
  // Byte 2 of pixel 5 (blue is stored first) is 0xFF, so the clipped line is still drawn up to its
  // end at x=5.
  EXPECT_EQ(chip->read_memory(0, 6 * 3)[5 * 3 + 2], 0xFF);
}

// The screen command checks its arguments, the area number and the PNG writer before it writes,
// then prints the chip's status line followed by ok.
TEST(SimDisplay, ScreenCommand) {
  test_sandbox sb;
  auto chip = sim_display_install(sim_display_mode{});
  sim_control_register_display();
  // Each of these lacks either a path or the number after "area", so each gets the usage text.
  for (const char* bad : {"screen", "screen a.png area", "screen --osd", "screen a.png --osd area"})
    EXPECT_EQ(sim_control_execute(bad), "error usage: screen <path> [area <n>] [--osd]\n") << bad;
  // 720 x 480 areas: eight whole ones in 8 MiB.
  EXPECT_EQ(sim_control_execute("screen a.png area 8"), "error no area 8 (areas 0 to 7)\n");
  // A build without a PNG writer says so in the reply, and the rest of the test is skipped.
  if (!sim_png_available()) {
    EXPECT_EQ(sim_control_execute("screen a.png"), "error this build has no PNG writer\n");
    GTEST_SKIP() << "this build writes no PNG files";
  }
  DVR_REQUIRE_HOST_TOOL("python3");
  DVR_REQUIRE_HOST_TOOL("file");
  // An unwritable path is reported by an error that starts with the path.
  EXPECT_EQ(sim_control_execute("screen /no/such/folder/a.png").rfind("error cannot write /no/such/folder/a.png", 0),
            0u);
  EXPECT_EQ(sim_control_execute("screen a.png"), "720x480 key 0,0,0 menu 0 off 0\nok\n");
  EXPECT_EQ(sim_control_execute("screen o.png --osd"), "720x480 key 0,0,0 menu 0 off 0\nok\n");
  struct stat st;
  // The relative a.png ends up under sim/screens in the sandbox.
  EXPECT_EQ(::stat(sb.host("/sim/screens/a.png").c_str(), &st), 0) << "relative paths go under sim/screens";
  // Area 7, the last whole one, read by an independent decoder.
  plat_display()->osd_color_key(0, 255, 255, 255);
  // Setting the key to white and enabling window 1 changes the status line to key 255,255,255,
  // menu 1 and off 1, as the answer below shows.
  plat_display()->osd_window_enable(1, 1);
  kit_screen_info info;
  uint8_t* mem = plat_display_open(&info);
  mem[7 * 1037312 + 3 * 5 + 2] = 0x12;  // red of pixel (5, 0)
  std::string answer;
  // The probe captures area 7 into b.png, and an outside decoder reports its size and two pixels
  // in RGB hex. Pixel 5 reads 120000 from the byte set above, and pixel 6 stays black.
  EXPECT_EQ(test_screen_probe(sb.host("/b.png"), {"size", "pixel 5 0", "pixel 6 0"}, 7, &answer),
            std::vector<std::string>({"720x480 RGB 8", "120000", "000000"}));
  EXPECT_EQ(answer, "720x480 key 255,255,255 menu 1 off 1");
  // The kit's colour key by slot and video-window switch (the motion area
  // editor's): the key shows as window 0's, the switch of window 2 ends the line.
  plat_display()->set_color_key(110, 110, 110, 0);
  // Switching window 2 on adds "win2 1" to the status line, and switching it off gives "win2 0".
  plat_display()->switch_window(1, 2);
  EXPECT_EQ(sim_display_status_line(*chip), "720x480 key 110,110,110 menu 1 off 0 win2 1");
  plat_display()->switch_window(0, 2);
  EXPECT_EQ(sim_display_status_line(*chip), "720x480 key 110,110,110 menu 1 off 0 win2 0");
  std::string out;
  // The file tool confirms the PNG header and size on its own, apart from the probe.
  ASSERT_EQ(test_run({"file", "-b", sb.host("/b.png")}, &out), 0);
  EXPECT_EQ(out.rfind("PNG image data, 720 x 480, 8-bit/color RGB", 0), 0u) << out;
}

}  // namespace
