// Shared set-up of the recorder thread tests: a sandbox (with or without a
// first disk) on a fake clock, the codec driver over the simulated chips, the
// simulated microcontroller, the controller running the recorder control
// and a control that keeps every message, and sinks in place of the stream
// writer and the live feed that copy what they get and release it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "main_controller.h"
#include "main_sysconf.h"
#include "rec_mode.h"
#include "sim_at2041.h"
#include "sim_commdev.h"
#include "sim_micom.h"
#include "test_sandbox.h"

// One message a sink received.
struct rec_sink_msg {
  uintptr_t type = 0;
  uintptr_t p1 = 0, p2 = 0, p3 = 0;
  std::vector<uint8_t> prefix;  // record: the 8 bytes in front of the data
  std::vector<uint8_t> data;    // record: length bytes from the offset
  uint32_t offset = 0;
  uint32_t refs = 0;         // holders of the vbuf when it arrived
  rec_mode_snapshot snap{};  // mode message: its snapshot
};

class rec_thread_test : public ::testing::Test {
 protected:
  // Starts everything; `conf` edits the factory configuration, whose
  // schedule is set to record every camera at every hour first; with `hold`
  // the chip's encoder delivers only injected records.
  void start(bool first_disk, const std::function<void(sysconf_record*)>& conf, bool hold);
  void TearDown() override;

  // Copies of what the writer, the live feed and the controller got.
  static std::vector<rec_sink_msg> writer_msgs();
  static std::vector<rec_sink_msg> live_msgs();
  static std::vector<dvr_message> controller_msgs();
  // Posts through the controller, as another component would.
  static void post(uint32_t id, uintptr_t p1 = 0);

  // Injects a packet of `records` records of 64 bytes each (the first with
  // the header; kind 2 video, 3 audio) on the chip, or only its first `send`
  // records.
  void inject_packet(int ch, int kind, int picture_type, int records, int send = -1);
  // Injects a record of raw data: no start code at its beginning.
  void inject_continuation(int ch, bool last, int kind = 2);
  // Injects a one-record packet on channel `marker_ch_` and waits until the
  // writer has it and the recorder waits for the next record: everything
  // injected before has been handled.
  void flush();

  // Waits (real time, generously) until `done` holds.
  static bool eventually(const std::function<bool()>& done, int seconds = 60);

  std::unique_ptr<test_sandbox> sb_;
  std::shared_ptr<sim_at2041> chip_;
  std::shared_ptr<sim_micom> micom_;
  std::shared_ptr<sim_commdev> commdev_;  // the record indicator
  std::thread controller_;
  int marker_ch_ = 1;
  int markers_ = 0;
};
