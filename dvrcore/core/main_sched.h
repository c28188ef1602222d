// Timer service (twelve client slots served by one thread) and the periodic
// jobs of the system core.
#pragma once

// Makes the slots and starts the service thread.  0.
int sched_svc_init();
// Starts the watchdog, console-log and summer-time jobs.  0.
int start_periodic_jobs();

// A timed request of a client slot.
struct sched_request;
// Commands of req_sched_svc.
constexpr int SCHED_CMD_FIRE = 1;
// Sends a command for client slot 0 to 11.  0 when taken.
int req_sched_svc(int client, int cmd, sched_request* req);
