// Selection unit linked into the host build of the boot-time tools
// (hddwarden, splashdraw): the simulated board before the recorder starts,
// on the sandbox root named by DVR_ROOT (default ./run/root).
#include "plat_board.h"
#include "sim_board.h"

int plat_install_default() { return sim_board_install_boot(sim_default_root()); }
