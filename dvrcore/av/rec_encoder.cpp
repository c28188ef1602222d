/*
 * Derives what the encoders must produce from the record modes, the pre-event channels and the
 * network demand, sends it to the codec, and keeps a copy of the settings last sent in per-word
 * atomics so that other threads can read it. reconfig_encoder computes the channel masks, fills
 * the settings with build_settings, then starts the codec, passes changes through change_running,
 * or restarts it when the resolution differs. stop_encoders zeroes the copy. rec_state_update
 * publishes each channel's record state on its own. The getters read single words without a lock,
 * so a full read can mix words from two sends.
 */
#include "rec_encoder.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "hal_audio_micom.h"
#include "hal_codec_at2041_enc.h"
#include "hal_mux_micom_api.h"
#include "hal_skbd.h"
#include "main_controller.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "mid_util_halt.h"
#include "plat_clock.h"
#include "rec_encoder_testing.h"
#include "rec_main.h"
#include "rec_mode.h"
#include "rec_sched.h"

namespace {

// 1 once reconfig_encoder has started or updated the codec; stop_encoders clears it.
std::atomic<int> s_enc_on{0};
std::atomic<uint32_t> s_enc_on_mask{0};
std::atomic<uint32_t> s_rec_ch{0};
std::atomic<int> s_seq{0};
// -1 until the first reconfig with a non-empty mask; rec_state_update then uses the configured
// record size.
std::atomic<int> s_resol{-1};
std::atomic<uint32_t> s_audio_rec{0};  // bit n: channel n's audio is recorded

// The settings last sent (all zero while stopped), word by word: network
// threads read single words of it while the recorder thread writes.
constexpr size_t kSavedWords = sizeof(enc_settings) / sizeof(int32_t);
std::atomic<int32_t> s_saved[kSavedWords];
constexpr size_t kWordResolution = offsetof(enc_settings, resolution) / sizeof(int32_t);
// Word index of `field` in channel ch's entry: the byte offset of ch[ch] plus the field offset,
// divided by the 4-byte word size.
size_t channel_word(int ch, size_t field) {
  return (offsetof(enc_settings, ch) + ch * sizeof(enc_channel_settings) + field) / sizeof(int32_t);
}

// Loads each word on its own and reassembles them, so a concurrent save can leave the result
// mixed.
enc_settings load_saved() {
  int32_t w[kSavedWords];
  for (size_t i = 0; i < kSavedWords; ++i) w[i] = s_saved[i].load();
  enc_settings s;
  std::memcpy(&s, w, sizeof s);
  return s;
}

// Wraps within 0-3; for example 3 + 1 = 4, and 4 & 3 = 0.
void advance_seq() { s_seq.store((s_seq.load() + 1) & 3); }

// Scans from `top` down to CUR_REC_NORMAL and returns the first mode whose word holds the bit, or
// 0 when no mode holds it.
int highest_mode(const uint32_t* m, uint32_t bit, int top) {
  for (int mode = top; mode >= CUR_REC_NORMAL; --mode)
    if (m[mode] & bit) return mode;
  return 0;
}

// The settings for the channels of `mask`.
void build_settings(uint32_t mask, uint32_t video, const uint32_t* m, enc_settings* n) {
  // Zeroed first, so channels outside `mask` stay at type 0, rate 0 and quality 0.
  std::memset(n, 0, sizeof *n);
  const record_conf* rec = getconf_record_ptr();
  const event_record_conf& ev = getconf_event_ptr()->m_event_record;
  const bool net = rec_net_send_on();
  const uint32_t audio = get_audio_on_mask();
  const uint32_t pre = get_pam_ch();
  n->resolution = rec->m_record_video.rec_size;
  n->cam_count = count_video_on_cams(1);
  n->ch_mask = video;
  n->ch_mask2 = video;
  const int budget = get_active_fps_index(n->resolution);
  for (int ch = 0; ch < AT2041_CHANNELS; ++ch) {
    const uint32_t bit = 1u << ch;
    if (!(mask & bit)) continue;
    enc_channel_settings& c = n->ch[ch];
    // reconfig_encoder later builds the audio-record mask from the ENC_TYPE_AUDIO bit of this
    // type.
    c.type = (audio & bit) ? 3 : 1;
    const record_mode_cam& rc = rec->m_record_mode.cams[ch];
    // The search starts at CUR_REC_MOTION, so only modes up to motion pick the settings source.
    switch (highest_mode(m, bit, CUR_REC_MOTION)) {
      case CUR_REC_MOTION:
      case CUR_REC_ALARM:
        c.fps_index = ev.cams[ch].rate;
        c.quality = ev.cams[ch].quality;
        break;
      case CUR_REC_TIMER:
      case CUR_REC_NORMAL:
        c.fps_index = rc.rate;
        c.quality = rc.quality;
        break;
      // No mode holds the channel: pre-event wins over network demand, and with neither the
      // program halts.
      default:
        if (pre & bit) {
          c.fps_index = ev.cams[ch].rate;
          c.quality = ev.cams[ch].quality;
        } else if (net) {
          c.fps_index = rc.rate;
          c.quality = rc.quality;
        } else {
          std::printf("%s:%d,ch[%d],ch_mask=0x%04X,pam_ch=0x%04X\n", "rec_main", 892, ch, mask, pre);
          halt_program(HALT_REC_FAIL, "rec_main", 892, nullptr);
        }
        break;
    }
    // With network sending on, an index above 5 is replaced by the resolution's active budget
    // index, with the record-table quality.
    if (c.fps_index > 5 && net) {
      c.fps_index = budget;
      c.quality = rc.quality;
    }
  }
}

void save(const enc_settings& s) {
  int32_t w[kSavedWords];
  std::memcpy(w, &s, sizeof w);
  for (size_t i = 0; i < kSavedWords; ++i) s_saved[i].store(w[i]);
}

// The codec is stopped and the copy zeroed only when it runs; the flag is cleared in every case.
void stop_encoders() {
  if (s_enc_on.load()) {
    reccodec_venc_stop();
    reset_rec_time();
    enc_settings zero;
    std::memset(&zero, 0, sizeof zero);
    save(zero);
    plat_usleep(100);
  }
  s_enc_on.store(0);
}

// Running at the same resolution: only what changed goes to the codec.
void change_running(const enc_settings& n) {
  // Quality or rate differences are sent per channel at once. A rate or type difference sends a
  // single fps change after the loop. Any change advances the sequence.
  enc_settings saved = load_saved();
  bool changed = false, rate_change = false;
  for (int ch = 0; ch < AT2041_CHANNELS; ++ch) {
    enc_channel_settings& s = saved.ch[ch];
    const enc_channel_settings& c = n.ch[ch];
    if (c.quality != s.quality || c.fps_index != s.fps_index) {
      s.quality = c.quality;
      if (c.fps_index != s.fps_index) {
        s.fps_index = c.fps_index;
        rate_change = true;
      }
      reccodec_change_quality(ch, &n);
      changed = true;
    }
    if (c.type != s.type) {
      s.type = c.type;
      rate_change = true;
      changed = true;
    }
  }
  saved.cam_count = n.cam_count;
  saved.ch_mask = n.ch_mask;
  saved.ch_mask2 = n.ch_mask2;
  if (rate_change) reccodec_change_fps(&n);
  if (changed) advance_seq();
  save(saved);
}

}  // namespace

void reconfig_encoder(const uint32_t* m) {
  const uint32_t vloss = static_cast<uint32_t>(getstat_vloss_mask());
  const uint32_t video = get_video_on_mask();
  // Modes 1-4 only, limited to live video; for example m[1]=0x3, video=0x7, vloss=0x2 gives 0x1.
  const uint32_t rec_ch = (m[1] | m[2] | m[3] | m[4]) & video & ~vloss & 0xFFFF;
  s_rec_ch.store(rec_ch);
  const uint32_t pre = get_pam_ch() & video & ~vloss & event_rate_on_mask();
  // Network demand encodes every live channel; otherwise only the recorded and pre-event ones.
  const uint32_t mask = (rec_net_send_on() ? video & ~vloss : rec_ch | pre) & 0xFFFF;
  s_enc_on_mask.store(mask);
  // Stopping leaves s_resol and s_audio_rec at their previous values.
  if (!mask) {
    stop_encoders();
    return;
  }
  enc_settings n;
  build_settings(mask, video, m, &n);
  s_resol.store(n.resolution);
  uint32_t audio_rec = 0;
  for (int ch = 0; ch < AT2041_CHANNELS; ++ch)
    if (n.ch[ch].type & ENC_TYPE_AUDIO) audio_rec |= 1u << ch;
  s_audio_rec.store(audio_rec);

  // Read before save(n) below overwrites the copy.
  const int32_t saved_resolution = s_saved[kWordResolution].load();
  if (!s_enc_on.load()) {
    reccodec_set_param(&n);
    advance_seq();
    reccodec_venc_start();
    save(n);
  } else if (saved_resolution == n.resolution) {
    change_running(n);
  } else {
    reccodec_venc_stop();
    // Between stop and the new parameters the codec gets its settle delay.
    reccodec_settle_delay();
    reccodec_set_param(&n);
    reccodec_venc_start();
    save(n);
  }
  s_enc_on.store(1);
}

void reconfig_for_network() { reconfig_encoder(rec_mode_copy().mask); }

void rec_state_update(const uint32_t* m) {
  int resol = s_resol.load();
  if (resol < 0) resol = getconf_record_ptr()->m_record_video.rec_size;
  const uint32_t vloss = static_cast<uint32_t>(getstat_vloss_mask());
  // Unlike rec_ch, this includes mode 5 and does not mask with video on.
  const uint32_t r = (m[1] | m[2] | m[3] | m[4] | m[5]) & ~vloss & 0xFFFF;
  stat_word* state = getstat_rec_state_ptr();
  bool changed = false;
  for (int ch = 0; ch < STAT_CHANNELS; ++ch) {
    const uint32_t bit = 1u << ch;
    // For example resolution 2 with highest mode 3 gives (2 << 8) | 3 = 0x203.
    const int32_t v = (r & bit) ? (resol << 8) | highest_mode(m, bit, CUR_REC_VIDEOLOSS) : 0;
    if (state[ch].load() != v) {
      state[ch].store(v);
      changed = true;
    }
  }
  if (changed) rec_send_to_controller(msg_change_rec_info, 0, 0, 0);
  // The indicator and keyboard item are set even when no state word changed.
  const int recording = r != 0 ? 1 : 0;
  rec_indicator(recording);
  skbd_send_state(SKBD_ITEM_REC, recording);
}

void set_rec_fps_budget() { at2041_set_fps_budget(getconf_record_ptr()->m_record_video.rec_size, get_video_on_mask()); }

float get_rec_fps(int ch) {
  if (ch < 0 || ch >= AT2041_CHANNELS) return 0.0f;
  // An out-of-range channel answers 0 and never indexes the copy.
  return get_fps_from_index(s_saved[channel_word(ch, offsetof(enc_channel_settings, fps_index))].load());
}

uint32_t get_rec_bit_rate(int ch) {
  if (ch < 0 || ch >= AT2041_CHANNELS) return 0;
  return get_bit_rate(s_saved[kWordResolution].load(),
                      s_saved[channel_word(ch, offsetof(enc_channel_settings, quality))].load(),
                      s_saved[channel_word(ch, offsetof(enc_channel_settings, fps_index))].load());
}

enc_settings get_rec_enc_settings() { return load_saved(); }

int rec_enc_on() { return s_enc_on.load(); }
uint32_t get_enc_on_mask() { return s_enc_on_mask.load(); }
uint32_t get_rec_ch() { return s_rec_ch.load(); }

int rec_format_bits(int ch) {
  if (ch < 0 || ch >= AT2041_CHANNELS || !(s_audio_rec.load() & (1u << ch))) return 0;
  // For example sequence 2 gives 4 | 2 = 6.
  return 4 | s_seq.load();
}

int rec_config_seq() { return s_seq.load(); }
void rec_set_config_seq(int seq) { s_seq.store(seq & 3); }
int rec_resol() { return s_resol.load(); }
void rec_set_resol(int resol) { s_resol.store(resol); }

void rec_encoder_test_reset() {
  s_enc_on.store(0);
  s_enc_on_mask.store(0);
  s_rec_ch.store(0);
  s_seq.store(0);
  s_resol.store(-1);
  s_audio_rec.store(0);
  for (auto& w : s_saved) w.store(0);
}
