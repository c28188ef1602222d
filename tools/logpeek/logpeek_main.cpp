// Entry of logpeek (see logpeek.h).
#include <cstdio>

#include "logpeek.h"
#include "mid_dbman_qyvdb.h"
#include "plat_board.h"

// Sets up the board platform, has the database engine flush once a second, then runs logpeek on
// stderr; exit 1 when set-up fails.
int main(int argc, char** argv) {
  if (plat_install_default() != 0) {
    std::fprintf(stderr, "logpeek: platform set-up failed\n");
    return 1;
  }
  db_set_flush_rule(DB_FLUSH_ONCE_A_SECOND);
  return logpeek_run(argc, argv, stderr);
}
