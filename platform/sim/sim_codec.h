// The codec of the simulated board: two simulated AT2041 chips and their GPIO
// reset lines placed at the board's addresses, the codec driver loaded over
// them through the host kernel services, and "/dev/at2041" (minor 0) in the
// device table.
#pragma once

#include <memory>

class sim_at2041;

// Loads the driver over two fresh chips (a codec installed before is removed
// first).  0, or -1 when the driver did not load.
int sim_codec_install();
// Removes "/dev/at2041", unloads the driver and drops the chips.
void sim_codec_remove();
// Chip 0 or 1 of the installed codec; null when none is installed.
std::shared_ptr<sim_at2041> sim_codec_chip(int index);
