#include "bkup_swupgrade_log.h"

#include "log_sys.h"

int swupgrade_log_staged() { return write_syslog(SYSLOG_SYSTEM_UPGRADE); }
