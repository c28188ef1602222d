#include "rec_avwriter.h"

#include <atomic>

#include "mid_util_trace.h"
#include "mid_util_vbuf.h"
#include "rec_avwriter_testing.h"
#include "rec_mode.h"

namespace {
std::atomic<writer_sink> s_sink{nullptr};
}  // namespace

int avwriter_init() { return 0; }

int writer_put(const dvr_message* msg) {
  if (writer_sink sink = s_sink.load()) {
    sink(msg);
    return 0;
  }
  switch (msg->id) {
    case WR_MSG_RECORD:
      vbuf_release(reinterpret_cast<vbuf*>(msg->p1));
      break;
    case WR_MSG_MODE_ON:
    case WR_MSG_MODE_OFF:
      rec_mode_snapshot_free(msg->p2);
      break;
    case WR_MSG_CLOSE_ALL:
      // Nothing is open: the pause is answered at once.
      send_message(msg_sub_system_paused, 0, 0, 0, 0);
      break;
    default:
      TRACE_FL("unknown message:0x%08X\n", static_cast<unsigned>(msg->id));
      break;
  }
  return 0;
}

void writer_set_sink(writer_sink sink) { s_sink.store(sink); }
