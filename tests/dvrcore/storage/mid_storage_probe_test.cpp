#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "mid_storage_main.h"
#include "mid_storage_main_testing.h"
#include "mid_storage_probe.h"
#include "plat_fs.h"
#include "sim_storage.h"
#include "storage_images.h"
#include "test_sandbox.h"

namespace {

std::string trimmed_storage_probe(const char* s) {
  std::string t(s);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

class StorageProbe : public ::testing::Test {
 protected:
  StorageProbe() : sb(false) {
    sb.fake_clock();
    storage_table_reset();
    plat_mkdirs("/sim/storage", 0755);
  }

  // Describes a USB disk whose image is already in place and registers it.
  void plug_usb(const std::string& node, const std::string& extra = "") {
    ASSERT_EQ(sim_storage_describe(node, "type=disk\nbus=usb\nhost=1\n" + extra), 0);
    ASSERT_GE(sim_storage_refresh(), 1);
  }

  static s_device_info record_of(const std::string& node) {
    s_device_info r;
    std::memset(&r, 0, sizeof r);
    std::snprintf(r.device_path, sizeof r.device_path, "/dev/%s", node.c_str());
    r.bus = STORAGE_BUS_USB;
    r.device_class = DEVICE_CLASS_DISK;
    return r;
  }

  test_sandbox sb;
};

}  // namespace

// Whole-device file systems made by the real tools are read as blkid and
// dumpe2fs read them.
TEST_F(StorageProbe, FileSystemsMadeByTheToolsMatchBlkidAndDumpe2fs) {
  struct fs_case {
    const char* fs;
    const char* label;
    uint64_t mb;
  };
  const fs_case cases[] = {
      {"fat12", "SMALL", 4},  // FAT12 carries 0x29 at byte 38: taken for FAT16
      {"fat16", "F16 VOLUME", 32}, {"fat32", "BACKUP32", 40},
      {"ext2", "plain-ext2", 16},  // any ext2-family file system passes as ext3
      {"ext3", "TORVALEDVR", 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fs);
    const std::string img = image_path("sda");
    make_disk(img, c.mb, "");
    ASSERT_EQ(mkfs_at(img, c.fs, c.label, 0, 0), 0);
    plug_usb("sda");
    const bool fat = std::string(c.fs).compare(0, 3, "fat") == 0;
    fs_expect want = fat ? expect_fat(img, 0, c.mb << 20) : expect_ext(img, 0, c.mb << 20);
    ASSERT_NE(want.code, 0u) << "blkid does not know the fixture";

    s_device_info r = record_of("sda");
    r.partition_count = 3;  // whole-device probes start over at one slot
    ASSERT_EQ(fat ? is_fat32_file_system(&r, 1) : is_ext3_file_system(&r, 1), 0);
    EXPECT_EQ(r.partition_count, 1);
    EXPECT_EQ(r.whole_device, WHOLE_DEVICE);
    EXPECT_EQ(r.file_system[0], want.code);
    EXPECT_EQ(trimmed_storage_probe(r.label_name[0]), want.label);
    EXPECT_EQ(r.total_size_in_mega[0], want.total_mb);
    EXPECT_EQ(r.free_size_in_mega[0], want.free_mb);
    if (!fat) {
      EXPECT_EQ(r.mount_count[0], want.mount_count);
      EXPECT_EQ(r.max_mount_count[0], want.max_mount_count);
    }
    // The other probes refuse it and leave code 0.
    s_device_info other = record_of("sda");
    EXPECT_EQ(fat ? is_ext3_file_system(&other, 1) : is_fat32_file_system(&other, 1), -1);
    EXPECT_EQ(is_dovrin_file_system(&other, 1), -1);
    EXPECT_EQ(other.file_system[0], 0u);
    EXPECT_EQ(other.whole_device, 0u);
    EXPECT_EQ(sim_storage_write_opens("sda"), 0u) << "probes open read-only";
  }
}

// A FAT32 volume whose FSInfo does not know its free count is counted entry
// by entry, to the same result python3 gets from the image.
TEST_F(StorageProbe, Fat32WithUnknownFreeCountIsCountedFromTheFat) {
  const std::string img = image_path("sda");
  make_disk(img, 40, "");
  ASSERT_EQ(mkfs_at(img, "fat32", "COUNTME", 0, 0), 0);
  plug_usb("sda");
  s_device_info known = record_of("sda");
  ASSERT_EQ(is_fat32_file_system(&known, 1), 0);

  // FSInfo sector number at byte 48; free count at 488 of that sector.
  std::string boot = test_sandbox::read_file(img).substr(0, 512);
  uint64_t fsinfo = static_cast<uint8_t>(boot[48]) | static_cast<uint8_t>(boot[49]) << 8;
  patch_le(img, fsinfo * 512 + 488, 0xFFFFFFFFu, 4);
  fs_expect want = expect_fat(img, 0, 40u << 20);
  s_device_info counted = record_of("sda");
  ASSERT_EQ(is_fat32_file_system(&counted, 1), 0);
  EXPECT_EQ(counted.free_size_in_mega[0], want.free_mb);
  EXPECT_EQ(counted.total_size_in_mega[0], known.total_size_in_mega[0]);
  // The table holds at least as many free entries as the count said.
  EXPECT_GE(counted.free_size_in_mega[0], known.free_size_in_mega[0]);

  // A broken FSInfo signature refuses the volume and clears code, label and total.
  patch_le(img, fsinfo * 512, 0x12345678u, 4);
  s_device_info broken = record_of("sda");
  broken.total_size_in_mega[0] = 77;
  EXPECT_EQ(is_fat32_file_system(&broken, 1), -1);
  EXPECT_EQ(broken.file_system[0], 0u);
  EXPECT_EQ(broken.label_name[0][0], 0);
  EXPECT_EQ(broken.total_size_in_mega[0], 0);
}

namespace {
// A FAT32 boot sector with the given fields and a known FSInfo free count.
void write_fat32(const std::string& img, uint32_t bps, uint32_t spc, uint32_t reserved, uint32_t spf,
                 uint32_t free_count) {
  patch_le(img, 11, bps, 2);
  patch_le(img, 13, spc, 1);
  patch_le(img, 14, reserved, 2);
  patch_le(img, 36, spf, 4);
  patch_le(img, 48, 1, 2);  // FSInfo in sector 1
  patch_le(img, 66, 0x29, 1);
  patch_image(img, 71, {'F', 'O', 'R', 'G', 'E', 'D', ' ', ' ', ' ', ' ', ' '});
  patch_le(img, 510, 0xAA55, 2);
  uint64_t fsinfo = static_cast<uint64_t>(bps ? bps : 0) * 1;
  patch_le(img, fsinfo, 0x41615252u, 4);
  patch_le(img, fsinfo + 484, 0x61417272u, 4);
  patch_le(img, fsinfo + 488, free_count, 4);
}
}  // namespace

// Sizes from boot sectors and super blocks written by hand: the documented
// FAT rounding, 64-bit sizes, refused shifts and zero fields.
TEST_F(StorageProbe, ForgedSuperBlocksAreReadSafely) {
  const std::string img = image_path("sda");
  struct sb_case {
    const char* name;
    int kind;  // 0 FAT, 1 ext3, 2 dovrin
    void (*write)(const std::string&);
    int result;
    uint32_t code;
    int32_t total, free_mb;
  };
  const sb_case cases[] = {
      // FAT entries cover 1000 MB of 4 KB clusters; 32 reserved sectors of 512 bytes: 999 MB.
      {"fat32 999", 0, [](const std::string& i) { write_fat32(i, 512, 8, 32, 2000, 1000); }, 0, 2, 999, 3},
      // Cluster and sector sizes of 0 give sizes 0 and no division.
      {"fat16 zero sizes", 0,
       [](const std::string& i) {
         patch_le(i, 38, 0x29, 1);
         patch_le(i, 22, 100, 2);
         patch_le(i, 510, 0xAA55, 2);
       },
       0, 1, 0, 0},
      // 2^31 blocks of 4 KB: 8 TB, past what 32-bit shifts hold.
      {"ext3 8 TB", 1,
       [](const std::string& i) {
         patch_le(i, 1024 + 4, 0x80000000u, 4);
         patch_le(i, 1024 + 8, 0, 4);
         patch_le(i, 1024 + 12, 0x40000000u, 4);
         patch_le(i, 1024 + 24, 2, 4);
         patch_le(i, 1024 + 56, 0xEF53, 2);
       },
       0, 3, 8388608, 4194304},
      {"ext3 shift 40", 1,
       [](const std::string& i) {
         patch_le(i, 1024 + 4, 1000, 4);
         patch_le(i, 1024 + 24, 40, 4);
         patch_le(i, 1024 + 56, 0xEF53, 2);
       },
       -1, 0, 0, 0},
      {"dovrin 4 KB", 2,
       [](const std::string& i) {
         patch_le(i, 8, 1000000, 4);
         patch_le(i, 12, 500000, 4);
         patch_le(i, 24, 12, 4);
         patch_le(i, 84, 3, 2);
         patch_le(i, 86, 0xFFFF, 2);
         patch_le(i, 88, 0x5805, 2);
         patch_image(i, 108, {'D', 'V', 'R', 'S', 'T', 'R', 'E', 'A', 'M'});
       },
       0, 5, 3906, 1953},
      {"dovrin power 9", 2,
       [](const std::string& i) {
         patch_le(i, 8, 1000, 4);
         patch_le(i, 24, 9, 4);
         patch_le(i, 88, 0x5805, 2);
       },
       -1, 0, 0, 0},
      {"dovrin power 50", 2,
       [](const std::string& i) {
         patch_le(i, 8, 1000, 4);
         patch_le(i, 24, 50, 4);
         patch_le(i, 88, 0x5805, 2);
       },
       -1, 0, 0, 0},
      {"dovrin wrong magic", 2, [](const std::string& i) { patch_le(i, 88, 0x5806, 2); }, -1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make_disk(img, 1, "");
    c.write(img);
    plug_usb("sda");
    s_device_info r = record_of("sda");
    int rc = c.kind == 0   ? is_fat32_file_system(&r, 1)
             : c.kind == 1 ? is_ext3_file_system(&r, 1)
                           : is_dovrin_file_system(&r, 1);
    EXPECT_EQ(rc, c.result);
    EXPECT_EQ(r.file_system[0], c.code);
    if (rc == 0) {
      EXPECT_EQ(r.total_size_in_mega[0], c.total);
      EXPECT_EQ(r.free_size_in_mega[0], c.free_mb);
    }
  }
  // dovrin's label and signed maximum mount count.
  make_disk(img, 1, "");
  cases[4].write(img);
  s_device_info r = record_of("sda");
  ASSERT_EQ(is_dovrin_file_system(&r, 1), 0);
  EXPECT_STREQ(r.label_name[0], "DVRSTREAM");
  EXPECT_EQ(r.mount_count[0], 3u);
  EXPECT_EQ(r.max_mount_count[0], -1);
}

// Fewer free blocks than reserved ones give a negative free size; the mount
// counts come from the super block (set here with tune2fs and debugfs).
TEST_F(StorageProbe, Ext3CountsFollowTheSuperBlock) {
  const std::string img = image_path("sda");
  make_disk(img, 16, "");
  ASSERT_EQ(mkfs_at(img, "ext3", "COUNTS", 0, 0, {"-m", "20"}), 0);
  ASSERT_EQ(run_tool({"tune2fs", "-C", "7", "-c", "25", img}).status, 0);
  ASSERT_EQ(run_tool({"debugfs", "-w", "-R", "ssv free_blocks_count 100", img}).status, 0);
  plug_usb("sda");
  fs_expect want = expect_ext(img, 0, 16u << 20);
  ASSERT_LT(want.free_mb, 0);
  s_device_info r = record_of("sda");
  ASSERT_EQ(is_ext3_file_system(&r, 1), 0);
  EXPECT_EQ(r.free_size_in_mega[0], want.free_mb);
  EXPECT_EQ(r.total_size_in_mega[0], want.total_mb);
  EXPECT_EQ(r.mount_count[0], 7u);
  EXPECT_EQ(r.max_mount_count[0], 25);
  EXPECT_STREQ(r.label_name[0], "COUNTS");
}

// The medium probe against the simulated drive.
TEST_F(StorageProbe, MediaProbeReadsTheDisc) {
  ASSERT_EQ(sim_storage_describe("sr0", "type=cdrom\nbus=usb\nvendor=SIMVEND\nproduct=DVD-RW SIM 9000\n"), 0);
  struct media_case {
    const char* name;
    const char* medium;  // null: no medium file (empty drive)
    const char* desc_extra;
    int result;
    uint32_t code;
    int32_t count;
    uint32_t fs;
    int32_t total, free_mb;
  };
  const media_case cases[] = {
      {"written CD-R", "state=written\nprofile=0x0009\nlast_track=1\nlast_lba=300000\n", "", 0, 2, 1, 6, 585, 0},
      {"blank CD-R", "state=blank\nprofile=0x0009\nfree_blocks=359849\n", "", 0, 2, 0, 0, 702, 702},
      {"written DVD+RW", "state=written\nprofile=0x001A\nlast_lba=2295103\n", "", 0, 13, 1, 6, 4482, 0},
      {"blank DVD-R DL", "state=blank\nprofile=0x0015\nfree_blocks=4173824\n", "", 0, 6, 0, 0, 8152, 8152},
      {"appendable DVD+R", "state=appendable\nprofile=0x001B\nlast_track=2\nfree_blocks=1024\nlast_lba=2048\n", "", 0,
       11, 1, 6, 4, 2},
      {"empty drive", nullptr, "", 0, 0, 0, 0, 0, 0},
      {"unknown medium", "state=written\nprofile=0x0002\n", "", -1, 0, 0, 0, 0, 0},
      // A drive that does not call itself an MMC unit is still asked.
      {"not MMC", "state=written\nprofile=0x0011\nlast_lba=1024\n", "peripheral=0\n", 0, 5, 1, 6, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(sim_storage_describe("sr0", std::string("type=cdrom\nbus=usb\nvendor=SIMVEND\nproduct=DVD-RW SIM "
                                                      "9000\n") +
                                              c.desc_extra),
              0);
    if (c.medium)
      ASSERT_EQ(sim_storage_set_medium("sr0", c.medium), 0);
    else
      plat_unlink("/sim/storage/sr0.medium");
    ASSERT_GE(sim_storage_refresh(), 1);
    s_device_info r = record_of("sr0");
    r.device_class = DEVICE_CLASS_CDROM;
    // What an earlier disc left must not stay.
    r.partition_count = 1;
    r.file_system[0] = STORAGE_FS_ISO9660;
    r.total_size_in_mega[0] = r.total_size_in_mega[1] = 999;
    EXPECT_EQ(get_media_info(&r), c.result);
    EXPECT_EQ(r.media_code, c.code);
    if (c.result != 0) continue;
    EXPECT_EQ(r.partition_count, c.count);
    EXPECT_EQ(r.file_system[0], c.fs);
    EXPECT_EQ(r.total_size_in_mega[0], c.total);
    EXPECT_EQ(r.free_size_in_mega[0], c.free_mb);
    EXPECT_EQ(r.total_size_in_mega[1], c.total);
    EXPECT_EQ(r.free_size_in_mega[1], c.free_mb);
    if (c.medium) {
      EXPECT_STREQ(r.model, "DVD-RW SIM 9000 ");
    }
  }
  EXPECT_EQ(sim_storage_write_opens("sr0"), 0u);
}

TEST_F(StorageProbe, MediaCodesFollowTheProfileTable) {
  const uint32_t table[][2] = {{0x0008, 1},  {0x0009, 2},  {0x000A, 3}, {0x0010, 4},  {0x0011, 5},  {0x0015, 6},
                               {0x0016, 7},  {0x0012, 8},  {0x0013, 9}, {0x0014, 10}, {0x001B, 11}, {0x002B, 12},
                               {0x001A, 13}, {0x002A, 14}, {0x0000, 0}, {0x0002, 0},  {0x0040, 0},  {0x0043, 0}};
  for (const auto& row : table) EXPECT_EQ(storage_media_code_of_profile(row[0]), row[1]) << std::hex << row[0];
}
