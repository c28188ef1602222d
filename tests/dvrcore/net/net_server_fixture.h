// Shared set-up of the server tests: a sandbox with a first disk, the fake
// clock, free ports on 127.0.0.1 for the three listeners (and the web port),
// the network section of the configuration restored after each test, the
// least forms of the protocol units emptied, and a controller whose only
// control keeps what is posted to it.  start_server runs the server thread as
// the network start-up does.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "main_controller.h"
#include "main_sysconf.h"
#include "plat_clock.h"
#include "test_sandbox.h"
#include "test_tools.h"

class server_test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts dvr_server_main on its own thread, waits until its session thread
  // runs, then (manual clock) lets its build wait pass; with `serving` waits
  // until it serves.
  void start_server(bool serving = true);
  // Manual clock: waits until the server sleeps in its build wait and moves
  // the clock past it.
  void pass_build_wait();
  // Waits until the server has built its listeners `builds` times and serves.
  bool wait_serving(int builds);

  // Waits (real time, at most timeout_ms) until `pred` holds.
  template <class P>
  static bool wait_until(P pred, int timeout_ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return pred();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Messages posted to the controller since the last call.
  std::vector<dvr_message> posted();

  test_sandbox sb_;
  plat_fake_clock* clock_ = nullptr;
  test_local_zone zone_{"UTC0"};
  int port_ = 0;  // P: RTSP P, user P+1, RTP over TCP P+2, web P+3
  network_conf saved_;
};
