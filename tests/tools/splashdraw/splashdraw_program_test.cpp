// The splashdraw program on the simulated board: its lines, exit statuses
// and what it leaves in the display's video memory, which outlives it
// (the sandbox's sim/vram file).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

constexpr int kW = 720, kH = 480;  // the sandbox's default mode

// Runs splashdraw with `args` on the sandbox; its standard output.
int run_splashdraw(const test_sandbox& sb, const plat_argv& args, std::string* out) {
  plat_argv argv{"env", "DVR_ROOT=" + sb.root()};
  const plat_argv prog = test_program_argv(test_sim_program("tools/splashdraw", "splashdraw"), args);
  argv.insert(argv.end(), prog.begin(), prog.end());
  return test_run(argv, out);
}

// Pixel (x, y) of the visible screen in the video memory file (stored blue,
// green, red).
uint32_t screen_at(const std::string& vram, int x, int y) {
  const size_t at = (size_t(y) * kW + size_t(x)) * 3;
  if (vram.size() < at + 3) return 0xFF000000u;
  const auto* p = reinterpret_cast<const uint8_t*>(vram.data()) + at;
  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

}  // namespace

// Without a picture: the usage box of five 38-character lines, and the
// whole screen light grey.
TEST(SplashdrawProgram, UsageBoxAndGreyScreen) {
  test_sandbox sb(false);
  std::string out;
  EXPECT_EQ(run_splashdraw(sb, {}, &out), 0);
  // The box names the program as it was started (splashdraw_sim in the
  // board build's tests).
  const std::string prog = test_sim_program("tools/splashdraw", "splashdraw");
  std::string named = "### " + prog.substr(prog.rfind('/') + 1) + "  Bmpfiename";
  named.resize(36, ' ');
  EXPECT_EQ(out,
            " DVR COMMON UTIL : splashdraw (2007.01.05)\n"
            "##### wScreenWidth(720), wScreenHeight(480)\n"
            "######################################\n" +
                named +
                "##\n"
                "###                                 ##\n"
                "### Bmpfilename -> proper filename  ##\n"
                "######################################\n");
  EXPECT_EQ(named.size() + 2, 38u);
  const std::string vram = test_sandbox::read_file(sb.host("/sim/vram"));
  int grey = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) grey += screen_at(vram, x, y) == 0xEEEEEEu;
  EXPECT_EQ(grey, kW * kH);
  EXPECT_EQ(screen_at(vram, 0, kH), 0u) << "nothing below the screen";
  // More than two arguments: the usage again.
  EXPECT_EQ(run_splashdraw(sb, {"a", "b", "c"}, &out), 0);
  EXPECT_NE(out.find("### Bmpfilename -> proper filename  ##"), std::string::npos);
}

// A picture is drawn (exit 1) and stays on screen after the program ended;
// a file that is not a bitmap is refused (exit 0) and changes nothing.  With
// two arguments the second one is the picture.
TEST(SplashdrawProgram, PictureDrawnAndRefused) {
  test_sandbox sb(false);
  std::string out;
  EXPECT_EQ(run_splashdraw(sb, {"ignored", "/root/bmp/k_hddcheck.bmp"}, &out), 1) << out;
  const std::string drawn = test_sandbox::read_file(sb.host("/sim/vram"));
  // k_hddcheck.bmp is 320 x 120: at (200, 310); its corners are magenta.
  EXPECT_EQ(screen_at(drawn, 200, 310), 0xFF00FFu);
  EXPECT_EQ(screen_at(drawn, 519, 429), 0xFF00FFu);
  EXPECT_EQ(screen_at(drawn, 199, 310), 0u);
  EXPECT_EQ(screen_at(drawn, 200, 430), 0u);

  test_sandbox::write_file(sb.host("/root/bmp/ba.bmp"), "BA" + std::string(100, '\0'));
  EXPECT_EQ(run_splashdraw(sb, {"/root/bmp/ba.bmp"}, &out), 0);
  EXPECT_NE(out.find(" ## splashdarw : bmp file failure! ##\n"), std::string::npos) << out;
  EXPECT_EQ(test_sandbox::read_file(sb.host("/sim/vram")), drawn) << "nothing drawn";
}
