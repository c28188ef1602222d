// The sandbox's disks: a first disk prepared as the disk preparation leaves
// it (three partitions, formatted, labelled, mounted, USAGE and HDDSIZE),
// disks sized for a chosen HDDSIZE, USB sticks and drives, and the device
// text DVR_SIM_DISKS.  Checked with sfdisk, python3, e2label and fatlabel.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "plat_fs.h"
#include "sim_disks.h"
#include "sim_mounts.h"
#include "sim_storage.h"
#include "storage_images.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

// HDDSIZE as python computes it from what the simulated board says of the
// partition: its size in /proc/partitions (KiB), 4 KiB blocks, minus the
// blocks of the files at the mount point; less 1/1024, whole MiB.
const char* const kHddsizeScript = R"PY(
import os, sys
proc, node, mnt = sys.argv[1], sys.argv[2], sys.argv[3]
kib = [int(l.split()[2]) for l in open(proc) if l.split()[3:4] == [node]][0]
blocks = kib * 1024 // 4096
used = sum((os.path.getsize(os.path.join(d, f)) + 4095) // 4096 for d, _, fs in os.walk(mnt) for f in fs)
size = (blocks - used) * 4096
size -= size // 1024
print(size - size % 2**20)
)PY";

std::string python_hddsize(const test_sandbox& sb, const std::string& node) {
  std::string out;
  test_run({"python3", "-c", kHddsizeScript, sb.host("/proc/partitions"), node, sb.host("/mnt/" + node)}, &out);
  return out;
}

// The dovrin super blocks at the given byte offsets, read with python3: a
// line of label, magic and mount count each.
std::string dovrin_supers(const std::string& image, const std::vector<uint64_t>& offsets) {
  plat_argv argv{"python3", "-c",
                 "import struct,sys\n"
                 "f=open(sys.argv[1],'rb')\n"
                 "for at in sys.argv[2:]:\n"
                 "  f.seek(int(at)); b=f.read(1024)\n"
                 "  print(b[108:124].rstrip(b'\\0').decode(), hex(struct.unpack_from('<H',b,88)[0]),"
                 " struct.unpack_from('<H',b,84)[0])",
                 image};
  for (uint64_t o : offsets) argv.push_back(std::to_string(o));
  std::string out;
  test_run(argv, &out);
  return out;
}

}  // namespace

// The default sandbox: hda, 4 GiB sparse, partitioned 1400 MB / 200 MB /
// rest, dovrin labelled ZRK7XXX, mounted, USAGE and HDDSIZE on partition 3,
// the first-disk file.
TEST(SimDisks, DefaultFirstDiskIsPreparedAsAtBoot) {
  DVR_REQUIRE_HOST_TOOL("sfdisk");
  DVR_REQUIRE_HOST_TOOL("python3");
  test_sandbox sb;
  const std::string img = image_path("hda");
  struct stat st;
  ASSERT_EQ(::stat(img.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 4ll << 30);
  EXPECT_LT(st.st_blocks * 512, 1 << 20) << "the image is sparse";

  // The layout the recorder's formatting writes (cylinders of 255 x 63).
  auto parts = sfdisk_dump(img);
  ASSERT_EQ(parts.size(), 3u);
  const auto want = sim_disk_layout(st.st_size / 512, 255, 63, {1400, 200, -1});
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(parts[i].start, want[i].start) << i;
    EXPECT_EQ(parts[i].size, want[i].count) << i;
    EXPECT_EQ(parts[i].type, 0x83u) << i;
  }
  // Labelled and mounted once.
  EXPECT_EQ(dovrin_supers(img, {parts[0].start * 512, parts[1].start * 512, parts[2].start * 512}),
            "ZRK7XXX 0x5805 1\nZRK7XXX 0x5805 1\nZRK7XXX 0x5805 1\n");
  EXPECT_EQ(parts[0].start, 1u);
  EXPECT_EQ(parts[1].start, 179u * 16065);
  EXPECT_EQ(parts[2].start + parts[2].size, 522u * 16065);

  EXPECT_EQ(test_sandbox::read_file(sb.host("/proc/mounts")),
            "/dev/hda1 /mnt/hda1 dovrin rw 0 0\n/dev/hda2 /mnt/hda2 dovrin rw 0 0\n"
            "/dev/hda3 /mnt/hda3 dovrin rw 0 0\n");
  EXPECT_NE(test_sandbox::read_file(sb.host("/proc/partitions")).find(" hda3\n"), std::string::npos);
  EXPECT_EQ(test_sandbox::read_file(sb.host("/proc/ide/hda/media")), "disk\n");
  EXPECT_NE(test_sandbox::read_file(sb.host("/proc/filesystems")).find("\tdovrin\n"), std::string::npos);
  EXPECT_EQ(test_sandbox::read_file(sb.host("/root/first_hdd")), "/mnt/hda\n");
  EXPECT_EQ(test_sandbox::read_file(sb.host("/mnt/hda3/USAGE")), "INTER_USAGE\n");
  const std::string hddsize = test_sandbox::read_file(sb.host("/mnt/hda3/HDDSIZE"));
  EXPECT_EQ(hddsize, python_hddsize(sb, "hda3"));
  EXPECT_EQ(hddsize, std::to_string(sim_hddsize_rule((parts[2].size * 512 / 4096 - 1) * 4096)) + "\n");

  // The recorder's statfs of the stream partition is the partition's.
  struct statvfs vfs;
  ASSERT_EQ(plat_statvfs("/mnt/hda3", &vfs), 0);
  EXPECT_EQ(vfs.f_blocks, parts[2].size * 512 / 4096);
  EXPECT_EQ(vfs.f_bavail, vfs.f_blocks - 2);  // USAGE and HDDSIZE
}

// The rule on the examples of the disk preparation.
TEST(SimDisks, HddsizeRule) {
  EXPECT_EQ(sim_hddsize_rule(1073741824), 1072693248);
  EXPECT_EQ(sim_hddsize_rule(80026361856ll), 79947628544ll);
  EXPECT_EQ(sim_hddsize_rule(0), 0);
  EXPECT_EQ(sim_hddsize_rule((1 << 20) + 1025), 1 << 20);
  EXPECT_EQ(sim_hddsize_rule((1 << 20) + 1024), 0);
}

// A further disk sized so that HDDSIZE comes out as asked, cheaply: the
// image is sparse and dovrin needs no mkfs run.
TEST(SimDisks, DiskForAChosenHddsize) {
  DVR_REQUIRE_HOST_TOOL("python3");
  test_sandbox sb;
  for (uint64_t mib : {16u, 17u, 100u}) {
    const std::string node = mib == 16 ? "hdb" : mib == 17 ? "hdc" : "hdd";
    sim_disk_spec d;
    d.node = node;
    d.hddsize = mib << 20;
    ASSERT_EQ(sim_disk_add(d), 0) << mib;
    const std::string hddsize = test_sandbox::read_file(sb.host("/mnt/" + node + "3/HDDSIZE"));
    EXPECT_EQ(hddsize, std::to_string(mib << 20) + "\n");
    EXPECT_EQ(hddsize, python_hddsize(sb, node + "3"));
    EXPECT_EQ(test_sandbox::read_file(sb.host("/mnt/" + node + "3/USAGE")), "INTER_USAGE\n");
  }
  EXPECT_EQ(test_sandbox::read_file(sb.host("/root/first_hdd")), "/mnt/hda\n") << "the first disk stays";
  EXPECT_EQ(test_lines(test_sandbox::read_file(sb.host("/proc/mounts"))).size(), 12u);
  sim_disk_spec odd;
  odd.node = "hde";
  odd.hddsize = (16 << 20) + 1;
  EXPECT_EQ(sim_disk_add(odd), -1) << "not whole MiB";
}

// ext3 disks, a FAT32 stick and drives from a device text.
TEST(SimDisks, DeviceTextMakesEveryKind) {
  DVR_REQUIRE_HOST_TOOL("e2label");
  DVR_REQUIRE_HOST_TOOL("fatlabel");
  DVR_REQUIRE_HOST_TOOL("sfdisk");
  test_sandbox sb(false);
  std::vector<sim_disk_spec> disks;
  ASSERT_EQ(sim_disks_parse("hdb:2G:ext3,sdb:512M:fat32,sdc:64M,hdc:dvd,sr1:cd", &disks), 0);
  ASSERT_EQ(sim_disks_create(sb.root(), disks), 0);
  EXPECT_EQ(test_sandbox::read_file(sb.host("/root/first_hdd")), "/mnt/hdb\n");

  EXPECT_EQ(ext_labels(image_path("hdb")), (std::vector<std::string>{"ZRK7XXX", "ZRK7XXX", "ZRK7XXX"}));
  EXPECT_NE(test_sandbox::read_file(sb.host("/proc/mounts")).find("/dev/hdb3 /mnt/hdb3 ext3 rw"), std::string::npos);

  auto stick = sfdisk_dump(image_path("sdb"));
  ASSERT_EQ(stick.size(), 1u);
  EXPECT_EQ(stick[0].start, 63u);
  EXPECT_EQ(stick[0].type, 0xCu);
  EXPECT_EQ(expect_fat(image_path("sdb"), 63 * 512, stick[0].size * 512).label, "TORVALEDVR");
  EXPECT_TRUE(sfdisk_dump(image_path("sdc")).empty()) << "a blank disk";

  const std::string scsi = test_sandbox::read_file(sb.host("/proc/scsi/scsi"));
  EXPECT_NE(scsi.find("Host: scsi0 Channel: 00 Id: 02 Lun: 00"), std::string::npos) << scsi;  // hdc as sr0
  EXPECT_NE(scsi.find("Host: scsi1 Channel: 00 Id: 00"), std::string::npos) << scsi;
  EXPECT_NE(scsi.find("Host: scsi3 Channel: 00 Id: 00"), std::string::npos) << scsi;  // sr1 after sdb, sdc
  std::map<std::string, std::string> medium;
  ASSERT_EQ(sim_storage_read_medium("/dev/sr0", &medium), 0);
  EXPECT_EQ(medium["state"], "blank");
  EXPECT_EQ(medium["profile"], "0x001A");
  ASSERT_EQ(sim_storage_read_medium("/dev/sr1", &medium), 0);
  EXPECT_EQ(medium["profile"], "0x000A");
}

TEST(SimDisks, DeviceTextErrors) {
  std::vector<sim_disk_spec> d;
  std::string why;
  EXPECT_EQ(sim_disks_parse("", &d), 0);
  EXPECT_TRUE(d.empty());
  EXPECT_EQ(sim_disks_parse("none", &d), 0);
  ASSERT_EQ(sim_disks_parse("hda:4G,hdb:1536M", &d), 0);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[1].bytes, 1536ull << 20);
  EXPECT_EQ(d[1].fs, "dovrin");
  ASSERT_EQ(sim_disks_parse("hda:hddsize=16M,hdb:hddsize=1G:ext3", &d), 0);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].hddsize, 16ull << 20);
  EXPECT_EQ(d[1].hddsize, 1ull << 30);
  EXPECT_EQ(d[1].fs, "ext3");
  for (const char* bad :
       {"hdz:4G", "hda", "hda:4X", "hda:512K", "hda:4G:fat32", "sdb:1G:ext3", "sda:dvd", "sr0:1G", "hda:4G,hda:2G",
        "xyz:1G", "hda:4G:ext3:x", "sdb:hddsize=16M", "hda:hddsize=1536K", "hda:hddsize=", "hda:hddsize=16M:fat32"}) {
    why.clear();
    EXPECT_EQ(sim_disks_parse(bad, &d, &why), -1) << bad;
    EXPECT_FALSE(why.empty()) << bad;
    EXPECT_TRUE(d.empty()) << bad;
  }
}
