// The step records of the Record Mode screens, Record Schedule and Holiday
// Setup (screen_golden_fixture.h).  After a change to these screens:
//   DVR_SCREEN_GOLDEN_UPDATE=1 build/host/tests/dvrcore_menu_tests --gtest_filter='screen_golden_*'
// rewrites tests/dvrcore/menu/golden/*.txt; the difference is then read
// line by line.
#include <gtest/gtest.h>

#include "main_msg.h"
#include "menu_event_duration.h"
#include "menu_holiday.h"
#include "menu_record_quality.h"
#include "menu_record_rate.h"
#include "menu_record_schedule.h"
#include "screen_golden_fixture.h"

namespace {

// The header's cells, camera 1's, down the cameras, the bottom line.
TEST(screen_golden_record, record_quality) {
  golden_screen s{};
  s.name = "record_quality";
  s.screen = get_record_quality_menu;
  s.earlier = true;
  s.rows = "RRRR D RRRR DDDDDDD D R R R";
  s.edit = "EDE R EDE";  // Auto Deletion On, one day less
  s.cancel = "RR E";
  s.change = "D EDE";  // camera 1's normal quality one lower
  s.ok = "UU R E";
  s.ok_outcome = {true, true, 3, 0};
  run_golden_screen("record", s);
}

TEST(screen_golden_record, record_rate) {
  golden_screen s{};
  s.name = "record_rate";
  s.screen = get_record_rate_menu;
  s.earlier = true;
  s.rows = "RRRR D RRRR DDDDDDD D R R R";
  s.edit = "EUE E";  // Half D1: the raised rates' warning
  s.cancel = "L E";
  s.change = "D EDE";  // camera 1's normal rate one lower
  s.ok = "UU R E";
  s.ok_outcome = {true, true, 3, 0};
  run_golden_screen("record", s);
}

TEST(screen_golden_record, event_duration) {
  golden_screen s{};
  s.name = "event_duration";
  s.screen = get_event_duration_menu;
  s.earlier = true;
  s.rows = "RRRR D RRRR DDDDDDD D R";
  s.edit = "U EDE";  // camera 8's pre-event span
  s.cancel = "D R E";
  s.change = "D R EDE";  // camera 1's post-event span
  s.ok = "UU E";
  s.ok_outcome = {true, true, 3, 0};
  run_golden_screen("record", s);
}

// The cameras' cells, the hour header, the day rows, the buttons.
TEST(screen_golden_record, record_schedule) {
  golden_screen s{};
  s.name = "record_schedule";
  s.screen = get_record_schedule_menu;
  s.rows = "RRRRRRRR R D D RR L DDDDDDDD D R R";
  s.edit = "U R E E";  // a Holiday hour twice round
  s.cancel = "D RR E";
  s.change = "D D R E";  // hour 0 of every day
  s.ok = "UUU R E";
  // Schedules are not announced: the recorder's hour clock runs at once.
  s.ok_outcome = {true, true, -1, 0, msg_ontimer};
  run_golden_screen("record", s);
}

// The month arrows, the weeks of March 2015, a day's popup.
TEST(screen_golden_record, holiday) {
  golden_screen s{};
  s.name = "holiday";
  s.screen = get_holiday_menu;
  s.rows = "R E L E D RRRRRRR DDDD D R";
  s.edit = "U E E DD R E";  // the 29th: its date ticked
  s.cancel = "D R E";
  s.change = "D E E DD R E";  // the 1st: its date ticked
  s.ok = "UU E";
  s.ok_outcome = {true, true, -1, 0, msg_ontimer};
  run_golden_screen("record", s);
}

}  // namespace
