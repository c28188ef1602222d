// The simulated board's web server stand-in: started as the recorder starts
// /root/webs, answered over HTTP on 127.0.0.1, found by pidof and ended by
// kill as a process of the simulated link.
#include "sim_webs.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "plat_cmd.h"
#include "sim_net.h"
#include "test_net.h"
#include "test_sandbox.h"

namespace {

class sim_webs_test : public ::testing::Test {
 protected:
  // The fake clock and the simulated network come first, and sim_webs_install uses the same
  // runner. TearDown removes them in reverse order.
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
  // test_free_ports returns 0 when it finds no port, which stops the test.
  const int port = test_free_ports(1);
  ASSERT_NE(port, 0);
  ASSERT_GE(plat_spawn({"/root/webs", "192.168.1.200", std::to_string(port)}), 0);
  const std::string page = test_http_get(port, "/index.html");
  EXPECT_EQ(page.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << page;
  // The body echoes the address and port given at spawn, so it shows which start answered.
  EXPECT_NE(page.find("\r\n\r\nwebs 192.168.1.200 " + std::to_string(port) + "\n"), std::string::npos) << page;

  // sim_webs_starts keeps one record per spawn, with its pid, whether it runs and its request
  // count, which is 1 here from the GET above.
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
  // stderr is captured around both spawns. Each returns -1 and still leaves a record marked not
  // running, so three records exist and pidof finds only the first.
  testing::internal::CaptureStderr();
  // Neither starts: the port is taken by the first, the second has none.
  const int taken = plat_spawn({"/root/webs", "192.168.1.200", std::to_string(port)});
  const int no_port = plat_spawn({"/root/webs", "192.168.1.200"});
  const std::string err = testing::internal::GetCapturedStderr();
  const std::vector<sim_webs_start> starts = sim_webs_starts();
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_TRUE(starts[0].running);
  EXPECT_FALSE(starts[1].running);
  EXPECT_FALSE(starts[2].running);
  EXPECT_EQ(taken, -1);
  EXPECT_EQ(no_port, -1);
  EXPECT_NE(err.find("webs: cannot serve on port " + std::to_string(port)), std::string::npos) << err;
  std::string pids;
  ASSERT_EQ(plat_run({"pidof", "webs"}, &pids), 0);
  EXPECT_EQ(pids, std::to_string(starts[0].pid) + "\n");
}

}  // namespace
