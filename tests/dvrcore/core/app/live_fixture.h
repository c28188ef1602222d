// Test environment of the live view and the controller's own actions: a
// sandbox with a first disk, a fake clock, the simulated microcontroller (the
// multiplexer requests show as its frames), the commdev device (beeper and
// indicators), factory-default configuration, start status values, a
// controller without controls (every message goes straight to the
// post-dispatch), an idle timer service driven by hand, and the live view's
// neighbours replaced by a recorder: every screen, PTZ, keyboard, cursor,
// sequence and event call is noted as "name(arg,...)" in call order.  The
// screen framework calls still reach the real screen framework, so the
// controller's "screen open" snapshot and the recorded calls agree.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main_controller.h"
#include "plat_clock.h"
#include "sim_commdev.h"
#include "sim_micom.h"
#include "test_sandbox.h"

struct menu_desc;

// What the recorded neighbours do besides noting the call.
struct live_fakes {
  // The PTZ key, or any other key, for the live cursor (e.g. leaving the PTZ
  // mode as the cursor does).
  std::function<void(dvr_message* msg, int mode)> cursor_key;
  // Result of the firmware installation.
  int swupgrade_result = -1;
  // Event monitoring runs for real (its drawing is still recorded) instead
  // of being noted.
  bool real_events = false;
};

class live_test : public ::testing::Test {
 public:
  // Name of a screen record for the recorded calls.
  static std::string screen_name(const menu_desc* m);

 protected:
  live_test() : sb_(true) {}
  void SetUp() override;
  void TearDown() override;

  // Posts a message and lets the controller take it (no controls: straight
  // to the post-dispatch).
  void press(uint32_t id, uintptr_t p1 = 0, uintptr_t p2 = 0, uintptr_t p3 = 0);
  // Takes every message waiting in the controller queue.
  void drain();
  // Recorded calls since the last call (then forgotten).
  std::vector<std::string> calls();
  // Microcontroller frames since the last call, each "CC b1 b2 b3" in hex
  // (command code and the first three payload bytes).
  std::vector<std::string> frames();
  // The whole frames since the last call.
  std::vector<std::vector<uint8_t>> frame_bytes();
  // Board output changes since the last call ("beeper 1", ...).
  std::vector<std::string> outputs();
  // Forgets calls, frames and output changes.
  void forget();

  // A recorded call as the recorder writes it: "name(a,b,...)".
  static std::string call(const char* name, std::initializer_list<long long> args = {}) {
    std::string s = std::string(name) + "(";
    bool first = true;
    for (long long a : args) {
      if (!first) s += ',';
      s += std::to_string(a);
      first = false;
    }
    return s + ")";
  }
  test_sandbox sb_;
  plat_fake_clock* clock_ = nullptr;
  std::shared_ptr<sim_micom> micom_;
  std::shared_ptr<sim_commdev> commdev_;
  live_fakes& fakes();
};
