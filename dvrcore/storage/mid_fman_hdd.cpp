#include "mid_fman_hdd.h"

int refresh_storage_devices() { return 0; }
