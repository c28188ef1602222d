#include "mid_dbman_backup.h"

#include <cstdio>
#include <cstring>

#include "mid_dbman_api.h"

dbcursor* backup_db_open(const char* stream_path, char* index_path, size_t size) {
  if (!stream_path || !index_path || size == 0) return nullptr;
  const char* slash = std::strrchr(stream_path, '/');
  const char* name = slash ? slash + 1 : stream_path;
  const char* dot = std::strrchr(name, '.');
  const size_t stem = dot ? static_cast<size_t>(dot - stream_path) : std::strlen(stream_path);
  // The index kind's extension (".db2"; dvrcore_bdb: ".db"), and the index
  // kind's own open, so that the backup list reads what the backup wrote.
  const int n = std::snprintf(index_path, size, "%.*s.%s", static_cast<int>(stem), stream_path, rec_index_ext());
  if (n < 0 || static_cast<size_t>(n) >= size) return nullptr;
  return dvr_db_open(index_path, 0, 1);
}

int backup_db_put(dbcursor* index, uint32_t seconds, uint32_t order, uint32_t channel, uint64_t offset) {
  const rec_index_key key{seconds, order};
  const rec_index_record data{channel, 0, offset};
  return db_insert_record(index, &key, &data);
}
