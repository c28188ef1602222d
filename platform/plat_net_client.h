// Network seam, outgoing side: host-name look-ups and TCP connections that
// the recorder opens itself (the dynamic-DNS clients).
//
// Names are looked up through the installed name service.  The board
// installs the C library's resolver (plat_install_board); the simulated
// board installs a name service of its own whose names a person or a test
// gives (sim_dns.h).  Until one is installed every look-up fails, as on a
// board without a name server.
//
// Connections follow the network policy of plat_net.h: where nothing may
// leave this machine, a connection to an address outside 127.0.0.0/8 is
// refused with a trace naming the address.
#pragma once

#include <cstdint>

// A name service: fills up to `max` IPv4 addresses of `name` (host order)
// and returns their count, or -1 with *herr set to HOST_NOT_FOUND,
// TRY_AGAIN, NO_RECOVERY or NO_DATA (netdb.h) when the look-up fails.
using plat_resolver_fn = int (*)(const char* name, uint32_t* addrs, int max, int* herr);

// Installs a name service; null: none (every look-up fails, TRY_AGAIN).
void plat_net_set_resolver(plat_resolver_fn fn);
// The C library's resolver (getaddrinfo, IPv4 only).
int plat_libc_resolve(const char* name, uint32_t* addrs, int max, int* herr);

// Looks `name` up: the number of addresses (host order, at most `max`, in
// the order the name service gives them), or -1 when the look-up failed;
// the reason is kept for plat_herror (per thread).
[[nodiscard]] int plat_resolve_ipv4(const char* name, uint32_t* addrs, int max);
// The reason of this thread's last failed look-up (netdb.h codes).
int plat_resolve_error();
// Prints "<prefix>: <reason of the last failed look-up>" on standard error,
// as herror(3) does.
void plat_herror(const char* prefix);

// Which step of plat_connect_tcp failed.
enum class plat_connect_fail { none, socket, connect, timeout };

// A TCP connection to addr:port (host order) with a receive time-out and,
// when send_timeout_s > 0, a send time-out (seconds; 0: none).  The
// descriptor, or -1 with errno set and the failed step in *failed (when
// given): socket, connect (also a destination the policy refuses: EACCES)
// or timeout (a time-out could not be set; the socket is closed).
[[nodiscard]] int plat_connect_tcp(uint32_t addr, uint16_t port, int recv_timeout_s, int send_timeout_s = 0,
                                   plat_connect_fail* failed = nullptr);

// Called after every connection attempt that reached the policy check
// (refused, failed or made); the simulated board keeps a log with it.
// `result` is 0 for a connection made, -1 otherwise; `refused` when the
// policy refused the destination.
using plat_connect_observer_fn = void (*)(uint32_t addr, uint16_t port, int result, bool refused);
void plat_net_set_connect_observer(plat_connect_observer_fn fn);
