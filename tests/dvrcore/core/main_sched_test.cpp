/*
 * Drives the timer service through its test entry points: slot commands on a manual fake clock
 * moved by tick_after_ms, first-expiry alignment and phase keeping, the real service thread on an
 * auto-advancing clock, and the watchdog, console-log and summer-time jobs. kHooks stands in for
 * posting, syslog and the codec check, and records into globals under g_lock, because the service
 * thread writes them while the test reads. Every Sched test begins with the service stopped and
 * reset, the records cleared, the hooks installed, the zone set to UTC0 and a manual clock at
 * 1,700,000,000 seconds. TearDown releases the clock before it stops and resets the service and
 * removes the hooks.
 */
#include "main_sched.h"
#include "main_sched_testing.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "main_controller.h"
#include "main_controller_testing.h"
#include "main_sysconf.h"
#include "mid_util_first_hdd.h"
#include "plat_cmd.h"
#include "plat_dev.h"
#include "plat_exit.h"
#include "plat_fs.h"
#include "sim_watchdog.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {
// Microseconds per second; times below are combined as seconds*kUs+microseconds.
constexpr int64_t kUs = 1000000;

// What the timer service and its jobs did, as seen through the hooks and the
// slot callbacks.  Written by the service thread, read by the test.
std::mutex g_lock;
std::vector<dvr_message> g_posts;
std::vector<int> g_syslog;
std::map<int, int> g_fires;     // client -> callback runs
std::vector<int64_t> g_checks;  // clock (µs) at each codec check
std::atomic<int> g_codec_result{1};
std::atomic<uint64_t> g_check_work_us{0};

// Every post the jobs make is expected to ask to wait; the message is copied into the list.
int record_post(const dvr_message* m, int wait) {
  EXPECT_EQ(wait, 1);
  std::lock_guard<std::mutex> g(g_lock);
  g_posts.push_back(*m);
  return 0;
}

// The code also goes to stderr, so the death test below can match "syslog 13" in the output of its
// child process.
int record_syslog(int code, int) {
  std::fprintf(stderr, "syslog %d\n", code);
  std::lock_guard<std::mutex> g(g_lock);
  g_syslog.push_back(code);
  return 0;
}

// Records the clock in microseconds at each check. It returns g_codec_result, which clear_records
// sets to 1 and the reboot test sets to -1.
int record_codec_check() {
  struct timeval now;
  plat_gettimeofday(&now);
  {
    std::lock_guard<std::mutex> g(g_lock);
    g_checks.push_back(int64_t(now.tv_sec) * kUs + now.tv_usec);
  }
  // Time the job takes: with an auto-advancing fake clock this moves the
  // clock, as real work would.
  if (uint64_t us = g_check_work_us.load()) plat_usleep(us);
  return g_codec_result.load();
}

int count_fire(int client) {
  std::lock_guard<std::mutex> g(g_lock);
  ++g_fires[client];
  return 0;
}

// A run counts the same whether the slot has a callback or posts msg_ontimer with p1 equal to the
// client, so one table serves both kinds of slot.
int fires_of(int client) {
  std::lock_guard<std::mutex> g(g_lock);
  int n = g_fires.count(client) ? g_fires[client] : 0;
  for (const dvr_message& m : g_posts)
    if (m.id == msg_ontimer && m.p1 == static_cast<uintptr_t>(client)) ++n;
  return n;
}

std::vector<uint32_t> posted_ids() {
  std::lock_guard<std::mutex> g(g_lock);
  std::vector<uint32_t> ids;
  for (const dvr_message& m : g_posts) ids.push_back(static_cast<uint32_t>(m.id));
  return ids;
}

// Resetting the codec result and the work time keeps one case's settings out of the next.
void clear_records() {
  std::lock_guard<std::mutex> g(g_lock);
  g_posts.clear();
  g_syslog.clear();
  g_fires.clear();
  g_checks.clear();
  g_codec_result = 1;
  g_check_work_us = 0;
}

const sched_job_hooks kHooks = {record_post, record_syslog, record_codec_check};

// timegm ignores the test zone, so these times do not depend on zone_.
time_t utc(int y, int mo, int d, int h, int mi, int s) {
  struct tm tm = {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return timegm(&tm);
}

time_t local(int y, int mo, int d, int h, int mi = 0, int s = 0) { return test_local_time(y, mo, d, h, mi, s); }

// The slot's next due time, in microseconds.
int64_t due_us(int client) {
  sched_client c;
  EXPECT_EQ(sched_svc_get_client(client, &c), 0);
  return int64_t(c.due.tv_sec) * kUs + c.due.tv_usec;
}

int state_of(int client) {
  sched_client c;
  EXPECT_EQ(sched_svc_get_client(client, &c), 0);
  return c.state;
}

int64_t now_us() {
  struct timeval tv;
  plat_gettimeofday(&tv);
  return int64_t(tv.tv_sec) * kUs + tv.tv_usec;
}

// Waits (in real time, generously) until `done` holds.
template <class F>
bool eventually(F done, int seconds = 120) {
  return test_eventually(done, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(seconds)),
                         std::chrono::milliseconds(2));
}

// Stopping and resetting the service before installing the hooks means no slot or thread from an
// earlier test is still running when this test starts.
class Sched : public ::testing::Test {
 protected:
  void SetUp() override {
    zone_.set("UTC0");
    // In manual mode the clock moves only when the test moves it.
    clock_ = &sb_.fake_clock(1'700'000'000, plat_fake_clock::mode::manual);
    sched_svc_stop();
    sched_svc_reset();
    clear_records();
    sched_set_job_hooks(&kHooks);
  }
  void TearDown() override {
    clock_->release();
    sched_svc_stop();
    sched_svc_reset();
    sched_set_job_hooks(nullptr);
    sched_close_watchdog();
  }
  // Moves the clock and lets the service look at the slots once, as its
  // thread does every half second.
  void tick_after_ms(int64_t ms) {
    clock_->advance_ms(static_cast<uint64_t>(ms));
    sched_svc_tick();
  }
  void set_clock(time_t t, suseconds_t us = 0) {
    struct timeval tv = {t, us};
    clock_->set_wall(&tv);
  }

  test_local_zone zone_{"UTC0"};
  test_sandbox sb_;
  plat_fake_clock* clock_ = nullptr;
};

// --- slot commands -----------------------------------------------------------

struct op {
  enum kind { start, start_bare, command, fire_with_request, advance, advance_quietly } k;
  int cmd;         // command
  uint32_t flags;  // start
  uint32_t sec;    // start
  uint32_t usec;   // start
  int64_t ms;      // advance
  int rc;          // result of a command
  int fires;       // runs of the slot so far (callbacks and msg_ontimer)
  int state;       // slot state afterwards
};

// Short names keep the case table readable.
constexpr int I = SCHED_STATE_IDLE, R = SCHED_STATE_RUNNING, P = SCHED_STATE_PAUSED;

// rc defaults to 0; rows that expect a refused start pass 1.
op Start(uint32_t flags, uint32_t sec, uint32_t usec, int fires, int state, int rc = 0) {
  return {op::start, SCHED_CMD_START, flags, sec, usec, 0, rc, fires, state};
}
op StartBare(int fires, int state) { return {op::start_bare, SCHED_CMD_START, 0, 0, 0, 0, 0, fires, state}; }
op Cmd(int cmd, int fires, int state) { return {op::command, cmd, 0, 0, 0, 0, 0, fires, state}; }
op FireWithRequest(int fires, int state) {
  return {op::fire_with_request, SCHED_CMD_FIRE, 0, 0, 0, 0, 0, fires, state};
}
// The clock moves and the service thread looks at the slots.
op Tick(int64_t ms, int fires, int state) { return {op::advance, 0, 0, 0, 0, ms, 0, fires, state}; }
// The clock moves before the service thread had its next look.
op Later(int64_t ms, int fires, int state) { return {op::advance_quietly, 0, 0, 0, 0, ms, 0, fires, state}; }

// A slot case runs one client through a list of steps and checks the run count and the state after
// each one.
struct slot_case {
  const char* name;
  int client;
  bool callback;  // false: the slot posts msg_ontimer
  std::vector<op> ops;
};

// Example traces: a 5 s one-shot has not fired at 4999 ms and fires at 5000 ms, going idle. A bare
// start 2 s into a 3 s periodic slot restarts the count, so it fires at 5 s and again at 8 s. A
// locked 10 s slot ignores a 2 s start made at 5 s and fires at 10 s; once idle it takes a new
// start.
TEST_F(Sched, SlotCommandsFollowTheTable) {
  const uint32_t PER = SCHED_PERIODIC, LOCK = SCHED_LOCKED;
  const slot_case cases[] = {
      {"one-shot fires once, then idle",
       0,
       true,
       {Start(0, 5, 0, 0, R), Tick(4999, 0, R), Tick(1, 1, I), Tick(60000, 1, I)}},
      {"without a callback msg_ontimer carries the slot",
       8,
       false,
       {Start(PER, 2, 0, 0, R), Tick(2000, 1, R), Tick(2000, 2, R)}},
      {"cancel before the time keeps it from firing",
       1,
       true,
       {Start(0, 5, 0, 0, R), Tick(3000, 0, R), Cmd(SCHED_CMD_CANCEL, 0, I), Tick(10000, 0, I)}},
      {"cancel of a running periodic slot",
       2,
       true,
       {Start(PER, 1, 0, 0, R), Tick(1000, 1, R), Tick(1000, 2, R), Cmd(SCHED_CMD_CANCEL, 2, I), Tick(5000, 2, I)}},
      {"cancel wins over an expiry not yet noticed",
       9,
       true,
       {Start(0, 300, 0, 0, R), Later(300200, 0, R), Cmd(SCHED_CMD_CANCEL, 0, I), Tick(1000, 0, I)}},
      {"fire on an idle slot fires at once and leaves it idle",
       5,
       false,
       {Cmd(SCHED_CMD_FIRE, 1, I), Tick(10000, 1, I)}},
      {"fire with a request on an idle slot runs its callback", 4, true, {FireWithRequest(1, I), Tick(10000, 1, I)}},
      {"fire on a running one-shot fires now and again at its time",
       3,
       true,
       {Start(0, 10, 0, 0, R), Tick(2000, 0, R), Cmd(SCHED_CMD_FIRE, 1, R), Tick(7999, 1, R), Tick(1, 2, I)}},
      {"fire on a paused slot fires",
       8,
       false,
       {Start(PER, 10, 0, 0, R), Cmd(SCHED_CMD_PAUSE, 0, P), Cmd(SCHED_CMD_FIRE, 1, P), Tick(10000, 1, P)}},
      {"pause and resume keep the remaining time",
       6,
       true,
       {Start(0, 10, 0, 0, R), Tick(3000, 0, R), Cmd(SCHED_CMD_PAUSE, 0, P), Tick(3000, 0, P),
        Cmd(SCHED_CMD_RESUME, 0, R), Tick(3999, 0, R), Tick(1, 1, I)}},
      {"a paused one-shot passes its time unfired and goes idle",
       7,
       true,
       {Start(0, 5, 0, 0, R), Cmd(SCHED_CMD_PAUSE, 0, P), Tick(5000, 0, I), Cmd(SCHED_CMD_RESUME, 0, I)}},
      {"a paused periodic slot keeps its phase without firing",
       10,
       true,
       {Start(PER, 2, 0, 0, R), Tick(2000, 1, R), Cmd(SCHED_CMD_PAUSE, 1, P), Tick(2000, 1, P), Tick(2000, 1, P),
        Tick(1000, 1, P), Cmd(SCHED_CMD_RESUME, 1, R), Tick(999, 1, R), Tick(1, 2, R)}},
      {"pause and resume of an idle slot change nothing",
       11,
       true,
       {Cmd(SCHED_CMD_PAUSE, 0, I), Cmd(SCHED_CMD_RESUME, 0, I), Cmd(99, 0, I)}},
      {"periods below half a second are refused",
       2,
       true,
       {Start(0, 0, 499999, 0, I, 1), Start(0, 0, 500000, 0, R), Tick(499, 0, R), Tick(1, 1, I)}},
      {"a refused start leaves a running slot as it was",
       2,
       true,
       {Start(0, 4, 0, 0, R), Tick(1000, 0, R), Start(0, 0, 0, 0, R, 1), Tick(3000, 1, I)}},
      {"a locked slot ignores later starts and keeps its timing",
       6,
       true,
       {Start(LOCK, 10, 0, 0, R), Tick(5000, 0, R), Start(0, 2, 0, 0, R), Tick(2000, 0, R), Tick(3000, 1, I),
        Start(0, 2, 0, 1, R), Tick(2000, 2, I)}},
      {"a start without a request keeps the period and flags",
       1,
       true,
       {Start(PER, 3, 0, 0, R), Tick(2000, 0, R), StartBare(0, R), Tick(2999, 0, R), Tick(1, 1, R), Tick(3000, 2, R)}},
      {"a new start replaces a running one-shot",
       0,
       true,
       {Start(0, 5, 0, 0, R), Tick(3000, 0, R), Start(0, 5, 0, 0, R), Tick(2000, 0, R), Tick(3000, 1, I)}},
      {"a cancelled slot can be started again",
       3,
       true,
       {Start(PER, 1, 0, 0, R), Cmd(SCHED_CMD_CANCEL, 0, I), Start(0, 1, 0, 0, R), Tick(1000, 1, I)}},
  };
  for (const slot_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a reset service and empty records, so runs counted belong to this case
    // only.
    sched_svc_reset();
    clear_records();
    int step = 0;
    for (const op& o : c.ops) {
      SCOPED_TRACE("step " + std::to_string(step++));
      // The request carries the step's timing, and the case's callback or nullptr.
      const sched_request req = {o.flags, o.sec, o.usec, c.callback ? count_fire : nullptr};
      switch (o.k) {
        case op::start:
          EXPECT_EQ(req_sched_svc(c.client, SCHED_CMD_START, &req), o.rc);
          break;
        case op::start_bare:
          EXPECT_EQ(req_sched_svc(c.client, SCHED_CMD_START, nullptr), 0);
          break;
        case op::command:
          EXPECT_EQ(req_sched_svc(c.client, o.cmd, nullptr), 0);
          break;
        case op::fire_with_request:
          EXPECT_EQ(req_sched_svc(c.client, SCHED_CMD_FIRE, &req), 0);
          break;
        case op::advance:
          tick_after_ms(o.ms);
          break;
        case op::advance_quietly:
          // The clock passes a due time without a look, as in the cancel-before-noticed case:
          // 300200 ms passes the 300 s due, yet the cancel still leaves 0 runs.
          clock_->advance_ms(static_cast<uint64_t>(o.ms));
          break;
      }
      EXPECT_EQ(fires_of(c.client), o.fires);
      EXPECT_EQ(state_of(c.client), o.state);
    }
    // Only the slot under test ran.
    std::lock_guard<std::mutex> g(g_lock);
    for (const auto& f : g_fires) EXPECT_EQ(f.first, c.client);
    for (const dvr_message& m : g_posts) {
      EXPECT_EQ(m.id, static_cast<uintptr_t>(msg_ontimer));
      EXPECT_EQ(m.p1, static_cast<uintptr_t>(c.client));
    }
  }
}

// The captured text checks each request's log line: refused clients get a single denied line. A
// too-short period is logged first as a command, then as a violation.
TEST_F(Sched, UnknownClientsAndCommandTexts) {
  const sched_request five = {0, 5, 0, count_fire};
  const sched_request tiny = {0, 0, 100, count_fire};
  testing::internal::CaptureStdout();
  // The table expects an unknown client's request to return a negative number, -12 for client 12
  // and -3 for client -3.
  EXPECT_EQ(req_sched_svc(12, SCHED_CMD_START, &five), -12);
  EXPECT_EQ(req_sched_svc(-3, SCHED_CMD_FIRE, nullptr), -3);
  EXPECT_EQ(req_sched_svc(3, SCHED_CMD_START, &five), 0);
  EXPECT_EQ(req_sched_svc(3, SCHED_CMD_CANCEL, nullptr), 0);
  EXPECT_EQ(req_sched_svc(2, SCHED_CMD_START, &tiny), 1);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "# req_sched_svc denied: unknown client 12\n"
            "# req_sched_svc denied: unknown client -3\n"
            "# req_sched_svc cmd 4(5) from client 3\n"
            "# req_sched_svc cmd 5 from client 3\n"
            "# req_sched_svc cmd 4(0) from client 2\n"
            "# req_sched_svc time resolution violation from client 2\n");
  // The refused start leaves client 2 idle, and the unknown client 12 cannot be read back.
  EXPECT_EQ(state_of(2), SCHED_STATE_IDLE);
  sched_client c;
  EXPECT_EQ(sched_svc_get_client(12, &c), -1);
}

// Each row starts the hour-clock slot at a given time with the given flags and checks the first
// due time. For example, 10:20:30.25 with 60 s gives 10:21:00.25. A start at .9 s with 1 s plus
// 2.5 s gives 10:20:04.4.
TEST_F(Sched, FirstExpiryAlignment) {
  struct row {
    time_t start;
    suseconds_t start_us;
    uint32_t flags, sec, usec;
    time_t due;
    suseconds_t due_us;
  };
  const row rows[] = {
      // The recorder's hour clock: hour-aligned, 3 seconds early.
      {utc(2024, 3, 10, 10, 20, 0), 0, 43, 3600, 0, utc(2024, 3, 10, 10, 59, 57), 0},
      // The console-log job: the next full minute (microseconds are kept).
      {utc(2024, 3, 10, 10, 20, 30), 250000, 19, 60, 0, utc(2024, 3, 10, 10, 21, 0), 250000},
      // The summer-time job: the next full hour.
      {utc(2024, 3, 10, 10, 20, 0), 0, 9, 3600, 0, utc(2024, 3, 10, 11, 0, 0), 0},
      {utc(2024, 3, 10, 10, 59, 59), 0, 9, 3600, 0, utc(2024, 3, 10, 11, 0, 0), 0},
      // A whole day is midnight UTC.
      {utc(2024, 3, 10, 23, 10, 0), 0, 5, 86400, 0, utc(2024, 3, 11, 0, 0, 0), 0},
      // Microseconds carry into the seconds.
      {utc(2024, 3, 10, 10, 20, 0), 700000, 1, 0, 500000, utc(2024, 3, 10, 10, 20, 1), 200000},
      {utc(2024, 3, 10, 10, 20, 0), 900000, 1, 1, 2500000, utc(2024, 3, 10, 10, 20, 4), 400000},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.flags);
    sched_svc_reset();
    set_clock(r.start, r.start_us);
    const sched_request req = {r.flags, r.sec, r.usec, count_fire};
    // The same client is used for every row because the slot is reset between rows.
    ASSERT_EQ(req_sched_svc(SCHED_CLIENT_HOUR_CLOCK, SCHED_CMD_START, &req), 0);
    sched_client c;
    ASSERT_EQ(sched_svc_get_client(SCHED_CLIENT_HOUR_CLOCK, &c), 0);
    EXPECT_EQ(c.flags, r.flags);
    EXPECT_EQ(c.due.tv_sec, r.due);
    EXPECT_EQ(c.due.tv_usec, r.due_us);
  }
}

// The hour clock is noticed up to half a second late at every expiry, yet it
// stays on hh:59:57 hour after hour: periods run from the due time.
TEST_F(Sched, HourClockKeepsItsPhase) {
  set_clock(utc(2024, 3, 10, 10, 20, 0));
  const sched_request hour = {43, 3600, 0, nullptr};
  ASSERT_EQ(req_sched_svc(SCHED_CLIENT_HOUR_CLOCK, SCHED_CMD_START, &hour), 0);
  const int64_t first = int64_t(utc(2024, 3, 10, 10, 59, 57)) * kUs;
  ASSERT_EQ(due_us(SCHED_CLIENT_HOUR_CLOCK), first);
  // A fixed linear congruential sequence makes the lateness repeat from run to run, while it still
  // covers 0 to 499 ms.
  uint32_t seed = 12345;
  for (int k = 0; k < 1000; ++k) {
    const int64_t due = first + int64_t(k) * 3600 * kUs;
    // Just before: nothing.
    clock_->advance_us(static_cast<uint64_t>(due - kUs - now_us()));
    sched_svc_tick();
    ASSERT_EQ(fires_of(SCHED_CLIENT_HOUR_CLOCK), k);
    // Noticed 0 to 499 ms late.
    seed = seed * 1103515245u + 12345u;
    const int64_t late = int64_t((seed >> 8) % 500) * 1000;
    clock_->advance_us(static_cast<uint64_t>(due + late - now_us()));
    sched_svc_tick();
    ASSERT_EQ(fires_of(SCHED_CLIENT_HOUR_CLOCK), k + 1) << "hour " << k;
    // The next due time is the previous due time plus 3600 s, whatever the lateness; a period
    // counted from the noticed time would drift by up to 499 ms an hour.
    ASSERT_EQ(due_us(SCHED_CLIENT_HOUR_CLOCK), due + 3600 * kUs) << "hour " << k;
  }
  // After a stop of the service longer than a period the missed expiries
  // fire once and the phase stays.
  const int64_t due = due_us(SCHED_CLIENT_HOUR_CLOCK);
  // The clock is moved 5 h 1 ms past the due time D. D through D+5h are all missed, yet the slot
  // fires once, and the next due time becomes D+6h, the first one still ahead.
  clock_->advance_us(static_cast<uint64_t>(due + 5 * 3600 * kUs + 1000 - now_us()));
  sched_svc_tick();
  EXPECT_EQ(fires_of(SCHED_CLIENT_HOUR_CLOCK), 1001);
  EXPECT_EQ(due_us(SCHED_CLIENT_HOUR_CLOCK), due + 6 * 3600 * kUs);
}

// Counts its run, then starts its own one-shot slot again for 1 s until four runs are counted.
// Runs 1 to 3 restart the slot, and run 4 lets it go idle.
int restart_self(int client) {
  count_fire(client);
  if (fires_of(client) < 4) {
    const sched_request again = {0, 1, 0, restart_self};
    req_sched_svc(client, SCHED_CMD_START, &again);
  }
  return 0;
}

// A callback runs without its slot's lock: it may start its own slot again,
// and the new start is not undone when the expiry is finished.
TEST_F(Sched, CallbackMayRestartItsOwnSlot) {
  const sched_request first = {0, 1, 0, restart_self};
  ASSERT_EQ(req_sched_svc(SCHED_CLIENT_EVENT_SCREEN, SCHED_CMD_START, &first), 0);
  // The six ticks give the four runs time to happen, with two more seconds to show that nothing
  // fires after the fourth.
  for (int k = 1; k <= 6; ++k) tick_after_ms(1000);
  EXPECT_EQ(fires_of(SCHED_CLIENT_EVENT_SCREEN), 4);
  EXPECT_EQ(state_of(SCHED_CLIENT_EVENT_SCREEN), SCHED_STATE_IDLE);
}

// --- the service thread ----------------------------------------------------

// A day on the fake clock: the service thread wakes every half second and the
// watchdog job (a 1-second periodic slot) kicks the simulated watchdog and
// checks the codec 86,400 times, each within its own second, although every
// check takes 20 ms of the clock.
TEST_F(Sched, DayOfOneSecondJobsRunsWithoutDrift) {
  // This test needs the clock to move by itself while the real thread sleeps, so the manual clock
  // is replaced by an auto-advancing one.
  clock_->release();
  plat_fake_clock& clock = sb_.fake_clock(1'700'000'000, plat_fake_clock::mode::autoadvance);
  clock_ = &clock;
  auto wdt = sim_watchdog_install();
  // Every check takes 20 ms of the fake clock, so a period counted from the end of the previous
  // run would drift about 20 ms per second.
  g_check_work_us = 20000;
  const int64_t t0 = now_us();

  start_watchdog_job();
  EXPECT_EQ(sim_watchdog_open_count(*wdt), 1);
  sched_svc_start_task();
  const int64_t end = t0 + 86400 * kUs;
  // The day takes minutes of the machine's time under the emulator on a
  // loaded machine: the wait goes on while the fake clock moves, and fails
  // when it stands still for a minute.
  for (int64_t seen = now_us(); !eventually([&] { return now_us() > end + 2 * kUs; }, 60);) {
    const int64_t moved = now_us();
    ASSERT_GT(moved, seen) << "the fake clock stood still for a minute";
    seen = moved;
  }
  sched_svc_stop();

  std::vector<int64_t> checks;
  {
    std::lock_guard<std::mutex> g(g_lock);
    checks = g_checks;
  }
  ASSERT_GE(checks.size(), 86400u);
  int in_day = 0;
  for (size_t k = 0; k < checks.size(); ++k) {
    // Check k must fall between t0+(k+1) s and 600 ms after it. This allows half a second of look
    // interval plus the 20 ms of work, and no more.
    const int64_t due = t0 + int64_t(k + 1) * kUs;
    ASSERT_GE(checks[k], due) << "check " << k;
    ASSERT_LT(checks[k], due + 600000) << "check " << k << " drifted";
    // Checks due after the end of the day are allowed but not counted, so exactly 86,400 must fall
    // within it.
    if (due <= end) ++in_day;
  }
  EXPECT_EQ(in_day, 86400);
  // Each check matches one kick, and the last byte written to the watchdog is '0'.
  EXPECT_EQ(sim_watchdog_kicks(*wdt), checks.size());
  EXPECT_EQ(sim_watchdog_last_byte(*wdt), '0');
}

std::atomic<bool> g_entered{false};
// The flag is set before the post, so the test knows the callback was entered. The post asks to
// wait, which blocks while the controller queue is full.
int post_and_wait(int client) {
  g_entered = true;
  return send_message(msg_ontimer, static_cast<uintptr_t>(client), 0, 0, 1);
}
const control_desc* no_control() { return nullptr; }
const control_getter kNoControls[] = {no_control, nullptr};

// The service thread waits in a post to a full controller queue while the
// controller thread sends a command for the same slot: the command must not
// wait for the slot (which would leave nobody to empty the queue).
TEST_F(Sched, FullControllerQueueDoesNotBlockCommandsOfThePostingSlot) {
  // The test hooks are removed, so the slot's post goes to the real controller queue.
  sched_set_job_hooks(nullptr);
  controller_reset();
  controller_set_control_table(kNoControls);
  controller_init();  // this thread is the controller thread now
  // The queue is filled to its depth, and one more message must fail with -1, which proves it is
  // full.
  for (int i = 0; i < CONTROLLER_QUEUE_DEPTH; ++i) ASSERT_EQ(send_message(msg_key_max, 0, 0, 0, 0), 0);
  ASSERT_EQ(send_message(msg_key_max, 0, 0, 0, 0), -1);

  g_entered = false;
  const sched_request req = {SCHED_PERIODIC, 1, 0, post_and_wait};
  ASSERT_EQ(req_sched_svc(SCHED_CLIENT_PTZ_IDLE, SCHED_CMD_START, &req), 0);
  sched_svc_start_task();
  // The service thread is seen sleeping on the fake clock before the clock moves, so the
  // one-second advance wakes it into the callback.
  ASSERT_TRUE(eventually([&] { return clock_->sleepers() == 1; }));
  clock_->advance_ms(1000);
  ASSERT_TRUE(eventually([] { return g_entered.load(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let it block in the post

  // The cancel runs on a detached thread with a shared promise, so the test can give up waiting
  // after 60 s. The promise outlives the test if the cancel stays blocked.
  auto done = std::make_shared<std::promise<int>>();
  std::future<int> result = done->get_future();
  std::thread([done] { done->set_value(req_sched_svc(SCHED_CLIENT_PTZ_IDLE, SCHED_CMD_CANCEL, nullptr)); }).detach();
  const bool finished = result.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  EXPECT_TRUE(finished) << "the cancel waited for the posting slot";

  // Emptying the queue lets the post through.
  int taken = 0;
  // Depth plus one messages are taken: the full queue plus the post the blocked callback was
  // waiting to make.
  while (taken < CONTROLLER_QUEUE_DEPTH + 1) {
    if (controller_dispatch_one(0) == 0)
      ++taken;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (finished) {
    EXPECT_EQ(result.get(), 0);
  } else {
    // If the cancel did not finish in time, the test waits for it here, after the queue is
    // emptied, so the detached thread is no longer inside the service when teardown runs.
    result.wait();
  }
  EXPECT_EQ(state_of(SCHED_CLIENT_PTZ_IDLE), SCHED_STATE_IDLE);
  clock_->release();
  sched_svc_stop();
  controller_reset();
  controller_set_control_table(nullptr);
}

// --- the periodic jobs -----------------------------------------------------

TEST_F(Sched, PeriodicJobsTakeTheirSlots) {
  // Starting at 10:20:30.0001 gives the three due times in the table: 10:20:31, the next full
  // minute 10:21:00, and the next full hour 11:00:00.
  set_clock(utc(2024, 3, 10, 10, 20, 30), 100);
  sim_watchdog_install();
  ASSERT_EQ(start_periodic_jobs(), 0);
  struct row {
    int client;
    uint32_t flags;
    time_t period;
    time_t due;
  };
  const row rows[] = {
      {SCHED_CLIENT_WATCHDOG, 3, 1, utc(2024, 3, 10, 10, 20, 31)},
      {SCHED_CLIENT_CONSOLE_LOG, 19, 60, utc(2024, 3, 10, 10, 21, 0)},
      {SCHED_CLIENT_DST, 9, 3600, utc(2024, 3, 10, 11, 0, 0)},
  };
  for (const row& r : rows) {
    sched_client c;
    ASSERT_EQ(sched_svc_get_client(r.client, &c), 0);
    EXPECT_EQ(c.flags, r.flags) << r.client;
    EXPECT_EQ(c.state, SCHED_STATE_RUNNING) << r.client;
    EXPECT_EQ(c.period.tv_sec, r.period) << r.client;
    EXPECT_EQ(c.period.tv_usec, 0) << r.client;
    EXPECT_EQ(c.due.tv_sec, r.due) << r.client;
    EXPECT_NE(c.callback, nullptr) << r.client;
  }
  for (int client = 0; client < SCHED_MAX_CLIENTS; ++client) {
    // Every slot outside the three skipped numbers must stay idle after the jobs start.
    if (client == 6 || client == 7 || client == 11) continue;
    EXPECT_EQ(state_of(client), SCHED_STATE_IDLE) << client;
  }
}

TEST_F(Sched, WatchdogJobKicksThenChecksTheCodec) {
  auto wdt = sim_watchdog_install();
  ASSERT_EQ(start_watchdog_job(), 0);
  for (int s = 1; s <= 10; ++s) {
    // Two half-second looks make one second, which must give exactly one kick and one codec check.
    tick_after_ms(500);
    tick_after_ms(500);
    ASSERT_EQ(sim_watchdog_kicks(*wdt), static_cast<uint64_t>(s));
    std::lock_guard<std::mutex> g(g_lock);
    ASSERT_EQ(g_checks.size(), static_cast<size_t>(s));
  }
  EXPECT_EQ(sim_watchdog_last_byte(*wdt), '0');
  // The job is locked: a second start keeps its timing.
  const sched_request other = {0, 5, 0, count_fire};
  EXPECT_EQ(req_sched_svc(SCHED_CLIENT_WATCHDOG, SCHED_CMD_START, &other), 0);
  tick_after_ms(1000);
  EXPECT_EQ(sim_watchdog_kicks(*wdt), 11u);
  EXPECT_EQ(fires_of(SCHED_CLIENT_WATCHDOG), 0);
}

TEST_F(Sched, WatchdogJobWithoutTheDeviceStillChecksTheCodec) {
  // With the watchdog device gone, the job still starts and checks the codec every second.
  plat_dev_unregister("/dev/watchdog");
  ASSERT_EQ(start_watchdog_job(), 0);
  tick_after_ms(1000);
  tick_after_ms(1000);
  std::lock_guard<std::mutex> g(g_lock);
  EXPECT_EQ(g_checks.size(), 2u);
}

// A global, because the exit hook takes a plain function with no room for the sandbox.
test_sandbox* g_sb = nullptr;
// Prints the sandbox's command log as [cmd][cmd]..., so the death test can match "[reboot]" after
// the exit code.
void show_commands(int code) {
  std::string all;
  for (const auto& c : g_sb->runner().log()) all += "[" + c + "]";
  std::fprintf(stderr, "exit %d commands %s\n", code, all.c_str());
}

// Looks for a file whose name starts with the code in three digits, an underscore, the source name
// and "[". Code 34 with main_sched.cpp matches "034_main_sched.cpp[".
bool error_record_of(const std::string& dir, int code, const std::string& source) {
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%03d_", code);
  bool found = false;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (struct dirent* e = ::readdir(d))
      if (std::string(e->d_name).rfind(prefix + source + "[", 0) == 0) found = true;
    ::closedir(d);
  }
  return found;
}

TEST_F(Sched, FailedCodecCheckLogsAndHaltsWithReboot) {
  g_sb = &sb_;
  sim_watchdog_install();
  ASSERT_EQ(start_watchdog_job(), 0);
  // The body runs in a child process. A failed check must log codes 13 and then 1, run reboot as
  // its only command and exit with 34.
  EXPECT_EXIT(
      {
        plat_set_exit_hook(show_commands);
        g_codec_result = -1;
        tick_after_ms(1000);
      },
      ::testing::ExitedWithCode(34), "syslog 13\nsyslog 1\n.*exit 34 commands \\[reboot\\]\n");
  // The error record is written to the sandbox's files, so the parent still finds it after the
  // child has exited.
  EXPECT_TRUE(error_record_of(sb_.host("/root/error"), 34, "main_sched.cpp"));
}

// --- console log -------------------------------------------------------------

TEST_F(Sched, ConsoleLogIsCopiedAsideAbove5MB) {
  first_hdd_init();
  const std::string log = sb_.host("/mnt/hda1/log/console.log");
  const std::string bk = log + "_bk";
  struct row {
    off_t size;
    bool rolled;
  };
  // 5242880 bytes is the limit: a log of exactly that size stays as it is, and one byte more is
  // copied aside.
  const row rows[] = {{0, false}, {4096, false}, {5242880, false}, {5242881, true}, {7000000, true}};
  for (const row& r : rows) {
    SCOPED_TRACE(static_cast<long long>(r.size));
    ::unlink(bk.c_str());
    test_sandbox::write_file(log, "boot messages\n");
    ASSERT_EQ(::truncate(log.c_str(), r.size), 0);
    // A stale copy placed beforehand must be replaced by the new one, whose size equals the log's.
    if (r.rolled) test_sandbox::write_file(bk, "an older copy");
    testing::internal::CaptureStdout();
    EXPECT_EQ(check_console_log(SCHED_CLIENT_CONSOLE_LOG), 0);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    struct stat st;
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    if (r.rolled) {
      EXPECT_EQ(out, "cp -f /mnt/hda1/log/console.log /mnt/hda1/log/console.log_bk\n");
      EXPECT_EQ(st.st_size, 0);
      struct stat bst;
      ASSERT_EQ(::stat(bk.c_str(), &bst), 0);
      EXPECT_EQ(bst.st_size, r.size);
      EXPECT_EQ(test_sandbox::read_file(bk).substr(0, 14), "boot messages\n");
    } else {
      EXPECT_EQ(out, "");
      EXPECT_EQ(st.st_size, r.size);
      EXPECT_FALSE(plat_exists("/mnt/hda1/log/console.log_bk"));
    }
  }
  // The job prints a cp line but must do the copy itself; no sandbox command may start with "cp ".
  for (const std::string& cmd : sb_.runner().log()) EXPECT_NE(cmd.rfind("cp ", 0), 0u) << cmd;  // a library copy
}

TEST_F(Sched, ConsoleLogMissingOrNoDisk) {
  first_hdd_init();
  testing::internal::CaptureStderr();
  // The disk is present but the log is not: -1, with the system error on stderr.
  EXPECT_EQ(check_console_log(SCHED_CLIENT_CONSOLE_LOG), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("console.log: No such file or directory"), std::string::npos);

  // After the first-disk marker is removed and re-read, the job reports that there is no disk and
  // returns -1.
  ASSERT_EQ(::unlink(sb_.host("/root/first_hdd").c_str()), 0);
  first_hdd_init();
  testing::internal::CaptureStdout();
  EXPECT_EQ(check_console_log(SCHED_CLIENT_CONSOLE_LOG), -1);
  std::fflush(stdout);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("[check_console_log]no hdd\n"), std::string::npos);
}

// --- summer time -------------------------------------------------------------

struct dst_rule {
  // Months count from 0 and week 4 stands for the last week, as the rules and their comments below
  // show: 2 is March and 9 is October.
  int start_month, start_week, start_wday, start_hour;
  int end_month, end_week, end_wday, end_hour;
};

void set_dst_rule(int enable, const dst_rule& r) {
  date_time_conf& dt = getconf_system_ptr()->m_date_time;
  dt.dst_enable = enable;
  dt.dst_start_month = r.start_month;
  dt.dst_start_week = r.start_week;
  dt.dst_start_wday = r.start_wday;
  dt.dst_start_hour = r.start_hour;
  dt.dst_end_month = r.end_month;
  dt.dst_end_week = r.end_week;
  dt.dst_end_wday = r.end_wday;
  dt.dst_end_hour = r.end_hour;
}

// Central Europe: last Sunday of March 02:00, last Sunday of October 03:00.
const dst_rule kEurope = {2, 4, 0, 2, 9, 4, 0, 3};
// United States: second Sunday of March 02:00, first Sunday of November 02:00.
const dst_rule kUnitedStates = {2, 1, 0, 2, 10, 0, 0, 2};

class SummerTime : public Sched {
 protected:
  // The rule is switched off again so later tests read no summer-time configuration.
  void TearDown() override {
    set_dst_rule(0, dst_rule{});
    Sched::TearDown();
  }
  bool marker() { return plat_exists("/root/dst_time.log"); }
  // Makes the marker as the job would have made it `age` seconds ago.
  void make_marker(long age) {
    struct timeval now;
    plat_gettimeofday(&now);
    set_clock(now.tv_sec - age);
    plat_touch("/root/dst_time.log");
    clock_->set_wall(&now);
  }
  // Runs the job once and returns what it printed.
  std::string run_job() {
    testing::internal::CaptureStdout();
    EXPECT_EQ(dst_check_job(SCHED_CLIENT_DST), 0);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(SummerTime, RuleTable) {
  const char* const kStart = "############ DST START ###########\n";
  const char* const kCheck = "############ DST END : CHECK ###########\n";
  const std::string kSetFirst = std::string(kCheck) + "############DST END : set time (-1 HOUR) ###########\n";
  const std::string kSetAgain = std::string(kCheck) + "############ DST END : set time (-1 HOUR) ###########\n";
  const std::string kSkip = std::string(kCheck) + "############ DST END : alreay changed.. (SKIP) ###########\n";
  enum { none = -1000000 };
  struct row {
    const char* what;
    const char* tz;
    int enable;
    int y, mo, d, h;
    long marker_age;  // none: no marker
    uint32_t posted;  // 0: nothing
    bool marker_after;
    std::string out;
  };
  // Marker rows: a marker up to 7200 s old makes the end hour a skip, with nothing posted. A
  // marker of 7201 s, or one 7201 s in the future, lets the end run again and leaves a new marker.
  // The start never leaves a marker. In 2029, March 25 is the last Sunday.
  const row rows[] = {
      {"start, last Sunday of March", "CET-1", 1, 2024, 3, 31, 2, 100, msg_summer_time_start, false, kStart},
      {"start without a marker", "CET-1", 1, 2024, 3, 31, 2, none, msg_summer_time_start, false, kStart},
      {"rule off", "CET-1", 0, 2024, 3, 31, 2, none, 0, false, ""},
      {"a Sunday that is not the last", "CET-1", 1, 2024, 3, 24, 2, none, 0, false, ""},
      {"the hour after", "CET-1", 1, 2024, 3, 31, 3, none, 0, false, ""},
      {"the last week may begin on the 25th", "CET-1", 1, 2029, 3, 25, 2, none, msg_summer_time_start, false, kStart},
      {"end, first pass", "CET-1", 1, 2024, 10, 27, 3, none, msg_summer_time_end, true, kSetFirst},
      {"end, repeated hour", "CET-1", 1, 2024, 10, 27, 3, 3600, 0, false, kSkip},
      {"end, marker exactly 7200 s old", "CET-1", 1, 2024, 10, 27, 3, 7200, 0, false, kSkip},
      {"end, stale marker", "CET-1", 1, 2024, 10, 27, 3, 7201, msg_summer_time_end, true, kSetAgain},
      {"end, marker from the future", "CET-1", 1, 2024, 10, 27, 3, -7201, msg_summer_time_end, true, kSetAgain},
      {"a Sunday in the third week", "CET-1", 1, 2024, 10, 20, 3, none, 0, false, ""},
      {"local hour counts, not UTC", "EST5", 1, 2024, 10, 27, 3, none, msg_summer_time_end, true, kSetFirst},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    zone_.set(r.tz);
    set_dst_rule(r.enable, kEurope);
    plat_unlink("/root/dst_time.log");
    clear_records();
    // The clock is set to the row's local wall time in the row's zone, so the EST5 row is 03:00
    // New York time.
    set_clock(local(r.y, r.mo, r.d, r.h, 0, 0));
    if (r.marker_age != none) make_marker(r.marker_age);
    EXPECT_EQ(run_job(), r.out);
    const std::vector<uint32_t> ids = posted_ids();
    if (r.posted)
      EXPECT_EQ(ids, std::vector<uint32_t>{r.posted});
    else
      EXPECT_TRUE(ids.empty());
    EXPECT_EQ(marker(), r.marker_after);
  }
  // 01:00 UTC on the last Sunday of March is 02:00 in CET: only the local
  // clock of the recorder counts.
  zone_.set("UTC0");
  set_dst_rule(1, kEurope);
  clear_records();
  set_clock(utc(2024, 3, 31, 1, 0, 0));
  EXPECT_EQ(run_job(), "");
  zone_.set("CET-1");
  EXPECT_EQ(run_job(), kStart);
}

// The end hour comes twice: the recorder sets its clock back an hour, and
// the second 03:00 removes the marker without setting the clock again.
TEST_F(SummerTime, EndHourComesTwice) {
  zone_.set("CET-1");
  set_dst_rule(1, kEurope);
  // The first pass at 03:00 posts the end and leaves the marker.
  set_clock(local(2024, 10, 27, 3, 0, 0));
  run_job();
  EXPECT_EQ(posted_ids(), std::vector<uint32_t>{msg_summer_time_end});
  EXPECT_TRUE(marker());
  // The clock is set back by an hour (a few seconds later), and an hour passes.
  set_clock(local(2024, 10, 27, 2, 0, 5));
  // An hour after the clock is set back it is 03:00 again. The marker is now 3595 s old, so
  // nothing is posted and the marker is removed.
  clock_->advance_ms(3600 * 1000 - 5000);
  run_job();
  EXPECT_EQ(posted_ids(), std::vector<uint32_t>{msg_summer_time_end});
  EXPECT_FALSE(marker());
  // The next hour is not an end hour.
  clock_->advance_ms(3600 * 1000);
  run_job();
  EXPECT_EQ(posted_ids().size(), 1u);
}

// The job runs from its slot at every full hour (UTC) and posts through the
// controller's hook.
TEST_F(SummerTime, RunsHourlyFromItsSlot) {
  zone_.set("CET-1");
  set_dst_rule(1, kEurope);
  // 00:20 CET is 23:20 UTC, so the first hourly run falls 40 minutes later, at 01:00 local.
  set_clock(local(2024, 10, 27, 0, 20, 0));
  ASSERT_EQ(start_dst_job(), 0);
  tick_after_ms(40 * 60 * 1000);  // 01:00
  tick_after_ms(3600 * 1000);     // 02:00
  EXPECT_TRUE(posted_ids().empty());
  tick_after_ms(3600 * 1000);  // 03:00
  EXPECT_EQ(posted_ids(), std::vector<uint32_t>{msg_summer_time_end});
}

// The rules of two real zones against python's zoneinfo: every hour of eight
// years is checked on the recorder's clock, which shows the zone's wall time
// (the recorder moves its own clock at the changes).
TEST_F(SummerTime, AgreesWithZoneinfo) {
  // zoneinfo prints the wall time of the hour before each offset change, in both zones, for the
  // years 2024 to 2031.
  DVR_REQUIRE_HOST_TOOL("python3");
  const char* script =
      "from zoneinfo import ZoneInfo\n"
      "from datetime import datetime, timedelta, timezone\n"
      "for name in ('Europe/Berlin', 'America/New_York'):\n"
      "  z = ZoneInfo(name)\n"
      "  t = datetime(2024, 1, 1, tzinfo=timezone.utc)\n"
      "  prev = t.astimezone(z).utcoffset()\n"
      "  while t.year < 2032:\n"
      "    t = t + timedelta(hours=1)\n"
      "    off = t.astimezone(z).utcoffset()\n"
      "    if off != prev:\n"
      "      wall = (t + prev).replace(tzinfo=None)\n"
      "      kind = 'start' if off > prev else 'end'\n"
      "      print(name, kind, wall.year, wall.month, wall.day, wall.hour)\n"
      "    prev = off\n";
  plat_exec_runner python;
  std::string out;
  ASSERT_EQ(python.run({"python3", "-c", script}, &out), 0) << out;

  using change = std::tuple<std::string, int, int, int, int>;  // kind, y, m, d, h
  std::map<std::string, std::set<change>> expected;
  std::istringstream in(out);
  std::string zone, kind;
  int y, mo, d, h;
  while (in >> zone >> kind >> y >> mo >> d >> h) expected[zone].insert(change{kind, y, mo, d, h});
  // Eight years with a start and an end each give 16 changes per zone.
  ASSERT_EQ(expected["Europe/Berlin"].size(), 16u);
  ASSERT_EQ(expected["America/New_York"].size(), 16u);

  // The recorder's clock is run in UTC0 and set to the zone's wall time, so the job sees the same
  // hours the script printed.
  zone_.set("UTC0");  // the recorder's clock reads the zone's wall time
  const std::pair<const char*, dst_rule> zones[] = {{"Europe/Berlin", kEurope}, {"America/New_York", kUnitedStates}};
  for (const auto& z : zones) {
    SCOPED_TRACE(z.first);
    set_dst_rule(1, z.second);
    // The marker is removed once per zone, so the first zone's marker cannot turn the second
    // zone's first end into a skip.
    plat_unlink("/root/dst_time.log");
    std::set<change> seen;
    for (time_t t = utc(2024, 1, 1, 0, 0, 0); t < utc(2032, 1, 1, 0, 0, 0); t += 3600) {
      clear_records();
      set_clock(t);
      dst_check_job(SCHED_CLIENT_DST);
      // Each posted start or end is stored with the wall time of its hour, for comparison with the
      // script's set.
      for (uint32_t id : posted_ids()) {
        struct tm tm;
        gmtime_r(&t, &tm);
        seen.insert(change{id == msg_summer_time_start ? "start" : "end", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                           tm.tm_hour});
      }
    }
    EXPECT_EQ(seen, expected[z.first]);
  }
}
}  // namespace
