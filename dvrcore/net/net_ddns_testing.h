// Test-only entries of the DDNS service (net_ddns.h).
#pragma once

#include <cstdint>

#include "net_ddns.h"

// The task's own state (the thread keeps one).
struct ddns_task_state {
  int32_t last_site = 0;
  int32_t countdown = 0;
  char name_addr[DDNS_NAME_ADDR_SIZE] = {};
};
// One pass, as the thread makes it after its sleep.
void ddns_pass(ddns_task_state* st);

// The clients the task and the site wrappers call.
struct ddns_client_table {
  int (*secqyv)(char* addr);                                                // update_secqyv_ddns
  int (*q9)();                                                              // update_q9_ddns
  int (*peerip)(char* addr);                                                // get_peerip_dyndns
  int (*dyndns)(const char* host, const char* user, const char* passwd);    // update_dyndns
  int (*noip)(const char* host, const char* user, const char* passwd);      // update_noipdns
  int (*changeip)(const char* host, const char* user, const char* passwd);  // update_changeipdns
};
// Replaces the clients; null restores the real ones.
void net_ddns_set_clients(const ddns_client_table* t);

// Passes the task's thread has made since the start.
int ddns_task_passes();

// update requests made so far (request_ddns_update calls).
int get_ddns_update_requests();
// Asks the running task to end after its pass and waits (up to a minute);
// 0, or -1 when it did not end in time.  Forgets the request flag.
int net_ddns_stop();
