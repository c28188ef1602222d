#include "plat_thread.h"

#include <sys/prctl.h>

#include "plat_thread_testing.h"

namespace {
// Starts still to be refused on this thread, and with what.
thread_local int t_refuse = 0;
thread_local int t_refuse_err = EAGAIN;
}  // namespace

void plat_set_thread_name(const char* name) {
  if (name) ::prctl(PR_SET_NAME, reinterpret_cast<unsigned long>(name), 0UL, 0UL, 0UL);
}

int plat_thread_create(pthread_t* tid, void* (*body)(void*), void* arg) {
  if (t_refuse > 0) {
    --t_refuse;
    return t_refuse_err;
  }
  return ::pthread_create(tid, nullptr, body, arg);
}

void plat_thread_refuse_starts(int count, int err) {
  t_refuse = count;
  t_refuse_err = err;
}
