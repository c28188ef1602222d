// The user channel on port P+1: the sessions of the PC clients.
//
// Only the least the session thread needs exists yet: an accepted connection
// is kept, its bytes are read and left, and it stays in the read set until
// its peer closes or the server restarts.  Framing, logins, the heartbeat and
// the pushes come with the user channel itself; until then the pushes and the
// heartbeat only count what they are given.
//
// Everything here runs on the session thread.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "net_sessions.h"

struct user_session;

// The session pool; once, on the session thread.
void init_user_module();
// Adds the socket of every session that is not busy to `set`; the highest
// descriptor added (-1 for none).
int get_user_maxfds(net_fdset* set);
// LOCAL_ADD_USER: takes over the accepted socket (the peer address is copied);
// the new session, or null when the socket was refused (and closed).
user_session* add_user_session(int sock, const struct sockaddr_in* peer);
// Serves the sessions whose sockets `set` reports readable while `count` is
// above 0; the count left.  A closed or failing connection is closed.
int user_network_handler(const net_fdset* set, int count);
// LOCAL_CLOSE_USERS: closes every session.
void close_all_user_sessions();
// LOCAL_HEARTBEAT.
void send_heartbeat_packet();
// LOCAL_SYSTEM_LOG, LOCAL_EVENT_LOG, LOCAL_TEXT: a log entry's text or a text
// for every session (`except`: one session left out, null for none).
void push_syslog_text(int code, user_session* except);
void push_evelog_text(int type, int number);
void push_text_to_users(const char* text);
// ANNOUNCE to every session (after a camera setting changed).
void dvr_announce();
