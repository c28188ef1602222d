// Hardware watchdog of the simulated board ("/dev/watchdog").  The board's
// watchdog restarts it unless it is written to regularly; the simulated one
// only counts the kicks (every write of at least one byte is one kick) and
// keeps the last byte written.  The host's own watchdog device is never
// opened.
//
// When installed with a state file, every kick rewrites that host file (aside,
// then renamed: never seen half-written) with
// "kicks <n>\n", so a test can watch a running program kick it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class sim_watchdog;

// Registers a fresh simulated watchdog as "/dev/watchdog" and returns it.
// `state_file` is a host path, or empty for none.
std::shared_ptr<sim_watchdog> sim_watchdog_install(const std::string& state_file = "");
// The simulated watchdog registered now, or null.
std::shared_ptr<sim_watchdog> sim_watchdog_get();

// Test side.
uint64_t sim_watchdog_kicks(const sim_watchdog& w);
// Last byte written (-1 before the first kick).
int sim_watchdog_last_byte(const sim_watchdog& w);
// Descriptors open on the device now.
int sim_watchdog_open_count(const sim_watchdog& w);
