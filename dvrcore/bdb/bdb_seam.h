// What the Berkeley DB units of dvrcore_bdb share: the library's file and
// memory calls routed through the file seam (bdb_index.cpp), installed once
// before a unit's first handle.
#pragma once

void bdb_install_seam();

struct dbcursor;

// Ends a backup's index (bdb_backup_index.cpp): writes it out, closes its
// cursor and the file, reporting failures as the backup unit does.  Null
// does nothing.  0, or -1 when the write-out or the close failed.
int bdb_close_dst_index(dbcursor* index);
