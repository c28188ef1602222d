// The step records of the Camera category's screens and of Monitoring
// (screen_golden_fixture.h).  After a change to these screens:
//   DVR_SCREEN_GOLDEN_UPDATE=1 build/host/tests/dvrcore_menu_tests --gtest_filter='screen_golden_*'
// rewrites tests/dvrcore/menu/golden/*.txt; the difference is then read
// line by line.
#include <gtest/gtest.h>

#include "main_msg.h"
#include "menu_camera_config.h"
#include "menu_monitoring.h"
#include "menu_monitoring_testing.h"
#include "menu_ptz_dev.h"
#include "menu_screen_setup.h"
#include "screen_golden_fixture.h"

namespace {

// Per-channel tables: the cells of the header and of camera 1, down the
// cameras of the page, the page button, up the other page.
TEST(screen_golden_camera, camera_config) {
  golden_screen s{};
  s.name = "camera_config";
  s.screen = get_camera_config_menu;
  s.rows = "RRR D RRRR DDDDDDD D E RR R U UUUUUUU U U";
  s.edit = "D D EDE";  // camera 9's Video: On to Covert1
  s.cancel = "U U RR E";
  s.change = "D EDE";  // camera 1's Video: On to Covert1
  s.ok = "U U R E";
  s.ok_outcome = {true, true, 1, 0};
  run_golden_screen("camera", s);
}

TEST(screen_golden_camera, ptz_dev) {
  golden_screen s{};
  s.name = "ptz_dev";
  s.screen = get_ptz_dev_menu;
  s.rows = "RRRRRR DDDDDDD D R E RR R U UUUUUUU R U U";
  s.edit = "D EUE";  // camera 9's ID one up in the spin box
  s.cancel = "U L E";
  s.change = "R EDE";  // camera 1's protocol: None to Torvale
  s.ok = "U U RR E";
  s.ok_outcome = {true, true, 1, 1};
  run_golden_screen("camera", s);
}

// No Cancel: what is edited applies at once; MENU leaves, announcing only
// a change.
TEST(screen_golden_camera, screen_setup) {
  golden_screen s{};
  s.name = "screen_setup";
  s.screen = get_screen_menu;
  s.rows = "RRRRRRRR R D RRRRRRR D D D D R";
  s.edit = "D R E";  // camera 2 chosen
  s.cancel = "M";
  s.change = "DD EUE";  // camera 1's brightness one up
  s.ok = "DDD E";
  s.ok_outcome = {true, true, 1, 2};
  run_golden_screen("camera", s);
}

TEST(screen_golden_camera, monitoring) {
  golden_screen s{};
  s.name = "monitoring";
  s.screen = get_monitoring_menu;
  s.rows = "DDDDDDDDD D R";  // rows 0-9, OK, Cancel
  s.edit = "U EDE";          // row 9: Multi Channel Seq. one step on
  s.cancel = "D R E";
  s.change = "EDE";  // row 0: Event Monitoring one step on
  s.ok = "U E";
  s.ok_outcome = {true, true, 2, 0};
  s.prepare = [](screen_harness&) { monitoring_set_reboot_popup(golden_stand_in); };
  s.done = [](screen_harness&) { monitoring_set_reboot_popup(nullptr); };
  run_golden_screen("camera", s);
}

}  // namespace
