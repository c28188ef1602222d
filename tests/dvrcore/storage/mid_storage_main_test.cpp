/*
 * Tests the storage scan against a simulated machine of disk images and device descriptions.
 * search_device_info copies its results into a local table of s_device_info rows. The tests
 * compare each row's path, bus, class, model, three-word id and partition slots with what outside
 * tools report for the same images. Further tests cover rescans that keep records until a change
 * notice arrives, mounted records that survive rescans, and how get_partition turns boot records
 * into slots. Others cover a table that fills up, and notices sent from another thread while scans
 * run.
 */
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "mid_storage_main.h"
#include "mid_storage_main_testing.h"
#include "plat_fs.h"
#include "sim_storage.h"
#include "storage_images.h"
#include "test_sandbox.h"

namespace {

// Drops trailing spaces only, because labels and models come back space-padded; "NEWSTICK   "
// becomes "NEWSTICK", and leading spaces stay.
std::string trimmed(const char* s) {
  std::string t(s);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// Sums the bytes as unsigned chars so bytes above 0x7F add positively; the sum wraps modulo 2^32.
// The scan is expected to store this sum of the padded model string in guid[1].
uint32_t byte_sum(const std::string& s) {
  uint32_t sum = 0;
  for (unsigned char c : s) sum += c;
  return sum;
}

// Packs the first three characters into the low 24 bits; "sda" gives 0x73<<16 | 0x64<<8 | 0x61 =
// 0x736461. The name needs at least three characters, and callers pass the path past "/dev/".
uint32_t name_word(const char* name) {
  return static_cast<uint32_t>(static_cast<unsigned char>(name[0])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(name[1])) << 8 | static_cast<unsigned char>(name[2]);
}

class StorageScan : public ::testing::Test {
 protected:
  // Each test starts from a fake clock and a reset shared storage table, so records from an
  // earlier test cannot be reused. The local table is zeroed, so rows the scan does not fill read
  // as an empty device_path.
  StorageScan() : sb(false) {
    sb.fake_clock();
    storage_table_reset();
    plat_mkdirs("/sim/storage", 0755);
    std::memset(table, 0, sizeof table);
  }

  // The fixture machine: two IDE disks, an IDE DVD writer driven through
  // SCSI emulation (sr0) with a written CD-R, a partitioned USB disk and a
  // USB stick formatted without a partition table.
  void build_machine() {
    // Image sizes are in MB, and partition offsets are sector numbers times 512. The partition
    // vectors are kept for expect_slot to compare against.
    const std::string hda = image_path("hda"), hdb = image_path("hdb"), sda = image_path("sda"),
                      sdb = image_path("sdb");
    hda_parts = make_disk(hda, 64, "label: dos\n,24M,83\n,8M,83\n,,83\n");
    ASSERT_EQ(hda_parts.size(), 3u);
    ASSERT_EQ(mkfs_entry(hda, hda_parts[0], "ext3", "HDA_SYSTEM"), 0);
    ASSERT_EQ(mkfs_entry(hda, hda_parts[1], "ext3", "HDA_PRE"), 0);
    ASSERT_EQ(mkfs_entry(hda, hda_parts[2], "ext3", "HDA_STREAM"), 0);
    // Sets a mount count of 3 and a maximum of 30 on the first hda partition, addressed by its
    // byte offset inside the image; FixtureMachineScansToTheRightTable checks both values.
    ASSERT_EQ(run_tool({"tune2fs", "-C", "3", "-c", "30", hda + "?offset=" + std::to_string(hda_parts[0].start * 512)})
                  .status,
              0);
    // MBR entries 1 and 3 in use, 2 empty.
    // (FAT32 volumes below 32 MB keep their size in the 16-bit field and are
    // not taken for FAT32, so the FAT32 fixtures are larger.)
    hdb_parts = make_disk(
        hdb, 64,
        "label: dos\n" + hdb + "1 : start=2048, size=40960, type=83\n" + hdb + "3 : start=43008, size=88064, type=c\n");
    // Only the two described entries exist, so hdb_parts[1] is entry number 3.
    ASSERT_EQ(hdb_parts.size(), 2u);
    ASSERT_EQ(mkfs_entry(hdb, hdb_parts[0], "ext3", "HDB_DATA"), 0);
    ASSERT_EQ(mkfs_entry(hdb, hdb_parts[1], "fat32", "HDB_FAT"), 0);
    sda_parts = make_disk(sda, 40, "label: dos\n,16M,6\n,,83\n");
    ASSERT_EQ(sda_parts.size(), 2u);
    ASSERT_EQ(mkfs_entry(sda, sda_parts[0], "fat16", "USB_FAT16"), 0);
    ASSERT_EQ(mkfs_entry(sda, sda_parts[1], "ext3", "USB_EXT"), 0);
    // The empty script leaves sdb without a partition table, and the file system starts at byte 0.
    make_disk(sdb, 40, "");
    ASSERT_EQ(mkfs_at(sdb, "fat32", "STICK", 0, 0), 0);

    ASSERT_EQ(sim_storage_describe("hda", "type=disk\nbus=ide\nmodel=SIM-HDD 64MB\n"), 0);
    ASSERT_EQ(sim_storage_describe("hdb", "type=disk\nbus=ide\nmodel=SIM-HDD 64MB-B\n"), 0);
    ASSERT_EQ(sim_storage_describe("hdc",
                                   "type=cdrom\nbus=ide\nscsi=sr0\nhost=0 channel=0 id=1 lun=0\n"
                                   "vendor=HL-DT-ST\nproduct=DVD-RAM GSA4163B\nmodel=HL-DT-ST DVD-RAM GSA4163B\n"),
              0);
    // The medium reports 300000 as its last block; at 2048 bytes a block that is about 585.9 MB,
    // which the test expects floored to 585.
    ASSERT_EQ(sim_storage_set_medium("hdc", "state=written\nprofile=0x0009\nlast_track=1\nlast_lba=300000\n"), 0);
    ASSERT_EQ(sim_storage_describe("sda",
                                   "type=disk\nbus=usb\nhost=1 channel=0 id=0\nvendor=Generic\n"
                                   "product=USB Flash Disk\n"),
              0);
    ASSERT_EQ(sim_storage_describe("sdb",
                                   "type=disk\nbus=usb\nhost=2 channel=1 id=3\nvendor=Generic\n"
                                   "product=Mass Storage\n"),
              0);
    // Five nodes are described: hda, hdb, hdc, sda and sdb.
    ASSERT_EQ(sim_storage_refresh(), 5);
  }

  // Adds a small FAT32 stick on `node` (a hot plug).
  void plug_stick(const std::string& node, unsigned host, const std::string& label) {
    // The stick only enters the simulation on refresh; the scanner still needs a change notice
    // before it lists it.
    make_disk(image_path(node), 36, "");
    ASSERT_EQ(mkfs_at(image_path(node), "fat32", label, 0, 0), 0);
    ASSERT_EQ(sim_storage_describe(
                  node, "type=disk\nbus=usb\nhost=" + std::to_string(host) + "\nproduct=Stick " + node + "\n"),
              0);
    ASSERT_GE(sim_storage_refresh(), 1);
  }

  // Checks a partition slot against what the tools say of the file system.
  void expect_slot(const s_device_info& r, int slot, const std::string& image, const sfdisk_entry& e) {
    // Any MBR type other than 0x83 is checked as FAT. want.code must be nonzero, meaning the
    // tool-side probe recognised the file system. Mount counts are compared only for ext.
    SCOPED_TRACE(std::string(r.device_path) + " slot " + std::to_string(slot));
    const bool fat = e.type != 0x83;
    fs_expect want =
        fat ? expect_fat(image, e.start * 512, e.size * 512) : expect_ext(image, e.start * 512, e.size * 512);
    ASSERT_NE(want.code, 0u);
    EXPECT_EQ(r.partition_number[slot], static_cast<uint32_t>(e.number));
    EXPECT_EQ(r.file_system[slot], want.code);
    EXPECT_EQ(trimmed(r.label_name[slot]), want.label);
    EXPECT_EQ(r.total_size_in_mega[slot], want.total_mb);
    EXPECT_EQ(r.free_size_in_mega[slot], want.free_mb);
    if (!fat) {
      EXPECT_EQ(r.mount_count[slot], want.mount_count);
      EXPECT_EQ(r.max_mount_count[slot], want.max_mount_count);
    }
  }

  // The slot just past the last partition, index partition_count, holds the whole device: total MB
  // of the disk, and free MB equal to the sum over the partitions. For hda, slot 3 must hold 64.
  void expect_whole(const s_device_info& r, int32_t mb) {
    int whole = r.partition_count;
    int32_t free_sum = 0;
    for (int i = 0; i < whole; ++i) free_sum += r.free_size_in_mega[i];
    EXPECT_EQ(r.total_size_in_mega[whole], mb) << r.device_path;
    EXPECT_EQ(r.free_size_in_mega[whole], free_sum) << r.device_path;
  }

  test_sandbox sb;
  s_device_info table[MAX_STORAGE_DEVICE];
  std::vector<sfdisk_entry> hda_parts, hdb_parts, sda_parts;
};

}  // namespace

// The scan must list the five devices in fixture order and read nothing for writing.
TEST_F(StorageScan, FixtureMachineScansToTheRightTable) {
  build_machine();
  if (HasFatalFailure()) return;
  ASSERT_EQ(search_device_info(table), 5);

  struct row {
    const char* path;
    uint32_t bus, cls, id_word0;
    const char* model;
  };
  // In these rows the first id word has the bus in its high nibble and the class in its low one,
  // so a USB disk is 0x12. USB models are padded to 16 characters.
  const row want[] = {
      {"/dev/hda", 0, 2, 0x02, "SIM-HDD 64MB"},
      {"/dev/hdb", 0, 2, 0x02, "SIM-HDD 64MB-B"},
      // The IDE drive under SCSI emulation: listed once, moved to bus 0, its id keeps bus 1.
      {"/dev/sr0", 0, 3, 0x13, "DVD-RAM GSA4163B"},
      {"/dev/sda", 1, 2, 0x12, "USB Flash Disk  "},
      {"/dev/sdb", 1, 2, 0x12, "Mass Storage    "},
  };
  for (int i = 0; i < 5; ++i) {
    const s_device_info& r = table[i];
    SCOPED_TRACE(want[i].path);
    EXPECT_STREQ(r.device_path, want[i].path);
    EXPECT_EQ(r.bus, want[i].bus);
    EXPECT_EQ(r.device_class, want[i].cls);
    EXPECT_STREQ(r.model, want[i].model);
    EXPECT_EQ(r.guid[0], want[i].id_word0);
    EXPECT_EQ(r.guid[1], byte_sum(want[i].model));
    EXPECT_EQ(r.guid[2], name_word(want[i].path + 5));
    EXPECT_EQ(r.mounted, 0u);
  }
  // Rows past the fifth must stay as the fixture zeroed them.
  for (int i = 5; i < MAX_STORAGE_DEVICE; ++i) EXPECT_EQ(table[i].device_path[0], 0) << i;

  // hda: three ext3 partitions.
  ASSERT_EQ(table[0].partition_count, 3);
  for (int i = 0; i < 3; ++i) expect_slot(table[0], i, image_path("hda"), hda_parts[i]);
  EXPECT_EQ(table[0].mount_count[0], 3u);
  EXPECT_EQ(table[0].max_mount_count[0], 30);
  expect_whole(table[0], 64);
  // A whole_device of 0 marks a partitioned disk.
  EXPECT_EQ(table[0].whole_device, 0u);
  // hdb: entries 1 and 3 are partitions 1 and 3 in slots 0 and 1.
  ASSERT_EQ(table[1].partition_count, 2);
  expect_slot(table[1], 0, image_path("hdb"), hdb_parts[0]);
  expect_slot(table[1], 1, image_path("hdb"), hdb_parts[1]);
  EXPECT_EQ(hdb_parts[1].number, 3);
  expect_whole(table[1], 64);
  // sr0: a written CD-R.
  EXPECT_EQ(table[2].media_code, 2u);
  EXPECT_EQ(table[2].partition_count, 1);
  EXPECT_EQ(table[2].file_system[0], 6u);
  EXPECT_EQ(table[2].total_size_in_mega[0], 585);
  EXPECT_EQ(table[2].scsi_id, 1u);
  // sda: FAT16 and ext3.
  ASSERT_EQ(table[3].partition_count, 2);
  expect_slot(table[3], 0, image_path("sda"), sda_parts[0]);
  expect_slot(table[3], 1, image_path("sda"), sda_parts[1]);
  expect_whole(table[3], 40);
  EXPECT_EQ(table[3].scsi_host, 1u);
  // sdb: FAT32 on the whole device.
  ASSERT_EQ(table[4].partition_count, 1);
  // A disk without a partition table gets the WHOLE_DEVICE flag and a single slot numbered 0. The
  // expectation covers the full 40 MB image, 40 << 20 bytes.
  EXPECT_EQ(table[4].whole_device, WHOLE_DEVICE);
  EXPECT_EQ(table[4].partition_number[0], 0u);
  fs_expect stick = expect_fat(image_path("sdb"), 0, 40u << 20);
  EXPECT_EQ(table[4].file_system[0], 2u);
  EXPECT_EQ(trimmed(table[4].label_name[0]), stick.label);
  EXPECT_EQ(table[4].total_size_in_mega[0], stick.total_mb);
  EXPECT_EQ(table[4].free_size_in_mega[0], stick.free_mb);
  expect_whole(table[4], 40);
  EXPECT_EQ(table[4].scsi_host, 2u);
  EXPECT_EQ(table[4].scsi_channel, 1u);
  EXPECT_EQ(table[4].scsi_id, 3u);

  // Nothing was opened for writing.
  for (const char* node : {"hda", "hdb", "hdc", "sda", "sdb"}) EXPECT_EQ(sim_storage_write_opens(node), 0u) << node;

  // Lookup by id.
  s_device_info one;
  // Returns the record's index and copies it out. An unknown id returns 5, the count of used rows,
  // and a null id returns -1.
  EXPECT_EQ(get_device_record(table[3].guid, &one), 3);
  EXPECT_EQ(std::memcmp(&one, &table[3], sizeof one), 0);
  uint32_t unknown[3] = {0x12, 1, 2};
  EXPECT_EQ(get_device_record(unknown, &one), 5);
  EXPECT_EQ(get_device_record(nullptr, &one), -1);
  EXPECT_EQ(search_device_info(nullptr), -1);
}

// Without a notice a rescan gives the same table; a new stick appears only
// after set_stoage_man_change(10) or SIGUSR1/SIGUSR2; IDE disks are read once.
TEST_F(StorageScan, NewUsbDeviceAppearsOnlyAfterAChangeNotice) {
  build_machine();
  if (HasFatalFailure()) return;
  ASSERT_EQ(search_device_info(table), 5);
  // Static, so a full table-sized copy does not sit on the test's stack.
  static s_device_info first[MAX_STORAGE_DEVICE];
  std::memcpy(first, table, sizeof table);

  plug_stick("sdc", 3, "NEWSTICK");
  // Changing the IDE model file shows that IDE disks are not read again on later scans.
  test_sandbox::write_file(sb.host("/proc/ide/hda/model"), "CHANGED MODEL\n");
  ASSERT_EQ(search_device_info(table), 5);
  EXPECT_EQ(std::memcmp(first, table, sizeof table), 0);

  // Value 11 is not taken as a notice: the table stays identical.
  set_stoage_man_change(11);
  ASSERT_EQ(search_device_info(table), 5);
  EXPECT_EQ(std::memcmp(first, table, sizeof table), 0);

  // After 10 the USB group is read again. The new stick is appended at index 5, earlier rows stay
  // byte-identical, and hda keeps its first model.
  set_stoage_man_change(10);
  ASSERT_EQ(search_device_info(table), 6);
  EXPECT_STREQ(table[5].device_path, "/dev/sdc");
  EXPECT_EQ(table[5].partition_count, 1);
  EXPECT_EQ(trimmed(table[5].label_name[0]), "NEWSTICK");
  EXPECT_EQ(table[5].scsi_host, 3u);
  // The groups keep their places and the other records their contents.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(std::memcmp(&first[i], &table[i], sizeof table[i]), 0) << i;
  EXPECT_STREQ(table[0].model, "SIM-HDD 64MB");

  // The hot-plug agent's signals.
  storage_man_sig_register();
  plug_stick("sdd", 4, "SIGUSR1");
  ASSERT_EQ(search_device_info(table), 6);
  // After storage_man_sig_register, SIGUSR1 makes the next scan add sdd, and SIGUSR2 makes it drop
  // the removed sdc. Before each signal the count does not change.
  ASSERT_EQ(::raise(SIGUSR1), 0);
  ASSERT_EQ(search_device_info(table), 7);
  EXPECT_STREQ(table[6].device_path, "/dev/sdd");
  ASSERT_EQ(sim_storage_remove("sdc"), 0);
  ASSERT_GE(sim_storage_refresh(), 1);
  ASSERT_EQ(search_device_info(table), 7);
  ASSERT_EQ(::raise(SIGUSR2), 0);
  // The row list is compacted after the removal, so sdd moves up from index 6 to 5.
  ASSERT_EQ(search_device_info(table), 6);
  EXPECT_STREQ(table[5].device_path, "/dev/sdd");
  // The CD/DVD drive was read again and keeps its id and its IDE bus.
  EXPECT_EQ(std::memcmp(first[2].guid, table[2].guid, sizeof first[2].guid), 0);
  EXPECT_EQ(table[2].bus, 0u);
}

// A mounted device keeps its mount points, flag and partition data through a
// rescan that reads it afresh; once unmounted it is read anew.
TEST_F(StorageScan, MountedRecordsSurviveRescans) {
  build_machine();
  if (HasFatalFailure()) return;
  ASSERT_EQ(search_device_info(table), 5);
  {
    // Direct edits go through storage_table_find, which points into the live table rather than the
    // local copy. They happen under the recursive operations mutex so no scan runs at the same
    // time.
    std::lock_guard<std::recursive_mutex> lock(storage_ops_mutex());
    s_device_info* sda = storage_table_find(table[3].guid);
    ASSERT_NE(sda, nullptr);
    sda->mounted = 1;
    std::strcpy(sda->mount_point[0], "/mnt/sda1");
    std::strcpy(sda->mount_point[1], "/mnt/sda2");
  }
  // The stick on sda is relabelled behind the recorder's back.
  ASSERT_EQ(
      run_tool({"e2label", image_path("sda") + "?offset=" + std::to_string(sda_parts[1].start * 512), "RELABELLED"})
          .status,
      0);
  // The partition was relabelled and a notice sent, yet the mounted record keeps its mount points
  // and its old label "USB_EXT".
  set_stoage_man_change(12);
  ASSERT_EQ(search_device_info(table), 5);
  EXPECT_EQ(table[3].mounted, 1u);
  EXPECT_STREQ(table[3].mount_point[0], "/mnt/sda1");
  EXPECT_STREQ(table[3].mount_point[1], "/mnt/sda2");
  EXPECT_STREQ(table[3].label_name[1], "USB_EXT");
  // Without a notice, too.
  ASSERT_EQ(search_device_info(table), 5);
  EXPECT_STREQ(table[3].mount_point[0], "/mnt/sda1");

  {
    std::lock_guard<std::recursive_mutex> lock(storage_ops_mutex());
    s_device_info* sda = storage_table_find(table[3].guid);
    ASSERT_NE(sda, nullptr);
    sda->mounted = 0;
    sda->mount_point[0][0] = sda->mount_point[1][0] = 0;
  }
  // Once it is marked unmounted, the next notice reads sda again and the new label appears.
  set_stoage_man_change(10);
  ASSERT_EQ(search_device_info(table), 5);
  EXPECT_EQ(table[3].mounted, 0u);
  EXPECT_STREQ(table[3].label_name[1], "RELABELLED");
}

// How a master boot record turns into slots.
TEST_F(StorageScan, PartitionTablesToSlots) {
  const std::string img = image_path("sda");
  ASSERT_EQ(sim_storage_describe("sda", "type=disk\nbus=usb\nhost=1\n"), 0);
  // Prepares a record the way the scanner would, so get_partition can be driven directly on the
  // current sda image.
  auto scan_sda = [&](s_device_info* r) {
    ASSERT_GE(sim_storage_refresh(), 1);
    std::memset(r, 0, sizeof *r);
    std::strcpy(r->device_path, "/dev/sda");
    r->bus = STORAGE_BUS_USB;
    r->device_class = DEVICE_CLASS_DISK;
  };
  s_device_info r;

  {
    // Partition 1 has no file system, so partitions 2 and 3 take slots 0 and 1. The stale label in
    // slot 2 and the size in slot 3 must be cleared, because slot 2 becomes the whole-device slot.
    SCOPED_TRACE("a failed partition gives its slot to the next one");
    auto parts = make_disk(img, 64, "label: dos\n,8M,83\n,16M,6\n,,c\n");
    ASSERT_EQ(parts.size(), 3u);
    ASSERT_EQ(mkfs_entry(img, parts[1], "fat16", "SECOND"), 0);
    ASSERT_EQ(mkfs_entry(img, parts[2], "fat32", "THIRD"), 0);
    scan_sda(&r);
    std::strcpy(r.label_name[2], "stale");
    r.total_size_in_mega[3] = 12345;
    ASSERT_EQ(get_partition(&r), 0);
    ASSERT_EQ(r.partition_count, 2);
    EXPECT_EQ(r.partition_number[0], 2u);
    EXPECT_EQ(r.partition_number[1], 3u);
    expect_slot(r, 0, img, parts[1]);
    expect_slot(r, 1, img, parts[2]);
    EXPECT_EQ(r.file_system[2], 0u);
    EXPECT_EQ(r.label_name[2][0], 0);
    expect_whole(r, 64);
    EXPECT_EQ(r.total_size_in_mega[3], 0);
  }
  {
    // Types 8e and 7 are not supported, but partition 1 holds FAT16 and is found by a final FAT
    // attempt. Type 6 is passed so that expect_slot builds a FAT expectation.
    SCOPED_TRACE("unsupported types are skipped; partition 1 is tried as FAT last");
    auto parts = make_disk(img, 40, "label: dos\n,20M,8e\n,,7\n");
    ASSERT_EQ(parts.size(), 2u);
    ASSERT_EQ(mkfs_entry(img, parts[0], "fat16", "LVMBUTFAT"), 0);
    scan_sda(&r);
    ASSERT_EQ(get_partition(&r), 0);
    ASSERT_EQ(r.partition_count, 1);
    EXPECT_EQ(r.partition_number[0], 1u);
    EXPECT_EQ(r.whole_device, 0u);
    expect_slot(r, 0, img, {1, parts[0].start, parts[0].size, 6});
  }
  {
    // Junk written into the first two MBR entries must not make a FAT32 stick look partitioned.
    SCOPED_TRACE("a stick without a partition table, whatever its entry areas hold");
    make_disk(img, 36, "");
    ASSERT_EQ(mkfs_at(img, "fat32", "BARESTICK", 0, 0), 0);
    patch_image(img, 446, {0x80, 1, 1, 0, 0x0C, 0xFE, 0xFF, 0xFF, 0x3F, 0, 0, 0, 0x10, 0, 0, 0});
    patch_image(img, 462, {0x55, 0x55, 0x55, 0x55, 0x83});
    scan_sda(&r);
    ASSERT_EQ(get_partition(&r), 0);
    EXPECT_EQ(r.partition_count, 1);
    EXPECT_EQ(r.whole_device, WHOLE_DEVICE);
    EXPECT_EQ(r.file_system[0], 2u);
    EXPECT_EQ(trimmed(r.label_name[0]), "BARESTICK");
    expect_whole(r, 36);
  }
  {
    // ext3 on the whole device is found only once the 0xAA55 signature sits at byte 510. Without
    // it get_partition returns -1 and the count is 0.
    SCOPED_TRACE("ext3 on the whole device: found behind a boot record signature only");
    make_disk(img, 16, "");
    ASSERT_EQ(mkfs_at(img, "ext3", "WHOLE_EXT", 0, 0), 0);
    scan_sda(&r);
    EXPECT_EQ(get_partition(&r), -1);
    EXPECT_EQ(r.partition_count, 0);
    patch_le(img, 510, 0xAA55, 2);  // what an earlier partition table leaves
    ASSERT_EQ(get_partition(&r), 0);
    EXPECT_EQ(r.partition_count, 1);
    EXPECT_EQ(r.whole_device, WHOLE_DEVICE);
    EXPECT_EQ(r.file_system[0], 3u);
  }
  {
    // An all-zero image fails and resets the planted count of 2 to 0. Slot 0 still receives the 12
    // MB device size.
    SCOPED_TRACE("no boot record signature");
    make_disk(img, 12, "");
    scan_sda(&r);
    r.partition_count = 2;
    EXPECT_EQ(get_partition(&r), -1);
    EXPECT_EQ(r.partition_count, 0);
    EXPECT_EQ(r.total_size_in_mega[0], 12);
  }
  {
    // Each reader returns -1 when the device node is not there.
    SCOPED_TRACE("a device that is not there");
    std::memset(&r, 0, sizeof r);
    std::strcpy(r.device_path, "/dev/sdx");
    EXPECT_EQ(get_partition(&r), -1);
    EXPECT_EQ(get_physical_info_from_storage(&r), -1);
    EXPECT_EQ(get_scsi_info(&r), -1);
  }
}

// An IDE drive without SCSI emulation is listed under its IDE name; the
// table holds 16 devices at most.
TEST_F(StorageScan, PlainIdeDriveAndAFullTable) {
  // With no scsi= entry the drive keeps its IDE name.
  ASSERT_EQ(sim_storage_describe("hdc", "type=cdrom\nbus=ide\nvendor=SIM\nproduct=PLAIN DVD\n"), 0);
  // Thirteen IDE disks of 1 MB without an image (they read as zeros).
  for (char c : std::string("abdefghijklmn"))
    ASSERT_EQ(sim_storage_describe(std::string("hd") + c, "type=disk\nsectors=2048\n"), 0);
  for (char c : std::string("abcd"))
    ASSERT_EQ(sim_storage_describe(std::string("sd") + c,
                                   "type=disk\nbus=usb\nsectors=4096\nhost=" + std::to_string(c - 'a' + 1) + "\n"),
              0);
  // 13 IDE disks, one drive and four USB disks make 18 nodes.
  ASSERT_EQ(sim_storage_refresh(), 18);
  // The 13 IDE disks come first, then the drive at 13, and only sda and sdb fit before the table
  // fills. A 1 MB zeroed disk has no partitions and shows 1 MB in slot 0; 4096 sectors give sdb 2
  // MB.
  ASSERT_EQ(search_device_info(table), 16);
  EXPECT_STREQ(table[0].device_path, "/dev/hda");
  EXPECT_STREQ(table[12].device_path, "/dev/hdn");
  EXPECT_EQ(table[0].partition_count, 0);
  EXPECT_EQ(table[0].total_size_in_mega[0], 1);
  EXPECT_STREQ(table[13].device_path, "/dev/hdc");
  // Only two USB disks find a free slot.
  EXPECT_STREQ(table[14].device_path, "/dev/sda");
  EXPECT_STREQ(table[15].device_path, "/dev/sdb");
  EXPECT_EQ(table[15].total_size_in_mega[0], 2);

  // With fewer disks the drive shows as /dev/hdc on bus 0, class 3.
  storage_table_reset();
  for (char c : std::string("defghijklmn")) ASSERT_EQ(sim_storage_remove(std::string("hd") + c), 0);
  // hda, hdb, hdc and the four USB disks remain: 7.
  ASSERT_EQ(sim_storage_refresh(), 7);
  ASSERT_EQ(search_device_info(table), 7);
  EXPECT_STREQ(table[2].device_path, "/dev/hdc");
  EXPECT_EQ(table[2].bus, 0u);
  EXPECT_EQ(table[2].device_class, 3u);
  EXPECT_EQ(table[2].guid[0], 0x03u);
  EXPECT_STREQ(table[2].model, "PLAIN DVD       ");
  EXPECT_EQ(table[2].media_code, 0u);  // empty drive
}

// Notices arriving on any thread while scans run never block a scan and are
// never lost: after the last one the next scan reads the USB group afresh.
TEST_F(StorageScan, NoticesDuringScansAreNeitherBlockingNorLost) {
  storage_man_sig_register();
  plug_stick("sda", 1, "FIRST");
  ASSERT_EQ(search_device_info(table), 1);
  std::atomic<bool> stop{false};
  // Alternates SIGUSR1 and set_stoage_man_change(12) for as long as the scans run; each of the 50
  // scans must still return and list sda alone.
  std::thread notifier([&] {
    for (int i = 0; !stop.load(); ++i) {
      if (i % 2)
        ::kill(::getpid(), SIGUSR1);
      else
        set_stoage_man_change(12);
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < 50; ++i) ASSERT_EQ(search_device_info(table), 1);
  stop = true;
  notifier.join();
  // After the thread stops, one SIGUSR2 must be enough for the next scan to pick up the new stick.
  plug_stick("sdb", 2, "SECOND");
  ::kill(::getpid(), SIGUSR2);
  ASSERT_EQ(search_device_info(table), 2);
  EXPECT_EQ(trimmed(table[1].label_name[0]), "SECOND");
}
