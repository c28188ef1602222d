// The server thread: its three listeners on 127.0.0.1, the hand-over of
// accepted connections to the session thread, restart, pause and resume, the
// heartbeat pass, the cached transfer mode, and a listener that cannot be
// opened.  Connections are made by this test as a remote client would; ss(8)
// shows the listeners from outside.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "net_connect.h"
#include "net_multicast_testing.h"
#include "net_rtp_testing.h"
#include "net_rtsp_testing.h"
#include "net_server.h"
#include "net_server_fixture.h"
#include "net_server_testing.h"
#include "net_user_testing.h"
#include "test_net.h"
#include "test_target.h"

namespace {

// True when x occurs anywhere in v; it is used against the port lists that ss reports for loopback
// and for every other address.
bool has(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// The listener slots are in channel order, not port order: slot 0 is the user channel at P+1, slot
// 1 is RTSP at P, and slot 2 is RTP over TCP at P+2. With P = 40000 they read 40001, 40000, 40002.
TEST_F(server_test, ListensOnTheThreePortsOfLoopbackOnly) {
  DVR_REQUIRE_HOST_TOOL("ss");
  start_server();
  // The server's own view of its listeners; ss then checks the same ports from outside the
  // process.
  const net_server_listeners l = net_server_get_listeners();
  EXPECT_EQ(l.port[0], port_ + 1);
  EXPECT_EQ(l.port[1], port_);
  EXPECT_EQ(l.port[2], port_ + 2);
  const test_listeners ss = test_ss_listeners();
  ASSERT_TRUE(ss.ok);
  // Only the three listener ports are checked. The web port P+3 is not part of this server.
  for (int p : {port_, port_ + 1, port_ + 2}) {
    EXPECT_TRUE(has(ss.loopback, p)) << p;
    EXPECT_FALSE(has(ss.other, p)) << p;
  }
}

// A connect returns once the kernel completes the handshake, so each unit's counter is polled. An
// RTP-over-TCP connection counts as waiting rather than as a session.
TEST_F(server_test, EachPortHandsItsConnectionsToItsOwnUnit) {
  start_server();
  const int user = test_connect(port_ + 1);
  const int rtsp = test_connect(port_);
  const int rtp = test_connect(port_ + 2);
  ASSERT_GE(user, 0);
  ASSERT_GE(rtsp, 0);
  ASSERT_GE(rtp, 0);
  ASSERT_TRUE(wait_until([] {
    return net_user_get_counts().sessions == 1 && net_rtsp_get_counts().sessions == 1 &&
           net_rtp_get_counts().waiting == 1;
  }));
  // Bytes are read (and left) only once the session thread has the socket in
  // its read set; a closed peer is dropped.
  ASSERT_EQ(::send(user, "junk", 4, 0), 4);
  // Each client writes a different length (4, 7, 12), so each byte count proves which unit read
  // which socket.
  ASSERT_EQ(::send(rtsp, "OPTIONS", 7, 0), 7);
  ASSERT_EQ(::send(rtp, "Session: 1\r\n", 12, 0), 12);
  EXPECT_TRUE(wait_until([] {
    return net_user_get_counts().bytes_read == 4 && net_rtsp_get_counts().bytes_read == 7 &&
           net_rtp_get_counts().bytes_read == 12;
  }));
  ::close(user);
  ::close(rtsp);
  ::close(rtp);
  // Closing the client ends makes the session thread see end of stream, so all three units drop
  // their entry.
  EXPECT_TRUE(wait_until([] {
    return net_user_get_counts().sessions == 0 && net_rtsp_get_counts().sessions == 0 &&
           net_rtp_get_counts().waiting == 0;
  }));
}

// A restart with the same ports counts as a new build but reuses the listening sockets. Only
// user-channel sessions are closed, after one "Network Change" text push; RTSP sessions stay.
TEST_F(server_test, RestartWithUnchangedPortsKeepsListenersAndClosesTheUsers) {
  start_server();
  const net_server_listeners before = net_server_get_listeners();
  const int user = test_connect(port_ + 1);
  const int rtsp = test_connect(port_);
  ASSERT_TRUE(wait_until([] { return net_user_get_counts().sessions == 1 && net_rtsp_get_counts().sessions == 1; }));

  ASSERT_EQ(send_msg2dvrserver(DVRSERVER_RESTART), 0);
  EXPECT_TRUE(test_wait_closed(user, 10000)) << "the user connection is closed";
  // The restart is the second build, even though no listener was reopened.
  ASSERT_TRUE(wait_serving(2));
  const net_user_counts u = net_user_get_counts();
  EXPECT_EQ(u.text_pushes, 1);
  EXPECT_EQ(u.last_text, "Network Change");
  EXPECT_EQ(u.sessions, 0);
  EXPECT_EQ(net_rtsp_get_counts().sessions, 1) << "RTSP connections stay";
  const net_server_listeners after = net_server_get_listeners();
  // Equal descriptor numbers show that the listeners were neither closed nor reopened.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(after.sock[k], before.sock[k]) << k;
    EXPECT_EQ(after.port[k], before.port[k]) << k;
  }
  // Served again on the same ports.
  const int again = test_connect(port_ + 1);
  // A new user connection is accepted on the kept listener.
  EXPECT_GE(again, 0);
  EXPECT_TRUE(wait_until([] { return net_user_get_counts().sessions == 1; }));
  ::close(again);
  ::close(user);
  ::close(rtsp);
}

TEST_F(server_test, PortChangeMovesAllThreeListeners) {
  DVR_REQUIRE_HOST_TOOL("ss");
  start_server();
  // The base of three free consecutive ports; 0 means none was found.
  const int moved = test_free_ports(3);
  ASSERT_NE(moved, 0);
  // Only the base port is written; the server derives the other two as base+1 and base+2.
  getconf_network_ptr()->m_trans.tcp_port = moved;
  ASSERT_EQ(send_msg2dvrserver(DVRSERVER_RESTART), 0);
  ASSERT_TRUE(wait_serving(2));
  const test_listeners ss = test_ss_listeners();
  ASSERT_TRUE(ss.ok);
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(has(ss.loopback, moved + k)) << moved + k;
    // The new range may overlap the old one. With port_ 40000 and moved 40001, the ports 40001 and
    // 40002 are in both ranges and must still listen, so only 40000 is checked as closed.
    if (port_ + k < moved || port_ + k > moved + 2) {
      EXPECT_FALSE(has(ss.loopback, port_ + k)) << port_ + k;
    }
  }
  const net_server_listeners l = net_server_get_listeners();
  EXPECT_EQ(l.port[0], moved + 1);
  EXPECT_EQ(l.port[1], moved);
  EXPECT_EQ(l.port[2], moved + 2);
}

TEST_F(server_test, TransferModeAndMulticastFlagsAreCachedAtEachBuild) {
  struct row {
    int protocol, multicast;
    int tcp_mode, multicast_on, updates, update_value;
  };
  // Columns: the configured protocol and multicast setting, then the expected is_tcp_mode,
  // is_multicast_on, number of multicast updates, and last update value (-1 when no update was
  // made). In TCP mode no update is sent at all.
  const row rows[] = {
      {0, 1, 1, 0, 0, -1},  // TCP mode: multicast is off whatever the setting
      {1, 1, 0, 1, 1, 1},   // UDP mode: the setting, applied to the sessions
      {1, 0, 0, 0, 1, 0},
  };
  int builds = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "protocol " << r.protocol << " multicast " << r.multicast);
    // Clears the update counter so each row sees only its own build.
    net_multicast_reset();
    getconf_network_ptr()->m_trans.protocol_type = r.protocol;
    getconf_network_ptr()->m_trans.multicast = r.multicast;
    if (builds == 0)
      start_server();
    else
      ASSERT_EQ(send_msg2dvrserver(DVRSERVER_RESTART), 0);
    // Row k waits for build k: the first row starts the server, and each later row restarts it.
    ASSERT_TRUE(wait_serving(++builds));
    EXPECT_EQ(is_tcp_mode(), r.tcp_mode);
    EXPECT_EQ(is_multicast_on(), r.multicast_on);
    EXPECT_EQ(net_multicast_updates(), r.updates);
    EXPECT_EQ(net_multicast_last(), r.update_value);
  }
}

TEST_F(server_test, PauseStopsRtpAndAcceptingUntilResumed) {
  start_server();
  ASSERT_EQ(send_msg2dvrserver(DVRSERVER_PAUSE), 0);
  ASSERT_TRUE(wait_until([] { return net_server_state() == NET_SERVER_PAUSED; }));
  // Pausing stops RTP exactly once.
  EXPECT_EQ(net_rtsp_get_counts().rtp_stops, 1);
  // The kernel completes the connection, but nobody takes it.
  const int user = test_connect(port_ + 1);
  ASSERT_GE(user, 0);
  // Real time is given for the server loop to run, to show that nothing accepts the queued
  // connection while paused.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(net_user_get_counts().added, 0);

  ASSERT_EQ(send_msg2dvrserver(DVRSERVER_RESUME), 0);
  // The connection left in the backlog during the pause is accepted after resume.
  EXPECT_TRUE(wait_until([] { return net_user_get_counts().added == 1; }));
  EXPECT_EQ(net_server_state(), NET_SERVER_SERVING);
  ::close(user);
}

TEST_F(server_test, OtherControlCodesAreTakenAndIgnored) {
  start_server();
  // Unknown control codes are accepted by the sender and change nothing: there is no rebuild and
  // no pause, and accepting goes on.
  for (uint32_t code : {0u, 4u, 99u}) ASSERT_EQ(send_msg2dvrserver(code), 0);
  const int user = test_connect(port_ + 1);
  EXPECT_TRUE(wait_until([] { return net_user_get_counts().added == 1; }));
  EXPECT_EQ(net_server_builds(), 1);
  EXPECT_EQ(net_server_state(), NET_SERVER_SERVING);
  ::close(user);
}

TEST_F(server_test, HeartbeatPassAfterMoreThanNineSeconds) {
  start_server();
  // Real sleeps let the loop run several idle waits while the fake clock stands still.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // a few idle waits
  EXPECT_EQ(net_user_get_counts().heartbeats, 0);
  // Traced: +9 s gives no beat because more than 9 s is needed; +1 s (10 s) gives beat 1; +5 s
  // gives none; another +5 s gives beat 2. The interval is counted from the last beat.
  clock_->advance_us(9'000'000);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(net_user_get_counts().heartbeats, 0) << "9 s is not more than 9 s";
  clock_->advance_us(1'000'000);
  EXPECT_TRUE(wait_until([] { return net_user_get_counts().heartbeats == 1; }, 5000));
  clock_->advance_us(5'000'000);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(net_user_get_counts().heartbeats, 1);
  clock_->advance_us(5'000'000);
  EXPECT_TRUE(wait_until([] { return net_user_get_counts().heartbeats == 2; }, 5000));
}

TEST_F(server_test, BusyPortKeepsBuildingEveryFiveSecondsUntilItIsFree) {
  // A manual clock is installed before the start, so each 5 s build wait passes only when the test
  // moves it.
  clock_ = &sb_.fake_clock(1'700'000'000, plat_fake_clock::mode::manual);
  // Someone else holds the user-channel port.
  const int other = ::socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port_ + 1));
  // Holding P+1 bound and listening on loopback makes the server's open of the user-channel
  // listener fail.
  ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(other, 1), 0);

  // Stderr is captured so the init_sock error lines can be counted.
  testing::internal::CaptureStderr();
  start_server(false);
  for (int i = 0; i < 3; ++i) pass_build_wait();
  // A sleeper means the server is back in its next build wait, so every failed attempt has already
  // printed its line.
  ASSERT_TRUE(wait_until([&] { return clock_->sleepers() > 0; }));  // waiting again
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(test_count(err, "init_sock(" + std::to_string(port_ + 1) + ") error"), 3) << err;
  // Failed builds are not counted, and the state stays BUILDING.
  EXPECT_EQ(net_server_builds(), 0);
  EXPECT_EQ(net_server_state(), NET_SERVER_BUILDING);

  ::close(other);
  // With the port released, one more build wait leads to the first successful build.
  pass_build_wait();
  EXPECT_TRUE(wait_serving(1));
  EXPECT_EQ(net_server_get_listeners().port[0], port_ + 1);
}

}  // namespace
