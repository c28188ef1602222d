// Clock seam: wall time, a steady clock for intervals, and sleeps.  The real
// clock is installed by default; tests install a fake one so that long waits
// (a 36-second check, a 300-second watchdog, a day of timer ticks) run at once.
#pragma once

#include <sys/time.h>

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>

class plat_wait_gate;  // plat_wait.h

class plat_clock {
 public:
  virtual ~plat_clock() = default;
  virtual void wall(struct timeval* tv) = 0;  // seconds since 1970 (UTC based)
  virtual uint64_t mono_us() = 0;             // steady, for intervals
  virtual void sleep_us(uint64_t us) = 0;
  virtual int set_wall(const struct timeval* tv) = 0;
  // A clock that follows the firmware's waits (plat_wait.h) returns its gate;
  // the others null.
  virtual plat_wait_gate* wait_gate() { return nullptr; }
  // Machine microseconds that `us` of this clock's time last, for the waits
  // of a clock without a gate.
  virtual uint64_t machine_us(uint64_t us) { return us; }
};

// Null restores the real clock.  A clock with a wait gate installs it for the
// waits of plat_wait.h; the gate must live as long as the process.
void plat_set_clock(std::shared_ptr<plat_clock> clock);
std::shared_ptr<plat_clock> plat_get_clock();

time_t plat_time(time_t* out = nullptr);
int plat_gettimeofday(struct timeval* tv);
int plat_settimeofday(const struct timeval* tv);
uint64_t plat_mono_us();
uint64_t plat_mono_ms();
void plat_sleep(unsigned seconds);
void plat_usleep(uint64_t us);
void plat_msleep(unsigned ms);

// The machine's clock.  On the host, setting the time keeps an offset instead
// of changing the machine's own clock.
class plat_real_clock : public plat_clock {
 public:
  explicit plat_real_clock(bool set_system_time) : set_system_(set_system_time) {}
  void wall(struct timeval* tv) override;
  uint64_t mono_us() override;
  void sleep_us(uint64_t us) override;
  int set_wall(const struct timeval* tv) override;

 private:
  bool set_system_;
  std::mutex lock_;
  int64_t offset_us_ = 0;
};

// Test clock.  In auto mode a sleep advances the clock and returns at once.
// In manual mode a sleep blocks until advance() has moved the clock past its
// end (or release() is called), so a test steps time for waiting threads.
class plat_fake_clock : public plat_clock {
 public:
  enum class mode { autoadvance, manual };
  explicit plat_fake_clock(time_t start = 1'700'000'000, mode m = mode::autoadvance);
  void wall(struct timeval* tv) override;
  uint64_t mono_us() override;
  void sleep_us(uint64_t us) override;
  int set_wall(const struct timeval* tv) override;

  void advance_us(uint64_t us);
  void advance_ms(uint64_t ms) { advance_us(ms * 1000); }
  // Number of threads now blocked in sleep (manual mode).
  int sleepers();
  // Wakes every sleeper and makes later sleeps return at once.
  void release();

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  mode mode_;
  int64_t wall_us_;
  uint64_t mono_us_ = 1'000'000;
  int sleepers_ = 0;
  bool released_ = false;
};
