// The user channel, driven pass by pass on the test's own thread (which
// becomes the session thread): clients are socket pairs whose far end this
// test reads and writes with its own framing, written from the documented
// header layout (not from the unit's builders).
#include <semaphore.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main_controller.h"
#include "main_sysconf.h"
#include "mid_util_first_hdd.h"
#include "mid_util_variant_testing.h"
#include "net_connect.h"
#include "net_connect_testing.h"
#include "net_sessions.h"
#include "net_sessions_testing.h"
#include "net_user.h"
#include "net_user_testing.h"
#include "plat_clock.h"
#include "test_sandbox.h"
#include "user_channel_fixture.h"

namespace {

// The client's side of the framing is the user-channel fixture's.
using uc::closed_by_peer;
using uc::header;
using uc::login;
using uc::nothing_arrives;
using uc::read_msg;
using uc::text_msg;
using uc::wire_msg;

class UserChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake clock fixes the time that heartbeat bodies, announce lines and idle limits are
    // computed from, and only advance_us moves it afterwards.
    clock_ = &sb_.fake_clock(1'700'000'000);
    first_hdd_init();
    saved_net_ = *getconf_network_ptr();
    saved_cam_ = *getconf_camera_ptr();
    // The login table in LoginAnswersAndLevels depends on these two passwords: 1234 is the admin's
    // and 5678 the user's.
    conf_set_text(getconf_network_ptr()->m_mode.admin_passwd, "1234");
    conf_set_text(getconf_network_ptr()->m_mode.user_passwd, "5678");
    // With multicast off the unit takes three connections; ConnectionLimitAndRefusalBytes and the
    // guest test switch it on for six.
    set_multicast_on(0);
    set_tcp_mode(0);
    net_user_reset();
    // The local socket has to exist before session_begin; a result of zero or less stops the test
    // here.
    ASSERT_GT(init_local_socket(), 0);
    session_begin();
  }
  void TearDown() override {
    // The far ends are closed first, including those of refused clients, so that the reset runs
    // with every peer already gone.
    for (int fd : clients_) ::close(fd);
    net_user_reset();
    net_sessions_reset();
    // Tests switch multicast on, so it goes back off before the saved network and camera
    // configuration is put back.
    set_multicast_on(0);
    *getconf_network_ptr() = saved_net_;
    *getconf_camera_ptr() = saved_cam_;
  }

  // A new client: its far end, or -1 when it was refused (then *refused_fd
  // keeps the far end, when given).
  int connect_client(int* refused_fd = nullptr, int sndbuf = 0) {
    // sv[0] becomes the unit's socket for the session and sv[1] stays with the test as the
    // client's end.
    int sv[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // A small send buffer on the unit's side makes pushes to a client that never reads fill it
    // after a few rounds.
    if (sndbuf) ::setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    struct sockaddr_in peer = {};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(0x7F000001);
    // Each client gets its own loopback port, 40000 plus the number of clients made so far; the
    // third client, for example, gets 40002.
    peer.sin_port = htons(static_cast<uint16_t>(40000 + clients_.size()));
    // The far end is recorded before the add, so TearDown also closes the ends of refused clients.
    clients_.push_back(sv[1]);
    user_session* s = add_user_session(sv[0], &peer);
    // The passes let the unit act on the new connection, writing any refusal, before the test
    // looks at it.
    serve();
    // A null session means the unit refused the connection, and the caller is told so by -1.
    if (!s) {
      if (refused_fd) *refused_fd = sv[1];
      return -1;
    }
    return sv[1];
  }
  // Runs passes until nothing is left to do (the socket pairs and the local
  // channel deliver at once: no pass needs to wait).
  void serve() {
    // Passes run until two in a row report no work, with at most 400 passes, so a unit that keeps
    // reporting work cannot hang the test.
    int idle = 0;
    for (int i = 0; i < 400 && idle < 2; ++i) idle = session_pass(0) > 0 ? 0 : idle + 1;
  }
  void send_bytes(int fd, const std::string& bytes) {
    // MSG_NOSIGNAL keeps a peer that is already closed from raising SIGPIPE. A short send fails
    // the test, and the passes then let the unit read the bytes.
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    serve();
  }
  // Logs a client in and reads the answer.
  std::string log_in(int fd, const std::string& id, const std::string& pw) {
    send_bytes(fd, login(id, pw));
    const wire_msg m = read_msg(fd);
    EXPECT_TRUE(m.ok);
    EXPECT_EQ(m.command, "AUTHENTICATE_OK");
    EXPECT_EQ(m.content_type, "TEXT");
    // The total counts the 44-byte header plus the body. A body of SUCCESS, CR LF and a NUL is 10
    // bytes, which gives 54.
    EXPECT_EQ(m.total, 44 + m.body.size());
    return m.body;
  }

  // The sandbox owns the test's files and the fake clock that clock_ points at.
  test_sandbox sb_;
  plat_fake_clock* clock_ = nullptr;
  network_conf saved_net_;
  camera_conf saved_cam_;
  // Every far end handed out, refused ones included, so TearDown can close them all.
  std::vector<int> clients_;
};

// Each row ends with a reset and init_user_module, so the next row starts with an empty session
// list and its session is again net_user_first.
TEST_F(UserChannel, LoginAnswersAndLevels) {
  struct row {
    std::string id, pw, answer;
    int level;
  };
  const row rows[] = {
      {"ADMIN", "1234", std::string("SUCCESS\r\n") + '\0', NET_ID_ADMIN},
      {"ADMINISTRATOR", "1234", std::string("SUCCESS\r\n") + '\0', NET_ID_ADMIN},  // a prefix test
      {"ADMIN", "12345", std::string("WRONG_PASSWORD\r\n") + '\0', NET_ID_NONE},
      {"ADMIN", "123", std::string("WRONG_PASSWORD\r\n") + '\0', NET_ID_NONE},
      {"USER", "5678", std::string("SUCCESS\r\n") + '\0', NET_ID_USER},
      {"USER", "1234", std::string("WRONG_PASSWORD\r\n") + '\0', NET_ID_NONE},
      {"GUEST", "5678", std::string("WRONG_ID\r\n") + '\0', NET_ID_NONE},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.id + "/" + r.pw);
    const int c = connect_client();
    ASSERT_GE(c, 0);
    EXPECT_EQ(log_in(c, r.id, r.pw), r.answer);
    // A failed login still leaves the session in the list, at level NET_ID_NONE.
    ASSERT_NE(net_user_first(), nullptr);
    EXPECT_EQ(user_level(net_user_first()), r.level);
    net_user_reset();
    init_user_module();
  }
}

TEST_F(UserChannel, MalformedLoginsAndCommandsBeforeLogin) {
  const int c = connect_client();
  ASSERT_GE(c, 0);
  // One line: ACCESS_DENIED; not TEXT or no body: no answer.
  send_bytes(c, text_msg("AUTHENTICATE", "ID:ADMIN\r\n"));
  EXPECT_EQ(read_msg(c).body, std::string("ACCESS_DENIED\r\n") + '\0');
  send_bytes(c, text_msg("AUTHENTICATE", "ID:ADMIN\r\nPW:1234\r\n", "BINARY"));
  // A header whose total is exactly 44 carries no body.
  send_bytes(c, header(44, "AUTHENTICATE", "TEXT"));
  // Any other command before a login: no answer, and the session stays.
  for (const char* cmd : {"DESCRIBE", "GETPARAMETER", "TEARDOWN", "EXPORT_TRANSINFO"})
    send_bytes(c, text_msg(cmd, "x\r\n"));
  EXPECT_TRUE(nothing_arrives(c));
  // Each of the four commands sent before a login is counted as refused, while the connection
  // stays open for the login that follows.
  EXPECT_EQ(net_user_get_counts().refused_commands, 4);
  EXPECT_EQ(log_in(c, "USER", "5678"), std::string("SUCCESS\r\n") + '\0');
  // The session count reaches one only once the login succeeds.
  EXPECT_EQ(net_user_get_counts().sessions, 1);
}

TEST_F(UserChannel, FramingDropsBadHeadersAndClosesOversizedOnes) {
  const int c = connect_client();
  ASSERT_GE(c, 0);
  // Garbage, then a header below 44, then a login: only the login is answered.
  send_bytes(c, "garbage that is no header at all, longer than forty-four bytes....");
  // A total of 20 is smaller than the header itself, so it cannot describe a message.
  send_bytes(c, header(20, "AUTHENTICATE", "TEXT"));
  EXPECT_TRUE(nothing_arrives(c));
  EXPECT_EQ(log_in(c, "USER", "5678"), std::string("SUCCESS\r\n") + '\0');
  // A login sent one byte at a time is answered once whole.
  const std::string l = login("USER", "5678");
  // Every byte but the last goes out in its own send, with passes after each, so the unit has to
  // keep a partial message across passes.
  for (size_t i = 0; i + 1 < l.size(); ++i) send_bytes(c, l.substr(i, 1));
  EXPECT_TRUE(nothing_arrives(c));
  send_bytes(c, l.substr(l.size() - 1));
  EXPECT_EQ(read_msg(c).body, std::string("SUCCESS\r\n") + '\0');

  // 15405 is one byte past the largest total accepted below. 0xFFFFFFFF is the largest the field
  // holds. The unit closes the connection for both rather than waiting for that many bytes.
  for (uint32_t total : {15405u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(total);
    const int d = connect_client();
    ASSERT_GE(d, 0);
    send_bytes(d, header(total, "AUTHENTICATE", "TEXT"));
    EXPECT_TRUE(closed_by_peer(d));
  }
  // The largest message that can be held is taken.
  const int e = connect_client();
  ASSERT_GE(e, 0);
  std::string body = "ID:USER\r\nPW:5678\r\n";
  // The body padded with NULs to 15360 bytes, plus the 44-byte header, gives the total of 15404.
  body.resize(15360, '\0');
  send_bytes(e, header(15404, "AUTHENTICATE", "TEXT") + body);
  EXPECT_EQ(read_msg(e).body, std::string("SUCCESS\r\n") + '\0');
}

// The second admin's first login only earns ACCESS_CONFLICTED and the first admin is left alone. A
// repeated login takes over: the first admin gets a SYSTEMLOG push and is closed, and one admin
// session remains.
TEST_F(UserChannel, SecondAdminIsConflictedOnceThenTakesOver) {
  const int first = connect_client();
  const int second = connect_client();
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_EQ(log_in(first, "ADMIN", "1234"), std::string("SUCCESS\r\n") + '\0');
  EXPECT_EQ(log_in(second, "ADMIN", "1234"), std::string("ACCESS_CONFLICTED\r\n") + '\0');
  EXPECT_TRUE(nothing_arrives(first));
  EXPECT_EQ(log_in(second, "ADMIN", "1234"), std::string("SUCCESS\r\n") + '\0');
  const wire_msg change = read_msg(first);
  EXPECT_EQ(change.command, "SYSTEMLOG");
  // Unlike the logout and refusal pushes, this push carries an empty content type.
  EXPECT_EQ(change.content_type, "");
  EXPECT_EQ(change.body, std::string("Network Change") + '\0');
  EXPECT_TRUE(closed_by_peer(first));
  EXPECT_EQ(has_admin_session(), 1);
  EXPECT_EQ(net_user_get_counts().sessions, 1);
}

// One client beyond the limit (three, or six with multicast) is refused. Its far end gets a
// SYSTEMLOG header with the limit text and a NUL, and is then closed.
TEST_F(UserChannel, ConnectionLimitAndRefusalBytes) {
  for (int multicast : {0, 1}) {
    SCOPED_TRACE(multicast);
    set_multicast_on(multicast);
    const int limit = multicast ? 6 : 3;
    for (int i = 0; i < limit; ++i) ASSERT_GE(connect_client(), 0) << i;
    int refused = -1;
    EXPECT_EQ(connect_client(&refused), -1);
    ASSERT_GE(refused, 0);
    const std::string text = "Access Denied(limit over)";
    const std::string want =
        header(static_cast<uint32_t>(44 + text.size() + 1), "SYSTEMLOG", "TEXT") + text + std::string(1, '\0');
    // Sixteen spare bytes let anything sent after the refusal show up as a mismatch, and
    // MSG_DONTWAIT keeps an empty socket from blocking.
    std::string got(want.size() + 16, '\0');
    const ssize_t n = ::recv(refused, &got[0], got.size(), MSG_DONTWAIT);
    ASSERT_GT(n, 0);
    got.resize(static_cast<size_t>(n));
    EXPECT_EQ(got, want);
    EXPECT_TRUE(closed_by_peer(refused));
    // The module is rebuilt so the second round starts with no connections.
    net_user_reset();
    init_user_module();
  }
}

TEST_F(UserChannel, GuestRecordsTakePoolPlacesButNotConnectionPlaces) {
  set_multicast_on(1);
  // base64("GUEST:5678")
  const char* guest = "R1VFU1Q6NTY3OA==";
  // Only the exact guest password passes; a longer password or none at all gives -1.
  EXPECT_EQ(check_guest_authorization(guest), 0);
  EXPECT_EQ(check_guest_authorization("R1VFU1Q6NTY3ODk="), -1) << "GUEST:56789";
  EXPECT_EQ(check_guest_authorization("R1VFU1Q6"), -1) << "GUEST: alone";
  std::vector<user_session*> guests;
  user_session* g = authorize_rtsp_client(guest, htonl(0x7F000001));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(user_level(g), NET_ID_GUEST);
  EXPECT_EQ(authorize_rtsp_client(guest, 0), g) << "the same record while it has room";
  // Filling a record's stream_count to NET_GUEST_STREAMS makes the next authorization open a new
  // record instead of reusing it.
  g->stream_count = NET_GUEST_STREAMS;
  user_session* g2 = authorize_rtsp_client(guest, 0);
  ASSERT_NE(g2, nullptr);
  g2->stream_count = NET_GUEST_STREAMS;
  user_session* g3 = authorize_rtsp_client(guest, 0);
  ASSERT_NE(g3, nullptr);
  g3->stream_count = NET_GUEST_STREAMS;
  EXPECT_EQ(authorize_rtsp_client(guest, 0), nullptr) << "at most three guest records";
  // Six places in the pool: three connections fit beside the guests.
  for (int i = 0; i < 3; ++i) ASSERT_GE(connect_client(), 0);
  EXPECT_EQ(connect_client(), -1);
  // Closing everybody leaves the guests, without a logout for them.
  close_all_user_sessions();
  serve();
  const net_user_counts c = net_user_get_counts();
  EXPECT_EQ(c.sessions, 0);
  // Only the three connections are counted as closed; the guest records are not.
  EXPECT_EQ(c.closed, 3);
  int left = 0;
  // The list is walked through next, counting the records still at guest level.
  for (user_session* s = net_user_first(); s; s = s->next) left += user_level(s) == NET_ID_GUEST;
  EXPECT_EQ(left, 3);
}

// An authority token is accepted only from the session's own address (loopback here), and only its
// first 30 characters are compared.
TEST_F(UserChannel, AuthorityTokenCountsOnlyFromItsOwnAddress) {
  const int c = connect_client();
  ASSERT_GE(c, 0);
  user_session* s = net_user_first();
  // A 31-character token is written straight into the first session's authority field.
  std::snprintf(s->authority, sizeof s->authority, "%s", "0123456789abcdef0123456789abcde");
  EXPECT_EQ(authorize_rtsp_client("0123456789abcdef0123456789abcdXX", htonl(0x7F000001)), s) << "30 characters";
  EXPECT_EQ(authorize_rtsp_client("0123456789abcdef0123456789abcdef", htonl(0x0A000001)), nullptr);
  // A 10-character token does not match, even from the right address.
  EXPECT_EQ(authorize_rtsp_client("0123456789", htonl(0x7F000001)), nullptr);
}

TEST_F(UserChannel, LogoutPushesReachLoggedInSessionsOnly) {
  const int watcher = connect_client();
  const int failed = connect_client();
  ASSERT_GE(watcher, 0);
  ASSERT_GE(failed, 0);
  EXPECT_EQ(log_in(watcher, "USER", "5678"), std::string("SUCCESS\r\n") + '\0');
  EXPECT_EQ(log_in(failed, "USER", "0000"), std::string("WRONG_PASSWORD\r\n") + '\0');
  const int leaver = connect_client();
  ASSERT_GE(leaver, 0);
  EXPECT_EQ(log_in(leaver, "ADMIN", "1234"), std::string("SUCCESS\r\n") + '\0');
  ::shutdown(leaver, SHUT_RDWR);
  serve();
  const wire_msg m = read_msg(watcher);
  EXPECT_EQ(m.command, "SYSTEMLOG");
  EXPECT_EQ(m.content_type, "TEXT");
  EXPECT_EQ(m.body, std::string("Logout(Admin)") + '\0');
  EXPECT_TRUE(nothing_arrives(failed)) << "no push before a login";
  // The one that failed leaves: the watcher hears of it.
  ::shutdown(failed, SHUT_RDWR);
  serve();
  // The session whose USER login failed is still reported as Logout(User) when it leaves.
  EXPECT_EQ(read_msg(watcher).body, std::string("Logout(User)") + '\0');
}

TEST_F(UserChannel, ClientThatNeverReadsIsClosedInsteadOfStallingTheOthers) {
  // Small buffers, so that the pushes fill them soon.
  const int sleeper = connect_client(nullptr, 4096);
  ASSERT_GE(sleeper, 0);
  EXPECT_EQ(log_in(sleeper, "USER", "5678"), std::string("SUCCESS\r\n") + '\0');
  int rounds = 0;
  // Each round adds a client that logs in and leaves, which pushes to the sleeper. The loop ends
  // once no logged-in session is left, that is, once the sleeper has been closed, and this must
  // happen within 500 rounds.
  for (; rounds < 2000 && net_user_get_counts().sessions > 0; ++rounds) {
    const int c = connect_client();
    ASSERT_GE(c, 0);
    send_bytes(c, login("USER", "5678"));
    EXPECT_EQ(read_msg(c).body, std::string("SUCCESS\r\n") + '\0') << "the others are served meanwhile";
    ::shutdown(c, SHUT_RDWR);
    serve();
  }
  EXPECT_LT(rounds, 500);
  EXPECT_TRUE(closed_by_peer(sleeper));
}

TEST_F(UserChannel, HeartbeatDropsSilentClientsAndSparesBusyOnes) {
  const int quiet = connect_client();
  const int talker = connect_client();
  const int busy = connect_client();
  ASSERT_GE(quiet, 0);
  ASSERT_GE(talker, 0);
  ASSERT_GE(busy, 0);
  // The third entry of the list is taken as busy's session, the list being expected in the order
  // the clients were added.
  user_session* busy_s = net_user_first()->next->next;
  net_user_set_busy(busy_s, true);
  // Sixty seconds pass with no message from any client.
  clock_->advance_us(60'000'000);
  send_bytes(talker, header(20, "X", ""));  // even a dropped message counts
  send_heartbeat_packet();
  for (int fd : {quiet, talker}) {
    const wire_msg hb = read_msg(fd);
    EXPECT_EQ(hb.command, "HEARTBEAT");
    EXPECT_EQ(hb.content_type, "TEXT");
    // The heartbeat body is the fake clock's current seconds after time:, then CR LF and a NUL.
    EXPECT_EQ(hb.body, "time:" + std::to_string(plat_time()) + "\r\n" + '\0');
  }
  EXPECT_TRUE(nothing_arrives(busy)) << "a busy session is sent nothing";
  clock_->advance_us(1'000'000);  // 61 s since the quiet one's last message
  send_heartbeat_packet();
  serve();
  EXPECT_TRUE(closed_by_peer(quiet));
  EXPECT_EQ(read_msg(talker).command, "HEARTBEAT");
  // quiet is gone; talker and busy remain.
  EXPECT_EQ(net_user_get_counts().sessions, 2);
  // The busy one was refreshed at each pass: still there 61 s after it
  // stopped being busy only.
  net_user_set_busy(busy_s, false);
  // Busy is cleared and another 60 s pass: the session still gets a heartbeat instead of being
  // cut. Its idle time was therefore counted from its last busy pass, not from its connection.
  clock_->advance_us(60'000'000);
  send_heartbeat_packet();
  EXPECT_EQ(read_msg(busy).command, "HEARTBEAT");
}

// The earlier build judges the idle time before the busy bit: a busy
// session is sent nothing, not refreshed, and cut at 61 s idle (closed
// when its transfer hands it back).
TEST_F(UserChannel, EarlierBuildClosesABusySessionIdleFor61Seconds) {
  // The build kind is put back to the linked one at the end of the test.
  dvr_build_set_for_test(dvr_build_kind::earlier);
  const int busy = connect_client();
  const int talker = connect_client();
  ASSERT_GE(busy, 0);
  ASSERT_GE(talker, 0);
  net_user_set_busy(net_user_first(), true);
  clock_->advance_us(60'000'000);
  send_bytes(talker, header(20, "X", ""));
  send_heartbeat_packet();
  EXPECT_EQ(read_msg(talker).command, "HEARTBEAT");
  EXPECT_TRUE(nothing_arrives(busy)) << "60 s: a busy session is sent nothing";
  EXPECT_EQ(net_user_get_counts().sessions, 2);
  clock_->advance_us(1'000'000);
  send_heartbeat_packet();
  serve();
  EXPECT_TRUE(closed_by_peer(busy));
  EXPECT_EQ(read_msg(talker).command, "HEARTBEAT");
  // Its transfer hands it back: closed at the next pass.
  net_user_set_busy(net_user_first(), false);
  send_heartbeat_packet();
  dvr_build_set_for_test(dvr_build_linked());
  // Only talker is left once the busy session has been handed back and closed.
  EXPECT_EQ(net_user_get_counts().sessions, 1);
}

TEST_F(UserChannel, AnnounceCarriesTheChannelLinesPerLevel) {
  camera_conf* cam = getconf_camera_ptr();
  for (int i = 0; i < CONF_CAMS; ++i) {
    // Camera 1 has video 1, camera 2 video 2 and the rest 0, so the video line shows a 1 only for
    // value 1. Audio is on for the first two cameras, and the ptz protocols run through i mod 13.
    cam->m_camera_config.cams[i].video = i == 0 ? 1 : (i == 1 ? 2 : 0);
    cam->m_camera_config.cams[i].audio = i < 2;
    cam->m_ptz_dev.cams[i].protocol = i % 13;
    conf_set_text(cam->m_camera_config.cams[i].title, ("CAM" + std::to_string(i + 1)).c_str());
  }
  conf_set_text(getconf_system_ptr()->version, "V2.18");
  const int admin = connect_client();
  const int user = connect_client();
  const int none = connect_client();
  EXPECT_EQ(log_in(admin, "ADMIN", "1234"), std::string("SUCCESS\r\n") + '\0');
  EXPECT_EQ(log_in(user, "USER", "5678"), std::string("SUCCESS\r\n") + '\0');
  dvr_announce();
  std::string names;
  // Each camera name is followed by a byte 7.
  for (int i = 0; i < CONF_CAMS; ++i) names += "CAM" + std::to_string(i + 1) + '\x07';
  const std::string head = "encoder_number:16\r\nversion:V2.18\r\ntime:" + std::to_string(plat_time()) + "\r\n";
  const std::string video = "video:1000000000000000\r\naudio:1100000000000000\r\n";
  const wire_msg a = read_msg(admin);
  EXPECT_EQ(a.command, "ANNOUNCE");
  // The admin's ptz line is '0' plus each protocol: protocols 10, 11 and 12 come out as ':', ';'
  // and '<', then 0, 1 and 2 again for cameras 14 to 16.
  EXPECT_EQ(a.body, head + video + "ptz:0123456789:;<012\r\ncameraname:" + names + "\r\n" + '\0');
  const wire_msg u = read_msg(user);
  // The user's ptz line is all zeros, and a session that never logged in gets no announce at all.
  EXPECT_EQ(u.body, head + video + "ptz:0000000000000000\r\ncameraname:" + names + "\r\n" + '\0');
  EXPECT_TRUE(nothing_arrives(none));
  // TCP mode: no audio.
  set_tcp_mode(1);
  // With TCP mode on, the audio line is all zeros even for the cameras that have audio.
  EXPECT_NE(user_channel_lines(NET_ID_USER).find("audio:0000000000000000\r\n"), std::string::npos);
}

TEST(Base64, DecodesAndSkipsOutsideTheAlphabet) {
  struct row {
    const char* in;
    std::string out;
  };
  const row rows[] = {
      {"", ""},
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QUJD", "ABC"},
      {"Q U\nJ D", "ABC"},
      {"QUJD=QUJD", "ABC"},
      {"R1VFU1Q6NTY3OA==", "GUEST:5678"},
  };
  for (const row& r : rows) {
    uint8_t out[64];
    const size_t n = base64_decode(r.in, out, sizeof out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), r.out) << r.in;
  }
  uint8_t small[4];
  // With four bytes of room only three decoded bytes are written, and the fourth is set to NUL.
  EXPECT_EQ(base64_decode("QUJDREVGR0g=", small, sizeof small), 3u) << "room for the NUL kept";
  EXPECT_EQ(small[3], 0);
}

}  // namespace
