// Test-only API of main_sched: only the unit itself and tests include it.
#pragma once

#include "main_sched.h"

// One pass of the service thread over the slots 0 to 11.
void sched_svc_tick();
// Makes every slot idle without starting the thread (the service may be
// used with sched_svc_tick alone).
void sched_svc_reset();
// Starts the service thread when it does not run.
void sched_svc_start_task();
// Stops the service thread and waits for it (its sleep must be able to end:
// an auto-advancing or released fake clock, or the real one).
void sched_svc_stop();
// Copy of a slot under its lock.  0, or -1 for a client outside 0 to 11.
int sched_svc_get_client(int client, sched_client* out);

// What the jobs call outside the timer service; a null member keeps the
// real function (send_message, write_syslog, codec_watchdog_check).
struct sched_job_hooks {
  int (*post)(const dvr_message* msg, int wait);
  int (*syslog)(int code, int arg);
  int (*codec_check)();
};
// Installs hooks (null restores the real functions).
void sched_set_job_hooks(const sched_job_hooks* hooks);
// Closes the watchdog device the watchdog job opened.
void sched_close_watchdog();
