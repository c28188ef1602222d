/*
 * Keeps a moving average of encoded frame sizes per channel and per frame type, each in a ring
 * window, and turns the averages into three rate figures. init_avstat must run first to size the
 * windows; until then proc_avstat drops frames. reset_avstat only marks channels in an atomic
 * mask, and the clearing happens on the next frame that proc_avstat feeds for that channel.
 * get_avstat reads the windows together with the frame rate from the encoder, or from the source
 * set by avstat_set_rec_sources.
 */
#include "net_avstat.h"

#include <atomic>
#include <vector>

#include "mid_util_channels.h"
#include "mid_util_trace.h"
#include "net_avstat_testing.h"
#include "rec_encoder.h"

namespace {
// count is the number of filled slots, up to the buffer size; next is the slot to write; sum is
// the total of the filled slots.
struct avstat_window {
  int count = 0;
  int next = 0;
  uint32_t sum = 0;
  std::vector<uint32_t> buf;
};

struct avstat_channel {
  avstat_window i, p, b;
};

avstat_channel s_ch[DVR_CHANNELS];
std::atomic<float (*)(int)> s_fps_source{nullptr};
std::atomic<uint32_t (*)(int)> s_rate_source{nullptr};
std::atomic<uint32_t> s_reset_mask{0};

void make(avstat_window* w, int n) {
  w->buf.assign(n, 0);
  w->count = w->next = 0;
  w->sum = 0;
}

void clear(avstat_window* w) {
  w->count = w->next = 0;
  w->sum = 0;
}

// Example with a 3-slot window: adding 10, 20 and 30 gives sum 60 and count 3; adding 40
// overwrites the 10 and gives sum 90.
void add(avstat_window* w, uint32_t size) {
  const int n = static_cast<int>(w->buf.size());
  if (w->count == n)
    w->sum -= w->buf[w->next];
  else
    ++w->count;
  w->buf[w->next] = size;
  w->sum += size;
  if (++w->next == n) w->next = 0;
}

uint32_t mean(const avstat_window& w) { return w.count ? w.sum / static_cast<uint32_t>(w.count) : 0; }
}  // namespace

float live_rec_fps(int ch) {
  float (*f)(int) = s_fps_source.load();
  return f ? f(ch) : get_rec_fps(ch);
}

uint32_t live_rec_bit_rate(int ch) {
  uint32_t (*f)(int) = s_rate_source.load();
  return f ? f(ch) : get_rec_bit_rate(ch);
}

void avstat_set_rec_sources(float (*fps)(int), uint32_t (*bit_rate)(int)) {
  s_fps_source = fps;
  s_rate_source = bit_rate;
}

void init_avstat() {
  for (avstat_channel& c : s_ch) {
    make(&c.i, AVSTAT_I_SAMPLES);
    make(&c.p, AVSTAT_P_SAMPLES);
    make(&c.b, AVSTAT_B_SAMPLES);
  }
  s_reset_mask = 0;
}

// This stores the mask rather than adding to it. A negative channel sets all 16 bits; channel 2
// sets 0x4.
void reset_avstat(int ch) { s_reset_mask = ch < 0 ? 0xFFFFu : (1u << (ch & 15)); }

void proc_avstat(int ch, int type, uint32_t size) {
  DVR_ASSERT(ch >= 0 && ch < DVR_CHANNELS);
  avstat_channel& c = s_ch[ch];
  if (c.i.buf.empty()) return;  // before init_avstat
  const uint32_t bit = 1u << ch;
  if (s_reset_mask.load() & bit) {
    clear(&c.i);
    clear(&c.p);
    clear(&c.b);
    // The bit is cleared only after the windows are emptied.
    s_reset_mask.fetch_and(~bit);
  }
  switch (type) {
    case 1:
      add(&c.i, size);
      break;
    case 2:
      add(&c.p, size);
      break;
    case 3:
      add(&c.b, size);
      break;
    default:
      break;
  }
}

int get_avstat(int ch, int* all, int* i_and_p, int* i_only) {
  *all = *i_and_p = *i_only = 0;
  if (ch < 0 || ch >= DVR_CHANNELS) return 0;
  const avstat_channel& c = s_ch[ch];
  const float fps = live_rec_fps(ch);
  const uint32_t a = mean(c.i);
  // Worked in 64 bits so that the multiplied sums cannot overflow. Example: P sizes summing to
  // 3000 over 3 frames give 4000.
  const uint64_t p = c.p.count ? uint64_t{c.p.sum} * 4u / static_cast<uint64_t>(c.p.count) : 0;
  const uint64_t b = c.b.count ? uint64_t{c.b.sum} * 8u / static_cast<uint64_t>(c.b.count) : 0;
  // Single precision, truncated toward zero.
  *i_only = static_cast<int>(static_cast<float>(uint64_t{a} * 8u) * fps / 13.0f);
  *i_and_p = static_cast<int>(static_cast<float>((a + p) * 8u) * fps / 13.0f);
  *all = static_cast<int>(static_cast<float>((a + p + b) * 8u) * fps / 13.0f);
  // Returns the number of I-frame samples. For a bad channel it returns 0, with all three outputs
  // zeroed.
  return c.i.count;
}
