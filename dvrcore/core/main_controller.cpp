/*
 * Runs the controller's message loop: controller_init builds the registry from the installed
 * control table, then each message taken from the queue goes through dispatch. dispatch records
 * the open screen and operating mode, counts and logs key messages, checks the factory key
 * sequence, passes the message to each registered control in registry order, and finally calls the
 * post-dispatch hook. All state lives in file-scope statics used by the main thread;
 * controller_reset clears them so that tests can call controller_init again. Key names go to a key
 * log on the first disk, which is copied aside and emptied once it grows past KEY_LOG_LIMIT.
 */
#include "main_controller.h"
#include "main_controller_testing.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "main_sysconf.h"
#include "main_sysstat.h"
#include "mid_util_first_hdd.h"
#include "mid_util_halt.h"
#include "mid_util_trace.h"
#include "plat_clock.h"
#include "plat_fs.h"

namespace {
// No controls until start-up installs the control table.
const control_getter kNoControls[] = {nullptr};

// Factory service entry: with the live view shown and no system popup open,
// the front-panel keys ZOOM, FREEZE, ZOOM, FREEZE, AUDIO followed by
//   1  open the diagnostics screen (msg_diag_start);
//   2  switch the customer-variant marker /root/support_q9 and restart
//      (msg_menu_reboot).
// The five keys act as usual; only the final key is consumed.
const uint32_t kServiceKeys[5] = {msg_key_zoom, msg_key_freeze, msg_key_zoom, msg_key_freeze, msg_key_audio};
// After the five-key prefix, the sixth key selects the action. Any other key in that position
// resets the sequence and is not consumed.
constexpr uint32_t kServiceFinalDiag = msg_key_num1;
constexpr uint32_t kServiceFinalVariant = msg_key_num2;
constexpr const char* kVariantMarker = "/root/support_q9";

// Only controller_init reads this, so a new table takes effect only at the next init.
const control_getter* s_control_table = kNoControls;
std::atomic<controller_menu_hook> s_menu_hook{nullptr};
std::atomic<controller_post_dispatch_hook> s_post_dispatch_hook{nullptr};
// Filled by controller_init in table order, with at most MAX_CONTROLS entries. Only controls that
// have a handler are kept, although every row's init still runs.
const control_desc* s_controls[MAX_CONTROLS];
int s_control_count = 0;

// Main-thread state.
menu_desc* s_dispatch_menu = nullptr;
int s_dispatch_op_mode = OP_MODE_LIVE;
int s_service_state = 0;
char s_key_log_path[50] = "";
int s_key_log_fd = -1;
key_log_secret_fn s_secret_screens[KEY_LOG_SECRET_SCREENS] = {};
int s_secret_count = 0;
std::atomic<bool> s_stop{false};

// What the key log writes for a digit typed into a password.
constexpr const char* kHiddenDigit = "msg_key_num*";

// A digit key taken while a screen types a secret with it.
bool is_secret_digit(uintptr_t id) {
  // The digit ids must form one range from msg_key_num1 to msg_key_num0. A key outside that range
  // is never hidden, even while a secret screen answers true.
  if (id < msg_key_num1 || id > msg_key_num0) return false;
  for (int i = 0; i < s_secret_count; ++i)
    if (s_secret_screens[i]()) return true;
  return false;
}

void dispatch(dvr_message* msg) {
  const controller_menu_hook menu = s_menu_hook.load();
  // The screen and mode are recorded before any step runs, so check_service_key_sequence and the
  // controls all see the same values through get_dispatch_menu and get_dispatch_op_mode.
  s_dispatch_menu = menu ? menu() : nullptr;
  s_dispatch_op_mode = getstat_op_mode();
  msg_key_count_done(msg);
  msg_valid_check(msg);
  const int count = s_control_count;
  const bool diag = getstat_diag_mode() != 0;
  const bool locked = getconf_system_ptr()->key_lock != 0;
  // Runs before the controls. A consumed final key reaches no control and no post-dispatch hook.
  if (check_service_key_sequence(msg)) return;
  const bool key = is_key_message(msg->id);
  for (int i = 0; i < count; ++i) {
    const control_desc* c = s_controls[i];
    // Only key messages are filtered here. Other messages reach every control whatever the
    // diagnostics or lock state.
    if (key && diag && !(c->flags & CONTROL_DIAG_KEYS)) continue;
    if (key && locked && !(c->flags & CONTROL_LOCK_KEYS)) continue;
    c->handler(msg);
  }
  // The hook is loaded fresh for each message. When it is null, dispatch ends after the controls.
  if (const controller_post_dispatch_hook post = s_post_dispatch_hook.load()) post(msg);
}
}  // namespace

void controller_set_menu_hook(controller_menu_hook fn) { s_menu_hook.store(fn); }
void controller_set_post_dispatch_hook(controller_post_dispatch_hook fn) { s_post_dispatch_hook.store(fn); }

int controller_init() {
  std::printf("### MAX_CONTROLS = %d, msg_end(%d)\n", MAX_CONTROLS, static_cast<int>(msg_end));
  if (msg_queue_open() != 0) HALT(HALT_CONTROLLER_QUEUE, "q_create error");

  s_control_count = 0;
  // Stops at the first null row. A getter that returns null is skipped without ending the scan.
  for (const control_getter* row = s_control_table; *row; ++row) {
    const control_desc* c = (*row)();
    if (!c) continue;
    if (c->init) c->init();
    if (!c->handler) continue;
    // When the registry is full, the control is traced and skipped, but later rows still have
    // their init run.
    if (s_control_count >= MAX_CONTROLS) {
      TRACE_ERR("control table full, \"%s\" not registered\n", c->name);
      continue;
    }
    s_controls[s_control_count++] = c;
  }

  // If no disk is found, the log stays closed and this "system start" line is silently dropped.
  key_log_open(getstat_no_hdd());
  key_log_write("system start");
  return 0;
}

int controller_dispatch_one(int wait) {
  dvr_message msg;
  if (msg_take(&msg, wait) != 0) return -1;
  // When a stop has been requested, the wake-up msg_end is not dispatched; the -1 lets
  // controller_main_loop return.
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
  // Only a thread other than the controller thread waits to post. The controller thread is the
  // queue's only reader, so waiting on a full queue there would never end.
  if (msg_queue_ready()) send_message(msg_end, 0, 0, 0, msg_on_controller_thread() ? 0 : 1);
}

menu_desc* get_dispatch_menu() { return s_dispatch_menu; }
int get_dispatch_op_mode() { return s_dispatch_op_mode; }

int msg_key_count_done(const dvr_message* msg) {
  if (!is_key_message(msg->id)) return 0;
  const int n = msg_key_taken(msg->id);
  // A taken count outside 0 to 1 halts the program.
  if (n < 0 || n > 1) HALT(HALT_KEY_COUNT, "error key message");
  key_log_write(is_secret_digit(msg->id) ? kHiddenDigit : get_msg_name(msg->id));
  return 0;
}

int key_log_hide_digits(key_log_secret_fn typing_secret) {
  // Null is rejected. A question that is already registered returns 0 without using a second slot.
  if (typing_secret == nullptr) return -1;
  for (int i = 0; i < s_secret_count; ++i)
    if (s_secret_screens[i] == typing_secret) return 0;
  if (s_secret_count >= KEY_LOG_SECRET_SCREENS) return -1;
  s_secret_screens[s_secret_count++] = typing_secret;
  return 0;
}

int msg_valid_check(const dvr_message* msg) {
  // An id above msg_hdd_defect is printed and asserted, but the function still returns 0.
  if (msg->id > msg_hdd_defect) {
    std::printf("message string must be revised!\n");
    DVR_ASSERT(msg->id <= msg_hdd_defect);
  }
  return 0;
}

int check_service_key_sequence(const dvr_message* msg) {
  // An open screen or a busy popup resets the sequence, so it must be typed from a clear live
  // view.
  if (s_dispatch_menu != nullptr || getstat_popup_busy()) {
    s_service_state = 0;
    return 0;
  }
  // Non-key messages leave the state as it is, so they can arrive between the keys without
  // breaking the sequence.
  if (msg->id > msg_key_max) return 0;
  if (s_service_state < 5) {
    // A mismatch resets the state to 0 and does not restart from that key. For example, ZOOM, ZOOM
    // gives state 1 and then 0, because the second ZOOM was compared with FREEZE.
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
    // Each use of the sequence toggles whether the marker exists, and then asks for a restart.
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
  // With no disk, the descriptor stays -1 and every later key_log_write returns at once.
  if (no_hdd || get_first_hdd(prefix) < 0) {
    std::printf("[%s]no hdd\n", "key_log_open");
    return -1;
  }
  std::snprintf(s_key_log_path, sizeof s_key_log_path, "%s1/log/key.log", prefix);
  // O_APPEND makes each write go to the current end, so after the ftruncate in key_log_write the
  // next line starts at offset 0.
  plat_fd fd(plat_open(s_key_log_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  struct stat st;
  if (!fd.ok() || plat_fstat(fd.get(), &st) != 0) return -1;
  s_key_log_fd = fd.release();
  return 0;
}

void key_log_write(const char* text) {
  if (s_key_log_fd < 0) return;
  struct stat st;
  // If fstat fails, the log is closed for the rest of the run, or until key_log_open is called
  // again.
  if (plat_fstat(s_key_log_fd, &st) != 0) {
    plat_close(s_key_log_fd);
    s_key_log_fd = -1;
    return;
  }
  // The size is checked before the write, so the file can pass the limit by one line. For example,
  // at 5242881 bytes it is copied to "key.log_bk" and emptied, and the new line then starts the
  // empty file.
  if (st.st_size > static_cast<off_t>(KEY_LOG_LIMIT)) {
    // The log is emptied only once its copy is made: a failed copy keeps
    // the lines (the next key tries again).
    const std::string backup = std::string(s_key_log_path) + "_bk";
    if (plat_copy_file(s_key_log_path, backup.c_str()) != 0)
      std::fprintf(stderr, "[key_log] %s not copied\n", backup.c_str());
    else if (plat_ftruncate(s_key_log_fd, 0) != 0)
      std::fprintf(stderr, "[key_log] %s not emptied\n", s_key_log_path);
  }
  const time_t now = plat_time();
  struct tm tm;
  localtime_r(&now, &tm);
  char line[256];
  // Each line looks like "2024-01-31 08:05:09,  msg_key_menu" followed by a newline, in local
  // time.
  int n = std::snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d,  %s\n", tm.tm_year + 1900, tm.tm_mon + 1,
                        tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, text);
  // snprintf returns the full untruncated length. For a 300-character text, n becomes 255 and
  // line[254] becomes a newline, so the line written still ends with one.
  if (n >= static_cast<int>(sizeof line)) {
    n = sizeof line - 1;
    line[n - 1] = '\n';
  }
  // A line that cannot be written is lost alone; the next key tries again.
  if (n > 0 && plat_write(s_key_log_fd, line, static_cast<size_t>(n)) != n)
    std::fprintf(stderr, "[key_log] line not written\n");
  // Syncing after every line keeps each logged key on disk even if power is lost.
  if (plat_fsync(s_key_log_fd) != 0) std::fprintf(stderr, "[key_log] not synced\n");
}

void controller_set_control_table(const control_getter* table) { s_control_table = table ? table : kNoControls; }

// The hooks and the installed control table are kept. Only the registry count, the dispatch state,
// the key log and the secret screens are cleared.
void controller_reset() {
  msg_queue_reset();
  s_control_count = 0;
  s_dispatch_menu = nullptr;
  s_dispatch_op_mode = OP_MODE_LIVE;
  s_service_state = 0;
  if (s_key_log_fd >= 0) plat_close(s_key_log_fd);
  s_key_log_fd = -1;
  s_key_log_path[0] = '\0';
  s_secret_count = 0;
  s_stop.store(false);
}

int controller_key_count(uint32_t id) { return msg_key_waiting(id); }

// Copies at most `max` entries but returns the full registered count, which can be larger.
int controller_registry(const control_desc** out, int max) {
  int n = 0;
  for (; n < s_control_count && n < max; ++n) out[n] = s_controls[n];
  return s_control_count;
}

int controller_service_state() { return s_service_state; }
