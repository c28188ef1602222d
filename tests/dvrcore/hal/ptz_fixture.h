// Shared set-up of the system keyboard and PTZ control tests: a sandbox, a
// fake clock whose sleeps return at once, the simulated RS-485 line (port
// opened), a simulated microcontroller (injected keys), a controller whose one
// control notes every message, a keyboard configured at address 1 (9600 8N1,
// half duplex) and cameras 1 to 16 at addresses 1 to 16 without protocol, and
// a status record of a started recorder in live view.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "main_controller.h"
#include "main_sysconf.h"
#include "plat_clock.h"
#include "sim_micom.h"
#include "sim_ptz.h"
#include "test_rs485_client.h"
#include "test_sandbox.h"

class ptz_test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Sets camera `ch` (0-based) to protocol/address, with line settings
  // indexes (baud 0..6, data 0..1, stop 0..1, parity).
  static void camera(int ch, int protocol, int address, int baud = 4, int data = 1, int stop = 0, int parity = 0);

  // What happened on the line since the last call, one string per entry:
  // "line <baud> <data> <stop> <parity> <mode>" for a settings request (the
  // mode word that follows it is folded in), and the client's names of the
  // bytes sent (test_rs485_client.h) for a write, "bytes <hex>" for writes
  // that are no maker frame.
  std::vector<std::string> line_events();
  // The bytes sent since the last line_events/take_sent call, in order.
  rs485_bytes take_sent();

  // Messages the controller dispatched since the last call: "<name> <p1>
  // <p2> <p3>".
  std::vector<std::string> messages();
  // Key codes injected into the microcontroller (0xFF frames) since the last
  // call.
  std::vector<int> injected();

  test_sandbox sb_;
  plat_fake_clock* clock_ = nullptr;
  std::shared_ptr<sim_ptz> line_;
  std::shared_ptr<sim_micom> micom_;
  sysconf_record saved_conf_;
  size_t micom_seen_ = 0;
};
