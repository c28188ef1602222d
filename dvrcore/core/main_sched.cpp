#include "main_sched.h"

int req_sched_svc(int client, int cmd, sched_request* req) {
  (void)client;
  (void)cmd;
  (void)req;
  return 0;
}
