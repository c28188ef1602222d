// The simulated board's clock, optionally running faster than real time.
//
// With a time scale of N the board's wall clock and steady clock move N
// seconds for every real second, and a pause of the firmware (plat_sleep and
// friends) lasts 1/N of its length.  The firmware sees consistent time, only
// sooner: whole-program tests start the recorder without sleeping through the
// microcontroller's start-up pauses.  Waits on real events (a condition
// variable, poll with a time-out, the simulated codec's frame timers) are not
// scaled, so at a scale above 1 the board sees fewer frames or keys per board
// second than a real board would: tests of rates and key timing run at scale 1.
//
// The scale is read from DVR_SIM_TIME_SCALE (a whole number 1..1000; unset or
// 1 = real time) when the simulated board is installed.
#pragma once

#include <sys/time.h>

#include <cstdint>
#include <mutex>

#include "plat_clock.h"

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

// The time scale DVR_SIM_TIME_SCALE asks for: 1 when unset; -1 when it is not
// a whole number from 1 to 1000.
int sim_time_scale_from_env();
// The board clock's time at start DVR_SIM_START_TIME asks for, in seconds
// since 1970: 0 when unset (the machine's time); -1 when it is not a whole
// number from 1 to 2^31 - 1.
int64_t sim_start_time_from_env();
