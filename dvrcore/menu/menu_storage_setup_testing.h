// Test access to the Storage Setup screen: the storage, recorder and log
// services it calls can be scripted, and its state read.
#pragma once

#include <cstdint>

#include "mid_fman_hdd.h"

// The services the screen and its erase thread call.
struct storage_setup_services {
  int (*get_stoinfo)(stoinfo* info);
  uint32_t (*apply)(const int* old_usage, const int* new_usage, int* erase, stoinfo* info, int rows);
  int (*close_record_files)();
  int (*write_syslog)(int code, int arg);
};
// Null: the real services again.
void storage_setup_set_services(const storage_setup_services* services);

// Focus areas.
constexpr int STORAGE_FOCUS_DEVICES = 0;
constexpr int STORAGE_FOCUS_DISK_END = 1;
constexpr int STORAGE_FOCUS_BUTTONS = 2;
// Popup states.
constexpr int STORAGE_POPUP_NONE = 0;
constexpr int STORAGE_POPUP_CONFIRM = 1;
constexpr int STORAGE_POPUP_ERASING = 2;
constexpr int STORAGE_POPUP_RESULT = 3;
// Device types the screen shows at most.
constexpr int STORAGE_TYPES = 3;

struct storage_setup_state {
  int types;                         // device types shown
  int focus;                         // STORAGE_FOCUS_*
  int button;                        // 0 OK, 1 Cancel
  int device_row, device_col;        // the device table's focus
  int end_row;                       // the disk-end table's focus row
  int disk_end_mode, disk_end_beep;  // the working copy
  int erase[STORAGE_TYPES];
  int usage_read[STORAGE_TYPES];
  int usage_edited[STORAGE_TYPES];
  bool dropdown;    // a dropdown is open
  int popup_state;  // STORAGE_POPUP_*
  bool popup;       // a popup is open
  bool erase_running;
  int threads_started;  // erase threads started since the screen opened
  // The last popup opened: its lines (unused ones null) and popup_init kind.
  const char16_t* last_lines[3];
  int last_kind;
};
storage_setup_state storage_setup_get_state();
