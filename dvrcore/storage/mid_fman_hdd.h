// Recording-disk manager: the mounted recording disks and the HDD manager's
// start-up.
#pragma once

#include <atomic>
#include <cstdint>

// Words the start-up hands to the HDD manager, in this order.
struct hdd_status {
  const std::atomic<int32_t>* time_offset;  // status record: time offset (always 0)
  const int32_t* auto_del_onoff;            // configuration: automatic deletion on
  const int32_t* auto_del_date;             // configuration: days kept
  const std::atomic<int32_t>* no_hdd;       // status record: no first disk
};

hdd_status* get_hdd_status();
// Boot entry, after hdd_status was filled.
void hddman_start();
// Rebuilds the list of mounted recording disks.  0.
int check_mounted_hdds();
// Reports recording disks that are not mounted (msg_hdd_failure).  0.
int report_unmounted_hdds();
