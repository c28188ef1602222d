// Entry of the recorder's main program.
#include <cstdio>

#include "main_init.h"
#include "plat_board.h"

int main() {
  if (plat_install_default() != 0) {
    std::fprintf(stderr, "dvrcore: platform set-up failed\n");
    return 1;
  }
  return dvrcore_main();
}
