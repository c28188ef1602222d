/*
 * Turns a disk list such as "hda:80G,sda:4G:fat32,sr0:dvd" into the simulated board's storage:
 * sim_disks_parse checks the text into specs, then sim_disks_create sets the platform root and
 * hands each spec to sim_disk_add. For each disk that code makes a sparse image and, where one is
 * needed, a partition table, describes the device to the storage simulation and refreshes it, and
 * only after that formats it through the simulated mkfs commands, because the partition nodes must
 * exist first. When the board is taken as booted, recording disks are also mounted, get their
 * USAGE and HDDSIZE files, and the lowest-named one is written to /root/first_hdd.
 */
#include "sim_disks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plat_endian.h"
#include "plat_fs.h"
#include "sim_mounts.h"
#include "sim_storage.h"
#include "sim_storage_cmds.h"

namespace {

constexpr uint64_t kSector = 512;
constexpr uint64_t kMiB = 1ull << 20;
constexpr int kPartitionMb[] = {1400, 200, -1};  // the recording layout: 1400 MB, 200 MB, the rest
constexpr const char* kDiskLabel = "ZRK7XXX";    // the label the disk preparation leaves
constexpr const char* kBackupLabel = "TORVALEDVR";
constexpr unsigned kHeads = 255, kTrack = 63;   // geometry of the IDE driver for large disks
constexpr unsigned kSmallHeads = 16;            // disks sized for an HDDSIZE: 504 KiB cylinders
constexpr uint64_t kDvdPlusRwBlocks = 2295104;  // 2048-byte blocks of a blank 4.7 GB DVD+RW
constexpr uint64_t kCdRwBlocks = 359846;        // of a blank 80-minute CD-RW
constexpr uint8_t kTypeLinux = 0x83, kTypeFat32 = 0x0C;

// Reads a decimal count with an optional unit K or k, M, G or T; "2G" gives 2 << 30. Returns false
// on an empty text, any other suffix, or a value whose shift would overflow 64 bits.
bool parse_size(const std::string& s, uint64_t* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(s.c_str(), &end, 10);
  if (errno != 0 || end == s.c_str()) return false;
  std::string unit(end);
  int shift = 0;
  if (unit == "K" || unit == "k")
    shift = 10;
  else if (unit == "M")
    shift = 20;
  else if (unit == "G")
    shift = 30;
  else if (unit == "T")
    shift = 40;
  else if (!unit.empty())
    return false;
  if (v > (~0ull >> shift)) return false;
  *out = v << shift;
  return true;
}

bool valid_node(const std::string& n) {
  if (n.size() != 3) return false;
  if (n.compare(0, 2, "hd") == 0) return n[2] >= 'a' && n[2] <= 'h';
  if (n.compare(0, 2, "sd") == 0) return n[2] >= 'a' && n[2] <= 'z';
  if (n.compare(0, 2, "sr") == 0) return n[2] >= '0' && n[2] <= '9';
  return false;
}

// Only the first two letters are checked, so callers must have passed the node through valid_node
// first.
bool is_ide(const std::string& node) { return node.compare(0, 2, "hd") == 0; }
bool is_drive(const sim_disk_spec& d) { return d.fs == "dvd" || d.fs == "cd"; }

// The result is that of closing the file, so a failed final flush is reported as -1 as well.
int write_host(const std::string& host_path, const std::string& text) {
  plat_file f(std::fopen(host_path.c_str(), "we"));
  if (!f) return -1;
  std::fwrite(text.data(), 1, text.size(), f.get());
  return f.close();
}

// Always returns -1, so a caller can report and fail in one step with "return say(...)".
int say(const std::string& node, const std::string& text) {
  std::fprintf(stderr, "simulated board: disk %s: %s\n", node.c_str(), text.c_str());
  return -1;
}

// Whole GiB are shown as "<n>G" and anything else as truncated MiB: 3 GiB gives "3G" and 1.5 GiB
// gives "1536M".
std::string size_text(uint64_t bytes) {
  return bytes % (1ull << 30) == 0 ? std::to_string(bytes >> 30) + "G" : std::to_string(bytes >> 20) + "M";
}

// Writes a partition table with the given entries into sector 0 of an image
// (the rest of the sector stays as it is).
int write_table(const std::string& image, const std::vector<sim_partition>& parts, uint8_t type) {
  // A failed read leaves rc at -1 and the sector is not written back.
  uint8_t sector[kSector] = {};
  int fd = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  int rc = ::pread(fd, sector, sizeof sector, 0) < 0 ? -1 : 0;
  // All four 16-byte entries at offset 446 are cleared, so entries not given, those with a zero
  // count and any past the fourth stay empty.
  std::memset(sector + 446, 0, 64);
  for (size_t i = 0; i < parts.size() && i < 4; ++i) {
    if (parts[i].count == 0) continue;
    uint8_t* e = sector + 446 + 16 * i;
    e[4] = type;
    put_le32(e + 8, static_cast<uint32_t>(parts[i].start));
    put_le32(e + 12, static_cast<uint32_t>(parts[i].count));
  }
  sector[510] = 0x55;
  sector[511] = 0xAA;
  if (rc == 0 && ::pwrite(fd, sector, sizeof sector, 0) != static_cast<ssize_t>(sizeof sector)) rc = -1;
  ::close(fd);
  return rc;
}

// A new sparse image of `bytes` (an old one is replaced).
int make_image(const std::string& image, uint64_t bytes) {
  // O_TRUNC drops any earlier content, and ftruncate then makes a file whose blocks are only
  // allocated when written.
  int fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  int rc = ::ftruncate(fd, static_cast<off_t>(bytes));
  ::close(fd);
  return rc;
}

std::string image_of(const std::string& node) { return sim_storage_dir() + "/" + node + ".img"; }

// Blocks a statfs of partition 3 reports free once USAGE is written.
uint64_t usable_after_usage(uint64_t partition_bytes) {
  // Partition 3 is counted in whole 4096-byte blocks, less the one block the USAGE file takes:
  // 8292 bytes give two blocks, so 4096.
  const uint64_t blocks = partition_bytes / 4096;
  return blocks > 1 ? (blocks - 1) * 4096 : 0;
}

// Sectors of an IDE disk whose HDDSIZE comes out as `hddsize`.
uint64_t sectors_for_hddsize(uint64_t hddsize) {
  const uint64_t per_cylinder = kSmallHeads * kTrack;
  // Partition 3 must hold about hddsize plus the 1/1023 that sim_hddsize_rule takes off, plus two
  // blocks of slack, since that rule removes 1/1024 of what it gets.
  const uint64_t wanted = (hddsize + hddsize / 1023 + 2 * 4096) / kSector;
  // The guess adds the 1600 MiB of the first two partitions and starts eight cylinders low; the
  // loop then tries 64 cylinder counts upward.
  uint64_t cylinders = (1600 * kMiB / kSector + wanted) / per_cylinder;
  cylinders = cylinders > 8 ? cylinders - 8 : 1;
  std::vector<int> sizes(std::begin(kPartitionMb), std::end(kPartitionMb));
  for (int i = 0; i < 64; ++i, ++cylinders) {
    const uint64_t total = cylinders * per_cylinder;
    auto parts = sim_disk_layout(total, kSmallHeads, kTrack, sizes);
    const int64_t size = sim_hddsize_rule(usable_after_usage(parts[2].count * kSector));
    // The first disk size whose rule result matches exactly is returned; once the result passes
    // the target the search stops and 0 is returned.
    if (size == static_cast<int64_t>(hddsize)) return total;
    if (size > static_cast<int64_t>(hddsize)) break;
  }
  return 0;
}

// An IDE disk without a partition table, as a new disk comes.
int make_blank_ide_disk(const sim_disk_spec& spec) {
  const std::string& node = spec.node;
  const std::string image = image_of(node);
  // The size is rounded down to whole 512-byte sectors, and that rounded size is also what the
  // model name shows.
  const uint64_t sectors = spec.bytes / kSector;
  if (make_image(image, sectors * kSector) != 0) return say(node, "cannot write the image " + image);
  const std::string desc = "type=disk\nheads=" + std::to_string(kHeads) + "\ntrack=" + std::to_string(kTrack) +
                           "\nmodel=SIM HDD " + size_text(sectors * kSector) + "\n";
  if (sim_storage_describe(node, desc) != 0 || sim_storage_refresh() < 0) return say(node, "cannot describe it");
  return 0;
}

int prepare_recording_disk(const sim_disk_spec& spec, bool booted) {
  const std::string& node = spec.node;
  if (spec.fs == "blank") return make_blank_ide_disk(spec);
  if (spec.fs != "dovrin" && spec.fs != "ext3") return say(node, "file system " + spec.fs + " is not dovrin or ext3");
  unsigned heads = kHeads;
  uint64_t sectors = spec.bytes / kSector;
  // A disk given by HDDSIZE uses 16 heads, so each cylinder is 1008 sectors and sizes come in
  // finer steps than with 255 heads.
  if (spec.hddsize) {
    if (spec.hddsize % kMiB) return say(node, "HDDSIZE is whole MiB");
    heads = kSmallHeads;
    sectors = sectors_for_hddsize(spec.hddsize);
    if (!sectors) return say(node, "no disk size gives HDDSIZE " + std::to_string(spec.hddsize));
  }
  std::vector<int> sizes(std::begin(kPartitionMb), std::end(kPartitionMb));
  auto parts = sim_disk_layout(sectors, heads, kTrack, sizes);
  for (const auto& p : parts)
    if (p.count == 0) return say(node, "too small for the recording layout (1400 MB, 200 MB and the rest)");

  const std::string image = image_of(node);
  if (make_image(image, sectors * kSector) != 0 || write_table(image, parts, kTypeLinux) != 0)
    return say(node, "cannot write the image " + image);
  const std::string desc = "type=disk\nheads=" + std::to_string(heads) + "\ntrack=" + std::to_string(kTrack) +
                           "\nmodel=SIM HDD " + size_text(sectors * kSector) + "\n";
  if (sim_storage_describe(node, desc) != 0 || sim_storage_refresh() < 0) return say(node, "cannot describe it");

  // Each of the three partitions is formatted with the same label; without booted they are only
  // formatted, and nothing is mounted or written inside.
  for (int n = 1; n <= 3; ++n) {
    const std::string dev = "/dev/" + node + std::to_string(n), dir = "/mnt/" + node + std::to_string(n);
    const int made = spec.fs == "dovrin" ? sim_cmd_mkfs_dovrin({"mkfs.dovrin", dev, "-l", kDiskLabel}, nullptr)
                                         : sim_cmd_mkfs_ext3({"mkfs.ext3", "-q", dev, "-F", "-L", kDiskLabel}, nullptr);
    if (made != 0) return say(node, "cannot format " + dev);
    if (!booted) continue;
    std::string why;
    if (plat_mkdirs(dir.c_str(), 0755) != 0 || sim_mount(dev, dir, spec.fs, "", &why) != 0)
      return say(node, "cannot mount " + dev + ": " + why);
  }
  if (!booted) return 0;
  const std::string stream = "/mnt/" + node + "3";
  // USAGE is written before statfs, so the free space the HDDSIZE is derived from already lacks
  // its block, as usable_after_usage assumes.
  if (write_host(plat_path(stream + "/USAGE"), "INTER_USAGE\n") != 0) return say(node, "cannot write USAGE");
  struct statfs st;
  if (sim_mounts_statfs(stream.c_str(), &st) != 0) return say(node, "no statfs answer for " + stream);
  const int64_t size = sim_hddsize_rule(static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_bsize));
  if (write_host(plat_path(stream + "/HDDSIZE"), std::to_string(size) + "\n") != 0)
    return say(node, "cannot write HDDSIZE");
  return 0;
}

int make_usb_disk(const sim_disk_spec& spec, unsigned host) {
  const std::string& node = spec.node;
  if (spec.fs != "blank" && spec.fs != "fat32") return say(node, "file system " + spec.fs + " is not blank or fat32");
  const uint64_t sectors = spec.bytes / kSector;
  const std::string image = image_of(node);
  if (make_image(image, sectors * kSector) != 0) return say(node, "cannot write the image " + image);
  if (spec.fs == "fat32") {
    auto parts = sim_disk_layout(sectors, kHeads, kTrack, {-1});
    if (parts[0].count <= kTrack) return say(node, "too small for FAT32");
    // The layout starts the single partition at sector 1; moving its start to sector 63 shortens
    // it by the same amount, so its last sector stays where it was.
    parts[0].count -= kTrack - parts[0].start;  // a FAT32 partition starts at the second track
    parts[0].start = kTrack;
    if (write_table(image, parts, kTypeFat32) != 0) return say(node, "cannot write the image " + image);
  }
  const std::string desc = "type=disk\nbus=usb\nhost=" + std::to_string(host) +
                           " channel=0 id=0 lun=0\nvendor=SIM\nproduct=USB DISK " + size_text(sectors * kSector) + "\n";
  if (sim_storage_describe(node, desc) != 0 || sim_storage_refresh() < 0) return say(node, "cannot describe it");
  if (spec.fs == "fat32") {
    // sectors / 2048 is the size in MiB: disks up to 20480 MiB get 8 sectors per cluster, larger
    // ones 128.
    const std::string cluster = sectors / 2048 <= 20480 ? "8" : "128";
    if (sim_cmd_mkfs_vfat({"mkfs.vfat", "/dev/" + node + "1", "-n", kBackupLabel, "-F", "32", "-s", cluster},
                          nullptr) != 0)
      return say(node, "cannot format /dev/" + node + "1");
  }
  return 0;
}

// The next free /dev/srN for a drive under SCSI emulation.
std::string free_sr_node() {
  for (char c = '0'; c <= '9'; ++c) {
    std::string n = std::string("sr") + c;
    sim_storage_node found;
    // A node is free only when the storage simulation cannot locate it and no description file for
    // it exists yet; "" is returned when sr0 to sr9 are all taken.
    if (sim_storage_locate("/dev/" + n, &found) != 0 && !plat_exists(("/sim/storage/" + n + ".desc").c_str())) return n;
  }
  return std::string();
}

int make_drive(const sim_disk_spec& spec, unsigned host) {
  const std::string& node = spec.node;
  // A product name of the 16 characters the SCSI side shows ties an emulated
  // IDE drive to its IDE model ("SIM DVD+-RW SIMDRIVE").
  std::string desc = "type=cdrom\nvendor=SIM\nproduct=DVD+-RW SIMDRIVE\n";
  if (is_ide(node)) {
    const std::string sr = free_sr_node();
    if (sr.empty()) return say(node, "no free SCSI node");
    // An IDE drive is tied to an emulated SCSI node, and its target id is the drive letter's
    // offset: hda is 0 and hdc is 2.
    desc += "scsi=" + sr + "\nhost=0 channel=0 id=" + std::to_string(node[2] - 'a') + " lun=0\n";
  } else {
    desc += "bus=usb\nhost=" + std::to_string(host) + " channel=0 id=0 lun=0\n";
  }
  if (sim_storage_describe(node, desc) != 0) return say(node, "cannot describe it");
  const bool dvd = spec.fs == "dvd";
  // The medium is a blank disc with one track; 0x001A is the MMC profile of DVD+RW and 0x000A that
  // of CD-RW.
  const std::string medium = std::string("state=blank\nprofile=") + (dvd ? "0x001A" : "0x000A") +
                             "\nlast_track=1\nfree_blocks=" + std::to_string(dvd ? kDvdPlusRwBlocks : kCdRwBlocks) +
                             "\n";
  if (sim_storage_set_medium(node, medium) != 0 || sim_storage_refresh() < 0) return say(node, "cannot insert a disc");
  return 0;
}

// Counts the described USB-side devices (their SCSI hosts are 1, 2, ...).
unsigned next_usb_host() {
  // Called before the new device is described, so with one sd and one sr description already
  // present the new device gets host 3.
  unsigned host = 1;
  for (char c = 'a'; c <= 'z'; ++c)
    if (plat_exists((std::string("/sim/storage/sd") + c + ".desc").c_str())) ++host;
  for (char c = '0'; c <= '9'; ++c) {
    const std::string desc = std::string("/sim/storage/sr") + c + ".desc";
    if (plat_exists(desc.c_str())) ++host;
  }
  return host;
}

}  // namespace

// Takes 1/1024 off the available bytes and rounds down to whole MiB: 1 GiB gives 1073741824 -
// 1048576 = 1023 MiB exactly.
int64_t sim_hddsize_rule(uint64_t avail_bytes) {
  int64_t size = static_cast<int64_t>(avail_bytes);
  size -= size >> 10;
  return size & ~static_cast<int64_t>(kMiB - 1);
}

std::vector<sim_partition> sim_disk_layout(uint64_t total, unsigned heads, unsigned track,
                                           const std::vector<int>& sizes_mb) {
  // Whole cylinders, sizes turned into cylinders in single precision, the
  // first partition from sector 1: as the recorder's formatting lays disks out.
  std::vector<sim_partition> out;
  // A zero head or track count falls back to one sector per cylinder rather than dividing by zero.
  const uint64_t per_cylinder = heads && track ? static_cast<uint64_t>(heads) * track : 1;
  const uint64_t cylinders = total / per_cylinder;
  int64_t previous_end = 0;
  for (size_t i = 0; i < sizes_mb.size(); ++i) {
    // Cylinders are numbered from 1 here, and each partition begins on the cylinder after the
    // previous one ends.
    const int64_t start = i == 0 ? 1 : previous_end + 1;
    int64_t end;
    if (sizes_mb[i] == -1) {
      end = static_cast<int64_t>(cylinders);
    } else {
      const float ratio = static_cast<float>(sizes_mb[i]) * 2048.0f / static_cast<float>(total);
      end = start + static_cast<int64_t>(static_cast<float>(cylinders) * ratio);
    }
    previous_end = end;
    // Partition i covers the cylinders from start to end; with 1008-sector cylinders and 100800
    // sectors, sizes {10, -1} give sectors 1 to 21167, then 21168 to 100799.
    int64_t first = static_cast<int64_t>(per_cylinder) * (start - 1);
    int64_t last = static_cast<int64_t>(per_cylinder) * end - 1;
    // Sector 0 holds the partition table, so a partition that would start there starts at sector
    // 1, and none may run past the last sector.
    if (first == 0) first = 1;
    if (last > static_cast<int64_t>(total) - 1) last = static_cast<int64_t>(total) - 1;
    sim_partition p;
    // A partition that does not fit is left as constructed, and callers treat a zero count as too
    // small.
    if (last >= first) p = {static_cast<uint64_t>(first), static_cast<uint64_t>(last - first + 1)};
    out.push_back(p);
  }
  return out;
}

int sim_disks_parse(const std::string& text, std::vector<sim_disk_spec>* out, std::string* why) {
  if (!out) return -1;
  out->clear();
  auto bad = [&](const std::string& text) {
    if (why) *why = text;
    out->clear();
    return -1;
  };
  // An empty text or "none" means no disks and succeeds with an empty list; any error also leaves
  // the list empty.
  if (text.empty() || text == "none") return 0;
  size_t start = 0;
  // Entries are split at commas and fields at colons, so a trailing comma yields an empty entry,
  // which is then rejected as having no disk node.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string entry = text.substr(start, comma - start);
    start = comma + 1;
    std::vector<std::string> f;
    for (size_t b = 0;;) {
      size_t c = entry.find(':', b);
      f.push_back(entry.substr(b, c == std::string::npos ? std::string::npos : c - b));
      if (c == std::string::npos) break;
      b = c + 1;
    }
    sim_disk_spec d;
    d.node = f[0];
    if (!valid_node(d.node)) return bad("\"" + entry + "\": no disk node (hda..hdh, sda..sdz, sr0..sr9)");
    // Exactly two fields with dvd or cd make a drive, which only hd? and sr? nodes may be.
    if (f.size() == 2 && (f[1] == "dvd" || f[1] == "cd")) {
      d.fs = f[1];
      if (d.node.compare(0, 2, "sd") == 0) return bad("\"" + entry + "\": a drive is hd? or sr?");
    } else {
      // "hddsize=<size>": an IDE disk sized so that its HDDSIZE is that.
      const bool by_hddsize = f.size() >= 2 && f[1].compare(0, 8, "hddsize=") == 0;
      if (by_hddsize) {
        if (!is_ide(d.node) || !parse_size(f[1].substr(8), &d.hddsize) || d.hddsize < kMiB || d.hddsize % kMiB)
          return bad("\"" + entry + "\": hddsize=<size> is whole MiB, on hd?");
      } else if (f.size() < 2 || f.size() > 3 || !parse_size(f[1], &d.bytes) || d.bytes < kMiB) {
        return bad("\"" + entry + "\": <node>:<size>[:<fs>] with a size of 1M or more");
      }
      if (f.size() > 3) return bad("\"" + entry + "\": <node>:<size>[:<fs>]");
      if (d.node.compare(0, 2, "sr") == 0) return bad("\"" + entry + "\": sr? is a drive (:dvd or :cd)");
      // Without a third field an IDE disk becomes a dovrin recording disk and a USB disk stays
      // blank; a disk given by HDDSIZE cannot be blank.
      d.fs = f.size() == 3 ? f[2] : is_ide(d.node) ? "dovrin" : "blank";
      const bool ok = is_ide(d.node) ? d.fs == "dovrin" || d.fs == "ext3" || (d.fs == "blank" && !by_hddsize)
                                     : d.fs == "blank" || d.fs == "fat32";
      if (!ok) return bad("\"" + entry + "\": file system " + d.fs + " does not fit the bus");
    }
    for (const auto& o : *out)
      if (o.node == d.node) return bad("\"" + entry + "\": " + d.node + " given twice");
    out->push_back(d);
    if (comma == text.size()) break;
  }
  return 0;
}

int sim_disk_add(const sim_disk_spec& spec, bool booted) {
  if (!valid_node(spec.node)) return say(spec.node, "not a disk node");
  if (plat_mkdirs("/sim/storage", 0755) != 0) return say(spec.node, "no storage folder");
  // Drives are chosen by their file system word before the bus, so hd? drives are built as drives
  // and not as recording disks.
  if (is_drive(spec)) return make_drive(spec, next_usb_host());
  if (!is_ide(spec.node)) return make_usb_disk(spec, next_usb_host());
  return prepare_recording_disk(spec, booted);
}

int sim_disks_create(const std::string& root, const std::vector<sim_disk_spec>& disks, bool booted) {
  const std::string saved = plat_root();
  // All paths used while creating resolve under `root`; the previous root is restored on success
  // and on failure.
  plat_set_root(root);
  int rc = 0;
  std::string first;  // the disk preparation takes the disks in the order of their names
  for (const auto& d : disks) {
    // The first disk that fails stops the loop, and disks already made remain.
    if (sim_disk_add(d, booted) != 0) {
      rc = -1;
      break;
    }
    // The recording disk with the lowest name is recorded as the first disk; blank disks and
    // drives are not counted.
    if (is_ide(d.node) && !is_drive(d) && d.fs != "blank" && (first.empty() || d.node < first)) first = d.node;
  }
  if (rc == 0 && booted && !first.empty() && write_host(plat_path("/root/first_hdd"), "/mnt/" + first + "\n") != 0)
    rc = -1;
  plat_set_root(saved);
  return rc;
}
