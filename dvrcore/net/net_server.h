// The network server: listeners, sessions and the notices that the system
// core's log writers send to the connected users.
//
// Only the two log notices and the web server's restart exist yet, and they
// only count what they are given: the user sessions, the call-back sender
// and the web server come with the network services.
#pragma once

#include <cstdint>

#include "log_eve.h"
#include "log_sys.h"

// A new system-log entry, for the connected user sessions.  Called by
// write_syslog with the system log's mutex held; must not write the system
// log.  0.
int push_system_log(const syslog_record* rec);

// A new event-log entry, for the call-back notice and the user sessions.
// Called by write_evelog with the event log's mutex held; must not write the
// event log.
void notify_event_log(const evelog_record* rec);

// What the notices received so far, while no session consumes them.
struct net_log_notices {
  uint32_t syslog_count;
  syslog_record last_syslog;
  uint32_t evelog_count;
  evelog_record last_evelog;
};
net_log_notices get_net_log_notices();

// Starts the web server again on the current address (after every successful
// link set-up).  Counted only, until the web server is built.
void restart_web_server();
int get_web_server_restarts();
