// Range check of a configuration record read from a file.
#pragma once

#include "main_sysconf.h"

// Checks every field used as an index or a switch and resets the ones out of
// range, reporting each on stderr.  1, always.
int check_sysconf_range(sysconf_record* rec);
