// File seam: every file the firmware touches is named by its board path
// ("/mnt/hda1/etc/sysconf.dat", "/root/first_hdd", "/dev/micom").  On the
// board the root is empty and the paths are used as they are; on the host the
// simulated board sets a sandbox root and absolute paths are mapped under it
// here, at the call, so every string and record keeps its board form.
//
// Descriptors returned by plat_open() are real descriptors of this process.
// A path that names a device registered in the device table (plat_dev.h)
// opens that device instead; the fd-level calls below route such descriptors
// to the device, and everything else to the C library.
#pragma once

#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

// Sandbox root ("" on the board).  Safe to set while other threads map paths.
void plat_set_root(const std::string& root);
std::string plat_root();

// Host path of a board path: absolute paths get the root in front, relative
// paths are returned unchanged.
std::string plat_path(const char* board_path);
inline std::string plat_path(const std::string& board_path) { return plat_path(board_path.c_str()); }

// Descriptor calls.  Return what the C library call returns (-1 and errno on
// failure).
[[nodiscard]] int plat_open(const char* path, int flags, mode_t mode = 0);
int plat_close(int fd);
[[nodiscard]] ssize_t plat_read(int fd, void* buf, size_t n);
[[nodiscard]] ssize_t plat_write(int fd, const void* buf, size_t n);
[[nodiscard]] ssize_t plat_pread(int fd, void* buf, size_t n, off_t off);
[[nodiscard]] ssize_t plat_pwrite(int fd, const void* buf, size_t n, off_t off);
[[nodiscard]] off_t plat_lseek(int fd, off_t off, int whence);
[[nodiscard]] int plat_ioctl(int fd, unsigned long req);
[[nodiscard]] int plat_ioctl(int fd, unsigned long req, void* arg);
[[nodiscard]] int plat_ioctl(int fd, unsigned long req, unsigned long value);
[[nodiscard]] int plat_fstat(int fd, struct stat* st);
[[nodiscard]] int plat_fsync(int fd);
[[nodiscard]] int plat_ftruncate(int fd, off_t len);
[[nodiscard]] void* plat_mmap(void* addr, size_t len, int prot, int flags, int fd, off_t off);
int plat_munmap(void* addr, size_t len);
// poll() over any mix of file and device descriptors.
[[nodiscard]] int plat_poll(struct pollfd* fds, nfds_t n, int timeout_ms);

// Path calls.
//
// Streams: plat_fopen opens the file through the seam (fopen's modes; "e"
// and "b" change nothing) and its stream reads, writes and seeks through
// plat_read, plat_write and plat_lseek, so a failing write (a full disk, the
// test fault table) fails the stream's write as it fails a descriptor's.
// plat_fdopen makes such a stream of a descriptor of plat_open, which the
// stream then owns.  plat_fileno answers the descriptor of such a stream
// (-1 for any other stream), for plat_fsync and plat_fstat.
[[nodiscard]] FILE* plat_fopen(const char* path, const char* mode);
[[nodiscard]] FILE* plat_fdopen(int fd, const char* mode);
int plat_fileno(FILE* f);
int plat_access(const char* path, int mode);
[[nodiscard]] int plat_stat(const char* path, struct stat* st);
[[nodiscard]] int plat_lstat(const char* path, struct stat* st);
int plat_unlink(const char* path);
int plat_rmdir(const char* path);
int plat_mkdir(const char* path, mode_t mode);
[[nodiscard]] int plat_rename(const char* from, const char* to);
int plat_symlink(const char* target, const char* linkpath);  // target is kept as given
int plat_truncate(const char* path, off_t len);
int plat_chmod(const char* path, mode_t mode);
[[nodiscard]] DIR* plat_opendir(const char* path);
// Free space of the file system holding `path`.  On the host a path on a
// partition mounted on the simulated board is answered from that partition
// (see plat_mount_hooks), any other from the host's own file system.
[[nodiscard]] int plat_statfs(const char* path, struct statfs* st);
[[nodiscard]] int plat_statvfs(const char* path, struct statvfs* st);
// umount(2) of a mount point, without force or lazy flags.  0, or -1 with errno
// (EINVAL not mounted, EBUSY in use).
int plat_umount(const char* target);
// sync(2): flush every file system.  A no-op in a sandbox, whose images are
// ordinary files of the host.
void plat_sync();
// Device nodes: on the host a node is "present" when the device table holds
// it, and creating one is a no-op.
int plat_mknod(const char* path, mode_t mode, dev_t dev);

// Library forms of the small shell jobs the firmware runs on files
// ("mkdir -p", "cp -f", "rm -rf", "touch", "mv").  0 or -1.
int plat_mkdirs(const char* path, mode_t mode);
[[nodiscard]] int plat_copy_file(const char* from, const char* to);
int plat_remove_all(const char* path);
// plat_touch creates the file when missing and sets its access and
// modification times to the clock seam's current time.
int plat_touch(const char* path, mode_t mode = 0644);
[[nodiscard]] int plat_move(const char* from, const char* to);  // rename, or copy + remove across file systems
[[nodiscard]] bool plat_exists(const char* path);

// Flushes the folder that holds `path`, so a rename into it survives a power
// cut.  0 or -1.
[[nodiscard]] int plat_sync_folder_of(const char* path);

// Replaces a file whole or not at all: `fill` writes the new content to a
// stream on the aside file `aside` (null: `path` + ".tmp"), created anew with
// `mode` (one left by a save cut short is replaced), and returns 0 or -1;
// then the stream is flushed, synced and closed, renamed over `path`, and
// the folder synced.  The aside file is removed on every failure before the
// rename.  0; -1 when anything failed (the old file unchanged unless the
// rename was made and only the folder sync failed).
[[nodiscard]] int plat_replace_file(const char* path, const char* aside, mode_t mode,
                                    const std::function<int(FILE*)>& fill);

// Mounted file systems of the simulated board.  The host cannot mount the
// board's file systems, so the simulated board keeps its own mount table and
// installs these hooks; they are asked only while a sandbox root is set.
struct plat_mount_hooks {
  // umount(2) of a board path: 0, or -1 with errno.
  int (*umount)(const char* target);
  // statfs of a board path: 0 filled, -1 with errno, 1 when the path lies on
  // no partition of the table (the host's file system answers).
  int (*statfs)(const char* path, struct statfs* st);
  // 1 when a board path lies on a file system mounted read-only (a disc):
  // the path calls that would change it fail with EROFS.  0 otherwise.
  int (*read_only)(const char* path);
  // Folders the hooks have read so far (to count what the partitions'
  // files take), for the seam's testing side.
  long (*folder_reads)();
};
// Installs the hooks (null removes them).  The table must outlive its use.
void plat_set_mount_hooks(const plat_mount_hooks* hooks);

// Closes a descriptor of the seam (plat_open) at the end of its scope.  It
// can be moved (the new owner closes it), not copied.
class plat_fd {
 public:
  explicit plat_fd(int fd = -1) : fd_(fd) {}
  ~plat_fd() { reset(); }
  plat_fd(const plat_fd&) = delete;
  plat_fd& operator=(const plat_fd&) = delete;
  plat_fd(plat_fd&& o) noexcept : fd_(o.release()) {}
  plat_fd& operator=(plat_fd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor held (if any) and holds `fd` instead.
  void reset(int fd = -1) {
    if (fd_ >= 0) plat_close(fd_);
    fd_ = fd;
  }
  // Closes the descriptor now: plat_close's result (0 when none was held).
  int close() {
    const int fd = release();
    return fd >= 0 ? plat_close(fd) : 0;
  }

 private:
  int fd_;
};

// Closes a stream of the seam (plat_fopen) at the end of its scope;
// movable like plat_fd.
class plat_file {
 public:
  explicit plat_file(FILE* f = nullptr) : f_(f) {}
  ~plat_file() { reset(); }
  plat_file(const plat_file&) = delete;
  plat_file& operator=(const plat_file&) = delete;
  plat_file(plat_file&& o) noexcept : f_(o.release()) {}
  plat_file& operator=(plat_file&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  FILE* get() const { return f_; }
  bool ok() const { return f_ != nullptr; }
  explicit operator bool() const { return ok(); }
  FILE* release() {
    FILE* f = f_;
    f_ = nullptr;
    return f;
  }
  void reset(FILE* f = nullptr) {
    if (f_) std::fclose(f_);
    f_ = f;
  }
  // Closes the stream now: 0, or -1 when fclose failed (a write that was
  // buffered did not reach the file).
  int close() {
    FILE* f = release();
    return f && std::fclose(f) != 0 ? -1 : 0;
  }

 private:
  FILE* f_;
};

// Closes a folder stream of the seam (plat_opendir) at the end of its scope;
// movable like plat_fd.
class plat_dir {
 public:
  explicit plat_dir(DIR* d = nullptr) : d_(d) {}
  ~plat_dir() { reset(); }
  plat_dir(const plat_dir&) = delete;
  plat_dir& operator=(const plat_dir&) = delete;
  plat_dir(plat_dir&& o) noexcept : d_(o.release()) {}
  plat_dir& operator=(plat_dir&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  DIR* get() const { return d_; }
  bool ok() const { return d_ != nullptr; }
  explicit operator bool() const { return ok(); }
  DIR* release() {
    DIR* d = d_;
    d_ = nullptr;
    return d;
  }
  void reset(DIR* d = nullptr) {
    if (d_) ::closedir(d_);
    d_ = d;
  }

 private:
  DIR* d_;
};

// Runs a function at the end of its scope unless dismissed:
//   plat_scope_exit undo([&] { plat_unlink(tmp); });  ...  undo.dismiss();
template <typename F>
class plat_scope_exit {
 public:
  explicit plat_scope_exit(F fn) : fn_(std::move(fn)) {}
  ~plat_scope_exit() {
    if (armed_) fn_();
  }
  plat_scope_exit(const plat_scope_exit&) = delete;
  plat_scope_exit& operator=(const plat_scope_exit&) = delete;
  void dismiss() { armed_ = false; }

 private:
  F fn_;
  bool armed_ = true;
};
