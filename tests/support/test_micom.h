// Shared set-up of the microcontroller tests: a sandbox, a fake clock whose
// sleeps return at once (the frame pauses show up as clock steps in the
// device's log), and a simulated microcontroller on /dev/micom.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plat_clock.h"
#include "sim_micom.h"
#include "test_dump.h"
#include "test_sandbox.h"

class micom_test : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = &sb_.fake_clock();
    micom_ = sim_micom_install();
    micom_->set_report_period_ms(0);
  }

  // Frame bytes expected: `len` bytes of 0 with the listed bytes set.
  static std::vector<uint8_t> bytes(std::initializer_list<std::pair<int, int>> set, int len = 26) {
    std::vector<uint8_t> b(static_cast<size_t>(len), 0);
    for (const auto& p : set) b.at(static_cast<size_t>(p.first)) = static_cast<uint8_t>(p.second);
    return b;
  }

  static std::string hex(const std::vector<uint8_t>& b) {
    // Each byte followed by a blank.
    return b.empty() ? "" : test_hex(b, " ") + " ";
  }

  test_sandbox sb_;
  plat_fake_clock* clock_ = nullptr;
  std::shared_ptr<sim_micom> micom_;
};
