// Text form of the configuration ("%-25s : %d" lines, dvr_conf.txt).
#pragma once

#include "main_sysconf.h"

// Writes the text form of the live record to `path`.  0, or -1 when the file
// could not be written.
int save_text_config(const char* path, const char* header, int skip_network);
// The same from a given record (a save's snapshot).
int save_text_config_of(const sysconf_record& rec, const char* path, const char* header, int skip_network);
// Reads dvr_conf.txt of the first disk into the live record, then checks its
// ranges.  The range check's result (1).
int load_text_config(int skip_network);
