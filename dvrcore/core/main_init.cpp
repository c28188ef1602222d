/*
 * Prints the start time, initialises the multiplexer board, then sleeps forever one second at a
 * time.
 */
#include "main_init.h"

#include <cstdio>
#include <ctime>

#include "hal_mux_micom_api.h"
#include "plat_clock.h"

int dvrcore_main() {
  time_t now = plat_time();
  std::printf("System start at %s", std::ctime(&now));
  std::fflush(stdout);
  mux_reset_and_init();
  mux_board_init();
  for (;;) plat_sleep(1);
}
