#include "plat_board.h"

#include "plat_clock.h"
#include "plat_cmd.h"
#include "plat_dev.h"
#include "plat_fs.h"
#include "plat_net.h"

int plat_install_board() {
  plat_set_root("");
  plat_dev_clear();
  plat_set_runner(std::make_shared<plat_exec_runner>(false));
  plat_set_clock(std::make_shared<plat_real_clock>(true));
  plat_net_set_policy(PLAT_NET_BOARD);
  return 0;
}
