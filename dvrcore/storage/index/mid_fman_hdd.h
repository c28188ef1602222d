// Recording-disk manager (the HDD manager): the list of disks recordings may
// go to, the internal IDE disks and the USB disks set up as extended
// recording disks, with each disk's first and last recording time.  It
// decides which disk and stream file the recorder writes next, which disk
// holds a given time, and applies the Storage Setup screen's usage and erase
// choices.  It also keeps the list of fully mounted disks that the defect
// watch (mid_fman_hdd_defect.h) polls.
//
// A recording disk has three partitions mounted at "/mnt/<dev><n>":
//   1  "<prefix>1": the hourly index files and event lists ("<hour>.db2",
//      "<hour>.eve"), the overwrite marker "overwrite";
//   2  the pre-event ring file;
//   3  "<prefix>3", whose path is the disk's name in the list: the stream file
//      MPEG_STREAM, "HDDSIZE" (usable bytes, decimal) and "USAGE".
// The prefix is the name's first 8 characters ("/mnt/hda").
//
// Locking: one list mutex (recursive) guards the links and the entries'
// fields; every operation and accessor below takes it.  Lock order: the list
// mutex, then the segment-list mutex, then the record database.  An entry
// pointer handed out stays valid until the disk is unplugged; the operations
// that take an entry ignore one that is no longer listed.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

// Start and end time of a disk without recordings.
constexpr int32_t HDD_NO_TIME = 0x7FFFFFFF;
// The stream file in a disk's partition-3 folder.
constexpr const char* MPEG_STREAM = "MPEG_STREAM";
// Room for a stream path ("/mnt/hda3/MPEG_STREAM") in the outputs below.
constexpr size_t HDD_STREAM_PATH_MAX = 32;

// Disk kinds.
constexpr int32_t HDD_KIND_INTERNAL = 0;  // IDE bus
constexpr int32_t HDD_KIND_USB = 2;

// One recording disk.
struct hdd_entry {
  uint8_t id[12];       // the storage device's id
  char name[12];        // mount path of partition 3, "/mnt/hda3"
  uint64_t total_size;  // from "HDDSIZE"
  int32_t start_time;   // first index record, HDD_NO_TIME when none
  int32_t end_time;     // last index record, HDD_NO_TIME when none
  int32_t kind;         // HDD_KIND_INTERNAL or HDD_KIND_USB
  int32_t usage;        // 1 internal, 3 extended (disk_usage)
  hdd_entry* prev;
  hdd_entry* next;
};

// One fully mounted disk (partitions 1 to 3).
struct mounted_disk {
  char name[9];    // device name, "hda"
  int partitions;  // always 3
  mounted_disk* next;
};

// Words the start-up hands to the HDD manager, in this order.
struct hdd_status {
  const std::atomic<int32_t>* time_offset;  // status record: time offset (always 0)
  const int32_t* auto_del_onoff;            // configuration: automatic deletion on
  const int32_t* auto_del_date;             // configuration: days kept
  const std::atomic<int32_t>* no_hdd;       // status record: no first disk
};

constexpr int STOINFO_ROWS = 16;
constexpr int STOINFO_IDS = 16;

// Storage information for the storage screens and the web-server bridge.
// The record is 4-byte aligned (3588 bytes) as the screens keep it.
#pragma pack(push, 4)
struct stoinfo_row {
  uint8_t ids[STOINFO_IDS][12];
  uint32_t bus;      // get_storage_bus
  uint32_t kind;     // storage_kind; 5 for the recording rows
  uint32_t usage;    // disk_usage
  uint32_t num_dev;  // ids in the row
  uint64_t used;     // bytes
  uint64_t total;    // bytes
};
struct stoinfo {
  uint32_t count;
  stoinfo_row row[STOINFO_ROWS];
};
#pragma pack(pop)
static_assert(sizeof(stoinfo_row) == 224, "stoinfo row is 224 bytes");
static_assert(offsetof(stoinfo_row, bus) == 192, "stoinfo row layout");
static_assert(offsetof(stoinfo_row, used) == 208, "stoinfo row layout");
static_assert(sizeof(stoinfo) == 3588, "stoinfo is 3588 bytes");
static_assert(offsetof(stoinfo, row) == 4, "stoinfo layout");

hdd_status* get_hdd_status();

// The list mutex (for the segment lists, which walk the list).
std::recursive_mutex& hddman_list_mutex();

// --- start-up and changes

// Boot entry, after hdd_status was filled: check_mounted_hdds,
// hddman_install_hdd, hddman_setup_active_hdd_count, hddman_view_hdd,
// build_evelist, start_hdd_defect_watch.
void hddman_start();
// Rebuilds the mounted-disk list, the unmounted mask (bit = disk letter - 'a')
// and the unmounted count from /proc/mounts and /proc/ide.  0.
int check_mounted_hdds();
// With an unmounted disk, or without any recording device: posts
// msg_hdd_failure {unmounted mask, unmounted count, recording devices} and
// writes the system-log entry "HDD Failure".  0.
int report_unmounted_hdds();
// The mounted-disk list (rebuilt only by check_mounted_hdds), the unmounted
// mask and count, and the recording devices found by hddman_install_hdd.
const mounted_disk* hddman_mounted_disks();
uint32_t hddman_unmounted_mask();
int hddman_unmounted_count();
int hddman_rec_device_count();
// Builds the list from the storage devices (runs "DBconv +internal
// +external" first).  A disk that fails a step is left out with a trace.  0.
int hddman_install_hdd();
// Adds a disk prepared as an extended recording disk (runs "DBconv
// +external"); rebuilds the segment lists.  0, or -1 when its partition-1
// folder cannot be read.
int plugin_rec_hdd(const uint8_t* id);
// Removes the disk if listed; rebuilds the segment lists.  3.
int unplug_rec_hdd(const uint8_t* id);
int hddman_setup_active_hdd_count();
int hddman_get_active_hdd_count();
// Traces the list.
void hddman_view_hdd();
// "<name>/HDDSIZE" as a number; 0 when it cannot be read.
int64_t get_hdd_total_size(const char* name);
// Earliest first and latest last record time over the index files of a
// partition-1 folder (both HDD_NO_TIME without any); -1 with both -1 when the
// folder cannot be opened.
int hddman_get_start_end_time_of_hdd(const char* folder, int32_t* start, int32_t* end);

// --- recording and playback (path outputs: HDD_STREAM_PATH_MAX bytes)

// The recorder's current disk is full: *current becomes the next disk (the
// first when *current is null), path its stream file, *size its total size.
// 0 when the next disk is empty; -1 when it holds recordings or the list
// wrapped round to the first disk, and -1 with nothing changed when the list
// is empty.  A *current no longer listed counts as null.
int hddman_request_new_file(hdd_entry** current, char* path, uint64_t* size);
// The disk with the latest recording (the first disk when none has any), its
// stream path and size; null with nothing written when the list is empty.
hdd_entry* hddman_latest_disk(char* path, uint64_t* size);
// 0 and the stream path of the disk holding `time`, -1 when none.  Disks
// without recordings are never chosen.
int hddman_disk_for_time(int32_t time, char* path);
// The next (direction 1) or previous (2) disk with recordings after the disk
// whose name matches `path` (first 8 characters) for playback at `time`:
// path becomes its stream path; 0 when that hour's event list exists there,
// 1 when not, -1 when there is no such disk.
int hddman_req_nxt_file(char* path, int direction, int32_t time);
// The writer's index step: end time = time, and start time too while the
// disk has none.  -1 for a null or unlisted entry.
int hddman_update_recording_time(hdd_entry* entry, int32_t time);
// Start time of the disk whose name matches in its first 8 characters; -1
// when none does.
int hddman_update_start_time(const char* name, int32_t time);
hdd_entry* hddmanager_get_first_entry();
hdd_entry* hddmanager_get_last_entry();
// Start time of the first entry (HDD_NO_TIME when the list is empty).
int32_t hddman_first_start_time();
// *out = the entry with the id (left alone when none); 0 or -1.
int hddman_find_entry(const uint8_t* id, hdd_entry** out);
// Names of the internal disks into 12-byte slots (room for 16); their number.
int list_internal_hdd_names(char (*out)[12]);
// Used and total bytes of a disk; used counts across the stream's wrap.  0 or
// -1 (entry not listed).
int get_rec_hdd_size(const hdd_entry* entry, uint64_t* used, uint64_t* total);

// --- storage setup

// Rescans the storage devices (the storage API's copy) and lists the
// recording disks and the USB devices in rows.  0.
int get_stoinfo(stoinfo* info);
// Applies the screen's rows: usage changes, then erasures.  The mask of the
// rows that failed.
uint32_t apply_storage_setup(const int* old_usage, const int* new_usage, int* erase, stoinfo* info, int rows);
// Gives the row's devices the usage (3 extended recording disk, 2 backup).
// 0, or -1.
int setup_ext_hdd(stoinfo* info, int row, int usage);
// Erases the row's record files (usage 1 or 3) or formats its devices for
// backup (usage 2).  0.
int erase_stoinfo_row(stoinfo* info, int row);
// Erases the record files of every disk of the usage (for 3 only the disk
// with the id): index files, event lists, the overwrite marker; their
// segments leave the segment lists.  0.
int erase_rec_hdd(const uint8_t* id, int usage);
