// hddwarden: the boot-time disk preparation.  The board's start-up scripts
// run it once, before dvrcore.  It finds the internal IDE hard disks,
// restores or creates their three-partition layout, labels them, checks
// their file systems when the last shutdown was not orderly or a file system
// is due, mounts them, slows the spin-down of the secondary disks, writes
// the disk files USAGE and HDDSIZE and names the first usable disk in
// /root/first_hdd for dvrcore.  Its progress pictures are drawn by running
// /root/splashdraw.  When no disk is usable, RAM disks take the places of
// the first disk's partitions.
//
// It links the storage device manager (mid_storage_*.h) and nothing else of
// dvrcore; outside programs run through the command runner.
//
//   hddwarden [-f] [-s] [-l label] [-e pattern]
//     -f   format every usable disk, whatever its labels
//     -s   skip the file-system check
//     -l   the label every partition must carry (default ZRK7XXX, and
//          TORVALEDVR is accepted too)
//     -e   keep the disks only when one device path contains the pattern
//   Other arguments are skipped; -l or -e without a value is ignored, and
//   values are cut to 63 characters.
//
// Exit status 0, or 255 when USAGE, HDDSIZE or /root/first_hdd cannot be
// written (later disks are then neither mounted nor prepared).
#pragma once

#include <cstdint>

#include "mid_storage_main.h"

constexpr int HDDWARDEN_TEXT = 64;  // the -l and -e values, NUL included
constexpr const char* HDDWARDEN_DEFAULT_LABEL = "ZRK7XXX";
constexpr int HDDWARDEN_EXIT_FILE_ERROR = 255;

struct hddwarden_options {
  bool format_all = false;   // -f
  bool skip_check = false;   // -s
  bool label_given = false;  // -l
  char label[HDDWARDEN_TEXT] = "ZRK7XXX";
  bool filter_given = false;  // -e
  char pattern[HDDWARDEN_TEXT] = "";
};

// Reads the command line (argv[1] on) into `opt`.
void hddwarden_read_options(int argc, const char* const* argv, hddwarden_options* opt);

// The whole run, as the program does it; returns the exit status.
int hddwarden_main(int argc, const char* const* argv);

// One byte of /dev/commdev, the video source type, printed as
// "source_type = %d"; -1 when the device cannot be read.
int read_source_type(void);

// True when /proc/filesystems has a line naming dovrin.
bool kernel_has_dovrin(void);

// The recording layout on a disk record: 3 partitions of 1,400 MB, 200 MB
// and the rest, all dovrin when the kernel has it, else ext3.
void set_default_layout(s_device_info* dev);

// 1 when a disk's labels pass: exactly 3 partitions all labelled `label`
// (given with -l) or, without -l, each labelled TORVALEDVR or ZRK7XXX; or 4
// partitions whose first three are labelled ZRK7XXX.  Else 0.
int check_disk_labels(const s_device_info* dev, const char* label, bool label_given);

// True when /proc/mounts has an entry whose folder contains `mount_point`.
bool is_mounted(const char* mount_point);

// The disk files in the folder `mount_point` (the third partition's): USAGE
// is written every time; HDDSIZE, the available bytes less 1/1024 of them in
// whole MiB, only when it does not exist.  0, or -1 when a file cannot be
// created.
int prepare_device(const s_device_info* dev, const char* mount_point);

// HDDSIZE of a file system with `avail` bytes available to users.
int64_t hddwarden_hddsize(int64_t avail);

// /root/first_hdd: "/mnt/<device name>" of `dev`, or "no hdd" for null; a
// file whose first word is that already is left alone.  0 or -1.
int write_1st_hdd(const s_device_info* dev);
