// The storage API on the simulated board: kinds and lists of devices, usage
// and size files, attaching, erasability, free sizes, burning real ISO 9660
// discs (checked with isoinfo), formatting, and preparing a USB disk as a
// recording disk (checked with sfdisk, e2label, fatlabel and python3).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devif_blk.h"
#include "mid_fman_storage_api.h"
#include "mid_storage_fixture.h"
#include "mid_storage_main_testing.h"
#include "mid_storage_mount.h"
#include "plat_fs.h"
#include "plat_fs_testing.h"
#include "sim_mounts.h"
#include "sim_storage.h"
#include "sim_storage_cmds.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

const char* burn_folder() { return "/mnt/hda1/cdbackup"; }

class StorageApi : public storage_ops_fixture {
 protected:
  StorageApi() {
    storage_set_burn_folder_hook(burn_folder);
    refresh_storage_devices();  // the API's copy of this test's (empty) board,
    storage_table_reset();      // and the devices described next are found
  }
  ~StorageApi() override { storage_set_burn_folder_hook(nullptr); }

  // Scans the table for the fixture and refreshes the API's copy.
  int refresh() {
    scan();
    return refresh_storage_devices();
  }
  const uint8_t* id(const std::string& path) { return reinterpret_cast<const uint8_t*>(guid(path)); }

  // A USB disk (SCSI host `host`) of `mb` MiB with one partition of `fs`
  // ("fat32", "ext3"; "" leaves it blank).
  void usb_disk(const std::string& node, int host, uint64_t mb, const std::string& fs) {
    const std::string img = image_path(node);
    if (fs.empty()) {
      make_disk(img, mb, "");
    } else {
      auto parts = make_disk(img, mb, fs == "ext3" ? "label: dos\n,,83\n" : "label: dos\n,,c\n");
      ASSERT_EQ(parts.size(), 1u);
      ASSERT_EQ(mkfs_entry(img, parts[0], fs, "STICK"), 0);
    }
    describe(node, "type=disk\nbus=usb\nhost=" + std::to_string(host) + " channel=0 id=0\n");
  }

  // A file on a partition that is not mounted (its twin folder).
  static void put_file(const std::string& node_path, const std::string& name, const std::string& text) {
    const std::string twin = sim_storage_twin(node_path);
    ::mkdir(twin.c_str(), 0755);
    test_sandbox::write_file(twin + "/" + name, text);
  }

  // hdc: a DVD writer driven through SCSI emulation as sr0 (SCSI 0,0,2); the
  // SCSI side's 16-character model ties it to the IDE one.
  void drive(const std::string& medium) {
    describe("hdc", "type=cdrom\nbus=ide\nscsi=sr0\nhost=0 channel=0 id=2\nproduct=DVD+-RW SIMDRIVE\n");
    ASSERT_EQ(sim_storage_set_medium("hdc", medium), 0);
  }
  void set_medium(const std::string& medium) {
    ASSERT_EQ(sim_storage_set_medium("hdc", medium), 0);
    set_stoage_man_change(10);
    refresh();
  }
  std::map<std::string, std::string> medium() {
    std::map<std::string, std::string> kv;
    sim_storage_read_medium("/dev/sr0", &kv);
    return kv;
  }

  // The files to burn.
  void fill_burn_folder() {
    ASSERT_EQ(plat_mkdirs("/mnt/hda1/cdbackup/BK1", 0755), 0);
    test_sandbox::write_file(sb.host("/mnt/hda1/cdbackup/BK1/ch01_0000.avi"), std::string(5000, 'a'));
    test_sandbox::write_file(sb.host("/mnt/hda1/cdbackup/readme.txt"), "backup\n");
  }

  // isoinfo's answers on the disc image: the primary volume descriptor and
  // the file list with Rock Ridge names.
  static std::string iso_volume(const std::string& image) {
    std::string out;
    test_run({"isoinfo", "-d", "-i", image}, &out);
    return out;
  }
  static std::string iso_files(const std::string& image, bool rock_ridge) {
    std::string out;
    test_run(rock_ridge ? plat_argv{"isoinfo", "-f", "-R", "-i", image} : plat_argv{"isoinfo", "-f", "-i", image},
             &out);
    return out;
  }
};

}  // namespace

// Kinds by class, bus, whole size and disc: 20480 MB is the limit.
TEST_F(StorageApi, KindsBySizeAndBus) {
  describe("hdb", "type=disk\nsectors=" + std::to_string(20480ull * 2048) + "\n");
  describe("hdd", "type=disk\nsectors=" + std::to_string(20481ull * 2048) + "\n");
  describe("sdb", "type=disk\nbus=usb\nhost=1\nsectors=" + std::to_string(20480ull * 2048) + "\n");
  describe("sdc", "type=disk\nbus=usb\nhost=2\nsectors=" + std::to_string(20481ull * 2048) + "\n");
  drive("state=written\nprofile=0x0009\nlast_lba=999\n");
  ASSERT_EQ(refresh(), 5);
  struct row {
    const char* path;
    int result, kind;
  };
  for (const row& r : {row{"/dev/hdb", -1, -7}, row{"/dev/hdd", 1, 5}, row{"/dev/sdb", 1, 6}, row{"/dev/sdc", 1, 5},
                       row{"/dev/sr0", 1, 3}}) {
    int kind = -7;
    EXPECT_EQ(get_storage_devtype(id(r.path), &kind), r.result) << r.path;
    EXPECT_EQ(kind, r.kind) << r.path;
  }
  for (const char* m : {"state=written\nprofile=0x0011\nlast_lba=9\n", "state=none\n"}) {
    set_medium(m);
    int kind = 0;
    EXPECT_EQ(get_storage_devtype(id("/dev/sr0"), &kind), 1) << m;
    EXPECT_EQ(kind, 4) << m;
  }
  uint8_t found[12] = {};
  ASSERT_EQ(find_storage_by_type(found, 6), 1);
  EXPECT_EQ(std::memcmp(found, id("/dev/sdb"), 12), 0);
  ASSERT_EQ(find_storage_by_type(found, 4), 1);
  EXPECT_EQ(std::memcmp(found, id("/dev/sr0"), 12), 0);
  EXPECT_EQ(find_storage_by_type(found, 2), -1);

  int bus = -1;
  EXPECT_EQ(get_storage_bus(id("/dev/sdc"), &bus), 1);
  EXPECT_EQ(bus, 1);
  EXPECT_EQ(get_hdd_bus_kind(id("/dev/hdd")), 0);
  EXPECT_EQ(get_hdd_bus_kind(id("/dev/sdc")), 2);
  EXPECT_EQ(get_storage_totalsize(id("/dev/hdd")), 20481ll << 20);
  const uint8_t unknown[12] = {1, 2, 3};
  int kind = 0;
  EXPECT_EQ(get_storage_devtype(unknown, &kind), -1);
  EXPECT_EQ(get_storage_totalsize(unknown), -1);
  EXPECT_EQ(get_storage_freesize(unknown), -1);
  EXPECT_EQ(get_hdd_bus_kind(unknown), 0);
  char path[STORAGE_TEXT] = "unchanged";
  EXPECT_EQ(get_stream_mount_path(unknown, path), 0);
  EXPECT_STREQ(path, "unchanged");
  EXPECT_EQ(get_stream_mount_path(id("/dev/hdd"), path), 0);
  EXPECT_STREQ(path, "/mnt/hdd3");
  EXPECT_EQ(get_cdrom_info(path), 1);
  EXPECT_STREQ(path, "/dev/sr0");
}

// The usage file: where it lies, how it reads, what a device without one
// counts as; the device is left mounted or not as it was found.
TEST_F(StorageApi, UsageOfDevices) {
  usb_disk("sdb", 1, 64, "fat32");  // a stick without a usage file: backup
  usb_disk("sdc", 2, 32, "ext3");   // an ext3 disk without one: undefined
  usb_disk("sdd", 3, 32, "ext3");   // an internal disk's file seen on USB: external
  usb_disk("sde", 4, 16, "");       // nothing to mount
  put_file("/dev/sdd1", "USAGE", "INTER_USAGE\n");
  auto parts = make_disk(image_path("hdb"), 64, "label: dos\n,,c\n");
  ASSERT_EQ(mkfs_entry(image_path("hdb"), parts[0], "fat32", "HDB"), 0);
  describe("hdb", "type=disk\n");
  ASSERT_EQ(refresh(), 5);

  EXPECT_EQ(get_storage_usage(id("/dev/sdb")), BACKUP_USAGE);
  EXPECT_EQ(get_storage_usage(id("/dev/sdc")), UNDEF_USAGE);
  EXPECT_EQ(get_storage_usage(id("/dev/sdd")), EXTER_USAGE);
  EXPECT_EQ(get_storage_usage(id("/dev/sde")), -1);
  EXPECT_TRUE(sim_mounts_list().empty()) << "each was unmounted again";

  struct row {
    const char* text;
    int usage;
  };
  for (const row& r :
       {row{"INTER_USAGE\n", INTER_USAGE}, row{"EXTER_USAGE\n", EXTER_USAGE}, row{"BACKUP_USAGE\n", BACKUP_USAGE},
        row{"UNDEF_USAGE\n", UNDEF_USAGE}, row{"INTER_USAGE_AND_MORE", INTER_USAGE}, row{"inter_usage\n", UNDEF_USAGE},
        row{"", UNDEF_USAGE}, row{"BACKUP", UNDEF_USAGE}}) {
    put_file("/dev/hdb1", "USAGE", r.text);
    EXPECT_EQ(get_storage_usage(id("/dev/hdb")), r.usage) << r.text;
  }

  // Mounted before: stays mounted, with the same mount point.
  char dir[STORAGE_TEXT] = {};
  ASSERT_EQ(attach_storage(id("/dev/sdd"), dir), 0);
  EXPECT_STREQ(dir, "/mnt/sdd1");
  EXPECT_EQ(get_storage_usage(id("/dev/sdd")), EXTER_USAGE);
  EXPECT_TRUE(sim_mounts_device_mounted("/dev/sdd1"));
  EXPECT_EQ(attach_storage(id("/dev/sdd"), dir), 1);
  EXPECT_EQ(detach_storage(id("/dev/sdd")), 0);
  EXPECT_FALSE(sim_mounts_device_mounted("/dev/sdd1"));
  EXPECT_EQ(attach_storage(id("/dev/sde"), dir), -1);
  const uint8_t unknown[12] = {9};
  EXPECT_EQ(attach_storage(unknown, dir), -1);
  EXPECT_EQ(detach_storage(unknown), -1);
}

// The lists by use.  A recording-layout disk is never a backup device,
// whatever its usage files say; models are cut to the list's field.
TEST_F(StorageApi, ListsByUse) {
  usb_disk("sdb", 1, 64, "fat32");
  // sdc: the recording layout on USB, "backup" written on every partition.
  const std::string img = image_path("sdc");
  auto parts = make_disk(img, 96, "label: dos\n,32M,83\n,16M,83\n,,83\n");
  ASSERT_EQ(parts.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(mkfs_entry(img, parts[static_cast<size_t>(i)], "ext3", "TORVALEDVR"), 0);
    put_file("/dev/sdc" + std::to_string(i + 1), "USAGE", "BACKUP_USAGE\n");
  }
  describe("sdc", "type=disk\nbus=usb\nhost=2 channel=0 id=0\n");
  usb_disk("sdd", 3, 16, "");
  // hdb: a large IDE disk with a FAT partition marked for backup and a long model.
  const std::string model(100, 'M');
  auto hp = make_disk(image_path("hdb"), 20481, "label: dos\n,64M,c\n");
  ASSERT_EQ(mkfs_entry(image_path("hdb"), hp[0], "fat32", "HDB"), 0);
  put_file("/dev/hdb1", "USAGE", "BACKUP_USAGE\n");
  describe("hdb", "type=disk\nmodel=" + model + "\n");
  drive("state=blank\nprofile=0x001A\nfree_blocks=2295104\n");
  ASSERT_EQ(refresh(), 5);

  auto ids_of = [&](int n, uint8_t(*ids)[12]) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
      for (const char* p : {"/dev/hdb", "/dev/sr0", "/dev/sdb", "/dev/sdc", "/dev/sdd"})
        if (std::memcmp(ids[i], id(p), 12) == 0) out.push_back(p);
    return out;
  };
  uint8_t ids[MAX_STORAGE_DEVICE][12];
  int n = scan_backup_storage(ids);
  EXPECT_EQ(ids_of(n, ids), (std::vector<std::string>{"/dev/hdb", "/dev/sr0", "/dev/sdb"}));
  n = scan_rechdd_storage(ids);
  EXPECT_EQ(ids_of(n, ids), (std::vector<std::string>{"/dev/sdc"}));
  n = scan_usb_storage(ids);
  EXPECT_EQ(ids_of(n, ids), (std::vector<std::string>{"/dev/sdb", "/dev/sdc", "/dev/sdd"}));
  n = scan_undef_storage(ids);
  EXPECT_EQ(ids_of(n, ids), (std::vector<std::string>{"/dev/sdc", "/dev/sdd"}));
  EXPECT_TRUE(sim_mounts_list().empty());

  EXPECT_EQ(check_ext_hdd_candidate(id("/dev/sdc")), 1);
  EXPECT_EQ(check_ext_hdd_candidate(id("/dev/sdb")), -1);
  char dir[STORAGE_TEXT];
  ASSERT_EQ(attach_storage(id("/dev/sdc"), dir), 0);
  EXPECT_EQ(check_ext_hdd_candidate(id("/dev/sdc")), -1) << "mounted";
  n = scan_undef_storage(ids);
  EXPECT_EQ(ids_of(n, ids), (std::vector<std::string>{"/dev/sdd"}));
  // Its usage file is the third partition's.
  test_sandbox::write_file(sb.host("/mnt/sdc3/USAGE"), "EXTER_USAGE\n");
  EXPECT_EQ(get_storage_usage(id("/dev/sdc")), EXTER_USAGE);
  ASSERT_EQ(detach_storage(id("/dev/sdc")), 0);

  s_device_info records[MAX_STORAGE_DEVICE];
  EXPECT_EQ(get_internal_hddinfo(records), 0) << "no recording disk on the IDE bus";

  backup_search_list list;
  std::memset(&list, 0x55, sizeof list);
  ASSERT_EQ(get_backup_search_devices(&list), 2);
  EXPECT_EQ(list.count, 2u);
  EXPECT_EQ(std::memcmp(list.dev[0].guid, id("/dev/hdb"), 12), 0);
  EXPECT_EQ(list.dev[0].kind, 5u);
  EXPECT_EQ(std::string(list.dev[0].model), model.substr(0, 63));
  EXPECT_EQ(std::memcmp(list.dev[1].guid, id("/dev/sdb"), 12), 0);
  EXPECT_EQ(list.dev[1].kind, 6u);
  EXPECT_STREQ(list.dev[1].model, "SIM DISK        ") << "as /proc/scsi/scsi shows it";
  char small[5];
  EXPECT_EQ(get_storage_model(id("/dev/hdb"), small, sizeof small), 1);
  EXPECT_STREQ(small, "MMMM");
  // The label of the search screens: the model cut to 63 characters; an
  // unknown device leaves the buffer as it was.
  char label[STORAGE_LABEL_SIZE];
  EXPECT_EQ(get_storage_label(id("/dev/hdb"), label), 1);
  EXPECT_EQ(std::string(label), model.substr(0, 63));
  std::memset(label, 0x55, sizeof label);
  const uint8_t unknown[12] = {0xEE};
  EXPECT_EQ(get_storage_label(unknown, label), -1);
  EXPECT_EQ(label[0], 0x55);
  EXPECT_EQ(label[STORAGE_LABEL_SIZE - 1], 0x55);
}

// Erasable: a rewritable disc with data, which is unmounted again.
TEST_F(StorageApi, ErasableDiscs) {
  drive("state=written\nprofile=0x000A\nlast_lba=999\n");
  ASSERT_EQ(refresh(), 1);
  EXPECT_EQ(check_erasable_storage(id("/dev/sr0")), 1);
  EXPECT_TRUE(sim_mounts_list().empty());
  char dir[STORAGE_TEXT];
  ASSERT_EQ(attach_storage(id("/dev/sr0"), dir), 0);
  EXPECT_STREQ(dir, "/mnt/sr01");
  EXPECT_EQ(check_erasable_storage(id("/dev/sr0")), 1);
  EXPECT_TRUE(sim_mounts_list().empty()) << "unmounted also when it had been mounted";

  struct row {
    const char* medium;
    int result;
  };
  for (const row& r : {row{"state=blank\nprofile=0x000A\nfree_blocks=359846\n", -1},
                       row{"state=written\nprofile=0x0011\nlast_lba=999\n", -1},
                       row{"state=written\nprofile=0x001A\nlast_lba=999\n", 1},
                       row{"state=written\nprofile=0x0014\nlast_lba=999\n", 1}, row{"state=none\n", -1}}) {
    set_medium(r.medium);
    EXPECT_EQ(check_erasable_storage(id("/dev/sr0")), r.result) << r.medium;
  }
}

TEST(StorageApiSize, UsableSizeRule) {
  EXPECT_EQ(storage_usable_size(1073741824), 1072693248);
  EXPECT_EQ(storage_usable_size(80026361856ll), 79947628544ll);
  EXPECT_EQ(storage_usable_size(0), 0);
}

// DVD burning: a real ISO 9660 image with the label, put on the disc; a new
// session keeps the disc's files; the free size before and after.
TEST_F(StorageApi, DvdBurnsAnIsoImage) {
  DVR_REQUIRE_HOST_TOOL("genisoimage");
  DVR_REQUIRE_HOST_TOOL("xorriso");
  DVR_REQUIRE_HOST_TOOL("isoinfo");
  drive("state=blank\nprofile=0x001A\nlast_track=1\nfree_blocks=2295104\n");
  ASSERT_EQ(refresh(), 1);
  EXPECT_EQ(get_storage_freesize(id("/dev/sr0")), 4700766208ll) << "a blank DVD+RW does not mount";
  fill_burn_folder();

  clear_commands();
  ASSERT_EQ(dvd_write(id("/dev/sr0"), 0, 0), 1);
  EXPECT_EQ(commands(),
            std::vector<std::string>{"growisofs -Z /dev/sr0 -V TORVALEDVR -J -joliet-long -R /mnt/hda1/cdbackup"});
  const std::string iso = sim_storage_disc_image("/dev/sr0");
  EXPECT_NE(iso_volume(iso).find("Volume id: TORVALEDVR\n"), std::string::npos) << iso_volume(iso);
  // Joliet and Rock Ridge keep the names as written, as on a CD.
  EXPECT_NE(iso_volume(iso).find("Joliet with UCS level 3 found"), std::string::npos) << iso_volume(iso);
  EXPECT_NE(iso_files(iso, true).find("/BK1/ch01_0000.avi"), std::string::npos) << iso_files(iso, true);
  auto m = medium();
  EXPECT_EQ(m["state"], "written");
  struct stat st;
  ASSERT_EQ(::stat(iso.c_str(), &st), 0);
  const uint64_t blocks = static_cast<uint64_t>(st.st_size) / 2048;
  EXPECT_EQ(m["last_lba"], std::to_string(blocks - 1));
  EXPECT_EQ(m["free_blocks"], std::to_string(2295104 - blocks));

  // The disc now mounts: its free size is that of its partition.
  set_stoage_man_change(10);
  refresh();
  const int64_t free_mb = static_cast<int64_t>((2295104 - blocks) * 2048 / (1 << 20));
  EXPECT_EQ(get_storage_freesize(id("/dev/sr0")), free_mb << 20);
  EXPECT_TRUE(sim_mounts_list().empty());
  char dir[STORAGE_TEXT];
  ASSERT_EQ(attach_storage(id("/dev/sr0"), dir), 0);
  EXPECT_EQ(test_sandbox::read_file(sb.host("/mnt/sr01/readme.txt")), "backup\n");
  EXPECT_TRUE(plat_exists("/mnt/sr01/BK1/ch01_0000.avi"));
  // A disc is read-only.
  EXPECT_EQ(plat_fopen("/mnt/sr01/new.txt", "w"), nullptr);
  EXPECT_EQ(errno, EROFS);
  EXPECT_EQ(plat_mkdir("/mnt/sr01/d", 0755), -1);
  EXPECT_EQ(plat_unlink("/mnt/sr01/readme.txt"), -1);
  ASSERT_EQ(detach_storage(id("/dev/sr0")), 0);

  // A second session with a new file; the tray opens afterwards.
  test_sandbox::write_file(sb.host("/mnt/hda1/cdbackup/second.txt"), "two\n");
  ::unlink(sb.host("/mnt/hda1/cdbackup/readme.txt").c_str());
  clear_commands();
  ASSERT_EQ(dvd_write(id("/dev/sr0"), 1, 1), 1);
  EXPECT_EQ(commands(),
            (std::vector<std::string>{"growisofs -M /dev/sr0 -V TORVALEDVR -J -joliet-long -R /mnt/hda1/cdbackup",
                                      "cdrecord -eject dev=0,0,2"}));
  const std::string files = iso_files(iso, true);
  EXPECT_NE(files.find("/readme.txt\n"), std::string::npos) << files;
  EXPECT_NE(files.find("/second.txt\n"), std::string::npos) << files;
  EXPECT_EQ(medium()["tray"], "open");
  set_stoage_man_change(10);
  refresh();
  EXPECT_EQ(record("/dev/sr0").media_code, 0u) << "no disc while the tray is open";

  // The growisofs status decides.
  sb.runner().on_status("growisofs", 5);
  EXPECT_EQ(dvd_write(id("/dev/sr0"), 0, 0), -1);
  const uint8_t unknown[12] = {7};
  EXPECT_EQ(dvd_write(unknown, 0, 0), -1);
}

// The burner refuses what the disc cannot take.
TEST_F(StorageApi, DvdBurnRefusals) {
  DVR_REQUIRE_HOST_TOOL("genisoimage");
  DVR_REQUIRE_HOST_TOOL("xorriso");
  drive("state=blank\nprofile=0x001A\nfree_blocks=2295104\n");
  ASSERT_EQ(refresh(), 1);
  fill_burn_folder();
  struct row {
    const char* medium;
    int append;
    int result;
  };
  for (const row& r : {row{"state=blank\nprofile=0x001A\nfree_blocks=2295104\n", 1, -1},           // -M on a blank disc
                       row{"state=written\nprofile=0x0011\nlast_lba=99\nfree_blocks=0\n", 0, -1},  // DVD-R written
                       row{"state=blank\nprofile=0x0011\nfree_blocks=10\n", 0, -1},                // too small
                       row{"state=blank\nprofile=0x000A\nfree_blocks=359846\n", 0, -1},            // a CD
                       row{"state=none\n", 0, -1}, row{"state=blank\nprofile=0x0011\nfree_blocks=2295104\n", 0, 1}}) {
    set_medium(r.medium);
    EXPECT_EQ(dvd_write(id("/dev/sr0"), r.append, 0), r.result) << r.medium;
  }
  EXPECT_EQ(medium()["state"], "appendable") << "a DVD-R session stays open";
  EXPECT_EQ(dvd_write(id("/dev/sr0"), 1, 0), 1);
}

// CD burning: mkisofs piped into cdrecord, with Joliet and Rock Ridge; a
// failure of either program shows in the result.
TEST_F(StorageApi, CdBurnsThroughAPipe) {
  DVR_REQUIRE_HOST_TOOL("genisoimage");
  DVR_REQUIRE_HOST_TOOL("xorriso");
  DVR_REQUIRE_HOST_TOOL("isoinfo");
  drive("state=blank\nprofile=0x0009\nlast_track=1\nfree_blocks=359846\n");
  ASSERT_EQ(refresh(), 1);
  fill_burn_folder();
  clear_commands();
  ASSERT_EQ(cd_write(id("/dev/sr0")), 0);
  EXPECT_EQ(commands(),
            std::vector<std::string>{"mkisofs -V TORVALEDVR -J -joliet-long -R /mnt/hda1/cdbackup | cdrecord -v -tao "
                                     "-eject speed=4 driveropts=burnfree dev=0,0,2 -"});
  const std::string iso = sim_storage_disc_image("/dev/sr0");
  const std::string pvd = iso_volume(iso);
  EXPECT_NE(pvd.find("Volume id: TORVALEDVR\n"), std::string::npos) << pvd;
  EXPECT_NE(pvd.find("Joliet with UCS level 3 found"), std::string::npos) << pvd;
  EXPECT_NE(pvd.find("Rock Ridge signatures version 1 found"), std::string::npos) << pvd;
  EXPECT_NE(iso_files(iso, true).find("/BK1/ch01_0000.avi"), std::string::npos) << iso_files(iso, true);
  auto m = medium();
  EXPECT_EQ(m["state"], "written");
  EXPECT_EQ(m["free_blocks"], "0") << "the disc is closed";
  EXPECT_EQ(m["tray"], "open") << "cdrecord ejects it";
  EXPECT_EQ(test_sandbox::read_file(sim_storage_twin("/dev/sr0") + "/BK1/ch01_0000.avi"), std::string(5000, 'a'));

  // Written already: cdrecord refuses; mkisofs failing shows too.
  int fd = plat_open("/dev/sr0", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(plat_ioctl(fd, CDROM_CLOSETRAY), 0);
  plat_close(fd);
  EXPECT_EQ(medium().count("tray"), 0u);
  EXPECT_EQ(cd_write(id("/dev/sr0")), 255 << 8);
  set_medium("state=blank\nprofile=0x000A\nfree_blocks=359846\n");
  sb.runner().on("mkisofs", [](const plat_argv&, std::string*) { return 1; });
  EXPECT_EQ(cd_write(id("/dev/sr0")), 255 << 8) << "cdrecord got no data";
  sb.runner().on("cdrecord", [](const plat_argv&, std::string*) { return 0; });
  EXPECT_EQ(cd_write(id("/dev/sr0")), 1 << 8) << "mkisofs failed";
  sb.runner().on("mkisofs", sim_cmd_mkisofs);
  sb.runner().on("cdrecord", sim_cmd_cdrecord);
  const uint8_t unknown[12] = {7};
  EXPECT_EQ(cd_write(unknown), -1);

  // A drive on USB gets no burn-free option.
  describe("sr1", "type=cdrom\nbus=usb\nhost=4 channel=0 id=0\n");
  set_stoage_man_change(10);
  refresh();
  clear_commands();
  EXPECT_NE(cd_write(id("/dev/sr1")), -1) << "found and run";
  ASSERT_EQ(commands().size(), 1u);
  EXPECT_EQ(commands()[0].find("driveropts"), std::string::npos);
  EXPECT_NE(commands()[0].find("dev=4,0,0 -"), std::string::npos);
}

// Without a namer installed the working folder is the first disk's.
TEST_F(StorageApi, BurnFolderOfTheFirstDisk) {
  storage_set_burn_folder_hook(nullptr);
  drive("state=none\n");
  ASSERT_EQ(refresh(), 1);
  clear_commands();
  EXPECT_EQ(dvd_write(id("/dev/sr0"), 0, 0), -1) << "no disc in the drive";
  ASSERT_EQ(commands().size(), 1u);
  EXPECT_EQ(commands()[0], "growisofs -Z /dev/sr0 -V TORVALEDVR -J -joliet-long -R no_hdd1/cdbackup")
      << "no first disk here";
}

TEST_F(StorageApi, OpenTray) {
  clear_commands();
  open_cdrom();
  EXPECT_TRUE(commands().empty()) << "no drive";
  drive("state=written\nprofile=0x0009\nlast_lba=9\n");
  ASSERT_EQ(refresh(), 1);
  open_cdrom();
  EXPECT_EQ(commands(), std::vector<std::string>{"cdrecord -eject dev=0,0,2"});
  EXPECT_EQ(medium()["tray"], "open");
}

// Formatting: a USB disk becomes one FAT32 partition labelled TORVALEDVR; a
// rewritable disc is erased; nothing is done to anything else.
TEST_F(StorageApi, FormatStorage) {
  DVR_REQUIRE_HOST_TOOL("sfdisk");
  DVR_REQUIRE_HOST_TOOL("blkid");
  usb_disk("sdb", 1, 64, "ext3");
  describe("hdb", "type=disk\nsectors=" + std::to_string(64 * 2048) + "\n");
  drive("state=written\nprofile=0x000A\nlast_lba=999\n");
  ASSERT_EQ(refresh(), 3);

  clear_commands();
  ASSERT_EQ(format_storage(id("/dev/sdb")), 0);
  auto parts = sfdisk_dump(image_path("sdb"));
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].type, 0xCu);
  const fs_expect fat = expect_fat(image_path("sdb"), parts[0].start * 512, parts[0].size * 512);
  EXPECT_EQ(fat.code, 2u);
  EXPECT_EQ(fat.label, "TORVALEDVR");

  clear_commands();
  EXPECT_EQ(format_storage(id("/dev/sr0")), 0);
  EXPECT_EQ(commands(), std::vector<std::string>{"cdrecord -blank=fast dev=0,0,2"});
  EXPECT_EQ(medium()["state"], "blank");

  set_medium("state=written\nprofile=0x0009\nlast_lba=999\n");
  clear_commands();
  EXPECT_EQ(format_storage(id("/dev/sr0")), -1) << "a CD-R";
  EXPECT_EQ(format_storage(id("/dev/hdb")), -1) << "a small disk off the USB bus";
  const uint8_t unknown[12] = {7};
  EXPECT_EQ(format_storage(unknown), -1);
  EXPECT_TRUE(commands().empty());
}

// A USB disk prepared as an external recording disk: the recording layout
// in ext3, labels, mounted, usage and size files, folders.
TEST_F(StorageApi, PrepareRecordingDisk) {
  DVR_REQUIRE_HOST_TOOL("sfdisk");
  DVR_REQUIRE_HOST_TOOL("e2label");
  DVR_REQUIRE_HOST_TOOL("python3");
  usb_disk("sdb", 1, 2048, "");
  ASSERT_EQ(refresh(), 1);
  ASSERT_EQ(prepare_rechdd(id("/dev/sdb"), EXTER_USAGE), 0);

  EXPECT_EQ(ext_labels(image_path("sdb")), (std::vector<std::string>{"TORVALEDVR", "TORVALEDVR", "TORVALEDVR"}));
  EXPECT_EQ(test_lines(test_sandbox::read_file(sb.host("/proc/mounts"))),
            (std::vector<std::string>{"/dev/sdb1 /mnt/sdb1 ext3 rw 0 0", "/dev/sdb2 /mnt/sdb2 ext3 rw 0 0",
                                      "/dev/sdb3 /mnt/sdb3 ext3 rw 0 0"}));
  EXPECT_EQ(test_sandbox::read_file(sb.host("/mnt/sdb3/USAGE")), "EXTER_USAGE\n");
  std::string want;
  test_run({"python3", "-c",
            "import sys\nkib=[int(l.split()[2]) for l in open(sys.argv[1]) if l.split()[3:4]==['sdb3']][0]\n"
            "s=(kib*1024//4096-1)*4096\ns-=s//1024\nprint(s-s%2**20)",
            sb.host("/proc/partitions")},
           &want);
  EXPECT_EQ(test_sandbox::read_file(sb.host("/mnt/sdb3/HDDSIZE")), want);
  for (const char* d : {"/mnt/sdb1/etc", "/mnt/sdb1/cdbackup", "/mnt/sdb1/bin"}) {
    struct stat st;
    ASSERT_EQ(plat_stat(d, &st), 0) << d;
    EXPECT_EQ(st.st_mode & 07777, 0755u) << d;
  }
  EXPECT_EQ(get_storage_usage(id("/dev/sdb")), EXTER_USAGE);
  EXPECT_EQ(check_ext_hdd_candidate(id("/dev/sdb")), -1) << "mounted";
  uint8_t ids[MAX_STORAGE_DEVICE][12];
  EXPECT_EQ(scan_rechdd_storage(ids), 1);

  // Any failing step fails the preparation.
  sb.runner().on_status("mkfs.ext3", 1);
  EXPECT_EQ(prepare_rechdd(id("/dev/sdb"), EXTER_USAGE), -1);
  sb.runner().on("mkfs.ext3", sim_cmd_mkfs_ext3);
  script_mount_status(32, false);
  EXPECT_EQ(prepare_rechdd(id("/dev/sdb"), EXTER_USAGE), -1);
  const uint8_t unknown[12] = {7};
  EXPECT_EQ(prepare_rechdd(unknown, EXTER_USAGE), -1);
}

// The usage and size files at a mounted partition's root, on the partition
// as the simulated board describes it.
TEST_F(StorageApi, UsageAndSizeFiles) {
  usb_disk("sdb", 1, 40, "ext3");
  ASSERT_EQ(refresh(), 1);
  char dir[STORAGE_TEXT];
  ASSERT_EQ(attach_storage(id("/dev/sdb"), dir), 0);
  struct row {
    int usage;
    const char* text;
  };
  const s_device_info rec = record("/dev/sdb");
  for (const row& r : {row{1, "INTER_USAGE\n"}, row{2, "BACKUP_USAGE\n"}, row{3, "EXTER_USAGE\n"},
                       row{0, "UNDEF_USAGE\n"}, row{9, "UNDEF_USAGE\n"}}) {
    ASSERT_EQ(setup_rechdd_dir(&rec, dir, r.usage), 0);
    EXPECT_EQ(test_sandbox::read_file(sb.host("/mnt/sdb1/USAGE")), r.text);
  }
  struct statfs st;
  ASSERT_EQ(plat_statfs("/mnt/sdb1", &st), 0);
  // The size was taken with both files there (the size file of the call before).
  const int64_t avail = static_cast<int64_t>(st.f_bavail) * st.f_bsize;
  EXPECT_EQ(test_sandbox::read_file(sb.host("/mnt/sdb1/HDDSIZE")), std::to_string(storage_usable_size(avail)) + "\n");
  EXPECT_EQ(setup_rechdd_dir(nullptr, "/mnt/none", 1), -1);
}

// A usage or size file that cannot be opened or written (a full disk, a
// failing one) makes the preparation fail, never a success with a file
// that says nothing.
TEST_F(StorageApi, UsageAndSizeFilesThatCannotBeWrittenFail) {
  usb_disk("sdb", 1, 40, "ext3");
  ASSERT_EQ(refresh(), 1);
  char dir[STORAGE_TEXT];
  ASSERT_EQ(attach_storage(id("/dev/sdb"), dir), 0);
  const s_device_info rec = record("/dev/sdb");
  struct row {
    plat_fs_op op;
    const char* file;
    int err;
  };
  const row rows[] = {
      {plat_fs_op::open, "/mnt/sdb1/USAGE", EIO},       {plat_fs_op::write, "/mnt/sdb1/USAGE", ENOSPC},
      {plat_fs_op::write, "/mnt/sdb1/USAGE", EIO},      {plat_fs_op::open, "/mnt/sdb1/HDDSIZE", EIO},
      {plat_fs_op::write, "/mnt/sdb1/HDDSIZE", ENOSPC}, {plat_fs_op::write, "/mnt/sdb1/HDDSIZE", EIO},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.file << " op " << int(r.op) << " errno " << r.err);
    plat_fs_fault_scope scope;
    plat_fs_add_fault({r.op, r.file, 1, r.err, false});
    EXPECT_EQ(setup_rechdd_dir(&rec, dir, INTER_USAGE), -1);
    EXPECT_EQ(plat_fs_fault_hits(), 1);
  }
  EXPECT_EQ(setup_rechdd_dir(&rec, dir, INTER_USAGE), 0);
}
