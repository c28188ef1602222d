// Test access to the diagnostics rows' board tests: the storage calls of
// the USB row can be scripted.
#pragma once

#include <cstdint>

// The storage API calls of the USB row; a test may script them.
struct diag_storage_services {
  int (*refresh)();                                 // refresh_storage_devices
  int (*scan_usb)(uint8_t (*ids)[12]);              // scan_usb_storage
  int (*devtype)(const uint8_t* guid, int* kind);   // get_storage_devtype
  int (*attach)(const uint8_t* guid, char* mount);  // attach_storage
  int (*detach)(const uint8_t* guid);               // detach_storage
};
// Null: the real services again.
void diag_set_storage_services(const diag_storage_services* services);
