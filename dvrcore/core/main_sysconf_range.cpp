/*
 * Range check that accepts any record unchanged and returns 1.
 */
#include "main_sysconf_range.h"

int check_sysconf_range(sysconf_record* rec) {
  (void)rec;
  return 1;
}
