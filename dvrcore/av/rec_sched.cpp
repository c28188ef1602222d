#include "rec_sched.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "main_sysconf.h"
#include "main_sysstat.h"
#include "plat_clock.h"
#include "rec_mode.h"
#include "rec_sched_testing.h"

namespace {
std::atomic<int32_t> s_sched_time{-1};

std::mutex s_calls_lock;
std::vector<sched_window_call> s_calls;
}  // namespace

void calc_sched_window(int32_t t, int next) {
  std::lock_guard<std::mutex> g(s_calls_lock);
  s_calls.push_back({t, next});
}

std::vector<sched_window_call> sched_window_calls(bool clear) {
  std::lock_guard<std::mutex> g(s_calls_lock);
  std::vector<sched_window_call> out = s_calls;
  if (clear) s_calls.clear();
  return out;
}

int do_sched_chk(const dvr_message* msg, int apply) {
  (void)msg;
  (void)apply;
  return 0;
}

int sched_eval(int32_t t) {
  (void)t;
  return -1;
}

int32_t get_sched_time() { return s_sched_time.load(); }
void set_sched_time(int32_t t) { s_sched_time.store(t); }

void sched_enter_continuous() {
  const uint32_t target = get_video_on_mask() & ~static_cast<uint32_t>(getstat_vloss_mask()) & get_rec_mode_onoff();
  const uint32_t added = target & ~rec_mode_get(CUR_REC_TIMER);
  if (!added) return;
  rec_mode_set(CUR_REC_TIMER, rec_mode_get(CUR_REC_TIMER) | added);
  rec_mode_on(CUR_REC_TIMER);
  rec_reconfigure();
}

void reset_rec_time() {}

void chk_rec_time_code(uint64_t pts, int32_t* sec, int32_t* usec) {
  (void)pts;
  struct timeval tv;
  plat_gettimeofday(&tv);
  *sec = static_cast<int32_t>(tv.tv_sec);
  *usec = static_cast<int32_t>(tv.tv_usec);
}
