// Waits of the firmware through the clock seam.
//
// Every pause and timed wait of the firmware's threads goes through the clock
// seam: plat_sleep and its friends (plat_clock.h), and the condition variable,
// semaphore, pause and poll below, whose time-outs are board time (the
// plat_mono_us clock).  On the board, and under the real clock or a test's
// fake clock, they are the machine's own waits: a time-out lasts that long on
// the machine (plat_clock::machine_us; a fake clock is not moved by them).
//
// A clock may follow these waits (a wait gate; the simulated board's gated
// clock, sim_clock.h): it then knows which firmware thread has something to
// do, and lets board time pass only while none has, so that a thread the
// machine starves finds board time where it left it.  A thread that waits
// here is idle; a notify marks the threads it wakes due at once; a thread
// whose time-out came, or that was notified, holds the board's time until it
// has run and waits again.
#pragma once

#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

constexpr uint64_t PLAT_NO_DEADLINE = UINT64_MAX;

// A thread as a wait gate knows it (defined by the gate).
struct plat_waiter;

// Implemented by a clock that follows the firmware's waits.  Every call is
// made with plat_wait_lock() held.
class plat_wait_gate {
 public:
  virtual ~plat_wait_gate() = default;
  // The calling thread's record, made on its first wait.
  virtual plat_waiter* self_locked() = 0;
  // The thread begins to wait until `deadline` on the board's steady clock
  // (PLAT_NO_DEADLINE: none) or a wake; it holds the board's time no more.
  virtual void begin_locked(plat_waiter* w, uint64_t deadline) = 0;
  // Blocks until the thread was woken or its deadline came (the lock is let
  // go meanwhile).
  virtual void block_locked(plat_waiter* w, std::unique_lock<std::mutex>& g) = 0;
  // True once the thread was woken or its deadline came.
  virtual bool signalled_locked(plat_waiter* w) = 0;
  // The wait ends (for whatever reason): the thread runs and holds the
  // board's time again.  True when it ended because its deadline came.  May
  // let the lock go.
  virtual bool end_locked(plat_waiter* w, std::unique_lock<std::mutex>& g) = 0;
  // Marks a waiting thread due and wakes it (a notify).
  virtual void wake_locked(plat_waiter* w) = 0;
  // A descriptor that turns readable once the thread was woken or its
  // deadline came (for poll); -1 when none could be made.
  virtual int wake_fd_locked(plat_waiter* w) = 0;
};

// The lock of every wait gate and of the gated side of the conditions below.
std::mutex& plat_wait_lock();
// The gate of the clock now installed (plat_set_clock), or null.
plat_wait_gate* plat_wait_gate_now();
void plat_wait_set_gate(plat_wait_gate* gate);  // plat_set_clock's

// Called after every wait of a clock without a gate has ended, on the
// waiting thread (the simulated board's planted stall, sim_clock.h).  Null:
// none.
void plat_wait_set_after_hook(void (*fn)());

// plat_mono_us() + us (saturating): a deadline `us` of board time from now.
uint64_t plat_deadline_us(uint64_t us);

// A condition variable whose waits go through the clock seam.  Used as
// std::condition_variable with the caller's std::mutex; a notify wakes every
// waiter of a gated wait (each checks its condition again), so waits loop on
// a condition.
class plat_cond {
 public:
  plat_cond() = default;
  plat_cond(const plat_cond&) = delete;
  plat_cond& operator=(const plat_cond&) = delete;

  void notify_one();
  void notify_all();
  void wait(std::unique_lock<std::mutex>& g);
  template <class P>
  void wait(std::unique_lock<std::mutex>& g, P pred) {
    while (!pred()) wait(g);
  }
  // Waits until notified or the board's steady clock reads `deadline`
  // (plat_mono_us): false when the time was up.
  bool wait_until(std::unique_lock<std::mutex>& g, uint64_t deadline);
  template <class P>
  bool wait_until(std::unique_lock<std::mutex>& g, uint64_t deadline, P pred) {
    while (!pred())
      if (!wait_until(g, deadline)) return pred();
    return true;
  }
  // Waits up to `ms` of board time for `pred`; its last value.
  template <class P>
  bool wait_for_ms(std::unique_lock<std::mutex>& g, uint64_t ms, P pred) {
    return wait_until(g, plat_deadline_us(ms * 1000), pred);
  }
  // The condition as the machine's own condition variable: every notify
  // reaches it.  For waits of a test's side in machine time, which the gate
  // does not know of.
  std::condition_variable& machine() { return cv_; }

 private:
  bool wait_gated(plat_wait_gate* gate, std::unique_lock<std::mutex>& g, uint64_t deadline);
  std::condition_variable cv_;
  std::vector<std::pair<plat_wait_gate*, plat_waiter*>> gated_;  // under plat_wait_lock()
  std::atomic<int> n_gated_{0};
};

// A counting semaphore whose waits go through the clock seam.
class plat_sema {
 public:
  explicit plat_sema(unsigned count = 0) : count_(count) {}
  plat_sema(const plat_sema&) = delete;
  plat_sema& operator=(const plat_sema&) = delete;

  void post();
  void wait();
  bool try_wait();  // false when the count is 0
  // Waits until the count is above 0 or the board's steady clock reads
  // `deadline`: false when the time was up (the count is not taken).
  bool wait_until(uint64_t deadline);
  int value();
  void reset(unsigned count);

 private:
  std::mutex m_;
  plat_cond c_;
  unsigned count_;
};

// A pause of `us` of board time as a wait through the seam.  Unlike
// plat_usleep, a fake clock is not moved: under it the pause lasts that long
// on the machine (loops that wait for another thread's progress).
void plat_pause_us(uint64_t us);
inline void plat_pause_ms(unsigned ms) { plat_pause_us(uint64_t(ms) * 1000); }

// poll() of machine descriptors whose time-out (ms; -1 none) is board time.
int plat_wait_poll(struct pollfd* fds, nfds_t n, int timeout_ms);

// The gated form of poll() for a set that may mix machine descriptors with
// simulated devices: `devices(fds, n)` sets the revents of the devices' entries
// without blocking and returns how many are ready; `is_dev[i]` tells them
// apart.  `dev_wait_fds`, when not empty, are machine descriptors that turn
// readable whenever a device may have become ready (plat_device::wait_fd):
// the devices are then looked at when one does, else every few
// milliseconds.  -1 when no gate is installed (the caller polls as before).
int plat_wait_poll_gated(struct pollfd* fds, nfds_t n, int timeout_ms, const std::vector<bool>& is_dev,
                         int (*devices)(struct pollfd* fds, nfds_t n, void* ctx), void* ctx,
                         const std::vector<int>& dev_wait_fds = {});
