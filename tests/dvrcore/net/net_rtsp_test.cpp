// The RTSP control server's requests, as a client on the other end of the
// connection sees them: the request texts are written here as the remote
// clients send them and every answer is compared byte for byte (with its
// terminating NUL).  The session thread is run by hand, one pass per request.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "main_sysconf.h"
#include "main_sysstat.h"
#include "net_connect.h"
#include "net_rtp.h"
#include "net_rtsp.h"
#include "net_rtsp_testing.h"
#include "net_search_api.h"
#include "net_search_api_testing.h"
#include "net_sessions.h"
#include "net_user.h"
#include "net_xfer_fixture.h"
#include "test_net.h"

namespace {

// Password written into the network settings in SetUp; guest() pairs it with the GUEST user, so
// the server's own check accepts that credential and rejects "GUEST:4321".
constexpr const char* kUserPw = "1234";
// The fake clock's time in the answers' Date line (UTC).
constexpr const char* kDate = "Date: 11/14/23 22:13:20\r\n";

// One call as the server made it; operator== compares all four fields, so EXPECT_EQ on two vectors
// of calls checks every call and their order.
struct ptz_call {
  int ch, code, param, mode;
  bool operator==(const ptz_call& o) const {
    return ch == o.ch && code == o.code && param == o.param && mode == o.mode;
  }
};
// Calls in the order they were made; SetUp clears it, and tests clear it again before each step
// they check.
std::vector<ptz_call> g_ptz;
// Records a PTZ command and reports success (0), so the server always sees the camera accept it.
int record_ptz(int ch, int code, int param, int mode) {
  g_ptz.push_back({ch, code, param, mode});
  return 0;
}
// Power calls go into the same list with x offset by 1000 in the code field, so they cannot be
// mistaken for plain codes: "powerptz:-40,25,1" on channel index 2 gives {2, 1000 + (-40) = 960,
// 25, 1}.
int record_power(int ch, int x, int y, int kind) {
  g_ptz.push_back({ch, 1000 + x, y, kind});
  return 0;
}
// Installed by SetUp before init_rtsp_module and removed with nullptr in TearDown, so every PTZ
// action of a test ends up in g_ptz.
const rtsp_ptz_ops kRecorder = {record_ptz, record_power};

// Status line, CSeq and the fixed Date line. `rest` must bring any further headers and the blank
// line: ok(2) alone ends right after kDate.
std::string ok(int cseq, const std::string& rest = "") {
  return "RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(cseq) + "\r\n" + kDate + rest;
}
// Content-Length counts only the body, not the CRLF added after it or the trailing NUL: body
// "position\r\n" gives "Content-Length: 10".
std::string ok_body(int cseq, const std::string& body) {
  return ok(cseq, "Content-Length: " + std::to_string(body.size()) + "\r\nContent-Type: text/parameters\r\n\r\n" +
                      body + "\r\n") +
         std::string(1, '\0');
}
// Header-only answer: the empty line ends the headers, and the NUL follows as in every answer.
std::string plain_ok(int cseq) { return ok(cseq, "\r\n") + std::string(1, '\0'); }
// Unlike ok(), the refusal carries neither CSeq nor Date, so it is the same text whatever the
// request was.
const std::string kUnauthorized = std::string("RTSP/1.0 401 Unauthorized\r\n\r\n") + '\0';

// Each test drives the RTSP module over socket pairs and checks the answers text for text.
class rtsp_test : public xfer_test {
 protected:
  // fd and srv are the two ends of one socket pair; s is null when add_rtsp_session refused the
  // connection.
  struct client {
    int fd = -1;   // the client's end
    int srv = -1;  // the session's end
    rtsp_session* s = nullptr;
  };

  // Presets, record, system settings and the op mode are saved before any change so TearDown can
  // put them back. The PTZ recorder and the emptied search queue are set before init_rtsp_module,
  // so the module starts with them.
  void SetUp() override {
    xfer_test::SetUp();
    saved_presets_ = *getconf_preset_ptr();
    saved_rec_ = *getconf_record_ptr();
    saved_sys_ = *getconf_system_ptr();
    saved_mode_ = getstat_op_mode();
    conf_set_text(getconf_network_ptr()->m_mode.user_passwd, kUserPw);
    // The base leaves room for RTSP_SESSIONS + 16 ports, the span needed by the unicast server
    // ports udp + index + 16 that the tests compute.
    getconf_network_ptr()->m_trans.udp_port = test_free_ports(RTSP_SESSIONS + 16);
    // Every preset name is empty, so a preset list starts with no entries.
    std::memset(getconf_preset_ptr(), 0, sizeof(preset_name_conf));
    g_ptz.clear();
    net_rtsp_set_ptz_ops(&kRecorder);
    // Throws away requests left from earlier tests, so later batches hold only this test's
    // requests.
    net_search_take_requests();
    init_user_module();
    init_rtsp_module();
  }
  // Closes the client ends and the administrator's end, removes the recorder, then restores the
  // saved settings in the reverse order of SetUp.
  void TearDown() override {
    for (client& c : clients_)
      if (c.fd >= 0) ::close(c.fd);
    if (admin_fd_ >= 0) ::close(admin_fd_);
    net_rtsp_set_ptz_ops(nullptr);
    setstat_op_mode(saved_mode_);
    *getconf_preset_ptr() = saved_presets_;
    *getconf_record_ptr() = saved_rec_;
    *getconf_system_ptr() = saved_sys_;
    xfer_test::TearDown();
  }

  // sp[0] goes to the server as the session's socket and sp[1] stays with the test as the client.
  // The loopback IPv4 peer is handed over because add_rtsp_session takes a sockaddr_in, even
  // though the socket is AF_UNIX.
  client& connect() {
    int sp[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sp), 0);
    struct sockaddr_in peer = {};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The client is stored even when s is null, so a refused connection can still be checked for
    // closing.
    clients_.push_back({sp[1], sp[0], add_rtsp_session(sp[0], &peer)});
    return clients_.back();
  }

  // Sends `text` and runs one pass of the session thread over the session's
  // socket; what came back (empty: nothing).
  std::string request(client& c, const std::string& text) {
    // The whole request has to go out in one send so that a single handler pass sees all of it.
    EXPECT_EQ(::send(c.fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    net_fdset set;
    set.add(c.srv);
    // Waits up to 2000 ms for the session's end to become readable. One ready descriptor is
    // expected.
    EXPECT_EQ(set.wait(2000), 1);
    // A single pass over that one descriptor. Any answer must be written during it, because
    // read_all does not wait.
    rtsp_network_handler(&set, 1);
    return read_all(c);
  }
  // Reads without blocking until recv returns 0 (peer closed) or -1 (nothing queued), so an empty
  // string means nothing was sent.
  static std::string read_all(const client& c) {
    std::string out;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  // True when the server closed its end.
  static bool closed(const client& c) {
    char b;
    // MSG_PEEK leaves any byte in place. recv gives 0 only when the server closed its end and
    // nothing is left unread; an open, idle socket gives -1.
    return ::recv(c.fd, &b, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
  }

  // Base64 of "GUEST:" followed by the password, sent as the Authorization value.
  static std::string guest() { return test_base64(std::string("GUEST:") + kUserPw); }
  std::string describe(const std::string& url, int cseq, const std::string& auth) {
    // The Authorization header is left out entirely when auth is empty, which is how the refusal
    // test sends no credentials.
    return "DESCRIBE " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(cseq) + "\r\nAccept: application/sdp\r\n" +
           (auth.empty() ? "" : "Authorization: " + auth + "\r\n") + "\r\n";
  }
  // A live session of channel ch (1-16) known as the guest.
  client& described(int ch) {
    client& c = connect();
    char url[64];
    // Three-digit channel 1 to 16. The session stores ch - 1, so described(3) gives channel index
    // 2.
    std::snprintf(url, sizeof url, "rtsp://127.0.0.1/live.%03d", ch);
    const std::string a = request(c, describe(url, 1, guest()));
    // Only the status line is checked; callers look at the session itself.
    EXPECT_EQ(a.compare(0, 15, "RTSP/1.0 200 OK"), 0) << a;
    return c;
  }
  // An administrator's user-channel record that was handed `token`.
  user_session* admin_with_token(const char* token) {
    int sp[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sp), 0);
    admin_fd_ = sp[1];
    struct sockaddr_in peer = {};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    user_session* u = add_user_session(sp[0], &peer);
    EXPECT_NE(u, nullptr);
    // The identity goes in the upper four bits of flags.
    u->flags = static_cast<uint8_t>(NET_ID_ADMIN << 4);
    // snprintf cuts the token to the size of authority and always ends it with a NUL.
    std::snprintf(u->authority, sizeof u->authority, "%s", token);
    return u;
  }

  // A deque's push_back leaves references to earlier elements valid, so a client& from connect()
  // survives later connections.
  std::deque<client> clients_;  // references stay valid
  preset_name_conf saved_presets_;
  record_conf saved_rec_;
  system_conf saved_sys_;
  int saved_mode_ = 0;
  int admin_fd_ = -1;
};

// Every row is answered 200 on a fresh connection and stores CSeq 7. URLs that do not match a
// known form fall back to live channel 0, for example "live.0a3", "live.000" and "search.017".
TEST_F(rtsp_test, DescribeUrlDecidesKindAndChannel) {
  struct row {
    const char* url;
    bool live;
    int channel;
  } rows[] = {
      {"rtsp://127.0.0.1/live.003", true, 2},
      {"rtsp://127.0.0.1/live.016", true, 15},
      {"rtsp://127.0.0.1/search.005", false, 4},
      {"rtsp://127.0.0.1/xsearch.001", false, 0},
      {"live.3", true, 0},
      {"x", true, 0},
      {"rtsp://127.0.0.1/live.000", true, 0},
      {"rtsp://127.0.0.1/live.999", true, 0},
      {"rtsp://127.0.0.1/search.017", true, 0},
      {"rtsp://127.0.0.1/live.0a3", true, 0},
  };
  for (const row& r : rows) {
    client& c = connect();
    const std::string a = request(c, describe(r.url, 7, guest()));
    EXPECT_EQ(a.compare(0, 15, "RTSP/1.0 200 OK"), 0) << r.url << ": " << a;
    EXPECT_EQ((c.s->flags & RTSP_LIVE) != 0, r.live) << r.url;
    EXPECT_EQ(c.s->channel, r.channel) << r.url;
    EXPECT_EQ(c.s->cseq, 7);
  }
}

// Camera index 2 serves live.003. The unicast server port is udp + index + 16, where index is the
// session's slot.
TEST_F(rtsp_test, DescribeAnswersWithTheSdpOfTheChannel) {
  camera_conf* cam = getconf_camera_ptr();
  conf_set_text(cam->m_camera_config.cams[2].title, "GATE");
  cam->m_ptz_dev.cams[2].protocol = 7;
  client& c = connect();
  const std::string a = request(c, describe("rtsp://127.0.0.1/live.003", 2, guest()));
  const std::string sdp = "v=0\r\ni=camera_name:GATE\r\ni=ptz_protocol:PELCOD\r\nm=video 0 RTP/AVP 97 MP4V 720_480\r\n";
  EXPECT_EQ(a, ok_body(2, sdp));
  const int udp = getconf_network_ptr()->m_trans.udp_port;
  EXPECT_EQ(c.s->tp.server_port_lo, udp + c.s->index + 16);
}

// The TCP mode, record size and video standard are global, so every row sets all of them again.
TEST_F(rtsp_test, SdpVariants) {
  struct row {
    const char* url;
    bool tcp;
    int audio, rec_size, pal, protocol;
    const char* media;
    const char* ptz;
  } rows[] = {
      {"/live.001", false, 1, 0, 0, 0, "m=video 0 RTP/AVP 97 MP4V 720_480\r\nm=audio 0 RTP/AVP 101 G.711\r\n", "NONE"},
      {"/live.001", true, 0, 1, 0, 1, "m=video 0 TCP RTP/AVP 97 MP4V 720_240\r\n", "TORVALE"},
      {"/live.001", true, 1, 2, 1, 2, "m=video 0 TCP RTP/AVP 97 MP4V 352_288\r\nm=audio 0 RTP/AVP 101 G.711\r\n",
       "VICON"},
      {"/search.004", true, 0, 0, 1, 11, "m=video 0 TCP RTP/AVP 97 MP4V 720_576\r\nm=audio 0 RTP/AVP 101 G.711\r\n",
       "KALATEL"},
      {"/search.005", true, 0, 1, 1, 12, "m=video 0 TCP RTP/AVP 97 MP4V 720_288\r\n", "VICON"},
      {"/search.001", false, 0, 3, 0, 10, "m=video 0 RTP/AVP 97 MP4V 352_240\r\n", "DIAMOND"},
  };
  for (const row& r : rows) {
    set_tcp_mode(r.tcp);
    // The channel comes from the URL's last three digits less one: "/search.004" gives 4 - 1 = 3.
    const int ch = std::atoi(r.url + std::strlen(r.url) - 3) - 1;
    camera_conf* cam = getconf_camera_ptr();
    cam->m_camera_config.cams[ch].audio = r.audio;
    cam->m_ptz_dev.cams[ch].protocol = r.protocol;
    conf_set_text(cam->m_camera_config.cams[ch].title, "CAM");
    getconf_record_ptr()->m_record_video.rec_size = r.rec_size;
    getconf_system_ptr()->video_std = r.pal;
    client& c = connect();
    const std::string a = request(c, describe(r.url, 3, guest()));
    EXPECT_EQ(a, ok_body(3, std::string("v=0\r\ni=camera_name:CAM\r\ni=ptz_protocol:") + r.ptz + "\r\n" + r.media))
        << r.url << " tcp " << r.tcp;
    if (r.tcp) {
      // In TCP mode the server port is the fixture's port_ + 2, whatever the channel.
      EXPECT_EQ(c.s->tp.server_port_lo, port_ + 2);
    }
  }
}

// Two failed DESCRIBEs leave the connection open. The other methods are refused in between without
// closing it, and the third failed DESCRIBE closes it and frees the session.
TEST_F(rtsp_test, UnauthorizedClientsAreRefusedAndTheThirdRefusalCloses) {
  client& c = connect();
  EXPECT_EQ(request(c, describe("rtsp://127.0.0.1/live.003", 1, "")), kUnauthorized);
  EXPECT_FALSE(closed(c));
  EXPECT_EQ(request(c, describe("rtsp://127.0.0.1/live.003", 2, test_base64("GUEST:4321"))), kUnauthorized);
  EXPECT_FALSE(closed(c));
  // Nothing else is served to it meanwhile.
  for (const char* m : {"SETUP", "PLAY", "PAUSE", "GET_PARAMETER", "SET_PARAMETER"})
    EXPECT_EQ(request(c, std::string(m) + " rtsp://127.0.0.1/live.003 RTSP/1.0\r\nCSeq: 3\r\n\r\n"), kUnauthorized)
        << m;
  // A refused SETUP opens no RTP socket.
  EXPECT_FALSE(c.s->rtp_sock.ok());
  EXPECT_EQ(request(c, describe("rtsp://127.0.0.1/live.003", 4, "bm9ib2R5")), kUnauthorized);
  EXPECT_TRUE(closed(c));
  EXPECT_EQ(net_rtsp_get_counts().sessions, 0);
}

// The session is tied to the administrator whose authority matches the token.
TEST_F(rtsp_test, AuthorityTokenCountsAsOneStreamOfItsOwner) {
  user_session* u = admin_with_token("TOKEN-0123456789");
  client& c = connect();
  EXPECT_EQ(request(c, describe("rtsp://127.0.0.1/live.002", 1, "TOKEN-0123456789")).compare(0, 15, "RTSP/1.0 200 OK"),
            0);
  EXPECT_EQ(c.s->owner, u);
  // A second DESCRIBE on the same connection is still one stream.
  request(c, describe("rtsp://127.0.0.1/live.004", 2, "TOKEN-0123456789"));
  // A second DESCRIBE on the same session keeps the stream count at 1 while moving the channel to
  // index 3. TEARDOWN brings the count back to 0.
  EXPECT_EQ(u->stream_count, 1);
  EXPECT_EQ(c.s->channel, 3);
  request(c, "TEARDOWN rtsp://127.0.0.1/live.004 RTSP/1.0\r\nCSeq: 3\r\n\r\n");
  EXPECT_EQ(u->stream_count, 0);
}

// The client's Transport parameters are echoed, with server_port added.
TEST_F(rtsp_test, SetupAnswersWithTheTransport) {
  const int udp = getconf_network_ptr()->m_trans.udp_port;
  {
    client& c = described(3);
    const std::string a = request(c,
                                  "SETUP rtsp://127.0.0.1/live.003 RTSP/1.0\r\nCSeq: 2\r\n"
                                  "Transport: RTP/AVP;unicast;client_port=5000-5001;mode=play\r\n\r\n");
    const int sp = udp + c.s->index + 16;
    EXPECT_EQ(a, ok(2, "Session: " + std::to_string(c.s->id) +
                           "\r\nTransport: RTP/AVP;unicast;client_port=5000-5001;server_port=" + std::to_string(sp) +
                           ";mode=play\r\n") +
                     std::string(1, '\0'));
    EXPECT_TRUE(c.s->rtp_sock.ok());
    EXPECT_TRUE(c.s->flags & RTSP_OPEN);
  }
  {
    // Values longer than their fields are cut; unknown parameters dropped.
    client& c = described(4);
    const std::string a =
        request(c,
                "SETUP rtsp://127.0.0.1/live.004 RTSP/1.0\r\nCSeq: 9\r\nUser-Agent: x\r\n"
                "Transport: RTP/AVP/UDP;unicast;destination=10.0.0.200.and.much.more.text;ttl=4;layers=2;"
                "interleaved=1-2;append;port=7-8;x-foo=1;ssrc=AB\r\n\r\n");
    const int sp = udp + c.s->index + 16;
    // The destination is cut to 26 characters, and x-foo is dropped. The remaining parameters come
    // back in the server's own order: interleaved, append, ttl, layers, port, server_port, ssrc.
    EXPECT_EQ(a, ok(9, "Session: " + std::to_string(c.s->id) +
                           "\r\nTransport: RTP/AVP/UDP;unicast;destination=10.0.0.200.and.much.more.t;interleaved=1-2;"
                           "append;ttl=4;layers=2;port=7-8;server_port=" +
                           std::to_string(sp) + ";ssrc=AB\r\n") +
                     std::string(1, '\0'));
  }
  {
    // Reset at the end of the block so later blocks run in UDP mode.
    set_tcp_mode(1);
    client& c = described(5);
    const std::string a = request(c,
                                  "SETUP rtsp://127.0.0.1/live.005 RTSP/1.0\r\nCSeq: 3\r\n"
                                  "Transport: RTP/AVP/TCP;unicast;client_port=6000-6001\r\n\r\n");
    // In TCP mode only the first client port is echoed, and the server port is port_ + 2.
    EXPECT_EQ(a, ok(3, "Session: " + std::to_string(c.s->id) + "\r\nTransport: RTP/AVP/TCP;unicast;client_port=6000;" +
                           "server_port=" + std::to_string(port_ + 2) + "\r\n") +
                     std::string(1, '\0'));
    EXPECT_FALSE(c.s->rtp_sock.ok()) << "the client connects to P+2";
    set_tcp_mode(0);
  }
  {
    set_multicast_on(1);
    int* ip = getconf_network_ptr()->m_trans.multicast_ip;
    ip[0] = 239, ip[1] = 1, ip[2] = 2, ip[3] = 3;
    client& c = described(6);
    const std::string a = request(c,
                                  "SETUP rtsp://127.0.0.1/live.006 RTSP/1.0\r\nCSeq: 4\r\n"
                                  "Transport: RTP/AVP;multicast\r\n\r\n");
    // The destination comes from the configured multicast address. Both ports are udp + channel
    // index: described(6) gives index 5, so udp + 5.
    EXPECT_EQ(a, ok(4, "Session: " + std::to_string(c.s->id) +
                           "\r\nTransport: RTP/AVP;multicast;destination=239.1.2.3;client_port=" +
                           std::to_string(udp + 5) + ";server_port=" + std::to_string(udp + 5) + "\r\n") +
                     std::string(1, '\0'));
    EXPECT_TRUE(c.s->flags & RTSP_MULTICAST);
    set_multicast_on(0);
  }
}

// The first take_bandwidth_limit_change clears any pending change, so the later 1 is caused by
// this PLAY alone.
TEST_F(rtsp_test, PlayBandwidthSetsTheChannelLimit) {
  client& c = described(3);
  request(c, "SETUP rtsp://127.0.0.1/live.003 RTSP/1.0\r\nCSeq: 2\r\nTransport: RTP/AVP;unicast\r\n\r\n");
  const std::string sid = std::to_string(c.s->id);
  take_bandwidth_limit_change();
  EXPECT_EQ(request(c, "PLAY rtsp://127.0.0.1/live.003 RTSP/1.0\r\nCSeq: 3\r\nSession: " + sid + "\r\n\r\n"),
            plain_ok(3));
  EXPECT_EQ(c.s->bandwidth, 0) << "no Bandwidth: idle";
  EXPECT_EQ(get_channel_bandwidth_limit(2), 0);
  EXPECT_EQ(request(c, "PLAY rtsp://127.0.0.1/live.003 RTSP/1.0\r\nCSeq: 4\r\nSession: " + sid +
                           "\r\nRange: npt=0-\r\nBandwidth: 512\r\n\r\n"),
            plain_ok(4));
  EXPECT_EQ(c.s->bandwidth, 512);
  // Bandwidth counts in units of 1024 bits per second: 512 * 1024 = 524288.
  EXPECT_EQ(get_channel_bandwidth_limit(2), 524288);
  EXPECT_EQ(take_bandwidth_limit_change(), 1);
  // A second viewer at 256 lowers the limit; the first one pausing leaves it.
  client& d = described(3);
  // A PLAY without a Session header is still accepted.
  request(d, "PLAY rtsp://127.0.0.1/live.003 RTSP/1.0\r\nCSeq: 2\r\nBandwidth: 256\r\n\r\n");
  // Viewers of the same channel share one limit, and the smaller request wins: 256 * 1024 =
  // 262144.
  EXPECT_EQ(get_channel_bandwidth_limit(2), 262144);
  EXPECT_EQ(request(c, "PAUSE rtsp://127.0.0.1/live.003 RTSP/1.0\r\nCSeq: 5\r\nSession: " + sid + "\r\n\r\n"),
            plain_ok(5));
  EXPECT_EQ(c.s->bandwidth, 0);
  // PAUSE zeroes the session's bandwidth but leaves the channel limit as it was.
  EXPECT_EQ(get_channel_bandwidth_limit(2), 262144);
  // A bandwidth too large for bits per second is held at the largest.
  request(d, "PLAY rtsp://127.0.0.1/live.003 RTSP/1.0\r\nCSeq: 3\r\nBandwidth: 99999999999\r\n\r\n");
  // A value past what bits per second can hold is clamped, so the limit stays positive.
  EXPECT_GT(get_channel_bandwidth_limit(2), 0);
}

// A request naming another session id gets no answer. The session keeps its bandwidth and its
// connection.
TEST_F(rtsp_test, RequestsNamingAnotherSessionAreNotAnswered) {
  client& c = described(3);
  c.s->bandwidth = 128;
  const std::string other = std::to_string(c.s->id + 1000);
  for (const std::string& m : {std::string("PLAY"), std::string("PAUSE"), std::string("TEARDOWN"),
                               std::string("GET_PARAMETER"), std::string("SET_PARAMETER")}) {
    EXPECT_EQ(request(c, m + " rtsp://127.0.0.1/live.003 RTSP/1.0\r\nCSeq: 5\r\nSession: " + other +
                             "\r\nBandwidth: 999\r\n\r\n"),
              "")
        << m;
    EXPECT_FALSE(closed(c)) << m;
  }
  EXPECT_EQ(c.s->bandwidth, 128);
  // Unknown methods and short texts are ignored as well.
  EXPECT_EQ(request(c, "OPTIONS * RTSP/1.0\r\nCSeq: 6\r\n\r\n"), "");
  EXPECT_EQ(request(c, "PLA"), "");
  // A TEARDOWN without a Session header is answered and then closes the connection.
  EXPECT_EQ(request(c, "TEARDOWN rtsp://127.0.0.1/live.003 RTSP/1.0\r\nCSeq: 7\r\n\r\n"), plain_ok(7));
  EXPECT_TRUE(closed(c));
}

// The body's first line ("x-param") is skipped and the second line is the parameter. Every line
// gets the plain answer, even those that cause no call.
TEST_F(rtsp_test, PtzCommandsOfAnAdministrator) {
  admin_with_token("ADMINTOKEN");
  client& c = connect();
  request(c, describe("rtsp://127.0.0.1/live.003", 1, "ADMINTOKEN"));
  auto set = [&](const std::string& line) {
    const std::string body = "x-param\r\n" + line + "\r\n";
    return request(c, "SET_PARAMETER rtsp://127.0.0.1/live.003 RTSP/1.0\r\nCSeq: 8\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\nContent-Type: text/parameters\r\n\r\n" + body);
  };
  // Pan, tilt and zoom use speed 50 and the rest use 0, all on channel index 2 with mode 2. For
  // functionN, "start" gives 25 + 2N and anything else 26 + 2N: function3 with an empty word gives
  // 32.
  struct row {
    const char* line;
    std::vector<ptz_call> calls;
  } rows[] = {
      {"ptzparam: pantilt:leftup", {{2, 7, 50, 2}}},
      {"ptzparam: pantilt:leftdown", {{2, 5, 50, 2}}},
      {"ptzparam: pantilt:left", {{2, 3, 50, 2}}},
      {"ptzparam: pantilt:rightup", {{2, 8, 50, 2}}},
      {"ptzparam: pantilt:rightdown", {{2, 6, 50, 2}}},
      {"ptzparam: pantilt:right", {{2, 4, 50, 2}}},
      {"ptzparam: pantilt:up", {{2, 1, 50, 2}}},
      {"ptzparam: pantilt:down", {{2, 2, 50, 2}}},
      {"ptzparam: pantilt:stop", {{2, 0, 50, 2}}},
      {"ptzparam: zoom:in", {{2, 9, 50, 2}}},
      {"ptzparam: zoom:out", {{2, 10, 50, 2}}},
      {"ptzparam: zoom:stop", {{2, 0, 50, 2}}},
      {"ptzparam: setup:start", {{2, 25, 0, 2}}},
      {"ptzparam: setup:end", {{2, 26, 0, 2}}},
      {"ptzparam: setup:enter", {{2, 23, 0, 2}}},
      {"ptzparam: setup:left", {{2, 21, 0, 2}}},
      {"ptzparam: setup:right", {{2, 22, 0, 2}}},
      {"ptzparam: setup:up", {{2, 19, 0, 2}}},
      {"ptzparam: setup:down", {{2, 20, 0, 2}}},
      {"ptzparam: setup:other", {}},
      {"ptzparam: function1:start", {{2, 27, 0, 2}}},
      {"ptzparam: function1:end", {{2, 28, 0, 2}}},
      {"ptzparam: function2:start", {{2, 29, 0, 2}}},
      {"ptzparam: function2:x", {{2, 30, 0, 2}}},
      {"ptzparam: function3:start", {{2, 31, 0, 2}}},
      {"ptzparam: function3:", {{2, 32, 0, 2}}},
      {"ptzparam: preset:move:7", {{2, 17, 7, 2}}},
      {"ptzparam: powerptz:-40,25,1", {{2, 960, 25, 1}}},
      {"ptzparam: powerptz:1,2", {}},
      {"ptzparam: tilt:up", {}},
      {"speed: 3", {}},
  };
  for (const row& r : rows) {
    g_ptz.clear();
    EXPECT_EQ(set(r.line), plain_ok(8)) << r.line;
    EXPECT_EQ(g_ptz, r.calls) << r.line;
  }
}

// This set() sends no Content-Type, which the server accepts.
TEST_F(rtsp_test, PresetsAreSavedListedAndCleared) {
  admin_with_token("ADMINTOKEN");
  client& c = connect();
  request(c, describe("rtsp://127.0.0.1/live.003", 1, "ADMINTOKEN"));
  auto set = [&](const std::string& line) {
    const std::string body = "x\r\n" + line + "\r\n";
    return request(c, "SET_PARAMETER rtsp://127.0.0.1/live.003 RTSP/1.0\r\nCSeq: 5\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body);
  };
  // A save answers with the whole list. Each entry is a two-digit number, a colon and the name,
  // and each is followed by \x07.
  EXPECT_EQ(set("ptzparam: preset:save:3:DOOR"), ok_body(5, "ptzparam: preset:list\r\n03:DOOR\x07\r\n"));
  // Names are cut to 15 characters, so "A NAME LONGER T" is kept.
  EXPECT_EQ(set("ptzparam: preset:save:12:A NAME LONGER THAN FIFTEEN"), ok_body(5,
                                                                                "ptzparam: preset:list\r\n03:DOOR\x07"
                                                                                "12:A NAME LONGER T\x07\r\n"));
  // Code 15 saves a preset, with the preset number as the parameter.
  EXPECT_EQ(g_ptz, (std::vector<ptz_call>{{2, 15, 3, 2}, {2, 15, 12, 2}}));
  // Names are stored by [channel index][preset - 1], so preset 3 of index 2 is name[2][2].
  EXPECT_STREQ(getconf_preset_ptr()->name[2][2], "DOOR");
  // Out of range: nothing changes, nothing is sent.
  g_ptz.clear();
  // Presets run from 1 to 20. Numbers 0 and 21 get the plain answer and cause no call.
  EXPECT_EQ(set("ptzparam: preset:save:21:X"), plain_ok(5));
  EXPECT_EQ(set("ptzparam: preset:save:0:X"), plain_ok(5));
  EXPECT_EQ(set("ptzparam: preset:delete:21"), plain_ok(5));
  EXPECT_TRUE(g_ptz.empty());

  // GET_PARAMETER lists them.
  const std::string get_body = "x\r\nptzparam: preset:list\r\n";
  EXPECT_EQ(request(c, "GET_PARAMETER rtsp://127.0.0.1/live.003 RTSP/1.0\r\nCSeq: 6\r\nContent-Length: " +
                           std::to_string(get_body.size()) + "\r\nContent-Type: text/parameters\r\n\r\n" + get_body),
            ok_body(6,
                    "ptzparam: preset:list\r\n03:DOOR\x07"
                    "12:A NAME LONGER T\x07\r\n"));

  EXPECT_EQ(set("ptzparam: preset:delete:3"), ok_body(5, "ptzparam: preset:list\r\n12:A NAME LONGER T\x07\r\n"));
  EXPECT_EQ(g_ptz, (std::vector<ptz_call>{{2, 16, 3, 2}}));
  g_ptz.clear();
  // "delete:all" sends code 16 for presets 1 to 20 in order and clears every name of the channel.
  EXPECT_EQ(set("ptzparam: preset:delete:all"), ok_body(5, "ptzparam: preset:list\r\n"));
  ASSERT_EQ(g_ptz.size(), 20u);
  for (int k = 0; k < 20; ++k) EXPECT_EQ(g_ptz[k], (ptz_call{2, 16, k + 1, 2}));
  for (int k = 0; k < 20; ++k) EXPECT_EQ(getconf_preset_ptr()->name[2][k][0], '\0');
}

// The guest's PTZ request is refused with 401 and causes no call.
TEST_F(rtsp_test, PtzNeedsAnAdministratorAndWaitsForTheRecordersPtzMenu) {
  client& c = described(3);  // a guest
  const std::string body = "x\r\nptzparam: pantilt:left\r\n";
  const std::string req =
      "SET_PARAMETER rtsp://127.0.0.1/live.003 RTSP/1.0\r\nCSeq: 5\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\n\r\n" + body;
  EXPECT_EQ(request(c, req), kUnauthorized);
  EXPECT_TRUE(g_ptz.empty());
  // Audio stays open to every viewer.
  const std::string audio = "x\r\naudioparam: on\r\n";
  // An audio parameter is allowed for a guest and sets RTSP_AUDIO.
  EXPECT_EQ(request(c, "SET_PARAMETER rtsp://127.0.0.1/live.003 RTSP/1.0\r\nCSeq: 6\r\nContent-Length: " +
                           std::to_string(audio.size()) + "\r\n\r\n" + audio),
            plain_ok(6));
  EXPECT_TRUE(c.s->flags & RTSP_AUDIO);

  admin_with_token("ADMINTOKEN");
  client& a = connect();
  request(a, describe("rtsp://127.0.0.1/live.003", 1, "ADMINTOKEN"));
  // In op modes 4 to 7 a move is answered busy, and a stop gets the plain answer. Neither causes a
  // call.
  for (int mode : {4, 5, 6, 7}) {
    setstat_op_mode(mode);
    EXPECT_EQ(request(a, req), ok_body(5, "ptzparam: busy(in using ptz menu)\r\n")) << mode;
    const std::string stop = "x\r\nptzparam: pantilt:stop\r\n";
    EXPECT_EQ(request(a, "SET_PARAMETER rtsp://127.0.0.1/live.003 RTSP/1.0\r\nCSeq: 7\r\nContent-Length: " +
                             std::to_string(stop.size()) + "\r\n\r\n" + stop),
              plain_ok(7));
  }
  EXPECT_TRUE(g_ptz.empty());
  // In mode 3 the same request goes through.
  setstat_op_mode(3);
  EXPECT_EQ(request(a, req), plain_ok(5));
  EXPECT_EQ(g_ptz, (std::vector<ptz_call>{{2, 3, 50, 2}}));
}

TEST_F(rtsp_test, GetParameterEchoesTheParameterLine) {
  client& c = described(3);
  auto get = [&](const std::string& body, const std::string& length) {
    return request(c, "GET_PARAMETER rtsp://127.0.0.1/live.003 RTSP/1.0\r\nCSeq: 4\r\nContent-Length: " + length +
                          "\r\nAuthorization: " + guest() + "\r\n\r\n" + body);
  };
  // 13 is exactly the body length: 1 + 2 + 8 + 2 bytes.
  EXPECT_EQ(get("x\r\nposition\r\n", "13"), ok_body(4, "position\r\n"));
  // Content-Length beyond the bytes received: only what came is read.
  EXPECT_EQ(get("x\r\nposition\r\n", "100000"), ok_body(4, "position\r\n"));
  // Cut by the length; no second line: nothing is answered.
  EXPECT_EQ(get("x\r\nposition\r\n", "3"), "");
  // Without a body there is no parameter line, so nothing is answered.
  EXPECT_EQ(request(c, "GET_PARAMETER rtsp://127.0.0.1/live.003 RTSP/1.0\r\nCSeq: 4\r\n\r\n"), "");
}

TEST_F(rtsp_test, TheNinetySeventhConnectionIsClosedUnanswered) {
  // Fills every session slot.
  for (int k = 0; k < RTSP_SESSIONS; ++k) ASSERT_NE(connect().s, nullptr) << k;
  client& last = connect();
  // A full table refuses the connection. It is closed without a word, and the session count stays
  // at RTSP_SESSIONS.
  EXPECT_EQ(last.s, nullptr);
  EXPECT_TRUE(closed(last));
  EXPECT_EQ(read_all(last), "");
  EXPECT_EQ(net_rtsp_get_counts().sessions, RTSP_SESSIONS);
}

// The headers plus a 2000-byte body are more than one receive buffer holds. The session closes
// without answering.
TEST_F(rtsp_test, RequestLongerThanTheReceiveBufferCloses) {
  client& c = described(3);
  std::string big = "GET_PARAMETER rtsp://127.0.0.1/live.003 RTSP/1.0\r\nCSeq: 4\r\nContent-Length: 2000\r\n\r\n";
  big += std::string(2000, 'a');
  EXPECT_EQ(request(c, big), "");
  EXPECT_TRUE(closed(c));
}

// Three search sessions and one live session belong to the administrator.
TEST_F(rtsp_test, SearchStreamsOfAUserAreAskedToPlayAndPause) {
  user_session* u = admin_with_token("ADMINTOKEN");
  std::vector<client*> cs;
  for (const char* url : {"/search.001", "/search.002", "/live.003", "/search.004"}) {
    client& c = connect();
    request(c, describe(url, 1, "ADMINTOKEN"));
    cs.push_back(&c);
  }
  described(1);                                                       // another owner's live session
  // Mask bits 0 and 3 select channel indexes 0 and 3. Only the owner's search sessions on those
  // channels are played, so the result is 2, sent as one batch of two requests.
  EXPECT_EQ(play_search_streams(u, 0x0009, 1, 1700000000L, 300), 2);  // channels 0 and 3
  auto batches = net_search_take_requests();
  ASSERT_EQ(batches.size(), 1u);
  ASSERT_EQ(batches[0].size(), 2u);
  EXPECT_EQ(batches[0][0].command, SEARCH_PLAY);
  EXPECT_EQ(batches[0][0].channel, 0);
  EXPECT_EQ(batches[0][0].session, cs[0]->s);
  EXPECT_EQ(batches[0][0].play_mode, 1);
  EXPECT_EQ(batches[0][0].time, 1700000000L);
  EXPECT_EQ(batches[0][1].channel, 3);
  // The given bandwidth is set only on sessions that were asked to play.
  EXPECT_EQ(cs[0]->s->bandwidth, 300);
  EXPECT_EQ(cs[1]->s->bandwidth, 0);
  // Pause covers all three of the owner's search sessions, played or not.
  EXPECT_EQ(pause_search_streams(u), 3);
  batches = net_search_take_requests();
  ASSERT_EQ(batches.size(), 1u);
  ASSERT_EQ(batches[0].size(), 3u);
  for (const search_request& r : batches[0]) EXPECT_EQ(r.command, SEARCH_PAUSE);
  // Mask 0x0004 selects index 2, where the owner has only a live session: nothing is played and no
  // batch is queued.
  EXPECT_EQ(play_search_streams(u, 0x0004, 1, 0, 300), 0);
  EXPECT_TRUE(net_search_take_requests().empty());
}

}  // namespace
