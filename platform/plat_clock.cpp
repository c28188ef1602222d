/*
 * Keeps one process-wide clock behind a mutex, a real clock by default, and sends every time,
 * monotonic and sleep call through it. Installing a clock also hands its wait gate to the wait
 * module. The real clock reads the host's time; when it may not set the system clock, it keeps an
 * offset that it adds to every wall reading. The fake clock keeps its own monotonic and wall
 * microseconds. In autoadvance mode a sleep moves both forward at once; otherwise a sleeper blocks
 * until advance_us covers its span or release frees it, and sleepers() lets a test count the
 * blocked threads.
 */
#include "plat_clock.h"

#include <chrono>
#include <thread>

#include "plat_wait.h"

namespace {
std::mutex s_clock_lock;
std::shared_ptr<plat_clock>& clock_slot() {
  static std::shared_ptr<plat_clock> c = std::make_shared<plat_real_clock>(false);
  return c;
}
}  // namespace

void plat_set_clock(std::shared_ptr<plat_clock> clock) {
  std::lock_guard<std::mutex> g(s_clock_lock);
  // A null clock falls back to a real clock that does not set the system time, so the slot is
  // never empty.
  clock_slot() = clock ? std::move(clock) : std::make_shared<plat_real_clock>(false);
  // The gate is swapped under the same lock as the clock, so a concurrent plat_set_clock cannot
  // pair one clock with another clock's gate.
  plat_wait_set_gate(clock_slot()->wait_gate());
}

std::shared_ptr<plat_clock> plat_get_clock() {
  std::lock_guard<std::mutex> g(s_clock_lock);
  // Returns a shared_ptr copy, so a caller keeps its clock alive even if another thread installs a
  // new one meanwhile.
  return clock_slot();
}

time_t plat_time(time_t* out) {
  struct timeval tv;
  plat_get_clock()->wall(&tv);
  if (out) *out = tv.tv_sec;
  return tv.tv_sec;
}

int plat_gettimeofday(struct timeval* tv) {
  plat_get_clock()->wall(tv);
  return 0;
}

int plat_settimeofday(const struct timeval* tv) { return plat_get_clock()->set_wall(tv); }
uint64_t plat_mono_us() { return plat_get_clock()->mono_us(); }
uint64_t plat_mono_ms() { return plat_get_clock()->mono_us() / 1000; }
void plat_sleep(unsigned seconds) { plat_get_clock()->sleep_us(uint64_t(seconds) * 1000000); }
void plat_usleep(uint64_t us) { plat_get_clock()->sleep_us(us); }
void plat_msleep(unsigned ms) { plat_get_clock()->sleep_us(uint64_t(ms) * 1000); }

void plat_real_clock::wall(struct timeval* tv) {
  ::gettimeofday(tv, nullptr);
  int64_t off;
  {
    std::lock_guard<std::mutex> g(lock_);
    off = offset_us_;
  }
  if (off) {
    // For example, an offset of 1,500,000 us on a reading of 10 s 800,000 us gives 11,300,000 us,
    // which is 11 s 300,000 us.
    int64_t us = int64_t(tv->tv_sec) * 1000000 + tv->tv_usec + off;
    tv->tv_sec = static_cast<time_t>(us / 1000000);
    tv->tv_usec = static_cast<suseconds_t>(us % 1000000);
  }
}

uint64_t plat_real_clock::mono_us() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void plat_real_clock::sleep_us(uint64_t us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); }

int plat_real_clock::set_wall(const struct timeval* tv) {
  if (set_system_) return ::settimeofday(tv, nullptr);
  struct timeval now;
  ::gettimeofday(&now, nullptr);
  std::lock_guard<std::mutex> g(lock_);
  // The offset is the requested time minus the current time: asking for 100.0 s at 90.25 s stores
  // 9,750,000 us.
  offset_us_ = (int64_t(tv->tv_sec) - now.tv_sec) * 1000000 + (int64_t(tv->tv_usec) - now.tv_usec);
  return 0;
}

namespace {
// An auto-advancing sleep gives the processor away at most once a millisecond
// of the machine's time per thread.  Yielding on every sleep let a loop of
// short sleeps (a day of half-second service ticks) last as long as the
// machine's scheduler chose: beside processes that never sleep, each yield
// gives a whole time slice away.  Once a millisecond still lets a thread that
// waits on another in such a loop see the other one run.
void yield_now_and_then() {
  using clock = std::chrono::steady_clock;
  // Kept per thread and zero at first, so each thread's first sleep always yields.
  thread_local clock::time_point last_yield;
  const clock::time_point now = clock::now();
  if (now - last_yield < std::chrono::milliseconds(1)) return;
  std::this_thread::yield();
  last_yield = clock::now();
}
}  // namespace

plat_fake_clock::plat_fake_clock(time_t start, mode m) : mode_(m), wall_us_(int64_t(start) * 1000000) {}

void plat_fake_clock::wall(struct timeval* tv) {
  std::lock_guard<std::mutex> g(lock_);
  tv->tv_sec = static_cast<time_t>(wall_us_ / 1000000);
  tv->tv_usec = static_cast<suseconds_t>(wall_us_ % 1000000);
}

uint64_t plat_fake_clock::mono_us() {
  std::lock_guard<std::mutex> g(lock_);
  return mono_us_;
}

void plat_fake_clock::sleep_us(uint64_t us) {
  std::unique_lock<std::mutex> g(lock_);
  // Once released, sleeps return at once and no longer move either clock.
  if (mode_ == mode::autoadvance || released_) {
    if (!released_) {
      mono_us_ += us;
      wall_us_ += static_cast<int64_t>(us);
    }
    g.unlock();
    yield_now_and_then();
    return;
  }
  // The deadline is fixed at entry, so advances made in several steps wake the sleeper once their
  // sum reaches us.
  const uint64_t end = mono_us_ + us;
  ++sleepers_;
  cv_.notify_all();
  cv_.wait(g, [&] { return released_ || mono_us_ >= end; });
  --sleepers_;
  cv_.notify_all();
}

int plat_fake_clock::set_wall(const struct timeval* tv) {
  std::lock_guard<std::mutex> g(lock_);
  wall_us_ = int64_t(tv->tv_sec) * 1000000 + tv->tv_usec;
  return 0;
}

// All sleepers are woken; each re-checks its own deadline and goes back to waiting if that
// deadline has not been reached.
void plat_fake_clock::advance_us(uint64_t us) {
  std::lock_guard<std::mutex> g(lock_);
  mono_us_ += us;
  wall_us_ += static_cast<int64_t>(us);
  cv_.notify_all();
}

int plat_fake_clock::sleepers() {
  std::lock_guard<std::mutex> g(lock_);
  return sleepers_;
}

void plat_fake_clock::release() {
  std::lock_guard<std::mutex> g(lock_);
  // Nothing shown clears this flag, so a release lasts for the rest of the clock's life.
  released_ = true;
  cv_.notify_all();
}
