// Storage device manager: the table of every storage device of the recorder
// (internal IDE disks, the CD/DVD writer, USB disks and sticks), filled by
// scanning the kernel's /proc files, each disk's master boot record and the
// file systems on it (mid_storage_probe.h), and each drive's medium.
// Components name a device by its 12-byte id (`guid`) and get copies of its
// record.  Linked into dvrcore, dvrcore_bdb and hddwarden.
//
// IDE devices are read once per process.  USB and CD/DVD devices are read
// again at the first scan after a storage-change notice: SIGUSR1 or SIGUSR2
// from the hot-plug agent, or set_stoage_man_change(10) after media were
// written or erased.
//
// Locking: one storage-operations mutex (storage_ops_mutex) serialises the
// scan and every operation that reads or changes the table or a device
// (mount, unmount, label, erase, format).  It is recursive, so an operation
// may call another while holding it.  The probes work on the caller's record
// with their own buffers and take no lock.  The change notice takes no lock
// at all (it may arrive as a signal while the lock is held).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

constexpr int MAX_STORAGE_DEVICE = 16;  // slots of the table
constexpr int MAX_PARTITION = 4;
constexpr int STORAGE_TEXT = 256;      // width of the path, model, mount and label texts
constexpr uint32_t WHOLE_DEVICE = 15;  // `whole_device`: file system without a partition table

// `bus`
enum storage_bus : uint32_t {
  STORAGE_BUS_IDE = 0,
  STORAGE_BUS_USB = 1,   // USB and SCSI devices (sd..., sr...)
  STORAGE_BUS_SCSI = 2,  // accepted wherever 1 is; no scan assigns it
};

// `device_class`
enum storage_class : uint32_t {
  DEVICE_CLASS_UNKNOWN = 0,
  DEVICE_CLASS_DISK = 2,
  DEVICE_CLASS_CDROM = 3,  // CD/DVD drive
  DEVICE_CLASS_DVD = 4,    // accepted wherever 3 is; no scan assigns it
};

// `file_system` codes
enum storage_fs_type : uint32_t {
  STORAGE_FS_NONE = 0,
  STORAGE_FS_FAT16 = 1,
  STORAGE_FS_FAT32 = 2,
  STORAGE_FS_EXT3 = 3,
  STORAGE_FS_EXT3_ALT = 4,  // handled as 3; no probe assigns it
  STORAGE_FS_DOVRIN = 5,    // the recorder's own disk file system
  STORAGE_FS_ISO9660 = 6,   // a written CD/DVD
  STORAGE_FS_REFUSED = 7,   // refused by mounting; no probe assigns it
};

// `media_code`: the medium in a CD/DVD drive, from its MMC current profile.
enum storage_media_code : uint32_t {
  MEDIA_NONE = 0,
  MEDIA_CD_ROM = 1,           // 0x0008
  MEDIA_CD_R = 2,             // 0x0009
  MEDIA_CD_RW = 3,            // 0x000A
  MEDIA_DVD_ROM = 4,          // 0x0010
  MEDIA_DVD_R = 5,            // 0x0011
  MEDIA_DVD_R_DL = 6,         // 0x0015
  MEDIA_DVD_R_DL_JUMP = 7,    // 0x0016
  MEDIA_DVD_RAM = 8,          // 0x0012
  MEDIA_DVD_RW_RO = 9,        // 0x0013 restricted overwrite
  MEDIA_DVD_RW_SEQ = 10,      // 0x0014
  MEDIA_DVD_PLUS_R = 11,      // 0x001B
  MEDIA_DVD_PLUS_R_DL = 12,   // 0x002B
  MEDIA_DVD_PLUS_RW = 13,     // 0x001A
  MEDIA_DVD_PLUS_RW_DL = 14,  // 0x002A
};

// One storage device.  Copied whole between components.
//
// Partition slots 0 .. partition_count-1 describe the usable partitions, in
// the order of their master-boot-record entries; `partition_number` names the
// partition each slot holds (MBR entry k is partition k, as Linux names its
// nodes: /dev/sda3 is entry 3), so a disk whose entries 1 and 3 are used has
// slots 0 and 1 holding partitions 1 and 3.  0 in `partition_number` means
// "slot index + 1" (also for a whole-device file system, which is slot 0).
// The slot at index partition_count holds the whole device.
struct s_device_info {
  uint32_t guid[3];                     // device id, see storage_device_guid()
  uint32_t mounted;                     // 1 while at least one partition is mounted by mount_device
  uint32_t bus;                         // storage_bus
  uint32_t device_class;                // storage_class
  uint32_t media_code;                  // storage_media_code; 0 for other devices
  uint32_t file_system[MAX_PARTITION];  // storage_fs_type of each slot
  char device_path[STORAGE_TEXT];       // "/dev/" and three characters: /dev/hda, /dev/sdb, /dev/sr0
  char model[STORAGE_TEXT];
  char mount_point[MAX_PARTITION + 1][STORAGE_TEXT];  // "/mnt/%s%d"; the fifth is never filled
  char label_name[MAX_PARTITION + 1][STORAGE_TEXT];   // the fifth is never filled
  int32_t total_size_in_mega[MAX_PARTITION + 1];      // MB (2^20 bytes); [partition_count] = whole device
  int32_t free_size_in_mega[MAX_PARTITION + 1];       // [partition_count] = sum over the partitions
  int32_t partition_count;                            // usable partitions, 0..4
  uint32_t whole_device;                              // WHOLE_DEVICE or 0
  uint32_t mount_count[MAX_PARTITION];                // ext3 / dovrin super block
  int32_t max_mount_count[MAX_PARTITION];             // signed 16-bit value, sign-extended
  uint32_t scsi_host, scsi_channel, scsi_id;          // SCSI address of a USB or SCSI device
  uint32_t partition_number[MAX_PARTITION];           // partition held by each slot, see above
};
static_assert(offsetof(s_device_info, mounted) == 12, "record layout");
static_assert(offsetof(s_device_info, file_system) == 28, "record layout");
static_assert(offsetof(s_device_info, device_path) == 44, "record layout");
static_assert(offsetof(s_device_info, mount_point) == 556, "record layout");
static_assert(offsetof(s_device_info, total_size_in_mega) == 3116, "record layout");
static_assert(offsetof(s_device_info, partition_count) == 3156, "record layout");
static_assert(offsetof(s_device_info, scsi_host) == 3196, "record layout");
static_assert(sizeof(s_device_info) == 3224, "record layout");

// Installs the storage-change notice for SIGUSR1 and SIGUSR2.  Called once at
// start by dvrcore and hddwarden, before any scan.  A failed installation is
// traced and the program goes on.
void storage_man_sig_register(void);

// Storage-change notice: 10 or 12 (SIGUSR1, SIGUSR2) makes the next scan read
// the USB and CD/DVD devices again; any other value changes nothing.
// Safe to call from any thread at any time; takes no lock.
void set_stoage_man_change(uint32_t storage_man_change);

// Scans (see the unit comment) and copies all 16 table slots to `pinfo`.
// Returns the device count, or -1 when pinfo is null.
int search_device_info(s_device_info* pinfo);

// Copies the record of the device with this id to `out`.  Returns its slot,
// or the device count when no slot has the id (nothing copied), or -1 when
// an argument is null.
int get_device_record(const uint32_t* guid, s_device_info* out);

// Reads the device's master boot record and fills the partition part of the
// record (slots, file systems, labels, sizes, mount counts, the whole-device
// size from BLKGETSIZE).  0, or -1 when the device cannot be read or has no
// boot-record signature (then partition_count is 0 and the whole-device
// size is filled when the size can be asked).
int get_partition(s_device_info* info);

// Stores the device's size in MB (BLKGETSIZE sectors / 2048) in
// total_size_in_mega[partition_count].  0 or -1.
int get_physical_info_from_storage(s_device_info* info);

// Fills scsi_host, scsi_channel and scsi_id from the device node.  0 or -1.
int get_scsi_info(s_device_info* info);

// The 12-byte device id of a record: word 0 = bus * 16 + class, word 1 = the
// sum of the 256 model bytes (unsigned), word 2 = characters 5 to 7 of the
// device path ("hda" gives 0x686461).
void storage_device_guid(const s_device_info* info, uint32_t guid[3]);

// Linux partition number held by a slot (1..4; see s_device_info).
int storage_partition_number(const s_device_info* info, int slot);

// --- table access for the storage operations of the same layer ---

// The storage-operations mutex (see the unit comment).
std::recursive_mutex& storage_ops_mutex();
// Slot of a table record (a pointer from storage_table_find), or -1.
int storage_table_slot(const s_device_info* record);
// True once the table has been scanned; operations given a device id refuse
// to work before.
bool storage_table_initialised(void);
// The table record with this id, or null.  The caller holds storage_ops_mutex
// while it uses the pointer.
s_device_info* storage_table_find(const uint32_t* guid);
// Marks the IDE group (bus 0) or the USB group (any other bus) scanned, so
// the next scan keeps its records instead of reading them again (after a
// format re-read the device itself).
void storage_set_scanned(uint32_t bus);
