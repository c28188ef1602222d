#include "recording_disks_fixture.h"

#include "mid_dbman_api.h"
#include "mid_fman_eve_list_testing.h"
#include "mid_fman_hdd.h"
#include "mid_fman_hdd_testing.h"
#include "mid_storage_main.h"
#include "sim_disks.h"
#include "sim_storage_cmds.h"

recording_disks_fixture::recording_disks_fixture() {
  sb.fake_clock(kHour + 100000);
  sim_storage_install_commands(sb.runner());
  storage_table_reset();
  hddman_reset();
  evelist_reset();
}

recording_disks_fixture::~recording_disks_fixture() {
  evelist_reset();
  hddman_reset();
  storage_table_reset();
}

void recording_disks_fixture::add_disk(const char* node, uint64_t mib) {
  sim_disk_spec d;
  d.node = node;
  d.hddsize = mib * kMiB;
  ASSERT_EQ(sim_disk_add(d), 0) << node;
}

void recording_disks_fixture::install() {
  check_mounted_hdds();
  hddman_install_hdd();
  hddman_setup_active_hdd_count();
}

void recording_disks_fixture::put_hour(const std::string& folder, uint32_t hour, const std::vector<index_item>& items) {
  dbcursor* c = dvr_db_open(folder.c_str(), hour, 1);
  ASSERT_NE(c, nullptr) << folder;
  for (const index_item& it : items) {
    const rec_index_key k{it.sec, 0};
    const rec_index_record r{it.channel, 0, it.offset};
    ASSERT_EQ(db_insert_record(c, &k, &r), 0);
  }
  dvr_db_close(c);
}
