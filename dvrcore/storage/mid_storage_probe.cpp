/*
 * Reads on-disk structures to fill one slot of a device record: FAT boot sectors, with the FAT32
 * FSInfo sector or a scan of the first FAT for free space, and ext3 and dovrin super blocks. For
 * CD/DVD drives it sends MMC packet commands through the CD-ROM packet ioctl. Each file-system
 * probe first calls probe_target, which picks the slot, clears its code and builds the node name.
 * Only a probe whose signatures pass sets the code, label and sizes, and only then marks
 * whole_device. All sizes go through clamp_i32, so out-of-range values saturate instead of
 * wrapping. get_media_info instead clears the record's partition part and rebuilds it from the
 * drive's answers.
 */
#include "mid_storage_probe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "devif_blk.h"
#include "mid_storage_trace.h"
#include "plat_endian.h"
#include "plat_fs.h"

namespace {

// Saturates instead of wrapping, e.g. 3,000,000,000 becomes 2147483647.
int32_t clamp_i32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// The negated test also sends NaN and every value from 2^31-1 upward to INT32_MAX. Other values
// truncate toward zero, e.g. 700.9 gives 700 and -0.5 gives 0.
int32_t clamp_i32(double v) {
  if (!(v < 2147483647.0)) return INT32_MAX;  // also NaN
  if (v < -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);  // truncates
}

// Reads up to n bytes, retrying short reads; the count read or -1.
ssize_t read_full(int fd, void* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = plat_read(fd, static_cast<char*>(buf) + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return got ? static_cast<ssize_t>(got) : -1;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

// Slot a probe fills and the node it reads; -1 when partition_count leaves no slot.
int probe_target(s_device_info* info, int whole, char* node, size_t node_size) {
  // A whole-device file system always goes to slot 0 with partition_count forced to 1. Otherwise
  // the slot is the last counted one, e.g. partition_count 3 probes slot 2, and /dev/sda with
  // partition_number[2] equal to 0 or 3 gives node /dev/sda3.
  if (whole) info->partition_count = 1;
  int slot = info->partition_count - 1;
  if (slot < 0 || slot >= MAX_PARTITION) {
    std::printf("device_info: no partition slot for count %d in %.*s\n", info->partition_count, STORAGE_TEXT,
                info->device_path);
    return -1;
  }
  // The code is cleared before any read, so a probe that fails leaves STORAGE_FS_NONE rather than
  // the slot's previous code.
  info->file_system[slot] = STORAGE_FS_NONE;
  if (whole)
    std::snprintf(node, node_size, "%.*s", STORAGE_TEXT, info->device_path);
  else
    std::snprintf(node, node_size, "%.*s%d", STORAGE_TEXT, info->device_path, storage_partition_number(info, slot));
  return slot;
}

// Zeroing all 256 bytes first keeps the label terminated even when the on-disk field is full,
// which is 11 bytes for FAT and 16 for ext3. width must stay below STORAGE_TEXT.
void copy_label(char* dst, const uint8_t* src, size_t width) {
  std::memset(dst, 0, STORAGE_TEXT);
  std::memcpy(dst, src, width);
}

// One MB here is 2^20 bytes, matching the record's size fields.
constexpr uint64_t kMega = 1u << 20;

}  // namespace

namespace {

enum class fat_kind { none, fat16, fat32 };

// The FAT of a boot sector (its signature checked), or none after a trace
// (with the first 512 bytes dumped when the signature is there but no FAT's
// extended boot record).
fat_kind fat_kind_of(const uint8_t* boot, const char* node) {
  // Without the 0x55 0xAA boot-sector signature the data is rejected before any FAT field is
  // looked at.
  if (boot[BOOT_SIGNATURE] != 0x55 || boot[BOOT_SIGNATURE + 1] != 0xAA) {
    std::printf("device_info: is not fat sign %x %x %s\n", boot[BOOT_SIGNATURE], boot[BOOT_SIGNATURE + 1], node);
    return fat_kind::none;
  }
  const bool ext16 = boot[FAT_FAT16_SIGNATURE] == FAT_EXTENDED_BOOT_SIGNATURE;
  const bool ext32 = boot[FAT_FAT32_SIGNATURE] == FAT_EXTENDED_BOOT_SIGNATURE;
  // Exactly one marker position must match. FAT32 additionally needs the 16-bit total-sector count
  // to be zero. Both or neither matching falls through to the dump.
  if (ext16 && !ext32) return fat_kind::fat16;
  if (!ext16 && ext32 && get_le16(boot + FAT_TOTAL_SECTORS16) == 0) return fat_kind::fat32;
  // 64 rows of 8 bytes dump exactly the 512-byte boot sector.
  for (int i = 0; i < 64; ++i) {
    const uint8_t* p = boot + 8 * i;
    std::printf("%d: %02x %02x %02x %02x %02x %02x %02x %02x\n", i, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
  }
  std::printf("device_info: %s is not FAT\n", node);
  return fat_kind::none;
}

// The free-cluster count of a FAT32 FSInfo sector: 0 with *known set when
// it holds one; -1 when the sector cannot be reached or is no FSInfo sector.
int fsinfo_free_clusters(int fd, const uint8_t* boot, uint64_t bytes_per_sector, const char* node, uint64_t* free,
                         bool* known) {
  // The FSInfo sector number is scaled by the sector size, e.g. sector 1 with 512-byte sectors
  // gives byte 512.
  const off_t at = static_cast<off_t>(get_le16(boot + FAT32_FSINFO_SECTOR) * bytes_per_sector);
  uint8_t fsinfo[512] = {};
  if (plat_lseek(fd, at, SEEK_SET) != at) {
    std::printf("device_info: fat lseek error (%x) in %s\n", errno, node);
    return -1;
  }
  // The read's count is not checked. A short read leaves the zeros from the initialiser, which
  // then fail the signature test below.
  read_full(fd, fsinfo, sizeof fsinfo);
  const uint32_t lead = get_le32(fsinfo + FSINFO_LEAD_SIGNATURE), mid = get_le32(fsinfo + FSINFO_STRUCT_SIGNATURE);
  if (lead != FSINFO_LEAD_SIGNATURE_VALUE || mid != FSINFO_STRUCT_SIGNATURE_VALUE) {
    TRACE_ERR("device_info: fat signatur error FSINO(%x:%x) in %s\n", lead, mid, node);
    return -1;
  }
  const uint32_t count = get_le32(fsinfo + FSINFO_FREE_CLUSTERS);
  // The "unknown" value leaves *known false, so the caller counts the free entries by scanning the
  // FAT instead.
  if (count != FSINFO_FREE_UNKNOWN) {
    *free = count;
    *known = true;
  }
  return 0;
}

// Counts the free entries of the first FAT (`fat_bytes` from `start`); the
// end of the device or a read error ends the count.
uint64_t count_free_entries(int fd, off_t start, uint64_t fat_bytes, fat_kind kind) {
  // Entries are 2 bytes for FAT16 and 4 for FAT32, whose top four bits are masked off. The
  // 1024-byte piece is a multiple of both sizes, so no entry straddles two reads. A failed seek
  // reports 0 free entries.
  const size_t entry = kind == fat_kind::fat16 ? 2 : 4;
  uint64_t free_entries = 0;
  if (plat_lseek(fd, start, SEEK_SET) != start) return 0;
  uint8_t piece[1024];
  uint64_t left = fat_bytes;
  while (left > 0) {
    size_t want = left < sizeof piece ? static_cast<size_t>(left) : sizeof piece;
    ssize_t r = read_full(fd, piece, want);
    if (r <= 0) break;
    for (size_t i = 0; i + entry <= static_cast<size_t>(r); i += entry) {
      if (kind == fat_kind::fat16 ? get_le16(piece + i) == 0 : (get_le32(piece + i) & 0x0FFFFFFFu) == 0) ++free_entries;
    }
    // A short read counts the whole entries it returned and then ends the scan.
    if (static_cast<size_t>(r) < want) break;
    left -= want;
  }
  return free_entries;
}

// The FAT geometry the sizes are computed from.
struct fat_geometry {
  uint64_t bytes_per_sector;
  uint64_t cluster;   // bytes
  uint64_t reserved;  // bytes before the first FAT
  uint64_t sectors_per_fat;
  uint64_t fat_bytes;  // bytes of one FAT
  uint64_t entry;      // bytes of a FAT entry
};

// Every field is little-endian from the boot sector, widened to 64 bits before multiplying. E.g.
// 512 bytes per sector and 8 sectors per cluster give a 4096-byte cluster, and 32 reserved sectors
// give 16384 bytes before the first FAT.
fat_geometry fat_geometry_of(const uint8_t* boot, fat_kind kind) {
  fat_geometry g;
  g.bytes_per_sector = get_le16(boot + FAT_BYTES_PER_SECTOR);
  g.cluster = boot[FAT_SECTORS_PER_CLUSTER] * g.bytes_per_sector;
  g.reserved = get_le16(boot + FAT_RESERVED_SECTORS) * g.bytes_per_sector;
  g.sectors_per_fat =
      kind == fat_kind::fat16 ? get_le16(boot + FAT16_SECTORS_PER_FAT) : get_le32(boot + FAT32_SECTORS_PER_FAT);
  g.fat_bytes = g.sectors_per_fat * g.bytes_per_sector;
  g.entry = kind == fat_kind::fat16 ? 2 : 4;
  return g;
}

// Total and free size of the slot.
void set_fat_sizes(s_device_info* info, int slot, const fat_geometry& g, uint64_t free_entries) {
  // For example, 100000 free clusters of 4096 bytes give 409,600,000 / 1,048,576 = 390 MB
  // (truncated).
  info->free_size_in_mega[slot] = clamp_i32(static_cast<int64_t>(free_entries * g.cluster / kMega));
  // Size covered by the FAT's entries; the product may pass 64 bits only on a
  // forged boot sector, which then reports the largest size.
  uint64_t fat_mb;
  if (g.cluster != 0 && g.fat_bytes > UINT64_MAX / g.cluster)
    fat_mb = UINT64_MAX / kMega;
  else
    fat_mb = g.fat_bytes * g.cluster / kMega;
  // fat_bytes / entry is the number of entries, so this is entries times cluster size, with the
  // reserved area subtracted. Example: FAT32 with 1000 sectors per FAT of 512 bytes, 4096-byte
  // clusters and 16384 reserved bytes gives 512000 * 4096 / 2^20 = 2000, / 4 = 500, minus
  // 0.015625, truncated to 499 MB.
  const uint64_t t = fat_mb / g.entry;
  info->total_size_in_mega[slot] =
      clamp_i32(static_cast<double>(t) - static_cast<double>(g.reserved) / static_cast<double>(kMega));
  std::printf("device_info: free size %d %d %d\n", info->free_size_in_mega[slot], static_cast<int>(free_entries),
              static_cast<int>(g.cluster));
}

}  // namespace

// Accepts FAT16 as well as FAT32. The first 1024 bytes of the node must all be readable, otherwise
// the probe fails before any check.
int is_fat32_file_system(s_device_info* info, int whole) {
  if (!info) return -1;
  char node[STORAGE_TEXT + 16];
  int slot = probe_target(info, whole, node, sizeof node);
  if (slot < 0) return -1;

  plat_fd fd(plat_open(node, O_RDONLY));
  if (fd.get() < 0) {
    std::printf("device_info: fat open error in %s\n", node);
    std::perror("device_info");
    return -1;
  }
  uint8_t boot[1024];
  if (read_full(fd.get(), boot, sizeof boot) != static_cast<ssize_t>(sizeof boot)) {
    std::printf("device_info: can't read 1024 for fat\n");
    return -1;
  }
  const fat_kind kind = fat_kind_of(boot, node);
  if (kind == fat_kind::none) return -1;

  const fat_geometry g = fat_geometry_of(boot, kind);
  const bool fat16 = kind == fat_kind::fat16;
  STO_GREEN("found FAT%d %d", fat16 ? 16 : 32, static_cast<int>(g.sectors_per_fat));
  copy_label(info->label_name[slot], boot + (fat16 ? FAT16_LABEL : FAT32_LABEL), FAT_LABEL_WIDTH);
  info->file_system[slot] = fat16 ? STORAGE_FS_FAT16 : STORAGE_FS_FAT32;

  uint64_t free_entries = 0;
  bool known = false;
  // A FAT32 whose FSInfo sector fails undoes the code, label and total size set above;
  // free_size_in_mega is left untouched.
  if (!fat16 && fsinfo_free_clusters(fd.get(), boot, g.bytes_per_sector, node, &free_entries, &known) != 0) {
    info->file_system[slot] = STORAGE_FS_NONE;
    info->label_name[slot][0] = 0;
    info->total_size_in_mega[slot] = 0;
    return -1;
  }
  // FAT16 is always scanned. FAT32 is scanned only when FSInfo holds no count. The scan starts
  // right after the reserved area, i.e. at the first FAT.
  if (!known) free_entries = count_free_entries(fd.get(), static_cast<off_t>(g.reserved), g.fat_bytes, kind);
  set_fat_sizes(info, slot, g, free_entries);
  if (whole) info->whole_device = WHOLE_DEVICE;
  return 0;
}

namespace {

// Fills the sizes, mount counts and label traces common to ext3 and dovrin.
// Reads the 1024-byte super block at `offset` of a partition node, read-only.
// 0, or -1 after the failing step's line.
int read_super_block(const char* node, off_t offset, uint8_t (&sb)[1024]) {
  // Opened read-only. An offset of 0 skips the seek, and anything under the full 1024 bytes is a
  // failure.
  plat_fd fd(plat_open(node, O_RDONLY));
  if (fd.get() < 0) {
    std::printf("device_info:get_partition  file system %s open error(0x%x)\n", node, errno);
    std::perror("device_info");
    return -1;
  }
  if (offset != 0 && plat_lseek(fd.get(), offset, SEEK_SET) != offset) {
    std::printf("device_info:get_partition lseek error(0x%x)\n", errno);
    return -1;
  }
  if (read_full(fd.get(), sb, sizeof sb) != static_cast<ssize_t>(sizeof sb)) {
    std::printf("device_info:get_partition read error(0x%x)\n", errno);
    return -1;
  }
  return 0;
}

// Prints the slot's label, mount counts and sizes in MB and GB; the record is not changed.
void report_super(s_device_info* info, int slot) {
  std::printf("\033[32mdevice_info:\tpartition label %s [%d/%d]\n\033[0m", info->label_name[slot],
              static_cast<int>(info->mount_count[slot]), info->max_mount_count[slot]);
  std::printf("device_info:\tTotal %dMByte Free %dMByte\n", info->total_size_in_mega[slot],
              info->free_size_in_mega[slot]);
  std::printf("device_info:\tTotal %fGByte Free %fGByte\n", info->total_size_in_mega[slot] / 1024.0,
              info->free_size_in_mega[slot] / 1024.0);
}

}  // namespace

int is_ext3_file_system(s_device_info* info, int whole) {
  if (!info) return -1;
  char node[STORAGE_TEXT + 16];
  int slot = probe_target(info, whole, node, sizeof node);
  if (slot < 0) return -1;

  uint8_t sb[1024];
  if (read_super_block(node, EXT_SUPER_BLOCK, sb) != 0) return -1;
  if (get_le16(sb + EXT_MAGIC) != EXT_MAGIC_VALUE) {
    std::printf("device_info:get_partition not support linux partition (is not ext3)\n");
    return -1;
  }
  // Block size 1024 << shift; the ext2 family stops at 64 KB.
  const uint32_t shift = get_le32(sb + EXT_LOG_BLOCK_SIZE);
  if (shift > 6) {
    std::printf("device_info:get_partition block size shift %u out of range\n", shift);
    return -1;
  }
  info->file_system[slot] = STORAGE_FS_EXT3;
  copy_label(info->label_name[slot], sb + EXT_LABEL, EXT_LABEL_WIDTH);
  const int64_t blocks = get_le32(sb + EXT_BLOCKS_COUNT), reserved = get_le32(sb + EXT_RESERVED_BLOCKS),
                free_blocks = get_le32(sb + EXT_FREE_BLOCKS);
  const int64_t block_kb = int64_t{1} << shift;
  // Reserved blocks are removed from both totals, so the reserved share never shows as free. E.g.
  // shift 2, 1000 free and 200 reserved blocks give 800 * 4 / 1024 = 3 MB free.
  info->total_size_in_mega[slot] = clamp_i32((blocks - reserved) * block_kb / 1024);
  info->free_size_in_mega[slot] = clamp_i32((free_blocks - reserved) * block_kb / 1024);
  info->mount_count[slot] = get_le16(sb + EXT_MOUNT_COUNT);
  // The 16-bit field is sign-extended, so 0xFFFF is stored as -1.
  info->max_mount_count[slot] = static_cast<int16_t>(get_le16(sb + EXT_MAX_MOUNT_COUNT));
  report_super(info, slot);
  if (whole) info->whole_device = WHOLE_DEVICE;
  return 0;
}

int is_dovrin_file_system(s_device_info* info, int whole) {
  if (!info) return -1;
  char node[STORAGE_TEXT + 16];
  int slot = probe_target(info, whole, node, sizeof node);
  if (slot < 0) return -1;

  uint8_t sb[1024];
  if (read_super_block(node, DOVRIN_SUPER_BLOCK, sb) != 0) return -1;
  if (get_le16(sb + DOVRIN_MAGIC) != DOVRIN_MAGIC_VALUE) {
    TRACE_ERR("not support linux partition (is not dovrin) %x:%x\n", get_le16(sb + DOVRIN_MAGIC), DOVRIN_MAGIC_VALUE);
    return -1;
  }
  // Block size 2^power bytes: 1 KB to 64 KB.
  const uint32_t power = get_le32(sb + DOVRIN_BLOCK_POWER);
  if (power < 10 || power > 16) {
    TRACE_ERR("dovrin block size power %u out of range\n", power);
    return -1;
  }
  info->file_system[slot] = STORAGE_FS_DOVRIN;
  copy_label(info->label_name[slot], sb + DOVRIN_LABEL, DOVRIN_LABEL_WIDTH);
  const uint64_t blocks = get_le32(sb + DOVRIN_BLOCKS_COUNT), free_blocks = get_le32(sb + DOVRIN_FREE_BLOCKS);
  info->total_size_in_mega[slot] = clamp_i32(static_cast<int64_t>((blocks << (power - 10)) / 1024));
  info->free_size_in_mega[slot] = clamp_i32(static_cast<int64_t>((free_blocks << (power - 10)) / 1024));
  info->mount_count[slot] = get_le16(sb + DOVRIN_MOUNT_COUNT);
  info->max_mount_count[slot] = static_cast<int16_t>(get_le16(sb + DOVRIN_MAX_MOUNT_COUNT));
  report_super(info, slot);
  if (whole) info->whole_device = WHOLE_DEVICE;
  return 0;
}

// A linear lookup in the MMC profile table. An unlisted profile gives MEDIA_NONE, which
// media_of_profile reports as a failure.
uint32_t storage_media_code_of_profile(uint32_t profile) {
  struct row {
    uint32_t profile, code;
  };
  static const row kProfiles[] = {
      {0x0008, MEDIA_CD_ROM},        {0x0009, MEDIA_CD_R},           {0x000A, MEDIA_CD_RW},
      {0x0010, MEDIA_DVD_ROM},       {0x0011, MEDIA_DVD_R},          {0x0015, MEDIA_DVD_R_DL},
      {0x0016, MEDIA_DVD_R_DL_JUMP}, {0x0012, MEDIA_DVD_RAM},        {0x0013, MEDIA_DVD_RW_RO},
      {0x0014, MEDIA_DVD_RW_SEQ},    {0x001B, MEDIA_DVD_PLUS_R},     {0x002B, MEDIA_DVD_PLUS_R_DL},
      {0x001A, MEDIA_DVD_PLUS_RW},   {0x002A, MEDIA_DVD_PLUS_RW_DL},
  };
  for (const row& r : kProfiles)
    if (r.profile == profile) return r.code;
  return MEDIA_NONE;
}

namespace {

// MMC commands the medium probe sends, and the fields of their answers.
constexpr uint8_t kMmcInquiry = 0x12;
constexpr uint8_t kMmcGetConfiguration = 0x46;
constexpr uint8_t kMmcReadDiscInformation = 0x51;
constexpr uint8_t kMmcReadTrackInformation = 0x52;
constexpr uint8_t kMmcReadCapacity = 0x25;
constexpr size_t kInquiryModel = 16;  // 16 bytes
constexpr uint8_t kMmcDeviceType = 5;
constexpr size_t kConfigCurrentProfile = 6;  // u16 big-endian
constexpr size_t kDiscStatus = 2;            // bits 0-1, 0: blank
constexpr size_t kDiscLastTrackLow = 6;      // last track of the last session, low and high byte
constexpr size_t kDiscLastTrackHigh = 11;
constexpr size_t kTrackFreeBlocks = 16;   // u32 big-endian
constexpr size_t kCapacityLastBlock = 0;  // u32 big-endian
constexpr size_t kCapacityBlockLength = 4;

// One MMC packet exchange with a drive: the answer in `buf`.
struct mmc_drive {
  int fd;
  uint8_t buf[1024];
  uint8_t sense[PLAT_CDROM_SENSE_BYTES];
  // Sends the command bytes given (the rest 0) for `len` bytes of answer.
  // 0 or -1 with errno.
  int send(std::initializer_list<uint8_t> cmd, unsigned len) {
    std::memset(buf, 0, sizeof buf);
    std::memset(sense, 0, sizeof sense);
    plat_cdrom_generic_command cgc;
    std::memset(&cgc, 0, sizeof cgc);
    size_t i = 0;
    for (uint8_t b : cmd) cgc.cmd[i++] = b;
    cgc.buffer = buf;
    cgc.buflen = len;
    cgc.sense = sense;
    cgc.data_direction = PLAT_CGC_DATA_READ;
    return plat_ioctl(fd, CDROM_SEND_PACKET, &cgc);
  }
};

int mmc_failed(const char* what) {
  std::printf("device_info: %s Error(%x)\n", what, errno);
  std::perror("device_info");
  return -1;
}

// The current profile's media code into info->media_code: 0 (MEDIA_NONE
// for an empty drive), or -1 for a failed request (the code left as it was)
// or an unknown profile (MEDIA_NONE).
int media_of_profile(mmc_drive& d, s_device_info* info) {
  const char* path = info->device_path;
  // Asks for 8 bytes of the configuration answer, enough for the header whose bytes 6 and 7 hold
  // the current profile.
  if (d.send({kMmcGetConfiguration, 0x01, 0, 0, 0, 0, 0, 0, 0x08, 0}, 8) < 0) {
    // A drive without a medium is a success: media_code becomes MEDIA_NONE and 0 is returned.
    if (errno == ENOMEDIUM) {
      info->media_code = MEDIA_NONE;
      std::printf("device_info : media not found in %s\n", path);
      return 0;
    }
    std::printf("device_info: get_media_info[%s] ioctl error(0x%x)\n", path, errno);
    std::perror("device_info");
    return -1;
  }
  const uint32_t profile = get_be16(d.buf + kConfigCurrentProfile);
  info->media_code = storage_media_code_of_profile(profile);
  if (info->media_code == MEDIA_NONE) {
    std::printf("device_info: %s media is not found\n", path);
    return -1;
  }
  std::printf("device_info: media is 0x%x in %s\n", profile, path);
  return 0;
}

// The disc's status (0 blank), free blocks of its last track, and capacity
// (last block, block length).
struct disc_facts {
  uint32_t status, free_blocks, last_block, block_length;
};

// The three commands run in a fixed order, because the track query needs the last track number
// from the disc information. For example, low byte 3 and high byte 0 address track 3.
int read_disc_facts(mmc_drive& d, disc_facts* f) {
  if (d.send({kMmcReadDiscInformation, 0, 0, 0, 0, 0, 0, 0, 0x20, 0}, 32) < 0)
    return mmc_failed("Read Disc Information");
  f->status = d.buf[kDiscStatus] & 3;
  const uint32_t last_track = d.buf[kDiscLastTrackHigh] * 256u + d.buf[kDiscLastTrackLow];
  std::printf("Disc Status %x\n", f->status);
  if (d.send({kMmcReadTrackInformation, 0x01, static_cast<uint8_t>(last_track >> 24),
              static_cast<uint8_t>(last_track >> 16), static_cast<uint8_t>(last_track >> 8),
              static_cast<uint8_t>(last_track), 0, 0, 0x20, 0},
             32) < 0)
    return mmc_failed("Read Track Information");
  f->free_blocks = get_be32(d.buf + kTrackFreeBlocks);
  std::printf("Free Block %d\n", static_cast<int>(f->free_blocks));
  if (d.send({kMmcReadCapacity}, 8) < 0) return mmc_failed("Read Capacity");
  f->last_block = get_be32(d.buf + kCapacityLastBlock);
  f->block_length = get_be32(d.buf + kCapacityBlockLength);
  return 0;
}

}  // namespace

// Only partition_count, file_system[0] and the size slots 0 and 1 are reset; the labels and the
// other slots keep their values.
int get_media_info(s_device_info* info) {
  if (!info) return -1;
  // What the previous disc left is forgotten first, so a swapped disc never
  // inherits its layout.
  info->partition_count = 0;
  info->file_system[0] = STORAGE_FS_NONE;
  for (int i = 0; i < 2; ++i) info->total_size_in_mega[i] = info->free_size_in_mega[i] = 0;

  const char* path = info->device_path;
  // Opened non-blocking. An open refused with ENOMEDIUM means an empty drive, which is reported as
  // success with MEDIA_NONE.
  plat_fd fd(plat_open(path, O_RDONLY | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno == ENOMEDIUM) {
      info->media_code = MEDIA_NONE;
      std::printf("device_info: not found media !! in %s\n", path);
      return 0;
    }
    std::printf("device_info: get_media_info open(%s) error(0x%x)\n", path, errno);
    std::perror("device_info");
    return -1;
  }

  mmc_drive d{fd.get(), {}, {}};
  if (d.send({kMmcInquiry, 0, 0, 0, 0x24, 0}, 36) < 0) {
    std::printf("device_info: Inquriy Error(%x)\n", errno);
    std::perror("device_info");
    return -1;
  }
  // A device of another type is only traced on stderr, and the probe goes on.
  if ((d.buf[0] & 0x1F) != kMmcDeviceType) std::fprintf(stderr, ":-( not an MMC unit!\n");
  std::memset(info->model, 0, sizeof info->model);
  // The 16 inquiry model bytes go into a zeroed model field, so it stays terminated.
  std::memcpy(info->model, d.buf + kInquiryModel, 16);

  if (media_of_profile(d, info) != 0) return -1;
  // Without a medium the record keeps partition_count 0 and sizes 0.
  if (info->media_code == MEDIA_NONE) return 0;

  disc_facts f{};
  if (read_disc_facts(d, &f) != 0) return -1;
  // Example: 100000 free blocks of 2048 bytes give 100000 / 1024 * 2048 / 1024 = 195.3, truncated
  // to 195 MB.
  const double free_mb = static_cast<double>(f.free_blocks) / 1024.0 * f.block_length / 1024.0;
  double total_mb = static_cast<double>(f.last_block) / 1024.0 * f.block_length / 1024.0;
  int32_t free_i = clamp_i32(free_mb);
  int32_t total_i = clamp_i32(total_mb);
  // On a blank disc the free space is added to the total, e.g. 2295104 free 2048-byte blocks add
  // 4482 MB.
  if (f.status == 0) total_i = clamp_i32(static_cast<int64_t>(total_i) + free_i);
  // Slot 0 and slot 1 get the same values. Slot 1 is the whole-device slot once partition_count is
  // 1.
  info->free_size_in_mega[0] = info->free_size_in_mega[1] = free_i;
  info->total_size_in_mega[0] = info->total_size_in_mega[1] = total_i;
  std::printf("device_info: Logical Block %d, Block Size %d = %d MByte\n", static_cast<int>(f.last_block),
              static_cast<int>(f.block_length), total_i);

  // A blank disc keeps partition_count 0, so mount_device and erase_device refuse it.
  if (f.status == 0) {
    std::printf("device_info: %s Disck Status is Blank\n", path);
    return 0;
  }
  // A written disc becomes one ISO 9660 slot, which mount_device mounts from the device node
  // itself.
  info->partition_count = 1;
  info->file_system[0] = STORAGE_FS_ISO9660;
  return 0;
}
