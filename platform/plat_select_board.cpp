// Selection unit linked into the programs built for the board.
#include "plat_board.h"

int plat_install_default() { return plat_install_board(); }
