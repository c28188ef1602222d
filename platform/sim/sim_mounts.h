// Mounted file systems of the simulated board.  The kernels that run the host
// build cannot mount the board's file systems from image files, so a
// partition is two things here:
//   - its image bytes (sim_storage.h), which hold what the probes, label
//     writers and outside tools read: master boot record, boot sectors and
//     super blocks, labels; formatted by the real mkfs.vfat / mkfs.ext3;
//   - its twin folder $ROOT/sim/storage/<node>.files, which holds its files.
// Mounting moves the twin to the mount point, so while /dev/hdb1 is mounted
// at /mnt/hdb1 its files are $ROOT/mnt/hdb1/... for the firmware, a person or
// a test; unmounting moves them back and leaves the mount point as it was
// before (what a mount hides under itself is kept in <node>.under meanwhile).
// Formatting empties the twin.
//
// The mount table is the sandbox's /proc/mounts ("<dev> <dir> <type> <opts>
// 0 0" lines, board paths); `mount` without arguments lists it in the
// "<dev> on <dir> type <type> (<opts>)" form.  It lives in the sandbox, so
// every program of one simulated boot (hddwarden, dvrcore, tools) shares it;
// sim_mounts_reset() is the power cycle that empties it.
//
// The file seam's statfs/statvfs on a path under a mount point answers from
// the partition: block size 4096, blocks = node bytes / 4096, free =
// available = blocks minus the 4 KiB blocks its files take (each regular
// file's size rounded up to 4 KiB; counted once and then kept up to date,
// sim_used_blocks.h), never below 0.  So a small simulated disk fills up for
// real, and the seam's writes, which ask before taking a new block, cost the
// same on a full disk as on an empty one.
//
// Mount checks what the kernel would: the node exists, the mount point is a
// folder, neither is mounted already, and the image holds the asked type
// (vfat: a FAT boot sector; ext3: an ext2-family super block with a journal;
// dovrin: its super block's magic; iso9660: a written disc in the drive).
// A mount of an ext2-family or dovrin file system counts one more mount in
// its super block, as the kernel does.  Unmount refuses (EBUSY) while this process has a file or its working
// folder under the mount point.  Failures print the mount program's message
// on stderr.
#pragma once

#include <sys/statfs.h>

#include <string>
#include <vector>

struct sim_mount_entry {
  std::string device;   // board path, "/dev/hdb1"
  std::string dir;      // board path, "/mnt/hdb1"
  std::string type;     // "vfat", "ext3", "dovrin", "iso9660"
  std::string options;  // "rw", "ro"
};

// The table, in mount order.
std::vector<sim_mount_entry> sim_mounts_list();
// The `mount` listing of the table.
std::string sim_mounts_listing();

// Mounts a board device node on a board folder.  `type` empty: found from the
// image.  Returns the mount program's exit status: 0, or 32 (mount failure)
// with the reason in *why.
int sim_mount(const std::string& device, const std::string& dir, const std::string& type, const std::string& options,
              std::string* why);
// Unmounts by mount point or device.  0, or -1 with errno (EINVAL not
// mounted, EBUSY in use, EIO the folders could not be moved).
int sim_umount(const std::string& target);

// True while the device node or one of its partitions ("/dev/hdb" covers
// /dev/hdb1..) is mounted.
bool sim_mounts_on_disk(const std::string& disk_path);
bool sim_mounts_device_mounted(const std::string& device);

// The statfs answer for a board path under a mount point: 0 filled, -1 with
// errno, 1 when the path lies on no mounted partition.
int sim_mounts_statfs(const char* path, struct statfs* st);

// Installs the file seam's mount hooks (plat_umount, plat_statfs, and the
// refusal of changes under a read-only mount such as a disc's, EROFS) and
// writes an empty table when the sandbox has none.
void sim_mounts_install();
// Power cycle: unmounts everything (files go back to their twins).  0 or -1.
int sim_mounts_reset();
