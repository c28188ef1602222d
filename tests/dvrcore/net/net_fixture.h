// Shared set-up of the link set-up tests: a sandbox with a first disk, the
// fake clock (sleeps return at once) at a fixed UTC time, the recording
// command runner, the network section of the configuration restored after
// each test, and a controller whose only control keeps what the set-ups post.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "main_sysconf.h"
#include "test_sandbox.h"
#include "test_tools.h"

class net_test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // NET_MODE and the static address section.
  static void set_mode(int mode);
  static void set_static(const char* ip, const char* gateway, const char* netmask);

  // Sandbox files by board path.
  void write_board(const std::string& board_path, const std::string& text);
  std::string read_board(const std::string& board_path);

  // Commands run so far, as "a b c" lines; forgets them with clear.
  std::vector<std::string> commands(bool clear = false);
  // The quoted texts of the network log's lines, in order.
  std::vector<std::string> log_texts();
  // First parameters of the msg_net_dyn_connection messages posted since the
  // last call.
  std::vector<uintptr_t> dyn_connections();

  // ifconfig output of an interface in busybox's form.
  static std::string ifconfig_eth0(const char* ip, const char* mask);
  static std::string ifconfig_ppp0(const char* ip, const char* peer, const char* mask);
  // /proc/net/route with a default route through eth0 via `gateway` (0 = no
  // default route).
  static std::string route_file(const char* gateway);

  test_sandbox sb_;
  plat_fake_clock* clock_ = nullptr;
  test_local_zone zone_{"UTC0"};
  net_mode_conf saved_mode_;
};
