// Device table: every "/dev/..." node the firmware opens is looked up here
// first.  On the board the table is empty and the real node is opened; on the
// host the simulated board registers its devices (micom, codec, clock, ...)
// under their board paths.
//
// Device methods follow the kernel's conventions: they return a count or 0 on
// success and a negative errno on failure; the plat_* calls turn that into -1
// with errno set.  An ioctl argument is either a pointer into the caller's
// memory or a plain value, as the request defines.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

class plat_device;

// One open handle of a device.
struct plat_dev_file {
  std::shared_ptr<plat_device> owner;  // keeps the device alive while open
  plat_device* dev = nullptr;
  std::string path;      // board path it was opened by
  int flags = 0;         // open flags
  unsigned minor = 0;    // minor number given at registration
  off_t pos = 0;         // file position for devices that seek
  void* priv = nullptr;  // per-handle state of the device
};

class plat_device {
 public:
  virtual ~plat_device() = default;
  // The defaults of a device that does not implement a call (parameters are
  // named for the overriding devices).
  virtual int open(plat_dev_file& /*f*/) { return 0; }
  virtual int release(plat_dev_file& /*f*/) { return 0; }
  virtual ssize_t read(plat_dev_file& /*f*/, void* /*buf*/, size_t /*n*/) { return -22; }
  virtual ssize_t write(plat_dev_file& /*f*/, const void* /*buf*/, size_t /*n*/) { return -22; }
  virtual int ioctl(plat_dev_file& /*f*/, unsigned long /*req*/, unsigned long /*arg*/) { return -25; }
  // Readiness now, as poll() revents for the asked events; never blocks.
  virtual short poll(plat_dev_file& /*f*/, short events) { return events; }
  // A machine descriptor that is readable (POLLIN) while poll() may answer
  // something, and only then, so that a poll of the device sleeps on it
  // instead of asking poll() every few milliseconds.  Owned by the device;
  // -1 when it has none.
  virtual int wait_fd(plat_dev_file& /*f*/) { return -1; }
  virtual void* mmap(plat_dev_file& /*f*/, size_t /*len*/, int /*prot*/, off_t /*off*/) { return nullptr; }
  virtual int munmap(void* /*addr*/, size_t /*len*/) { return -22; }
  virtual off_t size(plat_dev_file& /*f*/) { return 0; }  // for lseek(SEEK_END) and fstat
  // Wakes every blocked caller so a test can shut the device down.
  virtual void shutdown() {}
};

// Registers a device under a board path ("/dev/micom").  Replaces an earlier
// registration of the same path.
void plat_dev_register(const std::string& path, std::shared_ptr<plat_device> dev, unsigned minor = 0);
void plat_dev_unregister(const std::string& path);
// Shuts down and forgets every device (test tear-down).
void plat_dev_clear();
std::shared_ptr<plat_device> plat_dev_find(const std::string& path, unsigned* minor = nullptr);

// Descriptor plumbing used by plat_fs.cpp.
[[nodiscard]] int plat_dev_open(const char* path, int flags);  // -2 when no such device
std::shared_ptr<plat_dev_file> plat_dev_handle(int fd);        // null for a plain descriptor
int plat_dev_close(int fd);                                    // -2 for a plain descriptor
