#include "log_eve.h"

#include "mid_util_trace.h"

// The log databases are not kept yet: entries are traced only.
int open_evelog() { return -1; }

int write_evelog(int type, int channel) {
  TRACE2("event log type %d channel %d\n", type, channel);
  return -1;
}
