// The simulated board's mounted file systems and storage programs: twin
// folders shown at the mount point, the mount table and its listing, statfs
// answered from the partition, partition re-reads, the mkfs programs on
// partition images (checked with blkid, e2fsck, python3) and the disc erasers.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "devif_blk.h"
#include "plat_cmd.h"
#include "plat_dev.h"
#include "plat_fs.h"
#include "plat_fs_testing.h"
#include "sim_host_tools.h"
#include "sim_mounts.h"
#include "sim_storage.h"
#include "sim_storage_cmds.h"
#include "storage_images.h"
#include "test_sandbox.h"
#include "test_tools.h"

namespace {

class SimMounts : public ::testing::Test {
 protected:
  SimMounts() : sb(false) {
    plat_mkdirs("/sim/storage", 0755);
    sim_storage_install_commands(sb.runner());
  }

  // sdb: a USB disk with a FAT32 partition and an ext2 one (no journal).
  void make_usb_disk() {
    img = image_path("sdb");
    parts = make_disk(img, 80, "label: dos\n,48M,c\n,,83\n");
    ASSERT_EQ(parts.size(), 2u);
    ASSERT_EQ(mkfs_entry(img, parts[0], "fat32", "SDB_FAT"), 0);
    ASSERT_EQ(mkfs_entry(img, parts[1], "ext2", "SDB_EXT2"), 0);
    ASSERT_EQ(sim_storage_describe("sdb", "type=disk\nbus=usb\nhost=1 channel=0 id=0\n"), 0);
    ASSERT_EQ(sim_storage_refresh(), 1);
    ASSERT_EQ(plat_mkdirs("/mnt/sdb1", 0755), 0);
    ASSERT_EQ(plat_mkdirs("/mnt/sdb2", 0755), 0);
  }

  // hdc: an IDE DVD writer under SCSI emulation (sr0) at SCSI 1,0,2.
  void make_drive(const std::string& medium) {
    ASSERT_EQ(sim_storage_describe("hdc", "type=cdrom\nbus=ide\nscsi=sr0\nhost=1 channel=0 id=2\n"), 0);
    ASSERT_EQ(sim_storage_set_medium("hdc", medium), 0);
    ASSERT_EQ(sim_storage_refresh(), 1);
  }

  static std::map<std::string, std::string> medium() {
    std::map<std::string, std::string> kv;
    sim_storage_read_medium("/dev/sr0", &kv);
    return kv;
  }

  static int run(const plat_argv& argv, std::string* out = nullptr) { return plat_run(argv, out); }

  // The dovrin super block at `at`, read with python3: blocks, block-size
  // power, mount count, maximum, magic, label, and the ext magic behind it.
  static std::string dovrin_fields(const std::string& image, uint64_t at) {
    std::string out;
    test_run({"python3", "-c",
              "import struct,sys\n"
              "f=open(sys.argv[1],'rb'); f.seek(int(sys.argv[2])); b=f.read(2048)\n"
              "blocks,free=struct.unpack_from('<II',b,8); power=struct.unpack_from('<I',b,24)[0]\n"
              "mc,mx,magic=struct.unpack_from('<HhH',b,84)\n"
              "assert 0 < free < blocks\n"
              "print(blocks,power,mc,mx,hex(magic),b[108:124].decode(),struct.unpack_from('<H',b,1024+56)[0])",
              image, std::to_string(at)},
             &out);
    return out;
  }
  static bool host_exists(const std::string& p) { return ::access(p.c_str(), F_OK) == 0; }
  // The 4 KiB blocks the regular files under a host folder take, walked
  // here: each file's size rounded up to whole blocks; links and folders
  // take none.
  static uint64_t walked_blocks(const std::string& host_dir) {
    uint64_t blocks = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(host_dir))
      if (e.symlink_status().type() == std::filesystem::file_type::regular) blocks += (e.file_size() + 4095) / 4096;
    return blocks;
  }
  std::string proc_mounts() { return test_sandbox::read_file(sb.host("/proc/mounts")); }

  test_sandbox sb;
  std::string img;
  std::vector<sfdisk_entry> parts;
};

}  // namespace

// Mounting shows the partition's twin folder at the mount point and hides
// what the folder held; unmounting gives both back.
TEST_F(SimMounts, TwinFolderAppearsAtTheMountPoint) {
  make_usb_disk();
  if (HasFatalFailure()) return;
  test_sandbox::write_file(sb.host("/mnt/sdb1/under.txt"), "root file system");

  ASSERT_EQ(run({"mount", "-t", "vfat", "/dev/sdb1", "/mnt/sdb1"}), 0);
  EXPECT_FALSE(host_exists(sb.host("/mnt/sdb1/under.txt")));
  EXPECT_EQ(proc_mounts(), "/dev/sdb1 /mnt/sdb1 vfat rw 0 0\n");
  std::string listing;
  ASSERT_EQ(run({"mount"}, &listing), 0);
  EXPECT_EQ(listing, "/dev/sdb1 on /mnt/sdb1 type vfat (rw)\n");

  ASSERT_EQ(plat_mkdirs("/mnt/sdb1/rec", 0755), 0);
  test_sandbox::write_file(sb.host("/mnt/sdb1/rec/a.bin"), "recorded");

  ASSERT_EQ(plat_umount("/mnt/sdb1"), 0);
  EXPECT_EQ(proc_mounts(), "");
  EXPECT_TRUE(host_exists(sb.host("/mnt/sdb1/under.txt")));
  EXPECT_FALSE(host_exists(sb.host("/mnt/sdb1/rec")));
  EXPECT_EQ(test_sandbox::read_file(sim_storage_twin("/dev/sdb1") + "/rec/a.bin"), "recorded");

  ASSERT_EQ(run({"mount", "-t", "vfat", "/dev/sdb1", "/mnt/sdb1"}), 0);
  EXPECT_EQ(test_sandbox::read_file(sb.host("/mnt/sdb1/rec/a.bin")), "recorded");
  EXPECT_EQ(run({"umount", "/dev/sdb1"}), 0);   // by device
  EXPECT_EQ(run({"umount", "/mnt/sdb1"}), 32);  // not mounted
  errno = 0;
  EXPECT_EQ(plat_umount("/mnt/sdb1"), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(test_sandbox::read_file(sb.host("/mnt/sdb1/under.txt")), "root file system");
}

// What the kernel refuses, the mount program reports with exit status 32 and
// the table stays as it was.
TEST_F(SimMounts, MountRefusals) {
  make_usb_disk();
  if (HasFatalFailure()) return;
  ASSERT_EQ(plat_mkdirs("/mnt/other", 0755), 0);
  ASSERT_EQ(run({"mount", "-t", "vfat", "/dev/sdb1", "/mnt/sdb1"}), 0);
  const std::string table = proc_mounts();

  struct row {
    const char* what;
    plat_argv argv;
  };
  const row rows[] = {
      {"no such node", {"mount", "-t", "vfat", "/dev/sdc1", "/mnt/sdb2"}},
      {"no mount point", {"mount", "-t", "ext2", "/dev/sdb2", "/mnt/nowhere"}},
      {"FAT asked as ext3", {"mount", "-t", "ext3", "/dev/sdb1", "/mnt/other"}},
      {"ext2 without journal as ext3", {"mount", "-t", "ext3", "/dev/sdb2", "/mnt/sdb2"}},
      {"ext2 as dovrin", {"mount", "-t", "dovrin", "/dev/sdb2", "/mnt/sdb2"}},
      {"unknown type", {"mount", "-t", "hfs", "/dev/sdb2", "/mnt/sdb2"}},
      {"device mounted already", {"mount", "-t", "vfat", "/dev/sdb1", "/mnt/other"}},
      {"mount point taken", {"mount", "-t", "ext2", "/dev/sdb2", "/mnt/sdb1"}},
  };
  for (const row& r : rows) {
    EXPECT_EQ(run(r.argv), 32) << r.what;
    EXPECT_EQ(proc_mounts(), table) << r.what;
  }
  EXPECT_EQ(run({"mount", "/dev/sdb2"}), 1);                             // no fstab
  EXPECT_EQ(run({"mount", "-t", "ext2", "/dev/sdb2", "/mnt/sdb2"}), 0);  // ext2 as itself
  EXPECT_EQ(sim_mounts_list().size(), 2u);
}

// A file or folder held open under the mount point keeps it mounted.
TEST_F(SimMounts, BusyFileSystemStaysMounted) {
  make_usb_disk();
  if (HasFatalFailure()) return;
  ASSERT_EQ(run({"mount", "-t", "vfat", "/dev/sdb1", "/mnt/sdb1"}), 0);
  int fd = plat_open("/mnt/sdb1/open.bin", O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  errno = 0;
  EXPECT_EQ(plat_umount("/mnt/sdb1"), -1);
  EXPECT_EQ(errno, EBUSY);
  EXPECT_EQ(run({"umount", "/mnt/sdb1"}), 32);
  EXPECT_TRUE(sim_mounts_device_mounted("/dev/sdb1"));
  plat_close(fd);
  DIR* d = plat_opendir("/mnt/sdb1");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(plat_umount("/mnt/sdb1"), -1);
  ::closedir(d);
  EXPECT_EQ(plat_umount("/mnt/sdb1"), 0);
  EXPECT_TRUE(host_exists(sim_storage_twin("/dev/sdb1") + "/open.bin"));
}

// statfs/statvfs under a mount point: 4096-byte blocks, the partition's size,
// every regular file rounded up to whole blocks, never below 0.
TEST_F(SimMounts, StatfsAnswersFromThePartition) {
  make_usb_disk();
  if (HasFatalFailure()) return;
  ASSERT_EQ(run({"mount", "-t", "vfat", "/dev/sdb1", "/mnt/sdb1"}), 0);
  const uint64_t blocks = parts[0].size * 512 / 4096;

  struct statfs st;
  ASSERT_EQ(plat_statfs("/mnt/sdb1", &st), 0);
  EXPECT_EQ(st.f_type, 0x4d44);
  EXPECT_EQ(st.f_bsize, 4096);
  EXPECT_EQ(st.f_blocks, blocks);
  EXPECT_EQ(st.f_bfree, blocks);
  EXPECT_EQ(st.f_bavail, blocks);

  // 0 + 1 + 1 + 2 + 3 blocks; folders take none.
  const std::pair<const char*, size_t> files[] = {{"/mnt/sdb1/empty", 0},
                                                  {"/mnt/sdb1/one", 1},
                                                  {"/mnt/sdb1/block", 4096},
                                                  {"/mnt/sdb1/d/two", 4097},
                                                  {"/mnt/sdb1/d/e/three", 10000}};
  ASSERT_EQ(plat_mkdirs("/mnt/sdb1/d/e", 0755), 0);
  for (const auto& f : files) test_sandbox::write_file(sb.host(f.first), std::string(f.second, 'x'));
  ASSERT_EQ(plat_symlink("/mnt/sdb1/block", "/mnt/sdb1/link"), 0);  // a link takes nothing

  ASSERT_EQ(plat_statfs("/mnt/sdb1/d/e/three", &st), 0);
  EXPECT_EQ(st.f_blocks, blocks);
  EXPECT_EQ(st.f_bfree, blocks - 7);
  EXPECT_EQ(st.f_bavail, blocks - 7);
  struct statvfs vs;
  ASSERT_EQ(plat_statvfs("/mnt/sdb1/d", &vs), 0);
  EXPECT_EQ(vs.f_frsize, 4096u);
  EXPECT_EQ(vs.f_blocks, blocks);
  EXPECT_EQ(vs.f_bavail, blocks - 7);
  errno = 0;
  EXPECT_EQ(plat_statfs("/mnt/sdb1/missing", &st), -1);
  EXPECT_EQ(errno, ENOENT);

  // More than the partition holds: nothing free, not a negative count.
  ASSERT_EQ(::truncate(sb.host("/mnt/sdb1/one").c_str(), static_cast<off_t>(blocks * 4096)), 0);
  ASSERT_EQ(plat_statfs("/mnt/sdb1", &st), 0);
  EXPECT_EQ(st.f_bfree, 0u);
  EXPECT_EQ(st.f_bavail, 0u);

  // Elsewhere, and after unmounting, the host's file system answers.
  ASSERT_EQ(plat_statfs("/mnt/sdb2", &st), 0);
  EXPECT_NE(st.f_type, 0x4d44);
  ASSERT_EQ(plat_umount("/mnt/sdb1"), 0);
  ASSERT_EQ(plat_statfs("/mnt/sdb1", &st), 0);
  EXPECT_NE(st.f_type, 0x4d44);
}

// The statfs rule also governs writes: a write that would take the
// partition past its blocks is cut short where the blocks end, the next one
// fails with ENOSPC, and what was written before stays whole.  Writes inside
// a file's blocks, and files elsewhere, are not limited.
TEST_F(SimMounts, WritesPastThePartitionsBlocksFailWithNoSpace) {
  make_usb_disk();
  if (HasFatalFailure()) return;
  ASSERT_EQ(run({"mount", "-t", "vfat", "/dev/sdb1", "/mnt/sdb1"}), 0);
  const uint64_t blocks = parts[0].size * 512 / 4096;
  // Everything but three blocks taken by one file.
  test_sandbox::write_file(sb.host("/mnt/sdb1/pad"), "");
  ASSERT_EQ(::truncate(sb.host("/mnt/sdb1/pad").c_str(), static_cast<off_t>((blocks - 3) * 4096)), 0);

  plat_fd fd(plat_open("/mnt/sdb1/data", O_CREAT | O_WRONLY | O_TRUNC, 0644));
  ASSERT_TRUE(fd.ok());
  const std::string chunk(4096 * 3, 'a');
  EXPECT_EQ(plat_write(fd.get(), chunk.data(), 100), 100);             // one block
  EXPECT_EQ(plat_write(fd.get(), chunk.data(), chunk.size()), 12188);  // up to the third block's end
  errno = 0;
  EXPECT_EQ(plat_write(fd.get(), chunk.data(), 1), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(plat_pwrite(fd.get(), "b", 1, 0), 1);  // inside its blocks
  errno = 0;
  EXPECT_EQ(plat_pwrite(fd.get(), "c", 1, 3 * 4096), -1);
  EXPECT_EQ(errno, ENOSPC);
  struct statfs st;
  ASSERT_EQ(plat_statfs("/mnt/sdb1", &st), 0);
  EXPECT_EQ(st.f_bavail, 0u);

  // A stream appending to the full partition: its flush fails, with ENOSPC.
  plat_file f(plat_fopen("/mnt/sdb1/log.txt", "a"));
  ASSERT_TRUE(f.ok());
  std::fputs("a line\n", f.get());
  errno = 0;
  EXPECT_NE(std::fflush(f.get()), 0);
  EXPECT_EQ(errno, ENOSPC);
  f.reset();

  // Room again once a file is removed; the data written is whole.
  ASSERT_EQ(plat_unlink("/mnt/sdb1/pad"), 0);
  EXPECT_EQ(plat_write(fd.get(), "d", 1), 1);
  fd.reset();
  const std::string data = test_sandbox::read_file(sb.host("/mnt/sdb1/data"));
  ASSERT_EQ(data.size(), 3u * 4096 + 1);
  EXPECT_EQ(data.front(), 'b');
  EXPECT_EQ(data.find_first_not_of('a', 1), 3u * 4096);

  // The host's own folders answer as before.
  plat_fd other(plat_open("/root/big", O_CREAT | O_WRONLY | O_TRUNC, 0644));
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(plat_write(other.get(), chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
}

// BLKRRPART finds the partitions of a rewritten table (nodes and
// /proc/partitions), and is refused while a partition is mounted.
TEST_F(SimMounts, PartitionRereadRegeneratesNodes) {
  img = image_path("sdb");
  make_disk(img, 40, "");
  ASSERT_EQ(sim_storage_describe("sdb", "type=disk\nbus=usb\n"), 0);
  ASSERT_EQ(sim_storage_refresh(), 1);
  EXPECT_FALSE(plat_exists("/dev/sdb1"));

  parts = make_disk(img, 40, "label: dos\n,16M,6\n,,83\n");
  ASSERT_EQ(parts.size(), 2u);
  ASSERT_EQ(mkfs_entry(img, parts[0], "fat16", "P1"), 0);
  EXPECT_FALSE(plat_exists("/dev/sdb1"));  // the kernel has not read the new table yet
  plat_fd fd(plat_open("/dev/sdb", O_RDWR));
  ASSERT_TRUE(fd.ok());
  ASSERT_EQ(plat_ioctl(fd.get(), BLKRRPART), 0);
  EXPECT_TRUE(plat_exists("/dev/sdb1"));
  EXPECT_TRUE(plat_exists("/dev/sdb2"));
  const std::string proc = test_sandbox::read_file(sb.host("/proc/partitions"));
  EXPECT_NE(proc.find(" " + std::to_string(parts[0].size / 2) + " sdb1\n"), std::string::npos) << proc;
  EXPECT_NE(proc.find(" " + std::to_string(parts[1].size / 2) + " sdb2\n"), std::string::npos) << proc;
  sim_storage_node n;
  ASSERT_EQ(sim_storage_locate("/dev/sdb2", &n), 0);
  EXPECT_EQ(n.offset, parts[1].start * 512);
  EXPECT_EQ(n.bytes, parts[1].size * 512);

  ASSERT_EQ(plat_mkdirs("/mnt/sdb1", 0755), 0);
  ASSERT_EQ(run({"mount", "-t", "vfat", "/dev/sdb1", "/mnt/sdb1"}), 0);
  errno = 0;
  EXPECT_EQ(plat_ioctl(fd.get(), BLKRRPART), -1);
  EXPECT_EQ(errno, EBUSY);
  ASSERT_EQ(plat_umount("/mnt/sdb1"), 0);
  EXPECT_EQ(plat_ioctl(fd.get(), BLKRRPART), 0);
}

// The mkfs programs make the file system in the node's bytes of the image,
// refuse a mounted node, and empty the node's twin.
TEST_F(SimMounts, MkfsProgramsFormatTheNodesBytes) {
  make_usb_disk();
  if (HasFatalFailure()) return;
  const uint64_t at1 = parts[0].start * 512, at2 = parts[1].start * 512;

  ASSERT_EQ(run({"mount", "-t", "vfat", "/dev/sdb1", "/mnt/sdb1"}), 0);
  const std::vector<uint8_t> before = read_image(img, at1, 4096);
  EXPECT_EQ(run({"mkfs.vfat", "/dev/sdb1", "-n", "NEW", "-F", "32", "-s", "8"}), 1);
  EXPECT_EQ(read_image(img, at1, 4096), before);
  test_sandbox::write_file(sb.host("/mnt/sdb1/old.bin"), "old");
  ASSERT_EQ(plat_umount("/mnt/sdb1"), 0);

  // The disk's image runs on past the partition, which mkfs.vfat would warn
  // of at every format: the board keeps that warning to itself.
  testing::internal::CaptureStderr();
  ASSERT_EQ(run({"mkfs.vfat", "/dev/sdb1", "-n", "NEW_FAT", "-F", "32", "-s", "8"}), 0);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.find("block count mismatch"), std::string::npos) << said;
  EXPECT_FALSE(host_exists(sim_storage_twin("/dev/sdb1") + "/old.bin"));
  std::string part = extract_part(img, at1, parts[0].size * 512);
  ASSERT_FALSE(part.empty());
  EXPECT_EQ(test_run({"fsck.fat", "-n", part}), 0);
  std::string label;
  EXPECT_EQ(test_run({"fatlabel", part}, &label), 0);
  EXPECT_EQ(label, "NEW_FAT\n");
  EXPECT_EQ(sfdisk_dump(img).size(), 2u);  // the table is untouched

  ASSERT_EQ(run({"mkfs.ext3", "/dev/sdb2", "-b", "4096", "-T", "largefile4", "-F", "-L", "NEW_EXT"}), 0);
  const std::string ext = img + "?offset=" + std::to_string(at2);
  EXPECT_EQ(test_run({"e2fsck", "-fn", ext}), 0);
  EXPECT_EQ(test_run({"e2label", ext}, &label), 0);
  EXPECT_EQ(label, "NEW_EXT\n");
  EXPECT_EQ(test_run({"fsck.fat", "-n", part}), 0);  // the neighbour is untouched

  ASSERT_EQ(run({"mkfs.dovrin", "/dev/sdb2", "-c", "-s", "-l", "DOVRIN_LABEL_16B"}), 0);
  EXPECT_EQ(dovrin_fields(img, at2),
            std::to_string(parts[1].size * 512 / 4096) + " 12 0 20 0x5805 DOVRIN_LABEL_16B 0\n");

  EXPECT_EQ(run({"mkfs.dovrin", "/dev/sdc1", "-l", "X"}), 1);
  EXPECT_EQ(run({"mkfs.ext3", "/dev/sr0", "-L", "X"}), 1);
}

// A user other than root has no sbin folder on PATH, where Debian keeps the
// file-system tools: the board finds them there all the same, and names the
// package of one the machine lacks.
TEST_F(SimMounts, HostProgramsAreFoundWithoutTheSbinFolders) {
  make_usb_disk();
  if (HasFatalFailure()) return;
  const uint64_t at2 = parts[1].start * 512;
  const char* path = std::getenv("PATH");
  const std::string saved = path ? path : "";
  {
    plat_scope_exit restore([&] { ::setenv("PATH", saved.c_str(), 1); });
    ASSERT_EQ(::setenv("PATH", "/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games", 1), 0);
    if (!plat_find_program("mkfs.vfat", std::getenv("PATH")).empty())
      GTEST_SKIP() << "this machine keeps mkfs.vfat outside the sbin folders";
    EXPECT_EQ(run({"mkfs.vfat", "/dev/sdb1", "-n", "USER_FAT"}), 0);
    EXPECT_EQ(run({"mkfs.ext3", "/dev/sdb2", "-L", "USER_EXT"}), 0);
    EXPECT_EQ(run({"fsck.ext3", "-p", "/dev/sdb2"}), 0);

    testing::internal::CaptureStderr();
    EXPECT_EQ(sim_host_run({"mkfs.no-such-fs", "/tmp/x"}, nullptr), 127);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "mkfs.no-such-fs: cannot run the host's mkfs.no-such-fs (not on PATH nor in " +
                        std::string(kSimSystemFolders) + ")\n");
  }
  std::string label;
  EXPECT_EQ(test_run({"e2label", img + "?offset=" + std::to_string(at2)}, &label), 0);
  EXPECT_EQ(label, "USER_EXT\n");
  const std::string missing = sim_host_missing_line("mkfs.vfat");
  EXPECT_NE(missing.find("install Debian's dosfstools, e.g. with scripts/install-deps.sh"), std::string::npos)
      << missing;
}

// The disc programs change the medium in the drive at the address or node
// they are given.
TEST_F(SimMounts, DiscBlankingAndFormatting) {
  make_drive("state=written\nprofile=0x000A\nlast_track=1\nlast_lba=99999\nfree_blocks=0\n");
  if (HasFatalFailure()) return;
  ASSERT_EQ(plat_mkdirs("/sim/storage/sr0.files", 0755), 0);
  test_sandbox::write_file(sim_storage_twin("/dev/sr0") + "/backup.avi", "disc");

  EXPECT_EQ(run({"cdrecord", "-blank=fast", "dev=1,0,3"}), 255);  // nothing there
  EXPECT_EQ(run({"cdrecord", "-blank=quick", "dev=1,0,2"}), 255);
  ASSERT_EQ(run({"cdrecord", "-blank=fast", "dev=1,0,2"}), 0);
  EXPECT_EQ(medium()["state"], "blank");
  EXPECT_EQ(medium()["free_blocks"], "100000");
  EXPECT_FALSE(host_exists(sim_storage_twin("/dev/sr0") + "/backup.avi"));

  // A disc that refuses the fast blank takes the full one.
  ASSERT_EQ(sim_storage_set_medium("hdc", "state=written\nprofile=0x000A\nlast_lba=99\nblank_fast=fail\n"), 0);
  EXPECT_EQ(run({"cdrecord", "-blank=fast", "dev=1,0,2"}), 255);
  EXPECT_EQ(medium()["state"], "written");
  EXPECT_EQ(run({"cdrecord", "-blank=all", "dev=1,0,2"}), 0);
  EXPECT_EQ(medium()["state"], "blank");

  struct row {
    const char* medium;
    plat_argv argv;
    int status;
    const char* profile_after;
  };
  const row rows[] = {
      {"state=written\nprofile=0x0009\n", {"cdrecord", "-blank=all", "dev=1,0,2"}, 255, "0x0009"},  // CD-R
      {"state=none\n", {"cdrecord", "-blank=all", "dev=1,0,2"}, 255, ""},
      {"state=written\nprofile=0x001A\n", {"dvd+rw-format", "-force", "/dev/sr0"}, 0, "0x001A"},
      {"state=written\nprofile=0x0012\n", {"dvd+rw-format", "-force", "/dev/sr0"}, 0, "0x0012"},
      {"state=written\nprofile=0x0014\n", {"dvd+rw-format", "-force", "/dev/sr0"}, 0, "0x0013"},
      {"state=written\nprofile=0x0011\n", {"dvd+rw-format", "-force", "/dev/sr0"}, 1, "0x0011"},  // DVD-R
      {"state=written\nprofile=0x001A\n", {"dvd+rw-format", "-force", "/dev/sr1"}, 1, "0x001A"},
  };
  for (const row& r : rows) {
    ASSERT_EQ(sim_storage_set_medium("hdc", r.medium), 0);
    EXPECT_EQ(run(r.argv), r.status) << r.medium;
    EXPECT_EQ(medium()["profile"], r.profile_after) << r.medium;
    if (r.status == 0) {
      EXPECT_EQ(medium()["state"], "blank") << r.medium;
    }
  }
}

// A written disc mounts as iso9660 (read-only) with the files of its twin; a
// blank one does not mount.
TEST_F(SimMounts, WrittenDiscMountsItsFiles) {
  make_drive("state=written\nprofile=0x0009\nlast_lba=1023\n");
  if (HasFatalFailure()) return;
  ASSERT_EQ(plat_mkdirs("/sim/storage/sr0.files", 0755), 0);
  test_sandbox::write_file(sim_storage_twin("/dev/sr0") + "/a.txt", "on disc");
  ASSERT_EQ(plat_mkdirs("/mnt/sr01", 0755), 0);
  ASSERT_EQ(run({"mount", "-t", "iso9660", "/dev/sr0", "/mnt/sr01"}), 0);
  EXPECT_EQ(test_sandbox::read_file(sb.host("/mnt/sr01/a.txt")), "on disc");
  EXPECT_EQ(proc_mounts(), "/dev/sr0 /mnt/sr01 iso9660 ro 0 0\n");
  struct statfs st;
  ASSERT_EQ(plat_statfs("/mnt/sr01", &st), 0);
  EXPECT_EQ(st.f_blocks, 1024u * 2048 / 4096);
  ASSERT_EQ(plat_umount("/mnt/sr01"), 0);

  ASSERT_EQ(sim_storage_set_medium("hdc", "state=blank\nprofile=0x0009\nfree_blocks=1000\n"), 0);
  EXPECT_EQ(run({"mount", "-t", "iso9660", "/dev/sr0", "/mnt/sr01"}), 32);
}

// Mounting counts in the super block of ext2-family and dovrin file systems,
// as the kernel does; power cycling unmounts everything.
TEST_F(SimMounts, MountsAreCountedAndResetByPowerCycle) {
  make_usb_disk();
  if (HasFatalFailure()) return;
  ASSERT_EQ(run({"mkfs.dovrin", "/dev/sdb1", "-l", "D"}), 0);
  const uint64_t at1 = parts[0].start * 512, at2 = parts[1].start * 512;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(run({"mount", "-t", "ext2", "/dev/sdb2", "/mnt/sdb2"}), 0);
    ASSERT_EQ(run({"mount", "-t", "dovrin", "/dev/sdb1", "/mnt/sdb1"}), 0);
    test_sandbox::write_file(sb.host("/mnt/sdb1/f" + std::to_string(i)), "x");
    ASSERT_EQ(sim_mounts_reset(), 0);
    EXPECT_EQ(proc_mounts(), "");
  }
  std::string d;
  test_run({"dumpe2fs", "-h", img + "?offset=" + std::to_string(at2)}, &d);
  EXPECT_NE(d.find("Mount count:              2\n"), std::string::npos) << d;
  std::vector<uint8_t> sb1 = read_image(img, at1 + 84, 2);
  EXPECT_EQ(sb1[0] | sb1[1] << 8, 2);
  EXPECT_TRUE(host_exists(sim_storage_twin("/dev/sdb1") + "/f0"));
  EXPECT_TRUE(host_exists(sim_storage_twin("/dev/sdb1") + "/f1"));
}

// What a partition's files take is counted once, at the first answer after
// the mount, and then kept: on a partition of 10,000 files in 100 folders,
// growing, cutting, replacing and removing files through the seam reads no
// folder, and the free blocks still match a walk of the tree.
TEST_F(SimMounts, ChangesOnAPartitionOfTenThousandFilesReadNoFolder) {
  make_usb_disk();
  if (HasFatalFailure()) return;
  const std::string twin = sim_storage_twin("/dev/sdb1");
  for (int d = 0; d < 100; ++d) {
    const std::string dir = twin + "/d" + std::to_string(d);
    ASSERT_TRUE(std::filesystem::create_directories(dir));
    for (int f = 0; f < 100; ++f)
      test_sandbox::write_file(dir + "/f" + std::to_string(f), std::string(f % 2 ? 100 : 0, 'x'));
  }
  ASSERT_EQ(run({"mount", "-t", "vfat", "/dev/sdb1", "/mnt/sdb1"}), 0);
  const uint64_t blocks = parts[0].size * 512 / 4096;
  struct statfs st;
  ASSERT_EQ(plat_statfs("/mnt/sdb1", &st), 0);
  EXPECT_EQ(st.f_bfree, blocks - 5000);
  const long reads = plat_fs_folder_reads();

  {
    plat_fd fd(plat_open("/mnt/sdb1/d7/grow", O_CREAT | O_WRONLY, 0644));
    ASSERT_TRUE(fd.ok());
    const std::string chunk(1000, 'g');
    for (int i = 0; i < 100; ++i) ASSERT_EQ(plat_write(fd.get(), chunk.data(), chunk.size()), 1000);
    ASSERT_EQ(plat_pwrite(fd.get(), "e", 1, 1 << 20), 1);  // past the end: a hole
    ASSERT_EQ(plat_ftruncate(fd.get(), 50000), 0);
  }
  {
    plat_file log(plat_fopen("/mnt/sdb1/d8/log", "a"));
    ASSERT_TRUE(log.ok());
    for (int i = 0; i < 1000; ++i) std::fputs("a line of the log\n", log.get());
    ASSERT_EQ(log.close(), 0);
  }
  plat_fd cut(plat_open("/mnt/sdb1/d9/f1", O_WRONLY | O_TRUNC));
  ASSERT_TRUE(cut.ok());
  cut.reset();
  ASSERT_EQ(plat_truncate("/mnt/sdb1/d9/f3", 8192), 0);
  ASSERT_EQ(plat_rename("/mnt/sdb1/d9/f5", "/mnt/sdb1/d9/f7"), 0);
  ASSERT_EQ(plat_unlink("/mnt/sdb1/d9/f9"), 0);
  ASSERT_EQ(plat_replace_file("/mnt/sdb1/d10/f1", nullptr, 0644,
                              [](FILE* f) { return std::fputs(std::string(5000, 'r').c_str(), f) < 0 ? -1 : 0; }),
            0);
  ASSERT_EQ(plat_statfs("/mnt/sdb1", &st), 0);
  EXPECT_EQ(plat_fs_folder_reads(), reads);
  EXPECT_EQ(st.f_bfree, blocks - walked_blocks(sb.host("/mnt/sdb1")));
}

// Every road that changes a mounted partition's files keeps its free blocks
// right: the seam's calls, threads writing at once, a mapped file, other
// programs (a copy, a cut, a removal), files and folders moved in and out,
// and changes made to the twin while the partition is not mounted.  After
// each step statfs answers what a walk of the tree finds.
TEST_F(SimMounts, FreeBlocksFollowEveryChangeOfTheTree) {
  make_usb_disk();
  if (HasFatalFailure()) return;
  ASSERT_EQ(run({"mount", "-t", "vfat", "/dev/sdb1", "/mnt/sdb1"}), 0);
  ASSERT_EQ(run({"mount", "-t", "ext2", "/dev/sdb2", "/mnt/sdb2"}), 0);
  const uint64_t blocks = parts[0].size * 512 / 4096;
  const std::string host = sb.host("/mnt/sdb1");
  struct statfs st;
  auto write_new = [](const char* path, size_t bytes) {
    plat_fd fd(plat_open(path, O_CREAT | O_WRONLY | O_TRUNC, 0644));
    const std::string data(bytes, 'w');
    return fd.ok() && plat_write(fd.get(), data.data(), data.size()) == static_cast<ssize_t>(bytes);
  };
  ASSERT_EQ(plat_mkdirs("/root/outside/deep", 0755), 0);
  test_sandbox::write_file(sb.host("/root/outside/deep/a"), std::string(9000, 'o'));

  struct step {
    const char* what;
    std::function<bool()> change;
  };
  const step steps[] = {
      {"a file written", [&] { return write_new("/mnt/sdb1/a", 10000); }},
      {"a folder made and filled",
       [&] { return plat_mkdirs("/mnt/sdb1/x/y", 0755) == 0 && write_new("/mnt/sdb1/x/y/b", 20000); }},
      {"written past the end",
       [&] {
         plat_fd fd(plat_open("/mnt/sdb1/a", O_WRONLY));
         return plat_pwrite(fd.get(), "p", 1, 100000) == 1;
       }},
      {"cut by its descriptor",
       [&] {
         plat_fd fd(plat_open("/mnt/sdb1/a", O_WRONLY));
         return plat_ftruncate(fd.get(), 5000) == 0;
       }},
      {"grown by its path", [&] { return plat_truncate("/mnt/sdb1/x/y/b", 70000) == 0; }},
      {"opened to be emptied", [&] { return plat_fd(plat_open("/mnt/sdb1/x/y/b", O_WRONLY | O_TRUNC)).ok(); }},
      {"a stream rewritten",
       [&] {
         plat_file f(plat_fopen("/mnt/sdb1/a", "w"));
         return f.ok() && std::fputs(std::string(12345, 's').c_str(), f.get()) >= 0 && f.close() == 0;
       }},
      {"threads writing at once",
       [&] {
         std::vector<std::thread> threads;
         bool ok[4] = {};
         for (int t = 0; t < 4; ++t)
           threads.emplace_back([&, t] {
             const std::string path = "/mnt/sdb1/x/t" + std::to_string(t);
             plat_fd fd(plat_open(path.c_str(), O_CREAT | O_WRONLY | O_APPEND, 0644));
             const std::string data(700, 't');
             ok[t] = fd.ok();
             for (int i = 0; i < 200 && ok[t]; ++i) ok[t] = plat_write(fd.get(), data.data(), data.size()) == 700;
           });
         for (auto& t : threads) t.join();
         return ok[0] && ok[1] && ok[2] && ok[3];
       }},
      {"a mapped file",
       [&] {
         plat_fd fd(plat_open("/mnt/sdb1/map", O_CREAT | O_RDWR, 0644));
         if (!fd.ok() || plat_ftruncate(fd.get(), 3 * 4096 + 1) != 0) return false;
         void* p = plat_mmap(nullptr, 3 * 4096 + 1, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
         if (p == MAP_FAILED) return false;
         std::memset(p, 'm', 3 * 4096 + 1);
         return plat_munmap(p, 3 * 4096 + 1) == 0;
       }},
      {"a file renamed over another", [&] { return plat_rename("/mnt/sdb1/x/t0", "/mnt/sdb1/x/t1") == 0; }},
      {"a file removed", [&] { return plat_unlink("/mnt/sdb1/x/t2") == 0; }},
      {"a file copied", [&] { return plat_copy_file("/mnt/sdb1/x/t3", "/mnt/sdb1/copy") == 0; }},
      {"a folder renamed", [&] { return plat_rename("/mnt/sdb1/x", "/mnt/sdb1/z") == 0; }},
      {"a folder moved out", [&] { return plat_move("/mnt/sdb1/z/y", "/root/y") == 0; }},
      {"a folder moved in", [&] { return plat_rename("/root/outside", "/mnt/sdb1/z/in") == 0; }},
      {"a folder removed", [&] { return plat_remove_all("/mnt/sdb1/z") == 0; }},
      {"another program's copy",
       [&] {
         return test_run({"cp", "-r", sb.host("/root/y"), host + "/cp"}) == 0;
       }},
      {"another program's cut",
       [&] {
         return test_run({"truncate", "-s", "300000", host + "/copy"}) == 0;
       }},
      {"another program's removal",
       [&] {
         return test_run({"rm", "-r", host + "/cp"}) == 0;
       }},
      {"a file written beside the seam",
       [&] {
         test_sandbox::write_file(host + "/beside", std::string(30000, 'h'));
         return ::truncate((host + "/a").c_str(), 1) == 0;
       }},
      {"the twin changed while not mounted",
       [&] {
         if (plat_umount("/mnt/sdb1") != 0) return false;
         test_sandbox::write_file(sim_storage_twin("/dev/sdb1") + "/while_away", std::string(50000, 'u'));
         // A question about the other partition meanwhile.
         return ::unlink((sim_storage_twin("/dev/sdb1") + "/beside").c_str()) == 0 &&
                plat_statfs("/mnt/sdb2", &st) == 0 && run({"mount", "-t", "vfat", "/dev/sdb1", "/mnt/sdb1"}) == 0;
       }},
  };
  for (const step& s : steps) {
    ASSERT_TRUE(s.change()) << s.what;
    ASSERT_EQ(plat_statfs("/mnt/sdb1", &st), 0) << s.what;
    EXPECT_EQ(st.f_bfree, blocks - walked_blocks(host)) << s.what;
  }
}
