#include "main_input.h"

#include <thread>

#include "main_sysstat.h"
#include "plat_clock.h"

namespace {
// The microcontroller's reports are not read yet: each thread waits for the
// end of start-up, as the real readers do, and then stays idle.
void idle_input_thread() {
  while (!getstat_init_done()) plat_sleep(1);
  for (;;) plat_sleep(3600);
}

void start_idle() { std::thread(idle_input_thread).detach(); }
}  // namespace

void start_video_loss_thread() { start_idle(); }
void start_key_thread() { start_idle(); }
void start_motion_thread() { start_idle(); }
void start_alarm_thread() { start_idle(); }
void start_fan_thread() { start_idle(); }
