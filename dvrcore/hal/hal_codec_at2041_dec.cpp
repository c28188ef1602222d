/*
 * Plays recordings on chip 0 by turning the player's requests into decoder and multiplexer
 * commands. dec_set_param sets the display standard, hides every window and places the new layout
 * through lay_out, which maps the window count to a grid and each position to a size code and
 * coordinates; display_playback_channel places the windows again and shows them. s_trick is the
 * shared state: dec_trick_mode writes it, send_data_decoder folds it into each packet's trailer
 * and decoder_buffer_flush sends it back after a flush, so a flush before any dec_trick_mode
 * restores 0.
 */
#include "hal_codec_at2041_dec.h"
#include "hal_codec_at2041_dec_testing.h"

#include <algorithm>
#include <atomic>

#include "hal_codec_at2041_api.h"
#include "hal_mux_micom_api.h"
#include "mid_util_channels.h"
#include "mid_util_trace.h"
#include "plat_clock.h"

namespace {

constexpr unsigned kFlushPauseMs = 100;
constexpr unsigned kStepCheckMs = 50;
constexpr int kFlushChecks = 6;

// Written by the player's command handling, read by the packet writer.
std::atomic<uint16_t> s_trick{0};

enum class layout_kind { single, quad, nine, sixteen };

// Window count to grid: 1 is single, 2-4 quad, 5-9 nine, anything else sixteen; since lay_out
// clamps first, a count of 0 reaches the sixteen case and sends its commands while placing no
// window.
layout_kind layout_of(int n) {
  if (n == 1) return layout_kind::single;
  if (n >= 2 && n <= 4) return layout_kind::quad;
  if (n >= 5 && n <= 9) return layout_kind::nine;
  return layout_kind::sixteen;
}

struct window_place {
  uint16_t size;  // h and v of the size code
  uint16_t x, y;
};

// Window k fills the grid row by row, column setting x and row setting y, with PAL rows taller.
// E.g. nine, k = 5, NTSC: x = 2*14+2 = 30, y = 10; sixteen, k = 6, PAL: x = 22, y = 1*9+1 = 10.
window_place place(layout_kind kind, int k, bool pal) {
  switch (kind) {
    case layout_kind::single:
      return {1, 0, 0};
    case layout_kind::quad:
      return {3, static_cast<uint16_t>((k % 2) * 22), static_cast<uint16_t>((k / 2) * (pal ? 18 : 15))};
    case layout_kind::nine:
      return {4, static_cast<uint16_t>((k % 3) * 14 + 2), static_cast<uint16_t>((k / 3) * (pal ? 12 : 10))};
    default:
      return {5, static_cast<uint16_t>((k % 4) * 11), static_cast<uint16_t>((k / 4) * (pal ? 9 : 7) + 1)};
  }
}

// 0xC047 and the multiplexer's playback display for the layout, then each
// window's size, position and 0xC045.  Fills `placed` with the channels of
// the windows; returns their number.  A list longer than the 4 x 4 grid is
// cut to 16 windows.
int lay_out(const int* list, int n, int selected, bool pal, bool layout_change, int* placed) {
  // Clamping keeps k below 16, so `placed` with DEC_MAX_WINDOWS entries is never overrun; a
  // negative count places nothing.
  n = std::min(std::max(n, 0), DEC_MAX_WINDOWS);
  const layout_kind kind = layout_of(n);
  switch (kind) {
    case layout_kind::single:
      TRACE_FAILURE(at2041_cmd_c047(0, 1));
      TRACE_FAILURE(mux_playback_display(0, 1));
      break;
    case layout_kind::quad:
      TRACE_FAILURE(at2041_cmd_c047(0, 1));
      TRACE_FAILURE(mux_playback_display(0, layout_change ? 1 : 0));
      break;
    case layout_kind::nine:
      TRACE_FAILURE(at2041_cmd_c047(0, 0));
      TRACE_FAILURE(mux_playback_display(0, 4));
      break;
    case layout_kind::sixteen:
      TRACE_FAILURE(at2041_cmd_c047(0, 1));
      TRACE_FAILURE(mux_playback_display(pal ? 5 : 1, 1));
      break;
  }
  for (int k = 0; k < n; ++k) {
    // The single window shows the selected channel (the list's own channel
    // when none is selected).
    const int ch = kind == layout_kind::single ? (selected >= 0 ? selected : list[0]) : list[k];
    const window_place w = place(kind, k, pal);
    TRACE_FAILURE(at2041_cmd_c829(0, ch, 0, w.size, w.size));
    TRACE_FAILURE(at2041_cmd_c825(0, ch, w.x, w.y));
    TRACE_FAILURE(at2041_cmd_c045(0, ch));
    placed[k] = ch;
  }
  return n;
}

}  // namespace

// The standard and timing commands use PAL only for video_std 1, while window positions use PAL
// for any non-zero value. Every channel window is hidden first; this function itself never shows
// one, that is left to display_playback_channel or dec_display_channel.
int dec_set_param(int n, const int* list, int selected, int unused, int video_std) {
  (void)unused;
  TRACE_FAILURE(at2041_reset_dec_ring(0));
  const bool pal = video_std == 1;
  TRACE_FAILURE(at2041_cmd_c003(0, pal ? 1 : 0));
  if (pal) {
    static const uint16_t kC011[6] = {1, 11, 140, 313, 324, 855};
    TRACE_FAILURE(at2041_cmd_c009(0, 335, 22));
    TRACE_FAILURE(at2041_cmd_c00f(0, 44, 182, 1440));
    TRACE_FAILURE(at2041_cmd_c011(0, kC011));
  } else {
    static const uint16_t kC011[6] = {3, 7, 90, 265, 268, 855};
    TRACE_FAILURE(at2041_cmd_c009(0, 284, 21));
    TRACE_FAILURE(at2041_cmd_c00f(0, 28, 159, 1440));
    TRACE_FAILURE(at2041_cmd_c011(0, kC011));
  }
  TRACE_FAILURE(at2041_cmd_c025(0, 0));
  TRACE_FAILURE(at2041_cmd_c033(0, 18, 16, 16));
  TRACE_FAILURE(at2041_cmd_c02f(0, 74, 128, 128));
  TRACE_FAILURE(at2041_cmd_c02d(0, 1));
  for (int ch = 0; ch < DVR_CHANNELS; ++ch) TRACE_FAILURE(display(0, ch, 0));
  int placed[DEC_MAX_WINDOWS];
  lay_out(list, n, selected, video_std != 0, false, placed);
  if (selected >= 0) TRACE_FAILURE(at2041_audio_channel(0, static_cast<uint16_t>(selected)));
  return 0;
}

// rc is overwritten for each window, so only the last window's display_priority result is
// returned, and 0 when no window is placed.
int display_playback_channel(const int* list, int n, int selected, int video_std) {
  int placed[DEC_MAX_WINDOWS];
  const int count = lay_out(list, n, selected, video_std != 0, true, placed);
  int rc = 0;
  for (int k = 0; k < count; ++k) {
    rc = display(0, placed[k], 1);
    rc = display_priority(0, placed[k], 1);
  }
  return rc;
}

int dec_trick_mode(int speed, int direction, int exponent) {
  // E.g. fast play (1), backward, exponent 3: 0x100 | 0x20 | 0x10 | 3 = 0x133; DEC_TRICK_FLUSH
  // 0x180 is speed 4 with direction and exponent 0.
  const uint16_t word =
      static_cast<uint16_t>(DEC_TRICK_BASE | (speed & 7) << 5 | (direction & 1) << 4 | (exponent & 15));
  s_trick.store(word);
  TRACE_FAILURE(decode_mode(0, word));
  return 0;
}

uint16_t dec_trick_word() { return s_trick.load(); }

int send_data_decoder(const frame_msg* msg, int discontinuity, int length) {
  if (length < 0) return -1;
  uint8_t* buf = msg->buf;
  // m is length rounded down to even, so the trailer starts word-aligned: length 7 gives m = 6,
  // buf[7] is zeroed and the parameter word lands at bytes 8-9; length 8 puts it at 10-11.
  const int m = 2 * (length / 2);
  // Only the trick word's low 10 bits fit: 0x133 becomes 0x4CC, or 0x4CD on a frame's last piece;
  // words are stored low byte first.
  uint16_t param = static_cast<uint16_t>((s_trick.load() & 0x3FF) << 2);
  if (msg->flags & FRM_INFO_LAST) param |= 1;
  // The spare word: zero, where it does not hold data.
  for (int i = length; i < m + 2; ++i) buf[i] = 0;
  buf[m + 2] = static_cast<uint8_t>(param);
  buf[m + 3] = static_cast<uint8_t>(param >> 8);
  buf[m + 4] = static_cast<uint8_t>(discontinuity);
  buf[m + 5] = static_cast<uint8_t>(discontinuity >> 8);
  if (discontinuity != 0) TRACE("discontinuity[%d] : %d\n", static_cast<int>(msg->flags & 15), discontinuity);
  TRACE_FAILURE(at2041_write_data(0, buf, length + 6));
  return (msg->flags & FRM_INFO_LAST) ? 0 : 1;
}

int dec_screen_set(int a, int b, int mode) {
  if (a != -1) TRACE_FAILURE(at2041_cmd_c025(0, static_cast<uint16_t>(a)));
  if (b != -1) TRACE_FAILURE(at2041_dec_setting(0, static_cast<uint16_t>(b)));
  if (mode != -1) TRACE_FAILURE(at2041_screen_mode(0, static_cast<uint16_t>(mode)));
  return 0;
}

int decoder_buffer_flush(int player_state) {
  // A paused player keeps its trick word on the decoder; any other state is paused with
  // DEC_TRICK_FLUSH for 100 ms first.
  const bool keep = player_state == DEC_PLAYER_PAUSED;
  if (!keep) {
    TRACE_FAILURE(decode_mode(0, DEC_TRICK_FLUSH));
    plat_msleep(kFlushPauseMs);
  }
  TRACE_FAILURE(at2041_dec_flush_start(0));
  TRACE_FAILURE(at2041_reset_dec_ring(0));
  for (int i = 0; i < kFlushChecks; ++i) {
    // Up to six checks 100 ms apart; when the decoder never reports 0 the flush goes on anyway and
    // still returns 0.
    if (check_dec_buffer_flush(0) == 0) break;
    plat_msleep(kFlushPauseMs);
    TRACE2("==================== waiting decoder buffer flush\n");
  }
  if (!keep) TRACE_FAILURE(decode_mode(0, s_trick.load()));
  return 0;
}

int decoder_start() {
  TRACE_FAILURE(at2041_decoder_start(0));
  return 0;
}

int check_decstep_done(int direction_changed) {
  // A state of 2 gets one more read 50 ms later; 3 means every input buffer is free. After a
  // direction change the state is read once more after 50 ms before the step counts as taken.
  uint16_t free_buffers = at2041_dec_state(0);
  if (free_buffers == 2) {
    plat_msleep(kStepCheckMs);
    free_buffers = at2041_dec_state(0);
  }
  if (free_buffers == 3) return -1;
  if (!direction_changed) return 1;
  plat_msleep(kStepCheckMs);
  return at2041_dec_state(0) == 3 ? -1 : 1;
}

int dec_display_channel(int channel, int on) {
  TRACE_FAILURE(display(0, channel, static_cast<uint16_t>(on)));
  return 0;
}

void dec_reset_trick_word() { s_trick.store(0); }
