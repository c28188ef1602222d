#include "plat_wait.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "plat_clock.h"

namespace {

std::atomic<plat_wait_gate*> s_gate{nullptr};
std::atomic<void (*)()> s_after{nullptr};

// A gated poll looks at simulated devices this often (machine time).
constexpr int kDeviceSliceMs = 5;

void after_wait() {
  if (void (*fn)() = s_after.load(std::memory_order_relaxed)) fn();
}

// Machine time a wait until `deadline` lasts under a clock without a gate.
std::chrono::microseconds machine_left(uint64_t deadline) {
  const std::shared_ptr<plat_clock> clock = plat_get_clock();
  const uint64_t now = clock->mono_us();
  const uint64_t left = deadline > now ? deadline - now : 0;
  const uint64_t us = clock->machine_us(left);
  // A wait beyond a year is a wait without end.
  return std::chrono::microseconds(std::min<uint64_t>(us, uint64_t(365) * 86400 * 1000000));
}

// One gated wait of the calling thread without a condition: until its
// deadline or a wake.
void gated_pause(plat_wait_gate* gate, uint64_t deadline) {
  std::unique_lock<std::mutex> g(plat_wait_lock());
  plat_waiter* w = gate->self_locked();
  gate->begin_locked(w, deadline);
  gate->block_locked(w, g);
  gate->end_locked(w, g);
}

}  // namespace

std::mutex& plat_wait_lock() {
  static std::mutex m;
  return m;
}

plat_wait_gate* plat_wait_gate_now() { return s_gate.load(std::memory_order_acquire); }
void plat_wait_set_gate(plat_wait_gate* gate) { s_gate.store(gate, std::memory_order_release); }
void plat_wait_set_after_hook(void (*fn)()) { s_after.store(fn); }

uint64_t plat_deadline_us(uint64_t us) {
  const uint64_t now = plat_mono_us();
  return us >= PLAT_NO_DEADLINE - now ? PLAT_NO_DEADLINE : now + us;
}

// ---- plat_cond ----

void plat_cond::notify_one() {
  cv_.notify_one();
  if (n_gated_.load() == 0) return;
  // Every gated waiter is woken: each checks its condition again.
  std::lock_guard<std::mutex> g(plat_wait_lock());
  for (auto& e : gated_) e.first->wake_locked(e.second);
  gated_.clear();
  n_gated_.store(0);
}

void plat_cond::notify_all() {
  cv_.notify_all();
  if (n_gated_.load() == 0) return;
  std::lock_guard<std::mutex> g(plat_wait_lock());
  for (auto& e : gated_) e.first->wake_locked(e.second);
  gated_.clear();
  n_gated_.store(0);
}

bool plat_cond::wait_gated(plat_wait_gate* gate, std::unique_lock<std::mutex>& user, uint64_t deadline) {
  std::unique_lock<std::mutex> g(plat_wait_lock());
  plat_waiter* w = gate->self_locked();
  gate->begin_locked(w, deadline);
  gated_.emplace_back(gate, w);
  n_gated_.fetch_add(1);
  // Listed before the caller's lock is let go: a notify after the caller's
  // change of state finds this waiter.
  g.unlock();
  user.unlock();
  g.lock();
  gate->block_locked(w, g);
  const auto it = std::find(gated_.begin(), gated_.end(), std::make_pair(gate, w));
  if (it != gated_.end()) {
    gated_.erase(it);
    n_gated_.fetch_sub(1);
  }
  const bool timed_out = gate->end_locked(w, g);
  g.unlock();
  user.lock();
  return !timed_out;
}

void plat_cond::wait(std::unique_lock<std::mutex>& g) {
  if (plat_wait_gate* gate = plat_wait_gate_now()) {
    wait_gated(gate, g, PLAT_NO_DEADLINE);
    return;
  }
  cv_.wait(g);
  after_wait();
}

bool plat_cond::wait_until(std::unique_lock<std::mutex>& g, uint64_t deadline) {
  if (plat_wait_gate* gate = plat_wait_gate_now()) return wait_gated(gate, g, deadline);
  if (deadline == PLAT_NO_DEADLINE) {
    cv_.wait(g);
    after_wait();
    return true;
  }
  const bool woken = cv_.wait_for(g, machine_left(deadline)) == std::cv_status::no_timeout;
  after_wait();
  return woken;
}

// ---- plat_sema ----

void plat_sema::post() {
  // Notified under the lock: a waiter that takes the count may free the
  // semaphore at once.
  std::lock_guard<std::mutex> g(m_);
  ++count_;
  c_.notify_one();
}

void plat_sema::wait() {
  std::unique_lock<std::mutex> g(m_);
  c_.wait(g, [this] { return count_ > 0; });
  --count_;
}

bool plat_sema::try_wait() {
  std::lock_guard<std::mutex> g(m_);
  if (count_ == 0) return false;
  --count_;
  return true;
}

bool plat_sema::wait_until(uint64_t deadline) {
  std::unique_lock<std::mutex> g(m_);
  if (!c_.wait_until(g, deadline, [this] { return count_ > 0; })) return false;
  --count_;
  return true;
}

int plat_sema::value() {
  std::lock_guard<std::mutex> g(m_);
  return static_cast<int>(count_);
}

void plat_sema::reset(unsigned count) {
  std::lock_guard<std::mutex> g(m_);
  count_ = count;
  c_.notify_all();
}

// ---- pauses and polls ----

void plat_pause_us(uint64_t us) {
  if (plat_wait_gate* gate = plat_wait_gate_now()) {
    gated_pause(gate, plat_deadline_us(us));
    return;
  }
  const std::shared_ptr<plat_clock> clock = plat_get_clock();
  std::this_thread::sleep_for(std::chrono::microseconds(clock->machine_us(us)));
  after_wait();
}

int plat_wait_poll(struct pollfd* fds, nfds_t n, int timeout_ms) {
  if (plat_wait_gate_now())
    return plat_wait_poll_gated(fds, n, timeout_ms, std::vector<bool>(n, false), nullptr, nullptr);
  int ms = timeout_ms;
  if (ms > 0) ms = static_cast<int>(std::max<uint64_t>(plat_get_clock()->machine_us(uint64_t(ms) * 1000) / 1000, 1));
  const int rc = ::poll(fds, n, ms);
  after_wait();
  return rc;
}

int plat_wait_poll_gated(struct pollfd* fds, nfds_t n, int timeout_ms, const std::vector<bool>& is_dev,
                         int (*devices)(struct pollfd* fds, nfds_t n, void* ctx), void* ctx,
                         const std::vector<int>& dev_wait_fds) {
  plat_wait_gate* gate = plat_wait_gate_now();
  if (!gate) return -1;
  const bool any_dev = devices && std::find(is_dev.begin(), is_dev.end(), true) != is_dev.end();
  std::vector<struct pollfd> plain;
  std::vector<nfds_t> at;
  for (nfds_t i = 0; i < n; ++i)
    if (!is_dev[i]) {
      plain.push_back(fds[i]);
      at.push_back(i);
    }
  const size_t mapped = plain.size();
  // The devices' wait descriptors only end the wait: the devices themselves
  // say whether they are ready.
  if (any_dev)
    for (int fd : dev_wait_fds) plain.push_back(pollfd{fd, POLLIN, 0});
  const size_t wake_at = plain.size();
  plain.push_back(pollfd{-1, POLLIN, 0});  // the wake descriptor, once waiting
  // Without wait descriptors of the devices they are looked at after every
  // slice of the wait; with them, only once one of those turned readable.
  bool sliced = any_dev && dev_wait_fds.empty();
  // Ready entries after waiting up to `wait_ms` (machine time; -1: until a
  // descriptor turns readable) for the machine's descriptors; -1 on a failed
  // poll.
  auto look = [&](int wait_ms) {
    for (auto& p : plain) p.revents = 0;
    const int rc = ::poll(plain.data(), plain.size(), wait_ms);
    if (rc < 0 && errno != EINTR) return -1;
    int ready = 0;
    for (size_t k = 0; k < mapped; ++k) {
      fds[at[k]].revents = plain[k].revents;
      if (plain[k].revents) ++ready;
    }
    bool ask = any_dev && (wait_ms == 0 || sliced || ready != 0);
    for (size_t k = mapped; k < wake_at && !ask; ++k) ask = plain[k].revents != 0;
    if (ask) ready += devices(fds, n, ctx);
    return ready;
  };
  int ready = look(0);
  if (ready != 0 || timeout_ms == 0) return ready;
  const uint64_t deadline = timeout_ms < 0 ? PLAT_NO_DEADLINE : plat_deadline_us(uint64_t(timeout_ms) * 1000);
  std::unique_lock<std::mutex> g(plat_wait_lock());
  plat_waiter* w = gate->self_locked();
  gate->begin_locked(w, deadline);
  plain[wake_at].fd = gate->wake_fd_locked(w);
  g.unlock();
  if (plain[wake_at].fd < 0) sliced = true;
  const int slice = sliced ? kDeviceSliceMs : -1;
  for (;;) {
    ready = look(slice);
    if (ready != 0) break;
    g.lock();
    const bool signalled = gate->signalled_locked(w);
    g.unlock();
    if (signalled) break;
  }
  g.lock();
  gate->end_locked(w, g);
  return ready;
}
