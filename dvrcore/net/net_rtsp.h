// The RTSP control server on port P: live and search sessions of the remote
// clients.
//
// Only the least the session thread needs exists yet: an accepted connection
// is kept, its bytes are read and left, and it stays in the read set until
// its peer closes.  The sessions themselves (requests, transports, the live
// fan-out) come with the RTSP server.
//
// Everything here runs on the session thread.
#pragma once

#include <netinet/in.h>

#include "net_sessions.h"

struct rtsp_session;
struct user_session;

// The session pool; once, on the session thread.
void init_rtsp_module();
// LOCAL_ADD_RTSP: takes over the accepted socket; the new session, or null
// (the least form keeps no session records).
rtsp_session* add_rtsp_session(int sock, const struct sockaddr_in* peer);
// Adds every RTSP and RTP socket to `set`; the highest descriptor added (-1
// for none).
int add_rtsp_fds(net_fdset* set);
// Serves the sessions whose sockets `set` reports readable while `count` is
// above 0; the count left.
int rtsp_network_handler(const net_fdset* set, int count);
// LOCAL_STOP_RTP: closes the RTP transport of every session.
void close_all_rtp_transports();
// Closes every RTSP session owned by the user session `owner` (closing).
void close_user_rtsp_sessions(user_session* owner);
