// hddwarden over simulated disks, run in-process as the boot runs it: the
// options, the label rule, keeping, relabelling and formatting disks, the
// file-system check by the shutdown marker and the mount counts, the disk
// files USAGE and HDDSIZE, the first-disk file, the RAM disks, and what a
// failing step leaves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hddwarden.h"
#include "mid_storage_format.h"
#include "mid_storage_main.h"
#include "mid_storage_main_testing.h"
#include "plat_endian.h"
#include "plat_fs.h"
#include "sim_board.h"
#include "sim_commdev.h"
#include "sim_disks.h"
#include "sim_mounts.h"
#include "sim_storage.h"
#include "sim_storage_cmds.h"
#include "storage_images.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

sim_sandbox_options disks(const std::string& text) {
  sim_sandbox_options opt;
  opt.disks = text;
  opt.booted = false;  // as a previous boot left them: not mounted
  return opt;
}

// dovrin super block fields (at the partition's start).
constexpr uint64_t kDovrinMountCount = 84, kDovrinMaxMountCount = 86, kDovrinLabel = 108;

class Hddwarden : public ::testing::Test {
 protected:
  explicit Hddwarden(const std::string& text = "hda:4G,hdb:2G") : sb(disks(text)) {
    sb.fake_clock();  // the storage manager's waits pass at once
    sim_storage_install_commands(sb.runner());
    sim_commdev_install(sb.host("/sim/display.desc"));
    EXPECT_GE(sim_storage_refresh(), 0);
  }
  ~Hddwarden() override { storage_table_reset(); }

  // One boot's disk preparation, as a new process runs it.  Its exit status;
  // its output in `out`.
  int boot(const plat_argv& args = {}) {
    EXPECT_EQ(sim_board_power_cycle(), 0);
    storage_table_reset();
    sb.runner().clear();
    std::vector<const char*> argv{"hddwarden"};
    for (const auto& a : args) argv.push_back(a.c_str());
    testing::internal::CaptureStdout();
    const int rc = hddwarden_main(static_cast<int>(argv.size()), argv.data());
    out = testing::internal::GetCapturedStdout();
    storage_table_reset();
    return rc;
  }

  std::vector<std::string> commands() { return sb.runner().log(); }
  bool ran(const std::string& line) {
    const auto c = commands();
    return std::find(c.begin(), c.end(), line) != c.end();
  }
  int ran_like(const std::string& prefix) {
    int n = 0;
    for (const auto& c : commands()) n += c.compare(0, prefix.size(), prefix) == 0;
    return n;
  }
  std::string mounts() { return test_sandbox::read_file(sb.host("/proc/mounts")); }
  std::string file(const std::string& board) { return test_sandbox::read_file(sb.host(board)); }

  // The image and offset of a partition node.
  sim_storage_node node(const std::string& dev) {
    sim_storage_node n;
    EXPECT_EQ(sim_storage_locate(dev, &n), 0) << dev;
    return n;
  }
  std::string dovrin_label(const std::string& dev) {
    const sim_storage_node n = node(dev);
    char label[17] = {};
    const int fd = ::open(n.image.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::pread(fd, label, 16, static_cast<off_t>(n.offset + kDovrinLabel)), 16);
    ::close(fd);
    return label;
  }
  void set_mount_counts(const std::string& dev, uint16_t count, uint16_t max) {
    const sim_storage_node n = node(dev);
    patch_le(n.image, n.offset + kDovrinMountCount, count, 2);
    patch_le(n.image, n.offset + kDovrinMaxMountCount, max, 2);
  }
  // Rewrites the labels of a disk's partitions in place (as another
  // recorder or a person left them).
  void label_disk(const std::string& path, const std::vector<std::string>& labels) {
    storage_table_reset();
    s_device_info devs[MAX_STORAGE_DEVICE] = {};
    const int n = search_device_info(devs);
    for (int i = 0; i < n; ++i) {
      if (std::strcmp(devs[i].device_path, path.c_str()) != 0) continue;
      for (size_t p = 0; p < labels.size(); ++p)
        std::snprintf(devs[i].label_name[p], STORAGE_TEXT, "%s", labels[p].c_str());
      ASSERT_EQ(relabel_device(devs[i].guid, &devs[i]), 0);
    }
    storage_table_reset();
  }

  test_sandbox sb;
  std::string out;
};

class HddwardenOneDisk : public Hddwarden {
 protected:
  HddwardenOneDisk() : Hddwarden("hda:4G") {}
};

s_device_info labelled(std::vector<const char*> labels) {
  s_device_info d{};
  d.partition_count = static_cast<int32_t>(labels.size());
  for (size_t i = 0; i < labels.size(); ++i) std::snprintf(d.label_name[i], STORAGE_TEXT, "%s", labels[i]);
  return d;
}

}  // namespace

// Options: unknown ones are skipped and the next one still counts; -l and
// -e take the next argument, are ignored as the last one, and are cut to 63
// characters.
TEST(HddwardenOptions, ReadLikeTheBoardScripts) {
  const std::string long_label(80, 'L');
  struct {
    std::vector<const char*> args;
    bool f, s, l;
    const char* label;
    bool e;
    const char* pattern;
  } cases[] = {
      {{"-x", "-s"}, false, true, false, "ZRK7XXX", false, ""},
      {{"-x", "-l", "CAMREC"}, false, false, true, "CAMREC", false, ""},
      {{"-f", "-e", "hdb", "-s"}, true, true, false, "ZRK7XXX", true, "hdb"},
      {{"-l", "-f"}, false, false, true, "-f", false, ""},  // -l takes the next argument, whatever it is
      {{"-s", "-l"}, false, true, false, "ZRK7XXX", false, ""},
      {{"-e"}, false, false, false, "ZRK7XXX", false, ""},
      {{"-l", long_label.c_str()}, false, false, true, nullptr, false, ""},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv{"hddwarden"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    hddwarden_options opt;
    hddwarden_read_options(static_cast<int>(argv.size()), argv.data(), &opt);
    const std::string what = c.args.empty() ? "" : c.args[0];
    EXPECT_EQ(opt.format_all, c.f) << what;
    EXPECT_EQ(opt.skip_check, c.s) << what;
    EXPECT_EQ(opt.label_given, c.l) << what;
    EXPECT_EQ(std::string(opt.label), c.label ? c.label : long_label.substr(0, 63)) << what;
    EXPECT_EQ(opt.filter_given, c.e) << what;
    EXPECT_STREQ(opt.pattern, c.pattern) << what;
  }
}

// The label rule on disk records.
TEST(HddwardenOptions, LabelCheck) {
  struct {
    s_device_info dev;
    const char* label;
    bool given;
    int want;
  } cases[] = {
      {labelled({"ZRK7XXX", "ZRK7XXX"}), "ZRK7XXX", false, 0},
      {labelled({"TORVALEDVR", "TORVALEDVR", "TORVALEDVR"}), "ZRK7XXX", false, 1},
      {labelled({"ZRK7XXX", "TORVALEDVR", "ZRK7XXX"}), "ZRK7XXX", false, 1},
      {labelled({"ZRK7XXX", "ZRK7XXX", "OTHER"}), "ZRK7XXX", false, 0},
      {labelled({"ZRK7XXX", "ZRK7XXX", "ZRK7XXX"}), "CAMREC", true, 0},
      {labelled({"CAMREC", "CAMREC", "CAMREC"}), "CAMREC", true, 1},
      {labelled({"ZRK7XXX", "ZRK7XXX", "ZRK7XXX", "ANY"}), "ZRK7XXX", false, 1},
      {labelled({"ZRK7XXX", "ZRK7XXX", "ZRK7XXX", "ANY"}), "CAMREC", true, 1},  // four: always ZRK7XXX
      {labelled({"TORVALEDVR", "ZRK7XXX", "ZRK7XXX", "ZRK7XXX"}), "ZRK7XXX", false, 0},
  };
  int i = 0;
  for (const auto& c : cases) EXPECT_EQ(check_disk_labels(&c.dev, c.label, c.given), c.want) << i++;
}

// HDDSIZE: the available bytes less 1/1024 of them, in whole MiB.
TEST(HddwardenOptions, HddsizeRule) {
  EXPECT_EQ(hddwarden_hddsize(80026361856ll), 79947628544ll);
  EXPECT_EQ(hddwarden_hddsize(1073741824), 1072693248);
  EXPECT_EQ(hddwarden_hddsize(0), 0);
  EXPECT_EQ(hddwarden_hddsize((1 << 20) + 1024), 0);
}

// Two disks as a previous boot left them: kept, relabelled, checked (no
// shutdown marker: every partition), mounted, the second one told to spin
// down after a minute, USAGE and HDDSIZE by the statfs rule, the first disk
// named.  Without the marker and with -s nothing is checked.
TEST_F(Hddwarden, BootMountsAndPreparesEveryDisk) {
  ASSERT_EQ(boot(), 0) << out;
  EXPECT_EQ(ran_like("mkfs."), 0) << "no disk is formatted";
  EXPECT_EQ(ran_like("fsck.ext3 -p "), 6);
  EXPECT_TRUE(ran("fsck.ext3 -p /dev/hda1"));
  EXPECT_TRUE(ran("fsck.ext3 -p /dev/hdb3"));
  EXPECT_TRUE(ran("hdparm -S 12 /dev/hdb"));
  EXPECT_FALSE(ran("hdparm -S 12 /dev/hda"));
  EXPECT_TRUE(ran("/root/splashdraw /root/bmp/k_hddcheck.bmp"));
  EXPECT_EQ(commands().back(), "mount -l");
  EXPECT_NE(out.find("safe_shutdown isn't existed: /mnt/hdb2\n"), std::string::npos);
  EXPECT_NE(out.find(" HDD device is found 2\n"), std::string::npos);
  EXPECT_NE(out.find("torvale dvr hddwarden compiled in 0705022211"), std::string::npos);
  EXPECT_NE(out.find("source_type = 1\n"), std::string::npos);
  EXPECT_EQ(test_lines(mounts()).size(), 6u);
  EXPECT_EQ(file("/root/first_hdd"), "/mnt/hda\n");
  for (const char* disk : {"/mnt/hda3", "/mnt/hdb3"}) {
    EXPECT_EQ(file(std::string(disk) + "/USAGE"), "INTER_USAGE\n") << disk;
    struct statfs st;
    ASSERT_EQ(plat_statfs(disk, &st), 0);
    // HDDSIZE was written after USAGE, so the space then was one block more.
    const int64_t avail = int64_t(st.f_bavail + 1) * int64_t(st.f_bsize);
    EXPECT_EQ(file(std::string(disk) + "/HDDSIZE"), std::to_string(sim_hddsize_rule(uint64_t(avail))) + "\n");
  }
  EXPECT_EQ(dovrin_label("/dev/hdb2"), "ZRK7XXX");

  ASSERT_EQ(boot({"-s"}), 0);
  EXPECT_EQ(ran_like("fsck.ext3"), 0);
}

// With the shutdown marker only partitions at their maximum mount count are
// checked: 20 of 20 is, 19 of 20 is not.
TEST_F(Hddwarden, MarkerLimitsTheCheckToDuePartitions) {
  test_sandbox::write_file(sb.host("/root/safe_shutdown"), "");
  set_mount_counts("/dev/hda1", 20, 20);
  set_mount_counts("/dev/hda2", 19, 20);
  set_mount_counts("/dev/hdb3", 25, 20);
  ASSERT_EQ(boot(), 0) << out;
  EXPECT_EQ(ran_like("fsck.ext3"), 2);
  EXPECT_TRUE(ran("fsck.ext3 -p /dev/hda1"));
  EXPECT_TRUE(ran("fsck.ext3 -p /dev/hdb3"));
  EXPECT_NE(out.find("mount_count >= max_mount_count: 20 20 /mnt/hda1\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("safe_shutdown isn't existed"), std::string::npos);
}

// A partition still mounted is unmounted before its check.
TEST_F(HddwardenOneDisk, MountedPartitionUnmountedForItsCheck) {
  ASSERT_EQ(boot(), 0);
  storage_table_reset();
  sb.runner().clear();
  std::vector<const char*> argv{"hddwarden"};
  testing::internal::CaptureStdout();  // a second run without the power cycle
  EXPECT_EQ(hddwarden_main(1, argv.data()), 0);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("start to umount /mnt/hda1\nfinish umount /mnt/hda1\n"), std::string::npos) << out;
  EXPECT_EQ(ran_like("fsck.ext3"), 3);
  EXPECT_EQ(test_lines(mounts()).size(), 3u);
}

// Labels: TORVALEDVR is only relabelled ZRK7XXX; a disk of ZRK7XXX with
// -l CAMREC is formatted and labelled CAMREC, and not checked.
TEST_F(HddwardenOneDisk, RelabelOrFormatByLabel) {
  label_disk("/dev/hda", {"TORVALEDVR", "TORVALEDVR", "TORVALEDVR"});
  ASSERT_EQ(boot(), 0) << out;
  EXPECT_EQ(ran_like("mkfs."), 0);
  for (const char* p : {"/dev/hda1", "/dev/hda2", "/dev/hda3"}) EXPECT_EQ(dovrin_label(p), "ZRK7XXX") << p;

  ASSERT_EQ(boot({"-l", "CAMREC"}), 0) << out;
  const std::vector<std::string> c = commands();
  const auto at = [&](const std::string& line) { return std::find(c.begin(), c.end(), line) - c.begin(); };
  EXPECT_EQ(ran_like("mkfs.dovrin /dev/hda"), 3);
  EXPECT_LT(at("/root/splashdraw /root/bmp/k_frm.bmp"), at("mkfs.dovrin /dev/hda1 -d 1024 -e 8k -s -l ZRK7XXX"));
  EXPECT_LT(at("mkfs.dovrin /dev/hda3 -c -s -l ZRK7XXX"), at("/root/splashdraw /root/bmp/k_all.bmp"));
  EXPECT_LT(at("/root/splashdraw /root/bmp/k_all.bmp"), at("/root/splashdraw /root/bmp/k_hddcheck.bmp"));
  EXPECT_EQ(ran_like("fsck.ext3"), 0) << "a fresh disk is not checked";
  for (const char* p : {"/dev/hda1", "/dev/hda2", "/dev/hda3"}) EXPECT_EQ(dovrin_label(p), "CAMREC") << p;
  EXPECT_EQ(test_lines(mounts()).size(), 3u);
  EXPECT_EQ(file("/mnt/hda3/USAGE"), "INTER_USAGE\n");
}

// A disk of four partitions whose first three are ZRK7XXX is kept and
// relabelled: all four ZRK7XXX, all mounted, the disk files on the third.
TEST_F(HddwardenOneDisk, FourPartitionsKept) {
  storage_table_reset();
  s_device_info devs[MAX_STORAGE_DEVICE] = {};
  ASSERT_GE(search_device_info(devs), 1);
  s_device_info& d = devs[0];
  d.partition_count = 4;
  const int32_t mb[4] = {1400, 200, 1000, -1};
  for (int i = 0; i < 4; ++i) {
    d.total_size_in_mega[i] = mb[i];
    d.file_system[i] = STORAGE_FS_DOVRIN;
    std::snprintf(d.label_name[i], STORAGE_TEXT, "%s", i < 3 ? "ZRK7XXX" : "SPARE");
  }
  ASSERT_EQ(format_device(d.guid, &d), 0);
  ASSERT_EQ(boot(), 0) << out;
  EXPECT_EQ(ran_like("mkfs."), 0);
  EXPECT_EQ(dovrin_label("/dev/hda4"), "ZRK7XXX");
  EXPECT_EQ(test_lines(mounts()).size(), 4u);
  EXPECT_EQ(file("/mnt/hda3/USAGE"), "INTER_USAGE\n");
}

// USAGE is written at every boot; an existing HDDSIZE keeps its value.
TEST_F(HddwardenOneDisk, HddsizeKeptUsageRewritten) {
  ASSERT_EQ(boot(), 0);
  test_sandbox::write_file(sb.host("/mnt/hda3/HDDSIZE"), "123\n");
  test_sandbox::write_file(sb.host("/mnt/hda3/USAGE"), "EXT_USAGE\n");
  ASSERT_EQ(boot(), 0);
  EXPECT_EQ(file("/mnt/hda3/HDDSIZE"), "123\n");
  EXPECT_EQ(file("/mnt/hda3/USAGE"), "INTER_USAGE\n");
  EXPECT_EQ(file("/root/first_hdd"), "/mnt/hda\n");
  EXPECT_EQ(out.find(" fopen /root/first_hdd"), std::string::npos) << "an equal first-disk file is left alone";
  EXPECT_EQ(out.find(" fopen(/mnt/hda3/HDDSIZE"), std::string::npos);
}

// -e with a pattern no disk path holds: the disks are left unmounted, the
// first-disk file says "no hdd", and the RAM disks are formatted with ext3
// and mounted in the first disk's places.
TEST_F(Hddwarden, FilterWithoutMatchMountsRamDisks) {
  DVR_REQUIRE_HOST_TOOL("mkfs.ext3");
  ASSERT_EQ(boot({"-e", "sdz"}), 0) << out;
  EXPECT_EQ(file("/root/first_hdd"), "no hdd\n");
  EXPECT_EQ(mounts(),
            "/dev/ram0 /mnt/hda1 ext3 rw 0 0\n/dev/ram1 /mnt/hda2 ext3 rw 0 0\n/dev/ram2 /mnt/hda3 ext3 rw 0 0\n");
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(ran("mkfs.ext3 /dev/ram" + std::to_string(i)));
    EXPECT_TRUE(ran("mount -t ext3 /dev/ram" + std::to_string(i) + " /mnt/hda" + std::to_string(i + 1)));
  }
  EXPECT_EQ(ran_like("fsck.ext3"), 0);
  EXPECT_EQ(ran_like("hdparm"), 0);
  EXPECT_NE(out.find("can not find any HDD device, and will mount RAM..\n"), std::string::npos);
  // Files written there live on the RAM disk, which the next power cycle
  // empties; a pattern that matches brings the disks back.
  test_sandbox::write_file(sb.host("/mnt/hda1/note"), "x");
  ASSERT_EQ(boot({"-e", "hdb"}), 0) << out;
  EXPECT_EQ(file("/root/first_hdd"), "/mnt/hda\n");
  EXPECT_EQ(test_lines(mounts()).size(), 6u);
  EXPECT_FALSE(plat_exists("/mnt/hda1/note"));
}

// What a failing step leaves.  A format that fails makes the disk unusable
// (not relabelled, not mounted: RAM disks instead); a disk that cannot be
// mounted twice likewise; a disk file or the first-disk file that cannot be
// created ends the run with status 255.
TEST_F(HddwardenOneDisk, FailingSteps) {
  DVR_REQUIRE_HOST_TOOL("mkfs.ext3");
  struct {
    const char* what;
    plat_argv args;
    const char* fail_program;  // answered with status 1
    const char* blocked;       // a board path made a folder (or, for HDDSIZE, whose existence is
                               // asked first, a link into nowhere), so it cannot be written
    int status;
    const char* line;
    const char* first_hdd;
  } cases[] = {
      {"format", {"-f"}, "mkfs.dovrin", nullptr, 0, "format error --> /dev/hda\n", "no hdd\n"},
      {"mount", {}, "mount", nullptr, 0, "mount error --> /dev/hda can not be mounted!\n", "no hdd\n"},
      {"USAGE", {}, nullptr, "/sim/storage/hda3.files/USAGE", 255, " error fopen /mnt/hda3/USAGE", ""},
      {"HDDSIZE", {}, nullptr, "/sim/storage/hda3.files/HDDSIZE", 255, " error fopen(/mnt/hda3/HDDSIZE)", ""},
      {"first_hdd", {}, nullptr, "/root/first_hdd", 255, " error fopen /root/first_hdd", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim_storage_install_commands(sb.runner());
    if (c.fail_program) {
      const std::string prog = c.fail_program;
      sb.runner().on(prog, [prog](const plat_argv& argv, std::string* output) {
        // "mount" still lists the table and mounts the RAM disks.
        const bool listing = argv.size() <= 2;
        const bool ram = argv.size() > 3 && argv[3].find("/dev/ram") == 0;
        if (prog == "mount" && (listing || ram)) return sim_cmd_mount(argv, output);
        return 1;
      });
    }
    ::unlink(sb.host("/root/first_hdd").c_str());
    ::rmdir(sb.host("/root/first_hdd").c_str());
    ASSERT_EQ(sim_board_power_cycle(), 0);  // the disks' files in their twins
    if (c.blocked && std::strstr(c.blocked, "HDDSIZE")) {
      ASSERT_EQ(plat_mkdirs("/sim/storage/hda3.files", 0755), 0);
      ASSERT_EQ(::symlink("/nonexistent/folder/HDDSIZE", sb.host(c.blocked).c_str()), 0);
    } else if (c.blocked) {
      ASSERT_EQ(plat_mkdirs(c.blocked, 0755), 0);
    }
    testing::internal::CaptureStderr();
    const int rc = boot(c.args);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, c.status);
    EXPECT_NE((out + err).find(c.line), std::string::npos) << out << err;
    if (*c.first_hdd) {
      EXPECT_EQ(file("/root/first_hdd"), c.first_hdd);
      EXPECT_EQ(mounts().find("/dev/hda"), std::string::npos);
      EXPECT_NE(mounts().find("/dev/ram0 /mnt/hda1 ext3"), std::string::npos);
    } else {
      EXPECT_FALSE(plat_exists("/root/first_hdd") && c.blocked != std::string("/root/first_hdd"));
    }
    if (c.blocked) {
      EXPECT_EQ(sim_board_power_cycle(), 0);
      plat_remove_all(c.blocked);
    }
  }
}

// A disk without a partition table: the layout cannot be restored (no file
// systems there), so it is formatted with the recording layout.
TEST(HddwardenBlank, NewDiskIsFormatted) {
  test_sandbox sb(disks("hda:4G:blank"));
  sb.fake_clock();
  sim_storage_install_commands(sb.runner());
  ASSERT_GE(sim_storage_refresh(), 0);
  storage_table_reset();
  std::vector<const char*> argv{"hddwarden"};
  testing::internal::CaptureStdout();
  EXPECT_EQ(hddwarden_main(1, argv.data()), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  storage_table_reset();
  EXPECT_NE(out.find("partition number: 0 in /dev/hda-->> try to repair partitions\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("format error"), std::string::npos);
  std::vector<std::string> log = sb.runner().log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "/root/splashdraw /root/bmp/k_frm.bmp"), 1);
  EXPECT_EQ(sfdisk_dump(image_path("hda")).size(), 3u);
  EXPECT_EQ(test_sandbox::read_file(sb.host("/root/first_hdd")), "/mnt/hda\n");
  EXPECT_EQ(test_sandbox::read_file(sb.host("/mnt/hda3/USAGE")), "INTER_USAGE\n");
}
