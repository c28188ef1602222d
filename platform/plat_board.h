// Which platform the program runs on is chosen once, at start, by installing
// the matching implementations of the seams (files, devices, commands, clock).
#pragma once

// Installs the platform this executable was built for: the board's real
// devices, commands and clock, or the simulated board on the host.  Defined
// by the selection unit linked into the program.  0 or -1.
int plat_install_default();

// The board: no sandbox root, no device stand-ins, commands run for real,
// the real clock (setting the time sets the machine's clock).
int plat_install_board();
