#include "mid_fman_hdd.h"

namespace {
hdd_status s_hdd_status;
}

hdd_status* get_hdd_status() { return &s_hdd_status; }

// The recording disks are not managed yet.
void hddman_start() {}
int check_mounted_hdds() { return 0; }
int report_unmounted_hdds() { return 0; }
