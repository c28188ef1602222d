// The simulated board's name service and connection log, and the outgoing
// side of the network seam: names resolve only as given (and fail as given),
// connections go to loopback only, and every attempt is logged in board
// time.
#include "sim_dns.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "plat_net.h"
#include "plat_net_client.h"
#include "sim_control.h"
#include "test_net.h"
#include "test_sandbox.h"
#include "test_tools.h"

namespace {

// Each test runs on a fake clock at 1700000000, so the log stamps are fixed, with loopback-only
// connections and a name service installed from the sandbox; the service is removed after each
// test.
class sim_dns_test : public ::testing::Test {
 protected:
  void SetUp() override {
    sb_.fake_clock(1'700'000'000);
    plat_net_set_policy(PLAT_NET_LOOPBACK);
    sim_dns_install(sb_.root());
  }
  void TearDown() override { sim_dns_remove(); }
  // lookup returns 1 when the name resolves and -1 when it fails; plat_resolve_error then gives
  // the reason.
  static int lookup(const char* name, uint32_t* a) { return plat_resolve_ipv4(name, a, 1); }
  test_sandbox sb_{false};
};

TEST_F(sim_dns_test, NamesResolveOnlyAsGiven) {
  uint32_t a = 0;
  EXPECT_EQ(lookup("members.dyndns.org", &a), -1) << "a new board knows no name";
  EXPECT_EQ(plat_resolve_error(), HOST_NOT_FOUND);
  EXPECT_EQ(sim_control_execute("dns members.dyndns.org 127.0.0.4"), "ok\n");
  EXPECT_EQ(lookup("Members.DynDNS.org", &a), 1);
  EXPECT_EQ(a, 0x7F000004u);
  // A name marked "fail" fails with TRY_AGAIN, while an unknown or cleared name gives
  // HOST_NOT_FOUND.
  EXPECT_EQ(sim_control_execute("dns members.dyndns.org fail"), "ok\n");
  EXPECT_EQ(lookup("members.dyndns.org", &a), -1);
  EXPECT_EQ(plat_resolve_error(), TRY_AGAIN);
  testing::internal::CaptureStderr();
  plat_herror("gethostbyname");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "gethostbyname: Host name lookup failure\n");
  EXPECT_EQ(sim_control_execute("dns other.example 192.0.2.1"), "ok\n");
  // A bare "dns" lists each entry as name and value, then ok.
  EXPECT_EQ(sim_control_execute("dns"), "members.dyndns.org fail\nother.example 192.0.2.1\nok\n");
  EXPECT_EQ(sim_control_execute("dns members.dyndns.org clear"), "ok\n");
  EXPECT_EQ(lookup("members.dyndns.org", &a), -1);
  EXPECT_EQ(plat_resolve_error(), HOST_NOT_FOUND);
  // An address outside 0-255 in any part, or a missing value, is answered with an error.
  EXPECT_EQ(sim_control_execute("dns x 300.1.1.1").rfind("error ", 0), 0u);
  EXPECT_EQ(sim_control_execute("dns x").rfind("error ", 0), 0u);
  // The count covers the four lookups made above, failed ones included.
  EXPECT_EQ(sim_dns_lookups(), 4);
  sim_dns_remove();
  EXPECT_EQ(lookup("other.example", &a), -1) << "no name service installed";
}

TEST_F(sim_dns_test, ConnectionsStayOnThisMachineAndAreLogged) {
  const int port = test_free_ports(1);
  ASSERT_NE(port, 0);
  const int l = ::socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(l, 2), 0);

  plat_connect_fail failed;
  // The fourth argument becomes the socket's 10-second receive time-out, as read back below.
  const int c = plat_connect_tcp(0x7F000001, static_cast<uint16_t>(port), 10, 10, &failed);
  ASSERT_GE(c, 0);
  EXPECT_EQ(failed, plat_connect_fail::none);
  struct timeval tv;
  socklen_t len = sizeof tv;
  ASSERT_EQ(::getsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, &len), 0);
  EXPECT_EQ(tv.tv_sec, 10);
  ::close(c);
  ::close(l);

  testing::internal::CaptureStderr();
  // Under the loopback policy, an address off this machine is refused before any connect, with
  // EACCES, a connect failure and one line on stderr.
  EXPECT_EQ(plat_connect_tcp(0xC0000201, 80, 10, 0, &failed), -1);  // 192.0.2.1
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(failed, plat_connect_fail::connect);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "plat_net: connection to 192.0.2.1:80 refused (nothing leaves this machine)\n");
  // The listener is closed by now, so the same loopback connect fails.
  EXPECT_EQ(plat_connect_tcp(0x7F000001, static_cast<uint16_t>(port), 10, 0, &failed), -1) << "nobody listens";
  EXPECT_EQ(failed, plat_connect_fail::connect);

  // The log has one line per attempt, in order: board time in seconds with three decimals, then
  // address:port, then made, refused or failed.
  const std::string log = test_sandbox::read_file(sb_.host("/sim/connections.log"));
  const std::string p = std::to_string(port);
  EXPECT_EQ(log, "1700000000.000 127.0.0.1:" + p + " made\n1700000000.000 192.0.2.1:80 refused\n" +
                     "1700000000.000 127.0.0.1:" + p + " failed\n");
}

}  // namespace
