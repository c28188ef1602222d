// The network control: its message table, pause and resume of the server and
// the web server, restart requests, and the web server's stop and start
// through the command runner.
#include "net_api.h"

#include <thread>

#include "net_api_testing.h"
#include "net_connect.h"
#include "net_rtsp_testing.h"
#include "net_server.h"
#include "net_server_fixture.h"
#include "net_server_testing.h"
#include "net_user_testing.h"
#include "net_xfer_testing.h"
#include "test_net.h"

namespace {

using api_test = server_test;

// Each row sends one message through network_module_msg and expects a 0 return every time. It also
// checks how many times the live transfer was fed for that id and how many announces the user side
// made. Only menu-update categories 1, 3, 4 and 7 and the video-loss row feed the live transfer.
// Only category 1 also announces.
TEST_F(api_test, MessageTableNeverConsumesAndRoutesMenuUpdatesByCategory) {
  // id and p1 become the message's first two fields. fed is what net_livexfer_fed reports for that
  // id afterwards, and announces is the user side's announce count.
  struct row {
    uintptr_t id, p1;
    int fed, announces;
  };
  const row rows[] = {
      {msg_menu_update, 1, 1, 1},  // Camera: announce, then the live feed
      {msg_menu_update, 2, 0, 0},  // Monitoring: nothing
      {msg_menu_update, 3, 1, 0},  // Record Mode
      {msg_menu_update, 4, 1, 0},  // Event Record
      {msg_menu_update, 7, 1, 0},  // Network
      {msg_menu_update, 5, 0, 0},         {msg_menu_update, 0, 0, 0},
      {msg_evt_video_loss, 0x0004, 1, 0}, {msg_evt_alarm_in, 1, 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "id " << r.id << " p1 " << r.p1);
    // Both counters are reset per row, so each row's expectations count its own message alone.
    net_livexfer_reset();
    net_user_reset();
    dvr_message m = {r.id, r.p1, 0, 0};
    EXPECT_EQ(network_module_msg(&m), 0);
    EXPECT_EQ(net_livexfer_fed(r.id), r.fed);
    EXPECT_EQ(net_user_get_counts().announces, r.announces);
  }
  EXPECT_STREQ(get_network_module()->name, "network");
  EXPECT_EQ(get_network_module()->flags, 0u);
}

// net_pause_state reads -1 before any pause or resume call. Each direction acts only on a change
// of state. A repeated resume or pause runs no command and posts no message.
TEST_F(api_test, FirstResumeActsAndPauseStopsEverythingOnce) {
  start_server();
  set_current_address(0xC0A801C8, 0xC0A80101, 0xFFFFFF00);  // 192.168.1.200
  // Every later pidof gets this answer, so each kill step finds pid 4242.
  sb_.runner().on_status("pidof", 0, "4242\n");
  EXPECT_EQ(net_pause_state(), -1);

  // The first resume after start-up acts: the web server is started again.
  set_network_pause(0);
  EXPECT_EQ(net_pause_state(), 0);
  // The launch line carries the current address's text and port_ + 3, the same form
  // WebServerStartsOnTheCurrentAddressAndPortPPlusThree checks.
  const std::string web = "/root/webs 192.168.1.200 " + std::to_string(port_ + 3);
  // Resuming restarts the web server: look up its pid, kill it, then launch it again.
  EXPECT_EQ(sb_.runner().log(), (std::vector<std::string>{"pidof webs", "kill -9 4242", web}));
  // The log is cleared so that the second resume's commands, if any, are seen alone.
  sb_.runner().clear();
  set_network_pause(0);
  EXPECT_TRUE(sb_.runner().log().empty()) << "a second resume does nothing";

  set_network_pause(1);
  EXPECT_EQ(net_pause_state(), 1);
  // The server reaches the paused state asynchronously, so it is polled. Stopping RTP and posting
  // the message are checked only after that.
  ASSERT_TRUE(wait_until([] { return net_server_state() == NET_SERVER_PAUSED; }));
  EXPECT_EQ(net_rtsp_get_counts().rtp_stops, 1);
  // A pause runs only the kill half of the restart; no launch follows.
  EXPECT_EQ(sb_.runner().log(), (std::vector<std::string>{"pidof webs", "kill -9 4242"}));
  std::vector<dvr_message> msgs = posted();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].id, msg_sub_system_paused);
  EXPECT_EQ(msgs[0].p1, 3u);
  // The runner log and the posted messages are both emptied here, so a repeated pause must produce
  // neither.
  sb_.runner().clear();
  set_network_pause(1);
  EXPECT_TRUE(sb_.runner().log().empty());
  EXPECT_TRUE(posted().empty());

  // Through the control's table, as the reboot popup's messages arrive.
  dvr_message resume = {msg_system_resume, 0, 0, 0};
  // msg_system_resume through the table has the same effect as set_network_pause(0), and the
  // server returns to serving.
  EXPECT_EQ(network_module_msg(&resume), 0);
  EXPECT_TRUE(wait_until([] { return net_server_state() == NET_SERVER_SERVING; }));
  EXPECT_EQ(net_pause_state(), 0);
}

// Any mode other than 0 or 1 is refused with -1 before anything happens. Each accepted mode
// restarts the server, so wait_serving's argument rises by one per restart. Each restart makes one
// text push, giving 2 in all.
TEST_F(api_test, RestartTakesModesZeroAndOneOnly) {
  start_server();
  for (int mode : {-1, 2, 7}) EXPECT_EQ(restart_dvrserver(mode), -1) << mode;
  EXPECT_EQ(restart_dvrserver(1), 0);
  ASSERT_TRUE(wait_serving(2));
  EXPECT_EQ(restart_dvrserver(0), 0);
  ASSERT_TRUE(wait_serving(3));
  EXPECT_EQ(net_user_get_counts().text_pushes, 2);
}

// The rows show how pidof's output is read. Only the first number is taken: "4242 4243" kills
// 4242. The line is cut to 9 characters: "1234567890123" kills 123456789. A 0 or non-numeric
// answer kills nothing and is silent. Only a failed pidof prints the pid message.
TEST_F(api_test, WebServerIsKilledByTheFirstPidItsNameGives) {
  struct row {
    int status;
    const char* output;
    std::vector<std::string> commands;
    bool no_pid_line;
  };
  const row rows[] = {
      {0, "4242\n", {"pidof webs", "kill -9 4242"}, false},
      {0, "4242 4243\n", {"pidof webs", "kill -9 4242"}, false},
      {0, "1234567890123\n", {"pidof webs", "kill -9 123456789"}, false},  // one line of at most 9 characters
      {0, "0\n", {"pidof webs"}, false},
      {0, "webs\n", {"pidof webs"}, false},
      {1, "", {"pidof webs"}, true},  // none runs
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.output);
    sb_.runner().clear();
    sb_.runner().on_status("pidof", r.status, r.output);
    // stderr is captured around the one call, so err holds only this row's trace.
    testing::internal::CaptureStderr();
    kill_web_server();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(sb_.runner().log(), r.commands);
    EXPECT_EQ(err.find("Can't read GoAhead's pid") != std::string::npos, r.no_pid_line) << err;
  }
}

TEST_F(api_test, WebServerStartsOnTheCurrentAddressAndPortPPlusThree) {
  // pidof fails here, so the kill step issues no kill and only the pidof line is logged.
  sb_.runner().on_status("pidof", 1, "");
  testing::internal::CaptureStderr();
  restart_web_server();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Can't get current ip address"), std::string::npos) << err;
  EXPECT_EQ(sb_.runner().log(), (std::vector<std::string>{"pidof webs"}));

  sb_.runner().clear();
  set_current_address(0x0A000005, 0x0A000001, 0xFF000000);  // 10.0.0.5
  restart_web_server();
  EXPECT_EQ(sb_.runner().log(),
            (std::vector<std::string>{"pidof webs", "/root/webs 10.0.0.5 " + std::to_string(port_ + 3)}));
}

}  // namespace
