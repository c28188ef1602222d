// The public dynamic-DNS clients against stand-in services on their real
// port 80, at four loopback addresses of a network namespace of the test's
// own (tests/dvrcore/net/ddns_standin.py): the simulated board's name
// service maps the services' hosts there, the requests that arrive equal the
// bytes an independent python script builds, and the results follow the
// scripted answers.  Names left unmapped make no connection; a name mapped
// outside this machine is refused with its trace.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "net_ddns_pub.h"
#include "plat_cmd.h"
#include "plat_net.h"
#include "sim_dns.h"
#include "test_netns.h"
#include "test_sandbox.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

// The outer test passes this variable to the re-run binary, and test_inside_namespaces checks for
// it to know the run is inside the namespaces.
constexpr const char* kInsideVar = "DVR_DDNS_NAMESPACES";

// The helper scripts sit beside this test in the source tree, which is located through
// DVR_SOURCE_DIR.
std::string script(const char* name) { return std::string(DVR_SOURCE_DIR) + "/tests/dvrcore/net/" + name; }

// Turns hex text into bytes, two digits per byte. The i + 1 bound drops an odd trailing digit, and
// "4142" gives "AB".
std::string unhex_net_ddns_ns(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Runs ddns_requests.py with the given arguments and unhexes its first output line. A failing or
// silent script yields "", which no real request can equal.
std::string expected(const plat_argv& args) {
  plat_argv argv = {"python3", script("ddns_requests.py")};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  return test_run(argv, &out) == 0 ? unhex_net_ddns_ns(test_lines(out).empty() ? "" : test_lines(out)[0]) : "";
}

// Skips with the stated reason where namespaces can't be made. Otherwise it re-runs this binary
// inside them, filtered to DdnsNamespaceInside.*. Requiring "1 test" passed makes a re-run that
// ran nothing fail, because the DISABLED_ prefix keeps the inner test out of ordinary runs.
TEST(DdnsNamespace, PublicClientsAgainstStandinsOnPort80) {
  const std::string why = test_namespaces_unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  std::string out;
  const int rc = test_run_in_namespaces("DdnsNamespaceInside.*", kInsideVar, &out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

// One request line of the stand-ins' log.
struct logged {
  // server is address:port, kind is the service's kind, and request is the unhexed bytes received.
  std::string server, kind, request;
};

// Splits each line on single spaces. Word 0 is ignored, and words 1 to 3 are server, kind and hex
// request, where "-" means none. Lines with fewer than four words are dropped.
std::vector<logged> read_log(const std::string& path) {
  std::vector<logged> out;
  for (const std::string& line : test_lines(test_sandbox::read_file(path))) {
    std::vector<std::string> w;
    // at may reach line.size(), so a trailing space still yields a last, empty word.
    for (size_t at = 0, sp; at <= line.size(); at = sp + 1) {
      sp = line.find(' ', at);
      if (sp == std::string::npos) sp = line.size();
      w.push_back(line.substr(at, sp - at));
    }
    if (w.size() >= 4) out.push_back({w[1], w[2], w[3] == "-" ? "" : unhex_net_ddns_ns(w[3])});
  }
  return out;
}

TEST(DdnsNamespaceInside, DISABLED_PublicClients) {
  // The inner test is meaningful only when launched by DdnsNamespace inside the namespaces it
  // made.
  if (!test_inside_namespaces(kInsideVar)) GTEST_SKIP() << "only inside the namespaces DdnsNamespace makes";
  test_sandbox sb(false);
  const std::string folder = sb.root();
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";
  test_sandbox::write_file(folder + "/script.json",
                           R"({"servers": [
  {"kind": "http", "addr": "127.0.0.2", "port": 80,
   "answers": ["HTTP/1.1 200 OK\r\n\r\ngood 127.0.0.9", "HTTP/1.1 401 Authorization Required\r\n\r\n"]},
  {"kind": "http", "addr": "127.0.0.3", "port": 80,
   "answers": ["HTTP/1.1 200 OK\r\n\r\n<html><body>Current IP Address: 198.51.100.7</body></html>\r\n"]},
  {"kind": "http", "addr": "127.0.0.4", "port": 80, "answers": ["HTTP/1.1 200 OK\r\n\r\nstatus=12"]},
  {"kind": "http", "addr": "127.0.0.5", "port": 80, "answers": ["HTTP/1.1 200 Successful Update\r\n\r\n"]}
]})");
  const int pid =
      plat_exec_runner(false).spawn({"python3", script("ddns_standin.py"), folder, folder + "/script.json"});
  ASSERT_GT(pid, 0);
  struct stopper {
    int pid;
    ~stopper() {
      if (::kill(pid, SIGTERM) == 0) {
        const std::string proc = "/proc/" + std::to_string(pid);
        test_eventually([&] { return ::access(proc.c_str(), F_OK) != 0; });
      }
    }
  } stop{pid};
  ASSERT_TRUE(test_eventually([&] { return !test_sandbox::read_file(folder + "/ready").empty(); }));

  plat_net_set_policy(PLAT_NET_LOOPBACK);
  sim_dns_install(sb.root());
  // These are the four addresses the script's servers listen on, as the server fields checked at
  // the log confirm.
  sim_dns_set(DYNDNS_UPDATE_HOST, 0x7F000002);
  sim_dns_set(DYNDNS_CHECK_HOST, 0x7F000003);
  sim_dns_set(NOIP_UPDATE_HOST, 0x7F000004);
  sim_dns_set(CHANGEIP_HOST, 0x7F000005);

  // Each result follows the scripted answer. "good" gives UPDATED and 401 gives BADAUTH. The check
  // page yields its address, status=12 gives NOCHG, and "200 Successful Update" gives UPDATED.
  EXPECT_EQ(update_dyndns("cam.example.org", "alice", "s3cret"), DDNS_UPDATED);
  EXPECT_EQ(update_dyndns("cam.example.org", "alice", "wrong"), DDNS_BADAUTH);
  char addr[DDNS_ADDR_TEXT_SIZE] = {};
  EXPECT_EQ(get_peerip_dyndns(addr), 1);
  EXPECT_STREQ(addr, "198.51.100.7");
  EXPECT_EQ(update_noipdns("cam.example.org", "alice", "a&b"), DDNS_NOCHG);
  EXPECT_EQ(update_changeipdns("cam.example.org", "alice", "s3cret"), DDNS_UPDATED);

  const std::vector<logged> log = read_log(folder + "/requests.log");
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0].server, "127.0.0.2:80");
  EXPECT_EQ(log[0].request, expected({"dyndns", "cam.example.org", "alice", "s3cret"}));
  EXPECT_EQ(log[1].request, expected({"dyndns", "cam.example.org", "alice", "wrong"}));
  EXPECT_EQ(log[2].server, "127.0.0.3:80");
  EXPECT_EQ(log[2].request, expected({"check"}));
  EXPECT_EQ(log[3].server, "127.0.0.4:80");
  // The password "a&b" needs encoding, so the request is compared with the script's encoded form.
  EXPECT_EQ(log[3].request, expected({"noip", "cam.example.org", "alice", "a&b"}));
  EXPECT_EQ(log[4].server, "127.0.0.5:80");
  EXPECT_EQ(log[4].request, expected({"changeip", "cam.example.org", "alice", "s3cret"}));

  // Unmapped: no connection.  Mapped far away: refused with its trace.
  sim_dns_clear(NOIP_UPDATE_HOST);
  EXPECT_EQ(update_noipdns("cam.example.org", "alice", "pw"), DDNS_FAILED);
  sim_dns_set(CHANGEIP_HOST, 0xC0000201);  // 192.0.2.1
  testing::internal::CaptureStderr();
  EXPECT_EQ(update_changeipdns("cam.example.org", "alice", "pw"), DDNS_FAILED);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("connection to 192.0.2.1:80 refused"), std::string::npos);
  EXPECT_EQ(read_log(folder + "/requests.log").size(), 5u);
  // The simulated board's connection log holds the five accepted connections plus the refused one.
  // The unmapped name never tried to connect.
  const std::vector<std::string> conns = test_lines(test_sandbox::read_file(sb.host("/sim/connections.log")));
  ASSERT_EQ(conns.size(), 6u);
  EXPECT_NE(conns[5].find(" 192.0.2.1:80 refused"), std::string::npos) << conns[5];
  // Removes the name-service override before the sandbox goes.
  sim_dns_remove();
}

}  // namespace
