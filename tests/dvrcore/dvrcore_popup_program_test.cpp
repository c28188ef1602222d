// The recorder as a whole program shows its system popups over the live
// view: on a board without disks the "No HDD found." box (with the beeper)
// until ENTER, which gives the live view back; the remote control's id key
// shows the two ids for two seconds, then the live view is whole again.
// Pictures are checked by the screen checker (the box) and the live screen
// checker (what lies under it); the box is caught in the video memory the
// display leaves in the sandbox (sim/vram).
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "main_sysconf.h"
#include "main_sysconf_default.h"
#include "sim_board.h"
#include "sim_display.h"
#include "test_live_screen.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

const char kScreenCheckerPopup[] = "tests/dvrcore/osd/menu_screen_check.py";
const char kLiveChecker[] = "tests/dvrcore/osd/live_screen_check.py";
constexpr int kWidth = 720;
constexpr uint32_t kBorder = 0x001542;

// The box of a kind-2 popup of `lines` lines on the 720 x 480 screen is
// (lines - 1) x 20 + 100 high and sits 20 lines above the middle: the top
// line of its frame.
int box_frame_top(int lines) { return (480 - ((lines - 1) * 20 + 100)) / 2 - 20 - 2; }

sim_sandbox_options no_disks() {
  sim_sandbox_options opt;
  opt.disks = "none";
  return opt;
}

// The frame's outline, the ink inside it, read from a picture by python3-pil
// on its own: "x0 y0 x1 y1 ink_x0 ink_x1" (the frame's corners, the white
// ink's columns), or "none".
const char kMeasure[] = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert("RGB")
w, h = im.size
px = im.load()
frame = [(x, y) for y in range(h) for x in range(w) if px[x, y] == (0x00, 0x15, 0x42)]
if not frame:
    print("none"); sys.exit(0)
x0, x1 = min(p[0] for p in frame), max(p[0] for p in frame)
y0, y1 = min(p[1] for p in frame), max(p[1] for p in frame)
ink = [x for y in range(y0 + 2, y1 - 1) for x in range(x0 + 2, x1 - 1) if px[x, y] == (255, 255, 255)]
print(x0, y0, x1, y1, min(ink), max(ink))
)";

class dvrcore_popups : public ::testing::Test {
 protected:
  dvrcore_popups() : sb_(no_disks()) {}

  std::string sock() const { return sb_.root() + "/sim/control.sock"; }
  std::string png(const std::string& name) const { return sb_.host("/sim/screens/" + name + ".png"); }
  std::string dvrctl(const std::string& words) {
    int status = 0;
    return test_dvrctl(sock(), words, &status);
  }
  void shot(const std::string& name) { dvrctl("screen " + name + ".png --osd"); }

  // One pixel of the OSD plane as the display left it in video memory.
  uint32_t vram_pixel(int x, int y) {
    if (vram_ < 0) vram_ = ::open(sb_.host("/sim/vram").c_str(), O_RDONLY | O_CLOEXEC);
    uint8_t bgr[3] = {0, 0, 0};
    const off_t at = (static_cast<off_t>(y) * kWidth + x) * 3;
    if (vram_ < 0 || ::pread(vram_, bgr, 3, at) != 3) return 0xFFFFFFFF;
    return uint32_t(bgr[2]) << 16 | uint32_t(bgr[1]) << 8 | bgr[0];
  }

  // The screen checker on a picture with a kind-2 box of `lines` over an
  // unknown screen: its first line.
  std::string check_box(const std::string& name, const std::vector<std::string>& lines) {
    std::string els = "[";
    for (size_t i = 0; i < lines.size(); ++i) els += (i ? ",\"" : "\"") + lines[i] + "\"";
    els += "]";
    const std::string fx = sb_.root() + "/" + name + ".json";
    std::ofstream(fx) << "{\"picture\":\"" << png(name) << "\",\"width\":720,\"height\":480,\"bmp_dir\":\""
                      << sb_.host("/root/bmp") << "\",\"base\":\"unknown\",\"elements\":[{\"popup\":{\"kind\":2,"
                      << "\"lines\":" << els << "}}]}";
    const auto out = test_lines(test_python(kScreenCheckerPopup, {fx}));
    return out.empty() ? "no answer" : out.front();
  }

  // The live view (sixteen tiles) on the screen now: saved and checked,
  // again while the recorder is still drawing; the checker's first line.
  std::string check_live(const std::string& name) {
    const std::string fx = sb_.root() + "/" + name + ".json";
    std::ofstream(fx) << test_live_screen_fixture(rec_, sb_.host("/root/bmp"), 1);
    std::string got;
    test_guard limit{std::chrono::seconds(30)};
    while (!limit.expired()) {
      shot(name);
      const auto lines = test_lines(test_python(kLiveChecker, {png(name), fx}));
      got = lines.empty() ? "no answer" : lines[0];
      if (got == "ok") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return got;
  }

  // The beeper's last state in the board's output log (-1: never set).
  int beeper() {
    int state = -1;
    for (const std::string& l : test_lines(dvrctl("commdev"))) {
      char name[32];
      int value = 0;
      if (std::sscanf(l.c_str(), "%*d %*f %31s %d", name, &value) == 2 && std::string(name) == "beeper") state = value;
    }
    return state;
  }

  ~dvrcore_popups() override {
    if (vram_ >= 0) ::close(vram_);
  }

  test_sandbox sb_;
  sysconf_record rec_;
  int vram_ = -1;
};

TEST_F(dvrcore_popups, NoDiskBoxUntilEnterThenRemoteIdForTwoSeconds) {
  DVR_REQUIRE_HOST_TOOL("python3");
  if (!sim_png_available()) GTEST_SKIP() << "this build writes no PNG";
  load_default_sysconf(&rec_);
  test_program rec("dvrcore", "dvrcore");
  // Real time: the remote-id box is up for two seconds of the board's clock.
  rec.set_time_scale(1);
  ASSERT_TRUE(rec.start(sb_.root()));
  ASSERT_TRUE(rec.wait_for_output("umounted hdds exist", 180)) << rec.output();

  // The no-disk box over the live view, the beeper on.
  const int top1 = box_frame_top(1);
  ASSERT_TRUE(test_eventually([&] { return vram_pixel(360, top1) == kBorder; }, std::chrono::seconds(30)))
      << rec.output();
  // The frame is drawn before the text and the button: a slow machine's
  // first picture may hold a box half drawn, so the picture is taken again
  // until the box is whole (or the time is up).
  std::string nodisk;
  EXPECT_TRUE(test_eventually(
      [&] {
        shot("nodisk");
        nodisk = check_box("nodisk", {"No HDD found."});
        return nodisk == "ok " + png("nodisk");
      },
      std::chrono::seconds(30), std::chrono::milliseconds(200)))
      << nodisk;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0, ink0 = 0, ink1 = 0;
  std::string measured;
  test_run({"python3", "-c", kMeasure, png("nodisk")}, &measured);
  ASSERT_EQ(std::sscanf(measured.c_str(), "%d %d %d %d %d %d", &x0, &y0, &x1, &y1, &ink0, &ink1), 6) << measured;
  const int box_width = x1 - x0 + 1 - 4;  // inside the 2-pixel frame
  const int ink_width = ink1 - ink0 + 1;
  EXPECT_NEAR(box_width, ink_width + 68, 4) << measured;
  EXPECT_EQ(y0, top1);
  EXPECT_EQ(beeper(), 1);

  // ENTER closes it: the live view is whole again, the beeper off.
  dvrctl("key 244");
  ASSERT_TRUE(test_eventually([&] { return vram_pixel(360, top1) != kBorder; }, std::chrono::seconds(30)));
  EXPECT_EQ(check_live("after_nodisk"), "ok") << rec.output();
  EXPECT_TRUE(test_eventually([&] { return beeper() == 0; }, std::chrono::seconds(10)));

  // The remote's id key: "Remote Control ID : 07" and the recorder's id for
  // two seconds.  A busy machine may take the picture too late: the key is
  // pressed again then.
  char dvr_id[32];
  std::snprintf(dvr_id, sizeof dvr_id, "DVR ID : %02d", rec_.m_system.m_remote_control.remocon_id);
  const int top2 = box_frame_top(2);
  shot("before_id");
  std::string verdict;
  for (int attempt = 0; attempt < 3 && verdict.rfind("ok ", 0) != 0; ++attempt) {
    dvrctl("key 38 arg 7");
    if (!test_eventually([&] { return vram_pixel(360, top2) == kBorder; }, std::chrono::seconds(10))) continue;
    // As above, a picture of a box half drawn is taken again while the box
    // is up.
    test_eventually(
        [&] {
          shot("remote_id");
          verdict = check_box("remote_id", {"Remote Control ID : 07", dvr_id});
          return verdict.rfind("ok ", 0) == 0 || vram_pixel(360, top2) != kBorder;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(100));
    ASSERT_TRUE(test_eventually([&] { return vram_pixel(360, top2) != kBorder; }, std::chrono::seconds(30)));
  }
  EXPECT_EQ(verdict, "ok " + png("remote_id"));
  // What the box covered is back: only the clock line and the blinking
  // no-disk mark above it may differ from the picture before.
  EXPECT_EQ(check_live("after_id"), "ok");
  const std::string box = test_python(kScreenCheckerPopup, {"--diff", png("before_id"), png("after_id")});
  int d[4] = {0, 0, 0, 0};
  if (box.rfind("same", 0) != 0) {
    ASSERT_EQ(std::sscanf(box.c_str(), "%d %d %d %d", &d[0], &d[1], &d[2], &d[3]), 4) << box;
    EXPECT_LT(d[3], top2) << box;
  }
  EXPECT_FALSE(rec.ended()) << rec.output();
}

}  // namespace
