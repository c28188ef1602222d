// Host programs the simulated board runs in place of the board's own
// (mkfs.vfat, mkfs.ext3, e2fsck, genisoimage, xorriso, tar, ...).  Debian
// keeps the file-system tools in /usr/sbin and /sbin, which are on root's
// PATH but not on other users': those folders are searched after PATH, so
// the board finds its programs whoever runs it.  A program the machine does
// not have at all is told in one line that names its Debian package.
#pragma once

#include <string>

#include "plat_cmd.h"

// The folders searched after PATH, in a PATH value's form.
extern const char kSimSystemFolders[];

// The file of host program `name`: found on PATH, else in the system
// folders; "" when neither has it.
std::string sim_host_program(const std::string& name);

// The Debian package that brings host program `name`; "" for one the board
// does not run.
std::string sim_host_package(const std::string& name);

// The line for a host program the machine does not have (no newline).
std::string sim_host_missing_line(const std::string& name);

// Runs host program argv[0] found as sim_host_program finds it, as
// plat_exec_runner(map_paths) runs a program.  Its exit status; 127 when it
// could not be run, after the missing line on stderr.  With `errors`, its
// standard error is kept there instead of going to this process's.
int sim_host_run(const plat_argv& argv, std::string* output, bool map_paths = false, std::string* errors = nullptr);
