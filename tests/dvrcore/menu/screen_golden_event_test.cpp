// The step records of the Event Record screens and the motion area editor
// (screen_golden_fixture.h).  After a change to these screens:
//   DVR_SCREEN_GOLDEN_UPDATE=1 build/host/tests/dvrcore_menu_tests --gtest_filter='*screen_golden_*'
// rewrites tests/dvrcore/menu/golden/*.txt; the difference is then read
// line by line.
#include <mutex>

#include <gtest/gtest.h>

#include "main_sysconf.h"
#include "menu_alarm.h"
#include "menu_detect.h"
#include "screen_golden_fixture.h"

namespace {

// Cameras and sensors 5 and 12 off, the others on, with masks and spans
// that differ from one another.
void event_start_conf(screen_harness&) {
  std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
  event_conf* ev = getconf_event_ptr();
  for (int i = 0; i < 16; ++i) {
    const bool off = i == 4 || i == 11;
    ev->m_event_alarm.sensor[i] = {off ? 0 : 1 + i % 2, 1u << i, i % 5 == 0 ? 0x1F : 1 << (i % 4), i % 7};
    ev->m_event_motion.cams[i].state = off ? 0 : 1;
    ev->m_event_motion.cams[i].sens = i % 3;
    ev->m_event_motion.cams[i].alarm_out = i % 5 == 0 ? 0 : 1 << (i % 4);
    ev->m_event_motion.cams[i].beep_out = i % 7;
    ev->m_event_videoloss.cams[i] = {off ? 0 : 1, i % 5 == 0 ? 0x10 : 1 << (i % 4), i % 7};
  }
}

// Each: the header's cells, the first row's, down the rows, the page
// button, up the other page.
const golden_screen kEventScreens[] = {
    // Sensor 9's State and alarm output 1 in the chooser; sensor 1's camera
    // 2 in the camera chooser.
    golden("alarm", get_alarm_menu, "RRRR U RRRR D DDDDDDD D E RR R U UUUUUUU U U", "D D EDE RR E E DD E", "U U RR E",
           "R E R E DDDD R E", "UU R E")
        .announcing(4, 1)
        .with(event_start_conf)
        .in_earlier_build(),
    // The motion area editor on camera 9, one cell toggled and left with
    // Exit; on camera 1 left with Save & Exit (stored at once), then its
    // sensitivity.
    golden("motion", get_motion_menu, "RRRRR U RRRRR D DDDDDDD D E RR R U UUUUUUU U U", "D D R E DE RE M DDDD E",
           "U U RR E", "R E DE RE M DDD E R EDE", "UU R E")
        .announcing(4, 2)
        .with(event_start_conf),
    // Camera 9's alarm output 1 in the chooser; camera 1's duration.
    golden("videoloss", get_videoloss_menu, "RRR U RRR D DDDDDDD D E RR R U UUUUUUU U U", "D D R E E DD E", "U U RR E",
           "RR EDE", "UU R E")
        .announcing(4, 3)
        .with(event_start_conf),
};

class screen_golden_event : public ::testing::TestWithParam<golden_screen> {};
TEST_P(screen_golden_event, screen) { run_golden_screen("event", GetParam()); }
INSTANTIATE_TEST_SUITE_P(steps, screen_golden_event, ::testing::ValuesIn(kEventScreens), golden_test_name);

}  // namespace
