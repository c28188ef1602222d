#include "sim_clock.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {
uint64_t steady_us() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}
}  // namespace

sim_scaled_clock::sim_scaled_clock(unsigned scale) : scale_(scale ? scale : 1), real_start_us_(steady_us()) {
  struct timeval tv;
  ::gettimeofday(&tv, nullptr);
  wall_start_us_ = int64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
}

int64_t sim_scaled_clock::elapsed_board_us() { return int64_t(steady_us() - real_start_us_) * scale_; }

void sim_scaled_clock::wall(struct timeval* tv) {
  int64_t off;
  {
    std::lock_guard<std::mutex> g(lock_);
    off = offset_us_;
  }
  const int64_t us = wall_start_us_ + elapsed_board_us() + off;
  tv->tv_sec = static_cast<time_t>(us / 1000000);
  tv->tv_usec = static_cast<suseconds_t>(us % 1000000);
}

// Starts where the machine's steady clock stood, so that at scale 1 it is
// the steady clock.
uint64_t sim_scaled_clock::mono_us() { return real_start_us_ + static_cast<uint64_t>(elapsed_board_us()); }

void sim_scaled_clock::sleep_us(uint64_t us) {
  // A pause shorter than one real microsecond still gives the processor away.
  const uint64_t real = us / scale_;
  if (real == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::microseconds(real));
}

int sim_scaled_clock::set_wall(const struct timeval* tv) {
  std::lock_guard<std::mutex> g(lock_);
  const int64_t board = wall_start_us_ + elapsed_board_us();
  offset_us_ = int64_t(tv->tv_sec) * 1000000 + tv->tv_usec - board;
  return 0;
}

int sim_time_scale_from_env() {
  const char* env = std::getenv("DVR_SIM_TIME_SCALE");
  if (!env || !*env) return 1;
  char* end = nullptr;
  const long v = std::strtol(env, &end, 10);
  if (*end != '\0' || v < 1 || v > 1000) return -1;
  return static_cast<int>(v);
}

int64_t sim_start_time_from_env() {
  const char* env = std::getenv("DVR_SIM_START_TIME");
  if (!env || !*env) return 0;
  char* end = nullptr;
  const long long v = std::strtoll(env, &end, 10);
  if (*end != '\0' || v < 1 || v > 0x7FFFFFFFLL) return -1;
  return v;
}
