#include "net_livexfer.h"

#include "mid_util_vbuf.h"

int feed_live_frame(const dvr_message* msg) {
  switch (msg->id) {
    case LIVE_MSG_RECORD:
      vbuf_release(reinterpret_cast<vbuf*>(msg->p1));
      return 0;
    case msg_evt_video_loss:
    case msg_menu_update:
      return 0;
    default:
      return -1;
  }
}
