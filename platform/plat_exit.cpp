#include "plat_exit.h"

#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {
std::atomic<plat_exit_hook> s_hook{nullptr};
}

void plat_set_exit_hook(plat_exit_hook hook) { s_hook.store(hook); }

void plat_exit(int code) {
  if (plat_exit_hook h = s_hook.load()) h(code);
  std::fflush(nullptr);
  // Other threads keep running while the process ends, so no static
  // destructors run here.
  _exit(code);
}
