// The user channel's query and playback commands: DESCRIBE and its token,
// PLAYSEARCH and PAUSESEARCH as recorded search calls, GETPARAMETER's four
// searches over event lists written by the test, TEARDOWN.  BINARY records
// are decoded by search_records.py, written from the record's layout.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_sys.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "net_connect.h"
#include "net_connect_testing.h"
#include "net_search_api_testing.h"
#include "net_user.h"
#include "net_user_cmds.h"
#include "net_user_cmds_testing.h"
#include "net_user_testing.h"
#include "plat_fs.h"
#include "plat_random_testing.h"
#include "test_rec_fixture.h"
#include "test_target.h"
#include "user_channel_fixture.h"

using namespace uc;

namespace {

// A one-byte string holding NUL; every text body the server sends ends with it.
const std::string NUL_net_user_cmds(1, '\0');

// ---- recorded search calls ----

struct play_call {
  // The session whose PLAYSEARCH led to the call.
  user_session* owner;
  // Channel bit mask: the first character of play_channel is bit 0.
  uint32_t mask;
  // Play mode number taken from play_mode or use_timeline.
  int mode;
  // Start time in seconds since 1970.
  long time;
  // Bandwidth, or -1 when it is absent or not a number.
  int bandwidth;
};
// Cleared in SetUp so each test sees only its own calls.
std::vector<play_call> g_plays;
std::vector<user_session*> g_pauses;
// Records the arguments instead of starting a search, and always reports success.
int record_play(user_session* o, uint32_t mask, int mode, long time, int bw) {
  g_plays.push_back({o, mask, mode, time, bw});
  return 0;
}
// Records only the session that asked for the pause.
int record_pause(user_session* o) {
  g_pauses.push_back(o);
  return 0;
}
// Play first, then pause; installed for every UserCommands test by SetUp.
const user_search_ops kRecordingOps = {record_play, record_pause};

// A random source that always fails, so DESCRIBE can get no random number for its token.
int failing_source(void*, size_t) { return -1; }

// The decoded lines of BINARY records (search_records.py).
std::vector<std::string> decoded(const test_sandbox& sb, const std::string& records) {
  // Writes the records to a sandbox file and runs the decoder on it, one output line per record.
  const std::string file = sb.root() + "/records.bin";
  test_sandbox::write_file(file, records);
  return test_lines(test_python("tests/dvrcore/net/search_records.py", {file}));
}

class UserCommands : public user_channel_test {
 protected:
  void SetUp() override {
    user_channel_test::SetUp();
    g_plays.clear();
    g_pauses.clear();
    // Routes PLAYSEARCH and PAUSESEARCH to the recorders; a test that passes nullptr goes back to
    // the default search path.
    net_user_cmds_set_search_ops(&kRecordingOps);
  }
  void TearDown() override {
    // Restores the default random source, since one test installs the failing one.
    plat_random_set_source(nullptr);
    user_channel_test::TearDown();
  }
  // GETPARAMETER with `lines` from an admin; the answers until one with
  // parameter byte 0 or nothing more comes.
  std::vector<wire_msg> ask(int fd, const std::string& lines) {
    // The message is sent with a TEXT body, so only the session's rights and the lines decide the
    // answers.
    send_bytes(fd, text_msg("GETPARAMETER", lines));
    std::vector<wire_msg> got;
    // The loop ends only when nothing arrives within 150 ms, so an empty result means the server
    // gave no answer at all.
    for (;;) {
      wire_msg m = read_msg(fd, 150);
      if (!m.ok) break;
      got.push_back(m);
    }
    return got;
  }
};

}  // namespace

// parts picks the pointers passed: 4 gives a year only, 6 a year and month, 8 all three. rc is 0
// or -1. Characters after the asked digits are ignored ("20240313T", "19991231xyz"), but too few
// digits ("2024031") or an empty string fail.
TEST(UserCommandDates, ParseDateAndTime) {
  struct row {
    const char* text;
    int parts;  // 4, 6 or 8 digits asked for
    int rc, y, m, d;
  };
  const row rows[] = {
      {"2024", 4, 0, 2024, 0, 0},          {"202403", 6, 0, 2024, 3, 0}, {"20240313", 8, 0, 2024, 3, 13},
      {"20240313T", 8, 0, 2024, 3, 13},    {"2024031", 8, -1, 0, 0, 0},  {"", 4, -1, 0, 0, 0},
      {"19991231xyz", 8, 0, 1999, 12, 31},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    // The -5 sentinels show which outputs parse_date leaves untouched.
    int y = -5, m = -5, d = -5;
    const int rc = parse_date(r.text, &y, r.parts >= 6 ? &m : nullptr, r.parts == 8 ? &d : nullptr);
    EXPECT_EQ(rc, r.rc);
    if (rc == 0) {
      EXPECT_EQ(y, r.y);
      if (r.parts >= 6) {
        EXPECT_EQ(m, r.m);
      }
      if (r.parts == 8) {
        EXPECT_EQ(d, r.d);
      }
    }
    if (r.parts == 4) {
      EXPECT_EQ(m, -5) << "a month not asked for is left alone";
    }
  }
  // A letter at each position of eight digits: -1 and the trace naming the
  // position and the character.
  for (int pos = 0; pos < 8; ++pos) {
    // 'A' (0x41) replaces one digit at a time; the trace must name that position and that
    // character code.
    std::string t = "20240313";
    t[static_cast<size_t>(pos)] = 'A';
    int y, m, d;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(parse_date(t.c_str(), &y, &m, &d), -1) << t;
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(
        std::regex_search(err, std::regex("parse_date,[0-9]+:invalid token\\[" + std::to_string(pos) + "\\]:0x41\n")))
        << err;
  }
  int h = -1, mi = -1, s = -1;
  // "235959" gives 23, 59, 59, rebuilt here as one number for a single check; a trailing Z is
  // accepted.
  EXPECT_EQ(parse_time("235959", &h, &mi, &s), 0);
  EXPECT_EQ(h * 10000 + mi * 100 + s, 235959);
  EXPECT_EQ(parse_time("000000Z", &h, &mi, &s), 0);
  EXPECT_EQ(h + mi + s, 0);
  // Each fails: five digits, a letter, a leading space, and a minus sign. Each leaves a trace that
  // begins with "parse_time,".
  for (const char* bad : {"23595", "2359x9", " 00000", "-10000"}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(parse_time(bad, &h, &mi, &s), -1) << bad;
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("parse_time,"), std::string::npos) << bad;
  }
}

// The decoder prints the channel, a mode number, the start date, the start time and the end time.
// The rows show N→1, S→2, A→3, M→4, V→5, and any other letter →6.
TEST(UserCommandRecords, BitFieldsRoundTripThroughAnIndependentDecoder) {
  DVR_REQUIRE_HOST_TOOL("python3");
  test_sandbox sb(false);
  struct row {
    uint32_t ch;
    char mode;
    int32_t start, end;
    const char* want;
  };
  // 2023-11-14 22:13:20 UTC = 1700000000.
  const row rows[] = {
      {0, 'N', 1700000000, 1700000100, "0 1 2023-11-14 22:13:20 22:15:00"},
      {15, 'V', 1700000000, 1700006400, "15 5 2023-11-14 22:13:20 00:00:00"},  // 00:00:00 of the next day...
      {3, 'S', 946684800, 946684800 + 86399, "3 2 2000-01-01 00:00:00 23:59:59"},
      {7, 'A', 2145916799 - 10, 2145916799, "7 3 2037-12-31 23:59:49 23:59:59"},
      {9, 'M', 1700000000, 1700000001, "9 4 2023-11-14 22:13:20 22:13:21"},
      {1, '?', 1700000000, 1700000001, "1 6 2023-11-14 22:13:20 22:13:21"},
      {2, 'X', 1700000000, 1700000001, "2 6 2023-11-14 22:13:20 22:13:21"},
  };
  // Records are joined end to end, SEARCH_PERIOD_RECORD_SIZE bytes each, into one file for the
  // decoder.
  std::string bytes;
  std::vector<std::string> want;
  for (const row& r : rows) {
    uint8_t rec[SEARCH_PERIOD_RECORD_SIZE];
    make_search_period_record(r.ch, static_cast<uint32_t>(r.mode), r.start, r.end, rec);
    bytes.append(reinterpret_cast<const char*>(rec), sizeof rec);
    want.push_back(r.want);
  }
  // ...is sent as 23:59:59 of the start's day.
  want[1] = "15 5 2023-11-14 22:13:20 23:59:59";
  // The end past midnight in the second row is expected as 23:59:59 of the start's day.
  EXPECT_EQ(decoded(sb, bytes), want);
}

TEST_F(UserCommands, DescribeBodyLineByLineForAdminAndUser) {
  camera_conf* cam = getconf_camera_ptr();
  std::string names;
  for (int i = 0; i < CONF_CAMS; ++i) {
    // Cameras 1 and 2 have video, giving "video:1100000000000000". Every camera has audio, but TCP
    // mode reports all zeros. Only camera 1 has a PTZ protocol (3), which the admin sees.
    cam->m_camera_config.cams[i].video = i < 2 ? 1 : 0;
    cam->m_camera_config.cams[i].audio = 1;
    cam->m_ptz_dev.cams[i].protocol = i == 0 ? 3 : 0;
    conf_set_text(cam->m_camera_config.cams[i].title, ("C" + std::to_string(i + 1)).c_str());
    // Each title is followed by a 0x07 byte, including the last.
    names += "C" + std::to_string(i + 1) + '\x07';
  }
  conf_set_text(getconf_system_ptr()->version, "V2.18_240313");
  // The MAC is printed as upper-case hex pairs joined by dashes.
  const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0xC3, 0xD4, 0xEF};
  std::memcpy(getconf_system_ptr()->mac, mac, 6);
  conf_set_text(getstat_ptr()->model_name, "ZRK-7380");
  getconf_network_ptr()->m_trans.udp_port = 5000;
  getconf_network_ptr()->m_trans.multicast = 1;
  set_tcp_mode(1);  // TCP mode: unicast ports, no audio, whatever the multicast setting

  const int a = admin();
  const int u = user();
  send_bytes(a, text_msg("DESCRIBE", "x"));
  const wire_msg da = read_msg(a);
  ASSERT_TRUE(da.ok);
  EXPECT_EQ(da.command, "DESCRIBE_OK");
  EXPECT_EQ(da.content_type, "TEXT");
  // The total is the 44-byte header plus the body, including its closing NUL.
  EXPECT_EQ(da.total, 44 + da.body.size());
  const std::string token_a = session(0)->authority;
  // The admin (session 0) gets a token ending "-01-01"; the user (session 1) gets one ending
  // "-02-02".
  EXPECT_TRUE(std::regex_match(token_a, std::regex("[0-9]{10}-01-01"))) << token_a;
  // The time matches plat_time under the fixture's clock; video and audio are the same for both
  // sessions.
  const std::string tail =
      "time:" + std::to_string(plat_time()) + "\r\nvideo:1100000000000000\r\naudio:0000000000000000\r\n";
  // The unicast range is U + 16·(index+1) to U + 16·(index+1) + 15. With U = 5000, session 0 gets
  // 5016-5031 and session 1 gets 5032-5047.
  EXPECT_EQ(da.body,
            "encoder_number:16\r\nversion:V2.18_240313\r\nauthority:" + token_a + "\r\nunicast:port=5016-5031\r\n" +
                tail + "ptz:3000000000000000\r\ncameraname:" + names +
                "\r\nddns:torvale\r\nmac:00-1A-2B-C3-D4-EF\r\nmodel_name:ZRK-7380\r\nprotocol_version:V1.0\r\n" +
                NUL_net_user_cmds);
  // The user hears of the admin's login.
  const wire_msg pushed = read_msg(u);
  // The other session is told of the admin's DESCRIBE as a SYSTEMLOG login notice.
  EXPECT_EQ(pushed.command, "SYSTEMLOG");
  EXPECT_EQ(pushed.body, "Login(Admin)" + NUL_net_user_cmds);

  // The user's DESCRIBE: its own token and ports, no PTZ; the Q9 variant.
  plat_mkdirs("/root", 0755);
  ASSERT_EQ(plat_touch("/root/support_q9"), 0);
  send_bytes(u, text_msg("DESCRIBE", ""));
  const wire_msg du = read_msg(u);
  const std::string token_u = session(1)->authority;
  EXPECT_TRUE(std::regex_match(token_u, std::regex("[0-9]{10}-02-02"))) << token_u;
  EXPECT_EQ(du.body, "encoder_number:16\r\nversion:V2.18_240313\r\nauthority:" + token_u +
                         "\r\nunicast:port=5032-5047\r\n" + tail + "ptz:0000000000000000\r\ncameraname:" + names +
                         "\r\nddns:q9\r\nmac:00-1A-2B-C3-D4-EF\r\nmodel_name:ZRK-7380\r\nprotocol_version:V1.0\r\n" +
                         NUL_net_user_cmds);
  // The admin in turn hears of the user's login.
  EXPECT_EQ(read_msg(a).body, "Login(User)" + NUL_net_user_cmds);
}

TEST_F(UserCommands, DescribePortsByModeAndSessionIndex) {
  getconf_network_ptr()->m_trans.udp_port = 5000;
  getconf_network_ptr()->m_trans.multicast = 0;
  const int a = admin();
  user();
  const int third = user();
  // The third session has index 2: 5000 + 16·3 = 5048 up to 5063.
  ASSERT_EQ(session(2)->index, 2);
  send_bytes(third, text_msg("DESCRIBE", ""));
  EXPECT_NE(read_msg(third).body.find("\r\nunicast:port=5048-5063\r\n"), std::string::npos);
  // UDP mode with multicast: the group and U to U + 15, for everybody.
  getconf_network_ptr()->m_trans.multicast = 1;
  const int ip[4] = {239, 1, 2, 3};
  for (int i = 0; i < 4; ++i) getconf_network_ptr()->m_trans.multicast_ip[i] = ip[i];
  send_bytes(a, text_msg("DESCRIBE", ""));
  wire_msg m = read_msg(a);
  while (m.ok && m.command != "DESCRIBE_OK") m = read_msg(a);
  // With multicast in UDP mode, every session gets the group from multicast_ip and U to U+15
  // (5000-5015); the unicast line is gone.
  EXPECT_NE(m.body.find("\r\nmulticast:ip=239.1.2.3,port=5000-5015\r\ntime:"), std::string::npos) << m.body;
  EXPECT_EQ(m.body.find("unicast"), std::string::npos);
}

TEST_F(UserCommands, TwoDescribesInOneSecondGiveTwoTokensAndOnlyTheNewerCounts) {
  const int a = admin();
  send_bytes(a, text_msg("DESCRIBE", ""));
  ASSERT_TRUE(read_msg(a).ok);
  const std::string first = session()->authority;
  send_bytes(a, text_msg("DESCRIBE", ""));
  ASSERT_TRUE(read_msg(a).ok);
  const std::string second = session()->authority;
  EXPECT_NE(first, second);
  EXPECT_EQ(authorize_rtsp_client(second.c_str(), htonl(0x7F000001)), session());
  EXPECT_EQ(authorize_rtsp_client(first.c_str(), htonl(0x7F000001)), nullptr);
  EXPECT_EQ(authorize_rtsp_client(second.c_str(), htonl(0x0A000001)), nullptr) << "only from its own address";
}

// Without a random number there is no token and no answer, but the session is not closed.
TEST_F(UserCommands, NoTokenAndNoAnswerWithoutARandomNumber) {
  const int a = admin();
  plat_random_set_source(failing_source);
  send_bytes(a, text_msg("DESCRIBE", ""));
  EXPECT_TRUE(nothing_arrives(a));
  EXPECT_STREQ(session()->authority, "");
  EXPECT_EQ(net_user_get_counts().sessions, 1);
}

TEST_F(UserCommands, PlaySearchLinesBecomeOnePlayCall) {
  const int a = admin();
  const long t0 = 1700000000;  // 2023-11-14 22:13:20 UTC
  const std::string all = "play_channel:1111111111111111\r\n";
  struct row {
    std::string body;
    bool called;
    uint32_t mask;
    int mode;
    long time;
    int bandwidth;
  };
  // Mode map: +1.0→1, -1.0→2, +2.0→3, -2.0→4, +0.0→5, -0.0→6, use_timeline→7, any other or missing
  // →0. The date and time may be split by T, space, _, -, / or :. Bandwidth 1000000 gives 250000,
  // 77 and 99 pass as they are, and a non-number gives -1.
  const row rows[] = {
      {"play_mode:+1.0\r\nplay_time:20231114T221320\r\n" + all, true, 0xFFFF, 1, t0, -1},
      {"play_mode:-1.0\r\nplay_time:20231114 221320\r\n" + all, true, 0xFFFF, 2, t0, -1},
      {"play_mode:+2.0\r\nplay_time:20231114_221320\r\n" + all, true, 0xFFFF, 3, t0, -1},
      {"play_mode:-2.0\r\nplay_time:20231114-221320\r\n" + all, true, 0xFFFF, 4, t0, -1},
      {"play_mode:+0.0\r\nplay_time:20231114/221320\r\n" + all, true, 0xFFFF, 5, t0, -1},
      {"play_mode:-0.0xyz\r\nplay_time:20231114:221320\r\n" + all, true, 0xFFFF, 6, t0, -1},
      {"use_timeline:none\r\nplay_time:20231114T221320\r\n" + all, true, 0xFFFF, 7, t0, -1},
      {"play_mode:+3.0\r\nplay_time:20231114T221320\r\n" + all, true, 0xFFFF, 0, t0, -1},
      {"play_time:20231114T221320\r\n" + all, true, 0xFFFF, 0, t0, -1},  // no mode: 0
      {"play_time:20231114T221321\nplay_channel:1111000000000000\nbandwidth:1000000\n", true, 0x000F, 0, t0 + 1,
       250000},
      {"play_time:20231114T221321\nplay_channel:0000000000000001\nbandwidth:77\nbandwidth:99\n", true, 0x8000, 0,
       t0 + 1, 99},
      {"play_time:20231114T221321\nplay_channel:0000000000000000\nbandwidth:77\n", true, 0, 0, t0 + 1, 77},
      {"play_time:20231114T221321\nplay_channel:1000000000000000\nbandwidth:x\n", true, 1, 0, t0 + 1, -1},
      // A later line of the same kind replaces the earlier one.
      {"play_mode:+1.0\nplay_mode:-2.0\nplay_time:20231114T221320\n" + all, true, 0xFFFF, 4, t0, -1},
      // Not answered and not called:
      {"play_mode:+1.0\r\n" + all, false, 0, 0, 0, 0},                                         // no time
      {"play_time:20231114221320\r\n" + all, false, 0, 0, 0, 0},                               // no separator
      {"play_time:2023111x T221320\r\n" + all, false, 0, 0, 0, 0},                             // not digits
      {"play_time:20231314T221320\r\n" + all, false, 0, 0, 0, 0},                              // month 13
      {"play_time:19691231T235959\r\n" + all, false, 0, 0, 0, 0},                              // not after 1970
      {"play_time:20231114T221320\r\nplay_channel:111111111111111\r\n", false, 0, 0, 0, 0},    // 15
      {"play_time:20231114T221320\r\nplay_channel:11111111111111111\r\n", false, 0, 0, 0, 0},  // 17
      {"play_time:20231114T221320\r\n", false, 0, 0, 0, 0},                                    // no channels
      // An eighth line is not read; a line too long for its slot is passed over.
      {"a\nb\nc\nd\ne\nf\nplay_time:20231114T221320\n" + all, false, 0, 0, 0, 0},
      {"play_time:20231114T221320\nplay_channel:1111111111111111" + std::string(120, '0') + "\n", false, 0, 0, 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.body);
    g_plays.clear();
    send_bytes(a, text_msg("PLAYSEARCH", r.body));
    // PLAYSEARCH is checked only through the recorded call; a short wait shows no reply is sent.
    EXPECT_TRUE(nothing_arrives(a, 20)) << "PLAYSEARCH is never answered";
    ASSERT_EQ(g_plays.size(), r.called ? 1u : 0u);
    if (!r.called) continue;
    EXPECT_EQ(g_plays[0].owner, session());
    EXPECT_EQ(g_plays[0].mask, r.mask);
    EXPECT_EQ(g_plays[0].mode, r.mode);
    EXPECT_EQ(g_plays[0].time, r.time);
    EXPECT_EQ(g_plays[0].bandwidth, r.bandwidth);
  }
  // The checks: TEXT, a body, an administrator.
  g_plays.clear();
  const std::string ok = "play_time:20231114T221320\r\n" + all;
  // Each of these is refused: a BINARY content type, a header with no body, and a PLAYSEARCH or
  // PAUSESEARCH from a plain user.
  send_bytes(a, text_msg("PLAYSEARCH", ok, "BINARY"));
  send_bytes(a, header(44, "PLAYSEARCH", "TEXT"));
  const int u = user();
  send_bytes(u, text_msg("PLAYSEARCH", ok));
  send_bytes(u, text_msg("PAUSESEARCH", ""));
  EXPECT_TRUE(g_plays.empty());
  EXPECT_TRUE(g_pauses.empty());
  // PAUSESEARCH needs no body: a bare header from the admin pauses that session's search.
  send_bytes(a, header(44, "PAUSESEARCH", ""));
  ASSERT_EQ(g_pauses.size(), 1u);
  EXPECT_EQ(g_pauses[0], session());
  EXPECT_TRUE(nothing_arrives(a, 20));
}

TEST_F(UserCommands, PlaySearchReachesTheSearchStreamsOfTheSessionOnly) {
  // Without the recording stand-in: the RTSP server's play_search_streams
  // with no search session of this user asks nothing.
  net_user_cmds_set_search_ops(nullptr);
  const int a = admin();
  send_bytes(a, text_msg("PLAYSEARCH", "play_time:20231114T221320\r\nplay_channel:1111111111111111\r\n"));
  send_bytes(a, text_msg("PAUSESEARCH", ""));
  EXPECT_TRUE(net_search_take_requests().empty());
  EXPECT_EQ(net_user_get_counts().sessions, 1);
}

namespace {
// An hour of a recording written by the test: index items at the first and
// last line of each channel of `channels`, and the event lines.
void put_hour(uint32_t hour, uint16_t channels, const std::vector<recfx::eve_line>& lines) {
  // Two index items per channel in the mask, at the first and last event line, each 4096 bytes
  // further on.
  std::vector<recfx::index_item> items;
  uint64_t off = 0;
  for (int ch = 0; ch < 16; ++ch) {
    if (!(channels & (1u << ch))) continue;
    items.push_back({lines.front().time, 0, static_cast<uint32_t>(ch), 0, off += 4096});
    items.push_back({lines.back().time, 0, static_cast<uint32_t>(ch), 0, off += 4096});
  }
  recfx::write_index(recfx::index_path("/mnt/hda", hour), items);
  recfx::write_eve(recfx::eve_path("/mnt/hda", hour), lines);
}

// Mode 0 writes the letter 'X' and no mask; any other mode puts the mask in slot mode-1.
recfx::eve_line line(char ev, int mode, uint16_t mask, uint32_t t) {
  recfx::eve_line l{ev, mode ? recfx::mode_letter(mode) : 'X', {0, 0, 0, 0, 0}, t};
  if (mode) l.masks[mode - 1] = mask;
  return l;
}

// 2023-11-14, UTC.
constexpr uint32_t kDay = 1699920000;
// 10:00:00 of the test day.
constexpr uint32_t kTen = kDay + 10 * 3600;

// A 32-character map of '0', with position d-1 set to '1' for each day d.
std::string month_map_with(std::initializer_list<int> days) {
  std::string m(32, '0');
  for (int d : days) m[static_cast<size_t>(d - 1)] = '1';
  return m;
}
}  // namespace

TEST_F(UserCommands, MonthAndCalendarMapsAndTheDayListInLineOrder) {
  DVR_REQUIRE_HOST_TOOL("python3");
  // 10:05-10:20 channels 1 and 2 by the record key, 10:30-10:40 channel 4
  // by an alarm.
  put_hour(kTen, 0x000B,
           {line('S', 1, 0x0003, kTen + 300), line('E', 0, 0, kTen + 1200), line('S', 3, 0x0008, kTen + 1800),
            line('E', 0, 0, kTen + 2400)});
  test_segments segments(sb_);
  const int a = admin();

  // Month then day, in one request: TEXT, then BINARY, in line order.
  const std::vector<wire_msg> got =
      ask(a, "search_month_param:year_2023,month_11\r\nsearch_day_param:year_2023,month_11,day_14\r\n");
  // One request with two lines gets two answers, in line order: the month as TEXT, then the day as
  // BINARY.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].command, "GETPARAMETER_OK");
  EXPECT_EQ(got[0].content_type, "TEXT");
  EXPECT_EQ(got[0].body,
            "search_month_param:year_2023,month_11\r\nday:" + month_map_with({14}) + "\r\n" + NUL_net_user_cmds);
  EXPECT_EQ(got[1].content_type, "BINARY");
  EXPECT_EQ(got[1].param, 0);
  // Three records of 8 bytes after the 44-byte header: 68 bytes.
  EXPECT_EQ(got[1].total, 44u + 3 * 8);
  // Channels come out 0-based: channel 1 is 0 and channel 4 is 3; mode numbers 1 and 3 follow the
  // event lines.
  EXPECT_EQ(decoded(sb_, got[1].body),
            (std::vector<std::string>{"0 1 2023-11-14 10:05:00 10:20:00", "1 1 2023-11-14 10:05:00 10:20:00",
                                      "3 3 2023-11-14 10:30:00 10:40:00"}));
  // Each channel with periods tells the streaming side its span of the day.
  const std::vector<net_search_period> spans = net_search_take_periods();
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[0].channel, 0);
  EXPECT_EQ(spans[1].channel, 1);
  EXPECT_EQ(spans[2].channel, 3);
  EXPECT_EQ(spans[2].start, static_cast<long>(kTen + 1800));
  EXPECT_EQ(spans[2].end, static_cast<long>(kTen + 2400));

  // February ends in at least three '0'; defaults when the parts are missing.
  std::vector<wire_msg> feb = ask(a, "search_month_param:year_2024,month_02\r\n");
  ASSERT_EQ(feb.size(), 1u);
  const std::string map = feb[0].body.substr(feb[0].body.find("day:") + 4, 32);
  EXPECT_EQ(map.substr(29), "000");
  // With the year and month missing, the answer defaults to year 2000, month 01.
  std::vector<wire_msg> dflt = ask(a, "search_month_param:\r\n");
  ASSERT_EQ(dflt.size(), 1u);
  EXPECT_EQ(dflt[0].body.rfind("search_month_param:year_2000,month_01\r\nday:", 0), 0u);

  // The calendar of chosen channels: channel 4 alone, then channel 5 alone.
  std::vector<wire_msg> cal = ask(a,
                                  "search_calendar_param:channel=0001000000000000,time=202311\r\n"
                                  "search_calendar_param:channel=0000100000000000,time=202311\r\n");
  // Channel 4 recorded on the 14th; channel 5 recorded on no day.
  ASSERT_EQ(cal.size(), 2u);
  EXPECT_EQ(cal[0].body, "search_calendar_param:channel=0001000000000000,time=202311\r\nday:" + month_map_with({14}) +
                             "\r\n" + NUL_net_user_cmds);
  EXPECT_EQ(cal[1].body, "search_calendar_param:channel=0000100000000000,time=202311\r\nday:" + month_map_with({}) +
                             "\r\n" + NUL_net_user_cmds);

  // The time span of channels 2 and 4 from 10:10 to 10:35.
  std::vector<wire_msg> span =
      ask(a, "search_record_param:channel=0101000000000000,time=20231114T101000Z-20231114T103500Z\r\n");
  // Periods are clipped to the window: channel 2 gives 10:10-10:20 and channel 4 gives
  // 10:30-10:35; channel 1 was not asked for.
  ASSERT_EQ(span.size(), 1u);
  EXPECT_EQ(decoded(sb_, span[0].body),
            (std::vector<std::string>{"1 1 2023-11-14 10:10:00 10:20:00", "3 3 2023-11-14 10:30:00 10:35:00"}));

  // Malformed values are not answered; the session stays.
  const std::vector<std::string> bad = {
      "search_calendar_param:channel=1111111111111111,time=2023x1",
      "search_calendar_param:channel=1111111111111111",
      "search_month_param:year_20x3,month_11",
      "search_month_param:year_2023,month_13",
      "search_day_param:year_2023,month_11",
      "search_day_param:year_2023,month_02,day_30",
      "search_record_param:channel=1111111111111111,time=2023111xT101000Z-20231114T103500Z",
      "search_record_param:channel=1111111111111111,time=20231114T1010x0Z-20231114T103500Z",
      "search_record_param:channel=1111111111111111,time=20231114T101000Z-2023111xT103500Z",
      "search_record_param:channel=1111111111111111,time=20231114T101000Z-20231114T10350xZ",
      "search_record_param:channel=1111111111111111,time=20231114T101000Z",
      "search_other:1",
  };
  // Bad digits, a month 13, a missing part, 30 February, and an unknown key: none is answered.
  for (const std::string& b : bad) EXPECT_TRUE(ask(a, b + "\r\n").empty()) << b;
  // At most five lines are read.
  EXPECT_EQ(ask(a, "a\nb\nc\nd\ne\nsearch_month_param:year_2023,month_11\n").size(), 0u);
  EXPECT_EQ(ask(a, "a\nb\nc\nd\nsearch_month_param:year_2023,month_11\n").size(), 1u);
  // The checks: TEXT, a body, an administrator.
  const std::string q = "search_month_param:year_2023,month_11\r\n";
  // An empty body, a BINARY type and a plain user are each refused without closing; both sessions
  // remain.
  EXPECT_TRUE(ask(a, "").empty());
  send_bytes(a, text_msg("GETPARAMETER", q, "BINARY"));
  EXPECT_TRUE(nothing_arrives(a));
  const int u = user();
  send_bytes(u, text_msg("GETPARAMETER", q));
  EXPECT_TRUE(nothing_arrives(u));
  EXPECT_EQ(net_user_get_counts().sessions, 2);
}

// A day with nothing recorded still gets one BINARY answer: only the 44-byte header, with param 0
// and no spans.
TEST_F(UserCommands, ADayWithoutRecordingsIsOneEmptyMessage) {
  test_segments segments(sb_);
  const int a = admin();
  const std::vector<wire_msg> got = ask(a, "search_day_param:year_2023,month_11,day_13\r\n");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].command, "GETPARAMETER_OK");
  EXPECT_EQ(got[0].content_type, "BINARY");
  EXPECT_EQ(got[0].total, 44u);
  EXPECT_EQ(got[0].param, 0);
  EXPECT_TRUE(net_search_take_periods().empty());
}

// 2000 periods are split: the first message holds 1914 records, 44 + 1914·8 = 15356 bytes, with
// param 1; the last holds the other 86 with param 0.
TEST_F(UserCommands, TwoThousandPeriodsArriveAs1914AndThen86) {
  DVR_REQUIRE_HOST_TOOL("python3");
  // Channels 1 and 2 record one second in two, 1000 times.
  std::vector<recfx::eve_line> lines;
  for (uint32_t i = 0; i < 1000; ++i) {
    lines.push_back(line('S', 1, 0x0003, kTen + 2 * i));
    lines.push_back(line('E', 0, 0, kTen + 2 * i + 1));
  }
  put_hour(kTen, 0x0003, lines);
  test_segments segments(sb_);
  const int a = admin();
  const std::vector<wire_msg> got =
      ask(a, "search_record_param:channel=1100000000000000,time=20231114T100000Z-20231114T110000Z\r\n");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].param, 1);
  EXPECT_EQ(got[0].total, 44u + 1914 * 8);
  EXPECT_EQ(got[0].total, 15356u);
  EXPECT_EQ(got[1].param, 0);
  EXPECT_EQ(got[1].total, 44u + 86 * 8);
  const std::vector<std::string> first = decoded(sb_, got[0].body);
  const std::vector<std::string> second = decoded(sb_, got[1].body);
  ASSERT_EQ(first.size(), 1914u);
  ASSERT_EQ(second.size(), 86u);
  EXPECT_EQ(first.front(), "0 1 2023-11-14 10:00:00 10:00:01");
  // Record 999 is channel 1's last period: 10:00:00 + 2·999 s = 10:33:18. Channel 2's periods
  // follow from record 1000.
  EXPECT_EQ(first[999], "0 1 2023-11-14 10:33:18 10:33:19");
  EXPECT_EQ(first[1000], "1 1 2023-11-14 10:00:00 10:00:01");
  EXPECT_EQ(second.back(), "1 1 2023-11-14 10:33:18 10:33:19");
}

TEST_F(UserCommands, APeriodEndingAtMidnightEndsAt235959) {
  DVR_REQUIRE_HOST_TOOL("python3");
  // The period starts at 23:30 on the 14th, goes on in the next hour's 'H' line, and ends at 00:10
  // on the 15th.
  const uint32_t late = kDay + 23 * 3600, next = kDay + 86400;
  put_hour(late, 0x0001, {line('S', 2, 0x0001, late + 1800)});
  put_hour(next, 0x0001, {line('H', 2, 0x0001, next), line('E', 0, 0, next + 600)});
  test_segments segments(sb_);
  const int a = admin();
  const std::vector<wire_msg> got = ask(a, "search_day_param:year_2023,month_11,day_14\r\n");
  ASSERT_EQ(got.size(), 1u);
  // The day's answer cuts the period at 23:59:59 of the 14th.
  EXPECT_EQ(decoded(sb_, got[0].body), (std::vector<std::string>{"0 2 2023-11-14 23:30:00 23:59:59"}));
}

TEST_F(UserCommands, TeardownAnswersThenCloses) {
  const int a = admin();
  const int watcher = user();
  send_bytes(a, text_msg("TEARDOWN", ""));
  // The answer is a bare 44-byte TEARDOWN_OK header, sent before the connection closes.
  EXPECT_EQ(read_bytes(a, 64, 500), header(44, "TEARDOWN_OK", "TEXT"));
  EXPECT_TRUE(closed_by_peer(a));
  // The remaining session is told of the logout and is the only one left.
  EXPECT_EQ(read_msg(watcher).body, "Logout(Admin)" + NUL_net_user_cmds);
  EXPECT_EQ(net_user_get_counts().sessions, 1);
}
