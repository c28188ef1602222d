// Storage API (temporary minimal declarations until it lands).
#pragma once

#include <cstdint>

// Devices that may take a backup, as 12-byte ids; their count.
int scan_backup_storage(uint8_t (*ids)[12]);
// Kind (3 CD, 4 DVD, 5, 6) and bus (0 IDE, 1 USB) of a device.  1 or -1.
int get_storage_devtype(const uint8_t* guid, int* kind);
int get_storage_bus(const uint8_t* guid, int* bus);

// The device path ("/dev/..." in 256 bytes) of the first CD/DVD drive on the
// IDE bus: 1, or 0 when there is none (the text is then empty).
int get_cdrom_info(char* path);
// Opens the tray of that drive ("cdrecord -eject dev=host,channel,id").
void open_cdrom();
