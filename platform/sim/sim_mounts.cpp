#include "sim_mounts.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>

#include "plat_endian.h"
#include "plat_fs.h"
#include "sim_storage.h"
#include "sim_used_blocks.h"

namespace {

constexpr uint64_t kBlock = 4096;  // block size statfs reports for a mounted partition

// Super-block facts the mount checks and statfs use.
constexpr uint32_t kMsdosMagic = 0x4d44;  // f_type of vfat
constexpr uint32_t kExtMagic = 0xEF53;
constexpr uint32_t kDovrinMagic = 0x5805;
constexpr uint32_t kIsoMagic = 0x9660;
constexpr size_t kExtSuper = 1024;           // ext2 family: super block at byte 1024
constexpr size_t kExtMagicAt = 56;           //   magic, in the super block
constexpr size_t kExtCompatAt = 92;          //   compatible features
constexpr uint32_t kExtHasJournal = 0x0004;  //   ... a journal (ext3)
constexpr size_t kExtMountCountAt = 52;      //   mount count
constexpr size_t kDovrinMagicAt = 88;        // dovrin: super block at byte 0
constexpr size_t kDovrinMountCountAt = 84;   //   mount count
constexpr size_t kFatBytesPerSector = 11;    // FAT boot sector
constexpr size_t kFat16Signature = 38;       //   0x29: FAT12/16 extended boot record
constexpr size_t kFat32Signature = 66;       //   0x29: FAT32 extended boot record

std::string table_path() { return plat_root() + "/proc/mounts"; }

// Holds the table against other threads and the other programs of the
// simulated boot.
class table_lock {
 public:
  explicit table_lock(bool exclusive) {
    fd_ = ::open((plat_root() + "/sim/mounts.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0)
      while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
      }
  }
  ~table_lock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  table_lock(const table_lock&) = delete;
  table_lock& operator=(const table_lock&) = delete;

 private:
  int fd_;
};

// The table as last read, read again whenever its file changed (the file
// seam asks before every change of a file, and at every write that takes a
// new block); a change made by this process empties it at once.
std::mutex s_cache_lock;
struct {
  std::string table;  // host path of the table the copy is of
  ino_t ino = 0;
  struct timespec mtime = {};
  off_t size = -1;
  std::vector<sim_mount_entry> entries;
} s_cache;

void forget_cached_table() {
  std::lock_guard<std::mutex> g(s_cache_lock);
  s_cache.size = -1;
}

std::vector<sim_mount_entry> read_table() {
  std::vector<sim_mount_entry> out;
  plat_file f(std::fopen(table_path().c_str(), "re"));
  if (!f) return out;
  char line[1024];
  while (std::fgets(line, sizeof line, f.get())) {
    std::istringstream in(line);
    sim_mount_entry e;
    if (in >> e.device >> e.dir >> e.type >> e.options) out.push_back(e);
  }
  return out;
}

int write_table(const std::vector<sim_mount_entry>& table) {
  const std::string path = table_path(), tmp = path + ".new";
  plat_file f(std::fopen(tmp.c_str(), "we"));
  if (!f) return -1;
  for (const auto& e : table)
    std::fprintf(f.get(), "%s %s %s %s 0 0\n", e.device.c_str(), e.dir.c_str(), e.type.c_str(), e.options.c_str());
  if (f.close() != 0) return -1;
  const int rc = ::rename(tmp.c_str(), path.c_str()) == 0 ? 0 : -1;
  forget_cached_table();
  return rc;
}

// Removes a folder of the sandbox with everything in it.
void remove_tree(const std::string& host_path) {
  const std::string& root = plat_root();
  if (host_path.compare(0, root.size(), root) == 0) plat_remove_all(host_path.substr(root.size()).c_str());
}

bool exists(const std::string& host_path) {
  struct stat st;
  return ::lstat(host_path.c_str(), &st) == 0;
}

bool is_dir(const std::string& host_path) {
  struct stat st;
  return ::stat(host_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Where a mount keeps what its mount point held: beside the twin.
std::string under_path(const std::string& device) {
  std::string twin = sim_storage_twin(device);
  return twin.substr(0, twin.size() - 6) + ".under";  // "<node>.files" -> "<node>.under"
}

// The file system on a node, as far as mounting cares: "vfat", "ext3",
// "ext2", "dovrin", "iso9660" or "".
std::string detect(const sim_storage_node& n) {
  if (n.drive) return n.bytes ? "iso9660" : "";
  uint8_t b[2048] = {};
  int fd = ::open(n.image.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof b, n.bytes));
  ssize_t r = ::pread(fd, b, want, static_cast<off_t>(n.offset));
  ::close(fd);
  if (r < 0) return "";
  if (get_le16(b + kExtSuper + kExtMagicAt) == kExtMagic)
    return get_le32(b + kExtSuper + kExtCompatAt) & kExtHasJournal ? "ext3" : "ext2";
  if (get_le16(b + kDovrinMagicAt) == kDovrinMagic) return "dovrin";
  const unsigned bps = get_le16(b + kFatBytesPerSector);
  if (b[510] == 0x55 && b[511] == 0xAA && (b[kFat16Signature] == 0x29 || b[kFat32Signature] == 0x29) && bps >= 512 &&
      bps <= 4096 && (bps & (bps - 1)) == 0)
    return "vfat";
  return "";
}

// A mount of an ext2-family or dovrin file system counts in its super block,
// as the kernel's does.
void count_mount(const sim_storage_node& n, const std::string& type) {
  if (n.drive || (type != "ext2" && type != "ext3" && type != "dovrin")) return;
  const off_t at =
      static_cast<off_t>(n.offset + (type == "dovrin" ? kDovrinMountCountAt : kExtSuper + kExtMountCountAt));
  int fd = ::open(n.image.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  uint8_t b[2];
  if (::pread(fd, b, 2, at) == 2) {
    put_le16(b, get_le16(b) + 1u);
    if (::pwrite(fd, b, 2, at) != 2) std::fprintf(stderr, "mount: cannot count the mount of %s\n", n.node.c_str());
  }
  ::close(fd);
}

// Whether a mount of `type` takes a file system found as `found`.
bool type_fits(const std::string& type, const std::string& found) {
  if (type == "ext2") return found == "ext2" || found == "ext3";
  return !found.empty() && type == found;
}

// True when this process has a descriptor or its working folder under `host_dir`.
bool in_use(const std::string& host_dir) {
  auto under = [&](const std::string& p) {
    return p == host_dir ||
           (p.size() > host_dir.size() && p.compare(0, host_dir.size(), host_dir) == 0 && p[host_dir.size()] == '/');
  };
  char target[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/cwd", target, sizeof target - 1);
  if (n > 0) {
    target[n] = 0;
    if (under(target)) return true;
  }
  plat_dir d(::opendir("/proc/self/fd"));
  if (!d) return false;
  bool busy = false;
  while (struct dirent* e = ::readdir(d.get())) {
    if (e->d_name[0] == '.') continue;
    std::string link = std::string("/proc/self/fd/") + e->d_name;
    n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = 0;
    if (under(target)) {
      busy = true;
      break;
    }
  }
  return busy;
}

// Moves a mounted file system's files back to its twin and uncovers what the
// mount point held.  0 or -1 (errno EIO).
int unmount_entry(const sim_mount_entry& e) {
  const std::string host_dir = plat_path(e.dir), twin = sim_storage_twin(e.device), under = under_path(e.device);
  if (exists(twin)) remove_tree(twin);  // left by a crash
  if (::rename(host_dir.c_str(), twin.c_str()) != 0) {
    errno = EIO;
    return -1;
  }
  if (exists(under) ? ::rename(under.c_str(), host_dir.c_str()) != 0 : ::mkdir(host_dir.c_str(), 0755) != 0) {
    errno = EIO;
    return -1;
  }
  return 0;
}

uint32_t magic_of(const std::string& type) {
  if (type == "vfat") return kMsdosMagic;
  if (type == "dovrin") return kDovrinMagic;
  if (type == "iso9660") return kIsoMagic;
  return kExtMagic;
}

int hook_umount(const char* target) { return sim_umount(target ? target : ""); }

// The table, from the copy while its file is unchanged.  False when there
// is no table.  The file is read outside the copy's lock: the table's own
// lock is taken first wherever both are held.
bool cached_table(std::vector<sim_mount_entry>* out) {
  struct stat st;
  const std::string table = table_path();
  if (::stat(table.c_str(), &st) != 0) return false;
  auto same = [&] {
    return table == s_cache.table && st.st_ino == s_cache.ino && st.st_size == s_cache.size &&
           st.st_mtim.tv_sec == s_cache.mtime.tv_sec && st.st_mtim.tv_nsec == s_cache.mtime.tv_nsec;
  };
  {
    std::lock_guard<std::mutex> g(s_cache_lock);
    if (same()) {
      *out = s_cache.entries;
      return true;
    }
  }
  *out = sim_mounts_list();
  // Kept under the file's state from before the read: a change made
  // meanwhile shows at the next question.
  std::lock_guard<std::mutex> g(s_cache_lock);
  s_cache.entries = *out;
  s_cache.table = table;
  s_cache.ino = st.st_ino;
  s_cache.size = st.st_size;
  s_cache.mtime = st.st_mtim;
  return true;
}

bool path_under(const std::string& p, const std::string& dir) {
  return p == dir || (p.size() > dir.size() && p.compare(0, dir.size(), dir) == 0 && p[dir.size()] == '/');
}

int hook_read_only(const char* path) {
  if (!path || path[0] != '/') return 0;
  std::vector<sim_mount_entry> table;
  if (!cached_table(&table)) return 0;
  const std::string p(path);
  for (const auto& e : table)
    if ((e.options == "ro" || e.options.compare(0, 3, "ro,") == 0) && path_under(p, e.dir)) return 1;
  return 0;
}

const plat_mount_hooks kHooks = {
    hook_umount,                   // umount
    sim_mounts_statfs,             // statfs
    hook_read_only,                // read_only
    sim_used_blocks_folder_reads,  // folder_reads
};

}  // namespace

std::vector<sim_mount_entry> sim_mounts_list() {
  table_lock lock(false);
  return read_table();
}

std::string sim_mounts_listing() {
  std::string out;
  for (const auto& e : sim_mounts_list())
    out += e.device + " on " + e.dir + " type " + e.type + " (" + e.options + ")\n";
  return out;
}

int sim_mount(const std::string& device, const std::string& dir, const std::string& type, const std::string& options,
              std::string* why) {
  std::string reason;
  auto fail = [&](const std::string& text) {
    if (why) *why = text;
    return 32;
  };
  table_lock lock(true);
  sim_storage_node n;
  if (sim_storage_locate(device, &n) != 0) return fail("special device " + device + " does not exist");
  if (dir.empty() || dir[0] != '/' || !is_dir(plat_path(dir))) return fail("mount point " + dir + " does not exist");
  std::vector<sim_mount_entry> table = read_table();
  for (const auto& e : table) {
    if (e.device == device) return fail(device + " already mounted on " + e.dir);
    if (e.dir == dir) return fail(dir + " already mounted or mount point busy");
  }
  const std::string found = detect(n);
  const std::string fs = type.empty() ? found : type;
  if (fs != "vfat" && fs != "ext3" && fs != "ext2" && fs != "dovrin" && fs != "iso9660")
    return fail(fs.empty() ? "can't find a file system on " + device : "unknown filesystem type '" + fs + "'");
  if (!type_fits(fs, found))
    return fail("wrong fs type, bad option, bad superblock on " + device +
                ", missing codepage or helper program, or other error");

  const std::string host_dir = plat_path(dir), twin = sim_storage_twin(device), under = under_path(device);
  if (exists(under)) remove_tree(under);  // left by a crash
  if (::rename(host_dir.c_str(), under.c_str()) != 0) return fail("cannot use mount point " + dir);
  if (exists(twin) ? ::rename(twin.c_str(), host_dir.c_str()) != 0 : ::mkdir(host_dir.c_str(), 0755) != 0) {
    ::rename(under.c_str(), host_dir.c_str());
    return fail("cannot show the files of " + device + " at " + dir);
  }
  table.push_back({device, dir, fs, options.empty() ? (fs == "iso9660" ? "ro" : "rw") : options});
  if (write_table(table) != 0) {
    unmount_entry(table.back());
    return fail("cannot write the mount table");
  }
  count_mount(n, fs);
  return 0;
}

int sim_umount(const std::string& target) {
  table_lock lock(true);
  std::vector<sim_mount_entry> table = read_table();
  auto it = std::find_if(table.begin(), table.end(),
                         [&](const sim_mount_entry& e) { return e.dir == target || e.device == target; });
  if (it == table.end()) {
    errno = EINVAL;
    return -1;
  }
  if (in_use(plat_path(it->dir))) {
    errno = EBUSY;
    return -1;
  }
  if (unmount_entry(*it) != 0) return -1;
  table.erase(it);
  if (write_table(table) != 0) {
    errno = EIO;
    return -1;
  }
  return 0;
}

bool sim_mounts_device_mounted(const std::string& device) {
  for (const auto& e : sim_mounts_list())
    if (e.device == device) return true;
  return false;
}

bool sim_mounts_on_disk(const std::string& disk_path) {
  for (const auto& e : sim_mounts_list()) {
    if (e.device.compare(0, disk_path.size(), disk_path) != 0) continue;
    if (e.device.size() == disk_path.size() ||
        (e.device.size() == disk_path.size() + 1 && e.device.back() >= '1' && e.device.back() <= '9'))
      return true;
  }
  return false;
}

int sim_mounts_statfs(const char* path, struct statfs* st) {
  if (!path || path[0] != '/' || !st) return 1;
  const std::string p(path);
  sim_mount_entry found;
  bool any = false;
  std::vector<sim_mount_entry> table;
  cached_table(&table);
  for (const auto& e : table) {
    if (path_under(p, e.dir) && (!any || e.dir.size() > found.dir.size())) {
      found = e;
      any = true;
    }
  }
  if (!any) return 1;
  struct stat sb;
  if (::stat(plat_path(p).c_str(), &sb) != 0) return -1;

  sim_storage_node n;
  const uint64_t bytes = sim_storage_locate(found.device, &n) == 0 ? n.bytes : 0;
  const uint64_t blocks = bytes / kBlock;
  const uint64_t used = sim_used_blocks(plat_path(found.dir));
  std::memset(st, 0, sizeof(*st));
  st->f_type = static_cast<decltype(st->f_type)>(magic_of(found.type));
  st->f_bsize = kBlock;
  st->f_frsize = kBlock;
  st->f_blocks = blocks;
  st->f_bfree = st->f_bavail = used < blocks ? blocks - used : 0;
  st->f_namelen = 255;
  st->f_flags = found.options == "ro" ? ST_RDONLY : 0;
  return 0;
}

void sim_mounts_install() {
  plat_set_mount_hooks(&kHooks);
  if (!exists(table_path())) {
    plat_mkdirs("/proc", 0755);
    table_lock lock(true);
    if (!exists(table_path())) write_table({});
  }
}

int sim_mounts_reset() {
  table_lock lock(true);
  std::vector<sim_mount_entry> table = read_table();
  int rc = 0;
  for (auto it = table.rbegin(); it != table.rend(); ++it)
    if (unmount_entry(*it) != 0) rc = -1;
  if (write_table({}) != 0) rc = -1;
  return rc;
}
