// The end of a native backup's index in dvrcore_bdb (a Berkeley DB btree
// "<stem>.db" opened and filled by mid_dbman_backup.cpp), linked in place of
// mid_dbman_backup_close.cpp: writes the index out and closes cursor and
// handle, reporting failures.
#include "mid_dbman_backup.h"

#include "bdb_seam.h"

int backup_db_close(dbcursor* index) { return bdb_close_dst_index(index); }
