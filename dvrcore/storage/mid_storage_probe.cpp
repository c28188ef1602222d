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

int32_t clamp_i32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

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
  if (whole) info->partition_count = 1;
  int slot = info->partition_count - 1;
  if (slot < 0 || slot >= MAX_PARTITION) {
    std::printf("device_info: no partition slot for count %d in %.*s\n", info->partition_count, STORAGE_TEXT,
                info->device_path);
    return -1;
  }
  info->file_system[slot] = STORAGE_FS_NONE;
  if (whole)
    std::snprintf(node, node_size, "%.*s", STORAGE_TEXT, info->device_path);
  else
    std::snprintf(node, node_size, "%.*s%d", STORAGE_TEXT, info->device_path, storage_partition_number(info, slot));
  return slot;
}

void copy_label(char* dst, const uint8_t* src, size_t width) {
  std::memset(dst, 0, STORAGE_TEXT);
  std::memcpy(dst, src, width);
}

constexpr uint64_t kMega = 1u << 20;

}  // namespace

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
  if (boot[510] != 0x55 || boot[511] != 0xAA) {
    std::printf("device_info: is not fat sign %x %x %s\n", boot[510], boot[511], node);
    return -1;
  }
  const bool fat16 = boot[FAT_FAT16_SIGNATURE] == 0x29 && boot[FAT_FAT32_SIGNATURE] != 0x29;
  const bool fat32 = boot[FAT_FAT16_SIGNATURE] != 0x29 && boot[FAT_FAT32_SIGNATURE] == 0x29 &&
                     boot[FAT_TOTAL_SECTORS16] == 0 && boot[FAT_TOTAL_SECTORS16 + 1] == 0;
  if (!fat16 && !fat32) {
    for (int i = 0; i < 64; ++i) {
      const uint8_t* p = boot + 8 * i;
      std::printf("%d: %02x %02x %02x %02x %02x %02x %02x %02x\n", i, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
    }
    std::printf("device_info: %s is not FAT\n", node);
    return -1;
  }

  const uint64_t bytes_per_sector = get_le16(boot + FAT_BYTES_PER_SECTOR);
  const uint64_t sectors_per_cluster = boot[13];
  const uint64_t reserved = get_le16(boot + 14);
  const uint64_t sectors_per_fat = fat16 ? get_le16(boot + 22) : get_le32(boot + 36);
  const uint64_t entry = fat16 ? 2 : 4;
  if (fat16) {
    STO_GREEN("found FAT16 %d", static_cast<int>(sectors_per_fat));
    copy_label(info->label_name[slot], boot + FAT16_LABEL, FAT_LABEL_WIDTH);
    info->file_system[slot] = STORAGE_FS_FAT16;
  } else {
    STO_GREEN("found FAT32 %d", static_cast<int>(sectors_per_fat));
    copy_label(info->label_name[slot], boot + FAT32_LABEL, FAT_LABEL_WIDTH);
    info->file_system[slot] = STORAGE_FS_FAT32;
  }

  uint64_t free_entries = 0;
  bool known = false;
  if (fat32) {
    // The FSInfo sector keeps the free-cluster count.
    const off_t at = static_cast<off_t>(get_le16(boot + 48) * bytes_per_sector);
    uint8_t fsinfo[512] = {};
    if (plat_lseek(fd.get(), at, SEEK_SET) != at) {
      info->file_system[slot] = STORAGE_FS_NONE;
      info->label_name[slot][0] = 0;
      info->total_size_in_mega[slot] = 0;
      std::printf("device_info: fat lseek error (%x) in %s\n", errno, node);
      return -1;
    }
    read_full(fd.get(), fsinfo, sizeof fsinfo);
    if (get_le32(fsinfo) != 0x41615252 || get_le32(fsinfo + 484) != 0x61417272) {
      info->file_system[slot] = STORAGE_FS_NONE;
      info->label_name[slot][0] = 0;
      info->total_size_in_mega[slot] = 0;
      TRACE_ERR("device_info: fat signatur error FSINO(%x:%x) in %s\n", get_le32(fsinfo), get_le32(fsinfo + 484), node);
      return -1;
    }
    if (get_le32(fsinfo + 488) != 0xFFFFFFFFu) {
      free_entries = get_le32(fsinfo + 488);
      known = true;
    }
  }

  const uint64_t fat_bytes = sectors_per_fat * bytes_per_sector;
  if (!known) {
    // Count the free entries of the first FAT; the end of the device or a
    // read error ends the count.
    const off_t start = static_cast<off_t>(reserved * bytes_per_sector);
    if (plat_lseek(fd.get(), start, SEEK_SET) == start) {
      uint8_t piece[1024];
      uint64_t left = fat_bytes;
      while (left > 0) {
        size_t want = left < sizeof piece ? static_cast<size_t>(left) : sizeof piece;
        ssize_t r = read_full(fd.get(), piece, want);
        if (r <= 0) break;
        for (size_t i = 0; i + entry <= static_cast<size_t>(r); i += entry) {
          if (fat16 ? get_le16(piece + i) == 0 : (get_le32(piece + i) & 0x0FFFFFFFu) == 0) ++free_entries;
        }
        if (static_cast<size_t>(r) < want) break;
        left -= want;
      }
    }
  }

  const uint64_t cluster = sectors_per_cluster * bytes_per_sector;
  const uint64_t reserved_bytes = reserved * bytes_per_sector;
  info->free_size_in_mega[slot] = clamp_i32(static_cast<int64_t>(free_entries * cluster / kMega));
  // Size covered by the FAT's entries; the product may pass 64 bits only on a
  // forged boot sector, which then reports the largest size.
  uint64_t fat_mb;
  if (cluster != 0 && fat_bytes > UINT64_MAX / cluster)
    fat_mb = UINT64_MAX / kMega;
  else
    fat_mb = fat_bytes * cluster / kMega;
  const uint64_t t = fat_mb / entry;
  info->total_size_in_mega[slot] =
      clamp_i32(static_cast<double>(t) - static_cast<double>(reserved_bytes) / static_cast<double>(kMega));
  std::printf("device_info: free size %d %d %d\n", info->free_size_in_mega[slot], static_cast<int>(free_entries),
              static_cast<int>(cluster));
  if (whole) info->whole_device = WHOLE_DEVICE;
  return 0;
}

namespace {

// Fills the sizes, mount counts and label traces common to ext3 and dovrin.
// Reads the 1024-byte super block at `offset` of a partition node, read-only.
// 0, or -1 after the failing step's line.
int read_super_block(const char* node, off_t offset, uint8_t (&sb)[1024]) {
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
  const uint32_t shift = get_le32(sb + 24);
  if (shift > 6) {
    std::printf("device_info:get_partition block size shift %u out of range\n", shift);
    return -1;
  }
  info->file_system[slot] = STORAGE_FS_EXT3;
  copy_label(info->label_name[slot], sb + EXT_LABEL, EXT_LABEL_WIDTH);
  const int64_t blocks = get_le32(sb + 4), reserved = get_le32(sb + 8), free_blocks = get_le32(sb + 12);
  const int64_t block_kb = int64_t{1} << shift;
  info->total_size_in_mega[slot] = clamp_i32((blocks - reserved) * block_kb / 1024);
  info->free_size_in_mega[slot] = clamp_i32((free_blocks - reserved) * block_kb / 1024);
  info->mount_count[slot] = get_le16(sb + 52);
  info->max_mount_count[slot] = static_cast<int16_t>(get_le16(sb + 54));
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
  const uint32_t power = get_le32(sb + 24);
  if (power < 10 || power > 16) {
    TRACE_ERR("dovrin block size power %u out of range\n", power);
    return -1;
  }
  info->file_system[slot] = STORAGE_FS_DOVRIN;
  copy_label(info->label_name[slot], sb + DOVRIN_LABEL, DOVRIN_LABEL_WIDTH);
  const uint64_t blocks = get_le32(sb + 8), free_blocks = get_le32(sb + 12);
  info->total_size_in_mega[slot] = clamp_i32(static_cast<int64_t>((blocks << (power - 10)) / 1024));
  info->free_size_in_mega[slot] = clamp_i32(static_cast<int64_t>((free_blocks << (power - 10)) / 1024));
  info->mount_count[slot] = get_le16(sb + 84);
  info->max_mount_count[slot] = static_cast<int16_t>(get_le16(sb + 86));
  report_super(info, slot);
  if (whole) info->whole_device = WHOLE_DEVICE;
  return 0;
}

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

int get_media_info(s_device_info* info) {
  if (!info) return -1;
  // What the previous disc left is forgotten first, so a swapped disc never
  // inherits its layout.
  info->partition_count = 0;
  info->file_system[0] = STORAGE_FS_NONE;
  for (int i = 0; i < 2; ++i) info->total_size_in_mega[i] = info->free_size_in_mega[i] = 0;

  const char* path = info->device_path;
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

  uint8_t buf[1024];
  uint8_t sense[PLAT_CDROM_SENSE_BYTES];
  // Sends one packet: the command bytes given (the rest 0), a cleared buffer,
  // `len` bytes to read.  0 or -1 with errno.
  auto send = [&](std::initializer_list<uint8_t> cmd, unsigned len) {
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
    return plat_ioctl(fd.get(), CDROM_SEND_PACKET, &cgc);
  };

  if (send({0x12, 0, 0, 0, 0x24, 0}, 36) < 0) {
    std::printf("device_info: Inquriy Error(%x)\n", errno);
    std::perror("device_info");
    return -1;
  }
  if ((buf[0] & 0x1F) != 5) std::fprintf(stderr, ":-( not an MMC unit!\n");
  std::memset(info->model, 0, sizeof info->model);
  std::memcpy(info->model, buf + 16, 16);

  if (send({0x46, 0x01, 0, 0, 0, 0, 0, 0, 0x08, 0}, 8) < 0) {
    if (errno == ENOMEDIUM) {
      info->media_code = MEDIA_NONE;
      std::printf("device_info : media not found in %s\n", path);
      return 0;
    }
    std::printf("device_info: get_media_info[%s] ioctl error(0x%x)\n", path, errno);
    std::perror("device_info");
    return -1;
  }
  const uint32_t profile = get_be16(buf + 6);
  info->media_code = storage_media_code_of_profile(profile);
  if (info->media_code == MEDIA_NONE) {
    std::printf("device_info: %s media is not found\n", path);
    return -1;
  }
  std::printf("device_info: media is 0x%x in %s\n", profile, path);

  if (send({0x51, 0, 0, 0, 0, 0, 0, 0, 0x20, 0}, 32) < 0) {
    std::printf("device_info: Read Disc Information Error(%x)\n", errno);
    std::perror("device_info");
    return -1;
  }
  const uint32_t disc_status = buf[2] & 3;  // 0 blank
  const uint32_t last_track = buf[11] * 256u + buf[6];
  std::printf("Disc Status %x\n", disc_status);

  if (send({0x52, 0x01, static_cast<uint8_t>(last_track >> 24), static_cast<uint8_t>(last_track >> 16),
            static_cast<uint8_t>(last_track >> 8), static_cast<uint8_t>(last_track), 0, 0, 0x20, 0},
           32) < 0) {
    std::printf("device_info: Read Track Information Error(%x)\n", errno);
    std::perror("device_info");
    return -1;
  }
  const uint32_t free_blocks = get_be32(buf + 16);
  std::printf("Free Block %d\n", static_cast<int>(free_blocks));

  if (send({0x25}, 8) < 0) {
    std::printf("device_info: Read Capacity Error(%x)\n", errno);
    std::perror("device_info");
    return -1;
  }
  const uint32_t last_block = get_be32(buf), block_length = get_be32(buf + 4);

  const double free_mb = static_cast<double>(free_blocks) / 1024.0 * block_length / 1024.0;
  double total_mb = static_cast<double>(last_block) / 1024.0 * block_length / 1024.0;
  int32_t free_i = clamp_i32(free_mb);
  int32_t total_i = clamp_i32(total_mb);
  if (disc_status == 0) total_i = clamp_i32(static_cast<int64_t>(total_i) + free_i);
  info->free_size_in_mega[0] = info->free_size_in_mega[1] = free_i;
  info->total_size_in_mega[0] = info->total_size_in_mega[1] = total_i;
  std::printf("device_info: Logical Block %d, Block Size %d = %d MByte\n", static_cast<int>(last_block),
              static_cast<int>(block_length), total_i);

  if (disc_status == 0) {
    std::printf("device_info: %s Disck Status is Blank\n", path);
    return 0;
  }
  info->partition_count = 1;
  info->file_system[0] = STORAGE_FS_ISO9660;
  return 0;
}
