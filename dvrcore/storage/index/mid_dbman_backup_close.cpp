// Closing a native backup's index; dvrcore_bdb links its own close (it
// writes the index out and reports failures).
#include "mid_dbman_api.h"
#include "mid_dbman_backup.h"

int backup_db_close(dbcursor* index) { return dvr_db_close(index); }
