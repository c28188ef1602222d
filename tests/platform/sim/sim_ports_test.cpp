// A refused port on the simulated board: the one line that says why and what
// to do, its wording for each cause, and that it comes once through the
// network seam however often the recorder retries, and once more for a base
// port moved onto refused ports.
#include "sim_ports.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "plat_fs.h"
#include "plat_net.h"
#include "test_net.h"

namespace {

struct advice_case {
  const char* what;
  sim_bind_refusal refusal;
  std::vector<std::string> says;      // each must stand in the line
  std::vector<std::string> not_says;  // none may
};

TEST(sim_ports_advice, NamesTheCauseAndTheWayOut) {
  const advice_case cases[] = {
      {"a user below the unprivileged start",
       {554, EACCES, "alice", false, 1024},
       {"port 554 is below 1024", "net.ipv4.ip_unprivileged_port_start", "runs as alice", "network side stays closed",
        "as root", "sudo sysctl -w net.ipv4.ip_unprivileged_port_start=554."},
       {"another program"}},
      {"the web server's port, first refused (the sysctl still covers the lowest base port)",
       {557, EACCES, "bob", false, 1024},
       {"port 557 is below 1024", "from 554 up", "ip_unprivileged_port_start=554."},
       {}},
      {"a port below the lowest base port",
       {80, EACCES, "bob", false, 1024},
       {"port 80 is below 1024", "ip_unprivileged_port_start=80."},
       {}},
      {"refused for another reason (root, or above the start)",
       {2000, EACCES, "root", true, 1024},
       {"binding port 2000 was refused", "network side stays closed"},
       {"sysctl", "another program"}},
      {"the start unknown", {554, EACCES, "carol", false, -1}, {"binding port 554 was refused"}, {"sysctl"}},
      {"a second recorder",
       {554, EADDRINUSE, "root", true, 1024},
       {"port 554 is taken by another program", "another recorder", "network side stays closed",
        "Transfer Protocol Settings", "Port (TCP)", "558"},
       {"sysctl"}},
  };
  for (const advice_case& c : cases) {
    const std::string line = sim_bind_advice(c.refusal);
    EXPECT_EQ(line.find('\n'), std::string::npos) << c.what << ": one line";
    EXPECT_EQ(line.rfind("simulated board: ", 0), 0u) << c.what << ": " << line;
    for (const std::string& s : c.says) EXPECT_NE(line.find(s), std::string::npos) << c.what << ": " << line;
    for (const std::string& s : c.not_says) EXPECT_EQ(line.find(s), std::string::npos) << c.what << ": " << line;
  }
}

sockaddr_in ports_test_loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

size_t ports_test_count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class sim_ports_seam : public ::testing::Test {
 protected:
  void SetUp() override { sim_ports_install(); }
  void TearDown() override { plat_net_set_bind_explainer(nullptr); }
};

TEST_F(sim_ports_seam, TakenPortsAreExplainedOncePerBasePort) {
  // Another program holds two recorders' ports: two sets of four on the
  // base-port grid (554, 558, ...).  This one asks for the first set three
  // times over (its retries), then for the second set (its base port moved
  // there), then for the first again.
  const int free = test_free_ports(11);
  ASSERT_NE(free, 0);
  const int base = free + (4 - (free - 554) % 4) % 4;  // the first grid base among them
  plat_fd holders[8];
  for (int i = 0; i < 8; ++i) {
    holders[i] = plat_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in a = ports_test_loopback(base + i);
    ASSERT_EQ(plat_bind(holders[i].get(), &a), 0);
    ASSERT_EQ(::listen(holders[i].get(), 1), 0);
  }
  std::vector<int> errs;
  auto ask = [&](int from) {
    testing::internal::CaptureStderr();
    for (int i = 0; i < 4; ++i) {
      plat_fd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      const sockaddr_in a = ports_test_loopback(from + (i + 3) % 4);  // the web server's port first, as at boot
      EXPECT_EQ(plat_bind(s.get(), &a), -1);
      errs.push_back(errno);  // kept for the caller's perror
    }
    return testing::internal::GetCapturedStderr();
  };

  std::string first;
  for (int round = 0; round < 3; ++round) first += ask(base);
  EXPECT_EQ(ports_test_count(first, "simulated board: "), 1u) << first;
  EXPECT_NE(first.find("port " + std::to_string(base + 3) + " is taken by another program"), std::string::npos)
      << first;

  const std::string moved = ask(base + 4) + ask(base + 4);
  EXPECT_EQ(ports_test_count(moved, "simulated board: "), 1u) << moved;
  EXPECT_NE(moved.find("port " + std::to_string(base + 7) + " is taken by another program"), std::string::npos)
      << moved;

  const std::string back = ask(base);
  EXPECT_EQ(back, "");
  for (int e : errs) EXPECT_EQ(e, EADDRINUSE);
}

TEST_F(sim_ports_seam, AUserWhoMayNotBindLowPortsIsToldWhatToDo) {
  std::ifstream f("/proc/sys/net/ipv4/ip_unprivileged_port_start");
  int start = 0;
  const int port = 554;  // the factory base port
  if (::geteuid() != 0 || !(f >> start) || start <= port)
    GTEST_SKIP() << "needs root, to act as another user, and a machine where port 554 is root's";
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child: nobody, as a user without root's right to low ports.
    ::dup2(out[1], STDERR_FILENO);
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(2);
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = ports_test_loopback(port);
    const int rc = plat_bind(s, &a);
    ::_exit(rc == -1 && errno == EACCES ? 0 : 1);
  }
  ::close(out[1]);
  std::string err;
  char buf[512];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) err.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the bind was not refused with EACCES: " << err;
  EXPECT_NE(err.find("port " + std::to_string(port) + " is below " + std::to_string(start)), std::string::npos) << err;
  EXPECT_NE(err.find("sudo sysctl -w net.ipv4.ip_unprivileged_port_start=" + std::to_string(port)), std::string::npos)
      << err;
}

}  // namespace
