// Which platform the program runs on is chosen once, at start, by installing
// the matching implementations of the seams (files, devices, commands, clock).
#pragma once

#include <cstdint>

// Installs the platform this executable was built for: the board's real
// devices, commands and clock, or the simulated board on the host.  Defined
// by the selection unit linked into the program.  0 or -1.
int plat_install_default();

// The board: no sandbox root, no device stand-ins, commands run for real,
// the real clock (setting the time sets the machine's clock).
int plat_install_board();

// Messages from the board's service tools: the firmware names, at start-up,
// how such a message reaches its controller; the simulated board's control
// socket ("post") uses it.  The poster returns 0, or -1 for a message it
// refuses.  plat_post_message is -1 while no poster is named.
using plat_message_poster = int (*)(uint32_t id, uint32_t p1, uint32_t p2, uint32_t p3);
void plat_set_message_poster(plat_message_poster fn);
int plat_post_message(uint32_t id, uint32_t p1, uint32_t p2, uint32_t p3);
