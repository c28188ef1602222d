// The recorder on the simulated board in each screen mode: the display
// description picks the mode and the video standard, and the operator's
// client saves the screen as a PNG that outside readers (file, python3-pil)
// read at that size; the bitmap cache holds the menu bitmaps as packed.
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim_display.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

struct mode_row {
  const char* desc;
  int w, h;
  int standard;
};

TEST(DvrcoreScreen, EachModeGivesAScreenshotOfItsSize) {
  DVR_REQUIRE_HOST_TOOL("python3");  // the operator's client
  DVR_REQUIRE_HOST_TOOL("file");
  const mode_row rows[] = {{"mode=640x480\nstandard=ntsc\n", 640, 480, 0},
                           {"mode=720x480\n", 720, 480, 0},
                           {"mode=720x576\nstandard=pal\n", 720, 576, 1},
                           {"mode=800x600\nstandard=pal\n", 800, 600, 1}};
  // The four recorders start side by side; each waits through the
  // microcontroller's start-up before the display is set up.
  std::vector<std::unique_ptr<test_sandbox>> boxes;
  std::vector<std::unique_ptr<test_program>> progs;
  for (const mode_row& r : rows) {
    boxes.push_back(std::make_unique<test_sandbox>());
    test_sandbox::write_file(boxes.back()->host("/sim/display.desc"), r.desc);
    // The codec is told the standard when encoding starts: every camera records.
    test_write_record_schedule(boxes.back()->root(), 1);
    progs.push_back(std::make_unique<test_program>("dvrcore", "dvrcore"));
    ASSERT_TRUE(progs.back()->start(boxes.back()->root()));
  }
  for (size_t i = 0; i < progs.size(); ++i) {
    const mode_row& r = rows[i];
    SCOPED_TRACE(r.desc);
    test_program& prog = *progs[i];
    const std::string size = std::to_string(r.w) + "x" + std::to_string(r.h);
    ASSERT_TRUE(prog.wait_for_output("Swidth(" + std::to_string(r.w) + "), Sheight(" + std::to_string(r.h) + ")", 240))
        << prog.output();
    EXPECT_NE(prog.output().find(r.standard ? "IS_NTSC = 0\n" : "IS_NTSC = 1\n"), std::string::npos);
    const std::string sock = boxes[i]->root() + "/sim/control.sock";
    int status = -1;
    // The standard is the codec's once encoding has started, which follows the
    // display set-up; on a slow board that can take a while.
    std::string codec;
    for (int tries = 0; tries < 1200; ++tries) {
      codec = test_dvrctl(sock, "codec", &status);
      if (codec.find("encoding 1\n") != std::string::npos) break;
      usleep(100 * 1000);
    }
    EXPECT_NE(codec.find("encoding 1\n"), std::string::npos) << codec;
    EXPECT_NE(codec.find("standard " + std::to_string(r.standard) + "\n"), std::string::npos) << codec;
    const std::string answer = test_dvrctl(sock, "screen s.png", &status);
    if (!sim_png_available()) {
      EXPECT_EQ(status, 1);
      continue;
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(answer, size + " key 230,230,230 menu 0 off 0\n");
    const std::string png = boxes[i]->host("/sim/screens/s.png");
    std::string out;
    EXPECT_EQ(test_run({"file", "-b", png}, &out), 0);
    EXPECT_EQ(
        out.rfind("PNG image data, " + std::to_string(r.w) + " x " + std::to_string(r.h) + ", 8-bit/color RGB", 0), 0u)
        << out;
    EXPECT_EQ(test_python("tests/support/png_probe.py", {png, "size"}), size + " RGB 8\n");
    // The bitmap cache holds every menu bitmap where shelves of the usable
    // width put it, the wide ones cropped to their middle.
    EXPECT_EQ(test_dvrctl(sock, "screen c.png area 3", &status), size + " key 230,230,230 menu 0 off 0\n");
    EXPECT_EQ(test_python("tests/support/bmp_cache_check.py",
                          {boxes[i]->host("/sim/screens/c.png"), boxes[i]->host("/root/bmp"),
                           std::to_string(r.w < 720 ? r.w : 720)}),
              "ok 101\n");
    // An unwritable path is refused.
    test_dvrctl(sock, "screen /no/such/folder/s.png", &status);
    EXPECT_EQ(status, 1);
  }
  for (auto& p : progs) p->stop();
}

}  // namespace
