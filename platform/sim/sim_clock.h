// The simulated board's clock.
//
// The board's clock runs DVR_SIM_TIME_SCALE (N, a whole number 1..1000; unset
// = 1) times faster than the machine's: its wall and steady clocks move N
// seconds for every machine second, and a pause of the firmware lasts 1/N of
// its length.  Whole-program tests start the recorder at 10 without sleeping
// through the microcontroller's start-up pauses.
//
// Two forms (DVR_SIM_CLOCK):
//
// - "gated" (the default, sim_gated_clock): board time follows the firmware's
//   waits (plat_wait.h).  It moves at N times the machine's time only while no
//   firmware thread has something to do.  A thread that waits through the
//   clock seam (a pause, a condition or semaphore wait, a simulated device's
//   blocking read, a poll) is idle; board time does not pass the deadline of
//   a waiter that has not yet taken its wake-up; a notify marks the woken
//   thread due at once; a thread that is due or running holds board time until
//   it waits again.  So a thread the machine starves (a loaded machine, a
//   thread that was not scheduled for half a second) finds board time where it
//   left it, and what a test concludes from board time does not depend on how
//   busy the machine was.  Threads blocked in the kernel outside the seam (a
//   socket, a mutex) would otherwise hold board time: a thread that has held
//   it for a few milliseconds is looked at (/proc/self/task/<tid>/stat) and
//   lets it go unless it is runnable or in a disk wait (the machine's disk,
//   shared with a loaded machine's other work, may take seconds for a write or
//   a sync that the board's disk does in milliseconds); and a thread that
//   holds it for several seconds of machine time lets it go with a trace
//   naming it, "simulated board: the firmware was starved: ...", so that a
//   test can say so.
// - "free" (sim_scaled_clock): board time is the machine's steady time times N,
//   whatever the firmware does.  A thread the machine starves for half a
//   second sees N half seconds pass at once.
//
// The simulated devices pace on board time: the codec's pictures follow the
// board's clock (at N times their real rate in board seconds, as before: a
// scale of 10 delivers 3 pictures per board second of a 30 per second camera).
//
// A planted stall (DVR_SIM_STALL=<thread>:<ms>[@<board seconds>], for tests of
// this clock): the named firmware thread, at the first end of one of its waits
// after that many board seconds since the start, sleeps <ms> of machine time
// before it goes on, as a thread the machine did not schedule (it stays due,
// holding board time, under the gated clock).  It says so on standard error:
// "simulated board: planted stall: ...".
#pragma once

#include <sys/time.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "plat_clock.h"
#include "plat_wait.h"

class sim_scaled_clock : public plat_clock {
 public:
  explicit sim_scaled_clock(unsigned scale);
  void wall(struct timeval* tv) override;
  uint64_t mono_us() override;
  void sleep_us(uint64_t us) override;
  int set_wall(const struct timeval* tv) override;
  unsigned scale() const { return scale_; }

 private:
  int64_t elapsed_board_us();  // board microseconds since the clock was made

  const unsigned scale_;
  uint64_t real_start_us_;  // steady clock at construction
  int64_t wall_start_us_;   // machine's wall clock at construction
  std::mutex lock_;
  int64_t offset_us_ = 0;  // set_wall's change, kept as an offset
};

// The gated board clock (above).  The gate it installs, and the threads it
// knows, outlive it (a waiting thread may still use them).
class sim_gated_clock : public plat_clock {
 public:
  struct limits {
    unsigned backstop_ms = 3;  // a running holder is looked at after this long
    unsigned valve_ms = 5000;  // a holder lets board time go after this long
  };
  explicit sim_gated_clock(unsigned scale) : sim_gated_clock(scale, limits{}) {}
  sim_gated_clock(unsigned scale, const limits& l);
  void wall(struct timeval* tv) override;
  uint64_t mono_us() override;
  void sleep_us(uint64_t us) override;
  int set_wall(const struct timeval* tv) override;
  plat_wait_gate* wait_gate() override;
  uint64_t machine_us(uint64_t us) override { return us / scale_; }
  unsigned scale() const { return scale_; }

  class core;  // the gate

 private:
  const unsigned scale_;
  core* core_;  // never freed
};

// What the gated clock installed now knows (all zero under another clock).
struct sim_clock_state {
  bool gated = false;
  unsigned scale = 1;
  int threads = 0;       // firmware threads it knows
  int holding = 0;       // of them, due or running now
  uint64_t starved = 0;  // times a thread held board time past the valve
  uint64_t lag_us = 0;   // machine time board time stood still (x scale: board time lost)
};
sim_clock_state sim_clock_now_state();

// While one lives, the calling thread holds board time under the gated
// clock, and neither the look at /proc nor the valve lets it go: work of the
// simulated board that a real board does not do (making a camera clip).
class sim_clock_busy {
 public:
  sim_clock_busy();
  ~sim_clock_busy();
  sim_clock_busy(const sim_clock_busy&) = delete;
  sim_clock_busy& operator=(const sim_clock_busy&) = delete;

 private:
  bool on_ = false;
};

// The time the simulated devices keep, in microseconds: the machine's steady
// time, or under the gated clock board steady time divided by the scale (the
// machine's time as board time counts it).  So a device paced on it (the
// codec's pictures, the microcontroller's repeats, a held key) keeps the rate
// it had against the machine's time, and under the gated clock waits for a
// starved firmware.  Under a test's fake clock too it is the machine's time.
uint64_t sim_device_now_us();
// Waits on `c` (with `g` held) until notified or sim_device_now_us() reaches
// `deadline` (PLAT_NO_DEADLINE: none), as a wait through the clock seam under
// the gated clock: false when the time was up.
bool sim_device_wait_until(plat_cond& c, std::unique_lock<std::mutex>& g, uint64_t deadline);

// sim_device_now_us as a std::chrono clock.
struct sim_device_clock {
  using rep = int64_t;
  using period = std::micro;
  using duration = std::chrono::microseconds;
  using time_point = std::chrono::time_point<sim_device_clock>;
  static constexpr bool is_steady = true;
  static time_point now() { return time_point(duration(static_cast<rep>(sim_device_now_us()))); }
};
// sim_device_wait_until with a time point of that clock (max(): none).
inline bool sim_device_wait_until(plat_cond& c, std::unique_lock<std::mutex>& g, sim_device_clock::time_point t) {
  const int64_t us = t.time_since_epoch().count();
  return sim_device_wait_until(
      c, g, t == sim_device_clock::time_point::max() ? PLAT_NO_DEADLINE : static_cast<uint64_t>(us < 0 ? 0 : us));
}

// The clock DVR_SIM_CLOCK asks for: 1 gated (unset, "gated"), 0 free
// ("free"), -1 anything else.
int sim_clock_gated_from_env();
// Arms the planted stall DVR_SIM_STALL asks for (above): 0 (also when unset),
// -1 when it is not of that form.
int sim_clock_stall_from_env();
// Registers the control command "clock-gate": the gated clock's state.
void sim_control_register_clock();

// The time scale DVR_SIM_TIME_SCALE asks for: 1 when unset; -1 when it is not
// a whole number from 1 to 1000.
int sim_time_scale_from_env();
// The board clock's time at start DVR_SIM_START_TIME asks for, in seconds
// since 1970: 0 when unset (the machine's time); -1 when it is not a whole
// number from 1 to 2^31 - 1.
int64_t sim_start_time_from_env();
