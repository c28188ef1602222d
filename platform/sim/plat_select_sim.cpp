// Selection unit linked into the host build of the programs: the simulated
// board on the sandbox root named by DVR_ROOT (default ./run/root).
#include "plat_board.h"
#include "sim_board.h"

int plat_install_default() { return sim_board_install(sim_default_root()); }
