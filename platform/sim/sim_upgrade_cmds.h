// The simulated board's answers to the programs a firmware upgrade runs:
// tar is Debian's tar with board paths mapped under the sandbox (reading the
// first program's output when it is the second of a pipe), head likewise,
// and chown is recorded and answered 0 (the sandbox belongs to the user
// running it).
#pragma once

#include "plat_cmd.h"

void sim_upgrade_install_commands(plat_recording_runner& runner);

// Registers "usb-upgrade [check]": the System Information screen's USB
// upgrade through the firmware's poster (plat_board.h).  With check it
// answers "version <text>" ("version none" without one); without, it runs
// the upgrade and answers "result <r>".
void sim_control_register_upgrade();
