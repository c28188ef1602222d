/*
 * Rewrites a disk's partition table and makes its file systems, relabels its partitions, or
 * repairs a table over file systems already on the disk. format_device and relabel_device both
 * pass through change_state_device, which takes the recursive storage-operations mutex, checks the
 * request against the device's table record and copies the record's node into the request.
 * Formatting unmounts, reads sector 0, lays out new entries with calulate_partition, makes the
 * kernel re-read the table with partition_sync and runs one mkfs per slot. partition_repare
 * rewrites the table with up to two boundary layouts until partition_check finds every slot's file
 * system. Each successful path reads the device back into its table record and copies that record
 * to the caller.
 */
#include "mid_storage_format.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>

#include "devif_blk.h"
#include "mid_storage_mount.h"
#include "mid_storage_probe.h"
#include "mid_storage_trace.h"
#include "plat_clock.h"
#include "plat_cmd.h"
#include "plat_endian.h"
#include "plat_fs.h"

namespace {

constexpr int kSectorBytes = 512;
constexpr int kFatLabelMax = 11;
constexpr int kExtLabelMax = 16;
constexpr int32_t kSmallDiskMb = 20480;  // up to this size FAT clusters are 8 sectors, above 128
constexpr uint8_t kTypeFat16 = 0x06;
constexpr uint8_t kTypeFat32 = 0x0C;  // FAT32 with LBA
constexpr uint8_t kTypeLinux = 0x83;
constexpr uint32_t kChsCylinders = 1024;  // cylinders a CHS address can name

bool is_fat(uint32_t code) { return code == STORAGE_FS_FAT16 || code == STORAGE_FS_FAT32; }
bool is_ext(uint32_t code) { return code == STORAGE_FS_EXT3 || code == STORAGE_FS_EXT3_ALT; }

// Guards shared by the format and the repair: the table, the arguments, the
// partition count, the device.  The table record, or null after the trace.
s_device_info* guarded_device(const uint32_t* guid, const s_device_info* pinfo) {
  if (!storage_table_initialised()) {
    TRACE_ERR("not init\n");
    return nullptr;
  }
  if (!guid) {
    TRACE_ERR("guid is NULL\n");
    return nullptr;
  }
  if (!pinfo) {
    TRACE_ERR("pinfo is NULL\n");
    return nullptr;
  }
  if (pinfo->partition_count < 1 || pinfo->partition_count > MAX_PARTITION) {
    TRACE_ERR("partion number(%d) is wrong it must range of [1..4]\n", pinfo->partition_count);
    return nullptr;
  }
  s_device_info* r = storage_table_find(guid);
  if (!r) {
    TRACE_ERR("not found device [0:%x][1:%x][2:%x]\n", guid[0], guid[1], guid[2]);
    return nullptr;
  }
  STO_GREEN("found device %s\n", r->device_path);
  return r;
}

// The whole device's size in MB, as the table record holds it.
int32_t whole_size(const s_device_info* r) {
  // The record keeps the whole device's size in the slot after its last partition: with two
  // partitions it is total_size_in_mega[2]. A count out of range gives 0, and check_request then
  // rejects every sized slot.
  const int n = r->partition_count;
  return n >= 0 && n <= MAX_PARTITION ? r->total_size_in_mega[n] : 0;
}

// Checks a layout request against the device.  0 or -1.
int check_request(const s_device_info* r, const s_device_info* req) {
  const int32_t whole = whole_size(r);
  int64_t sum = 0;
  for (int i = 0; i < req->partition_count; ++i) {
    const uint32_t code = req->file_system[i];
    const size_t label = strnlen(req->label_name[i], STORAGE_TEXT);
    if (is_fat(code)) {
      // A label over the limit is only traced; the request still passes.
      if (label > kFatLabelMax)
        TRACE_ERR("label_name(%.*s) is big than %d fat\n", STORAGE_TEXT, req->label_name[i], kFatLabelMax);
    } else if (is_ext(code) || code == STORAGE_FS_DOVRIN) {
      if (label > kExtLabelMax)
        TRACE_ERR("label_name(%.*s) is big than %d ext\n", STORAGE_TEXT, req->label_name[i], kExtLabelMax);
    } else {
      TRACE_ERR("filesystem[0x%x] is not support \n", code);
      return -1;
    }
    const int32_t size = req->total_size_in_mega[i];
    // Only the last slot may ask for the rest of the device with -1, and that -1 enters the sum.
    const bool rest = size == -1 && i == req->partition_count - 1;
    if (!rest && (size < 1 || size > whole)) {
      TRACE_ERR("patitioan size(%d MB) is less than 0 or big than %d MB(Total Size)\n", size, whole);
      return -1;
    }
    sum += size;
  }
  // A mismatch is only traced: for 1400, 200 and -1 on a 100000 MB disk the sum is 1599 and the
  // request still passes.
  if (sum != whole)
    STO_GREEN("sum of partition size(%d MB) is not equal total size(%d MB)\n", static_cast<int>(sum), whole);
  return 0;
}

// The request takes the device's node facts from the table.
void take_node(s_device_info* req, const s_device_info* r) {
  std::memcpy(req->device_path, r->device_path, sizeof req->device_path);
  req->whole_device = r->whole_device;
}

// Unmounts every partition of the device before its table is rewritten: the
// device's own mounts (so the table record stays true), then whatever else
// has a partition node of it mounted.  A failed unmount is only traced: a
// busy file system makes the partition re-read and mkfs fail later.
void unmount_for_format(const uint32_t* guid, const s_device_info* r) {
  if (r->mounted) umount_device(guid);
  const std::string path(r->device_path, strnlen(r->device_path, STORAGE_TEXT));
  // A medium without a table has its file system on the bare node, so only that node is unmounted.
  if (r->whole_device == WHOLE_DEVICE) {
    if (plat_run({"umount", path}) != 0) TRACE_ERR("umount %s failed\n", path.c_str());
    return;
  }
  // Partition nodes are the device path plus 1 to MAX_PARTITION ("/dev/sda" gives "/dev/sda1"); a
  // node that does not exist is skipped.
  for (int n = 1; n <= MAX_PARTITION; ++n) {
    const std::string node = path + std::to_string(n);
    if (plat_access(node.c_str(), F_OK) == 0 && plat_run({"umount", node}) != 0)
      TRACE_ERR("umount %s failed\n", node.c_str());
  }
}

// Opens the device read-write and asks its size and geometry.  The
// descriptor, or -1 after the trace.
int open_device(const s_device_info* r, uint32_t* total, storage_geometry* geo) {
  plat_fd fd(plat_open(r->device_path, O_RDWR));
  if (!fd.ok()) {
    TRACE_ERR("open error(0x%x)\n", static_cast<unsigned>(errno));
    return -1;
  }
  unsigned long sectors = 0;
  // BLKGETSIZE counts 512-byte sectors.
  if (plat_ioctl(fd.get(), BLKGETSIZE, &sectors) < 0) {
    TRACE_ERR("ioctl BLKETSIZE error(0x%x)\n", static_cast<unsigned>(errno));
    return -1;
  }
  // A master boot record addresses 32-bit sector numbers.
  *total = sectors > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sectors);
  std::printf("sector_number %ld\n", static_cast<long>(*total));
  plat_hd_big_geometry big;
  std::memset(&big, 0, sizeof big);
  // When the large geometry call fails, the cylinder count comes from the size: 312581808 sectors
  // at 255 heads and 63 sectors make 16065 per cylinder and 19457 cylinders; zero heads or sectors
  // give the sector count itself.
  if (plat_ioctl(fd.get(), HDIO_GETGEO_BIG, &big) == 0) {
    *geo = {big.heads, big.sectors, big.cylinders, static_cast<uint32_t>(big.start)};
  } else {
    plat_hd_geometry small;
    std::memset(&small, 0, sizeof small);
    if (plat_ioctl(fd.get(), HDIO_GETGEO, &small) < 0) {
      TRACE_ERR("ioctl HDIO_GET_GERO error(0x%x)\n", static_cast<unsigned>(errno));
      return -1;
    }
    const uint32_t per_cylinder = static_cast<uint32_t>(small.heads) * small.sectors;
    *geo = {small.heads, small.sectors, per_cylinder ? *total / per_cylinder : *total,
            static_cast<uint32_t>(small.start)};
  }
  std::printf("head %d\nsector %d\ncylunder %d start%ld\n", geo->heads, geo->sectors, static_cast<int>(geo->cylinders),
              static_cast<long>(geo->start));
  // The caller owns the returned descriptor.
  return fd.release();
}

int read_sector0(int fd, uint8_t* sector) {
  // A short read counts as a failure, as a table needs all 512 bytes.
  if (plat_lseek(fd, 0, SEEK_SET) != 0 || plat_read(fd, sector, kSectorBytes) != kSectorBytes) {
    TRACE_ERR("read error(0x%x)\n", static_cast<unsigned>(errno));
    return -1;
  }
  return 0;
}

// Writes the table sector, unless the medium has no table.  0 or -1.
int write_sector0(int fd, const s_device_info* r, const uint8_t* sector) {
  // Nothing is written for a medium without a table; make_file_system then formats the bare node.
  if (r->whole_device == WHOLE_DEVICE) {
    STO_GREEN("this flash is no partition because china model or old backup%c", '\n');
    return 0;
  }
  if (plat_lseek(fd, 0, SEEK_SET) != 0 || plat_write(fd, sector, kSectorBytes) != kSectorBytes) {
    TRACE_ERR("write error(0x%x)\n", static_cast<unsigned>(errno));
    return -1;
  }
  return 0;
}

void trace_old_entries(const uint8_t* sector) {
  for (int i = 0; i < MAX_PARTITION; ++i) {
    const uint8_t* e = sector + MBR_TABLE + MBR_ENTRY_SIZE * i;
    std::printf(
        "[%d] bootid %x beghead %d begsect %d begcyl %d systid %x endhead %d endsect %d endcyl %d relsect %u "
        "numsect %u\n",
        i, e[MBR_BOOT_ID], e[MBR_BEGIN_CHS], e[MBR_BEGIN_CHS + 1], e[MBR_BEGIN_CHS + 2], e[MBR_SYSTEM_ID],
        e[MBR_END_CHS], e[MBR_END_CHS + 1], e[MBR_END_CHS + 2], get_le32(e + MBR_REL_SECTOR),
        get_le32(e + MBR_NUM_SECTORS));
  }
}

// Head, sector and cylinder bytes of a sector number.  FAT32 partitions name
// sectors past cylinder 1023 by the last CHS address; the others keep the low
// ten bits of the cylinder.
void put_chs(uint8_t* p, uint32_t sector, const storage_geometry& g, bool fat32) {
  const uint32_t heads = g.heads ? g.heads : 1, track = g.sectors ? g.sectors : 1;
  const uint32_t per_cylinder = heads * track;
  // With 255 heads and 63 sectors, a FAT32 sector past cylinder 1023 becomes 16450559, which gives
  // head 254, sector byte 255 (sector 63 with cylinder bits 3) and cylinder byte 255.
  if (fat32 && sector / per_cylinder >= kChsCylinders) sector = per_cylinder * kChsCylinders - 1;
  const uint32_t cylinder = sector / per_cylinder;
  p[0] = static_cast<uint8_t>((sector / track) % heads);
  // The sector is 1-based in bits 0 to 5; bits 8 and 9 of the cylinder go to bits 6 and 7.
  p[1] = static_cast<uint8_t>(((sector % track) + 1) | ((cylinder >> 8) & 3) << 6);
  p[2] = static_cast<uint8_t>(cylinder & 0xFF);
}

uint8_t type_byte(uint32_t code) {
  if (code == STORAGE_FS_FAT16) return kTypeFat16;
  if (code == STORAGE_FS_FAT32) return kTypeFat32;
  // ext3 and dovrin slots are both marked as Linux partitions.
  return kTypeLinux;
}

// Runs the mkfs program of slot i.  0 or its exit status.
int make_file_system(const s_device_info* req, int i, int cluster) {
  const std::string path(req->device_path, strnlen(req->device_path, STORAGE_TEXT));
  // Slot i is node i+1: "/dev/sda" slot 0 is "/dev/sda1".
  const std::string node = path + std::to_string(i + 1);
  const std::string label(req->label_name[i], strnlen(req->label_name[i], STORAGE_TEXT));
  const bool whole = req->whole_device == WHOLE_DEVICE;
  const std::string sectors = std::to_string(cluster);
  plat_argv argv;
  switch (req->file_system[i]) {
    case STORAGE_FS_FAT16:
      // A medium without a table gets the file system on the bare node, with -I added for
      // mkfs.vfat.
      argv = {"mkfs.vfat", whole ? path : node, "-n", label, "-s", sectors};
      if (whole) argv.push_back("-I");
      break;
    case STORAGE_FS_FAT32:
      argv = {"mkfs.vfat", whole ? path : node, "-n", label, "-F", "32", "-s", sectors};
      if (whole) argv.push_back("-I");
      break;
    case STORAGE_FS_DOVRIN:
      // The first slot and the later slots get different mkfs.dovrin options; ext3 likewise gives
      // later slots 4096-byte blocks and the largefile4 type.
      if (i == 0)
        argv = {"mkfs.dovrin", node, "-d", "1024", "-e", "8k", "-s", "-l", label};
      else
        argv = {"mkfs.dovrin", node, "-c", "-s", "-l", label};
      break;
    default:  // ext3
      if (i == 0)
        argv = {"mkfs.ext3", node, "-F", "-L", label};
      else
        argv = {"mkfs.ext3", node, "-b", "4096", "-T", "largefile4", "-F", "-L", label};
      break;
  }
  STO_GREEN("%s\n", plat_argv_text(argv).c_str());
  return plat_run(argv);
}

// Reads the device back into its table record and hands it to the caller.
void read_back(s_device_info* r, s_device_info* pinfo, bool unmounted) {
  // get_partition fills the record from the device again; the caller gets that fresh copy, not its
  // request.
  get_partition(r);
  // After a format the device was unmounted, so the stale mount state is cleared.
  if (unmounted) {
    r->mounted = 0;
    std::memset(r->mount_point, 0, sizeof r->mount_point);
  }
  *pinfo = *r;
  storage_set_scanned(r->bus);
}

int relabel(s_device_info* r, s_device_info* pinfo) {
  int rc = 0;
  for (int i = 0; i < pinfo->partition_count; ++i) {
    const uint32_t code = pinfo->file_system[i];
    // FAT and dovrin slots have their own label writers; every other code goes to the ext writer.
    int done = is_fat(code)                ? change_label_fat(pinfo, i)
               : code == STORAGE_FS_DOVRIN ? change_label_dovrin(pinfo, i)
                                           : change_label_ext(pinfo, i);
    // A failed slot marks the result -1, but the later slots are still relabelled and the record
    // read back.
    if (done != 0) rc = -1;
  }
  read_back(r, pinfo, false);
  return rc;
}

int format(const uint32_t* guid, s_device_info* r, s_device_info* pinfo) {
  unmount_for_format(guid, r);
  uint32_t total = 0;
  storage_geometry geo{};
  plat_fd fd(open_device(r, &total, &geo));
  if (!fd.ok()) return -1;
  uint8_t sector[kSectorBytes];
  if (read_sector0(fd.get(), sector) != 0) return -1;
  trace_old_entries(sector);
  // The boot code and the disk signature stay.
  std::memset(sector + MBR_TABLE, 0, MBR_ENTRY_SIZE * MAX_PARTITION);
  // Shift 0 keeps the computed boundaries as they are; only partition_repare tries shift 1.
  calulate_partition(sector, pinfo, geo, total, 0);
  if (write_sector0(fd.get(), r, sector) != 0) return -1;
  // partition_sync's result is not checked: a failed re-read shows up as a failing mkfs.
  partition_sync(fd.get());
  plat_close(fd.release());
  plat_sleep(2);
  std::printf("system sync wait please %d\n", 1);

  // Clusters are 8 sectors (4 KiB) up to 20480 MB and 128 sectors (64 KiB) above, judged by the
  // device's size as the table record holds it.
  const int cluster = whole_size(r) <= kSmallDiskMb ? 8 : 128;
  std::printf("s_device_info[%d].total_size_in_mega[%d] : %d\n", storage_table_slot(r), r->partition_count,
              whole_size(r));
  for (int i = 0; i < pinfo->partition_count; ++i) {
    // The first failing mkfs stops the format; slots already made stay, and the table record is
    // not read back.
    if (make_file_system(pinfo, i, cluster) != 0) {
      TRACE_ERR("mkfs error\n");
      return -1;
    }
  }
  read_back(r, pinfo, true);
  return 0;
}

}  // namespace

int calulate_partition(uint8_t* sector, const s_device_info* pinfo, const storage_geometry& g, uint32_t total,
                       int shift) {
  // Boundaries fall on cylinders; with zero heads or sectors a cylinder counts as one sector.
  const uint32_t heads_times_track = static_cast<uint32_t>(g.heads) * g.sectors;
  const uint32_t per_cylinder = heads_times_track ? heads_times_track : 1;
  const float sectors_f = static_cast<float>(total);
  int64_t previous_end = 0;
  for (int i = 0; i < pinfo->partition_count && i < MAX_PARTITION; ++i) {
    const int64_t start = i == 0 ? 1 : previous_end + 1;
    if (i > 0 && previous_end < 1) TRACE_ERR("pre_cylnder is %d\n", static_cast<int>(previous_end));
    int64_t end;
    const int32_t size = pinfo->total_size_in_mega[i];
    if (size == -1) {
      STO_GREEN("%d parti!\n", i);
      // A rest slot ends at the last whole cylinder: 16065 x 19457 - 1 = sector 312576704 in the
      // example.
      end = g.cylinders;
    } else {
      // Single precision, as every layout the recorder ever wrote was made.
      const float ratio = static_cast<float>(size) * 2048.0f / sectors_f;
      const float cylinders = static_cast<float>(g.cylinders) * ratio;
      end = start + static_cast<int64_t>(cylinders);
    }
    // Shift 1 moves the first boundary one cylinder later: slot 0 grows by a cylinder and slot 1,
    // keeping its end, shrinks by one.
    if (shift && i == 0) end += 1;
    if (shift && i == 1) end -= 1;
    previous_end = end;

    int64_t first = static_cast<int64_t>(per_cylinder) * (start - 1);
    int64_t last = static_cast<int64_t>(per_cylinder) * end - 1;
    // Sector 0 holds the table itself, so the first slot starts at sector 1; a first FAT32 slot
    // starts at the second track (sector 63 at 63 sectors a track).
    if (first == 0) first = 1;
    if (i == 0 && pinfo->file_system[0] == STORAGE_FS_FAT32 && g.sectors) first = g.sectors;
    // A partition reaching past the device ends with the device.
    if (total > 0 && last > static_cast<int64_t>(total) - 1) last = static_cast<int64_t>(total) - 1;
    uint8_t* e = sector + MBR_TABLE + MBR_ENTRY_SIZE * i;
    std::memset(e, 0, MBR_ENTRY_SIZE);
    // A slot starting past the end stays an empty entry; later slots still start after its
    // computed end.
    if (last < first) {
      TRACE_ERR("partition %d lies beyond the device (%lld sectors)\n", i + 1, static_cast<long long>(total));
      continue;
    }
    const bool fat32 = pinfo->file_system[i] == STORAGE_FS_FAT32;
    e[MBR_BOOT_ID] = 0;
    put_le32(e + MBR_REL_SECTOR, static_cast<uint32_t>(first));
    put_le32(e + MBR_NUM_SECTORS, static_cast<uint32_t>(last - first + 1));
    put_chs(e + MBR_BEGIN_CHS, static_cast<uint32_t>(first), g, fat32);
    put_chs(e + MBR_END_CHS, static_cast<uint32_t>(last), g, fat32);
    e[MBR_SYSTEM_ID] = type_byte(pinfo->file_system[i]);
  }
  // The 0x55 0xAA mark is set on every call, whatever the entries hold.
  sector[MBR_SIGNATURE] = 0x55;
  sector[MBR_SIGNATURE + 1] = 0xAA;
  return 0;
}

int partition_sync(int fd) {
  std::printf("system sync wait please %d\n", 0);
  plat_sync();
  plat_sleep(2);
  // A failure of the first re-read is traced and returns 0 with no second try; only a failure of
  // the second re-read gives -1.
  if (plat_ioctl(fd, BLKRRPART) != 0) {
    TRACE_ERR("re-read partition error(0x%x0)\n", static_cast<unsigned>(errno));
    std::perror("mid_storage");
    return 0;
  }
  plat_sync();
  plat_sleep(2);
  if (plat_ioctl(fd, BLKRRPART) != 0) {
    TRACE_ERR("re-read partition error(0x%x0)\n", static_cast<unsigned>(errno));
    std::perror("mid_storage");
    return -1;
  }
  return 0;
}

int partition_check(const s_device_info* info) {
  if (!info || info->partition_count < 0 || info->partition_count > MAX_PARTITION) return -1;
  // Each check gets a copy whose partition_count is i+1 for slot i.
  s_device_info probe = *info;
  int found = 0;
  for (int i = 0; i < info->partition_count; ++i) {
    probe.partition_count = i + 1;
    const uint32_t code = info->file_system[i];
    if (code == STORAGE_FS_EXT3) {
      if (is_ext3_file_system(&probe, 0) == 0)
        ++found;
      else
        TRACE_ERR("%d partition is not ext3\n", i);
    } else if (code == STORAGE_FS_DOVRIN) {
      if (is_dovrin_file_system(&probe, 0) == 0)
        ++found;
      else
        TRACE_ERR("%d partition is not dovrin\n", i);
    } else {
      // Slots of other file systems are never counted, so any such slot makes the result -1; a
      // count of 0 gives 0.
      STO_GREEN("not support file_system [0x%x] at %d partition\n", code, i);
    }
  }
  return found == info->partition_count ? 0 : -1;
}

int change_state_device(const uint32_t* guid, s_device_info* pinfo, int format_flag) {
  std::lock_guard<std::recursive_mutex> lock(storage_ops_mutex());
  s_device_info* r = guarded_device(guid, pinfo);
  if (!r) return -1;
  if (check_request(r, pinfo) != 0) return -1;
  take_node(pinfo, r);
  // The label writers address the partitions the table knows.
  std::memcpy(pinfo->partition_number, r->partition_number, sizeof pinfo->partition_number);
  // A zero format_flag only relabels, leaving the table and the data as they are.
  if (!format_flag) return relabel(r, pinfo);
  return format(guid, r, pinfo);
}

int format_device(const uint32_t* guid, s_device_info* pinfo) { return change_state_device(guid, pinfo, 1); }

int relabel_device(const uint32_t* guid, s_device_info* pinfo) { return change_state_device(guid, pinfo, 0); }

int partition_repare(const uint32_t* guid, s_device_info* pinfo) {
  std::lock_guard<std::recursive_mutex> lock(storage_ops_mutex());
  s_device_info* r = guarded_device(guid, pinfo);
  if (!r) return -1;
  // The table's node, not the request's: the table is rewritten on the device
  // the id names.  The layout's partitions are the new entries 1, 2, ...
  take_node(pinfo, r);
  // No check_request here: the sizes go to calulate_partition as the caller gave them.
  std::memset(pinfo->partition_number, 0, sizeof pinfo->partition_number);
  unmount_for_format(guid, r);
  uint32_t total = 0;
  storage_geometry geo{};
  plat_fd fd(open_device(r, &total, &geo));
  if (!fd.ok()) return -1;

  uint8_t sector[kSectorBytes];
  for (int shift = 0; shift <= 1; ++shift) {
    if (shift) STO_GREEN("one more try !! :(%d)\n", shift);
    // The sector is built from zeros on each try, so unlike format no boot code or disk signature
    // is kept.
    std::memset(sector, 0, sizeof sector);
    calulate_partition(sector, pinfo, geo, total, shift);
    if (write_sector0(fd.get(), r, sector) != 0) return -1;
    partition_sync(fd.get());
    plat_sleep(2);
    if (shift)
      STO_GREEN("check partition is correct %c", '\n');
    else
      STO_GREEN("is correct ? %c", '\n');
    // No mkfs runs: a layout counts as repaired only when each slot's expected file system is
    // found at its recomputed place.
    if (partition_check(pinfo) == 0) {
      plat_close(fd.release());
      read_back(r, pinfo, false);
      return 0;
    }
  }
  // After both layouts fail, the last one tried stays on the disk and the table record is not read
  // back.
  TRACE_ERR("partition_check error !!! %c", '\n');
  return -1;
}
