// The step records of the Event Record screens and the motion area editor
// (screen_golden_fixture.h).  After a change to these screens:
//   DVR_SCREEN_GOLDEN_UPDATE=1 build/host/tests/dvrcore_menu_tests --gtest_filter='screen_golden_*'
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

// The header's cells, sensor 1's, down the sensors, the page, up the other.
TEST(screen_golden_event, alarm) {
  golden_screen s{};
  s.name = "alarm";
  s.screen = get_alarm_menu;
  s.earlier = true;
  s.rows = "RRRR U RRRR D DDDDDDD D E RR R U UUUUUUU U U";
  s.edit = "D D EDE RR E E DD E";  // sensor 9: State, alarm output 1 in the chooser
  s.cancel = "U U RR E";
  s.change = "R E R E DDDD R E";  // sensor 1: camera 2 in the chooser
  s.ok = "UU R E";
  s.ok_outcome = {true, true, 4, 1};
  s.prepare = event_start_conf;
  run_golden_screen("event", s);
}

// With the motion area editor: one cell toggled, left with Exit in the
// first run and with Save & Exit (stored at once) in the second, which then
// changes the sensitivity.
TEST(screen_golden_event, motion) {
  golden_screen s{};
  s.name = "motion";
  s.screen = get_motion_menu;
  s.rows = "RRRRR U RRRRR D DDDDDDD D E RR R U UUUUUUU U U";
  s.edit = "D D R E DE RE M DDDD E";
  s.cancel = "U U RR E";
  s.change = "R E DE RE M DDD E R EDE";
  s.ok = "UU R E";
  s.ok_outcome = {true, true, 4, 2};
  s.prepare = event_start_conf;
  run_golden_screen("event", s);
}

TEST(screen_golden_event, videoloss) {
  golden_screen s{};
  s.name = "videoloss";
  s.screen = get_videoloss_menu;
  s.rows = "RRR U RRR D DDDDDDD D E RR R U UUUUUUU U U";
  s.edit = "D D R E E DD E";  // camera 9: alarm output 1 in the chooser
  s.cancel = "U U RR E";
  s.change = "RR EDE";  // camera 1's duration
  s.ok = "UU R E";
  s.ok_outcome = {true, true, 4, 3};
  s.prepare = event_start_conf;
  run_golden_screen("event", s);
}

}  // namespace
