// Simulated DS1307 clock chip behind "/dev/rtc".
//
// What the board's clock driver offers the firmware, modelled from the
// firmware's side: a battery-backed NVRAM of 256 bytes reached with two block
// requests, and the clock read and set with the kernel's clock requests.
// The NVRAM and the clock are kept in one file under the sandbox root, so the
// board settings (MAC address, host name, video output, ...) and a time set
// by the firmware survive a restart of the program.  Setting the clock never
// touches the machine's clock: the device keeps the difference between its
// calendar time and the clock seam's wall time.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

#include "devif_rtc.h"
#include "plat_dev.h"

// The clock time record of the kernel's clock requests.
using sim_rtc_time = rtc_clock_time;

class sim_ds1307 : public plat_device {
 public:
  // Requests of the board's clock driver.
  static constexpr unsigned long kNvramRead = RTC_NVRAM_READ;    // {offset, length, data...}: data filled
  static constexpr unsigned long kNvramWrite = RTC_NVRAM_WRITE;  // {offset, length, data...}: data stored
  static constexpr unsigned long kRdTime = RTC_READ_TIME;        // read the clock into a sim_rtc_time
  static constexpr unsigned long kSetTime = RTC_WRITE_TIME;      // set the clock from a sim_rtc_time
  static constexpr size_t kNvramSize = RTC_NVRAM_SIZE;

  // `state_file` is a host path; it is read when present, else it is
  // written with the factory contents.
  explicit sim_ds1307(std::string state_file);

  int ioctl(plat_dev_file& f, unsigned long req, unsigned long arg) override;

  // Test side.
  void nvram(uint8_t out[kNvramSize]);
  void poke(size_t offset, const void* data, size_t n);
  // Seconds the clock runs ahead of the clock seam's wall time, read as UTC.
  int64_t clock_offset();
  // The board's boot sets the system time from the chip, which keeps local
  // time: the seconds the system time must move for that.  From then on the
  // chip's offset counts from the moved time (the state file keeps it from
  // the unmoved one, so that the next boot finds the same chip time).
  int64_t take_boot_shift();
  // Sets the offset the state file keeps (from the unmoved time) and saves.
  void store_offset(int64_t offset);
  // Makes the next clock reads return these fields as they stand (an invalid
  // time such as month 12), until cleared with null.
  void force_time(const sim_rtc_time* t);
  // Makes requests fail with -err (0 clears).
  void fail_requests(int err);

 private:
  void load();
  int save_locked();

  std::mutex lock_;
  std::string file_;
  uint8_t nvram_[kNvramSize];
  int64_t offset_ = 0;
  int64_t boot_shift_ = 0;  // the system time's move at boot
  bool forced_ = false;
  sim_rtc_time forced_time_{};
  int fail_err_ = 0;
};

// Registers a simulated DS1307 at "/dev/rtc" with its state in
// "<root>/sim/ds1307.dat".  Returns the device for the test side.
std::shared_ptr<sim_ds1307> sim_rtc_register(const std::string& root);

// Test side, before a board starts on the sandbox `root`: sets its clock chip
// so that it reads the local time of `t` now (the board then boots at t).
// 0, or -1 when the state file cannot be written.
int sim_rtc_store_time(const std::string& root, time_t t);
