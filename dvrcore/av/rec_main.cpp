#include "rec_main.h"

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "hal_codec_at2041_api.h"
#include "hal_codec_at2041_enc.h"
#include "main_sysconf.h"
#include "mid_util_trace.h"
#include "plat_clock.h"

namespace {
const control_desc s_recorder_control = {
    "recorder",            // name
    0,                     // flags
    recorder_ready,        // init
    recorder_msg_handler,  // handler
};

// The encoder settings of continuous recording: every camera with video on
// and its recording switched on, at its configured rate and quality, with
// its audio when the camera's audio is on.
void continuous_settings(enc_settings* s) {
  std::memset(s, 0, sizeof *s);
  const record_conf* rec = getconf_record_ptr();
  const uint32_t video = get_video_on_mask();
  const uint32_t audio = get_audio_on_mask();
  s->resolution = rec->m_record_video.rec_size;
  s->cam_count = count_video_on_cams(1);
  for (int ch = 0; ch < AT2041_CHANNELS; ++ch) {
    const record_mode_cam& cam = rec->m_record_mode.cams[ch];
    if (!(video & (1u << ch)) || !cam.mode || cam.rate > 5) continue;
    s->ch[ch].type = (audio & (1u << ch)) ? 3 : 1;
    s->ch[ch].fps_index = cam.rate;
    s->ch[ch].quality = cam.quality;
    s->ch_mask |= 1u << ch;
  }
  s->ch_mask2 = s->ch_mask;
}

// Until the recorder's own threads are built, this one sets the encoders up
// for continuous recording and keeps their records drained from the driver,
// as the recorder thread will; the records are not kept.
void encoder_drain_task() {
  if (at2041_get_fd() < 0) {
    TRACE_ERR("no codec device: the encoder is not started\n");
    return;
  }
  enc_settings s;
  continuous_settings(&s);
  at2041_set_fps_budget(s.resolution, get_video_on_mask());
  if (!s.ch_mask) return;
  reccodec_set_param(&s);
  reccodec_venc_start();
  std::vector<uint8_t> buf(AT2041_RECORD_MAX);
  enc_packet_info info;
  std::memset(&info, 0, sizeof info);
  bool first = true;
  for (;;) {
    if (reccodec_get_packet(buf.data(), &info) < 0) {
      TRACE_ERR("encoder record read failed\n");
      plat_sleep(1);
      continue;
    }
    if (first) {
      TRACE("first encoder record: stream %d, channel %d, %d bytes\n", info.stream, info.channel, info.size);
      first = false;
    }
  }
}
}  // namespace

const control_desc* get_recorder_control() { return &s_recorder_control; }

// Messages are accepted and left; only the encoders run.
void recorder_ready() { std::thread(encoder_drain_task).detach(); }
int recorder_msg_handler(dvr_message* msg) { return 0; }
