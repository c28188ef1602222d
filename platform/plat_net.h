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
