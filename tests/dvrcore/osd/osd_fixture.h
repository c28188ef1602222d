// A display chip on the simulated board for the on-screen display's tests:
// a fresh sandbox and fake clock, the chip in the mode asked for, and the
// display set up on it as at start.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plat_clock.h"
#include "sim_display.h"
#include "test_sandbox.h"

class osd_test : public ::testing::Test {
 protected:
  // Installs the chip in `mode` and runs the display set-up.
  void start(int width, int height, int standard, int monitor_out = 0, int clock_failed = 0, int bpp = 24);
  // Saves the OSD (or another area) and answers png_probe.py's questions.
  std::vector<std::string> probe(const std::vector<std::string>& questions, int area = 0,
                                 std::string* screen_answer = nullptr);
  std::string png_path(const std::string& name) const { return sb_.root() + "/" + name; }

  test_sandbox sb_;
  plat_fake_clock* clock_ = &sb_.fake_clock();
  std::shared_ptr<sim_display> chip_;
};
