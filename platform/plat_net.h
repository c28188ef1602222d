// Network seam: the local address the recorder's own sockets bind, and where
// its datagrams may go.
//
// On the board listeners bind any local address and datagrams go wherever
// the configuration says.  Everywhere else (the simulated board, the tests)
// nothing may leave this machine: listeners bind 127.0.0.1 and a datagram to
// an address outside 127.0.0.0/8 is refused with a trace.  A test that runs
// in a network namespace of its own may lift the restriction
// (plat_net_set_policy).
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>

struct plat_net_policy {
  uint32_t bind_addr;  // host order: INADDR_ANY on the board, INADDR_LOOPBACK elsewhere
  bool loopback_only;  // datagrams only to 127.0.0.0/8
};

// The loopback policy is in force until the board (plat_install_board) or a
// test installs another.
void plat_net_set_policy(const plat_net_policy& p);
plat_net_policy plat_net_get_policy();
constexpr plat_net_policy PLAT_NET_BOARD = {INADDR_ANY, false};
constexpr plat_net_policy PLAT_NET_LOOPBACK = {INADDR_LOOPBACK, true};

// Host-order address that listening and sending sockets bind.
uint32_t plat_net_bind_addr();
// 0 when a datagram may go to `dest`; -1 when the policy refuses it (the
// refusal is traced with the destination).
int plat_net_check_dest(const struct sockaddr_in* dest);
// sendto() through the policy: -1 with errno EACCES for a refused
// destination, else sendto's result.
ssize_t plat_sendto(int fd, const void* buf, size_t len, int flags, const struct sockaddr_in* dest);

// ---- binding ---------------------------------------------------------------
//
// bind() of the recorder's own sockets, with bind's result and errno.  When
// the machine refuses the address (EACCES: a port this user may not bind;
// EADDRINUSE: another program holds it), the installed explainer hears of
// it: the simulated board's says why, and what gives the board its ports.
// The board installs none.
[[nodiscard]] int plat_bind(int fd, const struct sockaddr_in* addr);
using plat_bind_explainer = void (*)(int port, int err);
void plat_net_set_bind_explainer(plat_bind_explainer fn);  // null: none

// ---- raw ICMP ----------------------------------------------------------------
//
// A raw IPv4 ICMP endpoint (the diagnostics' echo to the factory jig).  What
// it reaches is installed: the board installs the kernel's raw sockets
// (plat_icmp_raw_ops, plat_install_board), the simulated board its cable
// (sim_icmp.h).  Until one is installed every open fails (ENETDOWN).  A
// receive waits through the clock seam, so its time-out is board time.
struct plat_icmp_ops {
  int (*open)();                                                       // a handle, or -1 with errno
  int (*set_recv_timeout)(int h, unsigned ms);                         // 0 or -1
  ssize_t (*send)(int h, const void* buf, size_t len, uint32_t dest);  // dest: network order
  // Up to `max` bytes of the next datagram (IP header and ICMP message) and
  // its source (network order); -1 with errno EAGAIN when the time-out came.
  ssize_t (*recv)(int h, void* buf, size_t max, uint32_t* source);
  void (*close)(int h);
};
// Installs the endpoints (null: none).  `ops` must outlive its use.
void plat_net_set_icmp(const plat_icmp_ops* ops);
// The kernel's raw sockets: socket(AF_INET, SOCK_RAW, IPPROTO_ICMP), sends
// through the network policy, receives after plat_wait_poll.
const plat_icmp_ops* plat_icmp_raw_ops();

[[nodiscard]] int plat_icmp_open();
// Receive time-out in milliseconds of board time (0: wait for ever).
[[nodiscard]] int plat_icmp_set_recv_timeout(int h, unsigned ms);
// The bytes sent, or -1 with errno (EACCES: the policy refuses `dest`).
[[nodiscard]] ssize_t plat_icmp_send(int h, const void* buf, size_t len, uint32_t dest);
[[nodiscard]] ssize_t plat_icmp_recv(int h, void* buf, size_t max, uint32_t* source);
void plat_icmp_close(int h);

// Holds an endpoint of plat_icmp_open and closes it.
class plat_icmp_socket {
 public:
  plat_icmp_socket() : h_(plat_icmp_open()) {}
  ~plat_icmp_socket() {
    if (h_ >= 0) plat_icmp_close(h_);
  }
  plat_icmp_socket(const plat_icmp_socket&) = delete;
  plat_icmp_socket& operator=(const plat_icmp_socket&) = delete;
  int get() const { return h_; }
  bool ok() const { return h_ >= 0; }

 private:
  int h_;
};
