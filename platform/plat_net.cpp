#include "plat_net.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace {
std::atomic<uint32_t> s_bind_addr{INADDR_LOOPBACK};
std::atomic<bool> s_loopback_only{true};
}  // namespace

void plat_net_set_policy(const plat_net_policy& p) {
  s_bind_addr = p.bind_addr;
  s_loopback_only = p.loopback_only;
}

plat_net_policy plat_net_get_policy() { return {s_bind_addr.load(), s_loopback_only.load()}; }

uint32_t plat_net_bind_addr() { return s_bind_addr; }

int plat_net_check_dest(const struct sockaddr_in* dest) {
  if (!dest) return -1;
  const uint32_t addr = ntohl(dest->sin_addr.s_addr);
  if (!s_loopback_only || (addr >> 24) == 127) return 0;
  std::fprintf(stderr, "plat_net: datagram to %u.%u.%u.%u:%u refused (nothing leaves this machine)\n", addr >> 24,
               addr >> 16 & 0xFF, addr >> 8 & 0xFF, addr & 0xFF, ntohs(dest->sin_port));
  return -1;
}

ssize_t plat_sendto(int fd, const void* buf, size_t len, int flags, const struct sockaddr_in* dest) {
  if (plat_net_check_dest(dest) != 0) {
    errno = EACCES;
    return -1;
  }
  return ::sendto(fd, buf, len, flags, reinterpret_cast<const struct sockaddr*>(dest), sizeof *dest);
}
