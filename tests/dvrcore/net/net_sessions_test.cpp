// The session thread's loop and its local channel, driven pass by pass on the
// test's own thread (which becomes the session thread through session_begin):
// the message table, semaphores, the read set's rebuilds, short messages, a
// failed wait, and the channel filling up.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "net_rtp_testing.h"
#include "net_rtsp_testing.h"
#include "net_sessions.h"
#include "net_sessions_testing.h"
#include "net_user_testing.h"
#include "plat_wait.h"
#include "test_tools.h"

namespace {

// True once the peer of a socket pair has gone.
bool test_wait_closed_pair(int fd) {
  char c;
  return ::recv(fd, &c, 1, 0) == 0;
}

class SessionPass : public ::testing::Test {
 protected:
  void SetUp() override {
    net_user_reset();
    net_rtsp_reset();
    net_rtp_reset();
    local_ = init_local_socket();
    ASSERT_GT(local_, 0);
    session_begin();
  }
  void TearDown() override {
    net_user_reset();
    net_rtsp_reset();
    net_rtp_reset();
    net_sessions_reset();
  }
  // Sends `m` from another thread (a sender with a semaphore waits, as the
  // server thread does) while this thread runs passes until the sender has
  // returned.  The passes run.
  int send_and_serve(local_message m) {
    plat_sema sem;
    if (m.semaphore) m.semaphore = reinterpret_cast<uintptr_t>(&sem);
    std::atomic<bool> done{false};
    std::thread sender([&] {
      send_local_message(&m);
      done = true;
    });
    int passes = 0;
    while (!done && passes < 100) {
      session_pass(100);
      ++passes;
    }
    sender.join();
    return passes;
  }
  // A socket pair standing for an accepted connection: {ours, the peer's}.
  void pair(int out[2]) { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, out), 0); }

  int local_ = -1;
};

TEST_F(SessionPass, MessageTableAndSemaphores) {
  struct row {
    uintptr_t type, arg1, arg2;
    int heartbeats, syslog_code, evelog_number, texts, rtp_stops;
  };
  static const char kText[] = "Network Change";
  const row rows[] = {
      {LOCAL_HEARTBEAT, 0, 0, 1, 0, 0, 0, 0},
      {LOCAL_STOP_RTP, 0, 0, 0, 0, 0, 0, 1},
      {LOCAL_SYSTEM_LOG, 21, 0, 0, 21, 0, 0, 0},
      {LOCAL_EVENT_LOG, 0, 5, 0, 0, 5, 0, 0},
      {LOCAL_TEXT, reinterpret_cast<uintptr_t>(kText), 0, 0, 0, 0, 1, 0},
      {12, 0, 0, 0, 0, 0, 0, 0},  // outside the table: consumed, semaphore posted
      {0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "type " << r.type);
    net_user_reset();
    net_rtsp_reset();
    const int passes = send_and_serve({r.type, r.arg1, r.arg2, 1});
    EXPECT_LT(passes, 100) << "the sender's semaphore was posted";
    const net_user_counts u = net_user_get_counts();
    EXPECT_EQ(u.heartbeats, r.heartbeats);
    EXPECT_EQ(u.last_syslog_code, r.syslog_code);
    EXPECT_EQ(u.last_evelog_number, r.evelog_number);
    EXPECT_EQ(u.text_pushes, r.texts);
    if (r.texts) {
      EXPECT_EQ(u.last_text, kText);
    }
    EXPECT_EQ(net_rtsp_get_counts().rtp_stops, r.rtp_stops);
  }
}

TEST_F(SessionPass, ConnectionIsReadOnlyAfterItsReadSetUpdate) {
  int s[2];
  pair(s);
  ASSERT_EQ(::send(s[1], "abc", 3, 0), 3);  // waiting before the session exists
  const local_message add = {LOCAL_ADD_USER, static_cast<uintptr_t>(s[0]), 0, 0};
  ASSERT_EQ(send_local_message(&add), static_cast<int>(sizeof add));

  // Pass 1: the session is taken (its LOCAL_FDSET_UPDATE is now queued); its
  // socket is not in the set this pass waited on.
  EXPECT_EQ(session_pass(1000), 1);
  EXPECT_EQ(net_user_get_counts().sessions, 1);
  EXPECT_FALSE(net_sessions_fdset().has(s[0]));
  // Pass 2: the update rebuilds the set; the copy served in this pass is the
  // old one.
  EXPECT_EQ(session_pass(1000), 1);
  EXPECT_TRUE(net_sessions_fdset().has(s[0]));
  EXPECT_EQ(net_user_get_counts().bytes_read, 0);
  // Pass 3: read.
  EXPECT_EQ(session_pass(1000), 1);
  EXPECT_EQ(net_user_get_counts().bytes_read, 3);

  // The peer closes: the session goes and leaves the set at the next update.
  ::close(s[1]);
  EXPECT_EQ(session_pass(1000), 1);
  EXPECT_EQ(net_user_get_counts().sessions, 0);
  EXPECT_EQ(session_pass(1000), 1);
  EXPECT_FALSE(net_sessions_fdset().has(s[0]));
  EXPECT_EQ(net_sessions_fdset().size(), 1) << "only the local channel";
}

TEST_F(SessionPass, EveryKindOfSessionJoinsTheReadSet) {
  int u[2], r[2], t[2];
  pair(u);
  pair(r);
  pair(t);
  const local_message adds[] = {{LOCAL_ADD_USER, static_cast<uintptr_t>(u[0]), 0, 0},
                                {LOCAL_ADD_RTSP, static_cast<uintptr_t>(r[0]), 0, 0},
                                {LOCAL_ADD_RTP_TCP, static_cast<uintptr_t>(t[0]), 0, 0}};
  for (const local_message& m : adds) send_local_message(&m);
  for (int i = 0; i < 6; ++i) session_pass(1000);  // 3 adds, 3 updates
  const net_fdset& set = net_sessions_fdset();
  EXPECT_TRUE(set.has(local_));
  EXPECT_TRUE(set.has(u[0]));
  EXPECT_TRUE(set.has(r[0]));
  EXPECT_TRUE(set.has(t[0]));
  EXPECT_EQ(set.highest(), std::max({local_, u[0], r[0], t[0]}));
  // One pass serves every ready socket, in the order user, RTSP, RTP.
  ::send(u[1], "1", 1, 0);
  ::send(r[1], "22", 2, 0);
  ::send(t[1], "333", 3, 0);
  EXPECT_EQ(session_pass(1000), 3);
  EXPECT_EQ(net_user_get_counts().bytes_read, 1);
  EXPECT_EQ(net_rtsp_get_counts().bytes_read, 2);
  EXPECT_EQ(net_rtp_get_counts().bytes_read, 3);
  for (int fd : {u[1], r[1], t[1]}) ::close(fd);
}

TEST_F(SessionPass, ShortMessageIsPrintedAndNotCarriedOut) {
  const uint32_t half[2] = {LOCAL_HEARTBEAT, 0};
  ASSERT_EQ(::send(get_local_send_socket(), half, sizeof half, 0), static_cast<ssize_t>(sizeof half));
  testing::internal::CaptureStderr();
  EXPECT_EQ(local_network_handler(local_), static_cast<int>(sizeof half));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("local_network_handler(" + std::to_string(local_) + "):recv()=" + std::to_string(sizeof half)),
            std::string::npos)
      << err;
  EXPECT_EQ(net_user_get_counts().heartbeats, 0);
}

TEST_F(SessionPass, ClosedSessionsLeaveTheSetAndServingGoesOn) {
  int a[2], b[2];
  pair(a);
  pair(b);
  for (int fd : {a[0], b[0]}) {
    const local_message add = {LOCAL_ADD_USER, static_cast<uintptr_t>(fd), 0, 0};
    send_local_message(&add);
  }
  for (int i = 0; i < 4; ++i) session_pass(1000);
  ASSERT_TRUE(net_sessions_fdset().has(a[0]));
  // Every user closed: the next wait has two closed descriptors in its set.
  const local_message close_users = {LOCAL_CLOSE_USERS, 0, 0, 0};
  send_local_message(&close_users);
  EXPECT_EQ(session_pass(1000), 1);
  EXPECT_TRUE(test_wait_closed_pair(a[1]));
  // Each closed session sends its own update.
  while (session_pass(0) > 0) {
  }
  EXPECT_EQ(net_sessions_fdset().size(), 1) << "rebuilt without the closed sockets";
  const local_message hb = {LOCAL_HEARTBEAT, 0, 0, 0};
  send_local_message(&hb);
  EXPECT_EQ(session_pass(1000), 1);
  EXPECT_EQ(net_user_get_counts().heartbeats, 1);
  ::close(a[1]);
  ::close(b[1]);
}

TEST(ReadSet, ClosedDescriptorMarksTheSetInvalidAndIsNotReady) {
  int s[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, s), 0);
  int gone[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, gone), 0);
  net_fdset set;
  set.add(gone[0]);
  set.add(s[0]);
  set.add(s[0]);  // once only
  EXPECT_EQ(set.size(), 2);
  ::close(gone[0]);
  ::close(gone[1]);
  EXPECT_EQ(set.wait(0), 0);
  EXPECT_TRUE(set.invalid());
  ASSERT_EQ(::send(s[1], "x", 1, 0), 1);
  EXPECT_EQ(set.wait(0), 1);
  EXPECT_TRUE(set.ready(s[0]));
  EXPECT_FALSE(set.ready(s[1]));
  EXPECT_FALSE(set.ready(100000));
  ::close(s[0]);
  ::close(s[1]);
}

TEST_F(SessionPass, OwnSendsNeverBlockWhenTheChannelIsFull) {
  // 5,000 updates from the session thread itself: far more than the channel
  // holds.  None blocks; the surplus waits in the backlog and every one is
  // carried out in order by later passes.
  for (int i = 0; i < 5000; ++i) send_fdset_update();
  EXPECT_GT(net_sessions_backlog(), 0);
  int passes = 0;
  while (net_sessions_backlog() > 0 && passes < 20000) passes += session_pass(0) >= 0;
  while (session_pass(0) > 0 && passes < 20000) ++passes;
  EXPECT_LT(passes, 20000);
  EXPECT_EQ(net_sessions_backlog(), 0);
  EXPECT_EQ(session_pass(0), 0) << "nothing left in the channel";
}

TEST(LocalChannel, SenderDoesNotWaitOnASemaphoreOfAMessageNotSent) {
  // No channel yet: nothing is sent and nobody waits.
  plat_sema sem;
  const local_message m = {LOCAL_HEARTBEAT, 0, 0, reinterpret_cast<uintptr_t>(&sem)};
  EXPECT_EQ(send_local_message(&m), -1);

  // A full channel that nobody reads: the sender gives up after its time-out.
  init_local_socket();
  const local_message fill = {LOCAL_FDSET_UPDATE, 0, 0, 0};
  while (::send(get_local_send_socket(), &fill, sizeof fill, MSG_DONTWAIT) == static_cast<ssize_t>(sizeof fill)) {
  }
  testing::internal::CaptureStderr();
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(send_local_message(&m), -1);
  const auto waited = std::chrono::steady_clock::now() - t0;
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_LT(waited, std::chrono::seconds(30));
  EXPECT_NE(err.find("local message 6 not sent"), std::string::npos) << err;
  net_sessions_reset();
}

}  // namespace
