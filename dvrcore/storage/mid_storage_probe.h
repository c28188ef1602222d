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
// Boot sector signature, bytes 510 and 511 of a boot sector: 0x55 0xAA.
constexpr size_t BOOT_SIGNATURE = 510;
// FAT boot sector (sector 0 of the file system):
constexpr size_t FAT_BYTES_PER_SECTOR = 11;     // u16
constexpr size_t FAT_SECTORS_PER_CLUSTER = 13;  // u8
constexpr size_t FAT_RESERVED_SECTORS = 14;     // u16, before the first FAT
constexpr size_t FAT_TOTAL_SECTORS16 = 19;      // u16, 0 on FAT32
constexpr size_t FAT16_SECTORS_PER_FAT = 22;    // u16
constexpr size_t FAT32_SECTORS_PER_FAT = 36;    // u32
constexpr size_t FAT_FAT16_SIGNATURE = 38;      // 0x29: FAT12/16 extended boot record
constexpr size_t FAT16_LABEL = 43;              // 11 bytes
constexpr size_t FAT32_FSINFO_SECTOR = 48;      // u16, sector of the FSInfo sector
constexpr size_t FAT_FAT32_SIGNATURE = 66;      // 0x29: FAT32 extended boot record
constexpr size_t FAT32_LABEL = 71;              // 11 bytes
constexpr size_t FAT_LABEL_WIDTH = 11;
constexpr uint8_t FAT_EXTENDED_BOOT_SIGNATURE = 0x29;
// FAT32 FSInfo sector:
constexpr size_t FSINFO_LEAD_SIGNATURE = 0;  // u32
constexpr uint32_t FSINFO_LEAD_SIGNATURE_VALUE = 0x41615252;
constexpr size_t FSINFO_STRUCT_SIGNATURE = 484;  // u32
constexpr uint32_t FSINFO_STRUCT_SIGNATURE_VALUE = 0x61417272;
constexpr size_t FSINFO_FREE_CLUSTERS = 488;  // u32, 0xFFFFFFFF: not known
constexpr uint32_t FSINFO_FREE_UNKNOWN = 0xFFFFFFFF;
// ext2-family super block, 1024 bytes at byte 1024 of the file system:
constexpr off_t EXT_SUPER_BLOCK = 1024;
constexpr size_t EXT_BLOCKS_COUNT = 4;      // u32
constexpr size_t EXT_RESERVED_BLOCKS = 8;   // u32
constexpr size_t EXT_FREE_BLOCKS = 12;      // u32
constexpr size_t EXT_LOG_BLOCK_SIZE = 24;   // u32: block size 1024 << this
constexpr size_t EXT_MOUNT_COUNT = 52;      // u16
constexpr size_t EXT_MAX_MOUNT_COUNT = 54;  // s16
constexpr size_t EXT_MAGIC = 56;            // u16
constexpr uint16_t EXT_MAGIC_VALUE = 0xEF53;
constexpr size_t EXT_LABEL = 120;  // 16 bytes
constexpr size_t EXT_LABEL_WIDTH = 16;
// dovrin super block, 1024 bytes at byte 0:
constexpr off_t DOVRIN_SUPER_BLOCK = 0;
constexpr size_t DOVRIN_BLOCKS_COUNT = 8;      // u32
constexpr size_t DOVRIN_FREE_BLOCKS = 12;      // u32
constexpr size_t DOVRIN_BLOCK_POWER = 24;      // u32: block size 2^this bytes
constexpr size_t DOVRIN_MOUNT_COUNT = 84;      // u16
constexpr size_t DOVRIN_MAX_MOUNT_COUNT = 86;  // s16
constexpr size_t DOVRIN_MAGIC = 88;            // u16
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
