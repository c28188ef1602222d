// The recorder as a whole program draws the live view: the first live screen
// shows sixteen titled tiles and the clock, the clock alone changes as time
// passes, and MODE steps the screen through the live layouts, each checked
// against the layout tables by live_screen_check.py.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "main_sysconf.h"
#include "main_sysconf_default.h"
#include "sim_display.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

const char kChecker[] = "tests/dvrcore/osd/live_screen_check.py";

std::string ints(const int32_t* v, int n) {
  std::string s = "[";
  for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

// The factory configuration as the checker's fixture: titles and orders
// known, status icons not (titles_only).
std::string fixture(const sysconf_record& rec, const std::string& bmp_dir, int layout) {
  const live_order_conf& o = rec.m_live_order;
  const monitoring_conf& m = rec.m_monitoring;
  std::string j = "{\"width\":720,\"height\":480,\"pal\":0,\"monitor_out\":" + std::to_string(m.monitor_out) +
                  ",\"layout\":" + std::to_string(layout) +
                  ",\"page9\":0,\"page4\":0,\"seq_page\":0,\"single_channel\":0,\"audio_single\":0,\"audio_split\":0,"
                  "\"seq_audio\":0,\"alarm\":0,\"motion\":0,\"vloss\":0,\"pip_pos\":0,\"clock\":1,\"titles_only\":1,";
  j += "\"bmp_dir\":\"" + bmp_dir + "\",\"osg\":{\"date\":" + std::to_string(m.osg_date) +
       ",\"time\":" + std::to_string(m.osg_time) + ",\"title\":" + std::to_string(m.osg_title) +
       ",\"status\":" + std::to_string(m.osg_status) + "},\"cams\":[";
  for (int i = 0; i < 16; ++i) {
    const camera_cam& c = rec.m_camera.m_camera_config.cams[i];
    j += std::string(i ? "," : "") + "{\"title\":\"" + std::string(c.title, strnlen(c.title, CONF_TITLE_LEN)) +
         "\",\"video\":" + std::to_string(c.video) + ",\"audio\":0,\"ptz\":0,\"rec\":0}";
  }
  j += "],\"orders\":{\"fold9\":[" + ints(o.fold9[0], 9) + "," + ints(o.fold9[1], 9) + "],\"fold4\":[";
  for (int p = 0; p < 4; ++p) j += (p ? "," : "") + ints(o.fold4[p], 4);
  j += "],\"fold6\":" + ints(o.fold6, 6) + ",\"fold7\":" + ints(o.fold7, 7) + ",\"fold8\":" + ints(o.fold8, 8) +
       ",\"fold2\":" + ints(o.fold2, 2) + "}}";
  return j;
}

class live_screen : public ::testing::Test {
 protected:
  // Saves the screen and checks it as `layout`, retrying while the
  // recorder is still drawing; the checker's first line.
  std::string check(int layout, const std::string& name) {
    const std::string fx = sb_.root() + "/" + name + ".json";
    std::ofstream(fx) << fixture(rec_, sb_.host("/root/bmp"), layout);
    std::string got;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < limit) {
      int status = 0;
      test_dvrctl(sock(), "screen " + name + ".png", &status);
      const auto lines = test_lines(test_python(kChecker, {png(name), fx}));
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

  // The first live screen: sixteen tiles with their titles, the clock.
  EXPECT_EQ(check(1, "first"), "ok") << rec.output();

  // Two screens 2 s apart differ only in the clock's box.
  int status = 0;
  test_dvrctl(sock(), "screen a.png", &status);
  EXPECT_TRUE(rec.board_sleep(2.2)) << rec.output();
  test_dvrctl(sock(), "screen b.png", &status);
  const std::string box = test_python(kChecker, {"--diff", png("a"), png("b")});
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
  }
  EXPECT_FALSE(rec.ended()) << rec.output();
}

}  // namespace
