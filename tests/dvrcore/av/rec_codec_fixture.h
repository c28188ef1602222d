// Shared set-up of the recorder's settings tests, run on the test thread
// without the recorder thread: a sandbox on a fake clock, the codec driver
// over the simulated chip, the simulated microcontroller and commdev (the
// record indicator), and a controller queue whose messages a control keeps.
// The settings: cameras 1-4 have video (camera 1 also audio), record at
// rate index 4 with quality 1 and record events at index 2 with quality 0,
// in CIF.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "main_controller.h"
#include "sim_at2041.h"
#include "sim_commdev.h"
#include "sim_micom.h"
#include "test_sandbox.h"

// A control that keeps every message the controller dispatches to it.
const control_desc* rec_test_seen_control();
std::vector<dvr_message>& rec_test_seen();

class rec_codec_test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Reconfigures with `m` and describes what happened: the chip's commands,
  // the sequence, the encoded channels and the saved rate of `ch`.
  std::string step(const char* name, const uint32_t* m, int ch);
  // Messages the controller dispatched since the last call.
  static std::vector<dvr_message> drain();

  test_sandbox sb_;
  std::shared_ptr<sim_at2041> chip_;
  std::shared_ptr<sim_micom> micom_;
  std::shared_ptr<sim_commdev> commdev_;
};
