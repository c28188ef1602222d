#include "main_init.h"

#include <cstdio>
#include <ctime>

#include "plat_clock.h"

int dvrcore_main() {
  time_t now = plat_time();
  std::printf("System start at %s", std::ctime(&now));
  std::fflush(stdout);
  for (;;) plat_sleep(1);
}
