/*
 * Sets up a sandbox with a fake clock, an emptied storage table and the simulated storage programs
 * installed in its command runner. Tests describe devices, scan them into `table_`, then reach the
 * live records by device path through each record's GUID.
 */
#include "mid_storage_fixture.h"

#include <cstring>

#include "mid_storage_main_testing.h"
#include "plat_fs.h"
#include "sim_storage.h"
#include "sim_storage_cmds.h"

storage_ops_fixture::storage_ops_fixture() : sb(false) {
  sb.fake_clock();
  storage_table_reset();
  plat_mkdirs("/sim/storage", 0755);
  sim_storage_install_commands(sb.runner());
}

storage_ops_fixture::~storage_ops_fixture() { storage_table_reset(); }

void storage_ops_fixture::describe(const std::string& node, const std::string& desc) {
  ASSERT_EQ(sim_storage_describe(node, desc), 0);
  ASSERT_GE(sim_storage_refresh(), 1);
}

int storage_ops_fixture::scan() { return search_device_info(table_); }

s_device_info* storage_ops_fixture::live(const std::string& path) {
  for (const s_device_info& r : table_) {
    if (path != r.device_path) continue;
    // The scanned copy only supplies the GUID; the returned pointer is the storage table's own
    // entry.
    if (s_device_info* p = storage_table_find(r.guid)) return p;
  }
  ADD_FAILURE() << "no table record for " << path;
  // Shared fallback, so callers can still dereference the result after the failure.
  static s_device_info none;
  return &none;
}

s_device_info storage_ops_fixture::record(const std::string& path) { return *live(path); }

void storage_ops_fixture::script_mount_status(int status, bool act) {
  sb.runner().on("mount", [status, act](const plat_argv& argv, std::string* out) {
    if (argv.size() == 1) return sim_cmd_mount(argv, out);  // the listing
    if (act) sim_cmd_mount(argv, out);
    return status;
  });
}
