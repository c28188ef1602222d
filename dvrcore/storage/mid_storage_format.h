// Formatting and partitioning a disk or USB medium of the storage device
// table (mid_storage_main.h): a new master boot record from a requested
// layout of up to four partitions, the file systems made by the outside mkfs
// programs, and the result read back into the table.  The same entry point
// can instead only rewrite the partitions' labels.  A repair path restores a
// lost partition table for a layout whose file systems still exist.
//
// The layout request is a device record filled by the caller:
//   partition_count        1 to 4
//   file_system[i]         1 FAT16, 2 FAT32, 3 or 4 ext3, 5 dovrin
//   total_size_in_mega[i]  size in MB, or -1 on the last partition for the rest
//   label_name[i]          at most 11 characters for FAT, 16 for ext3 and
//                          dovrin (longer ones are only warned about)
//
// Partitions are laid out in whole cylinders of the disk's geometry, with the
// sizes turned into cylinders in single-precision arithmetic, so a layout
// lands where the recorder has always put it (the repair relies on that).
// mkfs programs run as argument vectors through the command runner; a label
// is one argument and never reaches a shell.
//
// The operations given a device id hold the storage-operations mutex
// (mid_storage_main.h) for their whole run; a format waits about 6 s around
// the partition re-reads, a repair at least 4 s per attempt.
#pragma once

#include <cstdint>

#include "mid_storage_main.h"

// Disk geometry as the layout uses it.
struct storage_geometry {
  uint8_t heads;
  uint8_t sectors;  // per track
  uint32_t cylinders;
  uint32_t start;  // first sector of the node, 0 for a whole disk
};

// Master boot record: four 16-byte entries at byte 446 of sector 0, the
// signature 0x55 0xAA at 510.
constexpr int MBR_TABLE = 446;
constexpr int MBR_ENTRY_SIZE = 16;
constexpr int MBR_SIGNATURE = 510;
// Fields of an entry.
constexpr int MBR_BOOT_ID = 0;    // boot indicator
constexpr int MBR_BEGIN_CHS = 1;  // head, sector | cylinder bits 8-9 << 6, cylinder low 8 bits
constexpr int MBR_SYSTEM_ID = 4;  // partition type
constexpr int MBR_END_CHS = 5;
constexpr int MBR_REL_SECTOR = 8;    // u32 first sector
constexpr int MBR_NUM_SECTORS = 12;  // u32 sector count

// format 1: partition and format; 0: relabel only.  Fills the request's
// device_path and whole_device from the table and, on success, replaces the
// whole request with the table record read back (unmounted after a format).
// 0 or -1.  Request errors are found before anything is written; a failing
// mkfs leaves the new table on the disk and gives -1; a relabel whose label
// writer failed gives -1 after trying every partition.
int change_state_device(const uint32_t* guid, s_device_info* pinfo, int format);
int format_device(const uint32_t* guid, s_device_info* pinfo);   // change_state_device(.., 1)
int relabel_device(const uint32_t* guid, s_device_info* pinfo);  // change_state_device(.., 0)

// Fills the request's partition entries and the signature into the 512-byte
// sector image (other bytes untouched) for a disk of `total` sectors.  With
// `shift` the first partition ends one cylinder later and the second one
// cylinder earlier.  0.
int calulate_partition(uint8_t* sector, const s_device_info* pinfo, const storage_geometry& geometry, uint32_t total,
                       int shift);

// Flushes and makes the kernel read the partition table of the open whole
// device again (twice, 2 s apart).  -1 only when the second read fails.
int partition_sync(int fd);

// 0 when every partition of the record carries an ext3 or dovrin super
// block, probed at the record's partitions 1, 2, ...; else -1 (any FAT
// partition fails the check).
int partition_check(const s_device_info* info);

// Writes the request's layout as the disk's partition table without
// formatting, checks that the ext3/dovrin super blocks are found at the
// partitions' starts, and otherwise tries once more with the boundary
// between the first two partitions moved by one cylinder.  On success the
// request is replaced by the table record read back.  0 or -1.
int partition_repare(const uint32_t* guid, s_device_info* pinfo);
