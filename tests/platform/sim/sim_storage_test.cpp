/*
 * Drives the simulated storage layer end to end. Each test writes disk images, gives
 * sim_storage_describe a key=value description per device, then calls sim_storage_refresh, whose
 * return here matches the number of described devices. It then checks the /dev nodes, /proc files
 * and ioctl or packet answers that the refresh produced. Descriptions can override the image
 * (sectors=, host/channel/id, vendor/product). sim_storage_set_medium and the tray calls change a
 * drive between packets without a refresh, and sim_storage_remove followed by a refresh takes
 * devices away.
 */
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "devif_blk.h"
#include "plat_dev.h"
#include "plat_fs.h"
#include "sim_board.h"
#include "sim_storage.h"
#include "sim_storage_cmds.h"
#include "storage_images.h"
#include "test_sandbox.h"

namespace {

class SimStorage : public ::testing::Test {
 protected:
  // sb is built before this body runs, because members are initialised first, so the sandbox
  // already exists when /sim/storage is made for each test.
  SimStorage() : sb(false) { plat_mkdirs("/sim/storage", 0755); }

  // Returns a node's size in 512-byte sectors as BLKGETSIZE gives it. EXPECT is used instead of
  // ASSERT because gtest's ASSERT macros need a function returning void. sectors starts at 0, so a
  // node that cannot be opened or asked yields 0, and the caller's size check fails.
  static unsigned long size_of(const char* node) {
    int fd = plat_open(node, O_RDONLY);
    EXPECT_GE(fd, 0) << node;
    unsigned long sectors = 0;
    EXPECT_EQ(plat_ioctl(fd, BLKGETSIZE, &sectors), 0);
    plat_close(fd);
    return sectors;
  }

  test_sandbox sb;
};

}  // namespace

// Disks: one node per used MBR entry, named by the entry; sizes, geometry,
// SCSI address and data as the kernel's drivers give them.
TEST_F(SimStorage, DiskNodesFollowTheBootRecord) {
  // The second argument of make_disk matches MiB here: 32 gives the 65536 sectors checked below
  // (32 × 2048). Only entries 1 and 3 are used, so the nodes must take the entry number rather
  // than a running count.
  const std::string hda = image_path("hda");
  auto parts = make_disk(
      hda, 32,
      "label: dos\n" + hda + "1 : start=2048, size=20480, type=83\n" + hda + "3 : start=22528, size=32768, type=c\n");
  ASSERT_EQ(parts.size(), 2u);
  // Writes "P3" at the first byte of partition 3 (sector 22528 × 512), so reading /dev/hda3 from
  // offset 0 proves that the node starts at the partition's offset.
  patch_image(hda, 22528 * 512, {'P', '3'});
  // heads=16 and track=63 set the geometry returned below; with integer division the cylinders
  // come to 65536 / (16 × 63) = 65.
  ASSERT_EQ(sim_storage_describe("hda", "type=disk\nheads=16\ntrack=63\nmodel=SIM HDD\n"), 0);
  // An empty layout gives an 8 MiB image with no table. sectors=65536 then declares 32 MiB, and
  // host=2 channel=1 id=5 is the address that SCSI_IOCTL_GET_IDLUN returns later.
  make_disk(image_path("sdb"), 8, "");
  ASSERT_EQ(sim_storage_describe("sdb", "type=disk\nbus=usb\nsectors=65536\nhost=2 channel=1 id=5 lun=0\n"), 0);
  ASSERT_EQ(sim_storage_refresh(), 2);

  EXPECT_TRUE(plat_exists("/dev/hda1"));
  // Entry 2 is empty, so no hda2 node exists, and hda3 keeps its entry's number.
  EXPECT_FALSE(plat_exists("/dev/hda2"));
  EXPECT_TRUE(plat_exists("/dev/hda3"));
  EXPECT_EQ(size_of("/dev/hda"), 65536u);
  EXPECT_EQ(size_of("/dev/hda1"), 20480u);
  EXPECT_EQ(size_of("/dev/hda3"), 32768u);
  EXPECT_EQ(size_of("/dev/sdb"), 65536u);  // the description's size, not the image's

  int fd = plat_open("/dev/hda3", O_RDONLY);
  ASSERT_GE(fd, 0);
  char buf[2] = {};
  EXPECT_EQ(plat_read(fd, buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "P3");
  // Seeking to the end gives the partition's length in bytes, 32768 × 512, not the whole disk's.
  EXPECT_EQ(plat_lseek(fd, 0, SEEK_END), 32768 * 512);
  plat_hd_big_geometry big{};
  ASSERT_EQ(plat_ioctl(fd, HDIO_GETGEO_BIG, &big), 0);
  EXPECT_EQ(big.heads, 16);
  EXPECT_EQ(big.sectors, 63);
  EXPECT_EQ(big.cylinders, 65536u / (16 * 63));
  // start is the partition's first sector counted on the whole disk.
  EXPECT_EQ(big.start, 22528u);
  plat_scsi_idlun idlun{};
  EXPECT_EQ(plat_ioctl(fd, SCSI_IOCTL_GET_IDLUN, &idlun), -1);  // not a SCSI device
  // A write through a read-only descriptor is refused.
  EXPECT_EQ(plat_write(fd, "x", 1), -1);
  plat_close(fd);

  // The USB disk: geometry only through HDIO_GETGEO, the SCSI address, zeros past the image.
  fd = plat_open("/dev/sdb", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  // The USB disk refuses the big-geometry request. Plain HDIO_GETGEO gives 255 heads and 63
  // sectors, so cylinders = 65536 / 16065 = 4.
  EXPECT_EQ(plat_ioctl(fd, HDIO_GETGEO_BIG, &big), -1);
  plat_hd_geometry geo{};
  ASSERT_EQ(plat_ioctl(fd, HDIO_GETGEO, &geo), 0);
  EXPECT_EQ(geo.heads, 255);
  EXPECT_EQ(geo.sectors, 63);
  EXPECT_EQ(geo.cylinders, 65536 / (255 * 63));
  ASSERT_EQ(plat_ioctl(fd, SCSI_IOCTL_GET_IDLUN, &idlun), 0);
  // dev_id packs the id into the low byte, the channel at bit 16 and the host at bit 24: 5 + 65536
  // + 33554432 = 33619973.
  EXPECT_EQ(idlun.dev_id, 5u | 1u << 16 | 2u << 24);
  int host = -1;
  ASSERT_EQ(plat_ioctl(fd, SCSI_IOCTL_GET_BUS_NUMBER, &host), 0);
  EXPECT_EQ(host, 2);
  // tail starts as ones, so a read that left it untouched would fail the memcmp.
  char tail[4] = {1, 1, 1, 1};
  // 20 << 20 is 20 MiB: past the 8 MiB image but inside the 32 MiB the description declares, so
  // the read succeeds and returns zeros.
  EXPECT_EQ(plat_pread(fd, tail, 4, 20 << 20), 4);
  EXPECT_EQ(std::memcmp(tail, "\0\0\0\0", 4), 0);
  plat_close(fd);
  // sdb was only opened read-only, so no write opens are counted for it.
  EXPECT_EQ(sim_storage_write_opens("sdb"), 0u);

  // Writing goes to the image and is counted.
  fd = plat_open("/dev/hda1", O_RDWR);
  ASSERT_GE(fd, 0);
  // Offset 512 in hda1 lands at image byte 2048 × 512 + 512, because hda1 starts at sector 2048.
  EXPECT_EQ(plat_pwrite(fd, "W1", 2, 512), 2);
  plat_close(fd);
  EXPECT_EQ(test_sandbox::read_file(hda).substr(2048 * 512 + 512, 2), "W1");
  // The single O_RDWR open of hda1 is counted under the whole disk's name, hda.
  EXPECT_EQ(sim_storage_write_opens("hda"), 1u);
}

// BLKRRPART finds a rewritten table; it is refused while a partition is open.
TEST_F(SimStorage, RereadingThePartitionTable) {
  const std::string sda = image_path("sda");
  // The first layout has one 4 MiB partition, so after the refresh only sda1 exists.
  make_disk(sda, 16, "label: dos\n,4M,83\n");
  ASSERT_EQ(sim_storage_describe("sda", "type=disk\nbus=usb\nhost=1\n"), 0);
  ASSERT_EQ(sim_storage_refresh(), 1);
  EXPECT_FALSE(plat_exists("/dev/sda2"));
  // The image is rewritten with a second partition; the node set stays as the last refresh left it
  // until BLKRRPART.
  auto parts = make_disk(sda, 16, "label: dos\n,4M,83\n,,c\n");
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_FALSE(plat_exists("/dev/sda2")) << "seen before the re-read";

  int whole = plat_open("/dev/sda", O_RDONLY);
  int part = plat_open("/dev/sda1", O_RDONLY);
  ASSERT_GE(whole, 0);
  ASSERT_GE(part, 0);
  // While sda1 is open, the re-read through the whole disk is refused with EBUSY; asking through
  // the partition node gives EINVAL.
  EXPECT_EQ(plat_ioctl(whole, BLKRRPART), -1);
  EXPECT_EQ(errno, EBUSY);
  EXPECT_EQ(plat_ioctl(part, BLKRRPART), -1);
  EXPECT_EQ(errno, EINVAL);
  plat_close(part);
  // Once only the whole disk's own descriptor is open, the re-read succeeds and creates sda2 with
  // the size that make_disk reported, in the same sector units that size_of returns.
  ASSERT_EQ(plat_ioctl(whole, BLKRRPART), 0);
  plat_close(whole);
  EXPECT_TRUE(plat_exists("/dev/sda2"));
  EXPECT_EQ(size_of("/dev/sda2"), parts[1].size);
}

// A FAT volume on the whole device is no partition table, whatever its
// entry areas hold.
TEST_F(SimStorage, FatBootSectorIsNoPartitionTable) {
  const std::string sdb = image_path("sdb");
  make_disk(sdb, 36, "");
  ASSERT_EQ(mkfs_at(sdb, "fat32", "STICK", 0, 0), 0);
  // These bytes sit at offsets 446 and 462, where the first two MBR entries begin, so the entry
  // areas look filled. The refresh must still see the FAT boot sector and make no sdb1.
  patch_image(sdb, 446, {0x00, 1, 1, 0, 0x0C, 0xFE, 0xFF, 0xFF, 0x3F, 0, 0, 0, 0x10, 0, 0, 0});
  patch_image(sdb, 462, {0x29});  // not a boot indicator
  ASSERT_EQ(sim_storage_describe("sdb", "type=disk\nbus=usb\n"), 0);
  ASSERT_EQ(sim_storage_refresh(), 1);
  EXPECT_TRUE(plat_exists("/dev/sdb"));
  EXPECT_FALSE(plat_exists("/dev/sdb1"));
}

// The /proc files, written from the descriptions and rewritten on a refresh.
TEST_F(SimStorage, ProcFilesDescribeTheDevices) {
  // A 16 MiB disk with one 8 MiB partition and a second partition that takes the rest.
  make_disk(image_path("hda"), 16, "label: dos\n,8M,83\n,,83\n");
  ASSERT_EQ(sim_storage_describe("hda", "type=disk\nmodel=SIM HDD 16\n"), 0);
  // scsi=sr0 makes this drive appear as /dev/sr0 and as scsi0 Id 01, while /proc/ide/hdc is still
  // written and no /dev/hdc node is made.
  ASSERT_EQ(sim_storage_describe("hdc",
                                 "type=cdrom\nscsi=sr0\nhost=0 id=1\nvendor=HL-DT-ST\n"
                                 "product=DVD-RAM GSA4163B\nmodel=HL-DT-ST DVD-RAM GSA4163B\n"),
            0);
  ASSERT_EQ(sim_storage_describe("sr1", "type=cdrom\nbus=usb\nhost=3\nvendor=USBDVD\nproduct=EXT WRITER\n"), 0);
  // sectors=8192 shows as 4096 1 KiB blocks under major 8, while the IDE disk uses major 3.
  ASSERT_EQ(sim_storage_describe("sda",
                                 "type=disk\nbus=usb\nhost=1\nsectors=8192\nvendor=Generic\n"
                                 "product=Flash Disk\n"),
            0);
  ASSERT_EQ(sim_storage_refresh(), 4);

  EXPECT_EQ(test_sandbox::read_file(sb.host("/proc/ide/hda/media")), "disk\n");
  EXPECT_EQ(test_sandbox::read_file(sb.host("/proc/ide/hda/model")), "SIM HDD 16\n");
  EXPECT_EQ(test_sandbox::read_file(sb.host("/proc/ide/hdc/media")), "cdrom\n");
  EXPECT_EQ(test_sandbox::read_file(sb.host("/proc/ide/hdc/model")), "HL-DT-ST DVD-RAM GSA4163B\n");
  // Only IDE-described devices get /proc/ide entries.
  EXPECT_FALSE(plat_exists("/proc/ide/sda"));
  // #blocks is in 1 KiB units: hda 16384, hda1 8192, hda2 7168, which leaves 1024 blocks outside
  // both partitions. Neither drive is listed.
  EXPECT_EQ(test_sandbox::read_file(sb.host("/proc/partitions")),
            "major minor  #blocks  name\n\n"
            "   3     0      16384 hda\n"
            "   3     1       8192 hda1\n"
            "   3     2       7168 hda2\n"
            "   8     0       4096 sda\n");
  // Entries come in host order (0, 1, 3). Vendor is padded to 8 characters and model to 16; the
  // drives show as CD-ROM and the USB disk as Direct-Access.
  EXPECT_EQ(test_sandbox::read_file(sb.host("/proc/scsi/scsi")),
            "Attached devices:\n"
            "Host: scsi0 Channel: 00 Id: 01 Lun: 00\n"
            "  Vendor: HL-DT-ST Model: DVD-RAM GSA4163B Rev: 1.00\n"
            "  Type:   CD-ROM                           ANSI  SCSI revision: 02\n"
            "Host: scsi1 Channel: 00 Id: 00 Lun: 00\n"
            "  Vendor: Generic  Model: Flash Disk       Rev: 1.00\n"
            "  Type:   Direct-Access                    ANSI  SCSI revision: 02\n"
            "Host: scsi3 Channel: 00 Id: 00 Lun: 00\n"
            "  Vendor: USBDVD   Model: EXT WRITER       Rev: 1.00\n"
            "  Type:   CD-ROM                           ANSI  SCSI revision: 02\n");
  std::string info = test_sandbox::read_file(sb.host("/proc/sys/dev/cdrom/info"));
  // The drive-name line lists sr1 before sr0.
  EXPECT_NE(info.find("\ndrive name:\t\tsr1\tsr0\n"), std::string::npos) << info;
  EXPECT_TRUE(plat_exists("/dev/sr0"));
  EXPECT_FALSE(plat_exists("/dev/hdc"));

  // Unplugging: the nodes and the /proc lines go.
  ASSERT_EQ(sim_storage_remove("sda"), 0);
  ASSERT_EQ(sim_storage_remove("hdc"), 0);
  // The refresh after the removals counts the two devices left, hda and sr1.
  ASSERT_EQ(sim_storage_refresh(), 2);
  EXPECT_FALSE(plat_exists("/dev/sda"));
  EXPECT_FALSE(plat_exists("/dev/sr0"));
  EXPECT_FALSE(plat_exists("/proc/ide/hdc"));
  EXPECT_EQ(test_sandbox::read_file(sb.host("/proc/partitions")).find("sda"), std::string::npos);
  info = test_sandbox::read_file(sb.host("/proc/sys/dev/cdrom/info"));
  EXPECT_NE(info.find("\ndrive name:\t\tsr1\n"), std::string::npos) << info;
}

// The drive: an empty drive opens only with O_NONBLOCK and answers medium
// commands with ENOMEDIUM and a sense; INQUIRY works without a disc.
TEST_F(SimStorage, DriveAnswersMmcPackets) {
  // The drive has no medium yet, so a plain open fails with ENOMEDIUM, while O_NONBLOCK still
  // opens it for the packets below.
  ASSERT_EQ(sim_storage_describe("sr0", "type=cdrom\nbus=usb\nhost=1\nvendor=VEND\nproduct=PROD\nrevision=9.99\n"), 0);
  ASSERT_EQ(sim_storage_refresh(), 1);
  EXPECT_EQ(plat_open("/dev/sr0", O_RDONLY), -1);
  EXPECT_EQ(errno, ENOMEDIUM);
  int fd = plat_open("/dev/sr0", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);

  unsigned char buf[64], sense[PLAT_CDROM_SENSE_BYTES];
  // buf is filled with 0xEE and sense is cleared before each packet, so bytes the drive did not
  // write stay visible. len is the allocation the drive may fill.
  auto send = [&](std::initializer_list<unsigned char> cmd, unsigned len) {
    std::memset(buf, 0xEE, sizeof buf);
    std::memset(sense, 0, sizeof sense);
    plat_cdrom_generic_command cgc;
    std::memset(&cgc, 0, sizeof cgc);
    size_t i = 0;
    for (unsigned char b : cmd) cgc.cmd[i++] = b;
    cgc.buffer = buf;
    cgc.buflen = len;
    cgc.sense = sense;
    cgc.data_direction = PLAT_CGC_DATA_READ;
    return plat_ioctl(fd, CDROM_SEND_PACKET, &cgc);
  };
  // INQUIRY of 36 bytes. From byte 8 the reply holds the vendor padded to 8, the product padded to
  // 16 and the 4-character revision: 8 + 16 + 4 = 28.
  ASSERT_EQ(send({0x12, 0, 0, 0, 0x24, 0}, 36), 0);
  EXPECT_EQ(buf[0], 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 8), 28), "VEND    PROD            9.99");
  // Without a medium this packet fails with ENOMEDIUM and fills bytes 2 and 12 of the sense
  // buffer.
  EXPECT_EQ(send({0x46, 1, 0, 0, 0, 0, 0, 0, 8, 0}, 8), -1);
  EXPECT_EQ(errno, ENOMEDIUM);
  EXPECT_EQ(sense[2], 0x02);
  EXPECT_EQ(sense[12], 0x3A);

  // After set_medium the same packet succeeds, and reply bytes 6-7 carry the profile 0x0010 from
  // the description.
  ASSERT_EQ(sim_storage_set_medium("sr0", "state=written\nprofile=0x0010\nlast_track=3\nlast_lba=1000\n"), 0);
  ASSERT_EQ(send({0x46, 1, 0, 0, 0, 0, 0, 0, 8, 0}, 8), 0);
  EXPECT_EQ(buf[6] << 8 | buf[7], 0x0010);
  // The low two bits of byte 2 and byte 6 follow state=written and last_track=3.
  ASSERT_EQ(send({0x51, 0, 0, 0, 0, 0, 0, 0, 0x20, 0}, 32), 0);
  EXPECT_EQ(buf[2] & 3, 2);  // complete
  EXPECT_EQ(buf[6], 3);
  EXPECT_EQ(send({0x52, 1, 0, 0, 0, 4, 0, 0, 0x20, 0}, 32), -1);  // no track 4
  // Bytes 2-3 hold 0x03E8 = 1000, the last_lba given above, and bytes 6-7 hold 2048. With len 8,
  // byte 8 keeps its 0xEE fill.
  ASSERT_EQ(send({0x25}, 8), 0);
  EXPECT_EQ(buf[3], 0xE8);
  EXPECT_EQ(buf[2], 0x03);
  EXPECT_EQ(buf[6] << 8 | buf[7], 2048);
  EXPECT_EQ(buf[8], 0xEE) << "nothing written past the asked length";
  EXPECT_EQ(send({0xBB}, 8), -1);
  // The tray was never opened in this test, and the close request still succeeds.
  EXPECT_EQ(plat_ioctl(fd, CDROM_CLOSETRAY), 0);
  plat_close(fd);
}

// The tray: "cdrecord -eject" opens it, the close-tray request closes it;
// GET EVENT STATUS NOTIFICATION tells tray and disc, and a disc on an open
// tray cannot be read.
TEST_F(SimStorage, TrayOpensWithCdrecordAndClosesOnRequest) {
  // host=1 channel=0 id=2 is the address that cdrecord's dev= argument must name.
  ASSERT_EQ(sim_storage_describe("sr0", "type=cdrom\nbus=usb\nhost=1 channel=0 id=2\n"), 0);
  ASSERT_EQ(sim_storage_set_medium("sr0", "state=written\nprofile=0x0008\n"), 0);
  ASSERT_EQ(sim_storage_refresh(), 1);
  int fd = plat_open("/dev/sr0", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  unsigned char buf[8];
  auto send = [&](std::initializer_list<unsigned char> cmd) {
    std::memset(buf, 0xEE, sizeof buf);
    plat_cdrom_generic_command cgc;
    std::memset(&cgc, 0, sizeof cgc);
    size_t i = 0;
    for (unsigned char b : cmd) cgc.cmd[i++] = b;
    cgc.buffer = buf;
    cgc.buflen = sizeof buf;
    cgc.data_direction = PLAT_CGC_DATA_READ;
    return plat_ioctl(fd, CDROM_SEND_PACKET, &cgc);
  };
  // Returns reply byte 5, or -1 when the packet fails. Byte 1 set to 1 asks for the polled form,
  // the only form the drive accepts.
  auto media_status = [&]() { return send({0x4A, 1, 0, 0, 0x10, 0, 0, 0, 8, 0}) == 0 ? buf[5] : -1; };
  EXPECT_EQ(media_status(), 2);  // closed, a disc
  EXPECT_EQ(buf[2], 4);          // media class
  EXPECT_EQ(send({0x4A, 0, 0, 0, 0x10, 0, 0, 0, 8, 0}), -1) << "only the polled form";

  // dev=1,0,3 names id 3 on host 1, which no drive has, so cdrecord returns 255 and the tray stays
  // closed.
  EXPECT_EQ(sim_cmd_cdrecord({"cdrecord", "-eject", "dev=1,0,3"}, nullptr), 255);  // no such drive
  EXPECT_EQ(sim_storage_tray_open("sr0"), 0);
  EXPECT_EQ(sim_cmd_cdrecord({"cdrecord", "-eject", "dev=1,0,2"}, nullptr), 0);
  EXPECT_EQ(sim_storage_tray_open("sr0"), 1);
  // With the tray open the disc is not in place: medium packets fail with ENOMEDIUM and a plain
  // open fails, while the descriptor already open still answers.
  EXPECT_EQ(media_status(), 1);  // open: the disc is not in place
  EXPECT_EQ(send({0x46, 1, 0, 0, 0, 0, 0, 0, 8, 0}), -1);
  EXPECT_EQ(errno, ENOMEDIUM);
  EXPECT_EQ(plat_open("/dev/sr0", O_RDONLY), -1);
  // The tray outlives a rescan.
  ASSERT_EQ(sim_storage_refresh(), 1);
  EXPECT_EQ(sim_storage_tray_open("sr0"), 1);

  // CDROM_CLOSETRAY on the open descriptor closes the tray, and the status shows a disc again.
  EXPECT_EQ(plat_ioctl(fd, CDROM_CLOSETRAY), 0);
  EXPECT_EQ(sim_storage_tray_open("sr0"), 0);
  EXPECT_EQ(media_status(), 2);
  // state=none empties the drive, so the status falls to 0.
  ASSERT_EQ(sim_storage_set_medium("sr0", "state=none\n"), 0);
  EXPECT_EQ(media_status(), 0);
  plat_close(fd);
  // hda is a disk with no tray, so setting one is refused.
  EXPECT_EQ(sim_storage_set_tray("hda", true), -1);
}

// The simulated board registers the described devices when it starts.
TEST_F(SimStorage, BoardInstallRegistersTheDevices) {
  // The device is described before the board starts. sim_board_install makes its node and /proc
  // entry without an explicit refresh, and sim_board_shutdown is called before the fixture ends.
  ASSERT_EQ(sim_storage_describe("hdb", "type=disk\nsectors=4096\n"), 0);
  ASSERT_EQ(sim_board_install(sb.root()), 0);
  EXPECT_TRUE(plat_exists("/dev/hdb"));
  EXPECT_EQ(test_sandbox::read_file(sb.host("/proc/ide/hdb/media")), "disk\n");
  sim_board_shutdown();
}
