// Mounting and unmounting devices of the table, the mount program's exit
// codes, erasing rewritable discs, and label writers checked byte by byte
// and with the outside tools.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mid_storage_fixture.h"
#include "mid_storage_main_testing.h"
#include "mid_storage_mount.h"
#include "mid_storage_probe.h"
#include "plat_clock.h"
#include "plat_fs.h"
#include "sim_mounts.h"
#include "sim_storage.h"
#include "sim_storage_cmds.h"
#include "test_tools.h"

namespace {

class StorageMount : public storage_ops_fixture {
 protected:
  // sdb: a USB disk with a FAT32, a FAT16 and an ext3 partition.
  void make_disk_sdb() {
    img = image_path("sdb");
    parts = make_disk(img, 96, "label: dos\n,48M,c\n,16M,6\n,,83\n");
    ASSERT_EQ(parts.size(), 3u);
    ASSERT_EQ(mkfs_entry(img, parts[0], "fat32", "SDB_FAT32"), 0);
    ASSERT_EQ(mkfs_entry(img, parts[1], "fat16", "SDB_FAT16"), 0);
    ASSERT_EQ(mkfs_entry(img, parts[2], "ext3", "SDB_EXT3"), 0);
    describe("sdb", "type=disk\nbus=usb\nhost=1 channel=0 id=0\n");
    ASSERT_EQ(scan(), 1);
    ASSERT_EQ(record("/dev/sdb").partition_count, 3);
  }

  // hdc: a DVD writer under SCSI emulation (sr0) at SCSI address 1,0,2.
  void make_drive(const std::string& medium) {
    describe("hdc", "type=cdrom\nbus=ide\nscsi=sr0\nhost=1 channel=0 id=2\n");
    ASSERT_EQ(sim_storage_set_medium("hdc", medium), 0);
    ASSERT_EQ(scan(), 1);
  }

  // Byte offsets (within `bytes` from `at`) where the image changed.
  std::vector<size_t> changed(const std::vector<uint8_t>& before, uint64_t at) {
    std::vector<uint8_t> now = read_image(img, at, before.size());
    std::vector<size_t> out;
    for (size_t i = 0; i < before.size(); ++i)
      if (before[i] != now[i]) out.push_back(i);
    return out;
  }

  static std::vector<size_t> range(size_t from, size_t to) {
    std::vector<size_t> v;
    for (size_t i = from; i <= to; ++i) v.push_back(i);
    return v;
  }

  std::string img;
  std::vector<sfdisk_entry> parts;
};

}  // namespace

TEST_F(StorageMount, MountsEveryPartitionThenUnmounts) {
  make_disk_sdb();
  if (HasFatalFailure()) return;
  clear_commands();
  s_device_info out{};
  ASSERT_EQ(mount_device(guid("/dev/sdb"), &out), 0);
  EXPECT_EQ(out.mounted, 1u);
  EXPECT_STREQ(out.mount_point[0], "/mnt/sdb1");
  EXPECT_STREQ(out.mount_point[1], "/mnt/sdb2");
  EXPECT_STREQ(out.mount_point[2], "/mnt/sdb3");
  EXPECT_EQ(commands(), (std::vector<std::string>{"mount", "mount -t vfat /dev/sdb1 /mnt/sdb1", "mount",
                                                  "mount -t vfat /dev/sdb2 /mnt/sdb2", "mount",
                                                  "mount -t ext3 /dev/sdb3 /mnt/sdb3"}));
  EXPECT_EQ(host_read(sb.host("/proc/mounts")),
            "/dev/sdb1 /mnt/sdb1 vfat rw 0 0\n/dev/sdb2 /mnt/sdb2 vfat rw 0 0\n/dev/sdb3 /mnt/sdb3 ext3 rw 0 0\n");
  EXPECT_EQ(std::memcmp(&out, live("/dev/sdb"), sizeof out), 0);
  test_sandbox::write_file(sb.host("/mnt/sdb3/kept"), "data");

  // Mounted already: result 1, nothing run.
  clear_commands();
  s_device_info again{};
  EXPECT_EQ(mount_device(guid("/dev/sdb"), &again), 1);
  EXPECT_TRUE(commands().empty());
  EXPECT_STREQ(again.mount_point[2], "/mnt/sdb3");

  ASSERT_EQ(umount_device(guid("/dev/sdb")), 0);
  s_device_info r = record("/dev/sdb");
  EXPECT_EQ(r.mounted, 0u);
  for (int i = 0; i < 3; ++i) EXPECT_STREQ(r.mount_point[i], "");
  EXPECT_EQ(host_read(sb.host("/proc/mounts")), "");
  // The mount points the firmware made are plain 0755 folders, left empty.
  struct stat st;
  ASSERT_EQ(plat_stat("/mnt/sdb3", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_FALSE(plat_exists("/mnt/sdb3/kept"));

  // Not mounted: 0 without touching anything; mounting again shows the files.
  EXPECT_EQ(umount_device(guid("/dev/sdb")), 0);
  ASSERT_EQ(mount_device(guid("/dev/sdb"), &out), 0);
  EXPECT_EQ(host_read(sb.host("/mnt/sdb3/kept")), "data");
}

// A partition mounted by someone else is taken from the mount listing, and
// the others are mounted.
TEST_F(StorageMount, PartitionMountedElsewhereIsRecorded) {
  make_disk_sdb();
  if (HasFatalFailure()) return;
  ASSERT_EQ(plat_mkdirs("/mnt/usb", 0755), 0);
  ASSERT_EQ(plat_run({"mount", "-t", "vfat", "/dev/sdb1", "/mnt/usb"}), 0);
  clear_commands();
  s_device_info out{};
  ASSERT_EQ(mount_device(guid("/dev/sdb"), &out), 0);
  EXPECT_STREQ(out.mount_point[0], "/mnt/usb");
  EXPECT_STREQ(out.mount_point[1], "/mnt/sdb2");
  EXPECT_EQ(commands().size(), 5u);  // three listings, two mounts
  ASSERT_EQ(umount_device(guid("/dev/sdb")), 0);
  EXPECT_TRUE(sim_mounts_list().empty());
}

// Slots without a mount type are skipped without counting an error; a device
// on which nothing was mounted is not reported mounted.
TEST_F(StorageMount, SlotsWithoutMountTypeAreSkipped) {
  make_disk_sdb();
  if (HasFatalFailure()) return;
  struct row {
    uint32_t codes[3];
    int result;
    uint32_t mounted;
    const char* trace;
  };
  const row rows[] = {
      {{2, 0, 3}, 0, 1, "device_info: not support mount file system[0] at /dev/sdb\n"},
      {{2, 7, 3}, 0, 1, "device_info: not support mount file system[7] at /dev/sdb\n"},
      {{2, 9, 3}, 0, 1, "device_info: not define mount file systemp[9] at /dev/sdb\n"},
      {{0, 0, 0}, -1, 0, "device_info: not support mount file system[0] at /dev/sdb\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.trace);
    ASSERT_EQ(umount_device(guid("/dev/sdb")), 0);
    s_device_info* live_rec = live("/dev/sdb");
    std::memcpy(live_rec->file_system, r.codes, sizeof r.codes);
    s_device_info out{};
    testing::internal::CaptureStdout();
    EXPECT_EQ(mount_device(guid("/dev/sdb"), &out), r.result);
    std::string traces = testing::internal::GetCapturedStdout();
    EXPECT_NE(traces.find(r.trace), std::string::npos) << traces;
    EXPECT_EQ(out.mounted, r.mounted);
    EXPECT_EQ(live_rec->mounted, r.mounted);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out.mount_point[i][0] != 0, r.codes[i] != 0 && r.codes[i] < 7) << i;
  }
}

// Every exit code of the mount program but 0 leaves the partition unmounted
// with its trace; 64 ("some mount succeeded") also unmounts what it mounted.
TEST_F(StorageMount, MountExitCodes) {
  make_disk_sdb();
  if (HasFatalFailure()) return;
  struct row {
    int status;
    const char* trace;
  };
  const row rows[] = {
      {1, "device_info: mount error incorrect invocation or permissions\n"},
      {2, "device_info: mount error system error (out of memory, cannot fork, no more loop devices)\n"},
      {4, "device_info: mount error internal mount bug or missing nfs support in mount\n"},
      {8, "device_info: mount error user interrupt\n"},
      {16, "device_info: mount error problems writing or locking /etc/mtab\n"},
      {32, "device_info: mount error mount failure\n"},
      {64, "device_info: mount error some mount succeeded\n"},
      {99, "device_info: mount error 63\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.status);
    script_mount_status(r.status, r.status == 64);
    s_device_info out{};
    testing::internal::CaptureStdout();
    EXPECT_EQ(mount_device(guid("/dev/sdb"), &out), -1);
    std::string traces = testing::internal::GetCapturedStdout();
    EXPECT_NE(traces.find(r.trace), std::string::npos) << traces;
    EXPECT_EQ(out.mounted, 0u);
    for (int i = 0; i < 3; ++i) EXPECT_STREQ(out.mount_point[i], "");
    EXPECT_TRUE(sim_mounts_list().empty());
  }

  // One partition failing: the others stay mounted, the device is mounted,
  // the caller gets -1 and may unmount and retry.
  sb.runner().on("mount", [](const plat_argv& argv, std::string* out) {
    if (argv.size() > 1 && argv[2] == "ext3") return 32;
    return sim_cmd_mount(argv, out);
  });
  s_device_info out{};
  EXPECT_EQ(mount_device(guid("/dev/sdb"), &out), -1);
  EXPECT_EQ(out.mounted, 1u);
  EXPECT_STREQ(out.mount_point[0], "/mnt/sdb1");
  EXPECT_STREQ(out.mount_point[2], "");
  EXPECT_EQ(umount_device(guid("/dev/sdb")), 0);
  EXPECT_TRUE(sim_mounts_list().empty());
}

// A busy file system stays mounted and listed; the rest is unmounted.
TEST_F(StorageMount, BusyPartitionStaysMounted) {
  make_disk_sdb();
  if (HasFatalFailure()) return;
  s_device_info out{};
  ASSERT_EQ(mount_device(guid("/dev/sdb"), &out), 0);
  int fd = plat_open("/mnt/sdb2/rec.bin", O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(umount_device(guid("/dev/sdb")), -1);
  s_device_info r = record("/dev/sdb");
  EXPECT_EQ(r.mounted, 1u);
  EXPECT_STREQ(r.mount_point[0], "");
  EXPECT_STREQ(r.mount_point[1], "/mnt/sdb2");
  EXPECT_STREQ(r.mount_point[2], "");
  ASSERT_EQ(sim_mounts_list().size(), 1u);
  plat_close(fd);
  EXPECT_EQ(umount_device(guid("/dev/sdb")), 0);
  EXPECT_EQ(record("/dev/sdb").mounted, 0u);
}

TEST_F(StorageMount, Guards) {
  make_disk_sdb();
  if (HasFatalFailure()) return;
  s_device_info out{};
  const uint32_t unknown[3] = {0x12, 1, 2};
  EXPECT_EQ(mount_device(nullptr, &out), -1);
  EXPECT_EQ(mount_device(guid("/dev/sdb"), nullptr), -1);
  EXPECT_EQ(mount_device(unknown, &out), -1);
  EXPECT_EQ(umount_device(nullptr), -1);
  EXPECT_EQ(umount_device(unknown), -1);
  EXPECT_EQ(get_device_capacity(guid("/dev/sdb"), &out), -1);  // not a drive
  EXPECT_EQ(erase_device(guid("/dev/sdb")), -1);
  live("/dev/sdb")->partition_count = 0;
  EXPECT_EQ(mount_device(guid("/dev/sdb"), &out), -1);
  EXPECT_EQ(out.device_path[0], 0);  // no copy without partitions
  uint32_t id[3];
  std::memcpy(id, guid("/dev/sdb"), sizeof id);
  storage_table_reset();  // never scanned
  EXPECT_EQ(mount_device(id, &out), -1);
  EXPECT_EQ(umount_device(id), -1);
  EXPECT_EQ(erase_device(id), -1);
  EXPECT_EQ(get_device_capacity(id, &out), -1);
  EXPECT_TRUE(sim_mounts_list().empty());
}

// Erasing: only a written rewritable disc; CD-RW fast blank, then a full
// blank a second later when the fast one fails; DVDs formatted once.
TEST_F(StorageMount, EraseRewritableDiscs) {
  struct row {
    const char* what;
    const char* medium;
    int fail_format;  // exit status scripted for dvd+rw-format (0: the stand-in)
    int result;
    std::vector<std::string> commands;
    uint64_t slept_us;
  };
  const std::string fast = "cdrecord -blank=fast dev=1,0,2", full = "cdrecord -blank=all dev=1,0,2",
                    format = "dvd+rw-format -force /dev/sr0";
  const row rows[] = {
      {"written CD-RW", "state=written\nprofile=0x000A\nlast_lba=9999\n", 0, 0, {fast}, 0},
      {"CD-RW refusing the fast blank",
       "state=written\nprofile=0x000A\nlast_lba=9999\nblank_fast=fail\n",
       0,
       0,
       {fast, full},
       1000000},
      {"blank CD-RW", "state=blank\nprofile=0x000A\nfree_blocks=9999\n", 0, -1, {}, 0},
      {"written DVD+RW", "state=written\nprofile=0x001A\nlast_lba=9999\n", 0, 0, {format}, 0},
      {"written DVD-RAM", "state=written\nprofile=0x0012\nlast_lba=9999\n", 0, 0, {format}, 0},
      {"DVD-RW that fails", "state=written\nprofile=0x0013\nlast_lba=9999\n", 5, -1, {format}, 0},
      {"written DVD-R", "state=written\nprofile=0x0011\nlast_lba=9999\n", 0, -1, {}, 0},
      {"written CD-R", "state=written\nprofile=0x0009\nlast_lba=9999\n", 0, -1, {}, 0},
  };
  make_drive("state=none\n");
  if (HasFatalFailure()) return;
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_EQ(sim_storage_set_medium("hdc", r.medium), 0);
    s_device_info cap{};
    get_device_capacity(guid("/dev/sr0"), &cap);
    if (r.fail_format)
      sb.runner().on_status("dvd+rw-format", r.fail_format);
    else
      sb.runner().on("dvd+rw-format", sim_cmd_dvd_rw_format);
    clear_commands();
    const uint64_t before = plat_mono_us();
    EXPECT_EQ(erase_device(guid("/dev/sr0")), r.result);
    EXPECT_EQ(plat_mono_us() - before, r.slept_us);
    EXPECT_EQ(commands(), r.commands);
    if (r.result == 0) {
      // The caller rescans the medium: blank, every block free.
      ASSERT_EQ(get_device_capacity(guid("/dev/sr0"), &cap), 0);
      EXPECT_EQ(cap.partition_count, 0);
      EXPECT_EQ(cap.free_size_in_mega[0], 10000 * 2048 / (1 << 20));
    }
  }
  testing::internal::CaptureStderr();
  ASSERT_EQ(sim_storage_set_medium("hdc", "state=blank\nprofile=0x000A\nfree_blocks=99\n"), 0);
  s_device_info cap{};
  get_device_capacity(guid("/dev/sr0"), &cap);
  EXPECT_EQ(erase_device(guid("/dev/sr0")), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("device is blank or not iso9660 [0,0]\n"), std::string::npos);
}

// The FAT label writers change the boot sector's label field only; a shorter
// label keeps its terminating zero.
TEST_F(StorageMount, FatLabelsChangeOnlyTheLabelBytes) {
  make_disk_sdb();
  if (HasFatalFailure()) return;
  struct row {
    int slot;
    const char* label;
    size_t field;
  };
  const row rows[] = {{0, "NEW32", 71}, {1, "SIXTEEN_LBL", 43}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    const uint64_t at = parts[static_cast<size_t>(r.slot)].start * 512;
    const std::vector<uint8_t> before = read_image(img, at, 1 << 20);
    s_device_info rec = record("/dev/sdb");
    std::memset(rec.label_name[r.slot], 0, STORAGE_TEXT);
    std::strcpy(rec.label_name[r.slot], r.label);
    ASSERT_EQ(change_label_fat(&rec, r.slot), 0);
    std::vector<size_t> diff = changed(before, at);
    for (size_t off : diff) EXPECT_TRUE(off >= r.field && off < r.field + 11) << off;
    std::vector<uint8_t> field = read_image(img, at + r.field, 11);
    std::string want(r.label);
    want.resize(11, '\0');
    EXPECT_EQ(std::string(field.begin(), field.end()), want);
    // The probes read it back.
    s_device_info probe = record("/dev/sdb");
    probe.partition_count = r.slot + 1;
    ASSERT_EQ(is_fat32_file_system(&probe, 0), 0);
    EXPECT_STREQ(probe.label_name[r.slot], r.label);
  }
  // An ext3 partition is not FAT: nothing written.
  const uint64_t at3 = parts[2].start * 512;
  const std::vector<uint8_t> before = read_image(img, at3, 1 << 16);
  s_device_info rec = record("/dev/sdb");
  EXPECT_EQ(change_label_fat(&rec, 2), -1);
  EXPECT_TRUE(changed(before, at3).empty());
}

// The super-block label writers: ext3 read back by e2label and nothing else
// changed; dovrin; each refuses a partition without its magic.
TEST_F(StorageMount, SuperBlockLabels) {
  make_disk_sdb();
  if (HasFatalFailure()) return;
  const uint64_t at1 = parts[0].start * 512, at3 = parts[2].start * 512;
  s_device_info rec = record("/dev/sdb");
  std::strcpy(rec.label_name[2], "RECORDER_DISK_03");  // 16 characters
  const std::vector<uint8_t> before = read_image(img, at3, 1 << 20);
  ASSERT_EQ(change_label_ext(&rec, 2), 0);
  EXPECT_EQ(changed(before, at3), range(1024 + 120, 1024 + 135));
  std::string label;
  EXPECT_EQ(test_run({"e2label", img + "?offset=" + std::to_string(at3)}, &label), 0);
  EXPECT_EQ(label, "RECORDER_DISK_03\n");
  EXPECT_EQ(test_run({"e2fsck", "-fn", img + "?offset=" + std::to_string(at3)}), 0);

  const std::vector<uint8_t> fat = read_image(img, at1, 1 << 16);
  EXPECT_EQ(change_label_ext(&rec, 0), -1);
  EXPECT_EQ(change_label_dovrin(&rec, 0), -1);
  EXPECT_EQ(change_label_dovrin(&rec, 2), -1);
  EXPECT_TRUE(changed(fat, at1).empty());
  EXPECT_EQ(changed(before, at3), range(1024 + 120, 1024 + 135));

  ASSERT_EQ(plat_run({"mkfs.dovrin", "/dev/sdb3", "-c", "-s", "-l", "OLD"}), 0);
  const std::vector<uint8_t> dov = read_image(img, at3, 1 << 16);
  std::memset(rec.label_name[2], 0, STORAGE_TEXT);
  std::strcpy(rec.label_name[2], "DVR");
  ASSERT_EQ(change_label_dovrin(&rec, 2), 0);
  EXPECT_EQ(changed(dov, at3), (std::vector<size_t>{108, 109, 110}));  // "OLD\0..." -> "DVR\0..."
  EXPECT_EQ(change_label_ext(&rec, 2), -1);
  EXPECT_EQ(change_label_fat(&rec, 2), -1);
  EXPECT_EQ(change_label_fat(&rec, 4), -1);
  EXPECT_EQ(change_label_fat(nullptr, 0), -1);
}
