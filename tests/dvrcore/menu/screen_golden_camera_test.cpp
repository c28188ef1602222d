// The step records of the Camera category's screens and of Monitoring
// (screen_golden_fixture.h).  After a change to these screens:
//   DVR_SCREEN_GOLDEN_UPDATE=1 build/host/tests/dvrcore_menu_tests --gtest_filter='*screen_golden_*'
// rewrites tests/dvrcore/menu/golden/*.txt; the difference is then read
// line by line.
#include <gtest/gtest.h>

#include "menu_camera_config.h"
#include "menu_monitoring.h"
#include "menu_monitoring_testing.h"
#include "menu_ptz_dev.h"
#include "menu_screen_setup.h"
#include "screen_golden_fixture.h"

namespace {

const golden_screen kCameraScreens[] = {
    // The header's cells, camera 1's, down the cameras, the page button, up
    // the other page; camera 9's Video.  Then camera 1's Video and its title
    // on the virtual keyboard ("A" typed, OK).
    golden("camera_config", get_camera_config_menu, "RRR D RRRR DDDDDDD D E RR R U UUUUUUU U U", "D D EDE", "U U RR E",
           "D EDE RR E D E DDDDD E", "U R E")
        .announcing(1, 0),
    // Camera 9's ID in the spin box; camera 1's protocol.
    golden("ptz_dev", get_ptz_dev_menu, "RRRRRR DDDDDDD D R E RR R U UUUUUUU R U U", "D EUE", "U L E", "R EDE",
           "U U RR E")
        .announcing(1, 1),
    // No Cancel: an edit applies at once, MENU leaves, announcing a change.
    // Camera 2 chosen; camera 1's brightness one up.
    golden("screen_setup", get_screen_menu, "RRRRRRRR R D RRRRRRR D D D D R", "D R E", "M", "DD EUE", "DDD E")
        .announcing(1, 2),
    // Multi Channel Seq., then Event Monitoring one step on.
    golden("monitoring", get_monitoring_menu, "DDDDDDDDD D R", "U EDE", "D R E", "EDE", "U E")
        .announcing(2, 0)
        .with([](screen_harness&) { monitoring_set_reboot_popup(golden_stand_in); },
              [](screen_harness&) { monitoring_set_reboot_popup(nullptr); }),
};

class screen_golden_camera : public ::testing::TestWithParam<golden_screen> {};
TEST_P(screen_golden_camera, screen) { run_golden_screen("camera", GetParam()); }
INSTANTIATE_TEST_SUITE_P(steps, screen_golden_camera, ::testing::ValuesIn(kCameraScreens), golden_test_name);

}  // namespace
