// Test-only side of plat_thread.h: the system refusing threads, so that the
// code that starts one can be run through its failure path.  Product code
// never includes this header.
#pragma once

#include <cerrno>

// The next `count` thread starts made on the calling thread (plat_thread,
// plat_start_detached) fail with `err` and start nothing; 0 ends the refusal.
void plat_thread_refuse_starts(int count, int err = EAGAIN);

// Refuses the calling thread's starts while it lives.
class plat_thread_refusal {
 public:
  explicit plat_thread_refusal(int count = 1000, int err = EAGAIN) { plat_thread_refuse_starts(count, err); }
  ~plat_thread_refusal() { plat_thread_refuse_starts(0); }
  plat_thread_refusal(const plat_thread_refusal&) = delete;
  plat_thread_refusal& operator=(const plat_thread_refusal&) = delete;
};
