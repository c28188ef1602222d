// Test-only entries of the remote playback requests (net_search_api.h).
#pragma once

#include <vector>

#include "net_search_api.h"

// The batches queued since the last call (oldest first), then forgotten.
std::vector<std::vector<search_request>> net_search_take_requests();
