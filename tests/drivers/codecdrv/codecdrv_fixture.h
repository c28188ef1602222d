// Shared set-up of the codec driver tests: a sandbox, the driver loaded over
// two simulated chips, "/dev/at2041" open on chip 0.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "at2041_multi.h"
#include "kshim.h"
#include "sim_at2041.h"
#include "test_sandbox.h"

class codecdrv_test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // ioctl with a pointer to one word; the call's result (0 or -1 with errno).
  int ioc(unsigned long code, uint16_t* word);
  int ioc_value(unsigned long code, unsigned long value);
  // Queues the words with code 2 and sends them with code 17.
  void send(const std::vector<uint16_t>& words);
  // Resets the chips, uploads a small boot image and runs the ready check;
  // the ready answer.
  uint16_t boot();
  // A copy of a chip record, taken with the chip's interrupt masked (the
  // handler writes the record on its own thread).
  static struct at2041 dev(int chip);
  // Runs f with both chips' interrupts masked.
  static void masked(const std::function<void()>& f);
  // Waits (up to 10 s) until the condition holds.
  static bool wait_for(const std::function<bool()>& cond, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Does the kernel log hold a line that contains `text`?
  static bool logged(const std::string& text);
  static int count_logged(const std::string& text);

  test_sandbox sb_;
  std::shared_ptr<sim_at2041> chip0_, chip1_;
  int fd_ = -1;
};
