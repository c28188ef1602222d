/*
 * Turns the recorder's encoder settings into command sequences for one chip and derives frame
 * intervals, frame rates and bit rates from a frame budget. at2041_set_fps_budget stores the
 * budget index and rate in atomics read by get_fps_interval, get_bit_rate and get_fps_from_index;
 * until it runs b is 0 and the rate 30 frames/s. at2041_set_param ends in at2041_change_fps, which
 * rebuilds the per-chip audio mask that reccodec_get_packet uses to drop audio records.
 */
#include "hal_codec_at2041_enc.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "hal_mux_micom_api.h"
#include "mid_util_avpacket.h"
#include "mid_util_trace.h"
#include "plat_clock.h"
#include "plat_endian.h"

// clang-format off
const at2041_rate_table at2041_rates_ntsc = {
    {{172, 215, 258, 344, 430, 688, 688},   // FULL_D1, quality 0
     {130, 162, 195, 260, 325, 520, 520},
     { 99, 123, 148, 198, 247, 396, 396},
     { 65,  81,  97, 130, 162, 260, 260}},
    {{ 94, 117, 141, 188, 235, 376, 376},   // HALF_D1
     { 72,  90, 108, 144, 180, 288, 288},
     { 55,  68,  82, 110, 137, 220, 220},
     { 35,  43,  52,  70,  87, 140, 140}},
    {{ 55,  68,  82, 110, 137, 220, 220},   // CIF
     { 41,  51,  61,  82, 102, 164, 164},
     { 32,  40,  48,  64,  80, 128, 128},
     { 20,  25,  30,  40,  50,  80,  80}},
};

const at2041_rate_table at2041_rates_pal = {
    {{206, 257, 309, 412, 515, 824, 824},   // FULL_D1, quality 0
     {156, 195, 234, 312, 390, 624, 624},
     {119, 148, 178, 238, 297, 476, 476},
     { 78,  97, 117, 156, 195, 312, 312}},
    {{113, 141, 169, 226, 282, 452, 452},   // HALF_D1
     { 86, 107, 129, 172, 215, 344, 344},
     { 66,  82,  99, 132, 165, 264, 264},
     { 43,  53,  64,  86, 107, 172, 172}},
    {{ 66,  82,  99, 132, 165, 264, 264},   // CIF
     { 50,  62,  75, 100, 125, 200, 200},
     { 39,  48,  58,  78,  97, 156, 156},
     { 24,  30,  36,  48,  60,  96,  96}},
};
// clang-format on

namespace {

// Interval by i - b; the 0 at position 6 means no pictures and makes get_bit_rate and
// get_fps_from_index return 0.
constexpr int kIntervals[AT2041_FPS_INDEXES] = {1, 2, 4, 8, 16, 32, 0};
constexpr unsigned kSettleMs = 1500;
constexpr unsigned kChannelSetupMs = 10;

// Frame budget: index b and rate in thousandths of a frame per second.
std::atomic<int> s_budget_index{0};
std::atomic<int> s_budget_rate{30000};
// Channels whose audio records pass to the recorder, per chip.
std::atomic<uint32_t> s_audio_mask[AT2041_CHIPS];

// Any resolution other than 0 or 1 counts as CIF, and any quality outside 0..2, negative ones too,
// as 3.
int class_of(int resolution) { return resolution == 0 || resolution == 1 ? resolution : AT2041_CIF; }
int quality_of(int quality) { return quality >= 0 && quality <= 2 ? quality : 3; }

const at2041_rate_table& rates() { return at2041_get_std()->standard == 1 ? at2041_rates_pal : at2041_rates_ntsc; }

int count_bits(uint32_t v) {
  int n = 0;
  for (; v; v &= v - 1) ++n;
  return n;
}

}  // namespace

// ---- frame budget and rates ------------------------------------------------

int at2041_set_fps_budget(int resolution, uint32_t channel_mask) {
  // Only the low 16 channel bits are counted. E.g. with fps 25 and b = 1 the rate is 25000 >> 1 =
  // 12500, 12.5 frames/s.
  const int b = get_mux_fps_index(resolution, count_bits(channel_mask & 0xFFFF));
  s_budget_index.store(b);
  s_budget_rate.store((at2041_get_std()->fps * 1000) >> b);
  return change_fps_mux(resolution, channel_mask);
}

int at2041_fps_budget_index() { return s_budget_index.load(); }
int at2041_fps_budget_rate() { return s_budget_rate.load(); }

int get_fps_interval(int idx) {
  // Indexes below the budget are capped at interval 1: with b = 2, index 1 gives 1 and index 5
  // gives kIntervals[3] = 8.
  const int i = std::max(idx - s_budget_index.load(), 0);
  // The failure line shows the expression as field logs have always shown it.
  // clang-format off
  DVR_ASSERT(i<7);
  // clang-format on
  return kIntervals[i];
}

uint32_t get_bit_rate(int resolution, int quality, int i) {
  if (i < 0) return 0;
  const int interval = get_fps_interval(i);
  if (interval < 1) return 0;
  // The table column is i clamped to 6, while the interval depends on i - b; the product is taken
  // in 64 bits. E.g. budget 15000, rate value 172, interval 2: 15000*172/2 = 1290000.
  const uint32_t rate = rates()[class_of(resolution)][quality_of(quality)][std::min(i, AT2041_FPS_INDEXES - 1)];
  return static_cast<uint32_t>(static_cast<uint64_t>(s_budget_rate.load()) * rate / static_cast<uint32_t>(interval));
}

float get_fps_from_index(int i) {
  const int interval = get_fps_interval(i);
  if (interval < 1) return 0.0f;
  return static_cast<float>(s_budget_rate.load()) / static_cast<float>(interval * 1000);
}

int get_fps_list(int resolution, int channels, float* list) {
  const int full = at2041_get_std()->fps * 1000;
  int n = 0;
  // Starts at the multiplexer's index for this class and count and divides in integer thousandths:
  // full 30000 from index 1 gives 15, 7.5, 3.75, 1.875, 0.937, then the uncounted 0 for index 6,
  // returning 5.
  for (int k = get_mux_fps_index(resolution, channels); k < AT2041_FPS_INDEXES; ++k) {
    if (kIntervals[k] == 0) {
      list[n] = 0.0f;
      break;
    }
    list[n++] = static_cast<float>(static_cast<double>(full / kIntervals[k]) / 1000.0);
  }
  return n;
}

// ---- codec commands --------------------------------------------------------

int at2041_change_quality(int chip, int ch, const enc_settings* s) {
  if (ch < 0 || ch >= AT2041_CHANNELS) return -1;
  const enc_channel_settings& c = s->ch[ch];
  // A frame-rate index outside the table takes its nearest column.
  const int i = std::min(std::max(c.fps_index, 0), AT2041_FPS_INDEXES - 1);
  const uint32_t rate = rates()[class_of(s->resolution)][quality_of(c.quality)][i];
  TRACE_FAILURE(at2041_cmd_a80d(chip, ch, static_cast<uint16_t>(rate)));
  return static_cast<int>(rate);
}

void at2041_change_fps(int chip, const enc_settings* s) {
  // Every channel encoder is stopped before the multiplexer paths and intervals change, and only
  // chip 0 touches the multiplexer. Off channels get interval 1 with 0 as the last argument, the
  // others their budgeted interval with 1.
  for (int ch = 0; ch < AT2041_CHANNELS; ++ch) TRACE_FAILURE(at2041_cmd_a803(chip, ch, 0));
  if (chip == 0) change_fps_mux(s->resolution, s->ch_mask);
  for (int ch = 0; ch < AT2041_CHANNELS; ++ch) {
    if (s->ch[ch].type == ENC_TYPE_OFF)
      TRACE_FAILURE(at2041_cmd_a849(chip, ch, 1, 0));
    else
      TRACE_FAILURE(at2041_cmd_a849(chip, ch, static_cast<uint16_t>(get_fps_interval(s->ch[ch].fps_index)), 1));
  }
  uint32_t audio = 0;
  // The mask is cleared before the channels restart and published only after the loop; a chip
  // outside 0..AT2041_CHIPS-1 still gets every command but keeps no mask.
  if (chip >= 0 && chip < AT2041_CHIPS) s_audio_mask[chip].store(0);
  for (int ch = 0; ch < AT2041_CHANNELS; ++ch) {
    if (s->ch[ch].type == ENC_TYPE_OFF) continue;
    TRACE_FAILURE(at2041_cmd_a811(chip, ch));
    TRACE_FAILURE(at2041_cmd_a803(chip, ch, 1));
    if (s->ch[ch].type & ENC_TYPE_AUDIO) audio |= 1u << ch;
    TRACE_FAILURE(at2041_cmd_b803(chip, ch, 1));
  }
  if (chip >= 0 && chip < AT2041_CHIPS) s_audio_mask[chip].store(audio);
}

int at2041_set_param(int chip, const enc_settings* s, int keep_quality) {
  const at2041_std_state* st = at2041_get_std();
  TRACE_FAILURE(at2041_reset_enc_ring(chip));
  TRACE_FAILURE(at2041_cmd_a013(chip, 16, 235, 16, 240));
  // Picture size of the resolution class.
  int mb_w = st->mb_width, mb_h = st->mb_height;
  // HALF_D1 and CIF both send half the picture height; the macroblock grid is halved in height for
  // HALF_D1 and in both directions for CIF.
  switch (s->resolution) {
    case AT2041_FULL_D1:
      TRACE_FAILURE(at2041_cmd_a003(chip, st->width, st->height, st->format[0], 0));
      break;
    case AT2041_HALF_D1:
      TRACE_FAILURE(at2041_cmd_a003(chip, st->width, st->height / 2, st->format[1], 1));
      mb_h /= 2;
      break;
    default:
      TRACE_FAILURE(at2041_cmd_a003(chip, st->width, st->height / 2, st->format[2], 1));
      mb_w /= 2;
      mb_h /= 2;
      break;
  }
  TRACE_FAILURE(at2041_cmd_a019(chip, 66));
  TRACE_FAILURE(at2041_cmd_880b(chip, 32));
  TRACE_FAILURE(at2041_cmd_a015(chip, 0, 0));
  TRACE_FAILURE(at2041_cmd_8863(chip, 1));
  TRACE_FAILURE(at2041_cmd_a01b(chip, 1));
  uint16_t f;
  if (s->resolution != AT2041_CIF) {
    TRACE_FAILURE(at2041_cmd_a02d(chip, 0));
    TRACE_FAILURE(at2041_cmd_a017(chip, 2));
    f = 1;
  } else {
    // CIF sets up four quarters, odd ones at offset 22, v being 0 for PAL and 1 otherwise, and
    // uses frame flag f = 0 in the per-channel set-up below.
    const uint16_t v = st->standard == 1 ? 0 : 1;
    TRACE_FAILURE(at2041_cmd_a02d(chip, 1));
    for (int n = 0; n < 4; ++n) TRACE_FAILURE(at2041_cmd_cif_quarter(chip, n, n % 2 ? 22 : 0, v));
    TRACE_FAILURE(at2041_cmd_a017(chip, 0));
    f = 0;
  }
  for (int ch = 0; ch < AT2041_CHANNELS; ++ch) {
    TRACE_FAILURE(at2041_cmd_a847(chip, ch, f, 0, static_cast<uint16_t>(mb_w), static_cast<uint16_t>(mb_h)));
    // Each channel pauses kChannelSetupMs between 0xA847 and 0xA809; with keep_quality non-zero
    // its rate value is left as sent before.
    plat_msleep(kChannelSetupMs);
    TRACE_FAILURE(at2041_cmd_a809(chip, ch, 1));
    if (!keep_quality) at2041_change_quality(chip, ch, s);
    TRACE_FAILURE(at2041_cmd_a80f(chip, ch, 2, 5, 3));
  }
  // Frame rates come last: at2041_change_fps turns each enabled channel back on and sets the audio
  // mask.
  at2041_change_fps(chip, s);
  return 0;
}

uint32_t at2041_audio_mask(int chip) { return chip >= 0 && chip < AT2041_CHIPS ? s_audio_mask[chip].load() : 0; }

// ---- record-codec interface --------------------------------------------------

int reccodec_set_param(const enc_settings* s) {
  at2041_set_param(0, s, 0);
  return 0;
}

void reccodec_change_fps(const enc_settings* s) { at2041_change_fps(0, s); }

int reccodec_change_quality(int ch, const enc_settings* s) { return at2041_change_quality(0, ch, s); }

int reccodec_venc_start() { return at2041_venc_start(0); }
int reccodec_venc_stop() { return at2041_venc_stop(0); }

void reccodec_settle_delay() { plat_msleep(kSettleMs); }

int reccodec_get_packet(uint8_t* buf, enc_packet_info* info) {
  for (;;) {
    // The loop repeats only to skip an audio record of a channel outside the audio mask; a failed
    // read ends it with -1.
    if (at2041_read_packet(0, buf) < 0) return -1;
    uint16_t p0 = get_le16(buf);
    const uint16_t p1 = get_le16(buf + 2);
    info->stream = p0 & 15;
    info->channel = (p0 >> 4) & 15;
    info->size = 32 * p1;
    // A record with no payload (p1 = 0) gets code 0 and is handled as a later piece; the start
    // code's low nibble is masked before the compare.
    const uint32_t code = p1 ? pkt_start_code(buf + AT2041_RECORD_PREFIX) & ~0xFu : 0;
    if (code == PKT_VIDEO_START) {
      info->frame_type = (p0 >> 12) & 3;
    } else if (code == PKT_AUDIO_START) {
      if (!(s_audio_mask[0].load() & (1u << info->channel))) continue;  // audio not recorded
      info->frame_type = 0;
    } else {
      // A later piece of a long packet: no frame type of its own.
      p0 = static_cast<uint16_t>(p0 & ~0x3000);
      // The cleared prefix is written back into buf, so the stored record carries no frame type
      // either.
      buf[0] = static_cast<uint8_t>(p0);
      buf[1] = static_cast<uint8_t>(p0 >> 8);
      info->frame_type = 0;
    }
    info->last = (p0 >> 11) & 1;
    return info->last;
  }
}
