/*
 * Keeps the process-wide network policy and passes the recorder's datagram sends, binds and raw
 * ICMP traffic through it. The policy lives in two atomics that plat_net_set_policy writes and the
 * checks read, so a send made after a policy change sees the new values. plat_sendto refuses a
 * destination with EACCES before the kernel sees it, and plat_bind hands refused-address errors to
 * an optional explainer. The plat_icmp_* calls forward to whichever ops table is installed; the
 * kernel's raw-socket table sends through plat_sendto and waits for receives through
 * plat_wait_poll.
 */
#include "plat_net.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "plat_wait.h"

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

namespace {
std::atomic<plat_bind_explainer> s_bind_explainer{nullptr};
}  // namespace

int plat_bind(int fd, const struct sockaddr_in* addr) {
  if (::bind(fd, reinterpret_cast<const struct sockaddr*>(addr), sizeof *addr) == 0) return 0;
  // errno is saved before the explainer runs, since it may print and change errno, and is restored
  // so the caller sees bind's own error.
  const int err = errno;
  if (err == EACCES || err == EADDRINUSE) {
    if (const plat_bind_explainer explain = s_bind_explainer.load()) explain(ntohs(addr->sin_port), err);
  }
  errno = err;
  return -1;
}

void plat_net_set_bind_explainer(plat_bind_explainer fn) { s_bind_explainer.store(fn); }

// ---- raw ICMP ----------------------------------------------------------------

namespace {
std::atomic<const plat_icmp_ops*> s_icmp{nullptr};

constexpr unsigned kMsPerS = 1000;
constexpr unsigned kUsPerMs = 1000;

int raw_open() { return ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP); }

// The time-out is the socket's own SO_RCVTIMEO; the receive waits for it
// through the clock seam and then takes the datagram without blocking.
int raw_set_recv_timeout(int fd, unsigned ms) {
  // Example: 2500 ms becomes {2 s, 500000 us}.
  struct timeval tv = {static_cast<time_t>(ms / kMsPerS), static_cast<suseconds_t>(ms % kMsPerS * kUsPerMs)};
  return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 ? 0 : -1;
}

ssize_t raw_send(int fd, const void* buf, size_t len, uint32_t dest) {
  struct sockaddr_in to;
  std::memset(&to, 0, sizeof to);
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = dest;
  return plat_sendto(fd, buf, len, 0, &to);
}

ssize_t raw_recv(int fd, void* buf, size_t max, uint32_t* source) {
  struct timeval tv = {0, 0};
  socklen_t tl = sizeof tv;
  if (::getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, &tl) != 0) return -1;
  // The time-out is read back from the socket and turned into milliseconds: {2, 500000} gives
  // 2500. Zero, whether never set or set to 0, becomes -1 so the poll waits for ever.
  const long long ms = static_cast<long long>(tv.tv_sec) * kMsPerS + tv.tv_usec / kUsPerMs;
  struct pollfd p = {fd, POLLIN, 0};
  const int n = plat_wait_poll(&p, 1, ms > 0 ? static_cast<int>(ms) : -1);
  if (n < 0) return -1;
  // A poll that timed out reports EAGAIN, as a blocking recvfrom under SO_RCVTIMEO would.
  if (n == 0) {
    errno = EAGAIN;
    return -1;
  }
  struct sockaddr_in from;
  socklen_t fl = sizeof from;
  std::memset(&from, 0, sizeof from);
  // MSG_DONTWAIT because the wait already happened in board time through plat_wait_poll. The
  // source is written only when a datagram arrived.
  const ssize_t got = ::recvfrom(fd, buf, max, MSG_DONTWAIT, reinterpret_cast<struct sockaddr*>(&from), &fl);
  if (got >= 0 && source) *source = from.sin_addr.s_addr;
  return got;
}

void raw_close(int fd) { ::close(fd); }

// The order must match the fields of plat_icmp_ops: open, set_recv_timeout, send, recv, close.
const plat_icmp_ops kRawOps = {raw_open, raw_set_recv_timeout, raw_send, raw_recv, raw_close};
}  // namespace

void plat_net_set_icmp(const plat_icmp_ops* ops) { s_icmp.store(ops); }

const plat_icmp_ops* plat_icmp_raw_ops() { return &kRawOps; }

int plat_icmp_open() {
  const plat_icmp_ops* ops = s_icmp.load();
  // Each call loads the installed table anew. A negative handle, such as a failed open's -1, is
  // rejected by the calls below: EBADF for send and receive, -1 for the time-out, nothing for
  // close.
  if (!ops) {
    errno = ENETDOWN;
    return -1;
  }
  return ops->open();
}

int plat_icmp_set_recv_timeout(int h, unsigned ms) {
  const plat_icmp_ops* ops = s_icmp.load();
  return ops && h >= 0 ? ops->set_recv_timeout(h, ms) : -1;
}

ssize_t plat_icmp_send(int h, const void* buf, size_t len, uint32_t dest) {
  const plat_icmp_ops* ops = s_icmp.load();
  if (!ops || h < 0 || !buf) {
    errno = EBADF;
    return -1;
  }
  return ops->send(h, buf, len, dest);
}

ssize_t plat_icmp_recv(int h, void* buf, size_t max, uint32_t* source) {
  const plat_icmp_ops* ops = s_icmp.load();
  if (!ops || h < 0 || !buf) {
    errno = EBADF;
    return -1;
  }
  return ops->recv(h, buf, max, source);
}

void plat_icmp_close(int h) {
  const plat_icmp_ops* ops = s_icmp.load();
  if (ops && h >= 0) ops->close(h);
}
