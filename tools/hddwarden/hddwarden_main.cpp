// Entry of hddwarden, the boot-time disk preparation (hddwarden.h).
#include <cstdio>

#include "hddwarden.h"
#include "plat_board.h"

int main(int argc, char** argv) {
  if (plat_install_default() != 0) {
    std::fprintf(stderr, "hddwarden: platform set-up failed\n");
    return 1;
  }
  return hddwarden_main(argc, argv);
}
