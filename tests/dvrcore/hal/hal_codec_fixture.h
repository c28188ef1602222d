// Shared set-up of the codec interface tests: a sandbox with its boot image,
// a fake clock whose sleeps return at once, and the codec driver loaded over
// two simulated chips on "/dev/at2041".
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plat_clock.h"
#include "sim_at2041.h"
#include "sim_micom.h"
#include "test_sandbox.h"
#include "test_wait.h"

class hal_codec_test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Boots chip 0 as the recorder does at start-up and forgets what the chip
  // logged so far.
  void boot(int video_std = 0);
  // The commands chip 0 received, one a line ("c041 0000 0080 0080").
  std::string command_lines();
  // A golden file of tests/dvrcore/hal/golden, '#' lines left out.
  static std::string golden(const std::string& name);
  // Expects `actual` to be the golden file's text.  With DVR_UPDATE_GOLDEN=1
  // in the environment the file is written instead (its '#' lines are kept
  // at the top).
  static void expect_golden(const std::string& actual, const std::string& name);
  // Waits (real time, generously) until `done` holds.
  template <class F>
  static bool eventually(F done, int seconds = 60);

  test_sandbox sb_;
  plat_fake_clock* clock_ = nullptr;
  std::shared_ptr<sim_at2041> chip_;
  std::shared_ptr<sim_micom> micom_;  // on /dev/micom; steers the chip's inputs
};

template <class F>
bool hal_codec_test::eventually(F done, int seconds) {
  return test_eventually(done, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(seconds)),
                         std::chrono::milliseconds(2));
}
