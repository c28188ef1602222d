// The third modal popup of dvrcore_bdb (dvrcore/bdb/bdb_popup3.cpp) through
// the controller's post-dispatch, with the live view's neighbours recorded
// (the controller's test environment).
#include <string>
#include <vector>

#include "live_fixture.h"
#include "main_controller_actions.h"
#include "main_controller_actions_testing.h"
#include "main_popup3.h"
#include "main_sysstat.h"
#include "mid_osg_popup.h"

namespace {

using S = std::vector<std::string>;

class popup3 : public live_test {};

TEST_F(popup3, OpensAfterStartUpAndTakesEveryMessageUntilEnter) {
  press(msg_system_init_done);
  ASSERT_NE(get_modal_popup3(), nullptr);
  EXPECT_EQ(getstat_op_mode(), OP_MODE_SETUP);
  EXPECT_EQ(calls(), S({"popup_init(3,The recorder has started.|Please check the date, time and recording.|Press "
                        "ENTER to continue.)"}));
  EXPECT_FALSE(controller_actions_startup_notice_shown());

  // A number key, a live key and an event are swallowed; the popup stays.
  const auto mux = getstat_mux_mode();
  press(msg_key_num1);
  press(msg_key_mode);
  press(msg_evt_alarm_in, 1);
  EXPECT_EQ(calls(), S());
  EXPECT_EQ(getstat_mux_mode(), mux);
  EXPECT_NE(get_modal_popup3(), nullptr);
  // A second start-up message opens no second popup.
  press(msg_system_init_done);
  EXPECT_EQ(calls(), S());

  // The disk defect is still marked.
  press(msg_hdd_defect);
  EXPECT_EQ(getstat_hdd_problem(), 1);
  EXPECT_NE(get_modal_popup3(), nullptr);

  press(msg_key_enter);
  EXPECT_EQ(get_modal_popup3(), nullptr);
  EXPECT_EQ(calls(), S({"popup_close()"}));
  EXPECT_EQ(getstat_op_mode(), OP_MODE_LIVE);
  // Messages reach the controller again.
  press(msg_evt_alarm_in, 1);
  EXPECT_EQ(calls(), S({call("handle_event_monitoring", {msg_evt_alarm_in, 1})}));
}

TEST_F(popup3, MenuClosesItToo) {
  press(msg_system_init_done);
  calls();
  press(msg_key_menu);
  EXPECT_EQ(get_modal_popup3(), nullptr);
  EXPECT_EQ(calls(), S({"popup_close()"}));
  EXPECT_EQ(getstat_op_mode(), OP_MODE_LIVE);
}

// With the clock failed the start-up notice opens instead, as in dvrcore.
TEST_F(popup3, NotOpenedWhenTheClockNoticeIs) {
  getstat_ptr()->rtc_fail = 1;
  press(msg_system_init_done);
  EXPECT_TRUE(controller_actions_startup_notice_shown());
  EXPECT_EQ(get_modal_popup3(), nullptr);
}

}  // namespace
