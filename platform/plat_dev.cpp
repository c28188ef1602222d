/*
 * Keeps the simulated devices by board path and the open handles by descriptor number, one mutex
 * guarding both maps. plat_dev_open finds the device, builds a plat_dev_file and calls the
 * device's open. It then reserves a real descriptor by opening /dev/null, so the number cannot
 * clash with plain files. plat_dev_handle maps a descriptor back to its handle, and plat_dev_close
 * releases the handle and closes the reserved descriptor. A per-descriptor atomic flag lets plain
 * descriptors skip the lock.
 */
#include "plat_dev.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>

namespace {

// Only descriptors 0 to 65535 can be device handles; a higher one makes the open fail with EMFILE.
constexpr int kMaxFd = 65536;

struct dev_entry {
  std::shared_ptr<plat_device> dev;
  unsigned minor = 0;
};

std::mutex s_lock;
std::map<std::string, dev_entry>& devices() {
  static std::map<std::string, dev_entry> m;
  return m;
}
std::map<int, std::shared_ptr<plat_dev_file>>& handles() {
  static std::map<int, std::shared_ptr<plat_dev_file>> m;
  return m;
}
// Fast test so plain descriptors never take the lock.
std::atomic<unsigned char> s_is_dev[kMaxFd];

}  // namespace

void plat_dev_register(const std::string& path, std::shared_ptr<plat_device> dev, unsigned minor) {
  std::lock_guard<std::mutex> g(s_lock);
  devices()[path] = dev_entry{std::move(dev), minor};
}

void plat_dev_unregister(const std::string& path) {
  std::shared_ptr<plat_device> old;
  {
    std::lock_guard<std::mutex> g(s_lock);
    auto it = devices().find(path);
    if (it == devices().end()) return;
    old = it->second.dev;
    devices().erase(it);
  }
  // shutdown runs after the lock is dropped. Handles already open keep the device alive through
  // their owner pointer.
  if (old) old->shutdown();
}

void plat_dev_clear() {
  std::map<std::string, dev_entry> old;
  std::map<int, std::shared_ptr<plat_dev_file>> open_files;
  {
    std::lock_guard<std::mutex> g(s_lock);
    old.swap(devices());
    open_files.swap(handles());
    // Flags are cleared while still locked, so no descriptor is taken for a device once the maps
    // are empty.
    for (auto& h : open_files) s_is_dev[h.first].store(0);
  }
  for (auto& d : old)
    if (d.second.dev) d.second.dev->shutdown();
  for (auto& h : open_files) {
    h.second->dev->release(*h.second);
    ::close(h.first);
  }
}

std::shared_ptr<plat_device> plat_dev_find(const std::string& path, unsigned* minor) {
  std::lock_guard<std::mutex> g(s_lock);
  auto it = devices().find(path);
  if (it == devices().end()) return nullptr;
  if (minor) *minor = it->second.minor;
  return it->second.dev;
}

int plat_dev_open(const char* path, int flags) {
  unsigned minor = 0;
  auto dev = plat_dev_find(path, &minor);
  // -2 tells the caller no device is registered, so it can open the real path; -1 means a device
  // failure with errno set.
  if (!dev) return -2;
  auto f = std::make_shared<plat_dev_file>();
  f->owner = dev;
  f->dev = dev.get();
  f->path = path;
  f->flags = flags;
  f->minor = minor;
  int rc = dev->open(*f);
  if (rc < 0) {
    // The device's negative errno becomes errno, e.g. -22 gives EINVAL.
    errno = -rc;
    return -1;
  }
  // A real descriptor number reserves the handle's slot, so device handles
  // and plain files never share a number.
  int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd < 0 || fd >= kMaxFd) {
    int e = fd < 0 ? errno : EMFILE;
    if (fd >= 0) ::close(fd);
    // The device's open already succeeded, so the handle is released before failing.
    dev->release(*f);
    errno = e;
    return -1;
  }
  {
    std::lock_guard<std::mutex> g(s_lock);
    handles()[fd] = f;
    s_is_dev[fd].store(1);
  }
  return fd;
}

std::shared_ptr<plat_dev_file> plat_dev_handle(int fd) {
  // Unlocked flag check first; the map, read under the lock, has the final word.
  if (fd < 0 || fd >= kMaxFd || !s_is_dev[fd].load()) return nullptr;
  std::lock_guard<std::mutex> g(s_lock);
  auto it = handles().find(fd);
  return it == handles().end() ? nullptr : it->second;
}

int plat_dev_close(int fd) {
  std::shared_ptr<plat_dev_file> f;
  {
    if (fd < 0 || fd >= kMaxFd || !s_is_dev[fd].load()) return -2;
    std::lock_guard<std::mutex> g(s_lock);
    auto it = handles().find(fd);
    if (it == handles().end()) return -2;
    f = it->second;
    handles().erase(it);
    // The flag is cleared before the close, so once the system reuses the number for a plain file
    // it is not taken for a device.
    s_is_dev[fd].store(0);
  }
  f->dev->release(*f);
  return ::close(fd);
}
