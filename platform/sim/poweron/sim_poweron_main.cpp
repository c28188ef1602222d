// sim_poweron: switches the simulated board on.  A boot of the board starts
// from power-up: nothing is mounted and the RAM disks are empty.  It runs
// before hddwarden and dvrcore (./run.sh, the whole-program tests), on the
// sandbox named by DVR_ROOT (default ./run/root), which it makes when missing
// with the disks of DVR_SIM_DISKS as a previous boot left them.
#include <cstdio>
#include <string>

#include "plat_fs.h"
#include "sim_board.h"
#include "sim_mounts.h"

int main() {
  const std::string root = sim_default_root();
  if (sim_sandbox_create(root) != 0) {
    std::fprintf(stderr, "simulated board: cannot prepare the sandbox %s\n", root.c_str());
    return 1;
  }
  plat_set_root(root);
  sim_mounts_install();
  if (sim_board_power_cycle() != 0) {
    std::fprintf(stderr, "simulated board: the power cycle of %s left something mounted\n", root.c_str());
    return 1;
  }
  std::printf("simulated board: power on (%s)\n", root.c_str());
  return 0;
}
