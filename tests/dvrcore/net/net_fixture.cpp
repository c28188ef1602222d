/*
 * Implements net_test's set-up and helpers. SetUp starts a fake clock and the first disk, saves
 * the network mode section before changing its ADSL fields, resets the link state, and installs a
 * controller whose one control keeps the first parameter of each msg_net_dyn_connection in g_dyn.
 * TearDown undoes these. The helpers build ifconfig and route text, pick the quoted texts out of
 * the network log, and drain the controller's queue so dyn_connections sees every message posted
 * so far.
 */
#include "net_fixture.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "main_controller.h"
#include "main_controller_testing.h"
#include "main_sysstat.h"
#include "mid_util_first_hdd.h"
#include "net_connect.h"
#include "net_connect_testing.h"

namespace {
// Filled only by keep_message while messages are dispatched; emptied by SetUp and by
// dyn_connections.
std::vector<uintptr_t> g_dyn;

// Returns 1 for every message and records only the dyn-connection ones.
int keep_message(dvr_message* m) {
  if (m->id == msg_net_dyn_connection) g_dyn.push_back(m->p1);
  return 1;
}
const control_desc s_keeper = {"network", 0, nullptr, keep_message};
const control_desc* keeper() { return &s_keeper; }
const control_getter kTable[] = {keeper, nullptr};

void set_address(int32_t out[4], const char* text) {
  struct in_addr a;
  ASSERT_EQ(::inet_pton(AF_INET, text, &a), 1) << text;
  const uint32_t v = ntohl(a.s_addr);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<int32_t>(v >> (24 - 8 * i) & 0xFF);
}
}  // namespace

void net_test::SetUp() {
  clock_ = &sb_.fake_clock(1'700'000'000);  // 2023-11-14 22:13:20 UTC
  first_hdd_init();
  // Copies the whole mode section first, so TearDown also undoes set_mode and set_static calls
  // made by a test.
  saved_mode_ = getconf_network_ptr()->m_mode;
  conf_set_text(getconf_network_ptr()->m_mode.adsl_id, "user@isp.example");
  conf_set_text(getconf_network_ptr()->m_mode.adsl_passwd, "secret");
  net_connect_reset();
  setstat_net_connecting(0);
  setstat_net_reconfig(0);
  g_dyn.clear();
  // The reset comes before the table is installed, and the table before controller_init.
  controller_reset();
  controller_set_control_table(kTable);
  controller_init();  // this thread is the controller thread: posts never block
}

void net_test::TearDown() {
  controller_reset();
  controller_set_control_table(nullptr);
  getconf_network_ptr()->m_mode = saved_mode_;
  net_connect_reset();
  setstat_net_connecting(0);
  setstat_net_reconfig(0);
}

void net_test::set_mode(int mode) { getconf_network_ptr()->m_mode.mode = mode; }

void net_test::set_static(const char* ip, const char* gateway, const char* netmask) {
  net_mode_conf& m = getconf_network_ptr()->m_mode;
  set_address(m.ip, ip);
  set_address(m.gateway, gateway);
  set_address(m.subnet, netmask);
}

void net_test::write_board(const std::string& board_path, const std::string& text) {
  test_sandbox::write_file(sb_.host(board_path), text);
}

std::string net_test::read_board(const std::string& board_path) {
  return test_sandbox::read_file(sb_.host(board_path));
}

std::vector<std::string> net_test::commands(bool clear) {
  // Copied before any clear, so the caller still gets the lines that are being forgotten.
  std::vector<std::string> c = sb_.runner().log();
  if (clear) sb_.runner().clear();
  return c;
}

std::vector<std::string> net_test::log_texts() {
  std::vector<std::string> texts;
  for (const std::string& line : test_lines(read_board("/mnt/hda1/log/network.log"))) {
    const size_t open = line.find(", \"");
    // Text between ", \"" and the final quote: for x, "abc" open is 1 and size 8, giving substr(4,
    // 3) = "abc". A line with no such quote gets a "?" prefix instead.
    texts.push_back(open == std::string::npos || line.back() != '"' ? "?" + line
                                                                    : line.substr(open + 3, line.size() - open - 4));
  }
  return texts;
}

std::vector<uintptr_t> net_test::dyn_connections() {
  // Dispatches until controller_dispatch_one stops returning 0, so every queued message reaches
  // keep_message before g_dyn is read.
  while (controller_dispatch_one(0) == 0) {
  }
  std::vector<uintptr_t> d = g_dyn;
  g_dyn.clear();
  return d;
}

std::string net_test::ifconfig_eth0(const char* ip, const char* mask) {
  char line[128];
  std::snprintf(line, sizeof line, "          inet addr:%s  Bcast:192.0.2.255  Mask:%s\n", ip, mask);
  return std::string("eth0      Link encap:Ethernet  HWaddr 00:0E:53:11:22:33  \n") + line +
         "          UP BROADCAST RUNNING MULTICAST  MTU:1500  Metric:1\n\n";
}

std::string net_test::ifconfig_ppp0(const char* ip, const char* peer, const char* mask) {
  char line[128];
  std::snprintf(line, sizeof line, "          inet addr:%s  P-t-P:%s  Mask:%s\n", ip, peer, mask);
  return std::string("ppp0      Link encap:Point-to-Point Protocol  \n") + line +
         "          UP POINTOPOINT RUNNING NOARP MULTICAST  MTU:1492  Metric:1\n\n";
}

std::string net_test::route_file(const char* gateway) {
  std::string s = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
  if (gateway) {
    struct in_addr a;
    ::inet_pton(AF_INET, gateway, &a);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&a.s_addr);
    char line[128];
    // The kernel prints the network-order word as a little-endian number.
    std::snprintf(line, sizeof line, "eth0\t00000000\t%02X%02X%02X%02X\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", b[3], b[2],
                  b[1], b[0]);
    s += line;
  }
  // Always appended after the optional default route, so a null gateway leaves the header and this
  // line only.
  s += "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
  return s;
}
