// What a simulated device saw, kept for tests and the control socket: a
// bounded log of entries, each numbered and stamped with the board clock
// when added.  The oldest entries fall out past the bound and are counted.
// Not locked: the device that owns it guards it with its own lock.
#pragma once

#include <sys/time.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "plat_clock.h"

// Entry needs the fields `uint64_t seq` and `struct timeval wall`.
template <typename Entry>
class sim_device_log {
 public:
  explicit sim_device_log(size_t max) : max_(max) {}

  void add(Entry e) {
    plat_gettimeofday(&e.wall);
    e.seq = ++seq_;
    entries_.push_back(std::move(e));
    while (entries_.size() > max_) {
      entries_.pop_front();
      ++dropped_;
    }
  }
  std::vector<Entry> snapshot() const { return {entries_.begin(), entries_.end()}; }
  std::vector<Entry> take() {
    std::vector<Entry> out(entries_.begin(), entries_.end());
    entries_.clear();
    return out;
  }
  void clear() { entries_.clear(); }
  uint64_t dropped() const { return dropped_; }
  size_t size() const { return entries_.size(); }
  const std::deque<Entry>& entries() const { return entries_; }

 private:
  size_t max_;
  std::deque<Entry> entries_;
  uint64_t seq_ = 0;
  uint64_t dropped_ = 0;
};

// "<seq> <sec>.<usec> ", the start of an entry's line.
inline std::string sim_log_line_head(uint64_t seq, const struct timeval& wall) {
  char head[96];
  std::snprintf(head, sizeof head, "%" PRIu64 " %lld.%06ld ", seq, static_cast<long long>(wall.tv_sec),
                static_cast<long>(wall.tv_usec));
  return head;
}

// Bytes as lower-case hex digits without blanks.
inline std::string sim_log_hex(const std::vector<uint8_t>& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    s += kHex[b >> 4];
    s += kHex[b & 15];
  }
  return s;
}
