#include "net_search_api.h"

#include <mutex>
#include <vector>

#include "net_search_api_testing.h"

namespace {
constexpr size_t KEPT_BATCHES = 64;

std::mutex s_lock;
std::vector<std::vector<search_request>> s_batches;  // under s_lock
std::vector<net_search_period> s_periods;            // under s_lock
}  // namespace

void initialize_network_search() {}

int send_search_request(const search_request_list* list) {
  if (!list || list->count < 1 || !list->entries) return 0;
  std::lock_guard<std::mutex> g(s_lock);
  if (s_batches.size() >= KEPT_BATCHES) s_batches.erase(s_batches.begin());
  s_batches.emplace_back(list->entries, list->entries + list->count);
  return 0;
}

void set_record_period_of_day(int channel, long start, long end) {
  std::lock_guard<std::mutex> g(s_lock);
  if (s_periods.size() >= KEPT_BATCHES) s_periods.erase(s_periods.begin());
  s_periods.push_back({channel, start, end});
}

std::vector<net_search_period> net_search_take_periods() {
  std::lock_guard<std::mutex> g(s_lock);
  std::vector<net_search_period> out;
  out.swap(s_periods);
  return out;
}

std::vector<std::vector<search_request>> net_search_take_requests() {
  std::lock_guard<std::mutex> g(s_lock);
  std::vector<std::vector<search_request>> out;
  out.swap(s_batches);
  return out;
}
