/*
 * Factory defaults fill every byte of the record with zero.
 */
#include "main_sysconf_default.h"

#include <cstring>

void load_default_sysconf(sysconf_record* rec) { std::memset(rec, 0, sizeof *rec); }
