/*
 * Simulates the board's disks, RAM disks and CD/DVD drives from "<node>.desc" description files in
 * the sandbox's storage directory. sim_storage_refresh parses every description into a
 * device_info, adds the RAM disks, unregisters what the previous refresh registered, then
 * registers a sim_disk (a whole-disk node plus one node per DOS partition of its image) or a
 * sim_cd_drive for each device, and finally writes the /proc files. The module-wide maps under
 * s_lock (write-open counts, registered paths, node table, known partitions, described devices)
 * are rebuilt by each refresh and partly by BLKRRPART, so sim_storage_locate and
 * sim_storage_drive_at find nothing before the first refresh. Disk nodes read and write the host
 * image at the node's byte offset; drives answer a few SCSI packets from a medium description file
 * that is read again on every request, so a test's edits show at once.
 */
#include "sim_storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <tuple>
#include <vector>

#include "devif_blk.h"
#include "plat_dev.h"
#include "plat_endian.h"
#include "plat_fs.h"
#include "sim_mounts.h"

namespace {

// Sector size used for image sizes, partition starts and counts, node lengths and the byte offsets
// in the node table.
constexpr uint64_t kSector = 512;

// ---------------------------------------------------------------- descriptions

using kv_map = std::map<std::string, std::string>;

// Strips blanks, tabs, CR and LF at both ends; an all-blank string gives "".
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Adds the pairs of a description file to *out, a later key overwriting an earlier one; false only
// when the file cannot be opened. Text from '#' on is dropped. Trace of "host=1 model=SIM DVD
// DRIVE": key "host", the blank after "1" is followed by "model=" whose '=' comes before any
// blank, so the value is "1"; for "model", no later word holds '=', so the value runs to the end.
bool read_kv(const std::string& host_path, kv_map* out) {
  std::ifstream in(host_path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    // Several "key=value" pairs may share a line ("host=1 channel=0 id=0").
    // A value runs to the next " key=" or the end of the line, so texts
    // with blanks ("model=SIM DVD DRIVE") stay whole.
    std::string rest = trim(line);
    while (!rest.empty()) {
      size_t eq = rest.find('=');
      // A segment without '=' ends the line; its text is ignored.
      if (eq == std::string::npos) break;
      std::string key = trim(rest.substr(0, eq));
      std::string after = rest.substr(eq + 1);
      size_t next = std::string::npos;
      // Tries each blank in the value: a new pair starts there when the next word holds '=' before
      // its own next blank.
      for (size_t p = after.find(' '); p != std::string::npos; p = after.find(' ', p + 1)) {
        size_t q = after.find_first_not_of(' ', p);
        // Only blanks remain, so the value runs to the end of the line.
        if (q == std::string::npos) break;
        size_t e = after.find('=', q);
        size_t sp = after.find(' ', q);
        if (e != std::string::npos && (sp == std::string::npos || e < sp)) {
          next = p;
          break;
        }
      }
      (*out)[key] = trim(after.substr(0, next));
      rest = next == std::string::npos ? std::string() : trim(after.substr(next));
    }
  }
  return true;
}

// Missing or empty keys give def; strtoull with base 0 takes "0x" hex and a leading 0 as octal,
// and text that is no number gives 0, not def.
uint64_t kv_num(const kv_map& kv, const std::string& key, uint64_t def) {
  auto it = kv.find(key);
  if (it == kv.end() || it->second.empty()) return def;
  return std::strtoull(it->second.c_str(), nullptr, 0);
}

// Unlike kv_num, a key present with an empty value gives "" rather than def.
std::string kv_text(const kv_map& kv, const std::string& key, const std::string& def = "") {
  auto it = kv.find(key);
  return it == kv.end() ? def : it->second;
}

// Replaces the host file with text; -1 when it cannot be opened, else the result of closing it.
int write_host(const std::string& host_path, const std::string& text) {
  plat_file f(std::fopen(host_path.c_str(), "we"));
  if (!f) return -1;
  std::fwrite(text.data(), 1, text.size(), f.get());
  return f.close();
}

// Creates every directory along p in turn, as "mkdir -p" does; existing ones are accepted.
// Starting at 1 skips the empty path before a leading '/': "/a/b" tries "/a", then "/a/b".
int mkdirs_host(const std::string& p) {
  for (size_t i = 1; i <= p.size(); ++i)
    if (i == p.size() || p[i] == '/') {
      if (::mkdir(p.substr(0, i).c_str(), 0755) != 0 && errno != EEXIST) return -1;
    }
  return 0;
}

enum class bus_kind { ide, usb, scsi };

// One described device.
struct device_info {
  std::string node;  // hda, sdb, sr0, hdc
  bool cdrom = false;
  bus_kind bus = bus_kind::ide;
  std::string image;  // host path
  uint64_t sectors = 0;
  // Geometry reported by HDIO_GETGEO and HDIO_GETGEO_BIG; cylinders are derived from these and
  // sectors.
  unsigned heads = 255, track = 63;
  // SCSI address used by the address requests, /proc/scsi/scsi and sim_storage_drive_at.
  unsigned host = 0, channel = 0, id = 0, lun = 0;
  std::string vendor, product, revision, model;
  std::string scsi_node;  // IDE CD-ROM under SCSI emulation
  // Its low five bits become byte 0 of the INQUIRY answer.
  unsigned peripheral = 5;
  std::string medium;  // host path of the medium description
  bool ram = false;    // one of the kernel's RAM disks: no partition table, in no /proc list

  // USB and SCSI devices, and IDE drives given a "scsi" node name, are listed in /proc/scsi/scsi
  // and answer the SCSI address requests.
  bool has_scsi_side() const { return bus != bus_kind::ide || !scsi_node.empty(); }
  // The node the device answers as.
  std::string dev_node() const { return scsi_node.empty() ? node : scsi_node; }
};

// Cuts or blank-pads s to exactly n characters, as the fixed-width INQUIRY and /proc/scsi fields
// need.
std::string padded(const std::string& s, size_t n) {
  std::string r = s.substr(0, std::min(s.size(), n));
  r.resize(n, ' ');
  return r;
}

// Fills defaults for absent keys: type disk, bus ide for "hd*" nodes else usb, image "<node>.img"
// and medium "<node>.medium" relative to dir. Without "sectors", the image's size at parse time is
// used, rounded down: a 1,000,000-byte image gives 1953 sectors, and a missing image 0.
device_info parse_device(const std::string& dir, const std::string& node, const kv_map& kv) {
  device_info d;
  d.node = node;
  d.cdrom = kv_text(kv, "type", "disk") == "cdrom";
  std::string bus = kv_text(kv, "bus", node.compare(0, 2, "hd") == 0 ? "ide" : "usb");
  // Any bus text other than "ide" or "scsi" counts as usb.
  d.bus = bus == "ide" ? bus_kind::ide : bus == "scsi" ? bus_kind::scsi : bus_kind::usb;
  std::string image = kv_text(kv, "image", node + ".img");
  d.image = image[0] == '/' ? image : dir + "/" + image;
  struct stat st;
  uint64_t image_sectors = ::stat(d.image.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) / kSector : 0;
  d.sectors = kv_num(kv, "sectors", image_sectors);
  d.heads = static_cast<unsigned>(kv_num(kv, "heads", 255));
  d.track = static_cast<unsigned>(kv_num(kv, "track", 63));
  d.host = static_cast<unsigned>(kv_num(kv, "host", 0));
  d.channel = static_cast<unsigned>(kv_num(kv, "channel", 0));
  d.id = static_cast<unsigned>(kv_num(kv, "id", 0));
  d.lun = static_cast<unsigned>(kv_num(kv, "lun", 0));
  d.vendor = kv_text(kv, "vendor", "SIM");
  d.product = kv_text(kv, "product", d.cdrom ? "SIM DVD WRITER" : "SIM DISK");
  d.revision = kv_text(kv, "revision", "1.00");
  d.model = kv_text(kv, "model", d.vendor + " " + d.product);
  d.scsi_node = kv_text(kv, "scsi");
  d.peripheral = static_cast<unsigned>(kv_num(kv, "peripheral", 5));
  std::string medium = kv_text(kv, "medium", node + ".medium");
  d.medium = medium[0] == '/' ? medium : dir + "/" + medium;
  return d;
}

// ---------------------------------------------------------------- shared state

std::mutex s_lock;
// Write opens of each node, counted on open and never lowered by release; sim_storage_describe
// resets a node's count to 0.
std::map<std::string, unsigned>& write_opens() {
  static std::map<std::string, unsigned> m;
  return m;
}
// Device node paths registered per described device.

std::map<std::string, std::vector<std::string>>& registered() {
  // Index 0 holds the whole-disk or drive path, later entries the partition paths; reread keeps
  // index 0 and drops the rest.
  static std::map<std::string, std::vector<std::string>> m;
  return m;
}
// IDE nodes whose /proc/ide directory the last write_proc made, so the directories of devices no
// longer described can be removed.
std::set<std::string>& ide_proc_nodes() {
  static std::set<std::string> s;
  return s;
}
// What each registered node is (sim_storage_locate), by board path.
std::map<std::string, sim_storage_node>& node_table() {
  static std::map<std::string, sim_storage_node> m;
  return m;
}
// The devices of the last refresh, for rewriting /proc/partitions after a
// partition re-read.
std::vector<device_info>& described() {
  // Holds the described devices without the RAM disks, matching what /proc lists.
  static std::vector<device_info> v;
  return v;
}

// Called on every write open of a disk node or drive, before the image is opened.
void count_write_open(const std::string& node) {
  std::lock_guard<std::mutex> g(s_lock);
  ++write_opens()[node];
}

// Packs id, lun, channel and host into bytes 0 to 3 of the SCSI_IOCTL_GET_IDLUN word: host 1,
// channel 0, id 2, lun 0 gives 0x01000002.
uint32_t scsi_dev_id(const device_info& d) {
  return (d.id & 0xFF) | (d.lun & 0xFF) << 8 | (d.channel & 0xFF) << 16 | (d.host & 0xFFu) << 24;
}

// Answers the SCSI address requests; 1 when the request is not one of them.
int scsi_address_ioctl(const device_info& d, unsigned long req, unsigned long arg) {
  if (req == SCSI_IOCTL_GET_IDLUN) {
    // IDE devices without a SCSI name refuse the address requests.
    if (!d.has_scsi_side()) return -EINVAL;
    auto* idlun = reinterpret_cast<plat_scsi_idlun*>(arg);
    idlun->dev_id = scsi_dev_id(d);
    // The host's unique id is its number plus one.
    idlun->host_unique_id = d.host + 1;
    return 0;
  }
  if (req == SCSI_IOCTL_GET_BUS_NUMBER) {
    if (!d.has_scsi_side()) return -EINVAL;
    *reinterpret_cast<int*>(arg) = static_cast<int>(d.host);
    return 0;
  }
  // A positive result tells the callers, who return on rc <= 0, to try their own requests.
  return 1;
}

// ---------------------------------------------------------------- disks

struct mbr_entry {
  int number;      // 1..4
  uint64_t start;  // sectors
  uint64_t count;
};

// Partitions the kernel knows of each disk (since its last table read).
std::map<std::string, std::vector<mbr_entry>>& known_partitions() {
  static std::map<std::string, std::vector<mbr_entry>> m;
  return m;
}

// Partitions of a disk image as the kernel's DOS table reader finds them.
std::vector<mbr_entry> read_partitions(const device_info& d) {
  std::vector<mbr_entry> out;
  unsigned char s[512] = {};
  int fd = ::open(d.image.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  ssize_t r = ::pread(fd, s, sizeof s, 0);
  ::close(fd);
  // An image shorter than one sector has no partitions.
  if (r != 512 || s[510] != 0x55 || s[511] != 0xAA) return out;
  for (int i = 0; i < 4; ++i) {
    unsigned char boot = s[446 + 16 * i];
    if (boot != 0 && boot != 0x80) return out;  // a FAT boot sector, not a table
  }
  for (int i = 0; i < 4; ++i) {
    const unsigned char* e = s + 446 + 16 * i;
    uint64_t start = get_le32(e + 8), count = get_le32(e + 12);
    // e[4] is the entry's partition type byte.
    if (e[4] == 0 || count == 0 || start >= d.sectors) continue;
    if (start + count > d.sectors) count = d.sectors - start;  // cut at the end of the disk
    out.push_back({i + 1, start, count});
  }
  return out;
}

class sim_disk;
void rewrite_proc_partitions();

// One node of a disk: the whole disk or one partition of it.
class sim_disk_node : public plat_device {
 public:
  // start and count are in sectors from the start of the image.
  sim_disk_node(std::shared_ptr<sim_disk> disk, int number, uint64_t start, uint64_t count)
      : disk_(std::move(disk)), number_(number), start_(start), count_(count) {}
  int open(plat_dev_file& f) override;
  int release(plat_dev_file& f) override;
  ssize_t read(plat_dev_file& f, void* buf, size_t n) override;
  ssize_t write(plat_dev_file& f, const void* buf, size_t n) override;
  int ioctl(plat_dev_file& f, unsigned long req, unsigned long arg) override;
  // The node's length in bytes, for seeks from the end.
  off_t size(plat_dev_file&) override { return static_cast<off_t>(count_ * kSector); }

  const sim_disk& disk() const { return *disk_; }
  int number() const { return number_; }
  uint64_t start() const { return start_; }
  uint64_t count() const { return count_; }

 private:
  std::shared_ptr<sim_disk> disk_;
  int number_;  // 0 for the whole disk
  uint64_t start_, count_;
};

// Owns one disk's description and the open counts of its nodes. Every registered node holds a
// shared_ptr to it, which keeps it alive after refresh drops its own pointer; register_nodes uses
// shared_from_this, so the disk must already be owned by a shared_ptr.
class sim_disk : public std::enable_shared_from_this<sim_disk> {
 public:
  explicit sim_disk(device_info info) : info_(std::move(info)) {}
  const device_info& info() const { return info_; }

  // Registers the whole-disk node and one node per partition.
  void register_nodes() {
    // The whole-disk node is number 0, starting at sector 0 and spanning all sectors.
    const std::string base = "/dev/" + info_.node;
    plat_dev_register(base, std::make_shared<sim_disk_node>(shared_from_this(), 0, 0, info_.sectors));
    {
      std::lock_guard<std::mutex> g(s_lock);
      node_table()[base] = node_record(0, 0, info_.sectors);
    }
    register_partitions({base});
  }

  // BLKRRPART: drops the partition nodes and finds them again, as the kernel
  // does; refused while a partition is open or mounted.
  int reread() {
    {
      std::lock_guard<std::mutex> g(lock_);
      // Only open partition nodes block; an open whole-disk node, through which BLKRRPART arrives,
      // does not.
      for (const auto& o : open_)
        if (o.first != 0 && o.second > 0) return -EBUSY;
    }
    if (sim_mounts_on_disk("/dev/" + info_.node)) return -EBUSY;
    std::vector<std::string> old;
    {
      std::lock_guard<std::mutex> g(s_lock);
      old = registered()[info_.node];
      // Index 0, the whole-disk path, stays registered and in the node table.
      for (size_t i = 1; i < old.size(); ++i) node_table().erase(old[i]);
    }
    // Unregistered after s_lock is released.
    for (size_t i = 1; i < old.size(); ++i) plat_dev_unregister(old[i]);
    // Reads the table from the image as it is now and re-registers the partitions found.
    register_partitions({"/dev/" + info_.node});
    // Runs after register_partitions has updated known_partitions, so /proc/partitions shows the
    // new table.
    rewrite_proc_partitions();
    return 0;
  }

  // delta is +1 on open and -1 on release, per node number.
  void opened(int number, int delta) {
    std::lock_guard<std::mutex> g(lock_);
    open_[number] += delta;
  }

 private:
  // RAM disks get no partition nodes. The given paths are kept first and the partition paths
  // appended, replacing this device's entry in registered(); devices are registered before s_lock
  // is taken.
  void register_partitions(std::vector<std::string> nodes) {
    auto self = shared_from_this();
    std::vector<mbr_entry> parts;
    if (!info_.ram) parts = read_partitions(info_);
    for (const auto& p : parts) {
      std::string path = "/dev/" + info_.node + std::to_string(p.number);
      plat_dev_register(path, std::make_shared<sim_disk_node>(self, p.number, p.start, p.count));
      nodes.push_back(path);
    }
    std::lock_guard<std::mutex> g(s_lock);
    registered()[info_.node] = nodes;
    known_partitions()[info_.node] = parts;
    for (const auto& p : parts)
      node_table()["/dev/" + info_.node + std::to_string(p.number)] = node_record(p.number, p.start, p.count);
  }

  // Node name "sda" for number 0 and "sda1" for 1; offset and bytes in bytes, so a start of 2048
  // sectors gives offset 1048576.
  sim_storage_node node_record(int number, uint64_t start, uint64_t count) const {
    sim_storage_node n;
    n.node = info_.node + (number ? std::to_string(number) : std::string());
    n.disk = info_.node;
    n.number = number;
    n.image = info_.image;
    n.offset = start * kSector;
    n.bytes = count * kSector;
    return n;
  }

  device_info info_;
  std::mutex lock_;
  // Keyed by node number, 0 for the whole disk.
  std::map<int, int> open_;  // open handles per node number
};

struct disk_handle {
  // With fd -1 the node reads as zeros.
  int fd = -1;  // image descriptor, -1 when there is no image (reads as zeros)
  bool writable = false;
};

// A write open creates the image (mode 0644) when it is missing, and a failure returns -errno. A
// read-only open of a missing image still succeeds, with fd -1.
int sim_disk_node::open(plat_dev_file& f) {
  auto* h = new disk_handle;
  int acc = f.flags & O_ACCMODE;
  h->writable = acc != O_RDONLY;
  if (h->writable) {
    count_write_open(disk_->info().node);
    h->fd = ::open(disk_->info().image.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (h->fd < 0) {
      int e = errno;
      delete h;
      return -e;
    }
  } else {
    h->fd = ::open(disk_->info().image.c_str(), O_RDONLY | O_CLOEXEC);
  }
  f.priv = h;
  disk_->opened(number_, 1);
  return 0;
}

int sim_disk_node::release(plat_dev_file& f) {
  auto* h = static_cast<disk_handle*>(f.priv);
  if (h) {
    if (h->fd >= 0) ::close(h->fd);
    delete h;
    f.priv = nullptr;
  }
  disk_->opened(number_, -1);
  return 0;
}

// Clamps to the node's length and reads at start*512 plus the position; a position at or past the
// end gives 0. Example: a 100-sector node (51200 bytes), position 51000, n 1024 gives n 200. Bytes
// beyond the image's end read as zeros, so the full clamped count is returned unless pread fails.
ssize_t sim_disk_node::read(plat_dev_file& f, void* buf, size_t n) {
  auto* h = static_cast<disk_handle*>(f.priv);
  uint64_t len = count_ * kSector;
  if (f.pos < 0 || static_cast<uint64_t>(f.pos) >= len) return 0;
  n = static_cast<size_t>(std::min<uint64_t>(n, len - static_cast<uint64_t>(f.pos)));
  size_t got = 0;
  if (h && h->fd >= 0) {
    while (got < n) {
      ssize_t r = ::pread(h->fd, static_cast<char*>(buf) + got, n - got,
                          static_cast<off_t>(start_ * kSector) + f.pos + static_cast<off_t>(got));
      // An interrupted pread is retried.
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return -errno;
      if (r == 0) break;
      got += static_cast<size_t>(r);
    }
  }
  std::memset(static_cast<char*>(buf) + got, 0, n - got);  // past the image's end
  f.pos += static_cast<off_t>(n);
  return static_cast<ssize_t>(n);
}

// One pwrite, which may move fewer bytes than asked; a write at or past the node's end fails with
// -ENOSPC, or gives 0 for n 0. Writing past the image's end lengthens the image file.
ssize_t sim_disk_node::write(plat_dev_file& f, const void* buf, size_t n) {
  auto* h = static_cast<disk_handle*>(f.priv);
  if (!h || !h->writable) return -EBADF;
  uint64_t len = count_ * kSector;
  if (f.pos < 0 || static_cast<uint64_t>(f.pos) >= len) return n ? -ENOSPC : 0;
  n = static_cast<size_t>(std::min<uint64_t>(n, len - static_cast<uint64_t>(f.pos)));
  ssize_t r = ::pwrite(h->fd, buf, n, static_cast<off_t>(start_ * kSector) + f.pos);
  if (r < 0) return -errno;
  f.pos += r;
  return r;
}

// The SCSI address requests are tried first. Cylinders come from the whole disk even on a
// partition node: 255 heads times 63 sectors is 16065 per cylinder, so 20,000,000 sectors give
// 1244 cylinders; zero heads or sectors give 0.
int sim_disk_node::ioctl(plat_dev_file& f, unsigned long req, unsigned long arg) {
  const device_info& d = disk_->info();
  int rc = scsi_address_ioctl(d, req, arg);
  if (rc <= 0) return rc;
  unsigned per_cyl = d.heads * d.track;
  uint64_t cyl = per_cyl ? d.sectors / per_cyl : 0;
  switch (req) {
    case BLKGETSIZE:
      *reinterpret_cast<unsigned long*>(arg) = static_cast<unsigned long>(count_);
      return 0;
    case BLKRRPART:
      // Only the whole-disk node takes BLKRRPART.
      if (number_ != 0) return -EINVAL;
      return disk_->reread();
    case HDIO_GETGEO: {
      auto* g = reinterpret_cast<plat_hd_geometry*>(arg);
      g->heads = static_cast<uint8_t>(d.heads);
      g->sectors = static_cast<uint8_t>(d.track);
      // 70000 cylinders are reported as 4464.
      g->cylinders = static_cast<uint16_t>(cyl);  // the driver keeps 16 bits
      g->start = static_cast<unsigned long>(start_);
      return 0;
    }
    case HDIO_GETGEO_BIG: {
      if (d.bus != bus_kind::ide) return -EINVAL;  // only the IDE driver knows it
      auto* g = reinterpret_cast<plat_hd_big_geometry*>(arg);
      g->heads = static_cast<uint8_t>(d.heads);
      g->sectors = static_cast<uint8_t>(d.track);
      g->cylinders = static_cast<uint32_t>(cyl);
      g->start = static_cast<unsigned long>(start_);
      return 0;
    }
    default:
      (void)f;
      return -ENOTTY;
  }
}

// ---------------------------------------------------------------- CD/DVD drives

struct medium_info {
  bool tray_open = false;
  bool present = false;  // a disc in the drive, tray closed
  bool blank = false;
  // 0 for blank, 1 for appendable, 2 for any other disc state.
  unsigned status = 0;  // disc status of READ DISC INFORMATION
  uint32_t profile = 0;
  uint32_t last_track = 1;
  uint32_t free_blocks = 0;
  uint32_t last_lba = 0;
  uint32_t block_length = 2048;
};

// A missing description means no disc and a closed tray. An open tray hides the disc whatever
// "state" says; a state other than none, blank or appendable counts as a complete disc.
medium_info read_medium(const std::string& host_path) {
  medium_info m;
  kv_map kv;
  if (!read_kv(host_path, &kv)) return m;
  m.tray_open = kv_text(kv, "tray") == "open";
  std::string state = kv_text(kv, "state", "none");
  if (state == "none" || m.tray_open) return m;
  m.present = true;
  m.blank = state == "blank";
  m.status = m.blank ? 0 : state == "appendable" ? 1 : 2;
  m.profile = static_cast<uint32_t>(kv_num(kv, "profile", 0));
  m.last_track = static_cast<uint32_t>(kv_num(kv, "last_track", 1));
  m.free_blocks = static_cast<uint32_t>(kv_num(kv, "free_blocks", 0));
  m.last_lba = static_cast<uint32_t>(kv_num(kv, "last_lba", 0));
  m.block_length = static_cast<uint32_t>(kv_num(kv, "block_length", 2048));
  return m;
}

// Opens or closes the tray: the "tray=open" line of the medium description
// (the rest of the description, the disc, stays).  0 or -1.
int set_tray(const std::string& medium, bool open) {
  kv_map kv;
  const bool had = read_kv(medium, &kv);
  // Already in the asked state: nothing is written.
  if (open == (kv_text(kv, "tray") == "open")) return 0;
  if (open)
    kv["tray"] = "open";
  else
    kv.erase("tray");
  // Closing the tray of a drive without a description writes nothing; opening it writes a
  // description holding only "tray=open".
  if (!had && !open) return 0;
  std::string text;
  // The description is rewritten one key per line in key order; comments are not kept.
  for (const auto& e : kv) text += e.first + "=" + e.second + "\n";
  return write_host(medium, text);
}

class sim_cd_drive : public plat_device {
 public:
  explicit sim_cd_drive(device_info info) : info_(std::move(info)) {}
  const device_info& info() const { return info_; }

  // With O_NONBLOCK an empty drive can be opened; any open that is not read-only counts as a write
  // open.
  int open(plat_dev_file& f) override {
    // Without O_NONBLOCK the CD-ROM driver refuses an empty drive.
    if (!(f.flags & O_NONBLOCK) && !read_medium(info_.medium).present) return -ENOMEDIUM;
    if ((f.flags & O_ACCMODE) != O_RDONLY) count_write_open(info_.node);
    return 0;
  }

  int ioctl(plat_dev_file& f, unsigned long req, unsigned long arg) override {
    int rc = scsi_address_ioctl(info_, req, arg);
    if (rc <= 0) return rc;
    if (req == CDROM_CLOSETRAY) return set_tray(info_.medium, false) == 0 ? 0 : -EIO;
    if (req == CDROM_SEND_PACKET) return packet(reinterpret_cast<plat_cdrom_generic_command*>(arg));
    (void)f;
    return -ENOTTY;
  }

 private:
  // Fills an 18-byte fixed-format sense (response code 0x70, key at byte 2, additional length 10,
  // ASC at byte 12) when the command carries a sense buffer.
  static void sense(plat_cdrom_generic_command* c, uint8_t key, uint8_t asc) {
    if (!c->sense) return;
    auto* s = static_cast<unsigned char*>(c->sense);
    std::memset(s, 0, 18);
    s[0] = 0x70;
    s[2] = key;
    s[7] = 10;
    s[12] = asc;
  }

  // Reads the medium description afresh for each packet. Answers are copied up to buflen; stat 2
  // (CHECK CONDITION) goes with every refusal.
  int packet(plat_cdrom_generic_command* c) {
    if (!c) return -EFAULT;
    const medium_info m = read_medium(info_.medium);
    const bool tray = m.tray_open;
    unsigned char out[64] = {};
    size_t len = 0;
    const unsigned char op = c->cmd[0];
    if (op == 0x4A) {  // GET EVENT STATUS NOTIFICATION: answered with or without a disc
      // Only a polled request (bit 0 of byte 1) asking for the media class (bit 4 of byte 4) is
      // accepted.
      if (!(c->cmd[1] & 1) || !(c->cmd[4] & 0x10)) {
        sense(c, 0x05, 0x24);  // only the polled media class is known here
        c->stat = 2;
        return -EIO;
      }
      put_be16(out, 6);
      out[2] = 0x04;  // media class
      out[3] = 0x10;  // classes supported: media
      // Media status: bit 0 tray open, bit 1 disc present; an open tray gives 1, a loaded closed
      // drive 2, an empty closed one 0.
      out[5] = static_cast<unsigned char>((tray ? 1 : 0) | (m.present ? 2 : 0));
      if (c->buffer && c->buflen) std::memcpy(c->buffer, out, std::min<size_t>(c->buflen, 8));
      c->stat = 0;
      return 0;
    }
    // INQUIRY is answered without a disc; the other commands need one and fail with -ENOMEDIUM.
    if (op != 0x12 && !m.present) {
      sense(c, 0x02, 0x3A);  // NOT READY, MEDIUM NOT PRESENT
      c->stat = 2;
      return -ENOMEDIUM;
    }
    switch (op) {
      case 0x12: {  // INQUIRY
        out[0] = static_cast<unsigned char>(info_.peripheral & 0x1F);
        out[1] = 0x80;  // removable
        out[2] = 0x02;
        out[3] = 0x02;
        // Additional length 31 makes the standard 36-byte answer.
        out[4] = 31;
        std::memcpy(out + 8, padded(info_.vendor, 8).data(), 8);
        std::memcpy(out + 16, padded(info_.product, 16).data(), 16);
        std::memcpy(out + 32, padded(info_.revision, 4).data(), 4);
        len = 36;
        break;
      }
      case 0x46:  // GET CONFIGURATION: the feature header only
        // Data length 4, then the current profile in bytes 6 and 7.
        put_be32(out, 4);
        put_be16(out + 6, m.profile);
        len = 8;
        break;
      case 0x51:  // READ DISC INFORMATION
        put_be16(out, 32 - 2);
        // The disc status goes in the low two bits; a non-blank disc also reports its last session
        // as complete.
        out[2] = static_cast<unsigned char>(m.status | (m.blank ? 0 : 0x0C));
        out[3] = 1;
        out[4] = 1;
        // Low bytes of the first and last track in the last session, high bytes at 10 and 11:
        // last_track 300 gives 44 and 1.
        out[5] = static_cast<unsigned char>(m.last_track);
        out[6] = static_cast<unsigned char>(m.last_track);
        out[10] = static_cast<unsigned char>(m.last_track >> 8);
        out[11] = static_cast<unsigned char>(m.last_track >> 8);
        len = 32;
        break;
      case 0x52: {  // READ TRACK INFORMATION, by track number
        uint32_t track = static_cast<uint32_t>(c->cmd[2]) << 24 | static_cast<uint32_t>(c->cmd[3]) << 16 |
                         static_cast<uint32_t>(c->cmd[4]) << 8 | c->cmd[5];
        // The address type must be 1 (by track number) and the track between 1 and last_track.
        if ((c->cmd[1] & 3) != 1 || track == 0 || track > m.last_track) {
          sense(c, 0x05, 0x24);  // ILLEGAL REQUEST, INVALID FIELD IN CDB
          c->stat = 2;
          return -EIO;
        }
        put_be16(out, 34 - 2);
        out[2] = static_cast<unsigned char>(track);
        out[3] = 1;
        out[6] = m.blank ? 0x40 : 0;
        // Only the last track reports free blocks.
        put_be32(out + 16, track == m.last_track ? m.free_blocks : 0);
        len = 36;
        break;
      }
      case 0x25:  // READ CAPACITY
        // Last block address and block length; the capacity is (last_lba + 1) times block_length,
        // as sim_storage_locate also computes.
        put_be32(out, m.last_lba);
        put_be32(out + 4, m.block_length);
        len = 8;
        break;
      default:
        sense(c, 0x05, 0x20);  // ILLEGAL REQUEST, INVALID COMMAND OPERATION CODE
        c->stat = 2;
        return -EIO;
    }
    if (c->buffer && c->buflen) std::memcpy(c->buffer, out, std::min<size_t>(c->buflen, len));
    c->stat = 0;
    return 0;
  }

  device_info info_;
};

// ---------------------------------------------------------------- /proc

void ide_major_minor(const std::string& node, unsigned* major, unsigned* minor) {
  // Two drives per major, the second at minor 64: "hdc" gives index 2, major 22, minor 0; "hdd"
  // major 22, minor 64.
  static const unsigned kMajors[] = {3, 22, 33, 34, 56, 57, 88, 89};
  unsigned i = static_cast<unsigned>(node[2] - 'a');
  *major = kMajors[(i / 2) % 8];
  *minor = (i % 2) * 64;
}

// Drives are left out; "sd" nodes use major 8 and minor letter times 16, so sdb is 16 and sdb1 17.
// Blocks are 1 KiB, half the sector count. Known partitions are used when present, else the image
// is read, both under s_lock; rows are sorted by major, then minor.
std::string proc_partitions(const std::vector<device_info>& devs) {
  struct row {
    unsigned major, minor;
    uint64_t blocks;
    std::string name;
  };
  std::vector<row> rows;
  for (const auto& d : devs) {
    if (d.cdrom) continue;
    unsigned major = 8, minor = 0;
    if (d.node.compare(0, 2, "hd") == 0) {
      ide_major_minor(d.node, &major, &minor);
    } else {
      minor = static_cast<unsigned>(d.node[2] - 'a') * 16;
    }
    rows.push_back({major, minor, d.sectors / 2, d.node});
    std::vector<mbr_entry> parts;
    {
      std::lock_guard<std::mutex> g(s_lock);
      auto it = known_partitions().find(d.node);
      parts = it != known_partitions().end() ? it->second : read_partitions(d);
    }
    for (const auto& p : parts)
      rows.push_back({major, minor + static_cast<unsigned>(p.number), p.count / 2, d.node + std::to_string(p.number)});
  }
  std::sort(rows.begin(), rows.end(),
            [](const row& a, const row& b) { return a.major != b.major ? a.major < b.major : a.minor < b.minor; });
  std::string s = "major minor  #blocks  name\n\n";
  char line[128];
  for (const auto& r : rows) {
    std::snprintf(line, sizeof line, "%4u  %4u %10llu %s\n", r.major, r.minor,
                  static_cast<unsigned long long>(r.blocks), r.name.c_str());
    s += line;
  }
  return s;
}

// Devices with a SCSI side, ordered by host, channel, id and lun.
std::string proc_scsi(const std::vector<device_info>& devs) {
  std::vector<const device_info*> scsi;
  for (const auto& d : devs)
    if (d.has_scsi_side()) scsi.push_back(&d);
  std::sort(scsi.begin(), scsi.end(), [](const device_info* a, const device_info* b) {
    return std::tie(a->host, a->channel, a->id, a->lun) < std::tie(b->host, b->channel, b->id, b->lun);
  });
  std::string s = "Attached devices:\n";
  char line[256];
  for (const auto* d : scsi) {
    std::snprintf(line, sizeof line, "Host: scsi%u Channel: %02u Id: %02u Lun: %02u\n", d->host, d->channel, d->id,
                  d->lun);
    s += line;
    std::snprintf(line, sizeof line, "  Vendor: %s Model: %s Rev: %s\n", padded(d->vendor, 8).c_str(),
                  padded(d->product, 16).c_str(), padded(d->revision, 4).c_str());
    s += line;
    std::snprintf(line, sizeof line, "  Type:   %s ANSI  SCSI revision: 02\n",
                  padded(d->cdrom ? "CD-ROM" : "Direct-Access", 32).c_str());
    s += line;
  }
  return s;
}

std::string proc_cdrom_info(const std::vector<device_info>& devs) {
  std::vector<std::string> names;
  for (const auto& d : devs)
    if (d.cdrom) names.push_back(d.dev_node());
  // Sorted then reversed: sr0 and sr1 are listed as "sr1 sr0".
  std::sort(names.begin(), names.end());
  std::reverse(names.begin(), names.end());  // the driver lists the last registered drive first
  std::string s = "CD-ROM information, Id: cdrom.c 3.20 2003/12/17\n\ndrive name:\t";
  std::string speed = "drive speed:\t", tray = "Can close tray:\t", dvd = "Can read DVD:\t", wr = "Can write CD-R:\t";
  for (const auto& n : names) {
    s += "\t" + n;
    speed += "\t40";
    tray += "\t1";
    dvd += "\t1";
    wr += "\t1";
  }
  return s + "\n" + speed + "\n" + tray + "\n" + dvd + "\n" + wr + "\n\n";
}

// Creates the /proc directories, then only IDE-bus devices get /proc/ide/<node>. A disk's defect
// file is written only when missing. Directories of IDE nodes gone since the last call are
// removed, and cdrom/info is removed when no drive remains. Failed writes do not stop the rest;
// any failure makes the result -1.
int write_proc(const std::string& root, const std::vector<device_info>& devs) {
  int rc = 0;
  if (mkdirs_host(root + "/proc/ide") != 0 || mkdirs_host(root + "/proc/scsi") != 0 ||
      mkdirs_host(root + "/proc/sys/dev/cdrom") != 0)
    return -1;
  std::set<std::string> ide_now;
  for (const auto& d : devs) {
    if (d.bus != bus_kind::ide) continue;
    std::string dir = root + "/proc/ide/" + d.node;
    if (mkdirs_host(dir) != 0) return -1;
    rc |= write_host(dir + "/media", d.cdrom ? "cdrom\n" : "disk\n");
    rc |= write_host(dir + "/model", d.model + "\n");
    // The board kernel's defect counters of a disk ("A/B"); kept as a test
    // or the control socket left them.
    struct stat st;
    // An existing defect file keeps the counters a test or the control socket put there.
    if (!d.cdrom && ::stat((dir + "/defect").c_str(), &st) != 0) rc |= write_host(dir + "/defect", "0/0\n");
    ide_now.insert(d.node);
  }
  {
    std::lock_guard<std::mutex> g(s_lock);
    for (const auto& old : ide_proc_nodes())
      if (!ide_now.count(old)) {
        std::string dir = root + "/proc/ide/" + old;
        ::unlink((dir + "/media").c_str());
        ::unlink((dir + "/model").c_str());
        ::unlink((dir + "/defect").c_str());
        ::rmdir(dir.c_str());
      }
    ide_proc_nodes() = ide_now;
  }
  rc |= write_host(root + "/proc/partitions", proc_partitions(devs));
  rc |= write_host(root + "/proc/scsi/scsi", proc_scsi(devs));
  bool any_cd = std::any_of(devs.begin(), devs.end(), [](const device_info& d) { return d.cdrom; });
  std::string info = root + "/proc/sys/dev/cdrom/info";
  if (any_cd)
    rc |= write_host(info, proc_cdrom_info(devs));
  else
    ::unlink(info.c_str());
  return rc ? -1 : 0;
}

// Copies the list and releases s_lock before proc_partitions, which locks s_lock itself.
void rewrite_proc_partitions() {
  std::vector<device_info> devs;
  {
    std::lock_guard<std::mutex> g(s_lock);
    devs = described();
  }
  write_host(plat_root() + "/proc/partitions", proc_partitions(devs));
}

std::string desc_path(const std::string& node) { return sim_storage_dir() + "/" + node + ".desc"; }

// RAM disk n: SIM_RAM_DISK_BYTES of memory, kept in an image beside the
// descriptions that is made by its first write (until then it reads as zeros).
device_info ram_disk(const std::string& dir, int n) {
  device_info d;
  d.node = "ram" + std::to_string(n);
  // Marked as RAM so no partition table is read; its image is created by the first write open.
  d.ram = true;
  d.image = dir + "/" + d.node + ".img";
  d.sectors = SIM_RAM_DISK_BYTES / kSector;
  d.vendor = "";
  d.product = "RAM DISK";
  d.model = "RAM DISK";
  return d;
}

}  // namespace

std::string sim_storage_dir() { return plat_root() + "/sim/storage"; }

// Node names need at least three characters and no '/'. Resets the node's write-open count; the
// description takes effect at the next refresh.
int sim_storage_describe(const std::string& node, const std::string& text) {
  if (node.size() < 3 || node.find('/') != std::string::npos) return -1;
  if (mkdirs_host(sim_storage_dir()) != 0) return -1;
  {
    std::lock_guard<std::mutex> g(s_lock);
    write_opens()[node] = 0;
  }
  return write_host(desc_path(node), text);
}

// The device must be described; the medium path is taken from its description as parse_device
// resolves it.
int sim_storage_set_medium(const std::string& node, const std::string& text) {
  kv_map kv;
  if (!read_kv(desc_path(node), &kv)) return -1;
  return write_host(parse_device(sim_storage_dir(), node, kv).medium, text);
}

// The device stays registered until the next refresh.
int sim_storage_remove(const std::string& node) { return ::unlink(desc_path(node).c_str()) == 0 ? 0 : -1; }

// Returns the number of described devices, RAM disks not counted, or -1. Files not ending in
// ".desc", and names shorter than three characters before it, are skipped.
int sim_storage_refresh() {
  const std::string dir = sim_storage_dir();
  if (mkdirs_host(dir) != 0) return -1;  // also the RAM disks' place on a board without disks
  std::vector<device_info> devs;
  if (plat_dir dp{::opendir(dir.c_str())}) {
    while (struct dirent* e = ::readdir(dp.get())) {
      std::string name = e->d_name;
      if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".desc") != 0) continue;
      kv_map kv;
      std::string node = name.substr(0, name.size() - 5);
      if (node.size() < 3 || !read_kv(dir + "/" + name, &kv)) continue;
      devs.push_back(parse_device(dir, node, kv));
    }
  }
  // Sorted by node name, so the registration order and /proc contents do not depend on directory
  // order.
  std::sort(devs.begin(), devs.end(), [](const device_info& a, const device_info& b) { return a.node < b.node; });
  // Copy taken before the RAM disks are added; /proc and described() use only this list.
  const std::vector<device_info> listed = devs;
  for (int i = 0; i < SIM_RAM_DISKS; ++i) devs.push_back(ram_disk(dir, i));

  std::map<std::string, std::vector<std::string>> old;
  {
    std::lock_guard<std::mutex> g(s_lock);
    // Takes the previous registrations out, leaving registered() empty for this refresh to fill.
    old.swap(registered());
    known_partitions().clear();
    node_table().clear();
    described() = listed;
  }
  for (const auto& o : old)
    for (const auto& path : o.second) plat_dev_unregister(path);

  for (const auto& d : devs) {
    if (d.cdrom) {
      // A drive is registered under its SCSI name when it has one, but recorded under its
      // described node in registered().
      std::string path = "/dev/" + d.dev_node();
      plat_dev_register(path, std::make_shared<sim_cd_drive>(d));
      sim_storage_node n;
      n.node = d.dev_node();
      n.disk = d.node;
      n.drive = true;
      n.medium = d.medium;
      n.scsi_host = d.host;
      n.scsi_channel = d.channel;
      n.scsi_id = d.id;
      std::lock_guard<std::mutex> g(s_lock);
      registered()[d.node] = {path};
      node_table()[path] = n;
    } else {
      // The temporary sim_disk lives on through the shared_ptrs its registered nodes hold.
      std::make_shared<sim_disk>(d)->register_nodes();
    }
  }
  // A /proc write failure gives -1 although the devices are already registered.
  if (write_proc(plat_root(), listed) != 0) return -1;
  return static_cast<int>(listed.size());
}

std::string sim_storage_ram_disk(int n) { return "/dev/ram" + std::to_string(n); }

// Deletes each RAM disk's image (a missing one is no error) and its twin directory;
// plat_remove_all takes a board path, so the root prefix is stripped, and only twins under the
// root are removed.
int sim_storage_clear_ram_disks() {
  int rc = 0;
  for (int i = 0; i < SIM_RAM_DISKS; ++i) {
    const std::string node = "ram" + std::to_string(i);
    if (::unlink((sim_storage_dir() + "/" + node + ".img").c_str()) != 0 && errno != ENOENT) rc = -1;
    const std::string twin = sim_storage_twin("/dev/" + node);
    const std::string& root = plat_root();
    if (twin.compare(0, root.size(), root) == 0 && ::access(twin.c_str(), F_OK) == 0 &&
        plat_remove_all(twin.substr(root.size()).c_str()) != 0)
      rc = -1;
  }
  return rc;
}

int sim_storage_set_tray(const std::string& node, bool open) {
  kv_map kv;
  // Only descriptions of type "cdrom" have a tray.
  if (!read_kv(desc_path(node), &kv) || kv_text(kv, "type", "disk") != "cdrom") return -1;
  return set_tray(parse_device(sim_storage_dir(), node, kv).medium, open);
}

int sim_storage_tray_open(const std::string& node) {
  kv_map kv;
  if (!read_kv(desc_path(node), &kv) || kv_text(kv, "type", "disk") != "cdrom") return -1;
  // 1 for open, 0 for closed, -1 when the node is not a described drive.
  return read_medium(parse_device(sim_storage_dir(), node, kv).medium).tray_open ? 1 : 0;
}

unsigned sim_storage_write_opens(const std::string& node) {
  std::lock_guard<std::mutex> g(s_lock);
  auto it = write_opens().find(node);
  return it == write_opens().end() ? 0 : it->second;
}

// The node must be registered and in the node table. A drive's size is computed from its medium
// now: last_lba 99 with 2048-byte blocks gives 204800 bytes; no disc or a blank one gives 0.
int sim_storage_locate(const std::string& board_path, sim_storage_node* out) {
  if (!out || !plat_dev_find(board_path)) return -1;
  {
    std::lock_guard<std::mutex> g(s_lock);
    auto it = node_table().find(board_path);
    if (it == node_table().end()) return -1;
    *out = it->second;
  }
  if (out->drive) {
    medium_info m = read_medium(out->medium);
    out->bytes = m.present && !m.blank ? (static_cast<uint64_t>(m.last_lba) + 1) * m.block_length : 0;
  }
  return 0;
}

// Returns the board path, such as "/dev/sr0", of the first drive in path order with that host,
// channel and id (lun is not compared), or "".
std::string sim_storage_drive_at(unsigned host, unsigned channel, unsigned id) {
  std::lock_guard<std::mutex> g(s_lock);
  for (const auto& n : node_table())
    if (n.second.drive && n.second.scsi_host == host && n.second.scsi_channel == channel && n.second.scsi_id == id)
      return n.first;
  return std::string();
}

std::string sim_storage_twin(const std::string& board_path) {
  size_t slash = board_path.rfind('/');
  // "/dev/sr0" gives "<root>/sim/storage/sr0.files".
  return sim_storage_dir() + "/" + board_path.substr(slash == std::string::npos ? 0 : slash + 1) + ".files";
}

std::string sim_storage_disc_image(const std::string& board_path) {
  std::string twin = sim_storage_twin(board_path);
  // Strips the six characters of ".files".
  return twin.substr(0, twin.size() - 6) + ".iso";  // "<node>.files" -> "<node>.iso"
}

int sim_storage_read_medium(const std::string& board_path, std::map<std::string, std::string>* kv) {
  sim_storage_node n;
  // Only a located drive qualifies; a missing medium description gives an empty map and 0.
  if (!kv || sim_storage_locate(board_path, &n) != 0 || !n.drive) return -1;
  kv->clear();
  read_kv(n.medium, kv);  // a missing description is an empty drive
  return 0;
}

// Replaces the whole medium description with kv, one key per line in key order.
int sim_storage_write_medium(const std::string& board_path, const std::map<std::string, std::string>& kv) {
  sim_storage_node n;
  if (sim_storage_locate(board_path, &n) != 0 || !n.drive) return -1;
  std::string text;
  for (const auto& e : kv) text += e.first + "=" + e.second + "\n";
  return write_host(n.medium, text);
}
