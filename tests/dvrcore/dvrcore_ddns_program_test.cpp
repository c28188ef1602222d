// The recorder's DDNS task as a whole program, in network, process and mount
// namespaces of the test's own, so that stand-ins of the services listen on
// their real ports at loopback addresses (tests/dvrcore/net/ddns_standin.py,
// written from the message layouts): the maker's service on 127.0.0.2:20003,
// Q9's on 127.0.0.3:9000 (which redirects once, to port 9001), DynDNS's
// update and address check on port 80 of 127.0.0.4 and 127.0.0.5.  Names
// reach the board only through its control socket ("dvrctl dns"); until
// then no connection leaves the machine.  Retry periods are judged from the
// board's connection log, in board time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "main_sysconf.h"
#include "main_sysconf_default.h"
#include "plat_cmd.h"
#include "plat_fs.h"
#include "sim_rtc_ds1307.h"
#include "test_net.h"
#include "test_netns.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

constexpr const char* kInsideVar = "DVR_DDNS_PROGRAM_NAMESPACES";
constexpr const char* kKey = "3A915C07E428B66D10F38E45A279CB1D";
constexpr const char* kIv = "6E04D9528B37F01CA5632EC8940F7BB1";

std::string net_script(const char* name) { return std::string(DVR_SOURCE_DIR) + "/tests/dvrcore/net/" + name; }

std::string unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> w;
  for (size_t at = 0, sp; at <= line.size(); at = sp + 1) {
    sp = line.find(' ', at);
    if (sp == std::string::npos) sp = line.size();
    w.push_back(line.substr(at, sp - at));
  }
  return w;
}

// The python forms of the requests (one line per request).
std::vector<std::string> expected(const plat_argv& args) {
  plat_argv argv = {"python3", net_script("ddns_requests.py")};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  std::vector<std::string> lines;
  if (test_run(argv, &out) == 0)
    for (const std::string& l : test_lines(out)) lines.push_back(unhex(l));
  return lines;
}

TEST(DvrcoreDdns, PublishesItsNameToStandinServicesInANamespace) {
  const std::string why = test_namespaces_unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  std::string out;
  const int rc = test_run_in_namespaces("DvrcoreDdnsInside.*", kInsideVar, &out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 2 tests"), std::string::npos) << out;
}

class DvrcoreDdnsInside : public ::testing::Test {
 protected:
  struct request {
    std::string server, kind, bytes, plain;
  };
  struct connection {
    double board_time;
    std::string peer, how;
  };

  void SetUp() override {
    if (!test_inside_namespaces(kInsideVar)) GTEST_SKIP() << "only inside the namespaces DvrcoreDdns makes";
    plat_set_root("");
    sock_ = sb_.root() + "/sim/control.sock";
  }
  void TearDown() override {
    prog_.stop(SIGKILL);
    if (standin_ > 0 && ::kill(standin_, SIGTERM) == 0) {
      const std::string proc = "/proc/" + std::to_string(standin_);
      test_eventually([&] { return ::access(proc.c_str(), F_OK) != 0; });
    }
  }
  // The flash copy of the configuration: factory values with a base port of
  // this test's own, then `change`.
  template <class F>
  void write_conf(F change) {
    sysconf_record rec;
    load_default_sysconf(&rec);
    rec.m_network.m_trans.tcp_port = test_free_ports(4);
    change(rec);
    std::string bytes(SYSCONF_SIZE, '\0');
    sysconf_encode(rec, reinterpret_cast<uint8_t*>(&bytes[0]));
    test_sandbox::write_file(sb_.host("/root/sysconf.dat"), bytes);
  }
  void start_standins(const std::string& servers) {
    const std::string folder = sb_.root() + "/standin";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    test_sandbox::write_file(folder + "/script.json", std::string("{\"key\": \"") + kKey + "\", \"iv\": \"" + kIv +
                                                          "\", \"servers\": [" + servers + "]}");
    standin_ =
        plat_exec_runner(false).spawn({"python3", net_script("ddns_standin.py"), folder, folder + "/script.json"});
    ASSERT_GT(standin_, 0);
    ASSERT_TRUE(test_eventually([&] { return !test_sandbox::read_file(folder + "/ready").empty(); }));
  }
  std::vector<request> requests() {
    std::vector<request> out;
    for (const std::string& l : test_lines(test_sandbox::read_file(sb_.root() + "/standin/requests.log"))) {
      const std::vector<std::string> w = words(l);
      if (w.size() >= 5) out.push_back({w[1], w[2], unhex(w[3] == "-" ? "" : w[3]), unhex(w[4] == "-" ? "" : w[4])});
    }
    return out;
  }
  std::vector<request> requests_to(const std::string& server) {
    std::vector<request> out;
    for (const request& r : requests())
      if (r.server == server) out.push_back(r);
    return out;
  }
  // Connections made to `peer` ("a.b.c.d:port"), in board time.
  std::vector<connection> connections(const std::string& peer) {
    std::vector<connection> out;
    for (const std::string& l : test_lines(test_sandbox::read_file(sb_.host("/sim/connections.log")))) {
      const std::vector<std::string> w = words(l);
      if (w.size() == 3 && w[1] == peer) out.push_back({std::atof(w[0].c_str()), w[1], w[2]});
    }
    return out;
  }
  void dvrctl(const std::string& args) {
    int status = -1;
    test_dvrctl(sock_, args, &status);
    EXPECT_EQ(status, 0) << args;
  }
  // Waits (at most `seconds` of real time) until `pred` holds; a program
  // that ended stops the wait.
  template <class P>
  bool wait_for(P pred, int seconds) {
    test_guard limit{std::chrono::seconds(seconds)};
    while (!pred()) {
      if (prog_.ended() || limit.expired()) return pred();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }

  test_sandbox sb_;
  test_program prog_{"dvrcore", "dvrcore"};
  std::string sock_;
  int standin_ = -1;
};

TEST_F(DvrcoreDdnsInside, DISABLED_MakerAndQ9EveryTenBoardMinutes) {
  write_conf([](sysconf_record& r) { r.m_network.m_trans.ddns_site = 1; });
  test_sandbox::write_file(sb_.host("/root/support_q9"), "");
  // A MAC address of the maker's first vendor prefix: the name is m + its
  // last three bytes.
  const uint8_t mac[6] = {0x00, 0x1A, 0x07, 0xAB, 0x0C, 0xD1};
  sim_ds1307(sb_.host("/sim/ds1307.dat")).poke(36, mac, sizeof mac);
  start_standins(R"({"kind": "maker", "addr": "127.0.0.2", "port": 20003, "answers": ["04030201"]},
    {"kind": "q9", "addr": "127.0.0.3", "port": 9000, "answers": [{"result": 0, "ip": "127.0.0.3", "port": 9001}]},
    {"kind": "q9", "addr": "127.0.0.3", "port": 9001, "answers": [{"result": 0, "ip": "127.0.0.3", "port": 9001}]})");
  ASSERT_TRUE(prog_.start(sb_.root()));

  // Without names nothing leaves: both fixed fallback addresses are refused.
  ASSERT_TRUE(prog_.wait_for_output("connection to 203.0.113.20:20003 refused", 240)) << prog_.output();
  ASSERT_TRUE(prog_.wait_for_output("connection to 203.0.113.90:9000 refused", 60)) << prog_.output();
  EXPECT_TRUE(requests().empty());
  dvrctl("dns server.secqyv-ddns.net 127.0.0.2");
  dvrctl("dns ddns.q9-dvr.net 127.0.0.3");

  ASSERT_TRUE(wait_for([&] { return !requests_to("127.0.0.3:9001").empty(); }, 120)) << prog_.output();
  const std::vector<request> maker = requests_to("127.0.0.2:20003");
  ASSERT_EQ(maker.size(), 1u);
  EXPECT_EQ(maker[0].bytes, expected({"secqyv", "001a07ab0cd1"}).at(0));
  EXPECT_EQ(maker[0].bytes.substr(0, 24), std::string("mab0cd1.secqyv-ddns.net") + '\0');
  const std::vector<std::string> q9 = expected({"q9", "001a07ab0cd1", kKey, kIv});
  ASSERT_EQ(q9.size(), 2u);
  for (const char* server : {"127.0.0.3:9000", "127.0.0.3:9001"}) {
    const std::vector<request> r = requests_to(server);
    ASSERT_EQ(r.size(), 1u) << server;
    EXPECT_EQ(r[0].bytes.size(), 73u) << "enciphered from the start";
    EXPECT_EQ(r[0].bytes, q9[1]) << server;
    EXPECT_EQ(r[0].plain, q9[0].substr(7, 54)) << server;
  }

  // The next attempt: 600 s of board time later.
  // Q9 registers in every attempt, after the maker's service.
  ASSERT_TRUE(wait_for([&] { return requests_to("127.0.0.3:9000").size() >= 2; }, 240)) << prog_.output();
  std::vector<connection> c = connections("127.0.0.2:20003");
  // Sixty passes of 10 board seconds; a busy machine only makes each pass's
  // wake-up a little late, never early.
  const double period = c[1].board_time - c[0].board_time;
  EXPECT_GE(period, 599.0);
  EXPECT_LE(period, 720.0);
  EXPECT_EQ(c.size(), 2u);

  // The cable out and in again: the link set-up asks for an attempt at once.
  const std::string net_log = sb_.host("/mnt/hda1/log/network.log");
  dvrctl("link down");
  ASSERT_TRUE(
      wait_for([&] { return test_count(test_sandbox::read_file(net_log), "lan cable disconnected!") > 0; }, 120));
  dvrctl("link up");
  ASSERT_TRUE(wait_for([&] { return connections("127.0.0.2:20003").size() >= 3; }, 120)) << prog_.output();
  c = connections("127.0.0.2:20003");
  EXPECT_LT(c[2].board_time - c[1].board_time, 590.0) << "before the next attempt was due";
}

TEST_F(DvrcoreDdnsInside, DISABLED_DyndnsChecksThenUpdates) {
  write_conf([](sysconf_record& r) {
    net_trans_conf& t = r.m_network.m_trans;
    t.ddns_site = 2;
    conf_set_text(t.host, "cam.dyndns.example");
    conf_set_text(t.user_name, "alice");
    conf_set_text(t.user_passwd, "s3cret");
  });
  start_standins(R"({"kind": "http", "addr": "127.0.0.4", "port": 80,
      "answers": ["HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\ngood 198.51.100.7"]},
    {"kind": "http", "addr": "127.0.0.5", "port": 80,
      "answers": ["HTTP/1.1 200 OK\r\n\r\n<html><body>Current IP Address: 198.51.100.7</body></html>\r\n"]})");
  ASSERT_TRUE(prog_.start(sb_.root()));
  ASSERT_TRUE(prog_.wait_for_output("#### Start DVR Server", 240)) << prog_.output();
  dvrctl("dns members.dyndns.org 127.0.0.4");
  dvrctl("dns checkip.dyndns.org 127.0.0.5");
  dvrctl("dns cam.dyndns.example 127.0.0.9");  // where the name points now
  ASSERT_TRUE(wait_for([&] { return !requests_to("127.0.0.4:80").empty(); }, 240)) << prog_.output();
  const std::vector<request> r = requests();
  ASSERT_GE(r.size(), 2u);
  EXPECT_EQ(r[0].server, "127.0.0.5:80") << "the address check first";
  EXPECT_EQ(r[0].bytes, expected({"check"}).at(0));
  EXPECT_EQ(r[1].server, "127.0.0.4:80");
  EXPECT_EQ(r[1].bytes, expected({"dyndns", "cam.dyndns.example", "alice", "s3cret"}).at(0));
  EXPECT_EQ(prog_.output().find("s3cret"), std::string::npos) << "the password is never traced";
}

}  // namespace
