// The board microcontroller ("micom") behind /dev/micom on the host.
//
// One simulated microcontroller is shared by every handle, as the real driver
// is.  What the firmware sends is kept in a log (command frames and resets,
// with the time they arrived); what the microcontroller would report is fed
// in by a test or by the board control socket:
//   - key records (3 bytes {type, code, argument}) are handed out by read(),
//     each not before its due time, so a held key can be played as records
//     a few tens of milliseconds apart;
//   - alarm, motion, video-loss and fan reports are handed out by the
//     blocking ioctls 10, 11, 12 and 13 as a 4-byte record (mask in bytes
//     1-2, little-endian; fan status bits in byte 1).
// The real microcontroller repeats its video-loss and fan status on its own;
// here a report period (default 1 s, 0 = off) makes ioctls 12 and 13 answer
// with the current state when nothing new was fed in that long.
// A command frame 0xFF {code} comes back as a key record {1, code, 0}, as the
// microcontroller hands injected keys back.
//
// shutdown() wakes every blocked reader; afterwards reads and ioctls fail
// with -ENODEV.
#pragma once

#include <sys/time.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devif_micom.h"
#include "plat_dev.h"
#include "plat_wait.h"
#include "sim_device_log.h"

class sim_micom : public plat_device {
 public:
  // ioctl requests of the device.
  static constexpr unsigned long ioc_reset_after_check = MICOM_IOC_RESET_AFTER_CHECK;
  static constexpr unsigned long ioc_reset_before_init = MICOM_IOC_RESET_BEFORE_INIT;
  static constexpr unsigned long ioc_alarm = MICOM_IOC_ALARM;
  static constexpr unsigned long ioc_motion = MICOM_IOC_MOTION;
  static constexpr unsigned long ioc_vloss = MICOM_IOC_VLOSS;
  static constexpr unsigned long ioc_fan = MICOM_IOC_FAN;

  // Bounds of the input queues; a push into a full queue fails.
  static constexpr size_t max_keys = 256;
  static constexpr size_t max_reports = 64;
  // Entries kept in the log; older ones are counted in dropped().
  static constexpr size_t max_log = 20000;

  struct log_entry {
    uint64_t seq = 0;            // running number since start (not reset by clear)
    struct timeval wall {};      // board clock when it arrived
    uint64_t mono_us = 0;        // steady clock when it arrived
    bool reset = false;          // a reset request instead of a frame
    int reset_kind = 0;          // ioctl number of the reset
    std::vector<uint8_t> bytes;  // the frame as written
  };

  sim_micom() = default;

  // Device side (plat_device).
  int open(plat_dev_file& f) override;
  ssize_t read(plat_dev_file& f, void* buf, size_t n) override;
  ssize_t write(plat_dev_file& f, const void* buf, size_t n) override;
  int ioctl(plat_dev_file& f, unsigned long req, unsigned long arg) override;
  void shutdown() override;

  // Test side.  The push calls return 0, or -1 when the queue is full or the
  // device was shut down.
  int push_key(uint8_t type, uint8_t code, uint8_t arg, unsigned delay_ms = 0);
  int push_alarm(uint16_t mask);
  int push_motion(uint16_t mask);
  int push_vloss(uint16_t mask);  // also becomes the repeated video-loss state
  int push_fan(uint8_t status);   // also becomes the repeated fan status
  void set_report_period_ms(unsigned ms);
  // Makes every open fail with -ENODEV (a board without the driver).
  void set_fail_open(bool fail);
  // Called with every frame written, after it was taken (outside the
  // device's lock): other simulated parts of the board that the
  // microcontroller steers follow it (the video multiplexer's record paths
  // feed the codec, the audio switch shows on the board's output log).
  // add_frame_listener adds one beside the others; set_frame_listener
  // replaces them all (null removes them all).
  using frame_listener = std::function<void(const std::vector<uint8_t>& frame)>;
  void add_frame_listener(frame_listener fn);
  void set_frame_listener(frame_listener fn);

  std::vector<log_entry> log() const;
  std::vector<log_entry> take_log();  // returns the log and clears it
  void clear_log();
  uint64_t dropped() const;
  // Frames only (resets left out), as byte vectors.
  std::vector<std::vector<uint8_t>> frames() const;
  int resets(int kind) const;  // kind 1 or 2
  // The cameras without a video signal now (bit n: camera n).
  uint16_t vloss_state() const;
  size_t keys_queued() const;
  // Waits (real time) until the log holds at least n entries; false on time-out.
  bool wait_log(size_t n, int timeout_ms) const;

 private:
  struct key_rec {
    uint8_t b[3];
    uint64_t due_us;  // device time (sim_device_now_us)
  };
  struct report_queue {
    std::deque<uint16_t> q;
    uint64_t last_us = 0;  // device time of the last answer
  };
  ssize_t wait_key(uint8_t* out);
  int push_report(std::deque<uint16_t>& q, uint16_t v);
  void add_log(log_entry e);
  static uint64_t now_us();

  mutable std::mutex lock_;
  mutable plat_cond cv_;
  bool down_ = false;
  bool fail_open_ = false;
  std::deque<key_rec> keys_;
  report_queue alarm_, motion_, vloss_, fan_;
  uint16_t vloss_state_ = 0;
  uint16_t fan_state_ = 0;
  unsigned period_ms_ = 1000;
  sim_device_log<log_entry> log_{max_log};
  int resets_[3] = {0, 0, 0};
  std::vector<frame_listener> listeners_;
};

// Creates a simulated microcontroller and registers it as "/dev/micom".
std::shared_ptr<sim_micom> sim_micom_install();
// The microcontroller registered last by sim_micom_install (null before).
std::shared_ptr<sim_micom> sim_micom_get();

// One log entry as a text line:
//   "<seq> <sec>.<usec> frame <len> <hex bytes>"  or  "<seq> <sec>.<usec> reset <kind>"
std::string sim_micom_format(const sim_micom::log_entry& e);
