#include "net_rtp.h"

#include "net_held_conns.h"
#include "net_rtp_testing.h"

namespace {
net_held_conns s_conns;
}  // namespace

void rtp_tcp_connection_handler(int sock, const struct sockaddr_in*) { s_conns.add(sock); }

int add_rtp_tcp_fds(net_fdset* set) { return s_conns.add_fds(set); }

int rtp_tcp_network_handler(const net_fdset* set, int count) { return s_conns.serve(set, count); }

net_rtp_counts net_rtp_get_counts() { return {s_conns.size(), s_conns.added(), s_conns.bytes_read()}; }

void net_rtp_reset() { s_conns.reset(); }
