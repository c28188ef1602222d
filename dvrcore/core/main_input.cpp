#include "main_input.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "hal_audio_micom.h"
#include "hal_event_inputs.h"
#include "main_controller.h"
#include "main_input_testing.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "mid_util_channels.h"
#include "mid_util_string.h"
#include "mid_util_trace.h"
#include "mid_util_variant.h"
#include "plat_clock.h"
#include "plat_thread.h"
#include "plat_wait.h"

namespace {

constexpr unsigned kRetrySeconds = 1;  // pause after a failed device

// Key thread: mclock value of the last accepted press of each guarded key.
uint32_t s_key_time[msg_key_max];
// Alarm thread: seconds of the last report per input.
time_t s_alarm_time[CONF_SENSORS];
// Motion thread: seconds of the last report per channel, and of the last
// motion seen while the channel records by schedule (read by the recorder).
time_t s_motion_report_time[DVR_CHANNELS];
std::atomic<uint32_t> s_motion_time[DVR_CHANNELS];
std::atomic<int> s_vloss_read{0};

// Ending the threads (tests only).
std::atomic<bool> s_stop{false};
std::mutex s_run_lock;
plat_cond s_run_cv;
int s_running = 0;

bool stopping() { return s_stop.load(); }

// Polls the start-up flag once a second until it is set; false when the
// thread is asked to end meanwhile.
bool wait_for_start_up() {
  while (!getstat_init_done()) {
    if (stopping()) return false;
    plat_sleep(1);
  }
  return !stopping();
}

// Runs `loop` as one input thread; counted while it runs.  0, or -1 when
// it cannot start (traced).
template <typename F>
int start_input_thread(const char* name, F loop) {
  {
    std::lock_guard<std::mutex> g(s_run_lock);
    ++s_running;
  }
  auto ended = [] {
    std::lock_guard<std::mutex> g(s_run_lock);
    --s_running;
    s_run_cv.notify_all();
  };
  const int rc = plat_start_detached([name, loop, ended] {
    plat_set_thread_name(name);
    loop();
    ended();
  });
  if (rc == 0) return 0;
  TRACE_ERR("the input thread %s cannot start (%s)\n", name, std::strerror(rc));
  ended();
  return -1;
}

// Calls `once` until the thread is asked to end, pausing after a failure.
template <typename F>
void input_loop(F once) {
  while (!stopping())
    if (once() < 0 && !stopping()) plat_sleep(kRetrySeconds);
}

uint32_t guard_ms(uint32_t id) {
  switch (id) {
    case msg_key_mode:
    case msg_key_search:
    case msg_key_menu:
      return KEY_GUARD_MS;
    case msg_key_rec:
    case msg_key_panic:
      return KEY_GUARD_REC_MS;
    default:
      return 0;
  }
}

int post(uint32_t id, uint32_t mask) { return send_message(id, mask, 0, 0, 1) == 0 ? 1 : 0; }

void thread_key_input() {
  std::memset(s_key_time, 0, sizeof s_key_time);
  if (!wait_for_start_up()) return;
  key_dev_open();
  input_loop(key_input_once);
  key_dev_close();
}

void thread_alarm_input() {
  if (!wait_for_start_up()) return;
  alarm_dev_open();
  input_loop(alarm_input_once);
  alarm_dev_close();
}

void thread_motion_detect() {
  if (!wait_for_start_up()) return;
  md_dev_open();
  input_loop(motion_input_once);
  md_dev_close();
}

// Until start-up is done the video-loss mask only goes into the status
// record, once a second; the first mask read after it is posted.
void thread_video_loss() {
  vloss_dev_open();
  while (!stopping() && !getstat_init_done()) {
    const int mask = vloss_get_state();
    if (mask < 0) {
      plat_sleep(kRetrySeconds);
      continue;
    }
    s_vloss_read = 1;
    const uint32_t kept = vloss_input_filter(static_cast<uint32_t>(mask));
    if (getstat_init_done()) {
      post(msg_evt_video_loss, kept);
      break;
    }
    setstat_vloss_mask(static_cast<int>(kept));
    plat_sleep(1);
  }
  input_loop(vloss_input_once);
  vloss_dev_close();
}

void thread_fan_status() {
  fan_dev_open(getstat_ptr()->cd_present.load(std::memory_order_relaxed));
  if (wait_for_start_up()) input_loop(fan_input_once);
  fan_dev_close();
}

}  // namespace

// --- filters -------------------------------------------------------------

int key_guard_accept(uint32_t id, uint32_t now_ms) {
  const uint32_t guard = id < msg_key_max ? guard_ms(id) : 0;
  if (guard == 0) return 1;
  // The clock wraps after about 49 days: the distance is taken both ways.
  const int32_t d = static_cast<int32_t>(now_ms - s_key_time[id]);
  const uint32_t dist = d < 0 ? 0u - static_cast<uint32_t>(d) : static_cast<uint32_t>(d);
  if (dist <= guard) return 0;
  s_key_time[id] = now_ms;
  return 1;
}

uint32_t alarm_input_filter(uint32_t mask) {
  const event_alarm_conf& alarm = getconf_event_ptr()->m_event_alarm;
  uint32_t out = 0;
  for (int i = 0; i < CONF_SENSORS; ++i)
    if ((mask & (1u << i)) && alarm.sensor[i].state != 0) out |= 1u << i;
  return out;
}

uint32_t alarm_holdoff(uint32_t mask, time_t now) {
  const uint32_t held = static_cast<uint32_t>(getstat_alarm_in_mask());
  uint32_t out = 0;
  for (int i = 0; i < CONF_SENSORS; ++i) {
    const uint32_t bit = 1u << i;
    if (!(mask & bit)) continue;
    const time_t since = now - s_alarm_time[i];
    if (since >= 0 && since <= ALARM_HOLDOFF_S && (held & bit)) continue;
    s_alarm_time[i] = now;
    out |= bit;
  }
  return out;
}

uint32_t motion_input_filter(uint32_t mask) {
  const camera_config_conf& cams = getconf_camera_ptr()->m_camera_config;
  const event_motion_conf& motion = getconf_event_ptr()->m_event_motion;
  uint32_t out = 0;
  for (int i = 0; i < DVR_CHANNELS; ++i)
    if ((mask & (1u << i)) && cams.cams[i].video != 0 && motion.cams[i].state != 0) out |= 1u << i;
  return out & ~static_cast<uint32_t>(getstat_vloss_mask());
}

uint32_t vloss_input_filter(uint32_t mask) {
  // The earlier build reports video loss only for cameras switched on.
  if (!dvr_build_is_earlier()) return mask;
  const camera_config_conf& cams = getconf_camera_ptr()->m_camera_config;
  uint32_t out = 0;
  for (int i = 0; i < DVR_CHANNELS; ++i)
    if ((mask & (1u << i)) && cams.cams[i].video != 0) out |= 1u << i;
  return out;
}

uint32_t motion_holdoff(uint32_t mask, time_t now) {
  const stat_word* sched = getstat_sched_mode_ptr();
  uint32_t out = 0;
  for (int i = 0; i < DVR_CHANNELS; ++i) {
    const uint32_t bit = 1u << i;
    if (!(mask & bit)) continue;
    if (sched[i].load(std::memory_order_relaxed) > 1) s_motion_time[i] = static_cast<uint32_t>(now);
    const time_t since = now - s_motion_report_time[i];
    if (since >= 0 && since <= MOTION_HOLDOFF_S) continue;
    s_motion_report_time[i] = now;
    out |= bit;
  }
  return out;
}

// --- one round of each thread ----------------------------------------------

int key_input_once() {
  dvr_message msg{};
  if (get_key_data(&msg) < 0) return -1;
  const uint32_t now = mclock();
  if (!key_guard_accept(static_cast<uint32_t>(msg.id), now)) {
    std::printf("So Fast Key, Skipped...(%ld)\n", static_cast<long>(msg.id));
    return 0;
  }
  return send_message(&msg, 1) == 0 ? 1 : 0;
}

int alarm_input_once() {
  const int fired = alarm_wait_event();
  if (fired < 0) return -1;
  const uint32_t mask = alarm_holdoff(alarm_input_filter(static_cast<uint32_t>(fired)), plat_time());
  return mask ? post(msg_evt_alarm_in, mask) : 0;
}

int motion_input_once() {
  const int seen = md_wait_event();
  if (seen < 0) return -1;
  const uint32_t mask = motion_holdoff(motion_input_filter(static_cast<uint32_t>(seen)), plat_time());
  return mask ? post(msg_evt_motion_detect, mask) : 0;
}

int vloss_input_once() {
  const int mask = vloss_get_state();
  if (mask < 0) return -1;
  return post(msg_evt_video_loss, vloss_input_filter(static_cast<uint32_t>(mask)));
}

int fan_input_once() {
  const int state = fan_wait_failure();
  if (state < 0) return -1;
  // 1: the fans work again; 0: a failure.
  getstat_ptr()->fan_ok.store(state, std::memory_order_relaxed);
  return post(msg_fan_info, state ? 0 : 1);
}

// --- interface -------------------------------------------------------------

int start_video_loss_thread() { return start_input_thread("in_vloss", thread_video_loss); }

int start_key_thread() {
  mclock();
  return start_input_thread("in_key", thread_key_input);
}

int start_motion_thread() { return start_input_thread("in_motion", thread_motion_detect); }
int start_alarm_thread() { return start_input_thread("in_alarm", thread_alarm_input); }
int start_fan_thread() { return start_input_thread("in_fan", thread_fan_status); }

time_t get_motion_time(int channel) {
  if (channel < 0 || channel >= DVR_CHANNELS) return 0;
  return static_cast<time_t>(s_motion_time[channel].load(std::memory_order_relaxed));
}

int get_vloss_read_flag() { return s_vloss_read; }

// --- tests -----------------------------------------------------------------

int input_threads_stop(int timeout_ms) {
  s_stop = true;
  std::unique_lock<std::mutex> g(s_run_lock);
  return s_run_cv.wait_for_ms(g, static_cast<uint64_t>(timeout_ms), [] { return s_running == 0; }) ? 0 : -1;
}

void input_threads_reset() {
  std::memset(s_key_time, 0, sizeof s_key_time);
  std::memset(s_alarm_time, 0, sizeof s_alarm_time);
  std::memset(s_motion_report_time, 0, sizeof s_motion_report_time);
  for (auto& t : s_motion_time) t = 0;
  s_vloss_read = 0;
  s_stop = false;
}

int input_threads_running() {
  std::lock_guard<std::mutex> g(s_run_lock);
  return s_running;
}
