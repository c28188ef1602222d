// The simulated board's web server stand-in: started as the recorder starts
// /root/webs, answered over HTTP on 127.0.0.1, found by pidof and ended by
// kill as a process of the simulated link.
#include "sim_webs.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "plat_cmd.h"
#include "sim_net.h"
#include "test_net.h"
#include "test_sandbox.h"

namespace {

std::string get_page(int port) {
  const int s = test_connect(port);
  if (s < 0) return "";
  const std::string req = "GET /index.html HTTP/1.0\r\n\r\n";
  ::send(s, req.data(), req.size(), MSG_NOSIGNAL);
  std::string out;
  char buf[512];
  for (;;) {
    struct pollfd p = {s, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) break;
    const ssize_t n = ::recv(s, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(s);
  return out;
}

class sim_webs_test : public ::testing::Test {
 protected:
  void SetUp() override {
    sb_.fake_clock();
    ASSERT_EQ(sim_net_install(sb_.runner()), 0);
    sim_webs_install(sb_.runner());
  }
  void TearDown() override {
    sim_webs_remove();
    sim_net_remove();
  }
  test_sandbox sb_;
};

TEST_F(sim_webs_test, AnswersOnItsPortUntilKilled) {
  const int port = test_free_ports(1);
  ASSERT_NE(port, 0);
  ASSERT_GE(plat_spawn({"/root/webs", "192.168.1.200", std::to_string(port)}), 0);
  const std::string page = get_page(port);
  EXPECT_EQ(page.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << page;
  EXPECT_NE(page.find("\r\n\r\nwebs 192.168.1.200 " + std::to_string(port) + "\n"), std::string::npos) << page;

  std::vector<sim_webs_start> starts = sim_webs_starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_TRUE(starts[0].running);
  EXPECT_EQ(starts[0].requests, 1);
  std::string pids;
  ASSERT_EQ(plat_run({"pidof", "webs"}, &pids), 0);
  EXPECT_EQ(pids, std::to_string(starts[0].pid) + "\n");

  EXPECT_EQ(plat_run({"kill", "-9", std::to_string(starts[0].pid)}), 0);
  starts = sim_webs_starts();
  EXPECT_FALSE(starts[0].running);
  EXPECT_LT(test_connect(port), 0) << "the port is closed";
  EXPECT_NE(plat_run({"pidof", "webs"}, &pids), 0) << pids;
}

TEST_F(sim_webs_test, PortThatCannotBeHadEndsItAtOnce) {
  const int port = test_free_ports(1);
  ASSERT_NE(port, 0);
  ASSERT_GE(plat_spawn({"/root/webs", "192.168.1.200", std::to_string(port)}), 0);
  testing::internal::CaptureStderr();
  plat_spawn({"/root/webs", "192.168.1.200", std::to_string(port)});  // taken by the first
  plat_spawn({"/root/webs", "192.168.1.200"});                        // no port
  const std::string err = testing::internal::GetCapturedStderr();
  const std::vector<sim_webs_start> starts = sim_webs_starts();
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_TRUE(starts[0].running);
  EXPECT_FALSE(starts[1].running);
  EXPECT_FALSE(starts[2].running);
  EXPECT_NE(err.find("webs: cannot serve on port " + std::to_string(port)), std::string::npos) << err;
  std::string pids;
  ASSERT_EQ(plat_run({"pidof", "webs"}, &pids), 0);
  EXPECT_EQ(pids, std::to_string(starts[0].pid) + "\n");
}

}  // namespace
