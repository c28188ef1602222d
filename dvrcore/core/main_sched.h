// Timer service (temporary minimal declarations until the timer service lands).
#pragma once

struct sched_request;
constexpr int SCHED_CMD_FIRE = 1;

// Sends a command for a client slot.  0 when taken.
int req_sched_svc(int client, int cmd, sched_request* req);
