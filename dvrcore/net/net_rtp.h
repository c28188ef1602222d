// RTP transport: the connections on port P+2 (RTP over TCP for an RTSP
// session, or a network backup stream).
//
// Only the least the session thread needs exists yet: an accepted connection
// waits in the read set, its bytes are read and left, and it is closed when
// its peer closes.  Reading its first line ("Session: ", "Backup: channel=")
// comes with the RTP transport.
//
// Everything here runs on the session thread.
#pragma once

#include <netinet/in.h>

#include "net_sessions.h"

// LOCAL_ADD_RTP_TCP: takes over a connection accepted on P+2.
void rtp_tcp_connection_handler(int sock, const struct sockaddr_in* peer);
// Adds every connection still waiting for its first line to `set`; the
// highest descriptor added (-1 for none).
int add_rtp_tcp_fds(net_fdset* set);
// Serves the waiting connections that `set` reports readable while `count` is
// above 0; the count left.
int rtp_tcp_network_handler(const net_fdset* set, int count);
