// What the simulated board gives a boot: sandboxes whose disks are as a
// previous boot left them (and new disks without a table), the power cycle,
// the kernel's RAM disks, the fsck.ext3 and mount -l stand-ins, /dev/commdev's
// source-type byte, and video memory that outlives a program.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat_display.h"
#include "plat_fs.h"
#include "sim_board.h"
#include "sim_commdev.h"
#include "sim_disks.h"
#include "sim_display.h"
#include "sim_mounts.h"
#include "sim_storage.h"
#include "sim_storage_cmds.h"
#include "storage_images.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

sim_sandbox_options unbooted(const std::string& disks) {
  sim_sandbox_options opt;
  opt.disks = disks;
  return opt;
}

std::string dumpe2fs_field(const std::string& image, uint64_t offset, const std::string& field) {
  std::string out;
  test_run({"dumpe2fs", "-h", image + "?offset=" + std::to_string(offset)}, &out);
  for (const auto& line : test_lines(out))
    if (line.compare(0, field.size() + 1, field + ":") == 0) {
      const size_t v = line.find_first_not_of(' ', field.size() + 1);
      return v == std::string::npos ? "" : line.substr(v);
    }
  return "";
}

}  // namespace

// A sandbox made for a boot: the disks partitioned, formatted and labelled
// but not mounted, no disk files and no first-disk file; "blank" makes an
// IDE disk without a table.
TEST(SimBoot, SandboxDisksAsAPreviousBootLeftThem) {
  DVR_REQUIRE_HOST_TOOL("sfdisk");
  DVR_REQUIRE_HOST_TOOL("e2label");
  test_sandbox sb(unbooted("hda:4G:blank,hdb:2G:ext3"));
  EXPECT_EQ(test_sandbox::read_file(sb.host("/proc/mounts")), "");
  EXPECT_FALSE(plat_exists("/root/first_hdd"));
  EXPECT_FALSE(plat_exists("/mnt/hdb3/USAGE"));
  EXPECT_TRUE(sfdisk_dump(image_path("hda")).empty());
  EXPECT_EQ(test_sandbox::read_file(sb.host("/proc/ide/hda/media")), "disk\n");
  EXPECT_EQ(ext_labels(image_path("hdb")), (std::vector<std::string>{"ZRK7XXX", "ZRK7XXX", "ZRK7XXX"}));
  std::vector<sim_disk_spec> d;
  EXPECT_EQ(sim_disks_parse("hda:hddsize=16M:blank", &d), -1) << "a blank disk has no HDDSIZE";
}

// The kernel's RAM disks: 16 MiB, no table, in no /proc list; the real
// mkfs.ext3 formats them and they mount; the power cycle unmounts
// everything and empties them.
TEST(SimBoot, RamDisksAndThePowerCycle) {
  DVR_REQUIRE_HOST_TOOL("mkfs.ext3");
  test_sandbox sb;  // hda, mounted as after a boot
  sim_storage_install_commands(sb.runner());
  const int described = sim_storage_refresh();
  EXPECT_EQ(described, 1) << "the RAM disks are not counted";
  sim_storage_node n;
  ASSERT_EQ(sim_storage_locate("/dev/ram2", &n), 0);
  EXPECT_EQ(n.bytes, SIM_RAM_DISK_BYTES);
  EXPECT_EQ(sim_storage_locate("/dev/ram21", &n), -1);
  EXPECT_EQ(test_sandbox::read_file(sb.host("/proc/partitions")).find("ram"), std::string::npos);

  EXPECT_EQ(plat_run({"mount", "-t", "ext3", "/dev/ram0", "/mnt/hda1"}), 32) << "nothing on it yet";
  ASSERT_EQ(sim_board_power_cycle(), 0);
  EXPECT_EQ(test_sandbox::read_file(sb.host("/proc/mounts")), "");
  EXPECT_TRUE(plat_exists("/sim/storage/hda3.files/HDDSIZE")) << "the disk's files are back in its twin";
  ASSERT_EQ(plat_run({"mkfs.ext3", "/dev/ram0"}), 0);
  ASSERT_EQ(plat_run({"mount", "-t", "ext3", "/dev/ram0", "/mnt/hda1"}), 0);
  test_sandbox::write_file(sb.host("/mnt/hda1/kept"), "x");
  std::string listing;
  ASSERT_EQ(plat_run({"mount", "-l"}, &listing), 0);
  EXPECT_EQ(listing, "/dev/ram0 on /mnt/hda1 type ext3 (rw)\n");

  ASSERT_EQ(sim_board_power_cycle(), 0);
  EXPECT_FALSE(plat_exists("/mnt/hda1/kept"));
  EXPECT_FALSE(plat_exists("/sim/storage/ram0.img"));
  EXPECT_FALSE(plat_exists("/sim/storage/ram0.files"));
  EXPECT_EQ(plat_run({"mount", "-t", "ext3", "/dev/ram0", "/mnt/hda1"}), 32) << "emptied";
}

// fsck.ext3: the real e2fsck on an ext3 partition's bytes (a partition due
// for its check is checked and its mount count starts again), a clean answer
// for dovrin, an operational error for no device.
TEST(SimBoot, FsckExt3) {
  DVR_REQUIRE_HOST_TOOL("e2fsck");
  DVR_REQUIRE_HOST_TOOL("tune2fs");
  DVR_REQUIRE_HOST_TOOL("dumpe2fs");
  test_sandbox sb(unbooted("hda:2G,hdb:2G:ext3"));
  sim_storage_install_commands(sb.runner());
  ASSERT_GE(sim_storage_refresh(), 0);
  sim_storage_node n;
  ASSERT_EQ(sim_storage_locate("/dev/hdb2", &n), 0);
  const std::string fs = n.image + "?offset=" + std::to_string(n.offset);
  ASSERT_EQ(test_run({"tune2fs", "-c", "20", "-C", "20", fs}), 0);
  EXPECT_EQ(dumpe2fs_field(n.image, n.offset, "Mount count"), "20");
  std::string out;
  EXPECT_EQ(plat_run({"fsck.ext3", "-p", "/dev/hdb2"}, &out), 0);
  EXPECT_NE(out.find("check forced"), std::string::npos) << out;
  EXPECT_EQ(dumpe2fs_field(n.image, n.offset, "Mount count"), "0");
  EXPECT_EQ(plat_run({"fsck.ext3", "-p", "/dev/hda1"}, &out), 0);
  EXPECT_EQ(plat_run({"fsck.ext3", "-p", "/dev/hdz1"}), 8);
}

// /dev/commdev answers a read with one byte, the source type.
TEST(SimBoot, CommdevSourceTypeByte) {
  test_sandbox sb(false);
  test_sandbox::write_file(sb.host("/sim/display.desc"), "standard=pal\n");
  sim_commdev_install(sb.host("/sim/display.desc"));
  plat_fd fd(plat_open("/dev/commdev", O_RDONLY));
  ASSERT_TRUE(fd.ok());
  uint8_t b[4] = {9, 9, 9, 9};
  EXPECT_EQ(plat_read(fd.get(), b, sizeof b), 1);
  EXPECT_EQ(b[0], 0);
  test_sandbox::write_file(sb.host("/sim/display.desc"), "standard=ntsc\n");
  EXPECT_EQ(plat_read(fd.get(), b, 1), 1);
  EXPECT_EQ(b[0], 1);
}

// The video memory of a sandbox's display is its sim/vram file: what one
// program drew is there for the next one's chip.
TEST(SimBoot, VideoMemoryOutlivesTheProgram) {
  test_sandbox sb(false);
  {
    auto chip = sim_display_install_from(sb.root());
    ASSERT_TRUE(chip);
    plat_display()->put_pixel(3, 2, 0x123456);
    plat_display()->fill_rect(700, 470, 719, 479, 0xABCDEF);
    plat_display()->fill_rect(710, 475, 800, 600, 0x010203);  // reaches past the screen: cut there
    EXPECT_EQ(chip->state().outside_requests, 1u);
    plat_set_display_kit(nullptr);
    plat_dev_clear();
  }
  auto next = sim_display_install_from(sb.root());
  ASSERT_TRUE(next);
  std::vector<uint8_t> rgb;
  ASSERT_EQ(next->snapshot_rgb(0, &rgb), 0);
  auto at = [&](int x, int y) {
    const size_t i = (size_t(y) * 720 + size_t(x)) * 3;
    return uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
  };
  EXPECT_EQ(at(3, 2), 0x123456u);
  EXPECT_EQ(at(700, 470), 0xABCDEFu);
  EXPECT_EQ(at(719, 479), 0x010203u);
  EXPECT_EQ(at(709, 479), 0xABCDEFu);
  EXPECT_EQ(at(0, 0), 0u);
  const std::vector<uint8_t> after_screen = next->read_memory(720 * 480 * 3, 3 * 720);
  EXPECT_EQ(after_screen, std::vector<uint8_t>(3 * 720, 0)) << "nothing below the screen";
}
