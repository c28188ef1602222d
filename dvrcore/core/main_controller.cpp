#include "main_controller.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>

#include "bkup_control.h"
#include "hal_skbd.h"
#include "main_controller_actions.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "mid_util_first_hdd.h"
#include "mid_util_halt.h"
#include "mid_util_trace.h"
#include "net_api.h"
#include "plat_clock.h"
#include "plat_fs.h"
#include "play_main.h"
#include "ptz_control.h"
#include "rec_main.h"

namespace {
const char* const kMsgNames[] = {
#define X(name) #name,
#include "main_msg_ids.inc"
#undef X
};
static_assert(sizeof kMsgNames / sizeof kMsgNames[0] == msg_end + 1, "one name per id");

// The control table, in dispatch order.
const control_getter kControlTable[] = {
    get_menu_control,      // 1 "menu": screens and popups
    get_recorder_control,  // 2 "recorder"
    get_player_control,    // 3 "player"
    get_backup_control,    // 4 "bakcup"
    get_network_module,    // 5 "network"
    get_ptz_control,       // 6 "ptz": init only
    get_skbd_control,      // 7 "skbd": system keyboard
    nullptr,               // end of the table
};

// Factory service entry: with the live view shown and no system popup open,
// the front-panel keys ZOOM, FREEZE, ZOOM, FREEZE, AUDIO followed by
//   1  open the diagnostics screen (msg_diag_start);
//   2  switch the customer-variant marker /root/support_q9 and restart
//      (msg_menu_reboot).
// The five keys act as usual; only the final key is consumed.
const uint32_t kServiceKeys[5] = {msg_key_zoom, msg_key_freeze, msg_key_zoom, msg_key_freeze, msg_key_audio};
constexpr uint32_t kServiceFinalDiag = msg_key_num1;
constexpr uint32_t kServiceFinalVariant = msg_key_num2;
constexpr const char* kVariantMarker = "/root/support_q9";

std::atomic<msg_queue*> s_msg_queue{nullptr};

// Copies of each key message now waiting (in the queue, in a sender that
// waits for room, or in the controller's own FIFO).
std::mutex s_key_lock;
int32_t s_key_count[msg_key_max];

const control_getter* s_control_table = kControlTable;
const control_desc* s_controls[MAX_CONTROLS];
int s_control_count = 0;

// Main-thread state.
thread_local bool t_is_controller = false;
std::deque<dvr_message> s_deferred;  // own posts that found the queue full
menu_desc* s_dispatch_menu = nullptr;
int s_dispatch_op_mode = 0;
int s_service_state = 0;
char s_key_log_path[50] = "";
int s_key_log_fd = -1;
std::atomic<bool> s_stop{false};

void give_back_key(uintptr_t id) {
  std::lock_guard<std::mutex> g(s_key_lock);
  s_key_count[id]--;
}

// A waiting send on the controller thread: the only consumer must never wait
// on its own queue.
int post_from_controller(msg_queue* q, const dvr_message* msg) {
  if (s_deferred.empty() && q_put(q, msg, 0) == 0) return 0;
  s_deferred.push_back(*msg);
  return 0;
}

void dispatch(dvr_message* msg) {
  s_dispatch_menu = menu_get_current();
  s_dispatch_op_mode = getstat_op_mode();
  msg_key_count_done(msg);
  msg_valid_check(msg);
  const int count = s_control_count;
  const bool diag = getstat_diag_mode() != 0;
  const bool locked = getconf_system_ptr()->key_lock != 0;
  if (check_service_key_sequence(msg)) return;
  const bool key = is_key_message(msg->id);
  for (int i = 0; i < count; ++i) {
    const control_desc* c = s_controls[i];
    if (key && diag && !(c->flags & CONTROL_DIAG_KEYS)) continue;
    if (key && locked && !(c->flags & CONTROL_LOCK_KEYS)) continue;
    c->handler(msg);
  }
  controller_post_dispatch(msg);
}
}  // namespace

const char* get_msg_name(uintptr_t id) { return id <= msg_end ? kMsgNames[id] : "msg_unknown"; }

int send_message(const dvr_message* msg, int wait) {
  msg_queue* q = s_msg_queue.load();
  if (!q) {
    std::printf("send_message:s_msg_queue=NULL, msg=%s\n", get_msg_name(msg->id));
    while (!(q = s_msg_queue.load())) plat_sleep(1);
  }
  const bool key = is_key_message(msg->id);
  if (key) {
    std::lock_guard<std::mutex> g(s_key_lock);
    const int32_t n = s_key_count[msg->id];
    if (msg->id == msg_key_remocon_id) {
      std::printf("%s[%d] : msg_num(%d)\n", "send_message", __LINE__, n);
      if (n >= 1) return n;
    } else if (n >= 2) {
      return n;
    }
    s_key_count[msg->id] = n + 1;
  }
  const int rc = (wait && t_is_controller) ? post_from_controller(q, msg) : q_put(q, msg, wait);
  // A key that was not queued must not keep its count, or the key would be
  // refused for the rest of the run.
  if (rc != 0 && key) give_back_key(msg->id);
  return rc;
}

int send_message(uint32_t id, uintptr_t p1, uintptr_t p2, uintptr_t p3, int wait) {
  const dvr_message m = {id, p1, p2, p3};
  return send_message(&m, wait);
}

int controller_init() {
  std::printf("### MAX_CONTROLS = %d, msg_end(%d)\n", MAX_CONTROLS, static_cast<int>(msg_end));
  t_is_controller = true;
  msg_queue* q = q_create(CONTROLLER_QUEUE_DEPTH);
  if (!q) HALT(2, "q_create error");
  s_msg_queue.store(q);

  s_control_count = 0;
  for (const control_getter* row = s_control_table; *row; ++row) {
    const control_desc* c = (*row)();
    if (!c) continue;
    if (c->init) c->init();
    if (!c->handler) continue;
    if (s_control_count >= MAX_CONTROLS) {
      TRACE_ERR("control table full, \"%s\" not registered\n", c->name);
      continue;
    }
    s_controls[s_control_count++] = c;
  }

  key_log_open(getstat_no_hdd());
  key_log_write("system start");
  return 0;
}

int controller_dispatch_one(int wait) {
  msg_queue* q = s_msg_queue.load();
  if (!q) return -1;
  dvr_message msg;
  // The controller's own posts that found the queue full come first, in
  // the order they were made.
  if (!s_deferred.empty()) {
    msg = s_deferred.front();
    s_deferred.pop_front();
  } else if (q_receive(q, &msg, wait) != 0) {
    return -1;
  }
  if (s_stop.load() && msg.id == msg_end) return -1;
  dispatch(&msg);
  return 0;
}

void controller_main_loop() {
  for (;;) {
    // A failed take is simply taken again; only a test's stop request ends
    // the loop, at the wake-up message it sent.
    if (controller_dispatch_one(1) != 0 && s_stop.load()) return;
  }
}

void controller_stop_loop() {
  s_stop.store(true);
  if (msg_queue* q = s_msg_queue.load()) {
    const dvr_message wake = {msg_end, 0, 0, 0};
    q_put(q, &wake, t_is_controller ? 0 : 1);
  }
}

menu_desc* get_dispatch_menu() { return s_dispatch_menu; }
int get_dispatch_op_mode() { return s_dispatch_op_mode; }

int msg_key_count_done(const dvr_message* msg) {
  if (!is_key_message(msg->id)) return 0;
  int32_t n;
  {
    std::lock_guard<std::mutex> g(s_key_lock);
    n = --s_key_count[msg->id];
  }
  if (n < 0 || n > 1) HALT(3, "error key message");
  key_log_write(get_msg_name(msg->id));
  return 0;
}

int msg_valid_check(const dvr_message* msg) {
  if (msg->id > msg_hdd_defect) {
    std::printf("message string must be revised!\n");
    DVR_ASSERT(msg->id <= msg_hdd_defect);
  }
  return 0;
}

int check_service_key_sequence(const dvr_message* msg) {
  if (s_dispatch_menu != nullptr || getstat_popup_busy()) {
    s_service_state = 0;
    return 0;
  }
  if (msg->id > msg_key_max) return 0;
  if (s_service_state < 5) {
    s_service_state = msg->id == kServiceKeys[s_service_state] ? s_service_state + 1 : 0;
    return 0;
  }
  if (msg->id == kServiceFinalDiag) {
    s_service_state = 0;
    send_message(msg_diag_start, 0, 0, 0, 1);
    return 1;
  }
  if (msg->id == kServiceFinalVariant) {
    s_service_state = 0;
    if (plat_exists(kVariantMarker))
      plat_unlink(kVariantMarker);
    else
      plat_touch(kVariantMarker);
    send_message(msg_menu_reboot, 0, 0, 0, 1);
    return 1;
  }
  s_service_state = 0;
  return 0;
}

int key_log_open(int no_hdd) {
  s_key_log_fd = -1;
  char prefix[9];
  if (no_hdd || get_first_hdd(prefix) < 0) {
    std::printf("[%s]no hdd\n", "key_log_open");
    return -1;
  }
  std::snprintf(s_key_log_path, sizeof s_key_log_path, "%s1/log/key.log", prefix);
  const int fd = plat_open(s_key_log_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  struct stat st;
  if (plat_fstat(fd, &st) != 0) {
    plat_close(fd);
    return -1;
  }
  s_key_log_fd = fd;
  return 0;
}

void key_log_write(const char* text) {
  if (s_key_log_fd < 0) return;
  struct stat st;
  if (plat_fstat(s_key_log_fd, &st) != 0) {
    plat_close(s_key_log_fd);
    s_key_log_fd = -1;
    return;
  }
  if (st.st_size > static_cast<off_t>(KEY_LOG_LIMIT)) {
    const std::string backup = std::string(s_key_log_path) + "_bk";
    plat_copy_file(s_key_log_path, backup.c_str());
    plat_ftruncate(s_key_log_fd, 0);
  }
  const time_t now = plat_time();
  struct tm tm;
  localtime_r(&now, &tm);
  char line[256];
  int n = std::snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d,  %s\n", tm.tm_year + 1900, tm.tm_mon + 1,
                        tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, text);
  if (n >= static_cast<int>(sizeof line)) {
    n = sizeof line - 1;
    line[n - 1] = '\n';
  }
  if (n > 0) plat_write(s_key_log_fd, line, static_cast<size_t>(n));
  plat_fsync(s_key_log_fd);
}

void controller_set_control_table(const control_getter* table) { s_control_table = table ? table : kControlTable; }

void controller_reset() {
  if (msg_queue* q = s_msg_queue.exchange(nullptr)) q_destroy(q);
  {
    std::lock_guard<std::mutex> g(s_key_lock);
    std::memset(s_key_count, 0, sizeof s_key_count);
  }
  s_control_count = 0;
  s_deferred.clear();
  s_dispatch_menu = nullptr;
  s_dispatch_op_mode = 0;
  s_service_state = 0;
  if (s_key_log_fd >= 0) plat_close(s_key_log_fd);
  s_key_log_fd = -1;
  s_key_log_path[0] = '\0';
  s_stop.store(false);
  t_is_controller = false;
}

int controller_key_count(uint32_t id) {
  if (!is_key_message(id)) return 0;
  std::lock_guard<std::mutex> g(s_key_lock);
  return s_key_count[id];
}

int controller_registry(const control_desc** out, int max) {
  int n = 0;
  for (; n < s_control_count && n < max; ++n) out[n] = s_controls[n];
  return s_control_count;
}

int controller_service_state() { return s_service_state; }
