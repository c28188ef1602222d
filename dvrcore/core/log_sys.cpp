#include "log_sys.h"

#include "log_eve.h"
#include "mid_util_trace.h"

// The log databases are not kept yet: entries are traced only.
int open_log_dbs() {
  open_syslog();
  open_evelog();
  return 0;
}

int open_syslog() { return -1; }

int write_syslog(int code, int arg) {
  TRACE2("system log code %d\n", code);
  return -1;
}
