#include "net_livexfer.h"

#include <atomic>

#include "mid_util_vbuf.h"
#include "net_livexfer_testing.h"

namespace {
std::atomic<live_feed_sink> s_sink{nullptr};
}  // namespace

int feed_live_frame(const dvr_message* msg) {
  switch (msg->id) {
    case LIVE_MSG_RECORD:
      if (live_feed_sink sink = s_sink.load())
        sink(msg);
      else
        vbuf_release(reinterpret_cast<vbuf*>(msg->p1));
      return 0;
    case msg_evt_video_loss:
    case msg_menu_update:
      return 0;
    default:
      return -1;
  }
}

void feed_live_set_sink(live_feed_sink sink) { s_sink.store(sink); }
