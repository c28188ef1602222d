#include "main_sched.h"
#include "main_sched_testing.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "hal_codec_at2041_api.h"
#include "log_sys.h"
#include "main_controller.h"
#include "main_sysconf.h"
#include "mid_util_first_hdd.h"
#include "mid_util_halt.h"
#include "mid_util_string.h"
#include "mid_util_trace.h"
#include "plat_clock.h"
#include "plat_fs.h"
#include "plat_thread.h"

namespace {
constexpr uint32_t PENDING_FIRE = 1;
constexpr uint32_t PENDING_RESET = 2;
constexpr int64_t US_PER_S = 1000000;
constexpr int64_t MIN_PERIOD_US = 500000;  // the service looks at the slots twice a second
constexpr unsigned TICK_MS = 500;

constexpr off_t CONSOLE_LOG_LIMIT = 5242880;  // bytes; a larger console log is copied aside
constexpr long DST_MARKER_WINDOW = 7200;      // seconds
const char* const DST_MARKER = "/root/dst_time.log";

struct sched_slot {
  std::mutex lock;
  sched_client c;
};

sched_slot s_slots[SCHED_MAX_CLIENTS];

// The service clock value: the time last read.
std::mutex s_clock_lock;
struct timeval s_clock;

// The service thread.  It runs for the program's life; only tests stop it.
std::mutex s_task_lock;
plat_thread s_task;
std::atomic<bool> s_task_stop{false};

std::atomic<int> s_wdt_fd{-1};

std::atomic<int (*)(const dvr_message*, int)> s_post{nullptr};
std::atomic<int (*)(int, int)> s_syslog{nullptr};
std::atomic<int (*)()> s_codec_check{nullptr};

int post(uint32_t id, uint32_t p1) {
  const dvr_message m = {id, p1, 0, 0};
  if (auto hook = s_post.load()) return hook(&m, 1);
  return send_message(&m, 1);
}

int syslog(int code) {
  if (auto hook = s_syslog.load()) return hook(code, 0);
  return write_syslog(code, 0);
}

int codec_check() {
  if (auto hook = s_codec_check.load()) return hook();
  return codec_watchdog_check();
}

int64_t to_us(const struct timeval& t) { return int64_t(t.tv_sec) * US_PER_S + t.tv_usec; }

// Due times are kept normalised: microseconds below one second.
struct timeval from_us(int64_t us) {
  struct timeval t;
  t.tv_sec = static_cast<time_t>(us / US_PER_S);
  t.tv_usec = static_cast<suseconds_t>(us % US_PER_S);
  return t;
}

void reset_client(sched_client& c) { c = sched_client{}; }

// One look at a slot, as the service thread takes it twice a second and as
// every command ends.  What the slot does is decided under its lock; the
// callback or the post comes after the lock is given back.
void process_client(int client) {
  sched_slot& s = s_slots[client];
  bool fire;
  sched_callback callback;
  {
    std::lock_guard<std::mutex> g(s.lock);
    sched_client& c = s.c;
    struct timeval now;
    sched_svc_get_time(&now);
    const int64_t now_us = to_us(now);
    const int64_t period_us = to_us(c.period);
    // A cancelled slot goes back to idle unfired, even when its time came
    // before the service thread noticed it.
    if (!(c.pending & PENDING_RESET) && to_us(c.due) <= now_us) {
      if (c.state == SCHED_STATE_RUNNING) c.pending |= PENDING_FIRE;
      if ((c.flags & SCHED_PERIODIC) && period_us > 0) {
        // Re-armed from the due time, not from when the expiry was noticed,
        // so the timer keeps its phase (the hour clock stays at hh:59:57);
        // periods missed while the service was held up are skipped.
        int64_t due = to_us(c.due) + period_us;
        if (due <= now_us) due += period_us * ((now_us - due) / period_us + 1);
        c.due = from_us(due);
      } else {
        c.pending |= PENDING_RESET;
      }
    }
    fire = (c.pending & PENDING_FIRE) != 0;
    callback = c.callback;
    if (c.pending & PENDING_RESET)
      reset_client(c);
    else
      c.pending = 0;
  }
  if (!fire) return;
  if (callback)
    callback(client);
  else
    post(msg_ontimer, static_cast<uint32_t>(client));
}

void start_client(sched_client& c, const sched_request* req) {
  struct timeval now;
  sched_svc_get_time(&now);
  if (req) {
    c.flags = req->flags;
    c.period = from_us(int64_t(req->seconds) * US_PER_S + req->microseconds);
  }
  c.state = SCHED_STATE_RUNNING;
  c.due = from_us(to_us(now) + to_us(c.period));
  if (!req) return;
  // Alignment counts in seconds since 1970, so a whole day is midnight UTC.
  int64_t sec = c.due.tv_sec;
  if (c.flags & SCHED_ALIGN_DAY) sec -= sec % 86400;
  if (c.flags & SCHED_ALIGN_HOUR) sec -= sec % 3600;
  if (c.flags & SCHED_ALIGN_MIN) sec -= sec % 60;
  if (c.flags & SCHED_EARLY_3S) sec -= 3;
  c.due.tv_sec = static_cast<time_t>(sec);
  c.callback = req->callback;
}

void sched_svc_task() {
  plat_set_thread_name("sched_svc");
  while (!s_task_stop.load()) {
    sched_svc_tick();
    plat_msleep(TICK_MS);
  }
}

void start_job(int client, uint32_t flags, uint32_t seconds, sched_callback callback) {
  const sched_request r = {flags, seconds, 0, callback};
  req_sched_svc(client, SCHED_CMD_START, &r);
}

struct dst_side {
  int32_t month, week, wday, hour;
};

// The local time's month, weekday and hour are the side's, and so is its
// week of the month; week 4 also stands for the last week of a month.
bool dst_side_matches(const dst_side& side, const struct tm& tm, int week, int last_week) {
  return tm.tm_mon == side.month && tm.tm_wday == side.wday && tm.tm_hour == side.hour &&
         (week == side.week || (side.week == 4 && last_week));
}
}  // namespace

int sched_svc_init() {
  {
    std::lock_guard<std::mutex> g(s_clock_lock);
    s_clock = timeval{};
  }
  sched_svc_reset();
  sched_svc_start_task();
  return 0;
}

int req_sched_svc(int client, int cmd, const sched_request* req) {
  if (client < 0 || client >= SCHED_MAX_CLIENTS) {
    std::printf("# req_sched_svc denied: unknown client %d\n", client);
    return client < 0 ? client : -client;
  }
  if (req)
    std::printf("# req_sched_svc cmd %d(%lu) from client %d\n", cmd, static_cast<unsigned long>(req->seconds), client);
  else
    std::printf("# req_sched_svc cmd %d from client %d\n", cmd, client);

  sched_slot& s = s_slots[client];
  {
    std::lock_guard<std::mutex> g(s.lock);
    sched_client& c = s.c;
    switch (cmd) {
      case SCHED_CMD_FIRE:
        c.pending |= PENDING_FIRE;
        if (c.state == SCHED_STATE_IDLE) {
          c.pending |= PENDING_RESET;
          if (req) c.callback = req->callback;
        }
        break;
      case SCHED_CMD_PAUSE:
        if (c.state == SCHED_STATE_RUNNING) c.state = SCHED_STATE_PAUSED;
        break;
      case SCHED_CMD_RESUME:
        if (c.state == SCHED_STATE_PAUSED) c.state = SCHED_STATE_RUNNING;
        break;
      case SCHED_CMD_START:
        if (c.flags & SCHED_LOCKED) break;
        if (req && req->seconds == 0 && req->microseconds < MIN_PERIOD_US) {
          std::printf("# req_sched_svc time resolution violation from client %d\n", client);
          return 1;
        }
        start_client(c, req);
        break;
      case SCHED_CMD_CANCEL:
        c.pending = PENDING_RESET;
        break;
      default:
        break;
    }
  }
  process_client(client);
  return 0;
}

int sched_svc_get_time(struct timeval* out) {
  std::lock_guard<std::mutex> g(s_clock_lock);
  if (plat_gettimeofday(&s_clock) != 0) std::printf("# ERROR: gettimeofday\n");
  if (out) *out = s_clock;
  return 0;
}

int sched_svc_shift(int seconds) {
  for (sched_slot& s : s_slots) {
    std::lock_guard<std::mutex> g(s.lock);
    if (s.c.state != SCHED_STATE_IDLE) s.c.due.tv_sec += seconds;
  }
  return 0;
}

int start_periodic_jobs() {
  start_watchdog_job();
  start_console_log_job();
  start_dst_job();
  return 0;
}

int start_watchdog_job() {
  const int old = s_wdt_fd.exchange(plat_open("/dev/watchdog", O_WRONLY));
  if (old >= 0) plat_close(old);
  start_job(SCHED_CLIENT_WATCHDOG, SCHED_PERIODIC | SCHED_LOCKED, 1, watchdog_job);
  return 0;
}

int start_console_log_job() {
  start_job(SCHED_CLIENT_CONSOLE_LOG, SCHED_PERIODIC | SCHED_LOCKED | SCHED_ALIGN_MIN, 60, check_console_log);
  return 0;
}

int start_dst_job() {
  start_job(SCHED_CLIENT_DST, SCHED_PERIODIC | SCHED_ALIGN_HOUR, 3600, dst_check_job);
  return 0;
}

int watchdog_job(int client) {
  (void)client;
  // Without the device (the open failed) the kick is simply lost; a write
  // that fails needs no answer either: kicks that do not arrive are what
  // restarts the board.
  const int fd = s_wdt_fd.load();
  if (fd >= 0) static_cast<void>(plat_write(fd, "0", 1));
  if (codec_check() < 0) {
    syslog(SYSLOG_CODEC_RECOVERY);
    syslog(SYSLOG_SYSTEM_SHUTDOWN);
    HALT(HALT_PLAY_CODEC_ERROR, nullptr);
  }
  return 0;
}

int check_console_log(int client) {
  (void)client;
  char prefix[9];
  if (get_first_hdd(prefix) < 0) {
    std::printf("[%s]no hdd\n", "check_console_log");
    return -1;
  }
  char path[64];
  std::snprintf(path, sizeof path, "%s1/log/console.log", prefix);
  struct stat st;
  if (plat_stat(path, &st) != 0) {
    std::perror("console.log");
    return -1;
  }
  if (st.st_size <= CONSOLE_LOG_LIMIT) return 0;
  char copy[80];
  std::snprintf(copy, sizeof copy, "%s_bk", path);
  std::printf("cp -f %s %s\n", path, copy);
  // The log is emptied only once its copy is made.
  if (plat_copy_file(path, copy) != 0) {
    std::fprintf(stderr, "[console_log] %s not copied\n", copy);
    return -1;
  }
  plat_truncate(path, 0);
  return 0;
}

int dst_check_job(int client) {
  (void)client;
  const date_time_conf& dt = getconf_system_ptr()->m_date_time;
  if (!dt.dst_enable) return 0;
  const dst_side start = {dt.dst_start_month, dt.dst_start_week, dt.dst_start_wday, dt.dst_start_hour};
  const dst_side end = {dt.dst_end_month, dt.dst_end_week, dt.dst_end_wday, dt.dst_end_hour};

  const time_t now = plat_time();
  struct tm tm;
  localtime_r(&now, &tm);
  int week = 0, last_week = 0;
  get_week_of_month(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, &week, nullptr, &last_week);

  if (dst_side_matches(start, tm, week, last_week)) {
    std::printf("############ DST START ###########\n");
    post(msg_summer_time_start, 0);
    if (plat_exists(DST_MARKER)) plat_unlink(DST_MARKER);
    return 0;
  }
  if (!dst_side_matches(end, tm, week, last_week)) return 0;

  std::printf("############ DST END : CHECK ###########\n");
  // The clock goes back one hour at the end of summer time, so the end hour
  // comes twice; the marker made at the first pass keeps the second one from
  // setting the clock back again.  Its age is read from its modification
  // time, which touching sets together with the change time.
  struct stat st;
  const bool marker = plat_stat(DST_MARKER, &st) == 0;
  const long age = marker ? static_cast<long>(now - st.st_mtime) : 0;
  if (marker && std::labs(age) <= DST_MARKER_WINDOW) {
    std::printf("############ DST END : alreay changed.. (SKIP) ###########\n");
    plat_unlink(DST_MARKER);
    return 0;
  }
  if (!marker)
    std::printf("############DST END : set time (-1 HOUR) ###########\n");
  else
    std::printf("############ DST END : set time (-1 HOUR) ###########\n");
  // The marker is made before the message leaves: the controller answers it
  // by setting the clock and restarting, and the marker must survive that.
  plat_touch(DST_MARKER);
  post(msg_summer_time_end, 0);
  return 0;
}

void sched_svc_tick() {
  for (int client = 0; client < SCHED_MAX_CLIENTS; ++client) process_client(client);
}

void sched_svc_reset() {
  for (sched_slot& s : s_slots) {
    std::lock_guard<std::mutex> g(s.lock);
    reset_client(s.c);
  }
}

void sched_svc_start_task() {
  std::lock_guard<std::mutex> g(s_task_lock);
  if (s_task.joinable()) return;
  s_task_stop.store(false);
  if (const int rc = s_task.start(sched_svc_task); rc != 0) TRACE_ERR("the timer thread cannot start (%d)\n", rc);
}

void sched_svc_stop() {
  std::lock_guard<std::mutex> g(s_task_lock);
  if (!s_task.joinable()) return;
  s_task_stop.store(true);
  s_task.join();
  s_task_stop.store(false);
}

int sched_svc_get_client(int client, sched_client* out) {
  if (client < 0 || client >= SCHED_MAX_CLIENTS) return -1;
  std::lock_guard<std::mutex> g(s_slots[client].lock);
  *out = s_slots[client].c;
  return 0;
}

void sched_set_job_hooks(const sched_job_hooks* hooks) {
  s_post.store(hooks ? hooks->post : nullptr);
  s_syslog.store(hooks ? hooks->syslog : nullptr);
  s_codec_check.store(hooks ? hooks->codec_check : nullptr);
}

void sched_close_watchdog() {
  const int fd = s_wdt_fd.exchange(-1);
  if (fd >= 0) plat_close(fd);
}
