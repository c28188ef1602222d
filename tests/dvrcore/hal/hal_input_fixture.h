// A scripted "/dev/micom" for the input reader tests: it hands out key
// records and fan reports from a script, each after moving the fake clock by
// its step, and fails (-ENODATA) once the script is used up, so a reader that
// would wait for more returns instead.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "plat_clock.h"
#include "plat_dev.h"

class scripted_micom : public plat_device {
 public:
  struct key {
    uint8_t type, code, arg;
    unsigned step_ms;  // the clock moves this far before the record is read
  };
  explicit scripted_micom(plat_fake_clock* clock) : clock_(clock) {}

  ssize_t read(plat_dev_file& f, void* buf, size_t n) override;
  int ioctl(plat_dev_file& f, unsigned long req, unsigned long arg) override;

  void script_keys(const std::vector<key>& keys) { keys_.assign(keys.begin(), keys.end()); }
  void script_fan(const std::vector<uint8_t>& statuses) { fan_.assign(statuses.begin(), statuses.end()); }
  // Fan reports handed out so far.
  int fan_taken() const { return fan_taken_; }

 private:
  plat_fake_clock* clock_;
  std::deque<key> keys_;
  std::deque<uint8_t> fan_;
  int fan_taken_ = 0;
};

// Registers a fresh scripted device as "/dev/micom".
std::shared_ptr<scripted_micom> scripted_micom_install(plat_fake_clock* clock);
