#include "net_ddns.h"

#include <atomic>

#include "net_ddns_testing.h"

namespace {
std::atomic<int> s_requests{0};
}  // namespace

void request_ddns_update() { ++s_requests; }

void ddns_update_task() {}

int get_ddns_update_requests() { return s_requests; }
