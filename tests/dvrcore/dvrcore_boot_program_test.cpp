// The simulated board boots as the board does: the power cycle, hddwarden
// (finding, restoring or formatting, labelling, checking and mounting the
// disks, with splashdraw's pictures on screen), then dvrcore on what it
// left.  Checked with sfdisk, blkid, python3 (the dovrin super blocks and
// Pillow's decoding of the picture), e2fsck's own runs, tune2fs and dumpe2fs.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "sim_board.h"
#include "sim_disks.h"
#include "storage_images.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

sim_sandbox_options unbooted(const std::string& disks) {
  sim_sandbox_options opt;
  opt.disks = disks;
  return opt;
}

// The commands the simulated board ran, one a line (sim/commands.log).
std::vector<std::string> commands(const test_sandbox& sb) {
  return test_lines(test_sandbox::read_file(sb.host("/sim/commands.log")));
}

// True when `want` occur in `lines` in this order (other lines between).
bool in_order(const std::vector<std::string>& lines, const std::vector<std::string>& want) {
  size_t at = 0;
  for (const auto& w : want) {
    while (at < lines.size() && lines[at] != w) ++at;
    if (at == lines.size()) return false;
    ++at;
  }
  return true;
}

int count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<int>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& l) { return l.compare(0, prefix.size(), prefix) == 0; }));
}

// Labels of dovrin super blocks at byte offsets of an image, read with python3.
std::string dovrin_labels(const std::string& image, const std::vector<sfdisk_entry>& parts) {
  plat_argv argv{"python3", "-c",
                 "import sys\nf=open(sys.argv[1],'rb')\n"
                 "for at in sys.argv[2:]:\n  f.seek(int(at)+108); print(f.read(16).rstrip(b'\\0').decode())",
                 image};
  for (const auto& p : parts) argv.push_back(std::to_string(p.start * 512));
  std::string out;
  test_run(argv, &out);
  return out;
}

// Pillow's decoding of a picture compared with the screen saved as PNG at
// (x, y): "same" or the first difference.
const char* const kCompareScript = R"PY(
import sys
from PIL import Image
shot = Image.open(sys.argv[1]).convert("RGB")
pic = Image.open(sys.argv[2]).convert("RGB")
x0, y0 = int(sys.argv[3]), int(sys.argv[4])
print(pic.size[0], pic.size[1])
for y in range(pic.size[1]):
    for x in range(pic.size[0]):
        if shot.getpixel((x0 + x, y0 + y)) != pic.getpixel((x, y)):
            print("differs at", x, y, shot.getpixel((x0 + x, y0 + y)), pic.getpixel((x, y)))
            sys.exit(0)
print("same")
)PY";

std::string dumpe2fs_field(const std::string& image, uint64_t offset, const std::string& field) {
  std::string out;
  test_run({"dumpe2fs", "-h", image + "?offset=" + std::to_string(offset)}, &out);
  for (const auto& line : test_lines(out))
    if (line.compare(0, field.size() + 1, field + ":") == 0)
      return line.substr(line.find_first_not_of(' ', field.size() + 1));
  return "";
}

bool exited_zero(int status) { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

}  // namespace

// A new disk without a table and an ext3 disk: the new one gets the
// recording layout (1400 MB, 200 MB, the rest) and dovrin, the pictures are
// shown in their order, the second disk spins down after a minute, both get
// their disk files, the last picture stays on screen, and dvrcore records on
// them.
TEST(DvrcoreBoot, NewAndKeptDisks) {
  DVR_REQUIRE_HOST_TOOL("sfdisk");
  DVR_REQUIRE_HOST_TOOL("blkid");
  DVR_REQUIRE_HOST_TOOL("python3");
  test_sandbox sb(unbooted("hda:4G:blank,hdb:2G:ext3"));
  test_program rec("dvrcore", "dvrcore");
  ASSERT_TRUE(rec.boot(sb.root())) << rec.output();
  ASSERT_TRUE(exited_zero(rec.hddwarden_status())) << rec.output();

  const std::vector<std::string> log = commands(sb);
  EXPECT_TRUE(in_order(log, {"/root/splashdraw /root/bmp/k_frm.bmp", "mkfs.dovrin /dev/hda1 -d 1024 -e 8k -s -l ",
                             "mkfs.dovrin /dev/hda2 -c -s -l ", "mkfs.dovrin /dev/hda3 -c -s -l ",
                             "/root/splashdraw /root/bmp/k_all.bmp", "/root/splashdraw /root/bmp/k_hddcheck.bmp",
                             "hdparm -S 12 /dev/hdb", "mount -l"}))
      << test_sandbox::read_file(sb.host("/sim/commands.log"));
  EXPECT_EQ(log.back(), "mount -l");
  EXPECT_EQ(count_prefix(log, "fsck.ext3 -p /dev/hdb"), 3) << "no shutdown marker: the kept disk is checked";
  EXPECT_EQ(count_prefix(log, "fsck.ext3 -p /dev/hda"), 0) << "the new disk is not";

  const std::vector<sfdisk_entry> hda = sfdisk_dump(image_path("hda"));
  ASSERT_EQ(hda.size(), 3u);
  const auto want = sim_disk_layout(4ull << 30 >> 9, 255, 63, {1400, 200, -1});
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(hda[i].start, want[i].start) << i;
    EXPECT_EQ(hda[i].size, want[i].count) << i;
  }
  EXPECT_EQ(dovrin_labels(image_path("hda"), hda), "ZRK7XXX\nZRK7XXX\nZRK7XXX\n");
  const std::vector<sfdisk_entry> hdb = sfdisk_dump(image_path("hdb"));
  ASSERT_EQ(hdb.size(), 3u);
  for (const auto& p : hdb) EXPECT_EQ(expect_ext(image_path("hdb"), p.start * 512, p.size * 512).label, "ZRK7XXX");

  EXPECT_EQ(test_sandbox::read_file(sb.host("/root/first_hdd")), "/mnt/hda\n");
  for (const auto& d : {std::make_pair("/mnt/hda3", hda[2]), std::make_pair("/mnt/hdb3", hdb[2])}) {
    EXPECT_EQ(test_sandbox::read_file(sb.host(std::string(d.first) + "/USAGE")), "INTER_USAGE\n") << d.first;
    // An empty partition's 4 KiB blocks less USAGE's, by the HDDSIZE rule.
    const uint64_t avail = (d.second.size * 512 / 4096 - 1) * 4096;
    EXPECT_EQ(test_sandbox::read_file(sb.host(std::string(d.first) + "/HDDSIZE")),
              std::to_string(sim_hddsize_rule(avail)) + "\n")
        << d.first;
  }

  // The last picture is on screen: k_hddcheck.bmp, 320 x 120, at (200, 310).
  int status = -1;
  const std::string shot = test_dvrctl_script(sb.host("/sim/control.sock"), "screen boot.png", &status);
  EXPECT_EQ(status, 0) << shot;
  EXPECT_EQ(shot, "720x480 from the video memory file\n");
  std::string cmp;
  test_run({"python3", "-c", kCompareScript, sb.host("/sim/screens/boot.png"), sb.host("/root/bmp/k_hddcheck.bmp"),
            "200", "310"},
           &cmp);
  EXPECT_EQ(cmp, "320 120\nsame\n");

  // dvrcore starts on what the boot left and records.
  test_write_record_schedule(sb.root(), 1);
  rec.set_boot(false);
  ASSERT_TRUE(rec.start(sb.root()));
  ASSERT_TRUE(rec.wait_for_output("All hdds (2) are mounted!", 180)) << rec.output();
  ASSERT_TRUE(rec.wait_for_output("recorder_ready()", 180)) << rec.output();
  EXPECT_NE(rec.output().find("First HDD is /mnt/hda\n"), std::string::npos);
  const std::string stream = sb.host("/mnt/hda3/MPEG_STREAM");
  EXPECT_TRUE(test_eventually([&] { return test_sandbox::read_file(stream).size() > (64u << 10); },
                              std::chrono::seconds(180), std::chrono::milliseconds(200)))
      << rec.output();
  rec.stop();
}

// After a power loss (kill -9, no shutdown marker) every partition of an
// ext3 disk is checked by e2fsck.  With the marker only the partitions at
// their maximum mount count are: tune2fs sets the counts, dumpe2fs shows the
// checked one counted from 0 again and the others counted on.
TEST(DvrcoreBoot, FileSystemCheckAfterPowerLossAndByMountCount) {
  DVR_REQUIRE_HOST_TOOL("tune2fs");
  DVR_REQUIRE_HOST_TOOL("dumpe2fs");
  DVR_REQUIRE_HOST_TOOL("sfdisk");
  test_sandbox sb(unbooted("hda:2G:ext3"));
  {
    test_program rec("dvrcore", "dvrcore");
    ASSERT_TRUE(rec.start(sb.root()));
    ASSERT_TRUE(rec.wait_for_output("are mounted!", 180)) << rec.output();
    rec.stop(SIGKILL);
  }
  ::unlink(sb.host("/sim/commands.log").c_str());
  test_program again("dvrcore", "dvrcore");
  ASSERT_TRUE(again.boot(sb.root())) << again.output();
  ASSERT_TRUE(exited_zero(again.hddwarden_status())) << again.output();
  EXPECT_EQ(count_prefix(commands(sb), "fsck.ext3 -p /dev/hda"), 3);
  EXPECT_NE(again.output().find("clean"), std::string::npos) << "e2fsck's own lines: " << again.output();

  const std::vector<sfdisk_entry> parts = sfdisk_dump(image_path("hda"));
  ASSERT_EQ(parts.size(), 3u);
  const std::string img = image_path("hda");
  auto fs = [&](size_t i) { return img + "?offset=" + std::to_string(parts[i].start * 512); };
  ASSERT_EQ(test_run({"tune2fs", "-c", "20", "-C", "19", fs(0)}), 0);
  ASSERT_EQ(test_run({"tune2fs", "-c", "20", "-C", "20", fs(1)}), 0);
  ASSERT_EQ(test_run({"tune2fs", "-c", "20", "-C", "5", fs(2)}), 0);
  test_sandbox::write_file(sb.host("/root/safe_shutdown"), "");
  ::unlink(sb.host("/sim/commands.log").c_str());
  ASSERT_TRUE(again.boot(sb.root())) << again.output();
  const std::vector<std::string> log = commands(sb);
  EXPECT_EQ(count_prefix(log, "fsck.ext3"), 1) << test_sandbox::read_file(sb.host("/sim/commands.log"));
  EXPECT_EQ(count_prefix(log, "fsck.ext3 -p /dev/hda2"), 1);
  EXPECT_NE(again.output().find("mount_count >= max_mount_count: 20 20 /mnt/hda2"), std::string::npos);
  EXPECT_EQ(dumpe2fs_field(img, parts[0].start * 512, "Mount count"), "20");
  EXPECT_EQ(dumpe2fs_field(img, parts[1].start * 512, "Mount count"), "1");  // checked, then mounted
  EXPECT_EQ(dumpe2fs_field(img, parts[2].start * 512, "Mount count"), "6");
}

// hddwarden -e sdz on a board whose disk is /dev/hda: the disk is left
// alone, "no hdd", the RAM disks in its places, and dvrcore runs on them.
TEST(DvrcoreBoot, FilterLeavesTheRamDisks) {
  DVR_REQUIRE_HOST_TOOL("mkfs.ext3");
  test_sandbox sb;
  test_program rec("dvrcore", "dvrcore");
  rec.set_hddwarden_args({"-e", "sdz"});
  ASSERT_TRUE(rec.start(sb.root()));
  ASSERT_TRUE(exited_zero(rec.hddwarden_status())) << rec.output();
  EXPECT_EQ(test_sandbox::read_file(sb.host("/root/first_hdd")), "no hdd\n");
  EXPECT_EQ(test_sandbox::read_file(sb.host("/proc/mounts")),
            "/dev/ram0 /mnt/hda1 ext3 rw 0 0\n/dev/ram1 /mnt/hda2 ext3 rw 0 0\n/dev/ram2 /mnt/hda3 ext3 rw 0 0\n");
  ASSERT_TRUE(rec.wait_for_output("Micom Init OK", 180)) << rec.output();
  EXPECT_FALSE(rec.ended()) << rec.output();
  rec.stop();
}
