// The request queues of the remote playback thread and the channels' record
// periods of the day.
#include "net_search_api.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "mid_util_channels.h"
#include "mid_util_queue.h"
#include "mid_util_trace.h"
#include "net_search_api_testing.h"
#include "net_search_main.h"

namespace {

// The most batches kept without queues, and the most period calls kept for tests; when full, the
// oldest entry is dropped first.
constexpr size_t KEPT_FOR_TESTS = 64;

// A request node: the request and the link to the next node of its batch.
struct search_node {
  search_request req;
  search_node* next;
};
// The node pool; a node's address travels through both queues as a message id, so each node sits
// in the free queue, in one batch, or with a sender or reader.
search_node s_nodes[SEARCH_FREE_NODES];

std::atomic<msg_queue*> s_reqq{nullptr};  // free nodes: {node}
std::atomic<msg_queue*> s_cmdq{nullptr};  // batches: {count, first node}
// One sender at a time takes its nodes, so two senders never hold part of
// the pool each while waiting for the rest.
std::mutex s_send_lock;

// Per channel, atomic so any thread may set or read a period without a lock.
std::atomic<long> s_start_of_day[DVR_CHANNELS];
std::atomic<long> s_end_of_day[DVR_CHANNELS];

std::mutex s_kept_lock;
std::vector<std::vector<search_request>> s_kept;  // under s_kept_lock: batches without queues
std::vector<net_search_period> s_periods;         // under s_kept_lock

// A start-up failure the program cannot run without.
void search_assert(bool ok, const char* expr) {
  if (ok) return;
  std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", dvr_base_name(__FILE__), __LINE__,
               "initialize_network_search", expr);
  std::abort();
}

// Creates the two queues (once) and puts every node into the free queue.
void make_queues() {
  // The batch queue is stored last, so once it is seen the free queue exists and already holds
  // every node.
  if (s_cmdq.load()) return;
  msg_queue* cmdq = q_create(SEARCH_BATCHES);
  std::printf("%s:%d,%s():s_cmdq = q_create(%d)\n", dvr_base_name(__FILE__), __LINE__, "initialize_network_search",
              SEARCH_BATCHES);
  search_assert(cmdq != nullptr, "s_cmdq > 0");
  msg_queue* reqq = q_create(SEARCH_FREE_NODES);
  search_assert(reqq != nullptr, "s_reqq > 0");
  for (search_node& n : s_nodes) {
    const dvr_message m = {reinterpret_cast<uintptr_t>(&n), 0, 0, 0};
    q_put(reqq, &m, 1);
  }
  // Order matters: senders test s_cmdq and then use s_reqq, so s_reqq must be set first.
  s_reqq = reqq;
  s_cmdq = cmdq;
}

}  // namespace

int initialize_network_search() {
  make_queues();
  return start_network_search_task();
}

int send_search_request(const search_request_list* list) {
  if (!list || list->count < 1 || !list->entries) return 0;
  // A list of 20 requests gives n = 16: the first 16 are queued and the trace reports 20 and 16.
  const int n = std::min(list->count, SEARCH_BATCH_MAX);
  if (list->count > n)
    std::fprintf(stderr, "%s:%d,%d search requests, %d taken\n", dvr_base_name(__FILE__), __LINE__, list->count, n);
  msg_queue* cmdq = s_cmdq.load();
  // Without queues, a copy of the batch is kept for net_search_take_requests and 0 is still
  // returned.
  if (!cmdq) {
    std::lock_guard<std::mutex> g(s_kept_lock);
    if (s_kept.size() >= KEPT_FOR_TESTS) s_kept.erase(s_kept.begin());
    s_kept.emplace_back(list->entries, list->entries + n);
    return 0;
  }
  std::lock_guard<std::mutex> g(s_send_lock);
  search_node* first = nullptr;
  search_node* last = nullptr;
  for (int k = 0; k < n; ++k) {
    dvr_message m;
    // Blocks until a node is free; holding s_send_lock keeps a second sender from taking nodes
    // meanwhile.
    q_receive(s_reqq.load(), &m, 1);
    search_node* node = reinterpret_cast<search_node*>(m.id);
    node->req = list->entries[k];
    node->next = nullptr;
    if (last)
      last->next = node;
    else
      first = node;
    last = node;
  }
  // The batch message carries the count in id and the head node in p1.
  const dvr_message batch = {static_cast<uintptr_t>(n), reinterpret_cast<uintptr_t>(first), 0, 0};
  q_put(cmdq, &batch, 1);
  return 0;
}

int read_search_request_message(search_request* table, int wait) {
  msg_queue* cmdq = s_cmdq.load();
  if (!cmdq || !table) return -1;
  dvr_message m;
  if (q_receive(cmdq, &m, wait) != 0) return -1;
  const int count = static_cast<int>(m.id);
  search_node* node = reinterpret_cast<search_node*>(m.p1);
  int n = 0;
  // The walk stops at the count or at a null link, whichever comes first.
  while (node && n < count) {
    // The link is read before the node goes back, since a sender may refill the node's next as
    // soon as it is free again.
    search_node* next = node->next;
    // Only the first SEARCH_BATCH_MAX requests are copied, but every node walked is freed.
    if (n < SEARCH_BATCH_MAX) table[n] = node->req;
    ++n;
    const dvr_message free_node = {reinterpret_cast<uintptr_t>(node), 0, 0, 0};
    q_put(s_reqq.load(), &free_node, 1);
    node = next;
  }
  return std::min(n, SEARCH_BATCH_MAX);
}

// An out-of-range channel is ignored, and nothing is recorded for tests.
void set_record_period_of_day(int channel, long start, long end) {
  if (channel < 0 || channel >= DVR_CHANNELS) return;
  s_start_of_day[channel] = start;
  s_end_of_day[channel] = end;
  std::lock_guard<std::mutex> g(s_kept_lock);
  if (s_periods.size() >= KEPT_FOR_TESTS) s_periods.erase(s_periods.begin());
  s_periods.push_back({channel, start, end});
}

long get_record_start_of_day(int channel) {
  // Out of range gives 0, the same as a channel never set.
  return channel >= 0 && channel < DVR_CHANNELS ? s_start_of_day[channel].load() : 0;
}

// ---- test-only ---------------------------------------------------------------------

std::vector<net_search_period> net_search_take_periods() {
  std::lock_guard<std::mutex> g(s_kept_lock);
  std::vector<net_search_period> out;
  out.swap(s_periods);
  return out;
}

std::vector<std::vector<search_request>> net_search_take_requests() {
  std::vector<std::vector<search_request>> out;
  {
    std::lock_guard<std::mutex> g(s_kept_lock);
    out.swap(s_kept);
  }
  search_request table[SEARCH_BATCH_MAX];
  // Drains the batch queue without waiting until it reports -1, returning every node to the free
  // queue.
  for (int n; (n = read_search_request_message(table, 0)) >= 0;) out.emplace_back(table, table + n);
  return out;
}

void net_search_test_init_queues() {
  make_queues();
  search_request table[SEARCH_BATCH_MAX];
  // Discards any waiting batches so the test starts with all nodes free.
  while (read_search_request_message(table, 0) >= 0) {
  }
}

int net_search_free_nodes() {
  msg_queue* q = s_reqq.load();
  // 0 before the queues exist.
  return q ? q_count(q) : 0;
}

int net_search_waiting_batches() {
  msg_queue* q = s_cmdq.load();
  return q ? q_count(q) : 0;
}
