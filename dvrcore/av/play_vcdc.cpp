/*
 * Decides, for each video packet the player task is about to hand to the decoder, whether it
 * passes, and keeps the per-channel display records in pi->disp up to date on the way. A channel's
 * decoder window goes on with its first accepted frame. Each I-frame refreshes that channel's
 * resolution code and audio flag, and redraws the playback OSD when either changes. In a split
 * view (sel_ch -1), an I-frame also switches off every other shown channel whose last frame time
 * lies outside a speed-dependent window. The layout functions reset these records before they
 * apply a class to the multiplexer, the decoder windows and the layout registers.
 */
#include "play_vcdc.h"

#include <cstdio>

#include "hal_codec_at2041_dec.h"
#include "main_display_mode.h"
#include "main_msg.h"
#include "main_mux_state.h"
#include "main_sysstat.h"
#include "mid_util_avpacket.h"
#include "mid_util_channels.h"
#include "play_api.h"
#include "play_stream.h"

int resol_code(const uint8_t* p, uint32_t len) {
  if (!p || len < 48) return 0;
  // Width is 11 bits (low 3 bits of byte 45, byte 44, top 2 bits of byte 47) and height is 13 bits
  // (low 5 bits of byte 47, byte 46). Example: 720 x 288 is not below 704 wide but is below 301
  // high, so code 2; 720 x 576 gives 3.
  const uint32_t width = (uint32_t(p[45]) & 7) << 10 | uint32_t(p[44]) << 2 | uint32_t(p[47]) >> 6;
  const uint32_t height = (uint32_t(p[47]) & 31) << 8 | uint32_t(p[46]);
  if (width < 704) return 1;
  if (height < 301) return 2;
  return 3;
}

int video_display_control(player_info* pi, const uint8_t* pkt) {
  const int ch = pkt_channel(pkt);
  const int32_t t = static_cast<int32_t>(pkt_time_sec(pkt));
  vf_disp_cont& r = pi->disp[ch];
  // A hidden channel's first packet while one channel is selected is dropped unless it is that
  // channel; otherwise the window goes on and last_sec starts at this frame.
  if (!r.shown.load()) {
    const int32_t sel = pi->sel_ch;
    if (sel != -1 && sel != ch) {
      std::printf("!!!!! INVALID packet ch[%d]\n", ch);
      return -1;
    }
    r.shown = 1;
    dec_display_channel(ch, 1);
    r.last_sec = t;
    play_osd(1);
  }
  if (pkt_picture_type(pkt) == PKT_TYPE_I) {
    const uint32_t code = static_cast<uint32_t>(resol_code(pkt, pkt_frame_length(pkt)));
    if (code != r.resol.load()) {
      pi->cur_resol = code;
      r.resol = code;
      play_osd(1);
    }
    const uint32_t audio = (pkt_format_bits(pkt) & 4) ? 1 : 0;
    if (audio != r.audio.load()) {
      r.audio = audio;
      play_osd(1);
    }
    if (pi->sel_ch.load() == -1) {
      const int32_t speed = pi->speed;
      // Any speed other than 1 or -1 uses the wide window. Example at speed 1: another channel
      // last seen at second 100 against an I-frame at 120 gives diff 20, more than 16, so it is
      // switched off; at speed 4 it stays on.
      const int32_t window = speed * speed != 1 ? VCDC_WINDOW_FAST : VCDC_WINDOW_NORMAL;
      for (int k = 0; k < DVR_CHANNELS; ++k) {
        if (k == ch) continue;
        vf_disp_cont& o = pi->disp[k];
        if (!o.shown.load()) continue;
        const int32_t diff = t - o.last_sec.load();
        if (diff > window || diff < -window) {
          std::printf("[%s:%d]%s : \nch_display[%d] frame last sec :%ld\tdiff : %ld\t curtime : %ld\n", "play_vcdc",
                      __LINE__, __func__, k, static_cast<long>(o.last_sec.load()), static_cast<long>(diff),
                      static_cast<long>(t));
          dec_display_channel(k, 0);
          o.shown = 0;
          o.audio = 0;
          play_osd(1);
        }
      }
    }
  }
  // Every accepted packet, not only I-frames, moves last_sec, so the window is measured from each
  // channel's newest frame.
  r.last_sec = t;
  return 0;
}

void reset_disp_cont(player_info* pi) {
  for (vf_disp_cont& d : pi->disp) {
    d.resol = 0;
    d.audio = 0;
    d.shown = 0;
    d.last_sec = pi->start_sec.load();
  }
}

namespace {

// The multiplexer's audio routing of a playback layout: the layout frame
// (built from the status display mode just set) routes the playback tiles'
// audio; the player's audio set-up switches the playback audio itself.
void select_pb_audio(int count, int selected) { mux_show_pb_layout(0, count, selected); }

}  // namespace

// Example: a search of 6 channels falls in 5..9 and gets class 1; 0 or more than 9 channels get 2.
uint32_t play_class_of_count(uint32_t n) {
  if (n == 1) return 3;
  if (n >= 2 && n <= 4) return 0;
  if (n >= 5 && n <= 9) return 1;
  return 2;
}

int play_class_display_mode(uint32_t cls) {
  // A class beyond the table, or a table entry below 0, yields display mode 0.
  const int mode = cls < DISPLAY_PLAY_CLASSES ? display_mode_of_play_class(static_cast<int>(cls)) : -1;
  return mode < 0 ? 0 : mode;
}

void change_display_mode(player_info* pi) {
  const uint32_t cls = pi->play_layout;
  const int vstd = static_cast<int>(pi->video_std.load());
  const play_display_hooks& h = play_hooks();
  int list[DVR_CHANNELS];
  for (int i = 0; i < DVR_CHANNELS; ++i) list[i] = pi->enc_ch[i];
  // Classes 0 to 3 rebuild the decoder windows from enc_ch; classes 4, 6, 7 and 8 only set the mux
  // mode and registers; any other class changes nothing.
  switch (cls) {
    case 0:
    case 1:
    case 2:
      setstat_mux_mode(play_class_display_mode(cls));
      reset_disp_cont(pi);
      display_playback_channel(list, static_cast<int>(pi->ch_count.load()), pi->sel_ch, vstd);
      select_pb_audio(static_cast<int>(pi->ch_count.load()), pi->sel_ch);
      if (h.osg_set_layout_regs) h.osg_set_layout_regs(1, vstd ? 0 : 1);
      break;
    case 3: {
      setstat_mux_mode(play_class_display_mode(cls));
      reset_disp_cont(pi);
      const int32_t sel = pi->sel_ch;
      // The selected channel counts as shown already, so its first frame takes no switch-on step
      // and other channels' packets are dropped.
      if (sel >= 0 && sel < DVR_CHANNELS) pi->disp[sel].shown = 1;
      display_playback_channel(list, 1, sel, vstd);
      select_pb_audio(1, sel);
      if (h.osg_set_layout_regs) h.osg_set_layout_regs(1, vstd ? 0 : 1);
      break;
    }
    case 4:
    case 6:
    case 7:
    case 8: {
      setstat_mux_mode(play_class_display_mode(cls));
      mux_update_pb_layout(1);  // the live tiles carry the live audio
      if (h.osg_set_layout_regs) h.osg_set_layout_regs(0, vstd ? 0 : 1);
      break;
    }
    default:
      break;
  }
}

void post_play_layout(uint32_t layout_class) {
  const play_display_hooks& h = play_hooks();
  if (h.draw_play_tile_osd) h.draw_play_tile_osd(-1, 0, 0, 0, 0, 0, 0, 0);
  send_message(msg_play_display_mode, layout_class, 0, 0, 1);
}
