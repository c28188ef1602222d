/*
 * Keeps this API's own copy of the storage device table, filled by search_device_info in
 * refresh_storage_devices. Until that runs, every lookup by 12-byte id through find fails. All
 * queries and actions take one recursive mutex, so helpers that lock again (get_storage_devtype,
 * get_storage_usage, attach/detach) can be called from inside a locked scope. Records are classed
 * as recording layout (three partitions, ext3 or DOVRIN third), optical drive or USB, and are
 * mounted, formatted and refreshed through the device operations. detach_storage reloads the
 * record, so sizes are read after it. The burn calls copy the record under the lock and run the
 * external tools after releasing it.
 */
#include "mid_fman_storage_api.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "mid_storage_format.h"
#include "mid_storage_mount.h"
#include "mid_util_first_hdd.h"
#include "mid_util_trace.h"
#include "plat_cmd.h"
#include "plat_fs.h"

namespace {

// The API's copy of the device table and the mutex that guards it.
std::recursive_mutex s_api;
// Filled by refresh_storage_devices; only the first s_ndev entries are meaningful, and loops also
// stop at MAX_STORAGE_DEVICE.
s_device_info s_devinfo[MAX_STORAGE_DEVICE];
int s_ndev;
// An optional provider of the burn source folder, read atomically without the mutex.
std::atomic<burn_folder_hook> s_burn_folder{nullptr};

// Partition sizes in MB for prepare_rechdd, indexed by partition; -1 asks for the rest of the
// disk.
constexpr int32_t kRecordingMb[] = {1400, 200, -1};

// Indexed by the usage codes, both for parsing a USAGE file and for writing one.
const char* const kUsageText[] = {"UNDEF_USAGE", "INTER_USAGE", "BACKUP_USAGE", "EXTER_USAGE"};

using api_lock = std::lock_guard<std::recursive_mutex>;

// Slot of the first copy record with the id, or -1.
int find(const uint8_t* guid) {
  // Compares the full guid field; duplicate ids resolve to the lowest slot.
  if (!guid) return -1;
  for (int i = 0; i < s_ndev && i < MAX_STORAGE_DEVICE; ++i)
    if (std::memcmp(s_devinfo[i].guid, guid, sizeof s_devinfo[i].guid) == 0) return i;
  return -1;
}

// The id as the device operations take it.
struct device_id {
  // Copies twelve bytes of the id into three 32-bit words, whatever the alignment of the caller's
  // buffer.
  explicit device_id(const uint8_t* guid) { std::memcpy(words, guid, sizeof words); }
  uint32_t words[3];
};

bool is_drive(const s_device_info& r) {
  return r.device_class == DEVICE_CLASS_CDROM || r.device_class == DEVICE_CLASS_DVD;
}

// Three partitions on a disk-class device, with the third one ext3 or DOVRIN.
bool recording_layout(const s_device_info& r) {
  return r.device_class == DEVICE_CLASS_DISK && r.partition_count == 3 &&
         (r.file_system[2] == STORAGE_FS_EXT3 || r.file_system[2] == STORAGE_FS_DOVRIN);
}

// A record counts as mounted when its first mount point is a non-empty string.
bool mounted(const s_device_info& r) { return r.mount_point[0][0] != 0; }

bool usb_bus(const s_device_info& r) { return r.bus == STORAGE_BUS_USB; }

int32_t whole_size_mb(const s_device_info& r) {
  // Reads the size entry at index partition_count, or at index 0 when the count is out of range.
  const int n = r.partition_count >= 0 && r.partition_count <= MAX_PARTITION ? r.partition_count : 0;
  return r.total_size_in_mega[n];
}

bool rewritable_disc(uint32_t media) {
  return media == MEDIA_CD_RW || media == MEDIA_DVD_RW_RO || media == MEDIA_DVD_RW_SEQ || media == MEDIA_DVD_PLUS_RW ||
         media == MEDIA_DVD_PLUS_RW_DL;
}

// Kind of a record (see get_storage_devtype); -1 for a small disk off the USB bus.
int kind_of(const s_device_info& r) {
  if (r.device_class == DEVICE_CLASS_DISK) {
    // A disk no larger than STORAGE_SMALL_DISK_MB is memory only on the USB bus; elsewhere it has
    // no kind.
    if (whole_size_mb(r) < STORAGE_SMALL_DISK_MB + 1) return usb_bus(r) ? STORAGE_KIND_USB_MEM : -1;
    return STORAGE_KIND_USB_HDD;
  }
  if (r.device_class == DEVICE_CLASS_CDROM)
    return r.media_code == MEDIA_CD_ROM || r.media_code == MEDIA_CD_R || r.media_code == MEDIA_CD_RW ? STORAGE_KIND_CD
                                                                                                     : STORAGE_KIND_DVD;
  // Other classes pass through as their class number.
  return static_cast<int>(r.device_class);
}

// Shifts left by 20, so MB becomes bytes, e.g. 2 gives 2097152.
int64_t mega_bytes(int32_t mb) { return static_cast<int64_t>(mb) << 20; }

void copy_text(char* out, size_t size, const char* text) {
  if (!out || size == 0) return;
  std::snprintf(out, size, "%s", text);
}

std::string scsi_address(const s_device_info& r) {
  // Formats the address as "dev=host,channel,id", the form the cdrecord calls below pass.
  return "dev=" + std::to_string(r.scsi_host) + "," + std::to_string(r.scsi_channel) + "," + std::to_string(r.scsi_id);
}

std::string burn_folder() {
  // The hook's folder wins when it returns non-null; otherwise the first disk's prefix plus
  // "1/cdbackup" is used, or "no_hdd1/cdbackup" without a disk.
  if (burn_folder_hook fn = s_burn_folder.load()) {
    const char* dir = fn();
    if (dir) return dir;
  }
  char prefix[16] = {};
  if (get_first_hdd(prefix) < 0) std::snprintf(prefix, sizeof prefix, "no_hdd");
  return std::string(prefix) + "1/cdbackup";
}

// The image options of every burn, CD or DVD: the volume label, and the
// names as the backup wrote them in the Joliet (a PC) and Rock Ridge (Linux)
// trees.  Without them a disc holds only the upper-case 8.3 names of plain
// ISO 9660, which the links of an AVI backup's index page do not name; a
// file name is up to 71 characters long ("<name prefix of 63>0000.avi"),
// more than Joliet's 64, which would cut two such names to the same one and
// fail the image.
plat_argv image_options(plat_argv cmd) {
  // These options go in front of the source folder, which is always the last argument.
  for (const char* o : {"-V", STORAGE_MEDIA_LABEL, "-J", "-joliet-long", "-R"}) cmd.push_back(o);
  cmd.push_back(burn_folder());
  return cmd;
}

// Fills the list with the ids of the copy records that pass `keep`.
template <typename F>
int list_ids(uint8_t (*ids)[12], F keep) {
  // Recursive because some filters call get_storage_usage, which locks again.
  api_lock lock(s_api);
  TRACE("ndev : %d\n", s_ndev);
  int n = 0;
  for (int i = 0; i < s_ndev && i < MAX_STORAGE_DEVICE; ++i) {
    if (!keep(i)) continue;
    // A null ids list just counts the matches.
    if (ids) std::memcpy(ids[n], s_devinfo[i].guid, 12);
    ++n;
  }
  return n;
}

}  // namespace

int64_t storage_usable_size(int64_t avail) {
  // Removes 1/1024 of the space, then rounds down to whole MiB. Example: 1073741824 bytes gives
  // 1073741824 - 1048576 = 1072693248, which is exactly 1023 MiB.
  int64_t size = avail - (avail >> 10);
  return size & ~static_cast<int64_t>((1 << 20) - 1);
}

void storage_set_burn_folder_hook(burn_folder_hook fn) { s_burn_folder.store(fn); }

int refresh_storage_devices() {
  api_lock lock(s_api);
  // A negative count from the device search leaves an empty table rather than a negative size.
  const int n = search_device_info(s_devinfo);
  s_ndev = n < 0 ? 0 : n;
  return s_ndev;
}

// ------------------------------------------------------------------ lists

int scan_backup_storage(uint8_t (*ids)[12]) {
  return list_ids(ids, [](int i) {
    const s_device_info& r = s_devinfo[i];
    // Optical drives always qualify. Other devices qualify only outside the recording layout and
    // when their usage reads as backup, which includes a single-partition FAT disk without a USAGE
    // file.
    if (is_drive(r)) return true;
    return !recording_layout(r) && get_storage_usage(reinterpret_cast<const uint8_t*>(r.guid)) == BACKUP_USAGE;
  });
}

int scan_rechdd_storage(uint8_t (*ids)[12]) {
  return list_ids(ids, [](int i) { return recording_layout(s_devinfo[i]); });
}

int scan_undef_storage(uint8_t (*ids)[12]) {
  return list_ids(ids, [](int i) {
    const s_device_info& r = s_devinfo[i];
    if (r.device_class != DEVICE_CLASS_DISK) return false;
    // A recording-layout disk is offered only when it sits on USB and is not mounted. Other disks
    // need a usage below INTER_USAGE, which includes the -1 given when they cannot be attached.
    if (recording_layout(r)) return usb_bus(r) && !mounted(r);
    return get_storage_usage(reinterpret_cast<const uint8_t*>(r.guid)) < INTER_USAGE;
  });
}

int scan_usb_storage(uint8_t (*ids)[12]) {
  return list_ids(ids, [](int i) { return usb_bus(s_devinfo[i]); });
}

int get_backup_search_devices(backup_search_list* list) {
  if (!list) return -1;
  api_lock lock(s_api);
  // Takes a fresh device table before listing; the recursive mutex lets the scan and kind lookups
  // lock again.
  refresh_storage_devices();
  uint8_t ids[MAX_STORAGE_DEVICE][12];
  const int n = scan_backup_storage(ids);
  int count = 0;
  for (int k = 0; k < n; ++k) {
    const int i = find(ids[k]);
    int kind = -1;
    // A device of no kind (a small disk off the USB bus) cannot be offered.
    if (i < 0 || get_storage_devtype(ids[k], &kind) < 0) continue;
    // Optical kinds are left out of this list even though the backup scan includes drives.
    if (kind == STORAGE_KIND_CD || kind == STORAGE_KIND_DVD) continue;
    backup_search_entry& e = list->dev[count++];
    std::memset(&e, 0, sizeof e);
    std::memcpy(e.guid, ids[k], sizeof e.guid);
    e.kind = static_cast<uint32_t>(kind);
    copy_text(e.model, sizeof e.model, s_devinfo[i].model);
  }
  list->count = static_cast<uint32_t>(count);
  return count;
}

int get_internal_hddinfo(s_device_info* records) {
  if (!records) return -1;
  api_lock lock(s_api);
  int n = 0;
  for (int i = 0; i < s_ndev && i < MAX_STORAGE_DEVICE; ++i) {
    const s_device_info& r = s_devinfo[i];
    // Only recording-layout disks on the IDE bus; the caller's array must hold every such record.
    if (!recording_layout(r) || r.bus != STORAGE_BUS_IDE) continue;
    TRACE("Internal HDD : %s\n", r.device_path);
    records[n++] = r;
  }
  return n;
}

// ---------------------------------------------------------------- queries

int get_storage_devtype(const uint8_t* guid, int* kind) {
  api_lock lock(s_api);
  const int i = find(guid);
  if (i < 0 || !kind) return -1;
  const int k = kind_of(s_devinfo[i]);
  // A small non-USB disk has no kind, and the call answers -1 without writing *kind.
  if (k < 0) {
    TRACE2("strange device..\n");
    return -1;
  }
  *kind = k;
  TRACE("device #%d --> devtype : %d\n", i, k);
  return 1;
}

int get_storage_bus(const uint8_t* guid, int* bus) {
  api_lock lock(s_api);
  const int i = find(guid);
  if (i < 0 || !bus) return -1;
  *bus = static_cast<int>(s_devinfo[i].bus);
  return 1;
}

int get_storage_model(const uint8_t* guid, char* model, size_t size) {
  api_lock lock(s_api);
  const int i = find(guid);
  if (i < 0 || !model || size == 0) return -1;
  char text[STORAGE_TEXT + 1] = {};
  // The model field is copied into a buffer one byte longer, so the text is terminated even when
  // the field is full.
  std::memcpy(text, s_devinfo[i].model, STORAGE_TEXT);
  copy_text(model, size, text);
  return 1;
}

// The label is read with the model query, cut to STORAGE_LABEL_SIZE.
int get_storage_label(const uint8_t* guid, char* label) { return get_storage_model(guid, label, STORAGE_LABEL_SIZE); }

int64_t get_storage_freesize(const uint8_t* guid) {
  api_lock lock(s_api);
  const int i = find(guid);
  if (i < 0) return -1;
  s_device_info& r = s_devinfo[i];
  int64_t size;
  // For DVD+RW, a successful mount is the test that the disc is not blank. The free size is read
  // after the detach reloads the record.
  if (r.device_class == DEVICE_CLASS_CDROM && r.media_code == MEDIA_DVD_PLUS_RW) {
    char dir[STORAGE_TEXT];
    if (attach_storage(guid, dir) < 0) {
      size = STORAGE_BLANK_DVD_PLUS_RW_BYTES;  // a blank disc does not mount
    } else {
      detach_storage(guid);
      size = mega_bytes(r.free_size_in_mega[0]);
    }
  } else if (r.device_class == DEVICE_CLASS_CDROM) {
    const device_id id(guid);
    // Other CD-class media ask the drive for capacity first; a failure reports 0 bytes rather than
    // -1.
    size = get_device_capacity(id.words, &r) != 0 ? 0 : mega_bytes(r.free_size_in_mega[0]);
  } else {
    size = mega_bytes(r.free_size_in_mega[0]);
  }
  TRACE("s_devinfo[i].free_size_in_mega[0] : %d\tfree size %" PRId64 " \n", r.free_size_in_mega[0], size);
  return size;
}

int64_t get_cdvd_capacity(const uint8_t* guid) {
  api_lock lock(s_api);
  const int i = find(guid);
  if (i < 0) return -1;
  s_device_info& r = s_devinfo[i];
  const device_id id(guid);
  // A failed capacity query clears both sizes in the copy before answering -1.
  if (get_device_capacity(id.words, &r) != 0) {
    r.total_size_in_mega[0] = 0;
    r.free_size_in_mega[0] = 0;
    TRACE("NO FOUND -> s_devinfo[i].free_size_in_mega[0] : %d\tfree size %lld path = %s\n", r.free_size_in_mega[0], 0LL,
          r.device_path);
    return -1;
  }
  int64_t size;
  if (r.media_code == MEDIA_DVD_PLUS_RW) {
    char dir[STORAGE_TEXT];
    if (attach_storage(guid, dir) < 0) {
      size = STORAGE_BLANK_DVD_PLUS_RW_BYTES;
    } else {
      detach_storage(guid);
      size = mega_bytes(r.free_size_in_mega[0]);
    }
  } else {
    size = mega_bytes(r.free_size_in_mega[0]);
  }
  TRACE("s_devinfo[i].free_size_in_mega[0] : %d\tfree size %" PRId64 " path = %s\n", r.free_size_in_mega[0], size,
        r.device_path);
  return size;
}

int64_t get_storage_totalsize(const uint8_t* guid) {
  api_lock lock(s_api);
  const int i = find(guid);
  if (i < 0) return -1;
  // Only the first partition's total size is reported.
  const int64_t size = mega_bytes(s_devinfo[i].total_size_in_mega[0]);
  TRACE("s_devinfo[i].total_size_in_mega[0] : %d\ttotalsize %" PRId64 "\n", s_devinfo[i].total_size_in_mega[0], size);
  return size;
}

int get_storage_usage(const uint8_t* guid) {
  api_lock lock(s_api);
  char dir[STORAGE_TEXT] = {};
  // attach_storage answers 1 when the device was already mounted and 0 when it mounted now. Only
  // the latter is detached at the end, so the mount state comes back as it was.
  const int attached = attach_storage(guid, dir);
  if (attached < 0) return -1;
  const int i = find(guid);
  s_device_info& r = s_devinfo[i];

  // The usage file of a recording-layout disk lies on its third partition.
  char root[STORAGE_TEXT];
  std::snprintf(root, sizeof root, "%s", r.mount_point[0]);
  if (recording_layout(r)) {
    std::memcpy(r.mount_point[2], root, STORAGE_TEXT);
    // Turns the first mount point into the third partition's path by setting its ninth character,
    // e.g. "/mnt/hda1" becomes "/mnt/hda3".
    if (std::strlen(r.mount_point[2]) > 8) r.mount_point[2][8] = '3';
    std::memcpy(root, r.mount_point[2], STORAGE_TEXT);
  }
  char path[STORAGE_TEXT + 8];
  std::snprintf(path, sizeof path, "%s/USAGE", root);
  int usage = UNDEF_USAGE;
  // Only the first 15 characters of the first line are read and matched as a prefix; an unknown
  // text stays UNDEF_USAGE.
  if (plat_file f{plat_fopen(path, "r")}) {
    char line[16] = {};
    if (!std::fgets(line, sizeof line, f.get())) {
      TRACE("error fgets(%s)\n", path);
    } else if (std::strncmp(line, kUsageText[UNDEF_USAGE], std::strlen(kUsageText[UNDEF_USAGE])) == 0) {
      usage = UNDEF_USAGE;
    } else if (std::strncmp(line, kUsageText[INTER_USAGE], std::strlen(kUsageText[INTER_USAGE])) == 0) {
      // An internal recording disk seen on the USB bus is an external one.
      usage = usb_bus(r) ? EXTER_USAGE : INTER_USAGE;
    } else if (std::strncmp(line, kUsageText[EXTER_USAGE], std::strlen(kUsageText[EXTER_USAGE])) == 0) {
      usage = EXTER_USAGE;
    } else if (std::strncmp(line, kUsageText[BACKUP_USAGE], std::strlen(kUsageText[BACKUP_USAGE])) == 0) {
      usage = BACKUP_USAGE;
    }
    f.reset();
  } else {
    TRACE("error fopen(%s)\n", path);
    const bool fat = r.file_system[0] == STORAGE_FS_FAT16 || r.file_system[0] == STORAGE_FS_FAT32;
    // Without a USAGE file, a FAT disk with fewer than two partitions or an optical drive is taken
    // as backup media.
    usage = (fat && r.partition_count < 2) || is_drive(r) ? BACKUP_USAGE : UNDEF_USAGE;
  }
  if (attached == 0) detach_storage(guid);
  return usage;
}

int check_erasable_storage(const uint8_t* guid) {
  api_lock lock(s_api);
  const int i = find(guid);
  int ret = -1, type = -1, media = -1;
  bool found_dev = false, found_med = false;
  if (i >= 0) {
    const s_device_info& r = s_devinfo[i];
    type = static_cast<int>(r.device_class);
    media = static_cast<int>(r.media_code);
    if (is_drive(r)) {
      found_dev = true;
      TRACE("type : %d\n", type);
      if (rewritable_disc(r.media_code)) {
        found_med = true;
        TRACE("media : %d\n", media);
        char dir[STORAGE_TEXT];
        // A blank disc does not mount and has nothing to erase.
        if (attach_storage(guid, dir) >= 0) {
          TRACE2("this disk is eraseble...\n");
          detach_storage(guid);
          ret = 1;
        }
      }
    }
  }
  TRACE("type = %d found_dev = %d media = %d found_med= %d ret = %d\n", type, found_dev ? 1 : 0, media,
        found_med ? 1 : 0, ret);
  return ret;
}

int find_storage_by_type(uint8_t* guid, int kind) {
  if (!guid) return -1;
  api_lock lock(s_api);
  for (int i = 0; i < s_ndev && i < MAX_STORAGE_DEVICE; ++i) {
    int k = -1;
    const uint8_t* id = reinterpret_cast<const uint8_t*>(s_devinfo[i].guid);
    // The first record whose kind matches wins; records with no kind never match.
    if (get_storage_devtype(id, &k) > 0 && k == kind) {
      std::memcpy(guid, id, 12);
      return 1;
    }
  }
  return -1;
}

int check_ext_hdd_candidate(const uint8_t* guid) {
  api_lock lock(s_api);
  const int i = find(guid);
  if (i < 0) return -1;
  const s_device_info& r = s_devinfo[i];
  // A candidate external recording disk has the recording layout, is on USB and is not mounted.
  return recording_layout(r) && usb_bus(r) && !mounted(r) ? 1 : -1;
}

int get_hdd_bus_kind(const uint8_t* guid) {
  api_lock lock(s_api);
  const int i = find(guid);
  // Unknown ids and IDE disks answer 0; every other bus answers 2.
  if (i < 0 || s_devinfo[i].bus == STORAGE_BUS_IDE) return 0;
  return 2;
}

int get_stream_mount_path(const uint8_t* guid, char* path) {
  api_lock lock(s_api);
  const int i = find(guid);
  if (i < 0 || !path) return 0;
  // "/dev/hda" -> "/mnt/hda3"
  char text[STORAGE_TEXT];
  std::memcpy(text, s_devinfo[i].device_path, STORAGE_TEXT);
  text[STORAGE_TEXT - 1] = 0;
  // Pads a short device path with zeros to eight characters, so the fixed writes below build a
  // terminated string.
  if (std::strlen(text) < 8) std::memset(text + std::strlen(text), 0, 8 - std::strlen(text));
  std::memcpy(text + 1, "mnt", 3);
  // "/dev/hda" becomes "/mnt/hda3": "mnt" overwrites "dev", the ninth character becomes '3', and
  // ten bytes are copied out. The answer is 0 whether or not the id was found.
  text[8] = '3';
  text[9] = 0;
  std::memcpy(path, text, 10);
  return 0;
}

int get_cdrom_info(char* path) {
  api_lock lock(s_api);
  if (path) path[0] = 0;  // callers open the path they get: never leave it unset
  for (int i = 0; i < s_ndev && i < MAX_STORAGE_DEVICE; ++i) {
    const s_device_info& r = s_devinfo[i];
    if (!is_drive(r) || r.bus != STORAGE_BUS_IDE) continue;
    // Copies STORAGE_TEXT bytes, so the caller's buffer must hold that many; only the first IDE
    // optical drive is reported.
    if (path) std::memcpy(path, r.device_path, STORAGE_TEXT);
    return 1;
  }
  return 0;
}

int get_cdrom_scsi_address(char* text, size_t size) {
  api_lock lock(s_api);
  // Empties the text first, so a caller gets "" when there is no IDE drive.
  copy_text(text, size, "");
  for (int i = 0; i < s_ndev && i < MAX_STORAGE_DEVICE; ++i) {
    const s_device_info& r = s_devinfo[i];
    if (!is_drive(r) || r.bus != STORAGE_BUS_IDE) continue;
    copy_text(text, size, scsi_address(r).c_str());
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------- actions

int attach_storage(const uint8_t* guid, char* mount_point) {
  api_lock lock(s_api);
  const int i = find(guid);
  if (i < 0) return -1;
  s_device_info& r = s_devinfo[i];
  int rc;
  // An already-mounted record is reported as 1 and not mounted again; its first mount point is
  // copied out in every case.
  if (mounted(r)) {
    TRACE("already mounted : %s\n", r.mount_point[0]);
    rc = 1;
  } else {
    const device_id id(guid);
    rc = mount_device(id.words, &r) == 0 ? 0 : -1;
    if (rc < 0) TRACE("error : mount %s\n", r.device_path);
  }
  if (mount_point) std::memcpy(mount_point, r.mount_point[0], STORAGE_TEXT);
  return rc;
}

int detach_storage(const uint8_t* guid) {
  api_lock lock(s_api);
  const int i = find(guid);
  if (i < 0) return -1;
  const device_id id(guid);
  const int rc = umount_device(id.words);
  // The record is reloaded after the unmount whatever the result, so the mount point and sizes
  // reflect the new state.
  get_device_record(id.words, &s_devinfo[i]);
  return rc;
}

int dvd_write(const uint8_t* guid, int append, int eject) {
  s_device_info r;
  {
    api_lock lock(s_api);
    const int i = find(guid);
    if (i < 0) return -1;
    // The record is copied under the lock, so the long burn runs without holding the mutex.
    r = s_devinfo[i];
  }
  // "-M" appends a session to the disc and "-Z" starts a new one.
  const plat_argv cmd = image_options({"growisofs", append ? "-M" : "-Z", r.device_path});
  TRACE("%s\n", plat_argv_text(cmd).c_str());
  const int status = plat_run(cmd);
  TRACE("growisofs ret : %d\n", status);
  if (eject && plat_run({"cdrecord", "-eject", scsi_address(r)}) != 0) TRACE("cdrecord -eject failed\n");
  // The eject result does not change the answer; only the burn status decides between 1 and -1.
  return status == 0 ? 1 : -1;
}

int cd_write(const uint8_t* guid) {
  s_device_info r;
  {
    api_lock lock(s_api);
    const int i = find(guid);
    if (i < 0) {
      TRACE2("No Device\n");
      return -1;
    }
    r = s_devinfo[i];
  }
  TRACE("device major = %d\n", static_cast<int>(r.bus));
  const plat_argv image = image_options({"mkisofs"});
  plat_argv burn{"cdrecord", "-v", "-tao", "-eject", "speed=4"};
  // Burn-free mode is requested only for drives on the IDE bus.
  if (r.bus == STORAGE_BUS_IDE) burn.push_back("driveropts=burnfree");
  burn.push_back(scsi_address(r));
  burn.push_back("-");
  TRACE("%s | %s\n", plat_argv_text(image).c_str(), plat_argv_text(burn).c_str());
  // The image tool's output is piped straight into cdrecord, which reads it from "-".
  const int status = plat_run_pipe(image, burn);
  // The shell's status: the exit status in the high byte.
  return status < 0 ? -1 : status << 8;
}

// Ejects the first IDE optical drive; the record is copied under the lock and cdrecord runs after
// it is released.
void open_cdrom() {
  s_device_info r;
  {
    api_lock lock(s_api);
    int found = -1;
    for (int i = 0; i < s_ndev && i < MAX_STORAGE_DEVICE && found < 0; ++i)
      if (is_drive(s_devinfo[i]) && s_devinfo[i].bus == STORAGE_BUS_IDE) found = i;
    if (found < 0) {
      TRACE2("error: can not find CDROM\n");
      return;
    }
    r = s_devinfo[found];
  }
  std::printf("cdrom %s class %d bus %d\n", r.device_path, static_cast<int>(r.device_class), static_cast<int>(r.bus));
  std::printf("cdrom host %d channel %d id %d\n", static_cast<int>(r.scsi_host), static_cast<int>(r.scsi_channel),
              static_cast<int>(r.scsi_id));
  if (plat_run({"cdrecord", "-eject", scsi_address(r)}) != 0) TRACE2("cdrecord -eject failed\n");
}

int format_storage(const uint8_t* guid) {
  api_lock lock(s_api);
  if (!guid) return -1;
  const device_id id(guid);
  int rc = -1;
  // Every record with this id is handled; the first failure returns -1, and with no match rc stays
  // -1.
  for (int i = 0; i < s_ndev && i < MAX_STORAGE_DEVICE; ++i) {
    s_device_info& r = s_devinfo[i];
    if (std::memcmp(r.guid, guid, sizeof r.guid) != 0) continue;
    int kind = -1;
    if (r.device_class == DEVICE_CLASS_DISK) {
      kind = kind_of(r);
      if (kind < 0) {
        TRACE2("strange device..\n");
        return -1;
      }
    } else if (is_drive(r)) {
      // CD-RW makes a CD and other rewritable media a DVD; write-once media keeps kind -1 and the
      // record is skipped.
      if (r.media_code == MEDIA_CD_RW)
        kind = STORAGE_KIND_CD;
      else if (rewritable_disc(r.media_code))
        kind = STORAGE_KIND_DVD;
    }
    // The index of the last partition, or 0 when the count is out of range, used only for the
    // trace.
    const int last = r.partition_count > 0 && r.partition_count <= MAX_PARTITION ? r.partition_count - 1 : 0;
    std::printf("main  %d %s %d %d %s %d/%d p %d %x %x %x\n", i, r.device_path, static_cast<int>(r.bus),
                static_cast<int>(r.device_class), r.model, r.free_size_in_mega[last], r.total_size_in_mega[last],
                r.partition_count, r.guid[0], r.guid[1], r.guid[2]);
    if (kind == STORAGE_KIND_CD || kind == STORAGE_KIND_DVD) {
      rc = erase_device(id.words);
    } else if (kind == STORAGE_KIND_USB_HDD || kind == STORAGE_KIND_USB_MEM) {
      // A USB disk or memory is rewritten as one FAT32 partition with the media label; a size of
      // -1 gives it the whole device.
      r.file_system[0] = STORAGE_FS_FAT32;
      r.partition_count = 1;
      std::memset(r.label_name[0], 0, STORAGE_TEXT);
      std::snprintf(r.label_name[0], STORAGE_TEXT, "%s", STORAGE_MEDIA_LABEL);
      r.total_size_in_mega[0] = -1;
      rc = format_device(id.words, &r);
      std::printf("**************main  %d %s %d %d %s %d/%d p %d %x %x %x\n", i, r.device_path, static_cast<int>(r.bus),
                  static_cast<int>(r.device_class), r.model, r.free_size_in_mega[0], r.total_size_in_mega[0],
                  r.partition_count, r.guid[0], r.guid[1], r.guid[2]);
    } else {
      continue;  // nothing this call can do with it
    }
    if (rc == -1) return -1;
  }
  return rc;
}

int setup_rechdd_dir(const s_device_info* record, const char* root, int usage) {
  (void)record;
  if (!root) return -1;
  // Usage codes outside INTER..EXTER are written as UNDEF_USAGE; the record argument is not used.
  const char* text = usage >= INTER_USAGE && usage <= EXTER_USAGE ? kUsageText[usage] : kUsageText[UNDEF_USAGE];
  const std::string usage_path = std::string(root) + "/USAGE";
  TRACE("fopen %s\n", usage_path.c_str());
  plat_file f(plat_fopen(usage_path.c_str(), "w"));
  if (!f) {
    TRACE("error fopen %s\n", usage_path.c_str());
    return -1;
  }
  // Both the write and the flush must succeed, and the close is checked as well, before the usage
  // counts as written.
  const bool written = std::fprintf(f.get(), "%s\n", text) > 0 && std::fflush(f.get()) == 0;
  TRACE("%s==>%s\n", usage_path.c_str(), text);
  if (f.close() != 0 || !written) {
    TRACE("error fopen %s\n", usage_path.c_str());
    return -1;
  }

  struct statfs st;
  if (plat_statfs(root, &st) != 0) {
    TRACE("error statfs(%s)\n", root);
    return -1;
  }
  const int64_t avail = static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_bsize);
  TRACE("  hdd_size :%" PRId64 "-%" PRId64 "\n", avail, avail >> 10);
  // The size stored in HDDSIZE is the filesystem's available bytes, trimmed by
  // storage_usable_size.
  const int64_t size = storage_usable_size(avail);
  TRACE("=%" PRId64 "\n", size);

  const std::string size_path = std::string(root) + "/HDDSIZE";
  f.reset(plat_fopen(size_path.c_str(), "w"));
  TRACE("fopen(%s,w)=%p\n", size_path.c_str(), static_cast<void*>(f.get()));
  if (!f) {
    TRACE("error fopen(%s)\n", size_path.c_str());
    return -1;
  }
  TRACE("DISK Size(%s) = %" PRId64 "\n", size_path.c_str(), size);
  const bool ok = std::fprintf(f.get(), "%" PRId64 "\n", size) > 0 && std::fflush(f.get()) == 0;
  if (f.close() != 0 || !ok) {
    TRACE("error fopen(%s)\n", size_path.c_str());
    return -1;
  }
  return 0;
}

int prepare_rechdd(const uint8_t* guid, int usage) {
  api_lock lock(s_api);
  const int i = find(guid);
  if (i < 0) return -1;
  s_device_info& r = s_devinfo[i];
  const device_id id(guid);
  // Unmounts first, since the partitions are rewritten.
  detach_storage(guid);

  // The recording layout: ext3 partitions of 1400 MB, 200 MB and the rest.
  r.partition_count = 3;
  for (int p = 0; p < 3; ++p) {
    r.file_system[p] = STORAGE_FS_EXT3;
    // Three ext3 partitions sized from kRecordingMb. Each step that follows (format, relabel,
    // mount) returns -1 on failure, leaving the later ones undone.
    r.total_size_in_mega[p] = kRecordingMb[p];
  }
  if (format_device(id.words, &r) != 0) {
    TRACE("error : format %s\n", r.device_path);
    return -1;
  }
  for (int p = 0; p < r.partition_count && p < MAX_PARTITION; ++p) {
    std::memset(r.label_name[p], 0, STORAGE_TEXT);
    std::snprintf(r.label_name[p], STORAGE_TEXT, "%s", STORAGE_MEDIA_LABEL);
  }
  if (relabel_device(id.words, &r) != 0) {
    TRACE("error : relabel %s\n", r.device_path);
    return -1;
  }
  if (mount_device(id.words, &r) != 0) {
    TRACE("error : mount %s\n", r.device_path);
    return -1;
  }
  // The USAGE and HDDSIZE files go on the third partition; the folders below go on the first.
  if (setup_rechdd_dir(&r, r.mount_point[2], usage) != 0) return -1;
  static const char* const kFolders[] = {"etc", "cdbackup", "bin"};
  for (const char* name : kFolders) {
    const std::string dir = std::string(r.mount_point[0]) + "/" + name;
    // An existing folder is accepted, so preparing an already laid-out disk does not fail here.
    if (plat_mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
      TRACE("error : mkdir %s\n", dir.c_str());
      return -1;
    }
  }
  return 0;
}
