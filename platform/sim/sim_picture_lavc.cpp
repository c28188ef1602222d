// Picture decoding with libavcodec and libswscale.
#include <algorithm>
#include <memory>

#include "sim_picture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace {

struct codec_closer {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct frame_closer {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct packet_closer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct sws_closer {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// Scales a decoded picture into `out` (RGB, width × height).
int to_rgb(const AVFrame* f, int width, int height, sim_rgb_frame* out) {
  std::unique_ptr<SwsContext, sws_closer> sws(sws_getContext(f->width, f->height, AVPixelFormat(f->format), width,
                                                             height, AV_PIX_FMT_RGB24, SWS_AREA, nullptr, nullptr,
                                                             nullptr));
  if (!sws) return -1;
  *out = sim_rgb_frame(width, height);
  uint8_t* dst[4] = {out->rgb.data(), nullptr, nullptr, nullptr};
  const int pitch[4] = {width * 3, 0, 0, 0};
  return sws_scale(sws.get(), f->data, f->linesize, 0, f->height, dst, pitch) == height ? 0 : -1;
}

}  // namespace

bool sim_picture_available() { return true; }

int sim_picture_decode(const std::vector<const sim_coded*>& coded, int index, int width, int height,
                       sim_rgb_frame* out) {
  if (index < 0 || width < 1 || height < 1) return -1;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
  if (!codec) return -1;
  // A picture the decoder cannot read is left out, without a complaint on
  // the board's console.
  av_log_set_level(AV_LOG_QUIET);
  std::unique_ptr<AVCodecContext, codec_closer> ctx(avcodec_alloc_context3(codec));
  std::unique_ptr<AVFrame, frame_closer> frame(av_frame_alloc());
  std::unique_ptr<AVPacket, packet_closer> pkt(av_packet_alloc());
  if (!ctx || !frame || !pkt) return -1;
  ctx->thread_count = 1;
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return -1;
  int shown = 0;  // pictures out of the decoder so far, in display order
  // Takes what the decoder has ready; 1 once the wanted picture was scaled.
  auto drain = [&]() -> int {
    while (avcodec_receive_frame(ctx.get(), frame.get()) == 0) {
      const bool wanted = shown++ == index;
      const int rc = wanted ? to_rgb(frame.get(), width, height, out) : 0;
      av_frame_unref(frame.get());
      if (wanted) return rc == 0 ? 1 : -1;
    }
    return 0;
  };
  for (const sim_coded* c : coded) {
    if (!c || c->empty()) continue;
    // The decoder reads a few bytes past the end of its input.
    std::vector<uint8_t> padded(c->size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::copy(c->begin(), c->end(), padded.begin());
    pkt->data = padded.data();
    pkt->size = static_cast<int>(c->size());
    const int sent = avcodec_send_packet(ctx.get(), pkt.get());
    if (sent < 0 && sent != AVERROR(EAGAIN)) continue;  // a picture it cannot read is left out
    if (const int r = drain()) return r > 0 ? 0 : -1;
  }
  avcodec_send_packet(ctx.get(), nullptr);  // the pictures it still holds
  const int r = drain();
  return r > 0 ? 0 : -1;
}
