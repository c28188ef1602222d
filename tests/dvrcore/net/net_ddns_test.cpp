// The DDNS task and the maker's client: the task's passes with stand-in
// clients (which site asks whom, how often, and when nothing is asked at
// all), the thread on the fake clock, and the maker's 48-byte request and
// 4-byte answer over socket-pair connections.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ddns_fixture.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "net_connect.h"
#include "net_connect_testing.h"
#include "net_ddns.h"
#include "net_ddns_pub.h"
#include "net_ddns_testing.h"
#include "sim_dns.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

// MAC copied into the system config for every DdnsTask test and restored in TearDown; the maker's
// request checked at 280 expects its hex form, 020000738001.
const uint8_t kMacNetDdns[6] = {0x02, 0x00, 0x00, 0x73, 0x80, 0x01};

// What the stand-in clients were asked and answer.
struct standin {
  int secqyv = 0, q9 = 0, peerip = 0, dyndns = 0, noip = 0, changeip = 0;
  int secqyv_result = 1, q9_result = 0, update_result = DDNS_UPDATED;
  const char* public_addr = "198.51.100.7";  // null: the check fails
  const char* maker_addr = "198.51.100.8";   // what the maker's service registered
  // Account strings passed to the last site update, copied into std::string so later set_site
  // calls cannot change what a test checks.
  std::string host, user, passwd;
} g;

int count_update(int* n, const char* h, const char* u, const char* p) {
  ++*n;
  g.host = h;
  g.user = u;
  g.passwd = p;
  return g.update_result;
}

// The slots are positional; the counter each entry bumps shows which client it fills.
const ddns_client_table kStandins = {
    [](char* addr) {
      ++g.secqyv;
      if (addr) std::strcpy(addr, g.maker_addr);
      return g.secqyv_result;
    },
    [] {
      ++g.q9;
      return g.q9_result;
    },
    [](char* addr) {
      ++g.peerip;
      // With public_addr null the check fails and leaves addr alone;
      // UpdateNeedFallsBackOnTheMakersAnswer uses this to force the fallback on the maker's
      // address.
      if (!g.public_addr) return 0;
      std::strcpy(addr, g.public_addr);
      return 1;
    },
    [](const char* h, const char* u, const char* p) { return count_update(&g.dyndns, h, u, p); },
    [](const char* h, const char* u, const char* p) { return count_update(&g.noip, h, u, p); },
    [](const char* h, const char* u, const char* p) { return count_update(&g.changeip, h, u, p); },
};

class DdnsTask : public ddns_test {
 protected:
  void SetUp() override {
    ddns_test::SetUp();
    // Network config and MAC are saved before this fixture changes them, and TearDown writes them
    // back so other suites see the old values.
    saved_ = *getconf_network_ptr();
    std::memcpy(saved_mac_, getconf_system_ptr()->mac, 6);
    std::memcpy(getconf_system_ptr()->mac, kMacNetDdns, 6);
    net_connect_reset();
    net_flags().network_up = 1;
    // Resetting g sets every count to zero and restores the default answers for each test.
    g = standin();
    net_ddns_set_clients(&kStandins);
    // With no site chosen, the task asks nobody until a test picks one.
    set_site(DDNS_SITE_NONE);
    net_ddns_stop();  // forgets a request flag left by other tests
  }
  void TearDown() override {
    *getconf_network_ptr() = saved_;
    std::memcpy(getconf_system_ptr()->mac, saved_mac_, 6);
    // Tests that switch on the Q9 variant rely on this reset so later tests run as a plain build.
    getstat_ptr()->oem_variant = 0;
    net_connect_reset();
    ddns_test::TearDown();
  }
  // Writes the site and account into the network config; passing "" for one field lets a test show
  // that any empty setting blocks a public site.
  static void set_site(int32_t site, const char* host = "cam.example.org", const char* user = "alice",
                       const char* pw = "pw") {
    net_trans_conf& t = getconf_network_ptr()->m_trans;
    t.ddns_site = site;
    conf_set_text(t.host, host);
    conf_set_text(t.user_name, user);
    conf_set_text(t.user_passwd, pw);
  }
  // Passes until the stand-in count `n` changes; the passes made (at most
  // `max`, then max + 1).
  int passes_until(ddns_task_state* st, const int& n, int max = 100) {
    const int before = n;
    for (int i = 1; i <= max; ++i) {
      ddns_pass(st);
      if (n != before) return i;
    }
    return max + 1;
  }

  network_conf saved_;
  uint8_t saved_mac_[6];
};

TEST_F(DdnsTask, SiteZeroAsksNobody) {
  ddns_task_state st;
  const int lookups = sim_dns_lookups();
  for (int i = 0; i < 200; ++i) ddns_pass(&st);
  EXPECT_EQ(g.secqyv + g.q9 + g.peerip + g.dyndns + g.noip + g.changeip, 0);
  EXPECT_EQ(sim_dns_lookups(), lookups);
  EXPECT_TRUE(conns().empty());
}

TEST_F(DdnsTask, MakerSiteEveryOtherMinuteTenAfterSuccessAndAtOnceOnRequest) {
  ddns_task_state st;
  // Passes made before a site is set, so the switch to the maker is seen by a task that has
  // already been running.
  for (int i = 0; i < 5; ++i) ddns_pass(&st);
  set_site(DDNS_SITE_SECQYV);
  EXPECT_EQ(passes_until(&st, g.secqyv), 1) << "a new site is tried in the next pass";
  // Sixty passes at the thread's 10-second period make the 600 s wait after a success.
  EXPECT_EQ(passes_until(&st, g.secqyv), 60) << "after success: 60 passes, 600 s";
  request_ddns_update();
  EXPECT_EQ(passes_until(&st, g.secqyv), 1) << "the link came back";
  g.secqyv_result = 0;
  // The success at the request restarted the 60-pass countdown, and only then is the failure
  // reached; the next line shows a failure is retried at once.
  EXPECT_EQ(passes_until(&st, g.secqyv), 60);
  EXPECT_EQ(passes_until(&st, g.secqyv), 1) << "after a failure: the next pass";
  EXPECT_EQ(g.q9, 0) << "not a Q9 build";

  // Q9 builds register with Q9 too, in every attempt; its result does not
  // count.
  getstat_ptr()->oem_variant = 1;
  g.secqyv_result = 1;
  // Q9 is told to fail, yet the maker attempt still counts as a success: the next wait is 60
  // passes.
  g.q9_result = 0;
  const int q9 = g.q9;
  EXPECT_EQ(passes_until(&st, g.secqyv), 1);
  EXPECT_EQ(g.q9, q9 + 1);
  EXPECT_EQ(passes_until(&st, g.secqyv), 60);
  EXPECT_EQ(g.q9, q9 + 2);

  // Network down: passes go by without counting.
  net_flags().network_up = 0;
  for (int i = 0; i < 100; ++i) ddns_pass(&st);
  // Seven attempts: five before Q9 (at 125, 126, 128, 130 and 131) and two with it (at 140 and
  // 142).
  EXPECT_EQ(g.secqyv, 7);
  net_flags().network_up = 1;
  // The success at 142 started a countdown that the 100 passes with the network down did not
  // advance, so 60 passes remain.
  EXPECT_EQ(passes_until(&st, g.secqyv), 60);
}

TEST_F(DdnsTask, PublicSitesNeedTheAccountAndTheHostsAddress) {
  ddns_task_state st;
  const int lookups = sim_dns_lookups();
  // Any empty setting: no look-up, no exchange.
  for (int which = 0; which < 3; ++which) {
    // which chooses the field left empty: 0 the host, 1 the user, 2 the password.
    set_site(DDNS_SITE_DYNDNS, which == 0 ? "" : "cam.example.org", which == 1 ? "" : "alice", which == 2 ? "" : "pw");
    for (int i = 0; i < 3; ++i) ddns_pass(&st);
  }
  EXPECT_EQ(sim_dns_lookups(), lookups);
  EXPECT_EQ(g.peerip + g.secqyv + g.dyndns, 0);

  // A host name that does not resolve: looked up in every pass, nothing asked.
  set_site(DDNS_SITE_DYNDNS);
  for (int i = 0; i < 3; ++i) ddns_pass(&st);
  // One look-up per pass: an unresolved name is looked up again each time.
  EXPECT_EQ(sim_dns_lookups(), lookups + 3);
  EXPECT_EQ(g.peerip + g.dyndns, 0);

  // Resolves to the public address: no update, and it counts as success.
  sim_dns_set("cam.example.org", addr("198.51.100.7"));
  EXPECT_EQ(passes_until(&st, g.peerip), 1);
  EXPECT_EQ(g.dyndns, 0);
  // The resolved address is kept in the task state.
  EXPECT_STREQ(st.name_addr, "198.51.100.7");
  EXPECT_EQ(passes_until(&st, g.peerip), 60);

  // A new address: the site's update with the account.
  const struct {
    int32_t site;
    int* count;
  } sites[] = {{DDNS_SITE_DYNDNS, &g.dyndns}, {DDNS_SITE_NOIP, &g.noip}, {DDNS_SITE_CHANGEIP, &g.changeip}};
  for (const auto& s : sites) {
    set_site(s.site);
    request_ddns_update();  // DynDNS was chosen already: its countdown runs
    g.public_addr = "198.51.100.99";
    g.update_result = DDNS_UPDATED;
    EXPECT_EQ(passes_until(&st, *s.count), 1) << s.site;
    EXPECT_EQ(g.host, "cam.example.org");
    EXPECT_EQ(g.user, "alice");
    EXPECT_EQ(g.passwd, "pw");
    EXPECT_EQ(passes_until(&st, *s.count), 60) << "success";
    g.update_result = DDNS_NOCHG;  // counts as a failure
    request_ddns_update();
    EXPECT_EQ(passes_until(&st, *s.count), 1);
    // After the NOCHG failure the retry comes in the very next pass, so both waits are 1.
    EXPECT_EQ(passes_until(&st, *s.count), 1);
  }
  EXPECT_EQ(g.secqyv, 0) << "the address check answered every time";
}

TEST_F(DdnsTask, UpdateNeedFallsBackOnTheMakersAnswer) {
  // No public address, so the maker client's registered address is used instead: equal gives 0,
  // different gives a positive value, a failing maker gives -1.
  g.public_addr = nullptr;
  g.maker_addr = "198.51.100.8";
  EXPECT_EQ(chk_update_need("198.51.100.8"), 0);
  EXPECT_EQ(g.secqyv, 1);
  EXPECT_GT(chk_update_need("198.51.100.9"), 0);
  g.secqyv_result = 0;
  EXPECT_EQ(chk_update_need("198.51.100.8"), -1);
  net_trans_conf t = getconf_network_ptr()->m_trans;
  EXPECT_EQ(update_noip_site("198.51.100.8", &t), 0) << "no public address: a failure";
  EXPECT_EQ(g.noip, 0);
  g.public_addr = "198.51.100.7";
  EXPECT_LT(chk_update_need("198.51.100.70"), 0 + 1000);
  EXPECT_GT(chk_update_need("198.51.100.70"), 0) << "|strcmp|";
}

TEST_F(DdnsTask, ThreadPassesEveryTenBoardSeconds) {
  // In manual mode the clock moves only through advance_us, so each step below lets the task
  // thread make exactly one pass.
  plat_fake_clock& clock = sb_.fake_clock(1'700'000'000, plat_fake_clock::mode::manual);
  set_site(DDNS_SITE_SECQYV);
  ddns_start_task();
  auto wait = [](auto done) { return test_eventually(done); };
  auto step = [&](int seconds) {
    // Waiting for a sleeper first makes sure an advance is not made before the thread has gone to
    // sleep, and waiting for the pass count ties each advance to one pass.
    for (int s = 0; s < seconds; s += DDNS_PASS_PERIOD_S) {
      const int passes = ddns_task_passes();
      ASSERT_TRUE(wait([&] { return clock.sleepers() > 0; }));
      clock.advance_us(DDNS_PASS_PERIOD_S * 1'000'000ull);
      ASSERT_TRUE(wait([&] { return ddns_task_passes() == passes + 1; }));
    }
  };
  step(10);
  ASSERT_TRUE(wait([&] { return g.secqyv == 1; }));
  // The first attempt was at 10 s; 590 s more is 59 quiet passes, and the next 10 s brings the
  // 60th pass and the second attempt.
  step(590);
  EXPECT_EQ(g.secqyv, 1);
  step(10);
  EXPECT_TRUE(wait([&] { return g.secqyv == 2; }));
  // Released so the sleeping thread can wake and net_ddns_stop can end it.
  clock.release();
  EXPECT_EQ(net_ddns_stop(), 0);
  set_site(DDNS_SITE_NONE);  // only once the thread that reads it has ended
}

// ---- the maker's client over socket pairs ------------------------------------------

class DdnsMaker : public DdnsTask {
 protected:
  void SetUp() override {
    DdnsTask::SetUp();
    // A null table puts the real clients back, so the maker's client is exercised over the socket
    // pairs.
    net_ddns_set_clients(nullptr);
    set_current_address(addr("192.168.1.200"), addr("192.168.1.1"), addr("255.255.255.0"));
    sim_dns_set(SECQYV_DDNS_SERVER, addr("127.0.0.2"));
  }
};

TEST_F(DdnsMaker, RequestNamesTheRecorderByItsMac) {
  DVR_REQUIRE_HOST_TOOL("python3");
  const std::vector<std::vector<uint8_t>> macs = {{0x00, 0x1A, 0x07, 0xAB, 0x0C, 0xD1},
                                                  {0x00, 0x1E, 0x23, 0x01, 0x02, 0x03},
                                                  {0x00, 0x1A, 0x08, 0xFF, 0xFE, 0x00},
                                                  {0x02, 0x00, 0x00, 0x73, 0x80, 0x01}};
  // First request byte expected for each MAC, in the same order; the whole 48-byte request is then
  // compared with expected().
  const char letters[] = {'m', 'p', 'n', 'n'};
  for (size_t i = 0; i < macs.size(); ++i) {
    uint8_t req[SECQYV_REQUEST_SIZE];
    make_secqyv_request(req, macs[i].data());
    EXPECT_EQ(req[0], letters[i]);
    // Twelve hex digits and the terminator.
    char hexmac[13];
    std::snprintf(hexmac, sizeof hexmac, "%02x%02x%02x%02x%02x%02x", macs[i][0], macs[i][1], macs[i][2], macs[i][3],
                  macs[i][4], macs[i][5]);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(req), sizeof req), expected({"secqyv", hexmac})) << hexmac;
  }
}

TEST_F(DdnsMaker, AnswerIsTheRegisteredAddressReversed) {
  DVR_REQUIRE_HOST_TOOL("python3");
  answer_with({std::string("\x04\x03\x02\x01", 4)});
  // The buffer starts with other text so the result shows it was overwritten.
  char out[16] = "untouched";
  EXPECT_EQ(update_secqyv_ddns(out), 1);
  EXPECT_STREQ(out, "1.2.3.4");
  const std::vector<ddns_conn> c = conns();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].addr, addr("127.0.0.2"));
  EXPECT_EQ(c[0].port, SECQYV_DDNS_PORT);
  EXPECT_EQ(c[0].request, expected({"secqyv", "020000738001"}));

  // Any other count of answer bytes is a failure.
  for (const std::string& a : {std::string("\x04\x03\x02", 3), std::string(), std::string("\x04\x03\x02\x01\x00", 5)}) {
    answer_with({a});
    testing::internal::CaptureStderr();
    const int r = update_secqyv_ddns(out);
    const std::string trace = testing::internal::GetCapturedStderr();
    if (a.size() == 5) {
      EXPECT_EQ(r, 1) << "four bytes are read, the rest is left";
    } else {
      EXPECT_EQ(r, 0);
      EXPECT_NE(trace.find("recv(ddns_sock, 4)=" + std::to_string(a.size())), std::string::npos) << trace;
    }
    conns();
  }
}

TEST_F(DdnsMaker, NameAlreadyHereNeedsNoConnection) {
  // The recorder's name already resolves to the current address, so that address is returned as
  // the public one without any connection.
  sim_dns_set("n738001.secqyv-ddns.net", addr("192.168.1.200"));
  char out[16];
  EXPECT_EQ(update_secqyv_ddns(out), 1);
  EXPECT_STREQ(out, "192.168.1.200") << "the current address is the public one";
  EXPECT_TRUE(conns().empty());
  // Set under different letter case and pointing at another address, so this time the update
  // connects.
  sim_dns_set("N738001.Secqyv-DDNS.net", addr("192.168.1.201"));
  answer_with({std::string("\x01\x00\x00\x7F", 4)});
  EXPECT_EQ(update_secqyv_ddns(nullptr), 1);
  EXPECT_EQ(conns().size(), 1u) << "the name points elsewhere";
}

TEST_F(DdnsMaker, ServerUnknownFallsBackOnItsFixedAddress) {
  // With the server name unknown, the look-up failure is traced and the fixed address is tried;
  // that connection is refused, so the call returns 0 and no exchange is recorded.
  sim_dns_clear(SECQYV_DDNS_SERVER);
  testing::internal::CaptureStderr();
  EXPECT_EQ(update_secqyv_ddns(nullptr), 0);
  const std::string trace = testing::internal::GetCapturedStderr();
  EXPECT_NE(trace.find("gethostbyname: Unknown host"), std::string::npos) << trace;
  EXPECT_NE(trace.find("connection to 203.0.113.20:20003 refused"), std::string::npos) << trace;
  EXPECT_TRUE(conns().empty());
}

}  // namespace
