#include "plat_fs.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "plat_clock.h"
#include "plat_dev.h"
#include "plat_fs_testing.h"
#include "plat_wait.h"

namespace {
// The root is read by every thread at each call; a test sets it anew while
// threads of the program it started may still be at work.
std::shared_ptr<const std::string> s_root_value = std::make_shared<const std::string>();

std::shared_ptr<const std::string> root_now() { return std::atomic_load(&s_root_value); }

bool rooted() { return !root_now()->empty(); }
std::atomic<const plat_mount_hooks*> s_mount_hooks{nullptr};

// The mount hooks, while a sandbox root is set.
const plat_mount_hooks* mount_hooks() { return rooted() ? s_mount_hooks.load() : nullptr; }

// True, with errno EROFS, when the path lies on a file system the simulated
// board mounted read-only (a disc): what changes it fails as on the board.
bool read_only(const char* path) {
  const plat_mount_hooks* h = mount_hooks();
  if (!h || !h->read_only || !path || h->read_only(path) != 1) return false;
  errno = EROFS;
  return true;
}

bool writes(int flags) { return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0; }

// The fault table (plat_fs_testing.h).  `s_faults_on` keeps the calls cheap
// while it is empty.
struct fault_entry {
  plat_fs_fault f;
  int seen = 0;
};
std::atomic<bool> s_faults_on{false};
std::mutex s_fault_lock;
std::vector<fault_entry> s_faults;
// What the seam keeps of each open file descriptor: its board path and
// whether it appends.
struct fd_info {
  std::string path;
  bool append = false;
};
// Never destroyed: a detached thread may still open or close a file while
// the process exits.
std::map<int, fd_info>& s_fd_paths = *new std::map<int, fd_info>;
int s_fault_hits = 0;
// Folders the seam's own calls opened for reading (plat_fs_folder_reads).
std::atomic<long> s_folder_reads{0};

// True (errno set) when the table fails this call on `path`; a crash fault
// ends the process here.
bool fault_path(plat_fs_op op, const char* path) {
  if (!s_faults_on.load(std::memory_order_relaxed) || !path) return false;
  std::lock_guard<std::mutex> g(s_fault_lock);
  for (fault_entry& e : s_faults) {
    if (e.f.op != op || std::strncmp(path, e.f.prefix.c_str(), e.f.prefix.size()) != 0) continue;
    ++e.seen;
    if (e.seen == e.f.nth || (e.f.sticky && e.seen > e.f.nth)) {
      if (e.f.action == plat_fs_action::crash) ::_exit(PLAT_FS_CRASH_STATUS);
      ++s_fault_hits;
      errno = e.f.err;
      return true;
    }
  }
  return false;
}

// The seam's record of a descriptor; false when it has none (a device, a
// descriptor not opened through the seam).
bool fd_record(int fd, fd_info* out) {
  std::lock_guard<std::mutex> g(s_fault_lock);
  auto it = s_fd_paths.find(fd);
  if (it == s_fd_paths.end()) return false;
  *out = it->second;
  return true;
}

bool fault_fd(plat_fs_op op, int fd) {
  if (!s_faults_on.load(std::memory_order_relaxed)) return false;
  fd_info info;
  return fd_record(fd, &info) && fault_path(op, info.path.c_str());
}

// Every file descriptor's board path is kept while it is open, so a fault
// added later still finds the descriptors opened before it, and a write
// knows the partition it fills.
void fault_opened(int fd, const char* path, int flags) {
  if (fd < 0) return;
  std::lock_guard<std::mutex> g(s_fault_lock);
  s_fd_paths[fd] = fd_info{path, (flags & O_APPEND) != 0};
}

void fault_closed(int fd) {
  std::lock_guard<std::mutex> g(s_fault_lock);
  s_fd_paths.erase(fd);
}

// The statfs rule of a simulated partition also governs writes: of n bytes
// written at `pos` (-1: the descriptor's position; an appending descriptor
// writes at the end), only those fit that keep the file's 4 KiB blocks
// within the partition's free ones, as the kernel gives a short write at a
// full disk.  n when the file lies on no simulated partition.
constexpr uint64_t kRoomBlock = 4096;  // the block size the simulated partitions answer

size_t partition_room(int fd, off_t pos, size_t n) {
  const plat_mount_hooks* h = mount_hooks();
  if (!h || !h->statfs || n == 0) return n;
  fd_info info;
  if (!fd_record(fd, &info)) return n;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return n;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (info.append) {
    pos = st.st_size;
  } else if (pos < 0) {
    pos = ::lseek(fd, 0, SEEK_CUR);
    if (pos < 0) return n;
  }
  const uint64_t end = static_cast<uint64_t>(pos) + n;
  // Blocks are only taken when the file grows into a new one.
  if ((end + kRoomBlock - 1) / kRoomBlock <= (size + kRoomBlock - 1) / kRoomBlock) return n;
  struct statfs fs;
  if (h->statfs(info.path.c_str(), &fs) != 0) return n;  // not on a partition, or gone
  const uint64_t bs = fs.f_bsize > 0 ? static_cast<uint64_t>(fs.f_bsize) : kRoomBlock;
  // The new blocks are those the written bytes reach past the file's last
  // one (a write far past the end leaves a hole, as on the board's disks).
  const uint64_t from = static_cast<uint64_t>(pos);
  const uint64_t first_new = std::max(from / bs, (size + bs - 1) / bs), last = (end + bs - 1) / bs;
  if (last <= first_new || last - first_new <= static_cast<uint64_t>(fs.f_bavail)) return n;
  const uint64_t limit = (first_new + static_cast<uint64_t>(fs.f_bavail)) * bs;  // the file may grow to here
  return limit > from ? static_cast<size_t>(std::min<uint64_t>(n, limit - from)) : 0;
}

// A write of n bytes cut to what fits: the bytes to write, or 0 with errno
// ENOSPC when none fits.
size_t write_size(int fd, off_t pos, size_t n) {
  const size_t room = partition_room(fd, pos, n);
  if (room == 0 && n > 0) errno = ENOSPC;
  return room;
}

int dev_result(long rc) {
  if (rc < 0) {
    errno = static_cast<int>(-rc);
    return -1;
  }
  return static_cast<int>(rc);
}
}  // namespace

void plat_set_root(const std::string& root) {
  std::string r = root;
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  if (r == "/") r.clear();
  std::atomic_store(&s_root_value, std::make_shared<const std::string>(std::move(r)));
}

std::string plat_root() { return *root_now(); }

std::string plat_path(const char* board_path) {
  if (!board_path) return std::string();
  const std::shared_ptr<const std::string> root = root_now();
  if (board_path[0] != '/' || root->empty()) return board_path;
  return *root + board_path;
}

int plat_open(const char* path, int flags, mode_t mode) {
  if (path && std::strncmp(path, "/dev/", 5) == 0) {
    int fd = plat_dev_open(path, flags);
    if (fd != -2) return fd;
  }
  if (writes(flags) && read_only(path)) return -1;
  if (fault_path(plat_fs_op::open, path)) return -1;
  const int fd = ::open(plat_path(path).c_str(), flags | O_CLOEXEC, mode);
  fault_opened(fd, path, flags);
  return fd;
}

int plat_close(int fd) {
  int rc = plat_dev_close(fd);
  if (rc != -2) return rc;
  fault_closed(fd);
  return ::close(fd);
}

ssize_t plat_read(int fd, void* buf, size_t n) {
  if (auto f = plat_dev_handle(fd)) return dev_result(f->dev->read(*f, buf, n));
  if (fault_fd(plat_fs_op::read, fd)) return -1;
  return ::read(fd, buf, n);
}

ssize_t plat_write(int fd, const void* buf, size_t n) {
  if (auto f = plat_dev_handle(fd)) return dev_result(f->dev->write(*f, buf, n));
  if (fault_fd(plat_fs_op::write, fd)) return -1;
  const size_t m = write_size(fd, -1, n);
  if (m == 0 && n > 0) return -1;
  return ::write(fd, buf, m);
}

ssize_t plat_pread(int fd, void* buf, size_t n, off_t off) {
  if (auto f = plat_dev_handle(fd)) {
    f->pos = off;
    return dev_result(f->dev->read(*f, buf, n));
  }
  if (fault_fd(plat_fs_op::read, fd)) return -1;
  return ::pread(fd, buf, n, off);
}

ssize_t plat_pwrite(int fd, const void* buf, size_t n, off_t off) {
  if (auto f = plat_dev_handle(fd)) {
    f->pos = off;
    return dev_result(f->dev->write(*f, buf, n));
  }
  if (fault_fd(plat_fs_op::write, fd)) return -1;
  const size_t m = write_size(fd, off, n);
  if (m == 0 && n > 0) return -1;
  return ::pwrite(fd, buf, m, off);
}

off_t plat_lseek(int fd, off_t off, int whence) {
  if (auto f = plat_dev_handle(fd)) {
    off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->pos : f->dev->size(*f);
    if (base + off < 0) {
      errno = EINVAL;
      return -1;
    }
    f->pos = base + off;
    return f->pos;
  }
  return ::lseek(fd, off, whence);
}

int plat_ioctl(int fd, unsigned long req, unsigned long value) {
  if (auto f = plat_dev_handle(fd)) return dev_result(f->dev->ioctl(*f, req, value));
  return ::ioctl(fd, req, value);
}

int plat_ioctl(int fd, unsigned long req, void* arg) {
  if (auto f = plat_dev_handle(fd)) return dev_result(f->dev->ioctl(*f, req, reinterpret_cast<unsigned long>(arg)));
  return ::ioctl(fd, req, arg);
}

int plat_ioctl(int fd, unsigned long req) { return plat_ioctl(fd, req, 0UL); }

int plat_fstat(int fd, struct stat* st) {
  if (auto f = plat_dev_handle(fd)) {
    std::memset(st, 0, sizeof(*st));
    st->st_mode = S_IFCHR | 0666;
    st->st_size = f->dev->size(*f);
    return 0;
  }
  return ::fstat(fd, st);
}

int plat_fsync(int fd) {
  if (plat_dev_handle(fd)) return 0;
  if (fault_fd(plat_fs_op::fsync, fd)) return -1;
  return ::fsync(fd);
}

int plat_ftruncate(int fd, off_t len) {
  if (plat_dev_handle(fd)) {
    errno = EINVAL;
    return -1;
  }
  if (fault_fd(plat_fs_op::ftruncate, fd)) return -1;
  return ::ftruncate(fd, len);
}

void* plat_mmap(void* addr, size_t len, int prot, int flags, int fd, off_t off) {
  if (auto f = plat_dev_handle(fd)) {
    void* p = f->dev->mmap(*f, len, prot, off);
    if (!p) {
      errno = ENODEV;
      return MAP_FAILED;
    }
    return p;
  }
  return ::mmap(addr, len, prot, flags, fd, off);
}

int plat_munmap(void* addr, size_t len) { return ::munmap(addr, len); }

namespace {
// Readiness of the device entries of a poll set (`ctx`: their handles).
int poll_devices(struct pollfd* fds, nfds_t n, void* ctx) {
  auto& devs = *static_cast<std::vector<std::shared_ptr<plat_dev_file>>*>(ctx);
  int ready = 0;
  for (nfds_t i = 0; i < n; ++i)
    if (devs[i]) {
      fds[i].revents = devs[i]->dev->poll(*devs[i], fds[i].events);
      if (fds[i].revents) ++ready;
    }
  return ready;
}
}  // namespace

int plat_poll(struct pollfd* fds, nfds_t n, int timeout_ms) {
  std::vector<std::shared_ptr<plat_dev_file>> devs(n);
  std::vector<int> wait_fds;  // of the devices; empty unless every device has one
  bool any_dev = false, all_wait = true;
  for (nfds_t i = 0; i < n; ++i) {
    devs[i] = plat_dev_handle(fds[i].fd);
    if (!devs[i]) continue;
    any_dev = true;
    const int wait = devs[i]->dev->wait_fd(*devs[i]);
    all_wait = all_wait && wait >= 0;
    wait_fds.push_back(wait);
  }
  if (!all_wait) wait_fds.clear();
  // Time-outs are board time, and the waits go through the clock seam.
  if (!any_dev) return plat_wait_poll(fds, n, timeout_ms);
  if (plat_wait_gate_now()) {
    std::vector<bool> is_dev(n);
    for (nfds_t i = 0; i < n; ++i) is_dev[i] = devs[i] != nullptr;
    return plat_wait_poll_gated(fds, n, timeout_ms, is_dev, poll_devices, &devs, wait_fds);
  }

  // Devices answer readiness without blocking: a mixed set waits on the
  // devices' wait descriptors beside the machine's ones, or, when a device
  // has none, is polled in short slices, until something is ready or the
  // time is up.
  const auto start = std::chrono::steady_clock::now();
  std::vector<struct pollfd> plain;
  for (;;) {
    int ready = 0;
    plain.clear();
    for (nfds_t i = 0; i < n; ++i) {
      fds[i].revents = 0;
      if (devs[i]) {
        fds[i].revents = devs[i]->dev->poll(*devs[i], fds[i].events);
        if (fds[i].revents) ++ready;
      } else {
        plain.push_back(fds[i]);
      }
    }
    for (int fd : wait_fds) plain.push_back(pollfd{fd, POLLIN, 0});
    int wait_ms = 10;
    if (!wait_fds.empty()) {
      // The rest of the time-out, rounded up to whole milliseconds.
      const auto spent =
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
      const int64_t left_us = int64_t(timeout_ms) * 1000 - spent.count();
      wait_ms = timeout_ms < 0 ? -1 : static_cast<int>(std::max<int64_t>(0, (left_us + 999) / 1000));
    }
    if (!plain.empty()) {
      int rc = ::poll(plain.data(), plain.size(), ready ? 0 : wait_ms);
      if (rc < 0 && errno != EINTR) return -1;
      size_t k = 0;
      for (nfds_t i = 0; i < n; ++i)
        if (!devs[i]) {
          fds[i].revents = plain[k++].revents;
          if (fds[i].revents) ++ready;
        }
    } else if (!ready) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ready) return ready;
    if (timeout_ms >= 0 && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(timeout_ms)) return 0;
  }
}

namespace {

// fopen's mode as open flags; false for a mode fopen refuses.
bool open_flags_of(const char* mode, int* flags) {
  if (!mode) return false;
  const bool plus = std::strchr(mode, '+') != nullptr;
  switch (mode[0]) {
    case 'r':
      *flags = plus ? O_RDWR : O_RDONLY;
      break;
    case 'w':
      *flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
      break;
    case 'a':
      *flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      break;
    default:
      return false;
  }
  if (std::strchr(mode, 'x')) *flags |= O_EXCL;
  return true;
}

// A seam stream: its descriptor, and the stream for plat_fileno.
struct stream_cookie {
  int fd;
  FILE* stream;
};
std::mutex s_stream_lock;
std::map<FILE*, int> s_stream_fds;

ssize_t stream_read(void* c, char* buf, size_t n) {
  for (;;) {
    const ssize_t r = plat_read(static_cast<stream_cookie*>(c)->fd, buf, n);
    if (r >= 0 || errno != EINTR) return r;
  }
}

// The bytes written; fewer (the stream's error set, errno kept) when a
// write failed.
ssize_t stream_write(void* c, const char* buf, size_t n) {
  const int fd = static_cast<stream_cookie*>(c)->fd;
  size_t done = 0;
  while (done < n) {
    const ssize_t w = plat_write(fd, buf + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
    done += static_cast<size_t>(w);
  }
  return static_cast<ssize_t>(done);
}

int stream_seek(void* c, off64_t* off, int whence) {
  const off_t r = plat_lseek(static_cast<stream_cookie*>(c)->fd, static_cast<off_t>(*off), whence);
  if (r < 0) return -1;
  *off = r;
  return 0;
}

int stream_close(void* c) {
  stream_cookie* k = static_cast<stream_cookie*>(c);
  {
    std::lock_guard<std::mutex> g(s_stream_lock);
    s_stream_fds.erase(k->stream);
  }
  const int rc = plat_close(k->fd);
  delete k;
  return rc;
}

}  // namespace

FILE* plat_fdopen(int fd, const char* mode) {
  int flags = 0;
  if (fd < 0 || !open_flags_of(mode, &flags)) {
    errno = EINVAL;
    return nullptr;
  }
  stream_cookie* k = new stream_cookie{fd, nullptr};
  const cookie_io_functions_t io = {stream_read, stream_write, stream_seek, stream_close};
  // The stream's own mode without 'x' and 'e': the descriptor has them.
  const char own[3] = {mode[0], std::strchr(mode, '+') ? '+' : '\0', 0};
  FILE* f = ::fopencookie(k, own, io);
  if (!f) {
    delete k;
    return nullptr;
  }
  k->stream = f;
  std::lock_guard<std::mutex> g(s_stream_lock);
  s_stream_fds[f] = fd;
  return f;
}

int plat_fileno(FILE* f) {
  std::lock_guard<std::mutex> g(s_stream_lock);
  auto it = s_stream_fds.find(f);
  return it == s_stream_fds.end() ? -1 : it->second;
}

FILE* plat_fopen(const char* path, const char* mode) {
  int flags = 0;
  if (!open_flags_of(mode, &flags)) {
    errno = EINVAL;
    return nullptr;
  }
  const int fd = plat_open(path, flags, 0666);
  if (fd < 0) return nullptr;
  FILE* f = plat_fdopen(fd, mode);
  if (!f) {
    const int e = errno;
    plat_close(fd);
    errno = e;
  }
  return f;
}

int plat_access(const char* path, int mode) {
  if (path && std::strncmp(path, "/dev/", 5) == 0 && plat_dev_find(path)) return 0;
  return ::access(plat_path(path).c_str(), mode);
}

int plat_stat(const char* path, struct stat* st) {
  if (path && std::strncmp(path, "/dev/", 5) == 0 && plat_dev_find(path)) {
    std::memset(st, 0, sizeof(*st));
    st->st_mode = S_IFCHR | 0666;
    return 0;
  }
  return ::stat(plat_path(path).c_str(), st);
}

int plat_lstat(const char* path, struct stat* st) { return ::lstat(plat_path(path).c_str(), st); }
int plat_unlink(const char* path) {
  if (read_only(path) || fault_path(plat_fs_op::unlink, path)) return -1;
  return ::unlink(plat_path(path).c_str());
}
int plat_rmdir(const char* path) { return read_only(path) ? -1 : ::rmdir(plat_path(path).c_str()); }
int plat_mkdir(const char* path, mode_t mode) {
  if (read_only(path) || fault_path(plat_fs_op::mkdir, path)) return -1;
  return ::mkdir(plat_path(path).c_str(), mode);
}
int plat_rename(const char* from, const char* to) {
  if (read_only(from) || read_only(to) || fault_path(plat_fs_op::rename, from)) return -1;
  return ::rename(plat_path(from).c_str(), plat_path(to).c_str());
}
int plat_symlink(const char* target, const char* linkpath) {
  return read_only(linkpath) ? -1 : ::symlink(target, plat_path(linkpath).c_str());
}
int plat_truncate(const char* path, off_t len) {
  if (read_only(path) || fault_path(plat_fs_op::ftruncate, path)) return -1;
  return ::truncate(plat_path(path).c_str(), len);
}
int plat_chmod(const char* path, mode_t mode) { return read_only(path) ? -1 : ::chmod(plat_path(path).c_str(), mode); }
DIR* plat_opendir(const char* path) {
  if (fault_path(plat_fs_op::opendir, path)) return nullptr;
  s_folder_reads.fetch_add(1, std::memory_order_relaxed);
  return ::opendir(plat_path(path).c_str());
}
int plat_statfs(const char* path, struct statfs* st) {
  if (const plat_mount_hooks* h = mount_hooks()) {
    int rc = h->statfs(path, st);
    if (rc != 1) return rc;
  }
  return ::statfs(plat_path(path).c_str(), st);
}

int plat_statvfs(const char* path, struct statvfs* st) {
  if (const plat_mount_hooks* h = mount_hooks()) {
    struct statfs fs;
    int rc = h->statfs(path, &fs);
    if (rc < 0) return rc;
    if (rc == 0) {
      std::memset(st, 0, sizeof(*st));
      st->f_bsize = static_cast<unsigned long>(fs.f_bsize);
      st->f_frsize = static_cast<unsigned long>(fs.f_frsize ? fs.f_frsize : fs.f_bsize);
      st->f_blocks = fs.f_blocks;
      st->f_bfree = fs.f_bfree;
      st->f_bavail = fs.f_bavail;
      st->f_files = fs.f_files;
      st->f_ffree = fs.f_ffree;
      st->f_favail = fs.f_ffree;
      st->f_flag = static_cast<unsigned long>(fs.f_flags);
      st->f_namemax = static_cast<unsigned long>(fs.f_namelen);
      return 0;
    }
  }
  return ::statvfs(plat_path(path).c_str(), st);
}

int plat_umount(const char* target) {
  if (!target) {
    errno = EFAULT;
    return -1;
  }
  if (rooted()) {
    if (const plat_mount_hooks* h = mount_hooks()) return h->umount(target);
    errno = EINVAL;  // nothing is mounted in a sandbox without the simulated board's table
    return -1;
  }
  return ::umount2(target, 0);
}

void plat_sync() {
  if (!rooted()) ::sync();
}

void plat_set_mount_hooks(const plat_mount_hooks* hooks) { s_mount_hooks.store(hooks); }

int plat_mknod(const char* path, mode_t mode, dev_t dev) {
  if (!plat_root().empty()) {
    if (path && std::strncmp(path, "/dev/", 5) == 0 && plat_dev_find(path)) return 0;
    errno = EPERM;
    return -1;
  }
  return ::mknod(path, mode, dev);
}

int plat_mkdirs(const char* path, mode_t mode) {
  if (read_only(path) || fault_path(plat_fs_op::mkdir, path)) return -1;
  std::string p = plat_path(path);
  if (p.empty()) {
    errno = ENOENT;
    return -1;
  }
  for (size_t i = 1; i <= p.size(); ++i) {
    if (i == p.size() || p[i] == '/') {
      std::string part = p.substr(0, i);
      if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return -1;
    }
  }
  struct stat st;
  if (::stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return -1;
  }
  return 0;
}

namespace {
int copy_host(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return -1;
  struct stat st;
  if (::fstat(in, &st) != 0) {
    ::close(in);
    return -1;
  }
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) {
    int e = errno;
    ::close(in);
    errno = e;
    return -1;
  }
  char buf[65536];
  int rc = 0;
  for (;;) {
    ssize_t r = ::read(in, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      rc = r < 0 ? -1 : 0;
      break;
    }
    for (ssize_t done = 0; done < r;) {
      ssize_t w = ::write(out, buf + done, static_cast<size_t>(r - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        rc = -1;
        break;
      }
      done += w;
    }
    if (rc) break;
  }
  int e = errno;
  ::close(in);
  if (::close(out) != 0) rc = -1;
  errno = e;
  return rc;
}

int remove_host(const std::string& p) {
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return errno == ENOENT ? 0 : -1;
  if (S_ISDIR(st.st_mode)) {
    s_folder_reads.fetch_add(1, std::memory_order_relaxed);
    plat_dir d(::opendir(p.c_str()));
    if (!d) return -1;
    int rc = 0;
    while (struct dirent* e = ::readdir(d.get())) {
      if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
      if (remove_host(p + "/" + e->d_name) != 0) rc = -1;
    }
    d.reset();
    if (::rmdir(p.c_str()) != 0) rc = -1;
    return rc;
  }
  return ::unlink(p.c_str());
}
}  // namespace

int plat_copy_file(const char* from, const char* to) {
  return read_only(to) ? -1 : copy_host(plat_path(from), plat_path(to));
}

int plat_remove_all(const char* path) { return read_only(path) ? -1 : remove_host(plat_path(path)); }

int plat_touch(const char* path, mode_t mode) {
  if (read_only(path)) return -1;
  int fd = ::open(plat_path(path).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  // "Now" is the clock seam's time, so a file's age reads right against
  // plat_time() under a fake clock or a time change kept as an offset.
  struct timeval now;
  plat_gettimeofday(&now);
  struct timespec ts[2];
  ts[0].tv_sec = now.tv_sec;
  ts[0].tv_nsec = static_cast<long>(now.tv_usec) * 1000;
  ts[1] = ts[0];
  ::futimens(fd, ts);
  return ::close(fd);
}

int plat_move(const char* from, const char* to) {
  if (read_only(from) || read_only(to) || fault_path(plat_fs_op::rename, from)) return -1;
  std::string f = plat_path(from), t = plat_path(to);
  if (::rename(f.c_str(), t.c_str()) == 0) return 0;
  if (errno != EXDEV) return -1;
  if (copy_host(f, t) != 0) return -1;
  return ::unlink(f.c_str());
}

bool plat_exists(const char* path) { return plat_access(path, F_OK) == 0; }

int plat_sync_folder_of(const char* path) {
  std::string dir(path ? path : "");
  size_t slash = dir.rfind('/');
  if (slash == std::string::npos) return 0;
  dir.erase(slash == 0 ? 1 : slash);
  int fd = plat_open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return -1;
  int rc = plat_fsync(fd);
  plat_close(fd);
  return rc;
}

int plat_replace_file(const char* path, const char* aside, mode_t mode, const std::function<int(FILE*)>& fill) {
  if (!path || !fill) {
    errno = EINVAL;
    return -1;
  }
  const std::string tmp = aside ? std::string(aside) : std::string(path) + ".tmp";
  // An aside file left by a save that was cut short is simply replaced; it
  // is created anew so that it gets `mode`, not the mode of the old one.
  plat_unlink(tmp.c_str());
  plat_fd fd(plat_open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode));
  if (!fd.ok()) return -1;
  plat_scope_exit remove_aside([&tmp] {
    const int e = errno;
    plat_unlink(tmp.c_str());
    errno = e;
  });
  plat_file f(plat_fdopen(fd.get(), "w"));
  if (!f) return -1;
  fd.release();  // the stream closes it
  bool ok = fill(f.get()) == 0;
  ok = std::fflush(f.get()) == 0 && !std::ferror(f.get()) && ok;
  ok = ok && plat_fsync(plat_fileno(f.get())) == 0;
  ok = f.close() == 0 && ok;
  if (!ok || plat_rename(tmp.c_str(), path) != 0) return -1;
  remove_aside.dismiss();
  // The new file is in place; -1 when its folder entry may not survive a
  // power cut.
  return plat_sync_folder_of(path);
}

void plat_fs_add_fault(const plat_fs_fault& f) {
  std::lock_guard<std::mutex> g(s_fault_lock);
  s_faults.push_back({f, 0});
  s_faults_on.store(true);
}

void plat_fs_clear_faults() {
  std::lock_guard<std::mutex> g(s_fault_lock);
  s_faults.clear();
  s_fault_hits = 0;
  s_faults_on.store(false);
}

int plat_fs_fault_hits() {
  std::lock_guard<std::mutex> g(s_fault_lock);
  return s_fault_hits;
}

long plat_fs_folder_reads() {
  const plat_mount_hooks* h = s_mount_hooks.load();
  return s_folder_reads.load() + (h && h->folder_reads ? h->folder_reads() : 0);
}
