/*
 * Sets up and tears down the state of the recording-disk and segment-list tests. Construction
 * fixes a fake clock, answers storage programs from the simulated board and empties the device
 * table, disk list and segment lists. Teardown checks their invariants and then empties them
 * again. Tests add disks, then call install to check the mounted disks and build the disk list.
 * put_hour writes index records through a database cursor, and put_segment also writes the hour's
 * event-list file.
 */
#include "recording_disks_fixture.h"

#include <cstdio>
#include <string>

#include "mid_dbman_api.h"
#include "mid_fman_eve_list.h"
#include "mid_fman_eve_list_testing.h"
#include "mid_fman_hdd.h"
#include "mid_fman_hdd_testing.h"
#include "mid_storage_main.h"
#include "mid_storage_main_testing.h"
#include "plat_fs.h"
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
  // Runs before the resets, so it checks the lists the test left rather than empty ones.
  expect_lists_hold();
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
  expect_lists_hold();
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

void recording_disks_fixture::put_segment(const std::string& folder, uint32_t hour,
                                          const std::vector<index_item>& items) {
  put_hour(folder, hour, items);
  uint32_t mask = 0;
  // Only the low four bits of a channel pick its bit: channels 1 and 3 give mask 0x000A, and
  // channel 17 also sets bit 1.
  for (const index_item& it : items) mask |= 1u << (it.channel & 0xF);
  char line[64];
  // With no items, the time field falls back to the hour itself.
  std::snprintf(line, sizeof line, "S N %04X0000000000000000 %010u\n", mask, items.empty() ? hour : items[0].sec);
  // The file is named after the hour start: 1700002850 - 50 gives 1700002800.eve.
  const std::string path = folder + "/" + std::to_string(hour - hour % 3600) + ".eve";
  FILE* f = plat_fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr) << path;
  std::fputs(line, f);
  std::fclose(f);
}

void expect_lists_hold() {
  std::string why;
  EXPECT_TRUE(hddman_consistent(&why)) << "recording-disk list: " << why;
  why.clear();
  EXPECT_TRUE(evelist_consistent(&why)) << "segment lists: " << why;
}

segment_lists::segment_lists(test_sandbox& sb) {
  sim_storage_install_commands(sb.runner());
  storage_table_reset();
  hddman_reset();
  evelist_reset();
  check_mounted_hdds();
  hddman_install_hdd();
  // Built last, from the disks listed just before.
  build_evelist();
}

segment_lists::~segment_lists() {
  expect_lists_hold();
  evelist_reset();
  hddman_reset();
  storage_table_reset();
}
