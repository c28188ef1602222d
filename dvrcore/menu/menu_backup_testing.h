// Test-only access to the backup screen (menu_backup.h): what it asks of the
// storage devices, the record index and the backup task, replaceable by
// fakes, and its records.
#pragma once

#include <cstdint>

#include "bkup_control.h"
#include "menu_backup.h"
#include "menu_backup_draw.h"
#include "mid_fman_eve_files.h"

struct backup_menu_sources {
  int (*refresh_devices)();
  int (*scan_backup)(uint8_t (*ids)[12]);
  int (*devtype)(const uint8_t* guid, int* kind);
  int64_t (*freesize)(const uint8_t* guid);
  int (*label)(const uint8_t* guid, char* label);  // writes up to 255 characters and the zero
  int (*erasable)(const uint8_t* guid);
  int (*record_time_total)(const record_time_request* request, record_time_row* rows, int32_t time_offset);
  int64_t (*ch_data_size)(const int32_t selected[DVR_CHANNELS], uint64_t sizes[DVR_CHANNELS], int32_t* from, int32_t to,
                          int32_t seconds[DVR_CHANNELS], int format);
  int (*backup_run)();
};
// Null: the real ones again.
void backup_menu_set_sources(const backup_menu_sources* sources);
// The request the last Start posted.
const b_para* backup_menu_para();
// The span handed to the backup by the last size check.
int32_t backup_menu_start_time();
int32_t backup_menu_end_time();
// Closes the popups without drawing, clears the state record and the
// request.
void backup_menu_reset();
