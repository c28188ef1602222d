// The screen framework in the screen harness: the callback order of
// menu_change, menu_back, menu_top and menu_exit with recording screens
// (each callback notes the screen open at that moment), what reaches the
// microcontroller and the display's menu window, and the routing of
// messages by operating mode, system popup and key lock.
#include "menu_control.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "test_menu_recorder.h"
#include "test_screen_harness.h"

namespace {

using strings = std::vector<std::string>;

// The screens the framework opens itself, recorded: test screens 3, 4 and 5
// are the setup main screen, the diagnostics screen and the reboot popup;
// password requests are noted.
std::vector<int> g_password;
constexpr int kMain = 3, kDiag = 4, kReboot = 5;
const menu_screen_hooks kRecordedHooks = {
    [](int purpose) { g_password.push_back(purpose); },  // start_password_popup
    [] { return test_screen(kReboot); },                 // get_reboot_popup_menu
    [] { return test_screen(kDiag); },                   // get_diag_menu
    [] { return test_screen(kMain); },                   // get_menumain_menu
};

class menu_control_test : public ::testing::Test {
 protected:
  void SetUp() override {
    test_screens_reset({"A", "B", "C", "M", "D", "R"});
    g_password.clear();
    h_.set_screen_hooks(kRecordedHooks);
    // The routes below are those without the password lock; the lock's own
    // case is tested on its own.
    saved_passwd_lock_ = getconf_system_ptr()->m_passwd.passwd_lock;
    getconf_system_ptr()->m_passwd.passwd_lock = 0;
  }
  void TearDown() override { getconf_system_ptr()->m_passwd.passwd_lock = saved_passwd_lock_; }
  menu_desc* A = test_screen(0);
  menu_desc* B = test_screen(1);
  menu_desc* C = test_screen(2);
  menu_desc* M = test_screen(kMain);
  menu_desc* D = test_screen(kDiag);
  menu_desc* R = test_screen(kReboot);
  screen_harness h_;
  int32_t saved_passwd_lock_ = 0;
};

TEST_F(menu_control_test, TheControlIsMenuWithFlagsThree) {
  const control_desc* c = get_menu_control();
  EXPECT_STREQ(c->name, "menu");
  EXPECT_EQ(c->flags, 3u);
  EXPECT_EQ(c->handler, menu_control_handler);
  h_.open(A);
  c->init();
  EXPECT_EQ(menu_get_current(), nullptr);
}

TEST_F(menu_control_test, BackRunsTheLeftScreensExitAndThePreviousEnterBeforeTheSwitch) {
  h_.open(A);
  EXPECT_TRUE(h_.menu_mode());
  h_.open(B);
  EXPECT_EQ(test_screen_log(), (strings{"A.init cur=A", "A.enter cur=A", "A.draw cur=A", "B.init cur=B",
                                        "B.enter cur=B", "B.draw cur=B"}));
  EXPECT_EQ(B->prev, A);
  EXPECT_EQ(A->prev, nullptr);
  menu_back();
  // A's enterfunc (not its initfunc) and page run while B is still current.
  EXPECT_EQ(test_screen_log(), (strings{"B.exit cur=B", "A.enter cur=B", "A.draw cur=B"}));
  EXPECT_EQ(menu_get_current(), A);
  EXPECT_TRUE(h_.menu_mode());
  EXPECT_TRUE(h_.frames().empty());
}

TEST_F(menu_control_test, TopRunsOnlyTheCurrentExitAndTheMainScreensEnter) {
  h_.open(M);
  h_.open(A);
  h_.open(B);
  test_screen_log();
  menu_top();
  EXPECT_EQ(test_screen_log(), (strings{"B.exit cur=B", "M.enter cur=B", "M.draw cur=B"}));
  EXPECT_EQ(menu_get_current(), M);
  EXPECT_EQ(M->prev, nullptr);  // unchanged
  EXPECT_TRUE(h_.menu_mode());
  // From the main screen itself: its own exitfunc and enterfunc.
  menu_top();
  EXPECT_EQ(test_screen_log(), (strings{"M.exit cur=M", "M.enter cur=M", "M.draw cur=M"}));
  EXPECT_TRUE(h_.frames().empty());
}

TEST_F(menu_control_test, ExitTellsTheMicrocontrollerAndLeavesMenuMode) {
  h_.open(A);
  h_.open(B);
  test_screen_log();
  menu_exit();
  // Only the current screen is told.
  EXPECT_EQ(test_screen_log(), (strings{"B.exit cur=B"}));
  EXPECT_EQ(menu_get_current(), nullptr);
  EXPECT_FALSE(h_.menu_mode());
  EXPECT_EQ(h_.frames(), (strings{"31 00 00 00"}));
  EXPECT_EQ(h_.state_line(), "720x480 key 230,230,230 menu 0 off 0");
}

TEST_F(menu_control_test, BackFromARootScreenReturnsToLiveWithoutTheCommand) {
  h_.open(A);
  EXPECT_EQ(h_.state_line(), "720x480 key 0,0,0 menu 1 off 0");
  test_screen_log();
  menu_back();
  EXPECT_EQ(test_screen_log(), (strings{"A.exit cur=A"}));
  EXPECT_EQ(menu_get_current(), nullptr);
  EXPECT_FALSE(h_.menu_mode());
  EXPECT_TRUE(h_.frames().empty());
}

TEST_F(menu_control_test, WithNoScreenOpenBackTopAndExitDoNothing) {
  menu_back();
  menu_top();
  menu_exit();
  menu_change(nullptr);
  EXPECT_EQ(menu_get_current(), nullptr);
  EXPECT_TRUE(test_screen_log().empty());
  EXPECT_TRUE(h_.frames().empty());
  EXPECT_FALSE(h_.menu_mode());
}

TEST_F(menu_control_test, RebootRequestWhileItsPopupIsOpenOnlySetsTheReasonAgain) {
  h_.open(A);
  test_screen_log();
  h_.post(msg_menu_reboot);
  EXPECT_EQ(test_screen_log(), (strings{"R.init cur=R", "R.enter cur=R", "R.draw cur=R"}));
  EXPECT_EQ(menu_get_current(), R);
  EXPECT_EQ(R->prev, A);
  EXPECT_EQ(getstat_enum_menu_reboot(), REBOOT_MENU);
  setstat_enum_menu_reboot(REBOOT_TIME_CHANGE);
  h_.post(msg_menu_reboot);
  EXPECT_TRUE(test_screen_log().empty());  // not opened again, and not handed to its action
  EXPECT_EQ(getstat_enum_menu_reboot(), REBOOT_MENU);
  EXPECT_EQ(menu_get_current(), R);
  EXPECT_EQ(R->prev, A);
}

TEST_F(menu_control_test, DiagnosticsStartOpensItsScreenOverWhateverIsOpen) {
  h_.post(msg_diag_start);
  EXPECT_EQ(menu_get_current(), D);
  EXPECT_EQ(D->prev, nullptr);
  h_.open(A);
  test_screen_log();
  h_.post(msg_diag_start);
  // The framework's own messages are not handed to the open screen.
  EXPECT_EQ(test_screen_log(), (strings{"D.init cur=D", "D.enter cur=D", "D.draw cur=D"}));
  EXPECT_EQ(D->prev, A);
}

// With the password lock on, the request asks for the administrator's
// password first (purpose 10) and opens nothing by itself.
TEST_F(menu_control_test, DiagnosticsStartUnderThePasswordLockAsksForThePassword) {
  getconf_system_ptr()->m_passwd.passwd_lock = 1;
  test_screen_log();
  h_.post(msg_diag_start);
  EXPECT_EQ(g_password, std::vector<int>({10}));
  EXPECT_EQ(menu_get_current(), nullptr);
  EXPECT_TRUE(test_screen_log().empty());
}

TEST_F(menu_control_test, AScreenOpenedAgainInTheChainTakesTheNewLink) {
  h_.open(A);
  h_.open(B);
  h_.open(A);
  EXPECT_EQ(A->prev, B);
  EXPECT_EQ(B->prev, A);
  menu_back();
  EXPECT_EQ(menu_get_current(), B);
  menu_back();
  EXPECT_EQ(menu_get_current(), A);  // going back alternates
  menu_exit();
  EXPECT_EQ(menu_get_current(), nullptr);
  EXPECT_EQ(h_.frames(), (strings{"31 00 00 00"}));
}

TEST_F(menu_control_test, EveryMessageReachesTheOpenScreensActionOnce) {
  h_.open(A);
  test_screen_log();
  test_screen_action_result(0, 0);
  h_.key(msg_key_down, key_source::remote, true);
  h_.post(msg_sub_system_paused, 2);
  h_.post(msg_backup_progress, 0, 0, static_cast<uintptr_t>(-1));
  EXPECT_EQ(test_screen_log(), (strings{"A.action 31 cur=A", "A.action 95 cur=A", "A.action 129 cur=A"}));
  // The other controls see them too, whatever the action answered.
  const std::vector<dvr_message> seen = h_.handed();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].id, msg_key_down);
  EXPECT_EQ(seen[0].p2, 2u);
  EXPECT_EQ(seen[0].p3, 1u);
}

// What one message does, by the state it finds.
struct route_case {
  int op_mode, popup_busy, key_lock;
  bool screen_open;
  uint32_t id;
};

// The outcome of one routed message, as the framework's rules say.
std::string expected_route(const route_case& c) {
  if (c.id == msg_menu_reboot) return "open R";
  if (c.id == msg_diag_start) return "open D";
  if (c.screen_open) return "action " + std::to_string(c.id);
  if (c.op_mode == OP_MODE_LIVE && !c.popup_busy && !c.key_lock) {
    if (c.id == msg_key_menu) return "password 0";
    if (c.id == msg_search_display) return "password 4";
  }
  return "nothing";
}

TEST_F(menu_control_test, RoutingByOperatingModePopupAndKeyLock) {
  const uint32_t ids[] = {msg_key_menu,    msg_search_display, msg_diag_start,
                          msg_menu_reboot, msg_key_enter,      msg_backup_progress};
  int cases = 0;
  for (int op : {OP_MODE_LIVE, OP_MODE_SEARCH, OP_MODE_SETUP, OP_MODE_PTZ})
    for (int busy : {0, 1})
      for (int lock : {0, 1})
        for (bool open : {false, true})
          for (uint32_t id : ids) {
            const route_case c = {op, busy, lock, open, id};
            SCOPED_TRACE("op " + std::to_string(op) + " busy " + std::to_string(busy) + " lock " +
                         std::to_string(lock) + (open ? " screen A" : " no screen") + " message " + std::to_string(id));
            menu_control_init();
            if (open) h_.open(A);
            setstat_op_mode(op);
            setstat_popup_busy(busy);
            getconf_system_ptr()->key_lock = lock;
            test_screen_log();
            g_password.clear();
            h_.post(id, 0, 0, id == msg_backup_progress ? static_cast<uintptr_t>(-1) : 0);
            std::string got = "nothing";
            const strings log = test_screen_log();
            if (!g_password.empty()) got = "password " + std::to_string(g_password.front());
            if (!log.empty() && log.front().find(".init") != std::string::npos)
              got = "open " + test_screen_name(menu_get_current());
            if (!log.empty() && log.front().find(".action") != std::string::npos) got = "action " + std::to_string(id);
            EXPECT_EQ(got, expected_route(c));
            EXPECT_LE(log.size() + g_password.size(), 3u);
            ++cases;
          }
  EXPECT_EQ(cases, 4 * 2 * 2 * 2 * 6);
  getconf_system_ptr()->key_lock = 0;
}

}  // namespace
