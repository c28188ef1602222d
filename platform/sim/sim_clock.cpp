#include "sim_clock.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "plat_fs.h"
#include "plat_thread.h"
#include "plat_wait.h"
#include "sim_control.h"

namespace {
uint64_t steady_us() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

int64_t machine_wall_us() {
  struct timeval tv;
  ::gettimeofday(&tv, nullptr);
  return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
}

// ---- the planted stall ----

struct stall_plan {
  std::atomic<bool> armed{false};
  char thread[16] = {};
  unsigned ms = 0;
  uint64_t after_board_us = 0;  // board steady time it is due from
};
stall_plan s_stall;

// The calling thread's name.
void own_name(char (&out)[17]) {
  std::memset(out, 0, sizeof out);
  ::prctl(PR_GET_NAME, reinterpret_cast<unsigned long>(out), 0UL, 0UL, 0UL);
}

// True once, on the planted thread, when its stall is due at board time
// `board_us`; it is then disarmed.
bool stall_due(uint64_t board_us) {
  if (!s_stall.armed.load(std::memory_order_acquire) || board_us < s_stall.after_board_us) return false;
  char name[17];
  own_name(name);
  if (std::strncmp(name, s_stall.thread, sizeof s_stall.thread) != 0) return false;
  bool armed = true;
  return s_stall.armed.compare_exchange_strong(armed, false);
}

void stall_now() {
  std::fprintf(stderr, "simulated board: planted stall: thread %s sleeps %u ms of machine time\n", s_stall.thread,
               s_stall.ms);
  std::this_thread::sleep_for(std::chrono::milliseconds(s_stall.ms));
}

// After a wait under the free clock.
void stall_after_wait() {
  if (stall_due(plat_mono_us())) stall_now();
}

// The kernel's state letter of thread `tid` of this process ('R' runnable,
// 'S' sleeping, 'D' in a disk wait, ...); '?' when it cannot be read.
char task_state(pid_t tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid));
  char buf[512];
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return '?';
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return '?';
  buf[n] = '\0';
  // "tid (name) S ...": the name may hold blanks and brackets.
  const char* close = std::strrchr(buf, ')');
  return close && close[1] == ' ' ? close[2] : '?';
}

std::string task_name(pid_t tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/comm", static_cast<int>(tid));
  plat_file f(std::fopen(path, "re"));
  char buf[32] = {};
  if (!f || !std::fgets(buf, sizeof buf, f.get())) return "?";
  buf[std::strcspn(buf, "\n")] = '\0';
  return buf;
}

}  // namespace

// A thread as the gated clock knows it; under plat_wait_lock().
struct plat_waiter {
  enum class state { running, idle, due, parked };
  state st = state::running;
  bool holds = false;      // counted among the holders of board time
  bool signalled = false;  // woken, or its deadline came
  bool timed_out = false;  // the deadline ended the wait
  int busy = 0;            // sim_clock_busy scopes: held whatever it does
  uint64_t deadline = PLAT_NO_DEADLINE;
  uint64_t hold_since = 0;  // machine time it began to hold
  uint64_t looked_at = 0;   // machine time of the last look at its state
  std::condition_variable cv;
  int wake_fd = -1;
  pid_t tid = 0;
  sim_gated_clock::core* owner = nullptr;
};

class sim_gated_clock::core final : public plat_wait_gate {
 public:
  core(unsigned scale, const limits& l)
      : scale_(scale ? scale : 1),
        backstop_us_(uint64_t(l.backstop_ms) * 1000),
        valve_us_(uint64_t(l.valve_ms) * 1000),
        anchor_(steady_us()),
        mono0_(anchor_),
        wall0_(machine_wall_us()) {
    keeper_ = std::thread([this] { keep_time(); });
    keeper_.detach();
  }

  // ---- plat_wait_gate ----
  plat_waiter* self_locked() override;
  void begin_locked(plat_waiter* w, uint64_t deadline) override;
  void block_locked(plat_waiter* w, std::unique_lock<std::mutex>& g) override {
    while (!w->signalled) w->cv.wait(g);
  }
  bool signalled_locked(plat_waiter* w) override { return w->signalled; }
  bool end_locked(plat_waiter* w, std::unique_lock<std::mutex>& g) override;
  void wake_locked(plat_waiter* w) override {
    if (w->st != plat_waiter::state::idle) return;
    const uint64_t now = steady_us();
    advance_locked(now);
    drop_deadline_locked(w);
    signal_locked(w, false, now);
  }
  int wake_fd_locked(plat_waiter* w) override {
    if (w->wake_fd < 0) w->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (w->wake_fd >= 0 && w->signalled) signal_fd(w);
    return w->wake_fd;
  }

  // ---- the clock ----
  // Board steady time now (plat_mono_us); under the lock.
  uint64_t board_locked() {
    advance_locked(steady_us());
    return mono0_ + board_;
  }
  int64_t wall_locked() { return wall0_ + int64_t(board_locked() - mono0_) + offset_; }
  void set_wall_locked(int64_t us) { offset_ = us - (wall0_ + int64_t(board_locked() - mono0_)); }
  void forget_locked(plat_waiter* w);
  unsigned scale() const { return scale_; }
  sim_clock_state state_locked() {
    sim_clock_state s;
    s.gated = true;
    s.scale = scale_;
    s.threads = static_cast<int>(all_.size());
    s.holding = holders_;
    s.starved = starved_;
    s.lag_us = lag_us_;
    return s;
  }
  void busy_locked(plat_waiter* w, bool on) {
    const uint64_t now = steady_us();
    if (on) {
      ++w->busy;
      if (!w->holds) {
        advance_locked(now);
        hold_locked(w, now);
      }
      w->st = plat_waiter::state::running;
    } else if (w->busy > 0) {
      --w->busy;
      w->hold_since = w->looked_at = now;
    }
  }

 private:
  // Board time moves on to machine time `now`: by scale x the machine time
  // since the last move while nothing holds it, never past the earliest
  // deadline of a waiter; waiters whose deadline came are then due.
  void advance_locked(uint64_t now) {
    if (now > anchor_) {
      if (holders_ == 0) {
        uint64_t to = board_ + (now - anchor_) * scale_;
        if (!deadlines_.empty()) {
          const uint64_t first = deadlines_.begin()->first;
          to = std::min(to, std::max(board_, first > mono0_ ? first - mono0_ : 0));
        }
        board_ = to;
      } else {
        lag_us_ += now - anchor_;
      }
      anchor_ = now;
    }
    while (!deadlines_.empty() && deadlines_.begin()->first <= mono0_ + board_) {
      plat_waiter* w = deadlines_.begin()->second;
      deadlines_.erase(deadlines_.begin());
      w->deadline = PLAT_NO_DEADLINE;
      signal_locked(w, true, now);
    }
  }
  void drop_deadline_locked(plat_waiter* w) {
    if (w->deadline == PLAT_NO_DEADLINE) return;
    deadlines_.erase({w->deadline, w});
    w->deadline = PLAT_NO_DEADLINE;
  }
  void hold_locked(plat_waiter* w, uint64_t now) {
    if (!w->holds) {
      w->holds = true;
      // The keeper sleeps until the earliest deadline while nothing holds
      // board time: the first holder needs its look within the backstop.
      if (++holders_ == 1 && keeper_due_ > now + backstop_us_) {
        keeper_due_ = now + backstop_us_;
        keeper_cv_.notify_one();
      }
    }
    w->hold_since = w->looked_at = now;
  }
  void release_locked(plat_waiter* w) {
    if (!w->holds) return;
    w->holds = false;
    if (--holders_ == 0) nudge_keeper_locked(steady_us());
  }
  // Wakes the keeper when the earliest deadline comes before it would wake.
  void nudge_keeper_locked(uint64_t now) {
    if (holders_ != 0 || deadlines_.empty()) return;
    const uint64_t board_now = mono0_ + board_;
    const uint64_t first = deadlines_.begin()->first;
    const uint64_t eta = now + (first > board_now ? (first - board_now + scale_ - 1) / scale_ : 0);
    if (eta < keeper_due_) {
      keeper_due_ = eta;
      keeper_cv_.notify_one();
    }
  }
  void signal_locked(plat_waiter* w, bool timed_out, uint64_t now) {
    if (w->st != plat_waiter::state::idle) return;
    w->st = plat_waiter::state::due;
    w->signalled = true;
    w->timed_out = timed_out;
    hold_locked(w, now);
    w->cv.notify_one();
    if (w->wake_fd >= 0) signal_fd(w);
  }
  static void signal_fd(plat_waiter* w) {
    const uint64_t one = 1;
    if (::write(w->wake_fd, &one, sizeof one) < 0) {
      // Full or closed: the poll looks at the waiter's state anyway.
    }
  }
  void look_at_holders_locked(uint64_t now);
  void keep_time();

  static constexpr uint64_t kIdleLookUs = 1000000;
  const unsigned scale_;
  const uint64_t backstop_us_, valve_us_;
  uint64_t anchor_;       // machine time of the last move
  const uint64_t mono0_;  // board steady time at the start (the machine's then)
  const int64_t wall0_;   // machine wall time at the start
  uint64_t board_ = 0;    // board microseconds since the start
  int64_t offset_ = 0;    // the board's time setting
  int holders_ = 0;
  uint64_t starved_ = 0, lag_us_ = 0;
  std::set<std::pair<uint64_t, plat_waiter*>> deadlines_;  // board steady time
  std::vector<plat_waiter*> all_;
  std::condition_variable keeper_cv_;
  uint64_t keeper_due_ = 0;  // machine time the keeper wakes at
  std::thread keeper_;
};

namespace {
// The calling thread's record with the gate that made it.
struct thread_record {
  sim_gated_clock::core* owner = nullptr;
  plat_waiter* w = nullptr;
  ~thread_record();
};
thread_local thread_record t_record;
std::atomic<sim_gated_clock::core*> s_core{nullptr};  // the last gate made
}  // namespace

thread_record::~thread_record() {
  if (!owner) return;
  std::lock_guard<std::mutex> g(plat_wait_lock());
  owner->forget_locked(w);
  owner = nullptr;
}

plat_waiter* sim_gated_clock::core::self_locked() {
  if (t_record.owner == this) return t_record.w;
  if (t_record.owner) t_record.owner->forget_locked(t_record.w);
  auto* w = new plat_waiter;
  w->tid = static_cast<pid_t>(::syscall(SYS_gettid));
  w->owner = this;
  all_.push_back(w);
  t_record.owner = this;
  t_record.w = w;
  return w;
}

void sim_gated_clock::core::forget_locked(plat_waiter* w) {
  advance_locked(steady_us());
  release_locked(w);
  drop_deadline_locked(w);
  all_.erase(std::remove(all_.begin(), all_.end(), w), all_.end());
  if (w->wake_fd >= 0) ::close(w->wake_fd);
  delete w;
}

void sim_gated_clock::core::begin_locked(plat_waiter* w, uint64_t deadline) {
  const uint64_t now = steady_us();
  advance_locked(now);
  release_locked(w);
  w->st = plat_waiter::state::idle;
  w->signalled = w->timed_out = false;
  if (w->wake_fd >= 0) {
    uint64_t v;
    while (::read(w->wake_fd, &v, sizeof v) > 0) {
    }
  }
  if (deadline == PLAT_NO_DEADLINE) return;
  if (deadline <= mono0_ + board_) {
    signal_locked(w, true, now);
    return;
  }
  w->deadline = deadline;
  deadlines_.emplace(deadline, w);
  // The keeper moves board time to the earliest deadline: a new earliest one
  // may change its plan.
  if (deadlines_.begin()->second == w) nudge_keeper_locked(now);
}

bool sim_gated_clock::core::end_locked(plat_waiter* w, std::unique_lock<std::mutex>& g) {
  uint64_t now = steady_us();
  if (w->st == plat_waiter::state::idle) {
    // Ended on its own (a poll's descriptor): it runs from now.
    advance_locked(now);
    if (w->st == plat_waiter::state::idle) {
      drop_deadline_locked(w);
      hold_locked(w, now);
    }
  } else if (s_stall.armed.load(std::memory_order_relaxed) && stall_due(mono0_ + board_)) {
    // Due and not yet run: a thread the machine does not schedule.
    g.unlock();
    stall_now();
    g.lock();
    now = steady_us();
  }
  if (!w->holds) {
    // The valve let go of it while it was due: it runs now.
    advance_locked(now);
    hold_locked(w, now);
  }
  w->st = plat_waiter::state::running;
  return w->timed_out;
}

// Looks at the threads that hold board time: one that runs but has been
// neither runnable nor in a disk wait for a while is blocked outside the seam
// and lets it go; one that held it past the valve lets it go with a trace.
void sim_gated_clock::core::look_at_holders_locked(uint64_t now) {
  for (plat_waiter* w : all_) {
    if (!w->holds || w->busy) continue;
    const uint64_t held = now - w->hold_since;
    if (held >= valve_us_) {
      ++starved_;
      std::fprintf(stderr,
                   "simulated board: the firmware was starved: thread %s (%d) held board time for %.1f s of machine "
                   "time (%s); board time goes on\n",
                   task_name(w->tid).c_str(), static_cast<int>(w->tid), double(held) / 1e6,
                   w->st == plat_waiter::state::due ? "due, not run" : "running");
      release_locked(w);
      continue;
    }
    if (w->st != plat_waiter::state::running || now - w->looked_at < backstop_us_) continue;
    w->looked_at = now;
    const char st = task_state(w->tid);
    if (st != 'R' && st != 'D') {
      release_locked(w);
      w->st = plat_waiter::state::parked;
    }
  }
}

// The keeper: moves board time on while nothing holds it and wakes the
// waiters whose deadline came; while board time is held it looks at the
// holders every few milliseconds.
void sim_gated_clock::core::keep_time() {
  plat_set_thread_name("sim_clock");
  std::unique_lock<std::mutex> g(plat_wait_lock());
  for (;;) {
    const uint64_t now = steady_us();
    advance_locked(now);
    if (holders_ > 0) {
      look_at_holders_locked(now);
      advance_locked(now);
    }
    // While a thread holds board time, a look every few milliseconds (it
    // may have gone into the kernel meanwhile); while nothing holds it, at
    // the earliest deadline (hold_locked wakes the keeper for the first
    // holder), and at least once a second.
    uint64_t wait = kIdleLookUs;
    if (holders_ > 0) {
      wait = backstop_us_;
    } else if (!deadlines_.empty()) {
      const uint64_t left = deadlines_.begin()->first - (mono0_ + board_);
      wait = std::min(wait, (left + scale_ - 1) / scale_);
    }
    keeper_due_ = now + wait;
    keeper_cv_.wait_for(g, std::chrono::microseconds(wait));
  }
}

// ---- sim_gated_clock ----

sim_gated_clock::sim_gated_clock(unsigned scale, const limits& l)
    : scale_(scale ? scale : 1), core_(new core(scale_, l)) {
  s_core.store(core_);
}

plat_wait_gate* sim_gated_clock::wait_gate() { return core_; }

void sim_gated_clock::wall(struct timeval* tv) {
  int64_t us;
  {
    std::lock_guard<std::mutex> g(plat_wait_lock());
    us = core_->wall_locked();
  }
  tv->tv_sec = static_cast<time_t>(us / 1000000);
  tv->tv_usec = static_cast<suseconds_t>(us % 1000000);
}

uint64_t sim_gated_clock::mono_us() {
  std::lock_guard<std::mutex> g(plat_wait_lock());
  return core_->board_locked();
}

void sim_gated_clock::sleep_us(uint64_t us) {
  std::unique_lock<std::mutex> g(plat_wait_lock());
  plat_waiter* w = core_->self_locked();
  core_->begin_locked(w, core_->board_locked() + us);
  core_->block_locked(w, g);
  core_->end_locked(w, g);
}

int sim_gated_clock::set_wall(const struct timeval* tv) {
  std::lock_guard<std::mutex> g(plat_wait_lock());
  core_->set_wall_locked(int64_t(tv->tv_sec) * 1000000 + tv->tv_usec);
  return 0;
}

sim_clock_state sim_clock_now_state() {
  sim_gated_clock::core* c = s_core.load();
  if (!c || plat_wait_gate_now() != c) {
    sim_clock_state s;
    return s;
  }
  std::lock_guard<std::mutex> g(plat_wait_lock());
  return c->state_locked();
}

namespace {
// The scale of the gated clock whose gate is installed; 0 under another clock.
unsigned gated_scale() {
  sim_gated_clock::core* c = s_core.load();
  return c && plat_wait_gate_now() == c ? c->scale() : 0;
}
}  // namespace

uint64_t sim_device_now_us() {
  const unsigned scale = gated_scale();
  return scale ? plat_mono_us() / scale : steady_us();
}

bool sim_device_wait_until(plat_cond& c, std::unique_lock<std::mutex>& g, uint64_t deadline) {
  if (const unsigned scale = gated_scale())
    return c.wait_until(g, deadline >= PLAT_NO_DEADLINE / scale ? PLAT_NO_DEADLINE : deadline * scale);
  if (deadline == PLAT_NO_DEADLINE) {
    c.machine().wait(g);
    return true;
  }
  const uint64_t now = steady_us();
  return c.machine().wait_for(g, std::chrono::microseconds(deadline > now ? deadline - now : 0)) ==
         std::cv_status::no_timeout;
}

sim_clock_busy::sim_clock_busy() {
  sim_gated_clock::core* c = s_core.load();
  if (!c || plat_wait_gate_now() != c) return;
  std::lock_guard<std::mutex> g(plat_wait_lock());
  c->busy_locked(c->self_locked(), true);
  on_ = true;
}

sim_clock_busy::~sim_clock_busy() {
  if (!on_ || t_record.owner == nullptr) return;
  std::lock_guard<std::mutex> g(plat_wait_lock());
  t_record.owner->busy_locked(t_record.w, false);
}

// ---- the free clock ----

sim_scaled_clock::sim_scaled_clock(unsigned scale) : scale_(scale ? scale : 1), real_start_us_(steady_us()) {
  wall_start_us_ = machine_wall_us();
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
  if (real == 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::microseconds(real));
  stall_after_wait();
}

int sim_scaled_clock::set_wall(const struct timeval* tv) {
  std::lock_guard<std::mutex> g(lock_);
  const int64_t board = wall_start_us_ + elapsed_board_us();
  offset_us_ = int64_t(tv->tv_sec) * 1000000 + tv->tv_usec - board;
  return 0;
}

// ---- the environment and the control socket ----

int sim_clock_gated_from_env() {
  const char* env = std::getenv("DVR_SIM_CLOCK");
  if (!env || !*env || std::strcmp(env, "gated") == 0) return 1;
  if (std::strcmp(env, "free") == 0) return 0;
  return -1;
}

int sim_clock_stall_from_env() {
  s_stall.armed.store(false);
  const char* env = std::getenv("DVR_SIM_STALL");
  if (!env || !*env) return 0;
  const char* colon = std::strchr(env, ':');
  if (!colon || colon == env || size_t(colon - env) >= sizeof s_stall.thread) return -1;
  char* end = nullptr;
  const unsigned long ms = std::strtoul(colon + 1, &end, 10);
  if (end == colon + 1 || ms == 0 || ms > 600000) return -1;
  unsigned long after = 0;
  if (*end == '@') {
    const char* from = end + 1;
    after = std::strtoul(from, &end, 10);
    if (end == from || after > 86400) return -1;
  }
  if (*end != '\0') return -1;
  std::memset(s_stall.thread, 0, sizeof s_stall.thread);
  std::memcpy(s_stall.thread, env, size_t(colon - env));
  s_stall.ms = static_cast<unsigned>(ms);
  s_stall.after_board_us = plat_mono_us() + uint64_t(after) * 1000000;
  s_stall.armed.store(true);
  plat_wait_set_after_hook(stall_after_wait);
  return 0;
}

namespace {
int cmd_clock_gate(const std::vector<std::string>& a, std::string& out, std::string& err) {
  if (!a.empty()) {
    err = "usage: clock-gate";
    return -1;
  }
  const sim_clock_state s = sim_clock_now_state();
  char b[200];
  std::snprintf(b, sizeof b, "%s scale %u threads %d holding %d starved %llu lag_ms %llu\n", s.gated ? "gated" : "free",
                s.scale, s.threads, s.holding, static_cast<unsigned long long>(s.starved),
                static_cast<unsigned long long>(s.lag_us / 1000));
  out += b;
  return 0;
}
}  // namespace

void sim_control_register_clock() {
  sim_control_register({"clock-gate", "",
                        "the board clock's gate: gated or free, scale, firmware threads known and holding board time, "
                        "times the firmware was starved, machine ms board time stood still",
                        cmd_clock_gate});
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
