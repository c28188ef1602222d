// The network row of the diagnostics screen (menu_diag_net.h).
#include "menu_diag_net.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "menu_diag.h"
#include "menu_diag_icmp.h"
#include "plat_clock.h"
#include "plat_net.h"

namespace {

constexpr size_t kReceiveMax = 1024;
constexpr uint32_t kPidIdMask = 0xFFFF;
constexpr uint64_t kUsPerMs = 1000;

// 1 when the jig answered the echo within the time-out.
int echo_jig(const char* address) {
  struct in_addr jig;
  // inet_pton returns 1 only for a valid dotted address; jig.s_addr stays in network order and is
  // compared directly with each datagram's source.
  if (address == nullptr || ::inet_pton(AF_INET, address, &jig) != 1) {
    std::printf("network test: bad address %s\n", address ? address : "(null)");
    return 0;
  }
  plat_icmp_socket sock;
  if (!sock.ok()) {
    std::printf("network test: socket: %s\n", std::strerror(errno));
    return 0;
  }
  uint8_t request[DIAG_ICMP_REQUEST_LEN];
  // Only the low 16 bits of the process id fit the identifier: pid 70000 (0x11170) gives 0x1170.
  diag_icmp_echo_request(static_cast<uint16_t>(static_cast<uint32_t>(::getpid()) & kPidIdMask), request);
  if (plat_icmp_send(sock.get(), request, sizeof request, jig.s_addr) != static_cast<ssize_t>(sizeof request)) {
    std::printf("network test: send: %s\n", std::strerror(errno));
    return 0;
  }
  // Datagrams that are not the reply (the board's own traffic, other
  // replies) are passed over; the time-out counts from the send.
  const uint64_t deadline = plat_mono_us() + DIAG_NET_TIMEOUT_MS * kUsPerMs;
  uint8_t buf[kReceiveMax];
  for (;;) {
    const uint64_t now = plat_mono_us();
    // The microseconds left are rounded up to whole milliseconds, so 1500 us left gives 2 ms and a
    // remainder under 1 ms still waits 1 ms; once now reaches the deadline the result is 0 and the
    // test fails.
    const uint64_t left_ms = now < deadline ? (deadline - now + kUsPerMs - 1) / kUsPerMs : 0;
    // The receive time-out is set again on every pass, so a datagram that was passed over does not
    // push the wait past the deadline taken at the send.
    if (left_ms == 0 || plat_icmp_set_recv_timeout(sock.get(), static_cast<unsigned>(left_ms)) != 0) {
      std::printf("network test: no reply\n");
      return 0;
    }
    uint32_t source = 0;
    const ssize_t n = plat_icmp_recv(sock.get(), buf, sizeof buf, &source);
    if (n < 0) {
      std::printf("network test: receive: %s\n", std::strerror(errno));
      return 0;
    }
    // A datagram that does not match goes back round the loop with a shorter time-out.
    if (diag_icmp_reply_matches(buf, static_cast<size_t>(n), source, jig.s_addr, request)) return 1;
  }
}

}  // namespace

int network_test(const char* address) {
  std::printf("#######  NETWORK  TEST  #######\n");
  const int ok = echo_jig(address);
  std::printf(ok ? "\n\nNETWORK TEST FINISHED.... [ OK ]\n" : "\n\nNETWORK TEST FINISHED.... [ FAIL ]\n");
  // The flush puts the verdict on standard output before the row's popup closes.
  std::fflush(stdout);
  return ok;
}

void diag_network_row() {
  diag_show_message("Now Testing NETWORK...");
  const int result = network_test(DIAG_JIG_ADDRESS);
  // The popup is closed before the result is drawn in the row.
  diag_close_popup();
  diag_set_result(result);
}
