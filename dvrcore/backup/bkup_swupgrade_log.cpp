#include "bkup_swupgrade_log.h"

#include "log_sys.h"
#include "mid_util_variant.h"

int swupgrade_log_staged() {
  // The earlier build logs no upgrade.
  if (dvr_build_is_earlier()) return 0;
  return write_syslog(SYSLOG_SYSTEM_UPGRADE);
}
