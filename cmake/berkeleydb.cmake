# Berkeley DB 5.3 (Debian's libdb-dev): the dvrcore_bdb program, its tests and
# the record database benchmark, which measures the engine beside it.
# Defines the imported target berkeleydb (global) when the header and library
# are found; the board build looks in the target root only (see
# scripts/install-deps.sh for where the board's library comes from).
if(NOT TARGET berkeleydb)
  find_path(DVR_BDB_INCLUDE_DIR db.h)
  find_library(DVR_BDB_LIBRARY NAMES db-5.3 db PATH_SUFFIXES ${CMAKE_LIBRARY_ARCHITECTURE})
  if(DVR_BDB_INCLUDE_DIR AND DVR_BDB_LIBRARY)
    add_library(berkeleydb UNKNOWN IMPORTED GLOBAL)
    set_target_properties(berkeleydb PROPERTIES
      IMPORTED_LOCATION "${DVR_BDB_LIBRARY}"
      INTERFACE_INCLUDE_DIRECTORIES "${DVR_BDB_INCLUDE_DIR}")
  endif()
endif()
