// Selection unit of the companion tools that only read and write files
// (logpeek), in the host build: board paths map under the sandbox root named
// by DVR_ROOT (default ./run/root), and nothing else of the simulated board
// is installed (no devices, commands, clock or control socket), so such a
// tool runs beside a recorder on the same sandbox.  A missing sandbox is not
// made: the tool finds no files.
#include "plat_board.h"
#include "plat_fs.h"
#include "sim_board.h"

int plat_install_default() {
  plat_set_root(sim_default_root());
  return 0;
}
