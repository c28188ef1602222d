#include "net_livexfer.h"

#include <map>
#include <mutex>

#include "net_livexfer_testing.h"

namespace {
std::mutex s_lock;
std::map<uintptr_t, int> s_fed;
int s_buffer_changes = 0;
}  // namespace

int feed_live_frame(const dvr_message* msg) {
  {
    std::lock_guard<std::mutex> g(s_lock);
    ++s_fed[msg->id];
  }
  switch (msg->id) {
    case msg_evt_video_loss:
    case msg_menu_update:
      return 0;
    default:
      return -1;
  }
}

void change_xfer_buffer() {
  std::lock_guard<std::mutex> g(s_lock);
  ++s_buffer_changes;
}

void net_livexfer_task() {}

int net_livexfer_fed(uintptr_t id) {
  std::lock_guard<std::mutex> g(s_lock);
  auto it = s_fed.find(id);
  return it == s_fed.end() ? 0 : it->second;
}

int net_livexfer_buffer_changes() {
  std::lock_guard<std::mutex> g(s_lock);
  return s_buffer_changes;
}

void net_livexfer_reset() {
  std::lock_guard<std::mutex> g(s_lock);
  s_fed.clear();
  s_buffer_changes = 0;
}
