// File-system and medium probes: recognise the file system of a partition or
// of a whole device from its first sectors (FAT16, FAT32, ext3 and the other
// ext2-family file systems, and dovrin, the recorder's own disk file system)
// and ask a CD/DVD drive about its medium with MMC packets.  They fill one
// partition slot of a device record (s_device_info): file-system code, label,
// total and free size in MB and, for ext3 and dovrin, the mount counts the
// boot-time check uses.
//
// Disk and disc contents are outside input: sizes are computed in 64 bits
// and clamped to the record's 32-bit fields, block-size shifts outside the
// file system's own range are refused.  Device nodes are opened read-only;
// the probes never write.  They take no lock and keep their buffers per call.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "mid_storage_main.h"

// Fields of the boot sectors and super blocks the probes read and the label
// writers change (byte offsets; multi-byte fields little-endian).
// FAT boot sector (sector 0 of the file system):
constexpr size_t FAT_BYTES_PER_SECTOR = 11;  // u16
constexpr size_t FAT_TOTAL_SECTORS16 = 19;   // u16, 0 on FAT32
constexpr size_t FAT_FAT16_SIGNATURE = 38;   // 0x29: FAT12/16 extended boot record
constexpr size_t FAT16_LABEL = 43;           // 11 bytes
constexpr size_t FAT_FAT32_SIGNATURE = 66;   // 0x29: FAT32 extended boot record
constexpr size_t FAT32_LABEL = 71;           // 11 bytes
constexpr size_t FAT_LABEL_WIDTH = 11;
// ext2-family super block, 1024 bytes at byte 1024 of the file system:
constexpr off_t EXT_SUPER_BLOCK = 1024;
constexpr size_t EXT_MAGIC = 56;  // u16
constexpr uint16_t EXT_MAGIC_VALUE = 0xEF53;
constexpr size_t EXT_LABEL = 120;  // 16 bytes
constexpr size_t EXT_LABEL_WIDTH = 16;
// dovrin super block, 1024 bytes at byte 0:
constexpr off_t DOVRIN_SUPER_BLOCK = 0;
constexpr size_t DOVRIN_MAGIC = 88;  // u16
constexpr uint16_t DOVRIN_MAGIC_VALUE = 0x5805;
constexpr size_t DOVRIN_LABEL = 108;  // 16 bytes
constexpr size_t DOVRIN_LABEL_WIDTH = 16;

// The three file-system probes.  whole = 0 probes the partition held by slot
// partition_count - 1 (node device_path followed by its partition number,
// /dev/sda1); whole != 0 probes the device node itself and first sets
// partition_count to 1.  The slot's file-system code is cleared before
// anything is read, so a failed probe leaves 0.  A successful whole-device
// probe sets whole_device to WHOLE_DEVICE.  0 or -1.
int is_fat32_file_system(s_device_info* info, int whole);   // FAT16 (code 1) and FAT32 (code 2)
int is_ext3_file_system(s_device_info* info, int whole);    // ext2 family, code 3
int is_dovrin_file_system(s_device_info* info, int whole);  // code 5

// Asks the CD/DVD drive device_path about its medium (INQUIRY, GET
// CONFIGURATION, READ DISC INFORMATION, READ TRACK INFORMATION, READ
// CAPACITY) and fills model, media_code and slots 0 and 1 of the sizes; a
// written disc gets partition_count 1 and file system iso9660.  An empty
// drive gives media code 0 and 0.  0 or -1.
int get_media_info(s_device_info* info);

// Media code of an MMC current profile (0 for none or an unknown profile).
uint32_t storage_media_code_of_profile(uint32_t profile);
