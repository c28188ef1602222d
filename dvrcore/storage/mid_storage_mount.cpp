/*
 * Carries out the per-device operations of mid_storage_mount.h on the table record that
 * storage_table_find returns, holding the storage-operations mutex throughout. Mounting goes slot
 * by slot: mount_type picks the type, and mount_slot creates the /mnt directory. It then checks
 * the mount program's listing for the node and runs the mount program only when the node is not
 * listed. On failure it clears the slot's mount point, so umount_device later skips that slot.
 * Erasing builds a cdrecord or dvd+rw-format argument vector from the record's SCSI address or
 * device path. The label writers open the slot's node read-write, read the boot sector or super
 * block, check its signature, patch the label bytes and write the block back at the same offset.
 */
#include "mid_storage_mount.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "mid_storage_probe.h"
#include "mid_storage_trace.h"
#include "plat_clock.h"
#include "plat_cmd.h"
#include "plat_endian.h"
#include "plat_fs.h"

namespace {

// Mount type of a file-system code; null when the code is not mounted.
const char* mount_type(uint32_t code) {
  // Code 4 is folded into ext3 here. Codes 0 and 7, and any unlisted code, give null, which
  // mount_device turns into a skipped slot that counts neither as mounted nor as an error.
  switch (code) {
    case STORAGE_FS_FAT16:
    case STORAGE_FS_FAT32:
      return "vfat";
    case STORAGE_FS_EXT3:
    case STORAGE_FS_EXT3_ALT:
      return "ext3";
    case STORAGE_FS_DOVRIN:
      return "dovrin";
    case STORAGE_FS_ISO9660:
      return "iso9660";
    default:
      return nullptr;
  }
}

// Exit codes of the mount program.
struct mount_exit {
  int code;
  const char* trace;
};
// Looked up by exact value only: a status with several of these bits set, such as 33, matches no
// row and is traced in hex by trace_mount_exit.
const mount_exit kMountExits[] = {
    {1, "device_info: mount error incorrect invocation or permissions\n"},
    {2, "device_info: mount error system error (out of memory, cannot fork, no more loop devices)\n"},
    {4, "device_info: mount error internal mount bug or missing nfs support in mount\n"},
    {8, "device_info: mount error user interrupt\n"},
    {16, "device_info: mount error problems writing or locking /etc/mtab\n"},
    {32, "device_info: mount error mount failure\n"},
    {64, "device_info: mount error some mount succeeded\n"},
};
// On this status part of the request took effect, so mount_slot unmounts the point before it
// clears it, leaving nothing mounted behind an empty mount point.
constexpr int kMountSomeSucceeded = 64;

void trace_mount_exit(int status) {
  for (const mount_exit& e : kMountExits) {
    if (e.code == status) {
      std::printf("%s", e.trace);
      return;
    }
  }
  std::printf("device_info: mount error %x\n", static_cast<unsigned>(status));
}

// A partition's node: the device itself for a whole-device file system or a
// disc, else the partition's own node.
std::string partition_node(const s_device_info* info, int slot) {
  // strnlen bounds the copy, so even a path filling all 256 bytes without a terminating zero
  // yields at most 256 characters.
  std::string node(info->device_path, strnlen(info->device_path, STORAGE_TEXT));
  // A whole-device file system or an ISO 9660 disc is mounted from the device node itself
  // (/dev/sr0). Otherwise the Linux partition number is appended, e.g. slot 1 holding partition 3
  // of /dev/sda gives /dev/sda3.
  if (info->whole_device == WHOLE_DEVICE || info->file_system[slot] == STORAGE_FS_ISO9660) return node;
  return node + std::to_string(storage_partition_number(info, slot));
}

// The mount point under which a listing line of the mount program says the
// node is mounted ("<node> on <dir> type ..."); false when the line holds no " on ".
bool listed_mount_point(const std::string& line, char* out) {
  // Example: "/dev/sda1 on /mnt/sda1 type vfat (rw)" leaves rest = "/mnt/sda1 type vfat (rw)",
  // whose first blank is at 9, so the mount point read is "/mnt/sda1".
  size_t on = line.find(" on ");
  if (on == std::string::npos) return false;
  std::string rest = line.substr(on + 4);
  size_t blank = rest.find(' ');
  // Without a following blank only the first nine characters are taken.
  std::string dir = rest.substr(0, blank != std::string::npos ? blank : 9);
  // The %.255s precision keeps the copy inside the STORAGE_TEXT buffer with its terminating zero.
  std::snprintf(out, STORAGE_TEXT, "%.255s", dir.c_str());
  return true;
}

// Runs the mount program's listing and returns its first line that names the
// node (the "mount | grep <node>" check), or "".
std::string mount_listing_line(const std::string& node) {
  std::string listing;
  // A failed listing is only traced. Its empty or partial output then holds no matching line, and
  // the slot is mounted afresh.
  if (plat_run({"mount"}, &listing) != 0) TRACE_ERR("mount listing failed\n");
  // The one-second pause follows every listing, so each slot mount_device tries costs at least a
  // second.
  plat_sleep(1);
  size_t start = 0;
  while (start < listing.size()) {
    size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    // Lines are cut at 1024 characters, so the node is searched for only in that first part. The
    // first line containing the node anywhere is taken.
    std::string line = listing.substr(start, std::min<size_t>(end - start, 1024));
    if (line.find(node) != std::string::npos) return line;
    start = end + 1;
  }
  return std::string();
}

// Mounts one slot; true when it ends up mounted (by this call or already).
bool mount_slot(s_device_info* r, int i, const char* type) {
  // The /mnt path is written into the record before anything else, so every failure path below
  // must clear it again.
  storage_mount_point_of(r, i, r->mount_point[i]);
  // EEXIST is accepted, so a directory left by an earlier mount is reused.
  if (plat_mkdir(r->mount_point[i], 0755) != 0 && errno != EEXIST) {
    std::printf("device_info: mkdir error %x\n", static_cast<unsigned>(errno));
    std::perror("device_info");
    r->mount_point[i][0] = 0;
    return false;
  }
  const std::string node = partition_node(r, i);
  const std::string line = mount_listing_line(node);
  // When the node is already mounted, the record takes the listed directory as its mount point
  // instead of the /mnt name, so a later unmount targets where it really is.
  if (!line.empty() && listed_mount_point(line, r->mount_point[i])) {
    STO_GREEN("another mount [%s]", r->mount_point[i]);
    return true;
  }
  // Type, node and directory go as separate arguments, so a label or path is never split or
  // interpreted.
  const int status = plat_run({"mount", "-t", type, node, r->mount_point[i]});
  if (status == 0) return true;
  trace_mount_exit(status);
  if (status == kMountSomeSucceeded) plat_umount(r->mount_point[i]);
  r->mount_point[i][0] = 0;
  return false;
}

// Guards of mounting, unmounting and the capacity query: the table scanned,
// the id present and, when `null_trace` is given, the output record.  0, or
// -1 after the guard's trace.
int check_call(const uint32_t* guid, const s_device_info* out, const char* null_trace) {
  // The checks run in a fixed order: table scanned, then id, then the output record. `out` is
  // checked only when a trace is given, which umount_device does not give.
  if (!storage_table_initialised()) {
    std::printf("device_info: mount_device error not init\n");
    return -1;
  }
  if (!guid) {
    std::printf("device_info: guid is NULL\n");
    return -1;
  }
  if (null_trace && !out) {
    std::printf("%s", null_trace);
    return -1;
  }
  return 0;
}

// The table record of a device id, or null after the trace.
s_device_info* find_device(const uint32_t* guid, const char* not_found_fmt) {
  // not_found_fmt must take three %x conversions, one per id word.
  s_device_info* r = storage_table_find(guid);
  if (!r) std::printf(not_found_fmt, guid[0], guid[1], guid[2]);
  return r;
}

// Opens the node a label writer works on.
int open_label_node(const s_device_info* info, int index) {
  std::string node = partition_node(info, index);
  int fd = plat_open(node.c_str(), O_RDWR);
  if (fd < 0) TRACE_ERR("open error[0x%x]\n", static_cast<unsigned>(errno));
  return fd;
}

// Reads `n` bytes at `offset` of a label writer's node.  0 or -1 (traced).
int read_at(int fd, off_t offset, uint8_t* buf, size_t n) {
  // The seek result is compared with the offset itself, so a seek landing elsewhere also counts as
  // failure. A short read counts as failure too.
  if (plat_lseek(fd, offset, SEEK_SET) != offset) {
    TRACE_ERR("lseek error[0x%x]\n", static_cast<unsigned>(errno));
    return -1;
  }
  if (plat_read(fd, buf, n) != static_cast<ssize_t>(n)) {
    TRACE_ERR("read error[0x%x]\n", static_cast<unsigned>(errno));
    return -1;
  }
  return 0;
}

// Writes `n` bytes back at `offset` and closes the node.  0 or -1 (traced).
int write_back(plat_fd& fd, off_t offset, const uint8_t* buf, size_t n) {
  // The whole block goes back at the offset it was read from, replacing the sector unchanged
  // except for the label bytes.
  if (plat_lseek(fd.get(), offset, SEEK_SET) != offset) {
    TRACE_ERR("lseek error[0x%x]\n", static_cast<unsigned>(errno));
    return -1;
  }
  if (plat_write(fd.get(), buf, n) != static_cast<ssize_t>(n)) {
    TRACE_ERR("write error[0x%x]\n", static_cast<unsigned>(errno));
    return -1;
  }
  // The descriptor is released from plat_fd before closing, so the close is done exactly once,
  // here, and its result can be reported.
  if (plat_close(fd.release()) != 0) {
    TRACE_ERR("close error[0x%x]\n", static_cast<unsigned>(errno));
    return -1;
  }
  return 0;
}

// Bounds the index only to the four slot arrays; it is not compared with partition_count.
bool valid_index(const s_device_info* info, int index) { return info && index >= 0 && index < MAX_PARTITION; }

// Replaces a super block's label of `width` bytes at `label_at` (relative to
// the super block at `super_at`) after checking its magic.
int change_super_label(const s_device_info* info, int index, off_t super_at, size_t magic_at, uint16_t magic,
                       size_t label_at, size_t width, const char* fs_name) {
  // Reads the 1024-byte block at super_at, compares the little-endian 16-bit magic at magic_at,
  // then copies the label. For ext3 that is super_at 1024 with the label at 120, i.e. absolute
  // byte 1144 of the node.
  if (!valid_index(info, index)) return -1;
  plat_fd fd(open_label_node(info, index));
  if (!fd.ok()) return -1;
  uint8_t sb[1024];
  if (read_at(fd.get(), super_at, sb, sizeof sb) != 0) return -1;
  if (get_le16(sb + magic_at) != magic) {
    TRACE_ERR("this is not %s File system\n", fs_name);
    return -1;
  }
  STO_GREEN("labe change to %.*s from %.*s\n", static_cast<int>(width), info->label_name[index],
            static_cast<int>(width), reinterpret_cast<const char*>(sb + label_at));
  // Exactly `width` bytes are copied from label_name. A shorter label brings along whatever bytes
  // follow its end in the record (zeros after a probe's copy_label).
  std::memcpy(sb + label_at, info->label_name[index], width);
  return write_back(fd, super_at, sb, sizeof sb);
}

}  // namespace

// Uses the last three characters of the path, or the whole path when it is shorter. For example,
// /dev/sr0 slot 0 (partition 1) gives /mnt/sr01, and /dev/sdb slot 1 holding partition 3 gives
// /mnt/sdb3.
void storage_mount_point_of(const s_device_info* info, int slot, char* out) {
  const size_t len = strnlen(info->device_path, STORAGE_TEXT);
  const char* name = info->device_path + (len >= 3 ? len - 3 : 0);
  std::snprintf(out, STORAGE_TEXT, "/mnt/%s%d", name, storage_partition_number(info, slot));
}

// A record with partition_count outside 1..4 fails before anything is copied out. That covers a
// blank disc, whose count is 0.
int mount_device(const uint32_t* guid, s_device_info* pdevice) {
  std::lock_guard<std::recursive_mutex> lock(storage_ops_mutex());
  if (check_call(guid, pdevice, "device_info:  pdevice is NULL\n") != 0) return -1;
  std::printf("deivce_info: [0:%x][1:%x][2:%x]\n", guid[0], guid[1], guid[2]);
  s_device_info* r = find_device(guid, "deivce_info: not found [0:%x][1:%x][2:%x]\n");
  if (!r) return -1;
  if (r->partition_count <= 0 || r->partition_count > MAX_PARTITION) {
    std::printf("device_info: no partition at %s\n", r->device_path);
    return -1;
  }
  // An already mounted device is reported and copied as it stands; its slots are not checked
  // again.
  if (r->mounted) {
    for (int i = 0; i < r->partition_count; ++i) std::printf("device_info: already mount at %s\n", r->mount_point[i]);
    *pdevice = *r;
    return 1;
  }

  // Example: slot 0 FAT32 mounts and slot 1 has code 0, giving mounted 1 and errors 0, so the
  // result is 0. If slot 0 instead failed while slot 1 mounted, the result would be -1 with
  // `mounted` still 1.
  int errors = 0, mounted = 0;
  for (int i = 0; i < r->partition_count; ++i) {
    const char* type = mount_type(r->file_system[i]);
    if (!type) {
      if (r->file_system[i] == STORAGE_FS_NONE || r->file_system[i] == STORAGE_FS_REFUSED)
        std::printf("device_info: not support mount file system[%x] at %s\n", r->file_system[i], r->device_path);
      else
        std::printf("device_info: not define mount file systemp[%x] at %s\n", r->file_system[i], r->device_path);
      continue;
    }
    if (mount_slot(r, i, type))
      ++mounted;
    else
      ++errors;
  }
  // A device counts as mounted while anything of it is; one on which nothing
  // could be mounted is a failure even when no partition was refused.
  r->mounted = mounted > 0 ? 1 : 0;
  *pdevice = *r;
  return errors == 0 && mounted > 0 ? 0 : -1;
}

// A device not marked mounted returns 0 before its partition count is examined.
int umount_device(const uint32_t* guid) {
  std::lock_guard<std::recursive_mutex> lock(storage_ops_mutex());
  if (check_call(guid, nullptr, nullptr) != 0) return -1;
  s_device_info* r = find_device(guid, "device_info: umount not found device [0:%x][1:%x][2:%x]\n");
  if (!r) return -1;
  std::printf("device_info: umount found device %s\n", r->device_path);
  if (!r->mounted) {
    std::printf("device_info: umount %s is not mounted..\n", r->device_path);
    return 0;
  }
  if (r->partition_count <= 0 || r->partition_count > MAX_PARTITION) {
    std::printf("device_info: umount %s is no partition\n", r->device_path);
    return -1;
  }
  int errors = 0;
  // Slots with an empty mount point (never mounted, or failed) are skipped.
  for (int i = 0; i < r->partition_count; ++i) {
    if (r->mount_point[i][0] == 0) {
      STO_GREEN("%s%d is not mounted", r->device_path, i);
      continue;
    }
    // A successfully unmounted slot loses its mount point at once. A retry after a partial failure
    // therefore only retries the points that stayed busy, and `mounted` stays 1 until all are
    // gone.
    if (plat_umount(r->mount_point[i]) == 0) {
      STO_GREEN("%s is umount", r->mount_point[i]);
      r->mount_point[i][0] = 0;
    } else {
      std::printf("device_info: umount error(%x) %s %d\n", static_cast<unsigned>(errno), r->mount_point[i], i);
      std::perror("device_info");
      ++errors;
    }
  }
  if (errors) return -1;
  r->mounted = 0;
  return 0;
}

// get_media_info works on the table record itself, so the table is updated by the probe. The copy
// is made before rc is checked, so a caller also sees, for example, media_code MEDIA_NONE after a
// failed probe.
int get_device_capacity(const uint32_t* guid, s_device_info* pdevice) {
  std::lock_guard<std::recursive_mutex> lock(storage_ops_mutex());
  if (check_call(guid, pdevice, "device_info: pdevice is NULL\n") != 0) return -1;
  s_device_info* r = find_device(guid, "deivce_info: not found [0:%x][1:%x][2:%x]\n");
  if (!r) return -1;
  if (r->device_class != DEVICE_CLASS_CDROM && r->device_class != DEVICE_CLASS_DVD) {
    std::printf("device_info: get_device_capacity is only support CD-ROM or DVD (%x)\n", r->device_class);
    return -1;
  }
  const int rc = get_media_info(r);
  *pdevice = *r;
  if (rc != 0) {
    std::printf("device_info: get_device_capacity error (get_media_info)\n");
    return -1;
  }
  return 0;
}

// This entry point runs its own guards with TRACE_ERR instead of check_call, in the same order:
// table scanned, id given, device found.
int erase_device(const uint32_t* guid) {
  std::lock_guard<std::recursive_mutex> lock(storage_ops_mutex());
  if (!storage_table_initialised()) {
    TRACE_ERR("not init\n");
    return -1;
  }
  if (!guid) {
    TRACE_ERR("guid is NULL\n");
    return -1;
  }
  s_device_info* r = storage_table_find(guid);
  if (!r) {
    TRACE_ERR("not found device [0:%x][1:%x][2:%x]\n", guid[0], guid[1], guid[2]);
    return -1;
  }
  STO_GREEN("found device %s\n", r->device_path);
  if (r->device_class != DEVICE_CLASS_CDROM && r->device_class != DEVICE_CLASS_DVD) {
    TRACE_ERR("device[0x%x] is not CDROM or DVD", r->device_class);
    return -1;
  }
  // CD-RW is the only CD medium erased, by cdrecord. The five rewritable DVD kinds go to
  // dvd+rw-format, and every other medium, including none, is refused.
  const bool cd = r->media_code == MEDIA_CD_RW;
  const bool dvd = r->media_code == MEDIA_DVD_RAM || r->media_code == MEDIA_DVD_RW_RO ||
                   r->media_code == MEDIA_DVD_RW_SEQ || r->media_code == MEDIA_DVD_PLUS_RW ||
                   r->media_code == MEDIA_DVD_PLUS_RW_DL;
  if (!cd && !dvd) {
    TRACE_ERR("media[0x%x] is not support erase\n", r->media_code);
    return -1;
  }
  // Only a disc that get_media_info found written is erased: exactly one slot holding ISO 9660. A
  // blank disc has partition_count 0 and is refused.
  if (r->partition_count != 1 || r->file_system[0] != STORAGE_FS_ISO9660) {
    TRACE_ERR("device is blank or not iso9660 [%d,%d]\n", r->partition_count, r->file_system[0]);
    return -1;
  }
  // For example, scsi_host 1, channel 0, id 0 gives "dev=1,0,0".
  const std::string address =
      "dev=" + std::to_string(r->scsi_host) + "," + std::to_string(r->scsi_channel) + "," + std::to_string(r->scsi_id);
  const plat_argv fast = cd ? plat_argv{"cdrecord", "-blank=fast", address}
                            : plat_argv{"dvd+rw-format", "-force", std::string(r->device_path)};
  STO_GREEN("cmd1: %s \n", plat_argv_text(fast).c_str());
  // PATH is only traced alongside the command.
  const char* path = std::getenv("PATH");
  std::printf("PATH=%s\n", path ? path : "");
  const int status = plat_run(fast);
  if (status == 0) return 0;
  // A DVD gets no second attempt.
  if (dvd) {
    TRACE_ERR("device erase error[0x%x] in DVD\n", static_cast<unsigned>(status) << 8);
    return -1;
  }
  // A CD-RW whose fast blank failed waits a second and gets a full blank, whose result decides the
  // return value.
  plat_sleep(1);
  const plat_argv full{"cdrecord", "-blank=all", address};
  STO_GREEN("cmd2: %s \n", plat_argv_text(full).c_str());
  const int status2 = plat_run(full);
  if (status2 == 0) return 0;
  TRACE_ERR("device erase error[0x%x] in CDRW\n", static_cast<unsigned>(status2) << 8);
  return -1;
}

// Reads the 512-byte boot sector at byte 0. It accepts FAT16 when only the FAT16 position holds
// the marker byte, and FAT32 when only the FAT32 position does and the 16-bit total-sector field
// is zero. It then patches FAT_LABEL_WIDTH bytes at that kind's label offset and writes the sector
// back at 0.
int change_label_fat(const s_device_info* info, int index) {
  if (!valid_index(info, index)) return -1;
  plat_fd fd(open_label_node(info, index));
  if (!fd.ok()) return -1;
  uint8_t boot[512];
  if (read_at(fd.get(), 0, boot, sizeof boot) != 0) return -1;
  const bool fat16 = boot[FAT_FAT16_SIGNATURE] == 0x29 && boot[FAT_FAT32_SIGNATURE] != 0x29;
  const bool fat32 = boot[FAT_FAT16_SIGNATURE] != 0x29 && boot[FAT_FAT32_SIGNATURE] == 0x29 &&
                     boot[FAT_TOTAL_SECTORS16] == 0 && boot[FAT_TOTAL_SECTORS16 + 1] == 0;
  if (!fat16 && !fat32) {
    TRACE_ERR("this is not FAT File system\n");
    return -1;
  }
  // The label's first 11 bytes as they stand: a shorter label keeps its
  // terminating zero in the field, which the label checks read back.
  std::memcpy(boot + (fat16 ? FAT16_LABEL : FAT32_LABEL), info->label_name[index], FAT_LABEL_WIDTH);
  return write_back(fd, 0, boot, sizeof boot);
}

// The ext super block is checked for its magic, and its label is replaced at the ext offsets.
int change_label_ext(const s_device_info* info, int index) {
  return change_super_label(info, index, EXT_SUPER_BLOCK, EXT_MAGIC, EXT_MAGIC_VALUE, EXT_LABEL, EXT_LABEL_WIDTH,
                            "ext");
}

// The dovrin super block is checked the same way, with its own offsets, magic and label width.
int change_label_dovrin(const s_device_info* info, int index) {
  return change_super_label(info, index, DOVRIN_SUPER_BLOCK, DOVRIN_MAGIC, DOVRIN_MAGIC_VALUE, DOVRIN_LABEL,
                            DOVRIN_LABEL_WIDTH, "dovrin");
}
