/*
 * Takes the live-feed messages but keeps no frames. A record's vbuf reference is released at once,
 * and every other id is counted per id in a locked map. The test entries read and clear that map,
 * together with the count of change_xfer_buffer calls.
 */
#include "net_livexfer.h"

#include <map>
#include <mutex>

#include "mid_util_vbuf.h"
#include "net_livexfer_testing.h"

namespace {
std::mutex s_lock;
std::map<uintptr_t, int> s_fed;  // messages other than records, by id
int s_buffer_changes = 0;

void count(uintptr_t id) {
  std::lock_guard<std::mutex> g(s_lock);
  ++s_fed[id];
}
}  // namespace

int feed_live_frame(const dvr_message* msg) {
  switch (msg->id) {
    // The feed owns the caller's reference, so it is released exactly once here. Records are not
    // counted.
    case LIVE_MSG_RECORD:
      vbuf_release(reinterpret_cast<vbuf*>(msg->p1));
      return 0;
    case msg_evt_video_loss:
    case msg_menu_update:
      count(msg->id);
      return 0;
    // Unknown ids are counted as well, but they answer -1.
    default:
      count(msg->id);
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
