// Mounting, unmounting, medium capacity, erasing rewritable discs and
// rewriting volume labels in place, for one device of the storage device
// table (mid_storage_main.h) named by its 12-byte id.  The storage API wraps
// them for backup media, the configuration export mounts USB memory with
// them, and hddwarden mounts the recording disks with them at boot; the label
// writers serve the relabelling of mid_storage_format.h.
//
// Partitions are mounted at "/mnt/%s%d": the last three characters of the
// device path and the partition's number (/mnt/hda1, /mnt/sdb3, /mnt/sr01 for
// a disc in /dev/sr0).  The mount program and the disc erasers run as
// argument vectors through the command runner (plat_cmd.h); unmounting is the
// umount system call (plat_umount).
//
// Operations given a device id refuse to work before the table's first scan,
// change the table record in place, and hold the storage-operations mutex
// (mid_storage_main.h) for their whole run.
#pragma once

#include <cstdint>

#include "mid_storage_main.h"

// Mounts every partition of the device whose file system has a mount type
// (FAT16/32 vfat, ext3, dovrin, iso9660; codes 0 and 7 are skipped), and
// copies the record to `pdevice` whenever the device was found with
// partitions.  0 when every such partition is mounted; 1 when the device was
// already mounted (nothing done); -1 otherwise.  A partition whose mount
// failed is left with an empty mount point while the others stay mounted;
// `mounted` is 1 while at least one partition is mounted, and a device on
// which nothing was mounted gives -1.
int mount_device(const uint32_t* guid, s_device_info* pdevice);

// Unmounts every mounted partition of the device.  0 (also for a device not
// marked mounted); -1 when one stayed mounted (busy), which keeps the device
// marked mounted with the mount points that failed.
int umount_device(const uint32_t* guid);

// Asks a CD/DVD drive about its medium (get_media_info) and copies the record
// out, also when the probe failed.  0 or -1; -1 without a copy for a device
// that is not a CD/DVD drive.
int get_device_capacity(const uint32_t* guid, s_device_info* pdevice);

// Erases a written rewritable disc: a CD-RW with a fast blank, retried as a
// full blank after a second when the fast one fails; DVD-RAM, DVD-RW and
// DVD+RW (also dual layer) by formatting.  0 or -1.  The record is not
// updated: callers rescan the medium (get_device_capacity) afterwards.
int erase_device(const uint32_t* guid);

// Write label_name[index] of the record into the file system of the record's
// slot `index`, in place: the boot sector's 11-byte label (FAT16 or FAT32),
// the super block's 16-byte label (ext3 at byte 1024 + 120, dovrin at byte
// 108).  The node is the device itself for a whole-device file system, else
// the slot's partition.  0 or -1; the super block's signature is checked
// before anything is written.
int change_label_fat(const s_device_info* info, int index);
int change_label_ext(const s_device_info* info, int index);
int change_label_dovrin(const s_device_info* info, int index);

// The mount point of a slot, "/mnt/%s%d", into `out` (STORAGE_TEXT bytes).
void storage_mount_point_of(const s_device_info* info, int slot, char* out);
