// The simulated board's network link and its program stand-ins.
#include "sim_net.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "plat_cmd.h"
#include "sim_control.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

// Exercises the simulated network through the same command lines the board runs, using a sandboxed
// board file tree and a fake clock. SetUp installs the simulation into the sandbox's runner, so
// commands given to plat_run or plat_spawn reach the simulated udhcpc, ifconfig, route, pppd,
// pidof and kill. Results are checked both as command output and as files under the sandbox, such
// as /proc/net/route. Timed behaviour follows the fake clock, which a test advances by hand, and
// takes effect once update is called.
class sim_net_test : public ::testing::Test {
 protected:
  // The clock pointer is kept so tests can advance the sandbox's fake clock; install comes before
  // any command so the simulated programs are there to answer them.
  void SetUp() override {
    clock_ = &sb_.fake_clock();
    net_.install(sb_.runner());
  }
  // Runs a command through the platform runner and returns its captured output; the exit status is
  // written only when the caller passes a place for it.
  std::string run(const plat_argv& argv, int* status = nullptr) {
    std::string out;
    const int rc = plat_run(argv, &out);
    if (status) *status = rc;
    return out;
  }
  // Maps a board path to its place in the sandbox and returns that file's contents.
  std::string board(const char* path) { return test_sandbox::read_file(sb_.host(path)); }

  test_sandbox sb_;
  plat_fake_clock* clock_ = nullptr;
  sim_net net_;
};

TEST_F(sim_net_test, LeaseShowsInIfconfigRouteAndTheRoutingTable) {
  // The layout check below runs python3 on the host.
  DVR_REQUIRE_HOST_TOOL("python3");
  int rc = -1;
  run({"udhcpc", "-n", "-s", "/etc/simple.script"}, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_NE(run({"ifconfig", "eth0"}).find("inet addr:192.168.1.100  Bcast:192.168.1.255  Mask:255.255.255.0\n"),
            std::string::npos);
  EXPECT_EQ(run({"route"}),
            "Kernel IP routing table\n"
            "Destination     Gateway         Genmask         Flags Metric Ref    Use Iface\n"
            "default         192.168.1.1     0.0.0.0         UG    0      0        0 eth0\n"
            "192.168.1.0     *               255.255.255.0   U     0      0        0 eth0\n");
  // The routing table in the kernel's layout: the header of this machine's
  // own file, and each address word read back by an outside reader.
  const std::string route = board("/proc/net/route");
  // Only a host with its own /proc/net/route can supply the reference header; elsewhere the header
  // check is skipped.
  std::ifstream own("/proc/net/route");
  std::string own_head;
  if (std::getline(own, own_head)) {
    EXPECT_EQ(route.substr(0, route.find('\n')), own_head);
  }
  // Each address word in the file is little-endian hex, so packing it with '<I' and passing it to
  // inet_ntoa gives the dotted form; the default route's gateway word, for example, reads back as
  // 192.168.1.1. The last field printed is the line length, which is 127 for both lines because
  // every route line is padded to one width.
  const std::string py =
      "import socket,struct,sys\n"
      "for l in open(sys.argv[1]).read().splitlines()[1:]:\n"
      "  f=l.split()\n"
      "  w=lambda h: socket.inet_ntoa(struct.pack('<I',int(h,16)))\n"
      "  print(f[0],w(f[1]),w(f[2]),f[3],w(f[7]),len(l))\n";
  std::string out;
  ASSERT_EQ(test_run({"python3", "-c", py, sb_.host("/proc/net/route")}, &out), 0);
  // Flags 0003 is up plus gateway and 0001 is up alone, matching UG and U in the route output.
  EXPECT_EQ(out,
            "eth0 0.0.0.0 192.168.1.1 0003 0.0.0.0 127\n"
            "eth0 192.168.1.0 0.0.0.0 0001 255.255.255.0 127\n");
  // The client stays behind as one simulated process after taking the lease.
  EXPECT_EQ(net_.process_count("udhcpc"), 1);
}

TEST_F(sim_net_test, DhcpServerModes) {
  int rc = -1;
  // A failing server leaves eth0 without an address and leaves no client process behind.
  net_.set_dhcp_fail();
  run({"udhcpc", "-n", "-s", "/etc/simple.script"}, &rc);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(net_.address("eth0"), 0u);
  EXPECT_EQ(net_.process_count("udhcpc"), 0);

  net_.set_dhcp_lease(0xC0000238, 0xC0000201, 0xFFFFFF00);  // 192.0.2.56 via 192.0.2.1
  // Without a router the address still applies but no default route is added, so no line in the
  // route file starts with eth0 and a zero destination.
  net_.set_dhcp_norouter();
  run({"udhcpc", "-n", "-s", "/etc/simple.script"}, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(net_.address("eth0"), 0xC0000238u);
  EXPECT_EQ(net_.default_gateway(), 0u);
  EXPECT_EQ(board("/proc/net/route").find("eth0\t00000000"), std::string::npos);

  net_.set_dhcp_lease(0xC0000238, 0xC0000201, 0xFFFFFF00);
  // With a lease on offer, pulling the cable alone makes the client fail, and the driver's status
  // file reports link 0.
  net_.set_link(false);
  run({"udhcpc", "-n", "-s", "/etc/simple.script"}, &rc);
  EXPECT_EQ(rc, 1) << "no answer without the cable";
  EXPECT_EQ(board("/proc/eth/rtl8139"), "eth0 link 0\n");
}

TEST_F(sim_net_test, StaticAddressAndDefaultRoute) {
  int rc = -1;
  // A gateway must lie in a subnet already on an interface, so before eth0 has an address the
  // route is refused.
  run({"route", "add", "default", "gw", "192.0.2.1"}, &rc);
  EXPECT_EQ(rc, 1) << "no route to a gateway outside every subnet";
  run({"ifconfig", "eth0", "192.0.2.56", "netmask", "255.255.255.0", "broadcast", "192.0.2.255"}, &rc);
  ASSERT_EQ(rc, 0);
  run({"route", "add", "default", "gw", "192.0.2.1"}, &rc);
  EXPECT_EQ(rc, 0);
  // A second identical default route is refused, and a delete must name the current gateway.
  run({"route", "add", "default", "gw", "192.0.2.1"}, &rc);
  EXPECT_EQ(rc, 1) << "exists";
  run({"route", "del", "default", "gw", "192.0.2.9"}, &rc);
  EXPECT_EQ(rc, 1) << "not this gateway";
  EXPECT_EQ(net_.default_gateway(), 0xC0000201u);
  // Clearing the address also removes the default route that depended on it.
  run({"ifconfig", "eth0", "0.0.0.0"}, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(net_.default_gateway(), 0u) << "the route goes with the address";
  EXPECT_EQ(run({"ifconfig", "eth0"}).find("inet addr:"), std::string::npos);
  // ppp0 has no session here, so ifconfig reports an error for it.
  run({"ifconfig", "ppp0"}, &rc);
  EXPECT_EQ(rc, 1);
}

TEST_F(sim_net_test, PppoePeerAnswersAfterItsDelay) {
  // The peer answers 4 seconds after pppd starts: at 3999 ms the session list holds only its
  // header, and the final millisecond plus an update brings the session.
  net_.set_pppoe_after(4);
  EXPECT_EQ(plat_spawn({"pppd", "file", "/etc/ppp/options.pppoe"}), 1);
  clock_->advance_ms(3999);
  net_.update();
  EXPECT_EQ(board("/proc/net/pppoe"), "Id       Address              Device\n");
  clock_->advance_ms(1);
  net_.update();
  EXPECT_EQ(board("/proc/net/pppoe"), "Id       Address              Device\n00000A3C 00:1B:2C:3D:4E:5F     eth0\n");
  EXPECT_NE(run({"ifconfig", "ppp0"}).find("inet addr:10.64.64.10  P-t-P:10.64.64.1  Mask:255.255.255.255\n"),
            std::string::npos);
  EXPECT_EQ(net_.default_gateway(), 0x0A404001u);

  // The peer ends the session: pppd ends with it.
  EXPECT_TRUE(net_.pppoe_drop());
  // A second drop fails because the session is already gone; the first drop also removed pppd, the
  // session line and the default route.
  EXPECT_FALSE(net_.pppoe_drop());
  EXPECT_EQ(net_.process_count("pppd"), 0);
  EXPECT_EQ(board("/proc/net/pppoe"), "Id       Address              Device\n");
  EXPECT_EQ(net_.default_gateway(), 0u);

  // With a peer that never answers, even an hour of fake time leaves ppp0 without an address, and
  // ppp-off still ends the waiting pppd.
  net_.set_pppoe_never();
  EXPECT_GE(plat_spawn({"pppd", "file", "/etc/ppp/options.pppoe"}), 0);
  clock_->advance_ms(3600 * 1000);
  net_.update();
  EXPECT_EQ(net_.address("ppp0"), 0u);
  int rc = -1;
  run({"ppp-off"}, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(net_.process_count("pppd"), 0);
}

TEST_F(sim_net_test, PidofAndKillKnowOnlyTheSimulatedProcesses) {
  int rc = -1;
  // Before any client runs, pidof finds none and returns 1.
  run({"pidof", "udhcpc"}, &rc);
  EXPECT_EQ(rc, 1);
  run({"udhcpc", "-n", "-s", "/etc/simple.script"});
  run({"udhcpc", "-n", "-s", "/etc/simple.script"});
  const std::string pids = run({"pidof", "udhcpc"}, &rc);
  EXPECT_EQ(rc, 0);
  // Pids are handed out from 4100 upward, and pidof lists the newest first.
  EXPECT_EQ(pids, "4101 4100\n");
  // kill acts only on simulated pids, so both the test's own pid and pid 1 are refused.
  run({"kill", "-9", std::to_string(::getpid())}, &rc);
  EXPECT_EQ(rc, 1) << "a process of the machine is never signalled";
  run({"kill", "-9", "1"}, &rc);
  EXPECT_EQ(rc, 1);
  // Killing 4100 leaves just the second client.
  run({"kill", "-9", "4100"}, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(run({"pidof", "udhcpc"}), "4101\n");
  EXPECT_EQ(run({"pidof", "webs"}, &rc), "");
  EXPECT_EQ(rc, 1);
}

TEST_F(sim_net_test, ControlCommands) {
  // Installing this way also hooks the text control commands, which answer ok, an error line, or
  // status lines.
  ASSERT_EQ(sim_net_install(sb_.runner()), 0);
  EXPECT_EQ(sim_control_execute("link down"), "ok\n");
  EXPECT_EQ(test_sandbox::read_file(sb_.host("/proc/eth/rtl8139")), "eth0 link 0\n");
  EXPECT_EQ(sim_control_execute("link up"), "ok\n");
  EXPECT_EQ(sim_control_execute("dhcp 192.0.2.56 192.0.2.1 255.255.255.0"), "ok\n");
  // dhcp takes exactly three addresses, or one of the words fail or norouter.
  EXPECT_EQ(sim_control_execute("dhcp 192.0.2.56 192.0.2.1"), "error usage: dhcp <addr> <gw> <mask>|fail|norouter\n");
  EXPECT_EQ(sim_control_execute("pppoe after 2"), "ok\n");
  EXPECT_EQ(sim_control_execute("pppoe drop"), "error no session\n");
  EXPECT_EQ(sim_control_execute("pppoe sometimes"), "error usage: pppoe after <n>|never|drop\n");
  // A bare link reports the current settings, one line each, in the same form as the commands that
  // set them.
  const std::string status = sim_control_execute("link");
  EXPECT_NE(status.find("link up\n"), std::string::npos) << status;
  EXPECT_NE(status.find("dhcp 192.0.2.56 192.0.2.1 255.255.255.0\n"), std::string::npos) << status;
  EXPECT_NE(status.find("pppoe after 2\n"), std::string::npos) << status;
  // After removal, network commands such as link up answer that there is no network.
  sim_net_remove();
  EXPECT_EQ(sim_control_execute("link up"), "error no network\n");
}

TEST_F(sim_net_test, EventScriptIsWrittenWhenMissingAndParses) {
  struct stat st;
  // The event script is present after SetUp, is executable, and is a shell script that sh -n
  // parses without errors.
  ASSERT_EQ(::stat(sb_.host("/etc/simple.script").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(board("/etc/simple.script").compare(0, 10, "#!/bin/sh\n"), 0);
  EXPECT_EQ(test_run({"sh", "-n", sb_.host("/etc/simple.script")}), 0);
  // An existing script belongs to the board and is left untouched when the script is written
  // again.
  test_sandbox::write_file(sb_.host("/etc/simple.script"), "#!/bin/sh\n# the board's own\n");
  EXPECT_EQ(sim_net_write_script(), 0);
  EXPECT_EQ(board("/etc/simple.script"), "#!/bin/sh\n# the board's own\n");
}

}  // namespace
