#include "main_sched.h"

// The timer service has no slots or jobs yet.
int sched_svc_init() { return 0; }
int start_periodic_jobs() { return 0; }

// Stand-in until the slots exist: every command is taken and nothing fires.
int req_sched_svc(int client, int cmd, sched_request* req) {
  (void)client;
  (void)cmd;
  (void)req;
  return 0;
}
