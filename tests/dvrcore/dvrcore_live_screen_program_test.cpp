// The recorder as a whole program draws the live view: the first live screen
// shows sixteen titled tiles and the clock (and on the monitor the sixteen
// cameras' pictures, monitor_screen_check.py), the clock alone changes as
// time passes, and MODE steps the screen through the live layouts, each
// checked against the layout tables by live_screen_check.py.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "main_sysconf.h"
#include "main_sysconf_default.h"
#include "sim_display.h"
#include "test_live_screen.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

const char kCheckerLiveScreen[] = "tests/dvrcore/osd/live_screen_check.py";

class live_screen : public ::testing::Test {
 protected:
  // Saves the screen and checks it as `layout`, retrying while the
  // recorder is still drawing; the checker's first line.
  std::string check(int layout, const std::string& name) {
    const std::string fx = sb_.root() + "/" + name + ".json";
    std::ofstream(fx) << test_live_screen_fixture(rec_, sb_.host("/root/bmp"), layout);
    std::string got;
    test_guard limit{std::chrono::seconds(30)};
    while (!limit.expired()) {
      int status = 0;
      test_dvrctl(sock(), "screen " + name + ".png --osd", &status);
      const auto lines = test_lines(test_python(kCheckerLiveScreen, {png(name), fx}));
      got = lines.empty() ? "no answer" : lines[0];
      if (got == "ok") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return got;
  }
  std::string sock() const { return sb_.root() + "/sim/control.sock"; }
  std::string png(const std::string& name) const { return sb_.host("/sim/screens/" + name + ".png"); }

  test_sandbox sb_;
  sysconf_record rec_;
};

TEST_F(live_screen, FirstScreenClockAndModeKeyLayouts) {
  DVR_REQUIRE_HOST_TOOL("python3");
  if (!sim_png_available()) GTEST_SKIP() << "this build writes no PNG";
  load_default_sysconf(&rec_);  // before the recorder runs: this also tidies the first disk
  test_program rec("dvrcore", "dvrcore");
  ASSERT_TRUE(rec.start(sb_.root()));
  ASSERT_TRUE(rec.wait_for_output("Safe Shutdown", 120)) << rec.output();

  // The first live screen: sixteen tiles with their titles, the clock; on
  // the monitor each tile shows its camera's picture.
  EXPECT_EQ(check(1, "first"), "ok") << rec.output();
  std::vector<int> order;
  for (int t = 0; t < 16; ++t) order.push_back(static_cast<int>(rec_.m_live_order.fold16[t]));
  const std::string monitor = test_monitor_check(sock(), sb_.root(), "first-monitor", "live16", order, false);
  EXPECT_EQ(test_lines(monitor).at(0), "ok") << monitor;

  // Two screens 2 s apart differ only in the clock's box.
  int status = 0;
  test_dvrctl(sock(), "screen a.png --osd", &status);
  EXPECT_TRUE(rec.board_sleep(2.2)) << rec.output();
  test_dvrctl(sock(), "screen b.png --osd", &status);
  const std::string box = test_python(kCheckerLiveScreen, {"--diff", png("a"), png("b")});
  int x0 = -1, y0 = -1, x1 = -1, y1 = -1;
  ASSERT_EQ(std::sscanf(box.c_str(), "%d %d %d %d", &x0, &y0, &x1, &y1), 4) << box;
  EXPECT_GE(x0, 229);
  EXPECT_GE(y0, 29);
  EXPECT_LE(x1, 540);
  EXPECT_LE(y1, 61);

  // MODE steps 9, 4, 6, 7, 8 and 2 tiles, then the full-screen sequence.
  for (int layout : {2, 3, 4, 5, 6, 7}) {
    test_dvrctl(sock(), "key 17", &status);
    EXPECT_EQ(check(layout, "layout" + std::to_string(layout)), "ok") << "layout " << layout;
    if (layout != 3) continue;
    // The four tiles of the first page on the monitor.
    const int32_t* page = rec_.m_live_order.fold4[0];
    const std::string four =
        test_monitor_check(sock(), sb_.root(), "layout3-monitor", "live4", {page[0], page[1], page[2], page[3]}, false);
    EXPECT_EQ(test_lines(four).at(0), "ok") << four;
  }
  EXPECT_FALSE(rec.ended()) << rec.output();
}

}  // namespace
