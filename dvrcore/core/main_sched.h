// Timer service (twelve client slots served by one thread) and the periodic
// jobs of the system core.
#pragma once

// Makes the slots and starts the service thread.  0.
int sched_svc_init();
// Starts the watchdog, console-log and summer-time jobs.  0.
int start_periodic_jobs();
