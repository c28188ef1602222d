// Factory default configuration.
#pragma once

#include "main_sysconf.h"

// Fills `rec` with the factory settings and removes the binary configuration
// files of the first disk.
void load_default_sysconf(sysconf_record* rec);
