// Threads of the firmware.
//
// Thread names: each thread of the firmware names itself as it starts, so
// top, ps -L, perf and a debugger tell the threads apart (the simulated
// board's threads carry a "sim_" or "ks_" prefix).
//
// plat_thread: a thread held by its owner (a member, or a unit's static),
// started with a result instead of ending the program when the system gives
// no thread (the firmware is built without exceptions, so std::thread would
// abort).  The owner joins it, or detaches it for a thread that runs for the
// program's life; one left running when its holder goes is detached.
// plat_start_detached starts a thread that nobody holds;
// plat_start_detached_and_wait also waits until it has taken its arguments.
#pragma once

#include <pthread.h>

#include <cerrno>
#include <utility>

#include "plat_wait.h"

// Names the calling thread (at most 15 characters are kept).  A kernel that
// cannot name threads leaves the name as it was.
void plat_set_thread_name(const char* name);

// pthread_create with default attributes: 0, or the system's error number.
// (The tests can make it refuse: plat_thread_testing.h.)
int plat_thread_create(pthread_t* tid, void* (*body)(void*), void* arg);

class plat_thread {
 public:
  plat_thread() = default;
  ~plat_thread() { detach(); }
  plat_thread(const plat_thread&) = delete;
  plat_thread& operator=(const plat_thread&) = delete;

  // Runs fn() on a new thread.  0, or the system's error number (no thread
  // started).  A holder whose thread has not been joined or detached does
  // not start another (EBUSY).
  template <typename F>
  int start(F fn) {
    if (running_) return EBUSY;
    auto* job = new F(std::move(fn));
    const int rc = plat_thread_create(&tid_, &run<F>, job);
    if (rc != 0) {
      delete job;
      return rc;
    }
    running_ = true;
    return 0;
  }
  // A thread was started and is neither joined nor detached.
  bool joinable() const { return running_; }
  // Waits until the thread ends (nothing without one).
  void join() {
    if (running_) ::pthread_join(tid_, nullptr);
    running_ = false;
  }
  // Lets the thread run on its own (nothing without one).
  void detach() {
    if (running_) ::pthread_detach(tid_);
    running_ = false;
  }

 private:
  template <typename F>
  static void* run(void* p) {
    F* fn = static_cast<F*>(p);
    (*fn)();
    delete fn;
    return nullptr;
  }
  pthread_t tid_{};
  bool running_ = false;
};

// Runs fn() on a thread that nobody joins: one that ends by itself, or runs
// for the program's life.  0, or the system's error number (no thread
// started: the caller reports it).
template <typename F>
[[nodiscard]] int plat_start_detached(F fn) {
  plat_thread t;
  const int rc = t.start(std::move(fn));
  t.detach();
  return rc;
}

// Runs fn(started) on a thread that nobody joins and waits until the thread
// posts `started`: for a thread that takes its arguments from the caller's
// frame.  0, or the system's error number (no thread started, nothing
// waited for).
template <typename F>
[[nodiscard]] int plat_start_detached_and_wait(F fn) {
  plat_sema started;
  plat_sema* s = &started;
  const int rc = plat_start_detached([fn, s] { fn(s); });
  if (rc == 0) started.wait();
  return rc;
}
