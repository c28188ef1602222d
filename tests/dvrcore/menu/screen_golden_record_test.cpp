// The step records of the Record Mode screens, Record Schedule and Holiday
// Setup (screen_golden_fixture.h).  After a change to these screens:
//   DVR_SCREEN_GOLDEN_UPDATE=1 build/host/tests/dvrcore_menu_tests --gtest_filter='*screen_golden_*'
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

// The three Record Mode tables: the header's cells, camera 1's, down the
// cameras, the bottom line.  Their OK always writes and announces.
const golden_screen kRecordScreens[] = {
    // Auto Deletion On and a day less; camera 1's normal quality.
    golden("record_quality", get_record_quality_menu, "RRRR D RRRR DDDDDDD D R R R", "EDE R EDE", "RR E", "D EDE",
           "UU R E")
        .announcing(3, 0)
        .in_earlier_build(),
    // Half D1 and its warning; camera 1's normal rate.
    golden("record_rate", get_record_rate_menu, "RRRR D RRRR DDDDDDD D R R R", "EUE E", "L E", "D EDE", "UU R E")
        .announcing(3, 0)
        .in_earlier_build(),
    // Camera 8's pre-event span; camera 1's post-event span.
    golden("event_duration", get_event_duration_menu, "RRRR D RRRR DDDDDDD D R", "U EDE", "D R E", "D R EDE", "UU E")
        .announcing(3, 0)
        .in_earlier_build(),
    // The cameras' cells, the hour header, the day rows, the buttons; a
    // Holiday hour twice round; hour 0 of every day.  Schedules are not
    // announced: the recorder's hour clock runs at once.
    golden("record_schedule", get_record_schedule_menu, "RRRRRRRR R D D RR L DDDDDDDD D R R", "U R E E", "D RR E",
           "D D R E", "UUU R E")
        .changing()
        .posting(msg_ontimer),
    // The month arrows, the weeks of March 2015; the 29th's date ticked in
    // its popup, then the 1st's.
    golden("holiday", get_holiday_menu, "R E L E D RRRRRRR DDDD D R", "U E E DD R E", "D R E", "D E E DD R E", "UU E")
        .changing()
        .posting(msg_ontimer),
};

class screen_golden_record : public ::testing::TestWithParam<golden_screen> {};
TEST_P(screen_golden_record, screen) { run_golden_screen("record", GetParam()); }
INSTANTIATE_TEST_SUITE_P(steps, screen_golden_record, ::testing::ValuesIn(kRecordScreens), golden_test_name);

}  // namespace
