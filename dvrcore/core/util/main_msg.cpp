#include "main_msg.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

#include "plat_clock.h"

namespace {
const char* const kMsgNames[] = {
#define X(name, payload) #name,
#include "main_msg_ids.inc"
#undef X
};
static_assert(sizeof kMsgNames / sizeof kMsgNames[0] == msg_end + 1, "one name per id");

const msg_payload kMsgPayloads[] = {
#define X(name, payload) payload,
#include "main_msg_ids.inc"
#undef X
};
static_assert(sizeof kMsgPayloads / sizeof kMsgPayloads[0] == msg_end + 1, "one payload kind per id");

std::atomic<msg_queue*> s_msg_queue{nullptr};

// Copies of each key message now waiting (in the queue, in a sender that
// waits for room, or in the controller's own FIFO).
std::mutex s_key_lock;
int32_t s_key_count[msg_key_max];

// Controller-thread state.
thread_local bool t_is_controller = false;
std::deque<dvr_message> s_deferred;  // own posts that found the queue full

void give_back_key(uintptr_t id) {
  std::lock_guard<std::mutex> g(s_key_lock);
  s_key_count[id]--;
}

// A waiting send on the controller thread: the only consumer must never wait
// on its own queue.
int post_from_controller(msg_queue* q, const dvr_message* msg) {
  if (s_deferred.empty() && q_put(q, msg, 0) == 0) return 0;
  s_deferred.push_back(*msg);
  return 0;
}
}  // namespace

const char* get_msg_name(uintptr_t id) { return id <= msg_end ? kMsgNames[id] : "msg_unknown"; }

int send_message(const dvr_message* msg, int wait) {
  msg_queue* q = s_msg_queue.load();
  if (!q) {
    std::printf("send_message:s_msg_queue=NULL, msg=%s\n", get_msg_name(msg->id));
    while (!(q = s_msg_queue.load())) plat_sleep(1);
  }
  const bool key = is_key_message(msg->id);
  if (key) {
    std::lock_guard<std::mutex> g(s_key_lock);
    const int32_t n = s_key_count[msg->id];
    if (msg->id == msg_key_remocon_id) {
      std::printf("%s[%d] : msg_num(%d)\n", "send_message", __LINE__, n);
      if (n >= 1) return n;
    } else if (n >= 2) {
      return n;
    }
    s_key_count[msg->id] = n + 1;
  }
  const int rc = (wait && t_is_controller) ? post_from_controller(q, msg) : q_put(q, msg, wait);
  // A key that was not queued must not keep its count, or the key would be
  // refused for the rest of the run.
  if (rc != 0 && key) give_back_key(msg->id);
  return rc;
}

int send_message(uint32_t id, uintptr_t p1, uintptr_t p2, uintptr_t p3, int wait) {
  const dvr_message m = {id, p1, p2, p3};
  return send_message(&m, wait);
}

int msg_queue_open() {
  t_is_controller = true;
  msg_queue* q = q_create(CONTROLLER_QUEUE_DEPTH);
  if (!q) return -1;
  s_msg_queue.store(q);
  return 0;
}

bool msg_queue_ready() { return s_msg_queue.load() != nullptr; }

bool msg_on_controller_thread() { return t_is_controller; }

int msg_take(dvr_message* msg, int wait) {
  msg_queue* q = s_msg_queue.load();
  if (!q) return -1;
  if (!s_deferred.empty()) {
    *msg = s_deferred.front();
    s_deferred.pop_front();
    return 0;
  }
  return q_receive(q, msg, wait);
}

int msg_key_taken(uintptr_t id) {
  std::lock_guard<std::mutex> g(s_key_lock);
  return --s_key_count[id];
}

int msg_key_waiting(uint32_t id) {
  if (!is_key_message(id)) return 0;
  std::lock_guard<std::mutex> g(s_key_lock);
  return s_key_count[id];
}

void msg_queue_reset() {
  if (msg_queue* q = s_msg_queue.exchange(nullptr)) q_destroy(q);
  {
    std::lock_guard<std::mutex> g(s_key_lock);
    std::memset(s_key_count, 0, sizeof s_key_count);
  }
  s_deferred.clear();
  t_is_controller = false;
}

msg_payload msg_payload_of(uint32_t id) { return id <= msg_end ? kMsgPayloads[id] : MSG_NUMBERS; }
