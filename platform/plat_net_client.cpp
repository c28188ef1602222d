/*
 * Looks up host names and opens outgoing TCP connections for the recorder, each through a hook
 * that the board, the simulated board or a test installs. Three atomics hold the name service, a
 * connection observer and a test connector; plat_resolve_ipv4 calls the name service and keeps its
 * failure reason in a thread-local that plat_resolve_error and plat_herror read. plat_connect_tcp
 * applies the loopback policy of plat_net.h first, then takes a descriptor from the test connector
 * or else from socket and connect, tells the observer the outcome, and sets the time-outs last.
 */
#include "plat_net_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "plat_net.h"
#include "plat_net_client_testing.h"

namespace {
std::atomic<plat_resolver_fn> s_resolver{nullptr};
std::atomic<plat_connect_observer_fn> s_observer{nullptr};
std::atomic<plat_test_connector_fn> s_connector{nullptr};
// Per thread, so a look-up failing in one thread does not replace the reason another thread
// prints. It starts at 0, which herr_text shows as a resolver internal error.
thread_local int s_last_herr = 0;

const char* herr_text(int code) {
  switch (code) {
    case HOST_NOT_FOUND:
      return "Unknown host";
    case TRY_AGAIN:
      return "Host name lookup failure";
    case NO_RECOVERY:
      return "Unknown server error";
    case NO_DATA:
      return "No address associated with name";
    default:
      return "Resolver internal error";
  }
}

int set_timeout(int fd, int option, int seconds) {
  // Whole seconds only; 0 leaves the socket without a time-out.
  struct timeval tv = {seconds, 0};
  return ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

void observe(uint32_t addr, uint16_t port, int result, bool refused) {
  if (const plat_connect_observer_fn fn = s_observer.load()) fn(addr, port, result, refused);
}
}  // namespace

void plat_net_set_resolver(plat_resolver_fn fn) { s_resolver.store(fn); }

int plat_libc_resolve(const char* name, uint32_t* addrs, int max, int* herr) {
  struct addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* list = nullptr;
  const int rc = ::getaddrinfo(name, nullptr, &hints, &list);
  if (rc != 0) {
    *herr = rc == EAI_NONAME ? HOST_NOT_FOUND : rc == EAI_AGAIN ? TRY_AGAIN : NO_RECOVERY;
    return -1;
  }
  int n = 0;
  // Stops after `max` distinct addresses, keeps the list's order and skips non-IPv4 entries; a
  // list without one returns 0, not -1.
  for (const struct addrinfo* a = list; a && n < max; a = a->ai_next) {
    if (a->ai_family != AF_INET) continue;
    struct sockaddr_in sin;  // copied: the list's address need not be aligned for it
    std::memcpy(&sin, a->ai_addr, sizeof sin);
    const uint32_t v = ntohl(sin.sin_addr.s_addr);
    bool seen = false;  // getaddrinfo lists an address once per socket type asked for
    for (int i = 0; i < n; ++i) seen = seen || addrs[i] == v;
    if (!seen) addrs[n++] = v;
  }
  ::freeaddrinfo(list);
  return n;
}

int plat_resolve_ipv4(const char* name, uint32_t* addrs, int max) {
  // Starts at TRY_AGAIN so that with no name service installed, or a null name or buffer, or max
  // of 0 or less, that is the recorded reason. A successful look-up leaves the previous reason in
  // place.
  int herr = TRY_AGAIN;
  const plat_resolver_fn fn = s_resolver.load();
  const int n = fn && name && addrs && max > 0 ? fn(name, addrs, max, &herr) : -1;
  if (n < 0) s_last_herr = herr;
  return n;
}

int plat_resolve_error() { return s_last_herr; }

void plat_herror(const char* prefix) { std::fprintf(stderr, "%s: %s\n", prefix, herr_text(s_last_herr)); }

int plat_connect_tcp(uint32_t addr, uint16_t port, int recv_timeout_s, int send_timeout_s, plat_connect_fail* failed) {
  plat_connect_fail dummy;
  plat_connect_fail& fail = failed ? *failed : dummy;
  fail = plat_connect_fail::none;
  // `addr` is host order, so the shift gives the first octet. The check comes before any socket,
  // so a refused destination never reaches the connector or the kernel.
  if (plat_net_get_policy().loopback_only && (addr >> 24) != 127) {
    std::fprintf(stderr, "plat_net: connection to %u.%u.%u.%u:%u refused (nothing leaves this machine)\n", addr >> 24,
                 addr >> 16 & 0xFF, addr >> 8 & 0xFF, addr & 0xFF, port);
    observe(addr, port, -1, true);
    fail = plat_connect_fail::connect;
    errno = EACCES;
    return -1;
  }
  int fd = -1;
  // A test connector takes the place of socket and connect; its descriptor still gets the
  // time-outs below.
  if (const plat_test_connector_fn connector = s_connector.load()) {
    fd = connector(addr, port);
    if (fd < 0) {
      const int err = errno;
      observe(addr, port, -1, false);
      fail = plat_connect_fail::connect;
      errno = err;
      return -1;
    }
  } else {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      fail = plat_connect_fail::socket;
      return -1;
    }
    struct sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(addr);
    int rc;
    do {
      rc = ::connect(fd, reinterpret_cast<const struct sockaddr*>(&a), sizeof a);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      const int err = errno;
      ::close(fd);
      observe(addr, port, -1, false);
      fail = plat_connect_fail::connect;
      errno = err;
      return -1;
    }
  }
  // The observer hears of success before the time-outs are set, so a connection that then fails at
  // that step is logged as made.
  observe(addr, port, 0, false);
  // The receive time-out is always set, the send time-out only when positive; a failure closes the
  // descriptor and reports the timeout step.
  if (set_timeout(fd, SO_RCVTIMEO, recv_timeout_s) != 0 ||
      (send_timeout_s > 0 && set_timeout(fd, SO_SNDTIMEO, send_timeout_s) != 0)) {
    const int err = errno;
    ::close(fd);
    fail = plat_connect_fail::timeout;
    errno = err;
    return -1;
  }
  return fd;
}

void plat_net_set_connect_observer(plat_connect_observer_fn fn) { s_observer.store(fn); }

void plat_net_set_test_connector(plat_test_connector_fn fn) { s_connector.store(fn); }
