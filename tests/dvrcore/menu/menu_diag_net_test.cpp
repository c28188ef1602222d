// The diagnostics screen's network row over the simulated cable: the jig
// answers while the link is up (the request's bytes checked here from the
// ICMP format, not from the code that makes them), nothing comes while it
// is down (the row fails after 5 s of board time), datagrams that are not
// the jig's reply to this request are passed over, and a board without
// ICMP endpoints fails at once.  The kernel's raw sockets answer on the
// loopback interface where the machine allows them.
#include <arpa/inet.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hal_nvram_rtc_ds1307.h"
#include "main_msg.h"
#include "main_sysstat.h"
#include "menu_diag.h"
#include "menu_diag_net.h"
#include "menu_diag_testing.h"
#include "menu_diag_tests.h"
#include "plat_clock.h"
#include "plat_net.h"
#include "sim_clock.h"
#include "sim_icmp.h"
#include "sim_rtc_ds1307.h"
#include "test_screen_harness.h"

namespace {

constexpr uint32_t kJig = 0xC0A801C9;    // 192.168.1.201
constexpr uint32_t kOther = 0xC0A80132;  // 192.168.1.50
constexpr uint32_t kBoard = 0xC0A80164;  // 192.168.1.100
constexpr uint64_t kTimeoutUs = 5000000;
// The wait may end a little after its deadline on a busy machine; a
// second more would be a second receive or a wrong time-out.
constexpr uint64_t kSlackUs = 1000000;
// Board time runs ten times the machine's while the board is idle, so that
// a time-out costs half a second.
constexpr unsigned kTimeScale = 10;

// The Internet checksum over big-endian 16-bit words: 0 for a message whose
// checksum is right.
uint16_t fold_sum(const std::vector<uint8_t>& m) {
  uint32_t s = 0;
  for (size_t i = 0; i < m.size(); i += 2) s += static_cast<uint32_t>(m[i] << 8 | (i + 1 < m.size() ? m[i + 1] : 0));
  while (s >> 16) s = (s & 0xFFFF) + (s >> 16);
  return static_cast<uint16_t>(~s & 0xFFFF);
}

// An IPv4 datagram of a 20-byte header (no checksum needed by a raw
// socket's reader) and an 8-byte ICMP message.
std::vector<uint8_t> datagram(uint32_t from, uint8_t type, uint16_t id_host, uint8_t seq0) {
  std::vector<uint8_t> d(28, 0);
  d[0] = 0x45;
  d[3] = 28;
  d[8] = 64;
  d[9] = 1;
  for (int i = 0; i < 4; ++i) d[12 + i] = static_cast<uint8_t>(from >> (24 - 8 * i));
  d[20] = type;
  std::memcpy(&d[24], &id_host, 2);
  d[26] = seq0;
  return d;
}

uint16_t own_id() { return static_cast<uint16_t>(static_cast<uint32_t>(::getpid()) & 0xFFFF); }

class diag_net : public ::testing::Test {
 protected:
  diag_net() {
    plat_set_clock(std::make_shared<sim_gated_clock>(kTimeScale));
    chip = sim_rtc_register(h.sandbox().root());
    cable = sim_icmp_install([this] { return link.load(); }, [] { return kBoard; });
    diag_set_tests(nullptr);
    getstat_ptr()->cd_present = 0;
    h.open(get_diag_menu());
    for (int i = 0; i < 20 && diag_get_state().cur_row != DIAG_ROW_NETWORK; ++i) h.key(msg_key_down);
    EXPECT_EQ(diag_get_state().cur_row, DIAG_ROW_NETWORK);
  }
  ~diag_net() override {
    diag_set_activity(false);
    sim_icmp_remove();
    plat_net_set_icmp(nullptr);
    rtc_close();
  }
  // ENTER on the row: its result, the row's traces and the board time it
  // took.
  struct run {
    int result;
    std::string out;
    uint64_t took_us;
  };
  run enter() {
    testing::internal::CaptureStdout();
    const uint64_t t0 = plat_mono_us();
    h.key(msg_key_enter);
    const uint64_t took = plat_mono_us() - t0;
    const std::string out = testing::internal::GetCapturedStdout();
    const diag_state s = diag_get_state();
    EXPECT_FALSE(s.popup) << "the message popup is closed";
    return {s.result[DIAG_ROW_NETWORK], out, took};
  }

  std::atomic<bool> link{true};
  screen_harness h;
  std::shared_ptr<sim_ds1307> chip;
  std::shared_ptr<sim_icmp> cable;
};

TEST_F(diag_net, JigAnswersWhileTheLinkIsUpAndNothingComesWhileDown) {
  struct row {
    const char* name;
    bool link, endpoints;
    int result;
    bool waits;  // the whole time-out
  };
  const row rows[] = {
      {"link up", true, true, DIAG_RESULT_OK, false},
      {"link down", false, true, DIAG_RESULT_FAIL, true},
      {"no ICMP endpoints", true, false, DIAG_RESULT_FAIL, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    link = r.link;
    if (!r.endpoints) plat_net_set_icmp(nullptr);
    const int sent_before = cable->sent_count();
    const run got = enter();
    EXPECT_EQ(got.result, r.result);
    EXPECT_EQ(got.out.rfind("#######  NETWORK  TEST  #######\n", 0), 0u) << got.out;
    const std::string end = r.result == DIAG_RESULT_OK ? "\n\nNETWORK TEST FINISHED.... [ OK ]\n"
                                                       : "\n\nNETWORK TEST FINISHED.... [ FAIL ]\n";
    ASSERT_GE(got.out.size(), end.size());
    EXPECT_EQ(got.out.substr(got.out.size() - end.size()), end) << got.out;
    if (r.waits) {
      EXPECT_GE(got.took_us, kTimeoutUs);
      EXPECT_LT(got.took_us, kTimeoutUs + kSlackUs);
    } else {
      EXPECT_LT(got.took_us, kTimeoutUs);
    }
    EXPECT_EQ(cable->open_count(), 0) << "the endpoint is closed";
    if (!r.endpoints) {
      EXPECT_EQ(cable->sent_count(), sent_before);
      cable = sim_icmp_install([this] { return link.load(); }, [] { return kBoard; });
      continue;
    }
    // One echo request of 28 bytes to the jig.
    EXPECT_EQ(cable->sent_count(), sent_before + 1);
    const std::vector<uint8_t> q = cable->last_sent();
    ASSERT_EQ(q.size(), 28u);
    EXPECT_EQ(q[0], 8);  // echo request
    EXPECT_EQ(q[1], 0);
    EXPECT_EQ(fold_sum(q), 0) << "the checksum is right";
    const uint16_t id = own_id();
    EXPECT_EQ(std::memcmp(&q[4], &id, 2), 0) << "identifier: the process id's low 16 bits, host order";
    EXPECT_EQ(q[6], 0x0F);
    EXPECT_EQ(q[7], 0x00);
    EXPECT_EQ(std::vector<uint8_t>(q.begin() + 8, q.end()), std::vector<uint8_t>(20, 0));
    EXPECT_NE(cable->status().find("last 192.168.1.201 "), std::string::npos) << cable->status();
  }
}

// What reaches the board while the request is on the way: its own request,
// replies to another identifier or sequence, a reply with the right
// identifier from another host.  None counts; the jig's reply behind them
// does, and without it the row fails on the time-out.
TEST_F(diag_net, OtherDatagramsArePassedOverUntilTheJigsReply) {
  const uint16_t id = own_id();
  const uint16_t other_id = static_cast<uint16_t>(id ^ 0x5A5A);
  for (bool jig_answers : {true, false}) {
    SCOPED_TRACE(jig_answers ? "jig answers" : "jig silent");
    cable->set_jig_silent(!jig_answers);
    cable->inject_on_send(kBoard, datagram(kBoard, 8, id, 0x0F));
    cable->inject_on_send(kJig, datagram(kJig, 0, other_id, 0x0F));
    cable->inject_on_send(kJig, datagram(kJig, 0, id, 0x10));
    cable->inject_on_send(kOther, datagram(kOther, 0, id, 0x0F));
    cable->inject_on_send(kJig, datagram(kJig, 3, id, 0x0F));  // destination unreachable
    const run got = enter();
    EXPECT_EQ(got.result, jig_answers ? DIAG_RESULT_OK : DIAG_RESULT_FAIL) << got.out;
    if (jig_answers) {
      EXPECT_LT(got.took_us, kTimeoutUs);
    } else {
      EXPECT_GE(got.took_us, kTimeoutUs) << "the time-out counts from the send, not from the last datagram";
      EXPECT_LT(got.took_us, kTimeoutUs + kSlackUs);
    }
  }
}

// The board's own endpoints (kernel raw sockets) against the loopback
// interface, where the socket sees the request itself before the kernel's
// reply: the request is passed over and the reply counts.  Only where this
// machine lets the test open a raw socket.
TEST(diag_net_kernel, LoopbackEchoPassesOverTheOwnRequest) {
  plat_net_set_policy(PLAT_NET_LOOPBACK);
  plat_net_set_icmp(plat_icmp_raw_ops());
  {
    plat_icmp_socket probe;
    if (!probe.ok()) {
      plat_net_set_icmp(nullptr);
      GTEST_SKIP() << "no raw sockets here";
    }
  }
  testing::internal::CaptureStdout();
  const int ok = network_test("127.0.0.1");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(ok, 1) << out;
  // Off this machine the policy refuses the send: a failure at once.
  testing::internal::CaptureStdout();
  EXPECT_EQ(network_test(DIAG_JIG_ADDRESS), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("[ FAIL ]"), std::string::npos);
  plat_net_set_icmp(nullptr);
}

}  // namespace
