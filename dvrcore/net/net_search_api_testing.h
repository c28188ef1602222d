// Test-only entries of the remote playback requests (net_search_api.h).
#pragma once

#include <vector>

#include "net_search_api.h"

// The batches queued and not taken yet (oldest first), then forgotten: the
// ones kept while there are no queues, else those waiting in the batch
// queue (taken without waiting).
std::vector<std::vector<search_request>> net_search_take_requests();

// One set_record_period_of_day call.
struct net_search_period {
  int channel;
  long start;
  long end;
};
// The calls since the last call (oldest first), then forgotten.
std::vector<net_search_period> net_search_take_periods();

// Makes the request queues without starting the streaming thread (the test
// drives it); again: the queues are emptied.
void net_search_test_init_queues();
// Free request nodes and waiting batches.
int net_search_free_nodes();
int net_search_waiting_batches();
