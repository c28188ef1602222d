#include "net_ddns.h"

#include <atomic>

namespace {
std::atomic<int> s_requests{0};
}  // namespace

void request_ddns_update() { ++s_requests; }

int get_ddns_update_requests() { return s_requests; }
