// Partition layouts (checked against the layout rules and an independent
// python3 reference), formatting disks and sticks on the simulated board
// (checked with sfdisk, fsck.fat, fatlabel, e2fsck, e2label, blkid),
// relabelling, repairing a lost partition table, and statfs of a small
// formatted disk as it fills up.
#include <fcntl.h>
#include <sys/statfs.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devif_blk.h"
#include "mid_storage_fixture.h"
#include "mid_storage_format.h"
#include "mid_storage_main_testing.h"
#include "mid_storage_mount.h"
#include "plat_clock.h"
#include "plat_endian.h"
#include "plat_fs.h"
#include "sim_disks.h"
#include "sim_mounts.h"
#include "sim_storage.h"
#include "test_tools.h"

namespace {

// One entry as the reference prints it.
struct entry {
  uint32_t first = 0, count = 0, type = 0;
  uint32_t chs[6] = {};
  bool operator==(const entry& o) const {
    return first == o.first && count == o.count && type == o.type && std::memcmp(chs, o.chs, sizeof chs) == 0;
  }
};
std::ostream& operator<<(std::ostream& os, const entry& e) {
  os << e.first << "+" << e.count << " type " << e.type << " chs";
  for (uint32_t c : e.chs) os << " " << c;
  return os;
}

entry entry_at(const uint8_t* sector, int i) {
  const uint8_t* e = sector + MBR_TABLE + MBR_ENTRY_SIZE * i;
  entry x;
  x.first = get_le32(e + MBR_REL_SECTOR);
  x.count = get_le32(e + MBR_NUM_SECTORS);
  x.type = e[MBR_SYSTEM_ID];
  for (int k = 0; k < 3; ++k) {
    x.chs[k] = e[MBR_BEGIN_CHS + k];
    x.chs[3 + k] = e[MBR_END_CHS + k];
  }
  return x;
}

s_device_info layout(std::vector<std::pair<uint32_t, int32_t>> parts, std::vector<std::string> labels = {});

s_device_info five_partitions() {
  s_device_info r = layout({{3, 10}, {3, 10}, {3, 10}, {3, -1}});
  r.partition_count = 5;
  return r;
}

// A layout request: codes and sizes, labels L1, L2, ...
s_device_info layout(std::vector<std::pair<uint32_t, int32_t>> parts, std::vector<std::string> labels) {
  s_device_info r;
  std::memset(&r, 0, sizeof r);
  r.partition_count = static_cast<int32_t>(parts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    r.file_system[i] = parts[i].first;
    r.total_size_in_mega[i] = parts[i].second;
    std::string label = i < labels.size() ? labels[i] : "L" + std::to_string(i + 1);
    std::snprintf(r.label_name[i], STORAGE_TEXT, "%s", label.c_str());
  }
  return r;
}

// A layout for the reference script.
struct layout_case {
  uint32_t n;
  storage_geometry g;
  int shift;
  s_device_info req;
};

// The reference's entries of several layouts, all of them in one list.
std::vector<entry> reference(const std::vector<layout_case>& cases) {
  plat_argv args;
  for (const layout_case& c : cases) {
    if (!args.empty()) args.push_back("/");
    for (uint32_t v : {c.n, uint32_t{c.g.heads}, uint32_t{c.g.sectors}, c.g.cylinders, static_cast<uint32_t>(c.shift)})
      args.push_back(std::to_string(v));
    for (int i = 0; i < c.req.partition_count; ++i)
      args.push_back(std::to_string(c.req.file_system[i]) + ":" + std::to_string(c.req.total_size_in_mega[i]));
  }
  std::istringstream in(test_python("tests/dvrcore/storage/mbr_layout_ref.py", args));
  std::vector<entry> out;
  entry e;
  while (in >> e.first >> e.count >> e.type >> e.chs[0] >> e.chs[1] >> e.chs[2] >> e.chs[3] >> e.chs[4] >> e.chs[5])
    out.push_back(e);
  return out;
}

std::vector<entry> reference(uint32_t n, const storage_geometry& g, int shift, const s_device_info& req) {
  return reference({{n, g, shift, req}});
}

std::vector<entry> computed(uint32_t n, const storage_geometry& g, int shift, const s_device_info& req) {
  uint8_t sector[512] = {};
  EXPECT_EQ(calulate_partition(sector, &req, g, n, shift), 0);
  std::vector<entry> out;
  for (int i = 0; i < req.partition_count; ++i) out.push_back(entry_at(sector, i));
  return out;
}

class StorageFormat : public storage_ops_fixture {
 protected:
  // A blank disk: IDE (hd*) or USB (sd*).
  // The table is read afresh, as by a new process.
  void blank_disk(const std::string& node, uint64_t mb) {
    img = image_path(node);
    make_disk(img, mb, "");
    describe(node, node[0] == 'h' ? "type=disk\nbus=ide\n" : "type=disk\nbus=usb\nhost=3\n");
    storage_table_reset();
    ASSERT_GE(scan(), 1);
  }

  // sfdisk -d entries of the image as reference entries (start, size, type).
  std::vector<sfdisk_entry> table() { return sfdisk_dump(img); }

  void expect_table(const std::vector<entry>& want) {
    std::vector<sfdisk_entry> got = table();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].number, static_cast<int>(i + 1));
      EXPECT_EQ(got[i].start, want[i].first) << i;
      EXPECT_EQ(got[i].size, want[i].count) << i;
      EXPECT_EQ(got[i].type, want[i].type) << i;
    }
  }

  // The layout the recorder computes for this disk.
  std::vector<entry> layout_for(const std::string& path, const s_device_info& req, int shift = 0) {
    plat_fd fd(plat_open(path.c_str(), O_RDONLY));
    unsigned long n = 0;
    plat_hd_geometry g{};
    EXPECT_EQ(plat_ioctl(fd.get(), BLKGETSIZE, &n), 0);
    EXPECT_EQ(plat_ioctl(fd.get(), HDIO_GETGEO, &g), 0);
    storage_geometry geo{g.heads, g.sectors, static_cast<uint32_t>(n / (g.heads * g.sectors)), 0};
    return reference(static_cast<uint32_t>(n), geo, shift, req);
  }

  std::string img;
};

}  // namespace

// The recorder's default disk layout on a 250 GB disk: the known entries.
TEST(StorageLayout, DefaultRecorderLayout) {
  const storage_geometry g{255, 63, 30401, 0};
  const uint32_t n = 488397168;
  s_device_info req = layout({{3, 1400}, {3, 200}, {5, -1}});
  uint8_t sector[512];
  std::memset(sector, 0xEE, sizeof sector);
  ASSERT_EQ(calulate_partition(sector, &req, g, n, 0), 0);
  const uint32_t u = 255 * 63;
  const entry want[] = {
      // first, count, type, CHS of the first and last sector
      {1, 2875634, 0x83, {0, 2, 0, 254, 63 | (178 >> 8) << 6, 178}},
      {2875635, 417690, 0x83, {0, 1, 179, 254, 63, 204}},
      {3293325, 485098740, 0x83, {0, 1 | (205 >> 8) << 6, 205, 254, 63 | ((30400 >> 8) & 3) << 6, 30400 & 0xFF}},
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(entry_at(sector, i), want[i]) << i;
  // End cylinders 179, 205, 30401.
  EXPECT_EQ((want[0].first + want[0].count) / u, 179u);
  EXPECT_EQ((want[1].first + want[1].count) / u, 205u);
  EXPECT_EQ((want[2].first + want[2].count) / u, 30401u);
  for (int i = MBR_TABLE + 3 * MBR_ENTRY_SIZE; i < MBR_SIGNATURE; ++i) ASSERT_EQ(sector[i], 0xEE) << i;  // unused entry
  EXPECT_EQ(sector[510], 0x55);
  EXPECT_EQ(sector[511], 0xAA);
  for (int i = 0; i < 446; ++i) ASSERT_EQ(sector[i], 0xEE) << i;  // boot code untouched
}

// Layouts against the python3 reference: shifts, FAT32 at the second track,
// CHS limits past cylinder 1023, partitions reaching past the device.
TEST(StorageLayout, MatchesTheReference) {
  const layout_case rows[] = {
      // the default layout, shifted
      {488397168, {255, 63, 30401, 0}, 1, layout({{3, 1400}, {3, 200}, {5, -1}})},
      // a FAT32 stick taken whole
      {7831552, {255, 63, 487, 0}, 0, layout({{2, -1}})},
      // FAT32 beyond cylinder 1023
      {976773168, {255, 63, 60801, 0}, 0, layout({{2, 30000}, {2, -1}})},
      // FAT16 and ext3 on a USB geometry
      {2097152, {64, 32, 1024, 0}, 0, layout({{1, 300}, {3, -1}})},
      // four partitions
      {156301488, {255, 63, 9729, 0}, 0, layout({{3, 5000}, {5, 1000}, {1, 2000}, {3, -1}})},
      // geometry larger than the device: the last partition ends with the device
      {4194304, {255, 63, 300, 0}, 0, layout({{3, 1900}, {5, -1}})},
      // sizes whose products leave single precision's exact range
      {3907029168u, {255, 63, 243201, 0}, 0, layout({{5, 1234567}, {3, 777777}, {3, -1}})},
      // odd sizes, shifted
      {312581808, {255, 63, 19457, 0}, 1, layout({{3, 1}, {3, 3}, {5, 152000}})},
      // sizes whose cylinder counts differ by one in double precision
      {488397168, {255, 63, 30401, 0}, 0, layout({{5, 98407}, {3, -1}})},
      {156301488, {255, 63, 9729, 0}, 0, layout({{3, 10543}, {3, 55994}, {3, -1}})},
  };
  const std::vector<entry> want = reference(std::vector<layout_case>(std::begin(rows), std::end(rows)));
  std::vector<entry> got;
  for (const layout_case& r : rows) {
    std::vector<entry> one = computed(r.n, r.g, r.shift, r.req);
    got.insert(got.end(), one.begin(), one.end());
  }
  ASSERT_EQ(want.size(), 25u);
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "entry " << i;
  // A FAT32 layout starts on the second track.
  s_device_info fat = layout({{2, -1}});
  EXPECT_EQ(computed(7831552, {255, 63, 487, 0}, 0, fat)[0].first, 63u);
}

// The simulated board prepares its sandbox disks without the recorder's code;
// its partition tables are the ones the recorder's formatting writes.
TEST(StorageLayout, SimulatedBoardDisksMatch) {
  struct row {
    uint32_t n;
    uint8_t heads;
  };
  for (const row& r : {row{8388608, 255}, row{4194304, 255}, row{488397168, 255}, row{3310128, 16}, row{3311136, 16},
                       row{3481488, 16}}) {
    const storage_geometry g{r.heads, 63, r.n / (r.heads * 63u), 0};
    const std::vector<entry> want = computed(r.n, g, 0, layout({{5, 1400}, {5, 200}, {5, -1}}));
    const auto got = sim_disk_layout(r.n, r.heads, 63, {1400, 200, -1});
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].start, want[i].first) << r.n << " " << i;
      EXPECT_EQ(got[i].count, want[i].count) << r.n << " " << i;
    }
  }
}

// The recorder's disk layout made for real: table, file systems, labels.
TEST_F(StorageFormat, FormatsTheRecorderLayout) {
  blank_disk("hdb", 2048);
  if (HasFatalFailure()) return;
  patch_image(img, 0, std::vector<uint8_t>(446, 0xB0));  // boot code
  s_device_info req = layout({{3, 1400}, {3, 200}, {5, -1}}, {"SYSTEM", "PREVIEW", "STREAM"});
  const std::vector<entry> want = layout_for("/dev/hdb", req);
  clear_commands();
  const uint64_t t0 = plat_mono_us();
  ASSERT_EQ(format_device(guid("/dev/hdb"), &req), 0);
  EXPECT_EQ(plat_mono_us() - t0, 6000000u);  // the waits around the re-reads
  EXPECT_EQ(commands(), (std::vector<std::string>{"mkfs.ext3 /dev/hdb1 -F -L SYSTEM",
                                                  "mkfs.ext3 /dev/hdb2 -b 4096 -T largefile4 -F -L PREVIEW",
                                                  "mkfs.dovrin /dev/hdb3 -c -s -l STREAM"}));
  expect_table(want);
  EXPECT_EQ(read_image(img, 0, 446), std::vector<uint8_t>(446, 0xB0));
  EXPECT_EQ(want[0].count, 2875634u);  // 1400 MB ends at cylinder 179 here too
  for (int i = 0; i < 2; ++i) {
    const std::string fs = img + "?offset=" + std::to_string(uint64_t{want[i].first} * 512);
    EXPECT_EQ(test_run({"e2fsck", "-fn", fs}), 0) << i;
    std::string label;
    test_run({"e2label", fs}, &label);
    EXPECT_EQ(label, i == 0 ? "SYSTEM\n" : "PREVIEW\n");
  }
  // The request is now the table record, read back from the disk.
  EXPECT_EQ(std::memcmp(&req, live("/dev/hdb"), sizeof req), 0);
  EXPECT_EQ(req.partition_count, 3);
  const uint32_t codes[] = {3, 3, 5};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(req.file_system[i], codes[i]);
  EXPECT_STREQ(req.label_name[2], "STREAM");
  EXPECT_EQ(req.mounted, 0u);

  // Formatting a mounted disk unmounts it first and empties its partitions.
  s_device_info out{};
  ASSERT_EQ(mount_device(guid("/dev/hdb"), &out), 0);
  test_sandbox::write_file(sb.host("/mnt/hdb3/old.bin"), "old");
  req = layout({{3, 1400}, {3, 200}, {5, -1}}, {"SYSTEM", "PREVIEW", "STREAM"});
  ASSERT_EQ(format_device(guid("/dev/hdb"), &req), 0);
  EXPECT_EQ(req.mounted, 0u);
  EXPECT_STREQ(req.mount_point[2], "");
  EXPECT_TRUE(sim_mounts_list().empty());
  ASSERT_EQ(mount_device(guid("/dev/hdb"), &out), 0);
  EXPECT_FALSE(plat_exists("/mnt/hdb3/old.bin"));
}

// A 64 MiB disk formatted FAT32 and mounted reports its own size through
// statfs, fills up as files are written, keeps them across mounts, and is
// empty again after the next format.
TEST_F(StorageFormat, SmallDiskFillsUp) {
  blank_disk("sdc", 64);
  if (HasFatalFailure()) return;
  s_device_info req = layout({{2, -1}}, {"BACKUP"});
  ASSERT_EQ(format_device(guid("/dev/sdc"), &req), 0);
  const uint32_t start = 63, count = 8 * 16065 - 63;  // 8 cylinders of the USB geometry, from the second track
  std::vector<sfdisk_entry> t = table();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].start, start);
  EXPECT_EQ(t[0].size, count);
  EXPECT_EQ(t[0].type, 0x0Cu);
  const std::string part = extract_part(img, uint64_t{start} * 512, uint64_t{count} * 512);
  EXPECT_EQ(test_run({"fsck.fat", "-n", part}), 0);
  std::string label;
  test_run({"fatlabel", part}, &label);
  EXPECT_EQ(label, "BACKUP\n");
  EXPECT_EQ(req.file_system[0], 2u);

  s_device_info out{};
  ASSERT_EQ(mount_device(guid("/dev/sdc"), &out), 0);
  ASSERT_STREQ(out.mount_point[0], "/mnt/sdc1");
  const uint64_t blocks = uint64_t{count} * 512 / 4096;
  struct statfs st;
  ASSERT_EQ(plat_statfs("/mnt/sdc1", &st), 0);
  EXPECT_EQ(st.f_bsize, 4096);
  EXPECT_EQ(st.f_blocks, blocks);
  EXPECT_EQ(st.f_bfree, blocks);

  // 60 MiB in 60 files and one small file.
  ASSERT_EQ(plat_mkdirs("/mnt/sdc1/rec", 0755), 0);
  const std::vector<char> mib(1 << 20, 'v');
  for (int i = 0; i < 60; ++i) {
    plat_fd fd(plat_open(("/mnt/sdc1/rec/" + std::to_string(i) + ".bin").c_str(), O_CREAT | O_WRONLY, 0644));
    ASSERT_TRUE(fd.ok());
    ASSERT_EQ(plat_write(fd.get(), mib.data(), mib.size()), static_cast<ssize_t>(mib.size()));
  }
  test_sandbox::write_file(sb.host("/mnt/sdc1/index"), std::string(100, 'i'));
  ASSERT_EQ(plat_statfs("/mnt/sdc1/rec", &st), 0);
  EXPECT_EQ(st.f_bfree, blocks - 60 * 256 - 1);
  EXPECT_EQ(st.f_bavail, blocks - 60 * 256 - 1);

  ASSERT_EQ(umount_device(guid("/dev/sdc")), 0);
  EXPECT_FALSE(plat_exists("/mnt/sdc1/index"));
  ASSERT_EQ(mount_device(guid("/dev/sdc"), &out), 0);
  EXPECT_EQ(host_read(sb.host("/mnt/sdc1/index")), std::string(100, 'i'));
  ASSERT_EQ(plat_statfs("/mnt/sdc1", &st), 0);
  EXPECT_EQ(st.f_bfree, blocks - 60 * 256 - 1);

  req = layout({{2, -1}}, {"BACKUP"});
  ASSERT_EQ(format_device(guid("/dev/sdc"), &req), 0);
  ASSERT_EQ(mount_device(guid("/dev/sdc"), &out), 0);
  EXPECT_FALSE(plat_exists("/mnt/sdc1/index"));
  ASSERT_EQ(plat_statfs("/mnt/sdc1", &st), 0);
  EXPECT_EQ(st.f_bfree, blocks);
}

// A stick without a partition table is formatted on the whole device and
// keeps having no table.
TEST_F(StorageFormat, StickWithoutTableStaysWhole) {
  img = image_path("sdd");
  make_disk(img, 40, "");
  ASSERT_EQ(mkfs_at(img, "fat32", "OLD", 0, 0), 0);
  describe("sdd", "type=disk\nbus=usb\nhost=4\n");
  ASSERT_EQ(scan(), 1);
  ASSERT_EQ(record("/dev/sdd").whole_device, WHOLE_DEVICE);
  clear_commands();
  s_device_info req = layout({{2, -1}}, {"STICK2"});
  ASSERT_EQ(format_device(guid("/dev/sdd"), &req), 0);
  EXPECT_EQ(commands(), (std::vector<std::string>{"umount /dev/sdd", "mkfs.vfat /dev/sdd -n STICK2 -F 32 -s 8 -I"}));
  EXPECT_TRUE(table().empty());
  std::string id;
  test_run({"blkid", "-p", "-o", "export", img}, &id);
  EXPECT_NE(id.find("TYPE=vfat"), std::string::npos) << id;
  EXPECT_NE(id.find("LABEL=STICK2"), std::string::npos) << id;
  EXPECT_EQ(test_run({"fsck.fat", "-n", img}), 0);
  EXPECT_EQ(req.whole_device, WHOLE_DEVICE);
  EXPECT_EQ(req.partition_count, 1);
  EXPECT_STREQ(req.label_name[0], "STICK2     ");  // mkfs.vfat pads the label field
}

// Requests that cannot be made are refused before anything is written.
TEST_F(StorageFormat, RequestChecks) {
  blank_disk("sdc", 64);  // 64 MB
  if (HasFatalFailure()) return;
  struct row {
    const char* what;
    s_device_info req;
    int result;
  };
  const row rows[] = {
      {"no partition", layout({}), -1},
      {"five partitions", five_partitions(), -1},
      {"size 0", layout({{3, 0}, {3, -1}}), -1},
      {"rest not last", layout({{3, -1}, {3, 10}}), -1},
      {"bigger than the disk", layout({{3, 65}}), -1},
      {"below -1", layout({{3, -2}}), -1},
      {"iso9660", layout({{6, -1}}), -1},
      {"no file system", layout({{0, -1}}), -1},
  };
  const std::vector<uint8_t> mbr = read_image(img, 0, 512);
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    s_device_info req = r.req;
    clear_commands();
    EXPECT_EQ(format_device(guid("/dev/sdc"), &req), r.result);
    EXPECT_EQ(relabel_device(guid("/dev/sdc"), &req), r.result);
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(read_image(img, 0, 512), mbr);
  }
  s_device_info req = layout({{3, 10}});
  EXPECT_EQ(format_device(nullptr, &req), -1);
  EXPECT_EQ(format_device(guid("/dev/sdc"), nullptr), -1);
  const uint32_t unknown[3] = {1, 2, 3};
  EXPECT_EQ(format_device(unknown, &req), -1);
  EXPECT_EQ(partition_repare(unknown, &req), -1);

  // Sizes that do not add up to the disk are only noted; a long label only warned about.
  req = layout({{3, 10}, {3, 10}}, {"A_LABEL_LONGER_THAN_16"});
  testing::internal::CaptureStdout();
  EXPECT_EQ(format_device(guid("/dev/sdc"), &req), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("sum of partition size(20 MB) is not equal total size(64 MB)"),
            std::string::npos);
  EXPECT_EQ(table().size(), 2u);
}

// FAT clusters: 8 sectors up to 20480 MB, 128 above.
TEST_F(StorageFormat, ClusterSizeFollowsTheDiskSize) {
  for (uint64_t mb : {20480u, 20481u}) {
    SCOPED_TRACE(mb);
    const std::string node = mb == 20480 ? "sde" : "sdf";
    img = image_path(node);
    make_disk(img, 1, "");
    describe(node, "type=disk\nbus=usb\nsectors=" + std::to_string(mb * 2048) + "\n");
    set_stoage_man_change(10);
    scan();
    sb.runner().on_status("mkfs.vfat", 0);  // the size only shows in the command
    clear_commands();
    s_device_info req = layout({{2, -1}}, {"BIG"});
    ASSERT_EQ(format_device(guid("/dev/" + node), &req), 0);
    std::vector<std::string> cmds = commands();
    ASSERT_FALSE(cmds.empty());
    EXPECT_EQ(cmds.back(), "mkfs.vfat /dev/" + node + "1 -n BIG -F 32 -s " + (mb == 20480 ? "8" : "128"));
  }
}

// Relabelling changes the labels only: no unmount, no table, no mkfs.  A
// writer that fails makes the relabel fail after the others were written.
TEST_F(StorageFormat, RelabelChangesOnlyLabels) {
  blank_disk("sdc", 64);
  if (HasFatalFailure()) return;
  s_device_info req = layout({{1, 20}, {3, 20}, {5, -1}}, {"FAT_OLD", "EXT_OLD", "DOV_OLD"});
  ASSERT_EQ(format_device(guid("/dev/sdc"), &req), 0);
  const std::vector<uint8_t> mbr = read_image(img, 0, 512);
  s_device_info out{};
  ASSERT_EQ(mount_device(guid("/dev/sdc"), &out), 0);

  req = record("/dev/sdc");
  std::snprintf(req.label_name[0], STORAGE_TEXT, "FAT_NEW");
  std::snprintf(req.label_name[1], STORAGE_TEXT, "EXT_NEW");
  std::snprintf(req.label_name[2], STORAGE_TEXT, "DOV_NEW");
  clear_commands();
  ASSERT_EQ(relabel_device(guid("/dev/sdc"), &req), 0);
  EXPECT_TRUE(commands().empty());
  EXPECT_EQ(read_image(img, 0, 512), mbr);
  EXPECT_EQ(sim_mounts_list().size(), 3u);
  EXPECT_EQ(req.mounted, 1u);  // relabelling leaves the mounts alone
  EXPECT_STREQ(req.label_name[0], "FAT_NEW");
  EXPECT_STREQ(req.label_name[1], "EXT_NEW");
  EXPECT_STREQ(req.label_name[2], "DOV_NEW");
  std::string label;
  test_run({"e2label", img + "?offset=" + std::to_string(table()[1].start * 512)}, &label);
  EXPECT_EQ(label, "EXT_NEW\n");

  // The request names the second partition dovrin: its writer refuses the
  // ext3 super block, the others are still written.
  req.file_system[1] = 5;
  std::snprintf(req.label_name[0], STORAGE_TEXT, "FAT_3RD");
  std::snprintf(req.label_name[1], STORAGE_TEXT, "EXT_3RD");
  EXPECT_EQ(relabel_device(guid("/dev/sdc"), &req), -1);
  EXPECT_STREQ(req.label_name[0], "FAT_3RD");
  EXPECT_STREQ(req.label_name[1], "EXT_NEW");
}

// A failing mkfs leaves the new table and the record as it was.
TEST_F(StorageFormat, MkfsFailure) {
  blank_disk("sdc", 64);
  if (HasFatalFailure()) return;
  sb.runner().on_status("mkfs.ext3", 1);
  const s_device_info before = record("/dev/sdc");
  s_device_info req = layout({{5, 20}, {3, -1}});
  testing::internal::CaptureStderr();
  EXPECT_EQ(format_device(guid("/dev/sdc"), &req), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("mkfs error\n"), std::string::npos);
  EXPECT_EQ(table().size(), 2u);
  EXPECT_EQ(std::memcmp(&before, live("/dev/sdc"), sizeof before), 0);
}

// A disk whose table was lost gets it back from the layout when the super
// blocks are where the layout puts them, the second time with the boundary
// moved by one cylinder; its files come back with it.
TEST_F(StorageFormat, RepairFindsTheFileSystems) {
  const s_device_info want = layout({{3, 300}, {3, 100}, {5, -1}}, {"SYS", "PRE", "STREAM"});
  for (int shift = 0; shift <= 1; ++shift) {
    SCOPED_TRACE(shift);
    blank_disk("hdb", 1024);
    if (HasFatalFailure()) return;
    // Make the file systems where the (shifted) layout puts them.
    s_device_info req = want;
    std::vector<entry> layout_entries = layout_for("/dev/hdb", req, shift);
    {
      uint8_t sector[512] = {};
      plat_fd fd(plat_open("/dev/hdb", O_RDWR));
      unsigned long n = 0;
      ASSERT_EQ(plat_ioctl(fd.get(), BLKGETSIZE, &n), 0);
      plat_hd_big_geometry g{};
      ASSERT_EQ(plat_ioctl(fd.get(), HDIO_GETGEO_BIG, &g), 0);
      calulate_partition(sector, &req, {g.heads, g.sectors, g.cylinders, 0}, static_cast<uint32_t>(n), shift);
      ASSERT_EQ(plat_pwrite(fd.get(), sector, 512, 0), 512);
      ASSERT_EQ(plat_ioctl(fd.get(), BLKRRPART), 0);
    }
    ASSERT_EQ(plat_run({"mkfs.ext3", "/dev/hdb1", "-F", "-L", "SYS"}), 0);
    ASSERT_EQ(plat_run({"mkfs.ext3", "/dev/hdb2", "-F", "-L", "PRE"}), 0);
    ASSERT_EQ(plat_run({"mkfs.dovrin", "/dev/hdb3", "-l", "STREAM"}), 0);
    ASSERT_EQ(plat_mkdirs("/mnt/hdb3", 0755), 0);
    ASSERT_EQ(plat_run({"mount", "-t", "dovrin", "/dev/hdb3", "/mnt/hdb3"}), 0);
    test_sandbox::write_file(sb.host("/mnt/hdb3/1700000000.db2"), "index");
    ASSERT_EQ(plat_umount("/mnt/hdb3"), 0);

    // The table is lost.
    patch_image(img, MBR_TABLE, std::vector<uint8_t>(64, 0));
    {
      plat_fd fd(plat_open("/dev/hdb", O_RDONLY));
      ASSERT_EQ(plat_ioctl(fd.get(), BLKRRPART), 0);
    }
    EXPECT_FALSE(plat_exists("/dev/hdb1"));

    testing::internal::CaptureStdout();
    ASSERT_EQ(partition_repare(guid("/dev/hdb"), &req), 0);
    const std::string traces = testing::internal::GetCapturedStdout();
    EXPECT_EQ(traces.find("one more try") != std::string::npos, shift == 1) << traces;
    expect_table(layout_entries);
    EXPECT_EQ(req.partition_count, 3);
    EXPECT_STREQ(req.label_name[0], "SYS");
    EXPECT_STREQ(req.label_name[2], "STREAM");
    s_device_info out{};
    ASSERT_EQ(mount_device(guid("/dev/hdb"), &out), 0);
    EXPECT_EQ(host_read(sb.host("/mnt/hdb3/1700000000.db2")), "index");
    ASSERT_EQ(umount_device(guid("/dev/hdb")), 0);
  }

  // Nothing where the layout looks: the repair fails with the shifted table written.
  s_device_info req = layout({{3, 200}, {3, 100}, {3, -1}});
  testing::internal::CaptureStderr();
  EXPECT_EQ(partition_repare(guid("/dev/hdb"), &req), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("partition_check error !!!"), std::string::npos);
  expect_table(layout_for("/dev/hdb", req, 1));
}

// The check accepts ext3 and dovrin only.
TEST_F(StorageFormat, PartitionCheckWantsExt3OrDovrin) {
  blank_disk("sdc", 64);
  if (HasFatalFailure()) return;
  s_device_info req = layout({{3, 20}, {5, 20}, {1, -1}});
  ASSERT_EQ(format_device(guid("/dev/sdc"), &req), 0);
  s_device_info rec = record("/dev/sdc");
  EXPECT_EQ(partition_check(&rec), -1);  // the FAT16 partition
  rec.partition_count = 2;
  EXPECT_EQ(partition_check(&rec), 0);
  rec.file_system[1] = 3;  // dovrin is not ext3
  EXPECT_EQ(partition_check(&rec), -1);
}
