/*
 * Simulates the board microcontroller behind /dev/micom: written frames are logged and passed to
 * frame listeners, reads hand out queued key records once they are due, and four blocking ioctls
 * hand out alarm, motion, video-loss and fan reports. A single mutex lock_ guards all of this
 * state, and one condition cv_ is notified on every change, so each waiter re-checks its own
 * condition in a loop. Due times and report periods use device time (sim_device_now_us), while log
 * entries also carry plat_mono_us. sim_micom_install registers an instance and keeps it for
 * sim_micom_get.
 */
#include "sim_micom.h"

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "plat_clock.h"
#include "sim_clock.h"

namespace {
std::mutex s_inst_lock;
std::shared_ptr<sim_micom> s_inst;

// A written frame starting with this byte is handed back by the microcontroller as the key record
// {1, code, 0}, where code is the frame's second byte.
constexpr uint8_t kInjectKey = 0xFF;
}  // namespace

uint64_t sim_micom::now_us() { return sim_device_now_us(); }

int sim_micom::open(plat_dev_file&) {
  std::lock_guard<std::mutex> g(lock_);
  return fail_open_ ? -ENODEV : 0;
}

// The notify wakes wait_log as well as any other waiter.
void sim_micom::add_log(log_entry e) {
  // lock_ held by the caller
  e.mono_us = plat_mono_us();
  log_.add(std::move(e));
  cv_.notify_all();
}

// The frame is logged and any key is queued under the lock. The listeners are then copied and
// called only after the lock is released, so a listener may call back into this device (for
// example push_key) without blocking on the lock it would otherwise still hold.
ssize_t sim_micom::write(plat_dev_file&, const void* buf, size_t n) {
  const auto* p = static_cast<const uint8_t*>(buf);
  std::vector<frame_listener> listeners;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (down_) return -ENODEV;
    log_entry e;
    e.bytes.assign(p, p + n);
    add_log(std::move(e));
    if (n >= 2 && p[0] == kInjectKey) {
      // When the key queue is full, the injected key is dropped with a message, but the write
      // still succeeds and returns n.
      if (keys_.size() < max_keys)
        keys_.push_back(key_rec{{1, p[1], 0}, now_us()});
      else
        std::fprintf(stderr, "simulated micom: key queue full, injected key %u not handed back\n", p[1]);
    }
    cv_.notify_all();
    listeners = listeners_;
  }
  if (!listeners.empty()) {
    const std::vector<uint8_t> frame(p, p + n);
    for (const auto& fn : listeners) fn(frame);
  }
  return static_cast<ssize_t>(n);
}

uint16_t sim_micom::vloss_state() const {
  std::lock_guard<std::mutex> g(lock_);
  return vloss_state_;
}

void sim_micom::add_frame_listener(frame_listener fn) {
  if (!fn) return;
  std::lock_guard<std::mutex> g(lock_);
  listeners_.push_back(std::move(fn));
}

void sim_micom::set_frame_listener(frame_listener fn) {
  std::lock_guard<std::mutex> g(lock_);
  listeners_.clear();
  if (fn) listeners_.push_back(std::move(fn));
}

// Only the front record is checked. push_key keeps due times non-decreasing, so no later record
// can become due before the front one. With an empty queue the wait has no end until a notify, and
// every wake checks down_ first.
ssize_t sim_micom::wait_key(uint8_t* out) {
  std::unique_lock<std::mutex> g(lock_);
  for (;;) {
    if (down_) return -ENODEV;
    if (!keys_.empty()) {
      const uint64_t now = now_us();
      const key_rec& k = keys_.front();
      if (k.due_us <= now) {
        std::memcpy(out, k.b, 3);
        keys_.pop_front();
        cv_.notify_all();
        return 3;
      }
      sim_device_wait_until(cv_, g, k.due_us);
    } else {
      cv_.wait(g);
    }
  }
}

ssize_t sim_micom::read(plat_dev_file&, void* buf, size_t n) {
  // A key record is 3 bytes, so shorter buffers are refused before any wait.
  if (n < 3) return -EINVAL;
  return wait_key(static_cast<uint8_t*>(buf));
}

int sim_micom::ioctl(plat_dev_file&, unsigned long req, unsigned long arg) {
  std::unique_lock<std::mutex> g(lock_);
  if (down_) return -ENODEV;
  switch (req) {
    case ioc_reset_after_check:
    case ioc_reset_before_init: {
      log_entry e;
      e.reset = true;
      e.reset_kind = static_cast<int>(req);
      ++resets_[req];
      add_log(std::move(e));
      return 0;
    }
    case ioc_alarm:
    case ioc_motion:
    case ioc_vloss:
    case ioc_fan: {
      // arg is the address of the caller's 4-byte record, and 0 is refused.
      if (arg == 0) return -EFAULT;
      report_queue& rq = req == ioc_alarm ? alarm_ : req == ioc_motion ? motion_ : req == ioc_vloss ? vloss_ : fan_;
      const bool repeats = req == ioc_vloss || req == ioc_fan;
      uint16_t value = 0;
      if (rq.last_us == 0) rq.last_us = now_us();  // the first repeat comes one period after the first call
      for (;;) {
        if (down_) return -ENODEV;
        if (!rq.q.empty()) {
          value = rq.q.front();
          rq.q.pop_front();
          break;
        }
        // Only video loss and fan repeat. With period 1000 ms and the last answer at 5,000,000 us,
        // a call at 5,400,000 waits until 6,000,000 and then answers with the current state. Alarm
        // and motion wait for a push.
        if (repeats && period_ms_ > 0) {
          const uint64_t due = rq.last_us + uint64_t(period_ms_) * 1000;
          const uint64_t now = now_us();
          if (now >= due) {
            value = req == ioc_vloss ? vloss_state_ : fan_state_;
            break;
          }
          sim_device_wait_until(cv_, g, due);
        } else {
          cv_.wait(g);
        }
      }
      // last_us moves on after queued answers too, so a pushed report restarts the period.
      rq.last_us = now_us();
      uint8_t rec[4] = {0, 0, 0, 0};
      // Fan status fills byte 1 only. Other masks go little-endian into bytes 1 and 2, so mask
      // 0x0105 gives {0, 0x05, 0x01, 0}.
      if (req == ioc_fan) {
        rec[1] = static_cast<uint8_t>(value);
      } else {
        rec[1] = static_cast<uint8_t>(value & 0xFF);
        rec[2] = static_cast<uint8_t>(value >> 8);
      }
      std::memcpy(reinterpret_cast<void*>(arg), rec, sizeof rec);
      return 0;
    }
    default:
      return -ENOTTY;
  }
}

// Each wait loop sees down_ and returns -ENODEV, and every push fails from then on.
void sim_micom::shutdown() {
  std::lock_guard<std::mutex> g(lock_);
  down_ = true;
  cv_.notify_all();
}

// The due time is raised to that of the last queued record. With one record due at 50 ms, a push
// with a 10 ms delay is also due at 50 ms.
int sim_micom::push_key(uint8_t type, uint8_t code, uint8_t arg, unsigned delay_ms) {
  std::lock_guard<std::mutex> g(lock_);
  if (down_ || keys_.size() >= max_keys) return -1;
  uint64_t due = now_us() + uint64_t(delay_ms) * 1000;
  if (!keys_.empty() && keys_.back().due_us > due) due = keys_.back().due_us;
  keys_.push_back(key_rec{{type, code, arg}, due});
  cv_.notify_all();
  return 0;
}

int sim_micom::push_report(std::deque<uint16_t>& q, uint16_t v) {
  // lock_ held by the caller
  if (down_ || q.size() >= max_reports) return -1;
  q.push_back(v);
  cv_.notify_all();
  return 0;
}

int sim_micom::push_alarm(uint16_t mask) {
  std::lock_guard<std::mutex> g(lock_);
  return push_report(alarm_.q, mask);
}

int sim_micom::push_motion(uint16_t mask) {
  std::lock_guard<std::mutex> g(lock_);
  return push_report(motion_.q, mask);
}

// The repeated state changes only if the report was queued.
int sim_micom::push_vloss(uint16_t mask) {
  std::lock_guard<std::mutex> g(lock_);
  if (push_report(vloss_.q, mask) != 0) return -1;
  vloss_state_ = mask;
  return 0;
}

int sim_micom::push_fan(uint8_t status) {
  std::lock_guard<std::mutex> g(lock_);
  if (push_report(fan_.q, status) != 0) return -1;
  fan_state_ = status;
  return 0;
}

void sim_micom::set_report_period_ms(unsigned ms) {
  std::lock_guard<std::mutex> g(lock_);
  period_ms_ = ms;
  cv_.notify_all();
}

void sim_micom::set_fail_open(bool fail) {
  std::lock_guard<std::mutex> g(lock_);
  fail_open_ = fail;
}

std::vector<sim_micom::log_entry> sim_micom::log() const {
  std::lock_guard<std::mutex> g(lock_);
  return log_.snapshot();
}

std::vector<sim_micom::log_entry> sim_micom::take_log() {
  std::lock_guard<std::mutex> g(lock_);
  return log_.take();
}

void sim_micom::clear_log() {
  std::lock_guard<std::mutex> g(lock_);
  log_.clear();
}

uint64_t sim_micom::dropped() const {
  std::lock_guard<std::mutex> g(lock_);
  return log_.dropped();
}

std::vector<std::vector<uint8_t>> sim_micom::frames() const {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<std::vector<uint8_t>> out;
  for (const auto& e : log_.entries())
    if (!e.reset) out.push_back(e.bytes);
  return out;
}

int sim_micom::resets(int kind) const {
  std::lock_guard<std::mutex> g(lock_);
  // Other kinds read as 0.
  return kind == 1 || kind == 2 ? resets_[kind] : 0;
}

size_t sim_micom::keys_queued() const {
  std::lock_guard<std::mutex> g(lock_);
  return keys_.size();
}

bool sim_micom::wait_log(size_t n, int timeout_ms) const {
  std::unique_lock<std::mutex> g(lock_);
  // This waits in real time, not device time, and add_log's notify wakes it.
  return cv_.machine().wait_for(g, std::chrono::milliseconds(timeout_ms), [&] { return log_.size() >= n; });
}

std::shared_ptr<sim_micom> sim_micom_install() {
  auto m = std::make_shared<sim_micom>();
  plat_dev_register("/dev/micom", m);
  std::lock_guard<std::mutex> g(s_inst_lock);
  s_inst = m;
  return m;
}

std::shared_ptr<sim_micom> sim_micom_get() {
  std::lock_guard<std::mutex> g(s_inst_lock);
  return s_inst;
}

std::string sim_micom_format(const sim_micom::log_entry& e) {
  const std::string head = sim_log_line_head(e.seq, e.wall);
  if (e.reset) return head + "reset " + std::to_string(e.reset_kind);
  return head + "frame " + std::to_string(e.bytes.size()) + " " + sim_log_hex(e.bytes);
}
