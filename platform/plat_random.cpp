/*
 * Reads random bytes through a replaceable function pointer, /dev/urandom by default:
 * plat_random_bytes calls the installed source, plat_random_u31 masks four of its bytes to 31
 * bits, and null restores the kernel reader.
 */
#include "plat_random.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "plat_random_testing.h"

namespace {
constexpr const char* kSource = "/dev/urandom";

int kernel_source(void* buf, size_t n) {
  const int fd = ::open(kSource, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  uint8_t* p = static_cast<uint8_t*>(buf);
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, p + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    // End of file or a failed read leaves the loop early; the short count then turns into -1.
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  return got == n ? 0 : -1;
}

std::atomic<int (*)(void*, size_t)> s_source{kernel_source};
}  // namespace

int plat_random_bytes(void* buf, size_t n) { return s_source.load()(buf, n); }

int32_t plat_random_u31() {
  uint32_t v = 0;
  if (plat_random_bytes(&v, sizeof v) != 0) return -1;
  return static_cast<int32_t>(v & 0x7FFFFFFFu);
}

void plat_random_set_source(int (*source)(void* buf, size_t n)) { s_source = source ? source : kernel_source; }
