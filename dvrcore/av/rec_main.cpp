#include "rec_main.h"

#include <cstdint>
#include <thread>
#include <vector>

#include "hal_codec_at2041_api.h"
#include "mid_util_trace.h"
#include "plat_clock.h"

namespace {
const control_desc s_recorder_control = {
    "recorder",            // name
    0,                     // flags
    recorder_ready,        // init
    recorder_msg_handler,  // handler
};

// Until the recorder's own threads are built, this one keeps the encoder
// running and its records drained from the driver, as the recorder thread
// will; the records are not kept.
void encoder_drain_task() {
  if (at2041_get_fd() < 0) {
    TRACE_ERR("no codec device: the encoder is not started\n");
    return;
  }
  std::vector<uint8_t> buf(AT2041_RECORD_MAX);
  at2041_venc_start(0);
  bool first = true;
  for (;;) {
    const int n = at2041_read_packet(0, buf.data());
    if (n < 0) {
      TRACE_ERR("encoder record read failed\n");
      plat_sleep(1);
      continue;
    }
    if (first) {
      TRACE("first encoder record: stream %d, channel %d, %d bytes\n", buf[0] & 15, buf[0] >> 4, n);
      first = false;
    }
  }
}
}  // namespace

const control_desc* get_recorder_control() { return &s_recorder_control; }

// Messages are accepted and left; only the encoder runs.
void recorder_ready() { std::thread(encoder_drain_task).detach(); }
int recorder_msg_handler(dvr_message* msg) { return 0; }
