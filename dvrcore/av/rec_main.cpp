#include "rec_main.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

#include "hal_codec_at2041_api.h"
#include "hal_codec_at2041_enc.h"
#include "main_sched.h"
#include "main_sysconf_update.h"
#include "mid_util_avpacket.h"
#include "mid_util_first_hdd.h"
#include "mid_util_halt.h"
#include "mid_util_queue.h"
#include "mid_util_trace.h"
#include "mid_util_vbuf.h"
#include "plat_clock.h"
#include "plat_thread.h"
#include "plat_wait.h"
#include "rec_avwriter.h"
#include "rec_encoder.h"
#include "rec_main_testing.h"
#include "rec_mode.h"
#include "rec_pam.h"
#include "rec_sched.h"

namespace {

const control_desc s_recorder_control = {
    "recorder",            // name
    0,                     // flags
    recorder_ready,        // init
    recorder_msg_handler,  // handler
};

// msg_rec_key_release from the password popup (the release was granted).
constexpr uintptr_t kKeyReleaseGranted = 4;
// msg_sub_system_paused: the recorder's answer.
constexpr uintptr_t kPausedRecorder = 0;
constexpr unsigned kIdlePollMs = 200;

std::atomic<msg_queue*> s_rec_queue{nullptr};
std::atomic<int> s_no_disk{0};
std::atomic<int> s_net_send_on{0};
std::atomic<uint32_t> s_max_frag{0};
std::atomic<live_feed_hook> s_live_feed{nullptr};

// The encoder record being handled: the codec interface fills it, the
// recorder keeps the seconds of the packet it belongs to.
enc_packet_info s_info;
int32_t s_info_sec = 0;

// The packet being collected.
struct pending_packet {
  vbuf* rec[REC_PENDING_MAX];
  std::atomic<int> count;  // read by tests from another thread
  int ch;
  uint32_t length;
  int32_t sec;
  int32_t usec;
};
pending_packet s_pend;

// Messages moved out of the recorder's queue while the recorder waited for
// room in the controller's (rec_send_to_controller); taken before the
// queue's, in their order.  Recorder thread only.
std::deque<dvr_message> s_taken_aside;
std::atomic<int> s_aside_count{0};  // its size, for tests on other threads
thread_local bool t_recorder_thread = false;
// Pause between two tries of a post to a full controller queue.
constexpr unsigned kControllerRetryMs = 1;

// Test control of the thread.
std::atomic<bool> s_stop{false};
std::mutex s_run_lock;
plat_cond s_run_cv;
bool s_running = false;

void reset_blk_keeper() {
  const int n = s_pend.count.load();
  for (int i = 0; i < n; ++i) vbuf_release(s_pend.rec[i]);
  s_pend.count = 0;
}

// Offset and length of the record in its buffer; the first record of a
// packet gets the packet's time and format bits.  The packet's microseconds
// (0 for a later record).
int32_t stamp_record(vbuf* b, bool starts_packet) {
  b->offset = REC_PREFIX_SIZE;
  b->length = static_cast<uint32_t>(s_info.size);
  if (!starts_packet) return 0;
  uint8_t* h = b->data + REC_PREFIX_SIZE;
  int32_t sec = 0, usec = 0;
  chk_rec_time_code(pkt_pts(h), &sec, &usec);
  s_info_sec = sec;
  pkt_set_format_bits(rec_format_bits(s_info.channel), h);
  pkt_set_time(static_cast<uint32_t>(sec), h);
  return usec;
}

// Whether the record read into `b` may be kept at all.
bool record_usable(vbuf* b) {
  if (!(get_enc_on_mask() & (1u << s_info.channel))) return false;
  if (s_info.stream != REC_KIND_VIDEO && s_info.stream != REC_KIND_AUDIO) {
    TRACE_ERR("record of unknown kind %d (channel %d) dropped\n", s_info.stream, s_info.channel);
    return false;
  }
  if (s_info.size < 0 || static_cast<uint32_t>(s_info.size) > REC_VBUF_SIZE - REC_PREFIX_SIZE) {
    TRACE_ERR("record of %d bytes (channel %d) dropped\n", s_info.size, s_info.channel);
    return false;
  }
  (void)b;
  return true;
}

// One record read into `b`: kept in the packet being collected, and the
// packet handed on when this was its last record.
void keep_record(vbuf* b, bool last) {
  if (!record_usable(b)) {
    vbuf_release(b);
    return;
  }
  const int ch = s_info.channel;
  const bool starts = s_info.size >= PKT_HEADER_SIZE && pkt_is_av_start(b->data + REC_PREFIX_SIZE);
  if (!starts && (s_pend.count == 0 || s_pend.ch != ch)) {
    // A continuation without its packet's beginning: the first record was
    // not kept (dropped, or its channel was not encoded then).
    vbuf_release(b);
    return;
  }
  const int32_t usec = stamp_record(b, starts);
  if (starts) {
    // Whatever was collected is an unfinished packet: never recorded or sent.
    reset_blk_keeper();
    s_pend.ch = ch;
    s_pend.length = pkt_frame_length(b->data + REC_PREFIX_SIZE);
    s_pend.sec = s_info_sec;
    s_pend.usec = usec;
  } else if (s_pend.count == REC_PENDING_MAX) {
    TRACE_ERR("packet of channel %d has more than %d records: dropped\n", ch, REC_PENDING_MAX);
    reset_blk_keeper();
    vbuf_release(b);
    return;
  }
  s_pend.rec[s_pend.count.load()] = b;
  s_pend.count.fetch_add(1);
  if (!last) return;
  const int n = s_pend.count.load();
  for (int i = 0; i < n; ++i) rec_dispatch_packet(ch, i);
  if (s_pend.length > s_max_frag.load()) s_max_frag.store(s_pend.length);
  s_pend.count = 0;
}

void proc_msg_with_disk(const dvr_message& m) {
  const bool paused = rec_is_paused() != 0;
  switch (m.id) {
    case msg_key_rec:
      if (!paused) do_key_rec(1);
      break;
    case msg_evt_video_loss:
      if (paused)
        set_rec_vloss_mask(static_cast<uint32_t>(m.p1));
      else
        chk_event_rec(&m);
      break;
    case msg_evt_alarm_in:
    case msg_evt_motion_detect:
      if (!paused) chk_event_rec(&m);
      break;
    case msg_tmr_sched_rec_start:
      if (!paused) do_sched_chk(&m, 1);
      break;
    case msg_rec_hddfull:
      stop_rec_disk_full();
      break;
    case msg_menu_update:
      if (!paused) do_menu_update(&m);
      break;
    case msg_system_pause:
      rec_pause();
      break;
    case msg_system_resume:
      rec_resume();
      break;
    case msg_rec_key_release:
      if (!paused && m.p1 == kKeyReleaseGranted) do_key_rec(0);
      break;
    default:
      break;
  }
}

// Network send on and off count with and without a disk.
bool proc_network_msg(const dvr_message& m) {
  if (m.id == msg_rec_add_network_send) {
    if (!s_net_send_on.load()) {
      s_net_send_on.store(1);
      reconfig_for_network();
    }
    return true;
  }
  if (m.id == msg_rec_del_network_send) {
    if (s_net_send_on.load()) {
      s_net_send_on.store(0);
      reconfig_for_network();
    }
    return true;
  }
  return false;
}

void thread_main() {
  plat_set_thread_name("rec_main");
  t_recorder_thread = true;
  {
    std::lock_guard<std::mutex> g(s_run_lock);
    s_running = true;
  }
  recorder_handler_thread();
  reset_blk_keeper();
  std::lock_guard<std::mutex> g(s_run_lock);
  s_running = false;
  s_run_cv.notify_all();
}

// 0, or -1 when the thread cannot start (traced; nothing is recorded).
int init_state(bool start_thread) {
  char prefix[16];
  s_no_disk.store(get_first_hdd(prefix) < 0 ? 1 : 0);
  if (vbuf_init(REC_VBUF_SIZE) < 0) halt_program(HALT_REC_FAIL, "rec_main", 344, "fail");
  int seed = 0;
  if (!s_no_disk.load()) {
    seed = avwriter_init();
    if (seed < 0) seed = 0;
    pam_init();
  }
  init_rec_state(seed);
  msg_queue* q = q_create(REC_QUEUE_DEPTH);
  if (!q) halt_program(HALT_REC_FAIL, "rec_main", 360, nullptr);
  s_rec_queue.store(q);
  set_rec_fps_budget();
  if (start_thread) {
    {
      std::lock_guard<std::mutex> g(s_run_lock);
      s_running = true;
    }
    if (const int rc = plat_start_detached(thread_main); rc != 0) {
      TRACE_ERR("the recorder thread cannot start (%s)\n", std::strerror(rc));
      std::lock_guard<std::mutex> g(s_run_lock);
      s_running = false;
      s_run_cv.notify_all();
      return -1;
    }
  }
  return 0;
}

}  // namespace

// ---- the control -------------------------------------------------------------------

const control_desc* get_recorder_control() { return &s_recorder_control; }

void recorder_ready() {
  recorder_init();
  std::fprintf(stderr, "recorder_ready()\n");
  // The windows go to the recorder thread; without one (no codec) nobody
  // would take them.
  if (s_rec_queue.load()) calc_sched_window(static_cast<int32_t>(plat_time()), 0);
  const sched_request hour_clock = {SCHED_PERIODIC | SCHED_LOCKED | SCHED_ALIGN_HOUR | SCHED_EARLY_3S, 3600, 0,
                                    nullptr};
  req_sched_svc(SCHED_CLIENT_HOUR_CLOCK, SCHED_CMD_START, &hour_clock);
}

int recorder_init() {
  // Start-up opens and boots the codec before the controls start; a program
  // without it (a test of the control table) has nothing to record.
  if (at2041_get_fd() < 0) {
    TRACE_ERR("no codec device: the recorder does not start\n");
    return 0;
  }
  return init_state(true);
}

int recorder_msg_handler(dvr_message* msg) {
  const int32_t now = static_cast<int32_t>(plat_time());
  switch (msg->id) {
    case msg_key_rec:
    case msg_evt_video_loss:
    case msg_evt_alarm_in:
    case msg_evt_motion_detect:
    case msg_tmr_sched_rec_start:
    case msg_rec_hddfull:
    case msg_rec_add_network_send:
    case msg_rec_del_network_send:
    case msg_rec_key_release:
      break;
    case msg_menu_update:
      if (msg->p1 == CONF_MENU_SCHEDULE || msg->p1 == CONF_MENU_HOLIDAY) calc_sched_window(now, 0);
      break;
    case msg_system_pause:
      req_sched_svc(SCHED_CLIENT_HOUR_CLOCK, SCHED_CMD_PAUSE, nullptr);
      break;
    case msg_system_resume:
      req_sched_svc(SCHED_CLIENT_HOUR_CLOCK, SCHED_CMD_RESUME, nullptr);
      calc_sched_window(now, 0);
      break;
    case msg_ontimer:
      if (msg->p1 == static_cast<uintptr_t>(SCHED_CLIENT_HOUR_CLOCK)) calc_sched_window(now + 10, 1);
      break;
    default:
      return 0;
  }
  // Without the recorder's queue the windows' copy has no receiver.
  if (rec_post_msg(msg) != 0 && msg->id == msg_tmr_sched_rec_start) sched_window_free(msg->p1);
  return 1;
}

int rec_post_msg(const dvr_message* msg) {
  msg_queue* q = s_rec_queue.load();
  if (!q) return -1;
  return q_put(q, msg, 1);
}

int rec_send_to_controller(uint32_t id, uintptr_t p1, uintptr_t p2, uintptr_t p3) {
  const dvr_message m = {id, p1, p2, p3};
  msg_queue* q = s_rec_queue.load();
  if (!t_recorder_thread || !q) return send_message(&m, 1);
  // The controller may be waiting for room in the recorder's queue while
  // its own is full: the recorder's messages are moved aside (in order) so
  // that it goes on, takes from its queue and makes room for this post.
  while (send_message(&m, 0) != 0) {
    dvr_message x;
    while (q_receive(q, &x, 0) == 0) {
      s_taken_aside.push_back(x);
      ++s_aside_count;
    }
    plat_msleep(kControllerRetryMs);
  }
  return 0;
}

// ---- the recorder thread -------------------------------------------------------------

void recorder_handler_thread() {
  std::memset(&s_info, 0, sizeof s_info);
  s_info_sec = 0;
  reset_rec_time();
  if (has_key_rec_mark()) {
    const dvr_message key = {msg_key_rec, 0, 0, 0};
    rec_post_msg(&key);
  }
  reconfig_encoder(rec_mode_copy().mask);
  bool read_failing = false;
  while (!s_stop.load()) {
    rec_proc_msg();
    while (!rec_enc_on() && !s_stop.load()) rec_proc_msg();
    if (s_stop.load()) break;
    vbuf* b = vbuf_alloc();
    if (!b) {
      TRACE_ERR("no encoder buffer pool\n");
      plat_sleep(1);
      continue;
    }
    const int last = reccodec_get_packet(b->data, &s_info);
    if (last < 0) {
      vbuf_release(b);
      if (!read_failing) TRACE_ERR("encoder record read failed\n");
      read_failing = true;
      if (!s_stop.load()) plat_sleep(1);
      continue;
    }
    read_failing = false;
    keep_record(b, last != 0);
  }
}

void rec_proc_msg() {
  msg_queue* q = s_rec_queue.load();
  if (!rec_enc_on() && get_sched_time() >= 0) {
    // Stopped, a schedule edge pending: look at it again soon.  Not waiting
    // in the queue here, or an edge would pass unseen until the next message.
    const int evaluated = sched_eval(0);
    if (q_count(q) == 0 && s_taken_aside.empty()) {
      if (evaluated == -1) plat_msleep(kIdlePollMs);
      return;
    }
  }
  dvr_message m;
  if (!s_taken_aside.empty()) {
    m = s_taken_aside.front();
    s_taken_aside.pop_front();
    --s_aside_count;
  } else if (q_receive(q, &m, rec_enc_on() ? 0 : 1) != 0) {
    return;
  }
  if (!proc_network_msg(m)) {
    if (!s_no_disk.load()) {
      proc_msg_with_disk(m);
    } else if (m.id == msg_system_pause) {
      send_message(msg_sub_system_paused, kPausedRecorder, 0, 0, 0);
    }
  }
  // The windows' copy belongs to the recorder, taken or not.
  if (m.id == msg_tmr_sched_rec_start) sched_window_free(m.p1);
}

void rec_dispatch_packet(int ch, int i) {
  vbuf* b = s_pend.rec[i];
  const uint32_t bit = 1u << ch;
  const bool rec = ((get_rec_ch() | get_pam_ch()) & bit) != 0;
  const bool net = s_net_send_on.load() != 0;
  if (i == 0) {
    sched_eval(s_pend.sec);
    const int32_t post = get_post_time();
    if (post && post <= s_pend.sec) chk_post_time(s_pend.sec);
  }
  if (rec && net) vbuf_ref(b);
  if (!rec && !net) {
    vbuf_release(b);
    return;
  }
  if (rec) {
    const dvr_message m = {WR_MSG_RECORD, reinterpret_cast<uintptr_t>(b), static_cast<uintptr_t>(s_pend.sec),
                           static_cast<uintptr_t>(i == 0 ? s_pend.usec : 0)};
    pam_put(&m);
  }
  if (net) {
    const dvr_message m = {LIVE_MSG_RECORD, reinterpret_cast<uintptr_t>(b), 0, 0};
    if (live_feed_hook feed = s_live_feed.load())
      feed(&m);
    else
      vbuf_release(b);
  }
}

void rec_set_live_feed_hook(live_feed_hook fn) { s_live_feed.store(fn); }

// ---- getters -------------------------------------------------------------------------

int rec_no_disk() { return s_no_disk.load(); }
int rec_net_send_on() { return s_net_send_on.load(); }
uint32_t rec_max_frag() { return s_max_frag.load(); }

// ---- for tests -------------------------------------------------------------------------

void recorder_test_init_without_thread() { init_state(false); }

int recorder_test_take(dvr_message* out) {
  msg_queue* q = s_rec_queue.load();
  return q ? q_receive(q, out, 0) : -1;
}

void recorder_test_request_stop() {
  s_stop.store(true);
  if (msg_queue* q = s_rec_queue.load()) {
    const dvr_message wake = {msg_begin, 0, 0, 0};
    q_put(q, &wake, 0);
  }
}

int recorder_test_wait_stopped(int ms) {
  std::unique_lock<std::mutex> g(s_run_lock);
  return s_run_cv.wait_for_ms(g, static_cast<uint64_t>(ms), [] { return !s_running; }) ? 0 : -1;
}

void recorder_test_reset() {
  reset_blk_keeper();
  for (const dvr_message& m : s_taken_aside)
    if (m.id == msg_tmr_sched_rec_start) sched_window_free(m.p1);
  s_taken_aside.clear();
  s_aside_count.store(0);
  if (msg_queue* q = s_rec_queue.exchange(nullptr)) {
    dvr_message m;
    while (q_receive(q, &m, 0) == 0)
      if (m.id == msg_tmr_sched_rec_start) sched_window_free(m.p1);
    q_destroy(q);
  }
  s_stop.store(false);
  s_no_disk.store(0);
  s_net_send_on.store(0);
  s_max_frag.store(0);
  std::memset(&s_info, 0, sizeof s_info);
  s_info_sec = 0;
}

int recorder_test_pending() { return s_pend.count.load(); }

int recorder_test_post_nowait(const dvr_message* msg) {
  msg_queue* q = s_rec_queue.load();
  return q ? q_put(q, msg, 0) : -1;
}

int recorder_test_queued() {
  msg_queue* q = s_rec_queue.load();
  return (q ? q_count(q) : 0) + s_aside_count.load();
}

void recorder_test_set_net_send_on(int on) { s_net_send_on.store(on ? 1 : 0); }
