// Test-only entries of the user channel (net_user.h).
#pragma once

#include <string>

struct user_session;

// What the user channel has done so far.
struct net_user_counts {
  int sessions;          // connections open now
  int added;             // connections taken as sessions
  int refused;           // connections refused (limit or pool)
  int closed;            // sessions closed
  long bytes_read;       // bytes received
  long bytes_sent;       // bytes of whole messages sent
  int refused_commands;  // commands dropped before a login
  int heartbeats;        // LOCAL_HEARTBEAT passes
  int announces;         // dvr_announce calls
  int syslog_pushes;     // push_syslog_text calls
  int last_syslog_code;
  int evelog_pushes;  // push_evelog_text calls
  int last_evelog_type;
  int last_evelog_number;
  int text_pushes;  // push_text_to_users calls
  std::string last_text;
};
net_user_counts net_user_get_counts();
// Closes every connection, returns every record (guests too) to the pool and
// forgets the counts (the session thread must not run).
void net_user_reset();
// The first record in use (session thread, or while it does not run).
user_session* net_user_first();
// Marks a session as owned by a transfer thread, or gives it back.
void net_user_set_busy(user_session* s, bool busy);
