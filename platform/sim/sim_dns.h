// The simulated board's name service and its log of outgoing connections.
//
// The board has no name server: a name resolves only once a person or a
// test has given it ("dvrctl dns <name> <a.b.c.d>"), a name can be made to
// fail as an unreachable name server fails ("dvrctl dns <name> fail"), and
// every other name is unknown.  A new board knows no name.  Names compare
// without regard to case.
//
// Every outgoing TCP connection the firmware attempts (plat_connect_tcp) is
// written to $DVR_ROOT/sim/connections.log, one line each:
//   "<board seconds>.<milliseconds> <a.b.c.d>:<port> made|failed|refused"
// with the board's wall-clock time, so tests judge retry periods in board
// time.
#pragma once

#include <cstdint>
#include <string>

// Forgets every name and installs the name service and the connection log
// (under `root`, the sandbox's host path; "" for no log) on the network
// seam; registers the control command "dns".
void sim_dns_install(const std::string& root);
// Uninstalls both (look-ups fail again).
void sim_dns_remove();

// --- test side -------------------------------------------------------------
// `name` resolves to `addr` (host order).
void sim_dns_set(const std::string& name, uint32_t addr);
// Look-ups of `name` fail (TRY_AGAIN, as with an unreachable name server).
void sim_dns_fail(const std::string& name);
// `name` is unknown again.
void sim_dns_clear(const std::string& name);
// Forgets every name and the look-up count.
void sim_dns_reset();
// Look-ups made since the last reset (of any name).
int sim_dns_lookups();
// "name address|fail" lines, sorted by name.
std::string sim_dns_list();

void sim_control_register_dns();
