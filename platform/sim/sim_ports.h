// The recorder's listening ports on this machine.  The simulated board binds
// them on 127.0.0.1 at the ports the recorder's settings give (factory: the
// base port 554 and the three above it).  Two things refuse them here that
// the board never meets: a user other than root may not bind a port below
// net.ipv4.ip_unprivileged_port_start (1024 on Debian), and a second
// recorder on the machine finds the first one's ports taken.  The recorder
// keeps trying, as the board does; the board says once, in one line on the
// console, why and what to do.
#pragma once

#include <string>

// What a refused bind is told against.
struct sim_bind_refusal {
  int port;
  int err;                 // EACCES or EADDRINUSE
  std::string user;        // the effective user's name
  bool root;               // effective user id 0
  int unprivileged_start;  // net.ipv4.ip_unprivileged_port_start; -1 unknown
};

// The one line for a refused bind (no newline): why, and what gives the
// board its ports.
std::string sim_bind_advice(const sim_bind_refusal& r);

// Installs the board's explainer on the network seam
// (plat_net_set_bind_explainer), nothing told yet: it prints the advice on
// stderr once per cause and set of four ports on the base-port grid (the
// recorder's ports are refused together, and again at every retry; a base
// port moved onto ports that are refused too is told again).
void sim_ports_install();
