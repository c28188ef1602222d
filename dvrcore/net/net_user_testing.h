// Test-only entries of the user channel (net_user.h).
#pragma once

#include <string>

// What the least form of the user channel has seen.
struct net_user_counts {
  int sessions;          // open now
  int added;             // sessions taken over so far
  long bytes_read;       // bytes read and left
  int heartbeats;        // LOCAL_HEARTBEAT passes
  int announces;         // dvr_announce calls
  int syslog_pushes;     // push_syslog_text calls
  int last_syslog_code;
  int evelog_pushes;     // push_evelog_text calls
  int last_evelog_type;
  int last_evelog_number;
  int text_pushes;       // push_text_to_users calls
  std::string last_text;
};
net_user_counts net_user_get_counts();
// Closes every session and forgets the counts.
void net_user_reset();
