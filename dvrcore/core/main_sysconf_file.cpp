#include "main_sysconf_file.h"

#include "main_sysstat.h"
#include "mid_util_trace.h"

// The configuration files are not read or written yet: the record keeps its
// zero start.
int load_sysconf() {
  TRACE("configuration kept at its start values\n");
  sysstat_load_start_values();
  return 0;
}

int save_sysconf() { return 0; }
