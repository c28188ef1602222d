// A screen open in the search or setup operating mode keeps the keys to
// itself: with the screen framework, the player's control and the
// controller's own reactions in place, every key the live view, the player
// or the PTZ line would act on reaches the screen's action once and moves
// nothing else (no microcontroller frame, no live drawing or PTZ command,
// the layout and the player's command slot as they were).
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "live_fixture.h"
#include "main_controller_testing.h"
#include "main_msg.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "play_api.h"
#include "play_main.h"
#include "play_stream.h"
#include "test_menu_recorder.h"

namespace {

// The player's control without its start-up (its threads): its handler
// works on the idle player.
control_desc g_player;
const control_desc* get_player_handler_only() { return &g_player; }
const control_getter kTableIsolation[] = {get_menu_control, get_player_handler_only, nullptr};

class menu_isolation_test : public live_test {
 protected:
  void SetUp() override {
    live_test::SetUp();
    g_player = *get_player_control();
    g_player.init = nullptr;
    controller_reset();
    controller_set_control_table(kTableIsolation);
    controller_init();
    test_screens_reset({"T"});
    forget();
  }
};

// The keys of the live view, the player and the PTZ mode.
const uint32_t kKeys[] = {
    msg_key_num1,
    msg_key_num2,
    msg_key_num3,
    msg_key_num4,
    msg_key_num5,
    msg_key_num6,
    msg_key_num7,
    msg_key_num8,
    msg_key_num9,
    msg_key_num0,
    msg_key_num11,
    msg_key_num12,
    msg_key_num13,
    msg_key_num14,
    msg_key_num15,
    msg_key_num16,
    msg_key_mode,
    msg_key_left,
    msg_key_right,
    msg_key_up,
    msg_key_down,
    msg_key_enter,
    msg_key_menu,
    msg_key_search,
    msg_key_zoom,
    msg_key_freeze,
    msg_key_audio,
    msg_key_ptz,
    msg_key_preset,
    msg_key_view,
    msg_key_tele,
    msg_key_wide,
    msg_key_play,
    msg_key_stop,
    msg_key_ff,
    msg_key_fb,
    msg_jog_clockwize,
    msg_jog_counterclockwize,
    msg_shuttle_clockwize,
    msg_shuttle_counterclockwize,
};

TEST_F(menu_isolation_test, KeysGoToTheOpenScreenOnly) {
  int rows = 0;
  for (int op : {OP_MODE_SEARCH, OP_MODE_SETUP})
    for (uintptr_t source : {0u, 2u}) {
      SCOPED_TRACE("op mode " + std::to_string(op) + (source ? " remote" : " panel"));
      menu_control_init();
      setstat_op_mode(op);
      setstat_mux_mode(DISPLAY_16);
      menu_change(test_screen(0));
      forget();
      test_screen_log();
      player_cmd before;
      std::memcpy(&before, get_player_cmd_slot(), sizeof before);
      std::vector<std::string> want;
      for (uint32_t id : kKeys) {
        press(id, 0, source, 0);
        want.push_back("T.action " + std::to_string(id) + " cur=T");
        ++rows;
      }
      drain();
      EXPECT_EQ(test_screen_log(), want);
      EXPECT_TRUE(frames().empty());
      EXPECT_TRUE(calls().empty());
      EXPECT_EQ(getstat_mux_mode(), DISPLAY_16);
      EXPECT_EQ(getstat_op_mode(), op);
      EXPECT_EQ(get_play_state(), static_cast<uint32_t>(PLAY_ST_IDLE));
      EXPECT_EQ(std::memcmp(&before, get_player_cmd_slot(), sizeof before), 0);
      EXPECT_EQ(menu_get_current(), test_screen(0));
    }
  EXPECT_EQ(rows, 2 * 2 * static_cast<int>(sizeof kKeys / sizeof kKeys[0]));
}

// The same road without a screen: MODE steps the layout, which shows the
// test above would see a key that leaked.
TEST_F(menu_isolation_test, WithoutAScreenTheSameKeyMovesTheLiveView) {
  setstat_op_mode(OP_MODE_LIVE);
  setstat_mux_mode(DISPLAY_16);
  press(msg_key_mode);
  drain();
  EXPECT_NE(getstat_mux_mode(), DISPLAY_16);
  EXPECT_FALSE(frames().empty());
}

}  // namespace
