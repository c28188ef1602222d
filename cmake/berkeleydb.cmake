# Berkeley DB 5.3 (Debian's libdb-dev): the dvrcore_bdb build and the record
# database benchmark, which measures the engine beside it.  Defines the
# imported target berkeleydb when the header and library are found.
find_path(DVR_BDB_INCLUDE_DIR db.h)
find_library(DVR_BDB_LIBRARY NAMES db-5.3 db)
if(DVR_BDB_INCLUDE_DIR AND DVR_BDB_LIBRARY AND NOT TARGET berkeleydb)
  add_library(berkeleydb UNKNOWN IMPORTED)
  set_target_properties(berkeleydb PROPERTIES
    IMPORTED_LOCATION "${DVR_BDB_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${DVR_BDB_INCLUDE_DIR}")
endif()
