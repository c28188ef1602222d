#include "main_sysconf_file.h"

#include "mid_util_trace.h"

// The configuration files are not read or written yet: the record keeps its
// zero start.
int load_sysconf() {
  TRACE("configuration kept at its start values\n");
  return 0;
}

int save_sysconf() { return 0; }
