// The link set-up with the real programs: busybox's ifconfig, route, udhcpc,
// pidof and kill against a real DHCP server (dnsmasq), over a veth pair.
// Everything runs in network, process and mount namespaces of the test's own
// making (unshare), so the machine's own network, name servers and processes
// are never touched; where namespaces cannot be made the test is skipped
// with the reason.
//
// NetRealTools.DhcpAndStaticInNamespaces makes the namespaces and runs this
// program again inside them (tests/dvrcore/net/ns_init.py is the first
// process there), with only NetRealToolsInside.DISABLED_DhcpAndStatic.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mid_util_halt.h"
#include "net_connect.h"
#include "net_fixture.h"
#include "plat_fs.h"
#include "sim_net.h"
#include "test_target.h"
#include "test_wait.h"

namespace {

constexpr const char* kInsideVarNetRealTools = "DVR_NET_NAMESPACES";

std::string read_link(const char* path) {
  char buf[256];
  const ssize_t n = ::readlink(path, buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string script_net_real_tools(const char* name) {
  return std::string(DVR_SOURCE_DIR) + "/tests/dvrcore/net/" + name;
}

std::vector<std::string> base_argv() { return {"unshare", "--net", "--pid", "--mount", "--fork", "--mount-proc"}; }

TEST(NetRealTools, DhcpAndStaticInNamespaces) {
  if (test_emulated()) GTEST_SKIP() << "runs in the host builds only (the programs it drives are the host's)";
  if (::geteuid() != 0) GTEST_SKIP() << "making network namespaces needs root";
  for (const char* tool : {"unshare", "ip", "busybox", "dnsmasq", "python3"}) DVR_REQUIRE_HOST_TOOL(tool);
  std::vector<std::string> probe = base_argv();
  probe.push_back("true");
  if (test_run(probe) != 0) GTEST_SKIP() << "network, process and mount namespaces cannot be made here";

  std::vector<std::string> argv = base_argv();
  const std::vector<std::string> inside = {"python3",
                                           script_net_real_tools("ns_init.py"),
                                           read_link("/proc/self/ns/net"),
                                           read_link("/proc/self/ns/mnt"),
                                           read_link("/proc/self/exe"),
                                           "--gtest_filter=NetRealToolsInside.*",
                                           "--gtest_also_run_disabled_tests"};
  argv.insert(argv.end(), inside.begin(), inside.end());
  ::setenv(kInsideVarNetRealTools, "1", 1);
  std::string out;
  const int rc = test_run(argv, &out);
  ::unsetenv(kInsideVarNetRealTools);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

// Inside the namespaces only: the first process is ns_init.py, this program
// its child, and the variable set by the test above.
bool inside_namespaces() {
  const char* v = std::getenv(kInsideVarNetRealTools);
  if (!v || std::string(v) != "1" || ::getppid() != 1) return false;
  std::ifstream cmd("/proc/1/cmdline");
  std::string text((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
  return text.find("ns_init.py") != std::string::npos;
}

class NetRealToolsInside : public net_test {
 protected:
  void SetUp() override {
    net_test::SetUp();
    folder_ = sb_.host("/sim/peer");
    plat_mkdirs("/sim/peer", 0755);
  }
  void TearDown() override {
    // The runner collects the peer's exit.
    if (peer_ > 0 && ::kill(peer_, SIGTERM) == 0) {
      const std::string proc = "/proc/" + std::to_string(peer_);
      eventually([&] { return ::access(proc.c_str(), F_OK) != 0; });
    }
    net_test::TearDown();
  }
  // The far end in a network namespace of its own, with dnsmasq serving
  // DHCP on peer0, and eth0 here.
  void start_peer() {
    peer_ =
        plat_exec_runner(false).spawn({"unshare", "--net", "python3", script_net_real_tools("ns_peer.py"), folder_});
    ASSERT_GT(peer_, 0);
    const std::string own = read_link("/proc/self/ns/net");
    const std::string link = "/proc/" + std::to_string(peer_) + "/ns/net";
    ASSERT_TRUE(eventually([&] { return read_link(link.c_str()) != own && !read_link(link.c_str()).empty(); }));
    ASSERT_EQ(test_run({"ip", "link", "add", "eth0", "type", "veth", "peer", "name", "peer0", "netns",
                        std::to_string(peer_)}),
              0);
    ASSERT_TRUE(eventually([&] { return !test_sandbox::read_file(folder_ + "/dnsmasq.pid").empty(); }));
    dnsmasq_ = std::atoi(test_sandbox::read_file(folder_ + "/dnsmasq.pid").c_str());
  }
  template <class F>
  static bool eventually(F done) {
    return test_eventually(done, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(60)),
                           std::chrono::milliseconds(20));
  }
  static std::string ip(const plat_argv& args) {
    plat_argv argv = {"ip"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    test_run(argv, &out);
    return out;
  }
  // The address of the lease in dnsmasq's lease file (third field).
  std::string leased() {
    std::vector<std::string> lines = test_lines(test_sandbox::read_file(folder_ + "/leases"));
    if (lines.size() != 1) return "";
    std::vector<std::string> f;
    for (size_t at = 0, sp; at <= lines[0].size(); at = sp + 1) {
      sp = lines[0].find(' ', at);
      if (sp == std::string::npos) sp = lines[0].size();
      f.push_back(lines[0].substr(at, sp - at));
    }
    return f.size() > 2 ? f[2] : "";
  }
  int log_count(const std::string& text) {
    int n = 0;
    for (const std::string& t : log_texts()) n += t == text;
    return n;
  }

  std::string folder_;
  pid_t peer_ = -1;
  pid_t dnsmasq_ = -1;
};

TEST_F(NetRealToolsInside, DISABLED_DhcpAndStatic) {
  if (!inside_namespaces()) GTEST_SKIP() << "runs only inside the namespaces NetRealTools makes";
  ASSERT_EQ(sim_net_use_real_tools(sb_.runner()), 0);
  start_peer();
  if (HasFatalFailure()) return;

  // Static address and default route.
  set_static("192.0.2.56", "192.0.2.1", "255.255.255.0");
  net_watch_state st;
  request_reconnect_network();
  net_watch_begin(&st);
  net_watch_pass(&st);
  EXPECT_EQ(is_network_up(), 1);
  EXPECT_NE(ip({"-4", "addr", "show", "eth0"}).find("inet 192.0.2.56/24 brd 192.0.2.255 "), std::string::npos)
      << ip({"-4", "addr", "show", "eth0"});
  EXPECT_NE(ip({"route"}).find("default via 192.0.2.1 dev eth0"), std::string::npos) << ip({"route"});
  EXPECT_EQ(check_network_link(NET_MODE_STATIC), 0);

  // DHCP: the lease's address and default route, as dnsmasq handed them out.
  set_mode(NET_MODE_DHCP);
  request_reconnect_network();
  net_watch_pass(&st);
  ASSERT_EQ(is_network_up(), 1) << "commands:\n" << testing::PrintToString(commands());
  const std::string lease = leased();
  ASSERT_FALSE(lease.empty());
  EXPECT_NE(ip({"-4", "addr", "show", "eth0"}).find("inet " + lease + "/24 "), std::string::npos)
      << ip({"-4", "addr", "show", "eth0"});
  EXPECT_NE(ip({"route"}).find("default via 192.0.2.1 dev eth0"), std::string::npos) << ip({"route"});
  EXPECT_EQ(get_current_ip(), net_addr_value(lease.c_str()));
  EXPECT_EQ(get_current_gateway(), net_addr_value("192.0.2.1"));
  EXPECT_EQ(log_count("reconnect_dhcp " + lease), 1);
  EXPECT_EQ(dyn_connections(), std::vector<uintptr_t>({1}));
  EXPECT_EQ(check_network_link(NET_MODE_DHCP), 0) << "udhcpc stays to renew the lease";

  // Server gone and the client killed: the watch notices and keeps trying,
  // each attempt ending on its own.
  ASSERT_EQ(::kill(dnsmasq_, SIGTERM), 0);
  kill_process("udhcpc");
  std::mutex lock;
  std::condition_variable cv;
  int failures = 0;
  bool done = false;
  std::thread passes([&] {
    for (int pass = 0; pass < 60; ++pass) {
      net_watch_pass(&st);
      std::lock_guard<std::mutex> g(lock);
      failures = 0;
      for (const std::string& c : commands()) failures += c == "udhcpc -n -s /etc/simple.script";
      if (failures >= 3) break;  // the successful attempt and two failed ones
    }
    std::lock_guard<std::mutex> g(lock);
    done = true;
    cv.notify_all();
  });
  {
    std::unique_lock<std::mutex> lk(lock);
    if (!cv.wait_for(lk, std::chrono::seconds(120), [&] { return done; })) {
      ADD_FAILURE() << "a DHCP attempt did not end";
      lk.unlock();
      kill_process("udhcpc");
      lk.lock();
      cv.wait(lk, [&] { return done; });
    }
  }
  passes.join();
  EXPECT_GE(failures, 3);
  EXPECT_EQ(log_count("2:Can't read udhcpc's pid."), 1);
  EXPECT_EQ(log_count("disconnect_dhcp"), 1);  // the lost client only
  EXPECT_EQ(dyn_connections(), std::vector<uintptr_t>({0, 0}));
  EXPECT_EQ(is_network_up(), 0);
  EXPECT_NE(ip({"link", "show", "eth0"}).find("eth0"), std::string::npos) << "the link stays";
}

}  // namespace
