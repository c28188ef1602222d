// Disk and disc fixtures for the storage tests: image files partitioned with
// sfdisk and formatted with mkfs.ext3 / mkfs.vfat (no loop devices, no
// mounting), described to the simulated board, and the values the outside
// tools (sfdisk -d, blkid, dumpe2fs, python3) report for them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plat_cmd.h"

struct tool_result {
  int status = -1;
  std::string out;
};
// Runs a real program (no shell) and captures its standard output.
tool_result run_tool(const plat_argv& argv);

// One entry of "sfdisk -d".
struct sfdisk_entry {
  int number = 0;                // partition number (MBR entry)
  uint64_t start = 0, size = 0;  // sectors
  unsigned type = 0;
};

// Host path of a device's image in the simulated board's storage folder.
std::string image_path(const std::string& node);
// Creates an image of size_mb MiB and writes the partition table described by
// an sfdisk script (empty: no table).  Returns the table as sfdisk -d reads it
// back.
std::vector<sfdisk_entry> make_disk(const std::string& image, uint64_t size_mb, const std::string& sfdisk_script);
std::vector<sfdisk_entry> sfdisk_dump(const std::string& image);

// Makes a file system ("ext3", "ext2", "fat16", "fat32", "fat12") at a byte
// offset of an image, `bytes` long (0: the whole image).  0 or -1.
int mkfs_at(const std::string& image, const std::string& fs, const std::string& label, uint64_t offset, uint64_t bytes,
            const std::vector<std::string>& extra = {});
int mkfs_entry(const std::string& image, const sfdisk_entry& e, const std::string& fs, const std::string& label);

// What the outside tools say of a file system: code as the probes number
// them (1 FAT16, 2 FAT32, 3 ext2 family), label, sizes in MB as the recorder
// computes them, mount counts.
struct fs_expect {
  uint32_t code = 0;
  std::string label;
  int32_t total_mb = 0, free_mb = 0;
  uint32_t mount_count = 0;
  int32_t max_mount_count = 0;
};
// blkid -p (type, label) and dumpe2fs -h (counts) at an offset.
fs_expect expect_ext(const std::string& image, uint64_t offset, uint64_t bytes);
// blkid -p (type, version, label) and the boot sector, FSInfo and FAT read
// with python3.
fs_expect expect_fat(const std::string& image, uint64_t offset, uint64_t bytes);

// e2label of each partition of an image's table, in table order ("" where
// the tool fails).
std::vector<std::string> ext_labels(const std::string& image);

// Writes bytes into an image at an offset (extends it when needed).
void patch_image(const std::string& image, uint64_t offset, const std::vector<uint8_t>& bytes);
void patch_le(const std::string& image, uint64_t offset, uint64_t value, int width);

// Bytes of an image.
std::vector<uint8_t> read_image(const std::string& image, uint64_t offset, size_t n);
// Copies `bytes` of an image from `offset` into a file of its own beside the
// image (for tools that take no offset: fsck.fat, fatlabel).  Its path, or
// "" on failure.
std::string extract_part(const std::string& image, uint64_t offset, uint64_t bytes);
