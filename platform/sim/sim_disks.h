// The disks and drives a sandbox of the simulated board is made with.  An
// IDE recording disk is made as a previous boot left it:
//   - an image-backed IDE disk (a sparse image file, sim_storage.h) with
//     three partitions laid out in whole cylinders as the recorder's
//     formatting lays them out: 1400 MB, 200 MB and the rest;
//   - each partition formatted (dovrin, the recorder's own file system, as the
//     simulated kernel offers it; or ext3) and labelled "ZRK7XXX".
// A boot's disk preparation (hddwarden) then finds, checks and mounts it.
// Made "booted" (a test aid: the state hddwarden leaves, without running
// it), it is also
//   - mounted at "/mnt/<node><n>" in the board's mount table (sim_mounts.h);
//   - given on partition 3 the file "USAGE" ("INTER_USAGE") and the file
//     "HDDSIZE": the usable size, from the partition's statfs answer (free
//     blocks x block size, less 1/1024 of it rounded down, rounded down to
//     whole MiB);
//   - named in "/root/first_hdd" when it is the first IDE disk ("/mnt/hda").
//
// The sandbox's devices are given by a text, DVR_SIM_DISKS in the
// environment of the program that creates the sandbox ("hda:4G" when unset),
// read once when the sandbox is created: entries separated by commas,
//   <node>:<size>[:<fs>]   a disk: hda..hdh on the IDE bus, prepared as above
//                          (fs dovrin, the default, or ext3), or with fs blank
//                          a new disk without a partition table; sda..sdz on
//                          USB, left blank, or with fs fat32 one FAT32
//                          partition labelled "TORVALEDVR" (a backup stick)
//   <node>:dvd | <node>:cd a CD/DVD writer holding a blank DVD+RW or CD-RW:
//                          hdc.. on the IDE bus, driven through SCSI
//                          emulation as sr0.., or sr0.. on USB
//   <node>:hddsize=<size>[:<fs>]  an IDE disk as above, sized so that its
//                          HDDSIZE comes out as <size> (whole MiB)
// Sizes are bytes with an optional K, M, G or T (binary units).  "none" or
// an empty text makes a board without disks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct sim_disk_spec {
  std::string node;           // "hda", "sdb", "hdc", "sr0"
  uint64_t bytes = 0;         // image size (disks)
  std::string fs = "dovrin";  // "dovrin", "ext3", "blank" (IDE); "blank", "fat32" (USB); "dvd", "cd" (drives)
  // IDE disks: when not 0, the image is sized so that HDDSIZE comes out as
  // exactly this many bytes (whole MiB; bytes is then ignored).
  uint64_t hddsize = 0;
};

// Default device text of a new sandbox.
constexpr const char* SIM_DEFAULT_DISKS = "hda:4G";

// Parses a device text (see above).  0, or -1 with the reason in *why.
int sim_disks_parse(const std::string& text, std::vector<sim_disk_spec>* out, std::string* why = nullptr);

// Adds one device to the sandbox of plat_root() and prepares it (for an IDE
// disk: partitioned, formatted and labelled; booted, also mounted with USAGE
// and HDDSIZE written; the first-disk file is left alone).  Every described
// device is registered again (sim_storage_refresh).  0, or -1 with the reason
// on stderr.
int sim_disk_add(const sim_disk_spec& spec, bool booted = true);

// Adds the devices of a text to the sandbox at the host folder `root` (made
// for sim_sandbox_create; the file seam's root is set to it meanwhile);
// booted, also writes /root/first_hdd for the first IDE recording disk.
// 0 or -1.
int sim_disks_create(const std::string& root, const std::vector<sim_disk_spec>& disks, bool booted = true);

// HDDSIZE of a file system with `avail_bytes` available to users.
int64_t sim_hddsize_rule(uint64_t avail_bytes);

// Partition table the recorder's formatting writes for sizes in MB (-1: the
// rest) on a disk of `total` sectors and the given geometry: first sector and
// sector count of each partition (count 0: left out).
struct sim_partition {
  uint64_t start = 0, count = 0;
};
std::vector<sim_partition> sim_disk_layout(uint64_t total, unsigned heads, unsigned track,
                                           const std::vector<int>& sizes_mb);
