// Test-only entries of the remote playback requests (net_search_api.h).
#pragma once

#include <vector>

#include "net_search_api.h"

// The batches queued since the last call (oldest first), then forgotten.
std::vector<std::vector<search_request>> net_search_take_requests();

// One set_record_period_of_day call.
struct net_search_period {
  int channel;
  long start;
  long end;
};
// The calls since the last call (oldest first), then forgotten.
std::vector<net_search_period> net_search_take_periods();
