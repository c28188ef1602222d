// Storage API: how the rest of the recorder uses storage devices (the backup
// task and the backup and search screens, the storage setup and the
// recording-disk list, the factory tests, the CD/DVD tray control).  It works
// on its own copy of the storage device table (mid_storage_main.h), refreshed
// by refresh_storage_devices, and names every device by its 12-byte id: the
// three words of the record's `guid` as they lie in memory.  A device is
// looked up by comparing the 12 bytes with each record in table order; an id
// not in the copy makes an operation fail (-1, or the value its line gives).
//
// Words of this API:
//   recording layout  a disk (class 2) with 3 partitions whose third is ext3
//                     or dovrin: the disks the disk preparation and
//                     prepare_rechdd leave;
//   mounted           the record's first mount point is not empty;
//   kind              storage_kind, see get_storage_devtype;
//   usage             disk_usage, kept in the file "USAGE" at the root of the
//                     third partition of a recording-layout disk, else of the
//                     first partition, with the usable size in "HDDSIZE"
//                     beside it.
//
// Locking: the copy is guarded by the API's own mutex, taken before the
// storage-operations mutex of the device operations.  The burners run their
// outside programs without holding it.  Burning and formatting block the
// calling thread until the outside programs end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mid_storage_main.h"

// `storage_kind`
enum storage_kind : int {
  STORAGE_KIND_CD = 3,       // a CD-ROM, CD-R or CD-RW in a CD/DVD drive
  STORAGE_KIND_DVD = 4,      // any other disc in a drive, or none
  STORAGE_KIND_USB_HDD = 5,  // a disk above 20480 MB, on any bus
  STORAGE_KIND_USB_MEM = 6,  // a USB disk of at most 20480 MB
};
constexpr int32_t STORAGE_SMALL_DISK_MB = 20480;

// `disk_usage` and the text of the usage file.
enum disk_usage : int {
  UNDEF_USAGE = 0,
  INTER_USAGE = 1,   // internal recording disk
  BACKUP_USAGE = 2,  // backup medium
  EXTER_USAGE = 3,   // external recording disk
};

// Free bytes given for a blank DVD+RW, which does not mount (4483 MiB).
constexpr int64_t STORAGE_BLANK_DVD_PLUS_RW_BYTES = 4700766208LL;
// Volume label of burnt discs and of media formatted for backup or recording.
constexpr const char* STORAGE_MEDIA_LABEL = "TORVALEDVR";

// One device of the backup search list.
struct backup_search_entry {
  uint8_t guid[12];
  uint32_t kind;   // storage_kind
  char model[64];  // the model text, cut to fit and ended by a zero
};
static_assert(sizeof(backup_search_entry) == 80, "backup search entry is 80 bytes");
static_assert(offsetof(backup_search_entry, kind) == 12, "backup search entry layout");
static_assert(offsetof(backup_search_entry, model) == 16, "backup search entry layout");

struct backup_search_list {
  uint32_t count;
  backup_search_entry dev[MAX_STORAGE_DEVICE];
};
static_assert(offsetof(backup_search_list, dev) == 4, "backup search list layout");

// Rescans the storage devices into the API's copy (search_device_info) and
// returns and keeps their number.
int refresh_storage_devices();

// --- lists: each fills `ids` (room for MAX_STORAGE_DEVICE ids) and returns
// their count.

// Every CD/DVD drive, and every other device without the recording layout
// whose usage is BACKUP_USAGE (each such device is mounted for the read).
int scan_backup_storage(uint8_t (*ids)[12]);
// Disks with the recording layout.
int scan_rechdd_storage(uint8_t (*ids)[12]);
// Disks without the recording layout whose usage is below 1 (undefined or
// unreadable), and recording-layout disks on the USB bus that are not mounted.
int scan_undef_storage(uint8_t (*ids)[12]);
// Devices on the USB bus.
int scan_usb_storage(uint8_t (*ids)[12]);
// Refreshes the copy and lists the backup devices that are not CD/DVD drives
// with their kind and model; the count also goes into list->count.
int get_backup_search_devices(backup_search_list* list);
// Copies the whole record of every recording-layout disk on the IDE bus to
// `records` (room for MAX_STORAGE_DEVICE); their count.
int get_internal_hddinfo(s_device_info* records);

// --- queries

// Kind of a device: class 2 disks above 20480 MB 5, smaller ones 6 on the
// USB bus and none (-1, "strange device..") elsewhere; drives 3 for a CD
// medium (codes 1 to 3), else 4; any other class the class itself.  1 or -1.
int get_storage_devtype(const uint8_t* guid, int* kind);
int get_storage_bus(const uint8_t* guid, int* bus);  // 1 or -1
// The model text, cut to `size` bytes with its ending zero.  1 or -1.
int get_storage_model(const uint8_t* guid, char* model, size_t size);
// The device's label as the search screens show it: the model text in
// `label` (STORAGE_LABEL_SIZE bytes, cut to fit and ended by a zero).  1, or
// -1 with `label` untouched when the device is not known.
constexpr size_t STORAGE_LABEL_SIZE = 64;
int get_storage_label(const uint8_t* guid, char* label);
// Free bytes: first partition's free MB x 2^20; a DVD+RW is mounted to tell a
// written disc from a blank one (STORAGE_BLANK_DVD_PLUS_RW_BYTES); another
// disc is asked about first (0 when that fails).  -1 when not found.
int64_t get_storage_freesize(const uint8_t* guid);
// Free bytes of the disc in a drive after asking it; -1 when that fails.
int64_t get_cdvd_capacity(const uint8_t* guid);
// First partition's total MB x 2^20, or -1.
int64_t get_storage_totalsize(const uint8_t* guid);
// disk_usage of a device (mounted for the read when it was not, and
// unmounted again), or -1 when it cannot be mounted.
int get_storage_usage(const uint8_t* guid);
// 1 when the device is a drive holding a rewritable disc with data (it
// mounts; it is unmounted again); else -1.
int check_erasable_storage(const uint8_t* guid);
// The first device of a kind: 1 and its id, or -1.
int find_storage_by_type(uint8_t* guid, int kind);
// 1 for a recording-layout disk on the USB bus that is not mounted, else -1.
int check_ext_hdd_candidate(const uint8_t* guid);
// Disk kind of the recording-disk list: 0 on the IDE bus (and when not
// found), 2 on another bus.
int get_hdd_bus_kind(const uint8_t* guid);
// The mount path of the device's third partition ("/dev/hda" gives
// "/mnt/hda3") into `path` (STORAGE_TEXT bytes); nothing written when not
// found.  0.
int get_stream_mount_path(const uint8_t* guid, char* path);
// 1 and the device path (STORAGE_TEXT bytes) of the first CD/DVD drive on the
// IDE bus, or 0 and an empty text when there is none.
int get_cdrom_info(char* path);
// 1 and cdrecord's address option of that drive ("dev=0,0,2") in `text`, or
// 0 and an empty text when there is none.
int get_cdrom_scsi_address(char* text, size_t size);

// --- actions

// Mounts the device (mount_device) and copies its first mount point to
// `mount_point` (STORAGE_TEXT bytes) when found.  1 when it was mounted
// already, 0 when mounted now, -1 when not found or not mounted.
[[nodiscard]] int attach_storage(const uint8_t* guid, char* mount_point);
// Unmounts the device (umount_device) and reads its record back into the
// copy.  umount_device's result, or -1 when not found.
int detach_storage(const uint8_t* guid);
// Burns the backup working folder on the DVD in the drive: a new disc
// (append 0, growisofs -Z) or a new session (-M); with `eject` the tray opens
// afterwards.  The disc keeps the files' names, case and length (Joliet and
// Rock Ridge), as a CD does.  1 when growisofs succeeded, else -1.
[[nodiscard]] int dvd_write(const uint8_t* guid, int append, int eject);
// Burns the backup working folder on the CD in the drive in one session
// (mkisofs | cdrecord, which ejects the disc).  The pipeline's shell status
// (0 when both programs succeeded; a failure of either is not 0), or -1 when
// not found or it could not be started.
[[nodiscard]] int cd_write(const uint8_t* guid);
// Opens the tray of the first CD/DVD drive on the IDE bus.
void open_cdrom();
// Erases a rewritable disc, or makes a USB disk one FAT32 partition labelled
// STORAGE_MEDIA_LABEL.  0, or -1 (not found, nothing to do, or failed).
[[nodiscard]] int format_storage(const uint8_t* guid);
// Makes a USB disk a recording disk of `usage`: ext3 partitions of 1400 MB,
// 200 MB and the rest labelled STORAGE_MEDIA_LABEL, mounted, with the usage
// and size files on the third and the folders etc, cdbackup and bin on the
// first.  0, or -1 when not found or a step failed.
[[nodiscard]] int prepare_rechdd(const uint8_t* guid, int usage);
// Writes the usage file (usage 1 to 3, anything else UNDEF_USAGE) and the
// size file at `root`, a mounted partition.  0 or -1.
[[nodiscard]] int setup_rechdd_dir(const s_device_info* record, const char* root, int usage);

// Usable size of a file system with `avail` bytes available to users: less
// 1/1024 of it, rounded down to whole MiB (the value of "HDDSIZE").
int64_t storage_usable_size(int64_t avail);

// Folder the burners burn: the backup working folder.  The backup layer
// installs its namer at start-up; without one it is "<first disk>1/cdbackup"
// ("no_hdd1/cdbackup" without a first disk).
using burn_folder_hook = const char* (*)();
void storage_set_burn_folder_hook(burn_folder_hook fn);
