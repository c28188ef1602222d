#include "main_sched.h"

// The timer service has no slots or jobs yet.
int sched_svc_init() { return 0; }
int start_periodic_jobs() { return 0; }
