/*
 * Prepares the board's internal IDE disks at boot, one phase after another, over two arrays
 * indexed alike: the static device records that search_device_info fills, and one disk_state per
 * disk. hddwarden_main counts the leading hard disks, restores missing partition tables, applies
 * the -e filter, then keeps and relabels or formats each disk, checks the file systems that need
 * it, and mounts and prepares the usable ones. Each phase skips a disk whose usable flag an
 * earlier phase cleared. The fresh flag keeps just-formatted disks out of the check. The first
 * disk still usable is named in /root/first_hdd, and RAM disks stand in when there is none.
 */
#include "hddwarden.h"

#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "mid_storage_format.h"
#include "mid_storage_mount.h"
#include "mid_util_trace.h"
#include "plat_cmd.h"
#include "plat_fs.h"

namespace {

// The build stamp, the same ten digits as dvrcore's.
constexpr const char* kBuildStamp = "0705022211";
// Width of the star lines above and below the banner's text line.
constexpr int kBannerWidth = 42;

// Run with one picture path per progress step; its exit status is never looked at.
constexpr const char* kSplashdraw = "/root/splashdraw";
constexpr const char* kPictureFormat = "/root/bmp/k_frm.bmp";     // formatting a disk
constexpr const char* kPictureFormatted = "/root/bmp/k_all.bmp";  // the disk is formatted
constexpr const char* kPictureCheck = "/root/bmp/k_hddcheck.bmp";
// Its presence marks an orderly last shutdown; when it is missing, every partition of a checked
// disk gets fsck.
constexpr const char* kSafeShutdown = "/root/safe_shutdown";
// Read back before writing, so an unchanged first disk leaves the file as it is.
constexpr const char* kFirstHdd = "/root/first_hdd";
constexpr const char* kUsageText = "INTER_USAGE";
constexpr const char* kNoHdd = "no hdd";

// The recording layout's partition count; mount_disks also uses it as the least count a disk needs
// for its third partition.
constexpr int kLayoutParts = 3;
constexpr int32_t kLayoutMb[kLayoutParts] = {1400, 200, -1};  // -1: the rest of the disk
constexpr int kStandbyTicks = 12;                             // hdparm -S 12: standby after 60 s idle
// /dev/ram0 to /dev/ram2, mounted on /mnt/hda1 to /mnt/hda3.
constexpr int kRamDisks = 3;

// The labels a three-partition disk may carry when no -l is given.
constexpr int kLabelWidth = 16;
const char accepted_labels[][kLabelWidth] = {"TORVALEDVR", "ZRK7XXX"};
// Must equal the rows of accepted_labels, since check_disk_labels loops on this count rather than
// on the array.
constexpr int kAcceptedLabels = 2;

// One per disk, at the same index as its record in devs; a cleared usable flag makes every later
// phase skip the disk.
struct disk_state {
  bool usable = false;
  bool fresh = false;  // formatted or its table restored in this run: not checked
};

void banner() {
  const std::string stars(kBannerWidth, '*');
  std::printf("\n%s\ntorvale dvr hddwarden compiled in %s\n%s\n\n", stars.c_str(), kBuildStamp, stars.c_str());
}

// Outside programs run through the command runner; their statuses are not
// looked at.
void run(const plat_argv& argv) {
  // When stdout is a pipe or file it is buffered, so without the flush the child's lines could
  // come out before ours.
  std::fflush(stdout);  // the program's lines after ours
  // A failing command is only reported on stderr; the run goes on.
  if (plat_run(argv) != 0) std::fprintf(stderr, "hddwarden: %s did not succeed\n", plat_argv_text(argv).c_str());
}

// The picture program answers 1 for a picture drawn; nothing depends on it.
void splash(const char* picture) {
  // Flushed for the same reason as in run, so the progress lines keep their order around the
  // picture program's own.
  std::fflush(stdout);
  (void)plat_run({kSplashdraw, picture});
}

// The device name: the device path after its last slash ("hda").
const char* device_name(const s_device_info* dev) {
  // "/dev/hda" gives "hda"; a path without a slash is used whole.
  const char* slash = std::strrchr(dev->device_path, '/');
  return slash ? slash + 1 : dev->device_path;
}

void copy_value(char* dst, const char* src) {
  // snprintf always ends the copy with a NUL, so a longer value is cut and never overruns.
  std::snprintf(dst, HDDWARDEN_TEXT, "%s", src);  // cut to 63 characters
}

// The leading IDE records that are not CD/DVD drives.
int count_disks(const s_device_info* devs, int found) {
  // Counting stops at the first record that is not an IDE hard disk: with hda a disk, hdc a CD
  // drive and hdd a disk, the result is 1 and hdd is left out.
  int n = 0;
  while (n < found && devs[n].bus == STORAGE_BUS_IDE && devs[n].device_class != DEVICE_CLASS_CDROM &&
         devs[n].device_class != DEVICE_CLASS_DVD)
    ++n;
  return n;
}

void print_disk(int i, const s_device_info* d) {
  std::printf("[%d] %s bus %u class %u model \"%s\" MB", i, d->device_path, d->bus, d->device_class, d->model);
  // Prints all MAX_PARTITION + 1 size slots, whatever the partition count.
  for (int p = 0; p <= MAX_PARTITION; ++p) std::printf(" %d", d->total_size_in_mega[p]);
  std::printf(" partitions %d id %08x %08x %08x\n", d->partition_count, d->guid[0], d->guid[1], d->guid[2]);
  for (int p = 0; p < d->partition_count && p < MAX_PARTITION; ++p)
    std::printf("    partition %d : %s\n", p + 1, d->label_name[p]);
}

void set_labels(s_device_info* d, const char* label) {
  // Gives every partition the same label, capped at MAX_PARTITION entries and cut to STORAGE_TEXT.
  for (int p = 0; p < d->partition_count && p < MAX_PARTITION; ++p)
    std::snprintf(d->label_name[p], STORAGE_TEXT, "%s", label);
}

// Restores the layout of disks that show no partition table.
void restore_tables(s_device_info* devs, disk_state* st, int n) {
  for (int i = 0; i < n; ++i) {
    // Only disks showing zero partitions; a disk with any table, even a wrong one, is left to the
    // label check.
    if (!st[i].usable || devs[i].partition_count != 0) continue;
    std::printf("partition number: %d in %s-->> try to repair partitions\n", devs[i].partition_count,
                devs[i].device_path);
    // Sets partition_count to 3 before the repair, so a failed repair still leaves a
    // three-partition record for check_disk_labels.
    set_default_layout(&devs[i]);
    // Only a successful repair marks the disk fresh; label_or_format clears fresh again on a disk
    // it keeps, so such a disk is still checked.
    if (partition_repare(devs[i].guid, &devs[i]) == 0) st[i].fresh = true;
  }
}

// -e: without a disk whose path holds the pattern, no disk is kept.
int filter_disks(s_device_info* devs, int n, const hddwarden_options& opt) {
  // A matching path keeps all n disks, not only the one that matched: with pattern "hdb" and disks
  // /dev/hda and /dev/hdb, both stay.
  if (!opt.filter_given) return n;
  for (int i = 0; i < n; ++i)
    if (std::strstr(devs[i].device_path, opt.pattern)) return n;
  // No match: every disk is unmounted and 0 is returned, so no later phase sees a disk and RAM
  // disks are mounted instead.
  for (int i = 0; i < n; ++i)
    if (umount_device(devs[i].guid) != 0) std::printf("umount error --> %s\n", devs[i].device_path);
  run({"mount", "-l"});
  return 0;
}

// Keeps (relabelled) or formats each disk.
void label_or_format(s_device_info* devs, disk_state* st, int n, const hddwarden_options& opt) {
  for (int i = 0; i < n; ++i) {
    s_device_info* d = &devs[i];
    const bool pass = check_disk_labels(d, opt.label, opt.label_given) == 1;
    // Kept unchanged: a disk whose labels pass without -f, and a disk already unusable.
    if ((pass && !opt.format_all) || !st[i].usable) {
      st[i].fresh = false;
      // Relabelling happens only without -l, and then to the default label, so a disk accepted as
      // TORVALEDVR comes out labelled ZRK7XXX. With -l, a passing disk already carries that label.
      if (!opt.label_given && st[i].usable) {
        set_labels(d, opt.label);
        if (relabel_device(d->guid, d) != 0) std::printf("relabel error --> %s\n", d->device_path);
      }
      continue;
    }
    // A failed unmount is only reported; the format is still tried.
    if (umount_device(d->guid) != 0) std::printf("umount error --> %s\n", d->device_path);
    set_default_layout(d);
    splash(kPictureFormat);
    if (format_device(d->guid, d) != 0) {
      // A disk whose format failed holds no file systems to label or mount.
      std::printf("format error --> %s\n", d->device_path);
      st[i].usable = false;
      st[i].fresh = false;
      continue;
    }
    // The second picture is drawn only after a successful format.
    splash(kPictureFormatted);
    set_labels(d, opt.label);
    if (relabel_device(d->guid, d) != 0) std::printf("relabel error --> %s\n", d->device_path);
    // A just-formatted disk is kept out of check_file_systems.
    st[i].fresh = true;
  }
}

// n counts partitions from 1: disk /dev/hda with n 1 uses /mnt/hda1 and runs fsck on /dev/hda1.
void check_partition(const s_device_info* d, int n) {
  char mount_point[STORAGE_TEXT];
  const int len = std::snprintf(mount_point, sizeof mount_point, "/mnt/%s%d", device_name(d), n);
  // A name too long for the buffer cannot be a mount point of ours, so the partition is skipped.
  if (len < 0 || static_cast<size_t>(len) >= sizeof mount_point) return;  // no such mount point
  if (plat_access(kSafeShutdown, F_OK) != 0) {
    std::printf("safe_shutdown isn't existed: %s\n", mount_point);
  } else {
    // Counts are kept per partition from index 0. A count of 20 with a max of 30 skips the check;
    // 30 and 30 runs it. A max of 0 or below is never above a non-negative count, so such a
    // partition is checked every boot.
    const int32_t count = static_cast<int32_t>(d->mount_count[n - 1]), max = d->max_mount_count[n - 1];
    if (max > count) return;
    std::printf("mount_count >= max_mount_count: %d %d %s\n", count, max, mount_point);
  }
  if (is_mounted(mount_point)) {
    std::printf("start to umount %s\n", mount_point);
    // fsck is run only on an unmounted file system, so a failed unmount skips the check for this
    // partition.
    if (plat_umount(mount_point) != 0) {
      std::printf("fail to umount -------------------->>>>> %s\n", mount_point);
      return;
    }
    std::printf("finish umount %s\n", mount_point);
  }
  run({"fsck.ext3", "-p", std::string(d->device_path) + std::to_string(n)});
}

void check_file_systems(const s_device_info* devs, const disk_state* st, int n) {
  for (int i = 0; i < n; ++i) {
    // Unusable disks are skipped, and so are fresh ones, whose file systems were just made or
    // restored.
    if (!st[i].usable || st[i].fresh) continue;
    for (int p = 1; p <= devs[i].partition_count && p <= MAX_PARTITION; ++p) check_partition(&devs[i], p);
  }
}

// Mounts each usable disk (one retry) and prepares it.  0, or -1 when a disk
// file could not be written.
int mount_disks(s_device_info* devs, disk_state* st, int n) {
  for (int i = 0; i < n; ++i) {
    s_device_info* d = &devs[i];
    if (!st[i].usable) {
      std::printf("check hdd_error_log --> %s can not be mounted!\n", d->device_path);
      continue;
    }
    // One retry: unmount whatever is mounted, then mount again; a second failure makes the disk
    // unusable, so it cannot become the first disk.
    if (mount_device(d->guid, d) != 0) {
      std::printf("umount -> mount %s again\n", d->device_path);
      if (umount_device(d->guid) != 0) std::printf("umount error --> %s\n", d->device_path);
      if (mount_device(d->guid, d) != 0) {
        if (umount_device(d->guid) != 0) std::printf("umount error --> %s\n", d->device_path);
        st[i].usable = false;
        std::printf("mount error --> %s can not be mounted!\n", d->device_path);
        continue;
      }
    }
    // The standby timeout is set on every disk but the first counted one.
    if (i > 0) {
      const plat_argv hdparm{"hdparm", "-S", std::to_string(kStandbyTicks), d->device_path};
      std::printf("%s\n", plat_argv_text(hdparm).c_str());
      run(hdparm);
    }
    std::printf("mnt path = %s\n", d->mount_point[2]);
    // A disk without a mounted third partition has no place for its files.
    if (d->partition_count < kLayoutParts || d->mount_point[2][0] != '/') {
      std::printf("no third partition mounted on %s: USAGE and HDDSIZE not written\n", d->device_path);
      continue;
    }
    // Returning at once leaves the later disks unmounted and unprepared; hddwarden_main then exits
    // with 255.
    if (prepare_device(d, d->mount_point[2]) != 0) return -1;
  }
  return 0;
}

// No usable disk: RAM disks in the places of the first disk's partitions.
void mount_ram_disks() {
  std::printf("can not find any HDD device, and will mount RAM..\n");
  for (int i = 0; i < kRamDisks; ++i) {
    // i 0 gives /dev/ram0 on /mnt/hda1.
    const std::string ram = "/dev/ram" + std::to_string(i), dir = "/mnt/hda" + std::to_string(i + 1);
    run({"mkfs.ext3", ram});
    plat_mkdirs(dir.c_str(), 0755);
    run({"mount", "-t", "ext3", ram, dir});
  }
}

}  // namespace

// Options are matched whole. A repeated option takes its last value. Unknown arguments are stepped
// over one at a time.
void hddwarden_read_options(int argc, const char* const* argv, hddwarden_options* opt) {
  for (int i = 1; i < argc;) {
    const char* a = argv[i];
    if (!std::strcmp(a, "-f")) {
      opt->format_all = true;
      i += 1;
    } else if (!std::strcmp(a, "-s")) {
      opt->skip_check = true;
      i += 1;
    } else if (!std::strcmp(a, "-l") || !std::strcmp(a, "-e")) {
      // Only reached when -l or -e is the last argument, so the break ends nothing else.
      if (i + 1 >= argc) break;  // no value: the option is ignored
      // a[1] tells "-l" from "-e", the only two strings that reach this branch.
      if (a[1] == 'l') {
        copy_value(opt->label, argv[i + 1]);
        opt->label_given = true;
      } else {
        copy_value(opt->pattern, argv[i + 1]);
        opt->filter_given = true;
      }
      i += 2;
    } else {
      i += 1;
    }
  }
}

int read_source_type(void) {
  plat_fd fd(plat_open("/dev/commdev", O_RDONLY));
  uint8_t type = 0;
  int value = -1;
  // A failed open or short read leaves -1; a byte read is 0 to 255.
  if (fd.ok() && plat_read(fd.get(), &type, 1) == 1) value = type;
  std::printf("source_type = %d\n", value);
  return value;
}

bool kernel_has_dovrin(void) {
  plat_file f(plat_fopen("/proc/filesystems", "r"));
  if (!f) {
    std::perror("fopen /proc/filesystems");
    return false;
  }
  char line[256];
  // Any line containing "dovrin" counts, wherever it occurs in the line.
  while (std::fgets(line, sizeof line, f.get()))
    if (std::strstr(line, "dovrin")) return true;
  return false;
}

// Overwrites the partition count and the first three size and file-system slots; the remaining
// slots keep their old values.
void set_default_layout(s_device_info* dev) {
  const bool dovrin = kernel_has_dovrin();
  std::printf("trying to format a HDD as %s\n", dovrin ? "DOVRIN" : "EXT3");
  dev->partition_count = kLayoutParts;
  for (int i = 0; i < kLayoutParts; ++i) {
    dev->total_size_in_mega[i] = kLayoutMb[i];
    dev->file_system[i] = dovrin ? STORAGE_FS_DOVRIN : STORAGE_FS_EXT3;
  }
}

int check_disk_labels(const s_device_info* dev, const char* label, bool label_given) {
  // Fewer than three partitions never pass, so such a disk is formatted.
  if (dev->partition_count < 3) return 0;
  if (dev->partition_count == 3) {
    for (int p = 0; p < 3; ++p) {
      bool ok = false;
      if (label_given) {
        ok = std::strcmp(dev->label_name[p], label) == 0;
      } else {
        for (int k = 0; k < kAcceptedLabels && !ok; ++k) ok = std::strcmp(dev->label_name[p], accepted_labels[k]) == 0;
      }
      if (!ok) return 0;
    }
    return 1;
  }
  // More than three partitions: the first three must carry the default label whatever -l says, so
  // with -l FOO a four-partition disk labelled ZRK7XXX still passes.
  for (int p = 0; p < 3; ++p)
    if (std::strcmp(dev->label_name[p], HDDWARDEN_DEFAULT_LABEL) != 0) return 0;
  return 1;
}

bool is_mounted(const char* mount_point) {
  plat_file f(plat_fopen("/proc/mounts", "r"));
  if (!f) return false;
  char line[1024];
  while (std::fgets(line, sizeof line, f.get())) {
    char dev[512], dir[512];
    // Matches a substring of the mount folder: "/mnt/hda1" is also found in an entry for
    // "/mnt/hda10".
    if (std::sscanf(line, "%511s %511s", dev, dir) == 2 && std::strstr(dir, mount_point)) return true;
  }
  return false;
}

// avail 10,000,000: less 9,765 (avail / 1024) is 9,990,235; whole MiB cut that to 9 × 1,048,576 =
// 9,437,184.
int64_t hddwarden_hddsize(int64_t avail) {
  constexpr int64_t kMiB = 1 << 20;
  const int64_t size = avail - avail / 1024;
  return size / kMiB * kMiB;
}

int prepare_device(const s_device_info* dev, const char* mount_point) {
  (void)dev;
  const std::string usage = std::string(mount_point) + "/USAGE";
  std::printf(" fopen %s\n", usage.c_str());
  {
    // The braces close USAGE before statfs and HDDSIZE are handled.
    plat_file f(plat_fopen(usage.c_str(), "w"));
    if (!f) {
      TRACE_ERR(" error fopen %s\n", usage.c_str());
      return -1;
    }
    std::fprintf(f.get(), "%s\n", kUsageText);
    // A write error is traced, but the function still goes on and can return 0.
    if (f.close() != 0) TRACE_ERR(" error writing %s\n", usage.c_str());
  }
  std::printf("%s==>%s\n", usage.c_str(), kUsageText);

  std::fprintf(stderr, "check %s statfs\n", mount_point);
  struct statfs st;
  if (plat_statfs(mount_point, &st) != 0) {
    // No size to give: HDDSIZE is left for the next boot rather than
    // written as 0 for good.
    TRACE_ERR(" error statfs %s: %s\n", mount_point, std::strerror(errno));
    return 0;
  }
  // Bytes free to ordinary users (f_bavail), not the total free count.
  const int64_t size = static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_bsize);
  std::printf("   hdd_size :%" PRId64 "-%" PRId64 "\n", size, size / 1024);
  const int64_t hddsize = hddwarden_hddsize(size);
  std::printf("=%" PRId64 "\n", hddsize);
  std::fprintf(stderr, "HDDSIZE = %" PRId64 " \n", hddsize);

  const std::string path = std::string(mount_point) + "/HDDSIZE";
  // An existing HDDSIZE is kept even when its value differs from the one just computed.
  if (plat_access(path.c_str(), F_OK) == 0) return 0;  // an existing value is never replaced
  plat_file f(plat_fopen(path.c_str(), "w"));
  std::printf(" fopen(%s,w)=%p\n", path.c_str(), static_cast<void*>(f.get()));
  if (!f) {
    TRACE_ERR(" error fopen(%s)\n", path.c_str());
    return -1;
  }
  std::printf(" DISK Size(%s) = %" PRId64 "\n", path.c_str(), hddsize);
  std::fprintf(f.get(), "%" PRId64 "\n", hddsize);
  if (f.close() != 0) TRACE_ERR(" error writing %s\n", path.c_str());
  return 0;
}

int write_1st_hdd(const s_device_info* dev) {
  std::string text = kNoHdd;
  if (dev) {
    const char* slash = std::strrchr(dev->device_path, '/');
    // "/dev/hda" gives "/mnt/hda", the folder prefix of the first disk's mount points.
    text = std::string("/mnt") + (slash ? slash : dev->device_path);
  }
  {
    plat_file old(plat_fopen(kFirstHdd, "r"));
    char word[STORAGE_TEXT];
    // The first word: "no hdd" compares as "no", so it is written again.
    if (old && std::fscanf(old.get(), "%255s", word) == 1 && text == word) return 0;
  }
  std::printf(" fopen %s\n", kFirstHdd);
  // Reached when the file is missing, unreadable or different; it is rewritten whole.
  plat_file f(plat_fopen(kFirstHdd, "w"));
  if (!f) {
    TRACE_ERR(" error fopen %s\n", kFirstHdd);
    return -1;
  }
  std::fprintf(f.get(), "%s\n", text.c_str());
  if (f.close() != 0) TRACE_ERR(" error writing %s\n", kFirstHdd);
  return 0;
}

int hddwarden_main(int argc, const char* const* argv) {
  banner();
  storage_man_sig_register();
  hddwarden_options opt;
  hddwarden_read_options(argc, argv, &opt);
  read_source_type();

  // static: the records stay off the stack, and the memset clears anything a previous call left.
  static s_device_info devs[MAX_STORAGE_DEVICE];
  std::memset(devs, 0, sizeof devs);
  const int found = search_device_info(devs);
  int n = count_disks(devs, found);
  std::printf(" HDD device is found %d\n", n);
  for (int i = 0; i < n; ++i) print_disk(i, &devs[i]);

  disk_state st[MAX_STORAGE_DEVICE];
  // Every counted disk starts usable; later phases only ever clear the flag.
  for (int i = 0; i < n; ++i) st[i].usable = true;
  // Runs before the -e filter, so tables are restored even on disks the filter then drops.
  restore_tables(devs, st, n);
  n = filter_disks(devs, n, opt);
  label_or_format(devs, st, n, opt);
  // Drawn even with -s, when no check follows.
  splash(kPictureCheck);
  if (!opt.skip_check) check_file_systems(devs, st, n);
  if (mount_disks(devs, st, n) != 0) return HDDWARDEN_EXIT_FILE_ERROR;

  int first = -1;
  // The first usable disk by position, which may not be devs[0] when an earlier disk failed.
  for (int i = 0; i < n && first < 0; ++i)
    if (st[i].usable) first = i;
  if (write_1st_hdd(first >= 0 ? &devs[first] : nullptr) != 0) return HDDWARDEN_EXIT_FILE_ERROR;
  // Runs after first_hdd already says "no hdd".
  if (first < 0) mount_ram_disks();
  run({"mount", "-l"});
  return 0;
}
