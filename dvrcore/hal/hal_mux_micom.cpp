/*
 * Builds command frames for the board microcontroller and sends each through micom_write_frame,
 * which serialises and paces them. Each builder starts from frame_of, a cleared work area with the
 * command code in byte 0, and fills it mostly from a mux_state snapshot. send() then writes the
 * first 26 bytes with a delay class; the motion-area frame writes 82. mux_split_table and
 * mux_split_from_mask fill the tables shared by the split commands, and micom_init sends the
 * start-up sequence in a fixed order with extra pauses.
 */
#include "hal_mux_micom.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "devif_micom.h"
#include "hal_skbd.h"
#include "main_display_mode.h"
#include "main_sysstat.h"
#include "mid_util_trace.h"
#include "plat_clock.h"
#include "plat_endian.h"
#include "plat_fs.h"

namespace {

const char kMicomDev[] = "/dev/micom";

// One mutex for every frame of the process, held for the frame and its pause.
std::mutex s_frame_lock;

// State item of the system keyboard that tells whether a live tile has audio.

uint8_t lo(int32_t v) { return static_cast<uint8_t>(static_cast<uint32_t>(v) & 0xFF); }

// (1 << channel) cut to the frame's 8 bits; channels outside 0..7 give 0.
uint8_t audio_tile_bit(int32_t channel) {
  return channel >= 0 && channel < 8 ? static_cast<uint8_t>(1u << channel) : 0;
}

// Every builder except the motion area goes through here, so only the first MICOM_FRAME_LEN of the
// 100 work bytes are written.
int send(micom_frame& f, int delay_class) { return micom_write_frame(f.b, MICOM_FRAME_LEN, delay_class); }

micom_frame frame_of(uint8_t code) {
  micom_frame f;
  std::memset(f.b, 0, sizeof f.b);
  f.b[0] = code;
  return f;
}

// Kinds 0, 1 and 2 select the snapshot's brightness, contrast or colour array; any other kind
// gives null, which both picture builders refuse.
const int32_t* picture_values(int kind, const mux_state* s) {
  switch (kind) {
    case 0:
      return s->pic.bright;
    case 1:
      return s->pic.contrast;
    case 2:
      return s->pic.color;
    default:
      return nullptr;
  }
}

}  // namespace

unsigned micom_delay_ms(int delay_class) {
  static const unsigned kMs[] = {100, 200, 1100, 1200};
  return delay_class >= 0 && delay_class < 4 ? kMs[delay_class] : 0;
}

// The lock is held across the sleep, so a second caller waits until this frame's pause has run
// out; the device is opened anew for every frame.
int micom_write_frame(const uint8_t* frame, int length, int delay_class) {
  std::lock_guard<std::mutex> g(s_frame_lock);
  plat_fd fd(plat_open(kMicomDev, O_RDWR));
  if (!fd.ok()) {
    TRACE_ERR("open %s failed (%s): frame 0x%02x lost\n", kMicomDev, std::strerror(errno), frame[0]);
    // Keep the pace even so: the next frame must not come early.
    plat_msleep(micom_delay_ms(delay_class));
    return -1;
  }
  int rc = 0;
  ssize_t n = plat_write(fd.get(), frame, static_cast<size_t>(length));
  // A short write also counts as a failure, but the pause below still runs, so the pace holds.
  if (n != length) {
    TRACE_ERR("write of frame 0x%02x failed (%zd of %d bytes, %s)\n", frame[0], n, length,
              n < 0 ? std::strerror(errno) : "short");
    rc = -1;
  }
  plat_msleep(micom_delay_ms(delay_class));
  return rc;
}

// --- simple frames -------------------------------------------------------------

int micom_cmd_hello() {
  micom_frame f = frame_of(MICOM_HELLO);
  return send(f, MICOM_DELAY_100MS);
}

int micom_cmd_init_begin() {
  micom_frame f = frame_of(MICOM_INIT);
  f.b[1] = 0;
  return send(f, MICOM_DELAY_100MS);
}

int micom_cmd_init_end() {
  micom_frame f = frame_of(MICOM_INIT);
  f.b[1] = 1;
  return send(f, MICOM_DELAY_100MS);
}

int micom_cmd_alarm_indicator(int on) {
  micom_frame f = frame_of(MICOM_ALARM_INDICATOR);
  f.b[1] = on ? 1 : 0;
  return send(f, MICOM_DELAY_100MS);
}

int micom_cmd_21_mode10() {
  micom_frame f = frame_of(MICOM_SPLIT);
  f.b[1] = 10;
  return send(f, MICOM_DELAY_100MS);
}

// Frames 0x23 carry zoom in byte 1 and freeze in byte 2; this one sets zoom from the argument and
// repeats the snapshot's freeze, so the other setting is kept.
int micom_cmd_zoom(int on, const mux_state* s) {
  micom_frame f = frame_of(MICOM_ZOOM_FREEZE);
  f.b[1] = lo(on);
  f.b[2] = lo(s->freeze);
  return send(f, MICOM_DELAY_100MS);
}

int micom_cmd_23b(int on, const mux_state* s) {
  micom_frame f = frame_of(MICOM_ZOOM_FREEZE);
  // Zoom counts as on when either the zoom flag or the zoom box flag is set in the snapshot.
  f.b[1] = (s->zoom || s->zoom_box) ? 1 : 0;
  f.b[2] = lo(on);
  return send(f, MICOM_DELAY_100MS);
}

int micom_cmd_24(int position) {
  micom_frame f = frame_of(MICOM_TWO_TILE_POS);
  f.b[1] = lo(position);
  return send(f, MICOM_DELAY_100MS);
}

int micom_cmd_alarm_out(int output, int on) {
  micom_frame f = frame_of(MICOM_ALARM_OUT);
  f.b[1] = lo(output);
  f.b[2] = on ? 1 : 0;
  return send(f, MICOM_DELAY_100MS);
}

int micom_cmd_audio_channel(int on) {
  micom_frame f = frame_of(MICOM_AUDIO_CHANNEL);
  f.b[1] = lo(on);
  return send(f, MICOM_DELAY_100MS);
}

int micom_cmd_29(int channel) {
  micom_frame f = frame_of(MICOM_MD_VIEW);
  // -1 becomes 0, and channel n goes out as n + 1, so channel 0 is sent as 1.
  f.b[1] = channel == -1 ? 0 : lo(channel + 1);
  return send(f, MICOM_DELAY_100MS);
}

int micom_cmd_2f(int value) {
  micom_frame f = frame_of(MICOM_CMD_2F);
  f.b[1] = lo(value);
  return send(f, MICOM_DELAY_100MS);
}

int micom_cmd_30(int mode) {
  micom_frame f = frame_of(MICOM_CMD_30);
  // Mode 0 gives bytes (0, 0), 1 gives (0, 1) and 2 gives (1, 1); any other mode is sent like 0.
  f.b[1] = mode == 2 ? 1 : 0;
  f.b[2] = mode == 1 || mode == 2 ? 1 : 0;
  return send(f, MICOM_DELAY_100MS);
}

int micom_cmd_31(int value) {
  micom_frame f = frame_of(MICOM_CMD_31);
  f.b[1] = lo(value);
  return send(f, MICOM_DELAY_100MS);
}

int micom_cmd_remote_id(int remocon_id, int remocon_onoff) {
  micom_frame f = frame_of(MICOM_REMOTE_ID);
  f.b[1] = lo(remocon_onoff);
  f.b[2] = lo(remocon_id);
  return send(f, MICOM_DELAY_100MS);
}

int micom_cmd_playback_display(int first, int second) {
  micom_frame f = frame_of(MICOM_PB_DISPLAY);
  f.b[1] = lo(first);
  f.b[2] = lo(second);
  return send(f, MICOM_DELAY_100MS);
}

int micom_cmd_path(const uint8_t* paths) {
  micom_frame f = frame_of(MICOM_PATH);
  std::memcpy(f.b + 1, paths, MUX_CHANNELS);
  return send(f, MICOM_DELAY_100MS);
}

int micom_cmd_inject_key(int code) {
  micom_frame f = frame_of(MICOM_INJECT_KEY);
  f.b[1] = lo(code);
  return send(f, MICOM_DELAY_100MS);
}

// --- camera, sensor and motion settings ------------------------------------------

uint32_t channel_mask_of(const int32_t* values, int n) {
  // Only the first 32 entries can be represented; for example {0, 2, 0, 1} gives 0xA.
  uint32_t m = 0;
  for (int i = 0; i < n && i < 32; ++i)
    if (values[i] != 0) m |= 1u << i;
  return m;
}

// Example: 0x01 becomes 0x80, and 0x06 becomes 0x60.
uint8_t bit_reverse_byte(uint8_t v) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (v & (1u << i)) r |= static_cast<uint8_t>(1u << (7 - i));
  return r;
}

int micom_cmd_alarm_config(const mux_state* s) {
  micom_frame f = frame_of(MICOM_ALARM_CONFIG);
  // Video counts only for the value 1; sensors takes both sensor kinds, while sensors_no takes
  // only kind 1.
  uint32_t video = 0, audio = 0, sensors = 0, sensors_no = 0;
  for (int i = 0; i < MUX_CHANNELS; ++i) {
    if (s->cam.video[i] == 1) video |= 1u << i;
    if (s->cam.audio[i] != 0) audio |= 1u << i;
    if (s->cam.alarm_state[i] == 1 || s->cam.alarm_state[i] == 2) sensors |= 1u << i;
    if (s->cam.alarm_state[i] == 1) sensors_no |= 1u << i;
  }
  put_le16(f.b + 1, video);
  // Audio has a single byte, so only channels 0..7 are sent.
  f.b[3] = static_cast<uint8_t>(audio & 0xFF);
  put_le16(f.b + 4, sensors);
  put_le16(f.b + 6, sensors_no);
  f.b[8] = lo(s->spot.spot_out);
  f.b[9] = lo(s->spot.spot_eve_dur);
  put_le16(f.b + 10, static_cast<uint32_t>(s->vloss_mask));
  // Two dwell codes per byte, the even channel in the low nibble: codes 3 and 5 for channels 0 and
  // 1 give 0x53 in byte 12.
  for (int n = 0; n < MUX_CHANNELS / 2; ++n)
    f.b[12 + n] = static_cast<uint8_t>((s->cam.auto_seq[2 * n] & 0x0F) | (s->cam.auto_seq[2 * n + 1] & 0x0F) << 4);
  return send(f, MICOM_DELAY_100MS);
}

int micom_nec_update_md_info(const mux_state* s) {
  // Sensitivity codes 0, 1, 2 as the microcontroller counts them.
  static const uint8_t kSens[3] = {36, 18, 1};
  micom_frame f = frame_of(MICOM_MD_INFO);
  put_le16(f.b + 1, channel_mask_of(s->hmc.state, MUX_CHANNELS));
  for (int i = 0; i < MUX_CHANNELS; ++i) {
    int32_t sens = s->hmc.sens[i];
    if (sens < 0 || sens > 2) {
      // A bad value (an imported or remotely written setting) must not stop
      // the recorder; the range check resets it at the next load.
      TRACE_ERR("motion sensitivity %d of channel %d out of range, sent as %d\n", sens, i, sens < 0 ? 0 : 2);
      sens = sens < 0 ? 0 : 2;
    }
    // Example: sensitivity 1 goes out as 18; 7 is clamped to 2 and goes out as 1.
    f.b[3 + i] = kSens[sens];
  }
  // This is the only builder here that uses the 1.1 s class.
  return send(f, MICOM_DELAY_1100MS);
}

int micom_cmd_md_area(int channel, const uint8_t* area) {
  micom_frame f = frame_of(MICOM_MD_AREA);
  f.b[1] = lo(channel);
  // The microcontroller reads the grid in 32-bit words of the other byte
  // and bit order: a0 a1 a2 a3 go out as rev(a3) rev(a2) rev(a1) rev(a0).
  for (int g = 0; g < MUX_MD_AREA_BYTES / 4; ++g)
    for (int k = 0; k < 4; ++k) f.b[2 + 4 * g + k] = bit_reverse_byte(area[4 * g + (3 - k)]);
  // Example of the reordering: area bytes 01 00 00 00 go out as 00 00 00 80 in bytes 2..5. This
  // frame is written directly with its 82-byte length rather than through send().
  return micom_write_frame(f.b, MICOM_MD_AREA_FRAME_LEN, MICOM_DELAY_100MS);
}

int micom_cmd_picture_table(int kind, const mux_state* s) {
  const int32_t* v = picture_values(kind, s);
  if (!v) {
    TRACE_ERR("unknown picture kind %d\n", kind);
    return -1;
  }
  micom_frame f = frame_of(MICOM_PICTURE_TABLE);
  f.b[1] = lo(kind);
  for (int i = 0; i < MUX_CHANNELS; ++i) f.b[2 + i] = lo(v[i]);
  return send(f, MICOM_DELAY_100MS);
}

int micom_cmd_picture_adjust(int kind, int channel, const mux_state* s, int extra) {
  const int32_t* v = picture_values(kind, s);
  // The channel check keeps the index into the MUX_CHANNELS-word array in range.
  if (!v || channel < 0 || channel >= MUX_CHANNELS) {
    TRACE_ERR("picture adjust of kind %d, channel %d refused\n", kind, channel);
    return -1;
  }
  micom_frame f = frame_of(MICOM_PICTURE_ADJUST);
  f.b[1] = lo(kind);
  f.b[2] = lo(channel);
  f.b[3] = lo(v[channel]);
  f.b[4] = lo(extra);
  return send(f, MICOM_DELAY_100MS);
}

// --- layouts ----------------------------------------------------------------------

namespace {

// The tile order a live split kind sends, or null.
const int32_t* split_order(const mux_state::split_block& sp, int kind) {
  // The single layout points at single_channel, which is read as a one-tile list.
  switch (kind) {
    case DISPLAY_SINGLE:
      return &sp.single_channel;
    case DISPLAY_16:
      return sp.order16;
    case DISPLAY_9:
      return sp.order9;
    case DISPLAY_4:
      return sp.order4;
    case DISPLAY_6:
      return sp.order6;
    case DISPLAY_7:
      return sp.order7;
    case DISPLAY_8:
      return sp.order8;
    case DISPLAY_2:
      return sp.order2;
    default:
      return nullptr;
  }
}

}  // namespace

void mux_split_table(const mux_state* s, uint8_t* b) {
  const mux_state::split_block& sp = s->split;
  const int32_t* tiles = nullptr;
  int layout = 0, count = 0;
  // Playback layouts have no live split.
  const display_mode_desc* d = display_mode_get(s->mux_mode);
  // A missing descriptor or a non-live mode leaves tiles null, so bytes 1..19 keep what the caller
  // put there (0 for the frames built here), and only the audio byte and the keyboard state are
  // written.
  if (d && d->kind == DISPLAY_KIND_LIVE) {
    layout = d->split_kind, count = d->tiles;
    tiles = split_order(sp, layout);
  }
  uint8_t audio_bit = 0;
  if (tiles) {
    b[1] = static_cast<uint8_t>(layout);
    b[2] = static_cast<uint8_t>(count);
    for (int i = 0; i < count; ++i) b[3 + i] = lo(tiles[i]);
    if (s->mux_mode == DISPLAY_2) b[19] = lo(sp.two_tile_pos);
    if (s->mux_mode == DISPLAY_SEQUENCE) {
      // The full-screen sequence: the audio follows the camera shown.
      if (sp.seq_audio) audio_bit = audio_tile_bit(sp.single_channel);
    } else {
      // The audio bit is set only when the chosen audio channel is among the shown tiles: audio 5
      // with tiles 4, 5, 6, 7 gives 0x20, while audio 9 gives 0.
      int32_t audio = s->mux_mode == DISPLAY_SINGLE ? sp.audio_single : sp.audio_split;
      if (audio != -1)
        for (int i = 0; i < count; ++i)
          if (tiles[i] == audio) {
            audio_bit = audio_tile_bit(audio);
            break;
          }
    }
  }
  b[20] = audio_bit;
  // The keyboard is told on every call, even when no tile has audio.
  skbd_send_state(SKBD_ITEM_AUDIO, audio_bit ? 1 : 0);
}

void mux_split_from_mask(const mux_state* s, uint8_t* b) {
  int count = 0;
  // Channels are listed in ascending order; for example, mask 0x13 lists 0, 1 and 4 in bytes 3..5.
  for (int ch = 0; ch < MUX_CHANNELS; ++ch)
    if (s->event.event_ch_mask & (1 << ch)) b[3 + count++] = static_cast<uint8_t>(ch);
  int layout;
  // Count 1 selects layout 0, 2..4 layout 3, 5..9 layout 2, and 10 or more layout 1; mask 0x13
  // (three channels) gives layout 3.
  if (count == 1)
    layout = 0;
  else if (count >= 2 && count <= 4)
    layout = 3;
  else if (count >= 5 && count <= 9)
    layout = 2;
  else if (count >= 10)
    layout = 1;
  else
    layout = 3;  // no event channel
  b[1] = static_cast<uint8_t>(layout);
  b[2] = static_cast<uint8_t>(count);
  int32_t ach = s->event.event_audio_ch;
  b[20] = ach >= 0 && ach <= 8 ? audio_tile_bit(ach) : 0;
  b[21] = 0;
  b[22] = 0;
}

int micom_cmd_split(int flag, const mux_state* s) {
  // A non-zero flag sends code 0x21 and zero sends 0x25, with the same table and the 200 ms class.
  micom_frame f = frame_of(flag ? MICOM_SPLIT : MICOM_SPLIT_25);
  mux_split_table(s, f.b);
  return send(f, MICOM_DELAY_200MS);
}

int micom_cmd_split_by_mask(const mux_state* s) {
  micom_frame f = frame_of(MICOM_SPLIT);
  mux_split_from_mask(s, f.b);
  return send(f, MICOM_DELAY_200MS);
}

int micom_cmd_21_table(int channel, int flag, const mux_state* s) {
  micom_frame f = frame_of(MICOM_SPLIT);
  // With flag set, the table is a single tile of the given channel with no audio bit, and the
  // keyboard state is not sent.
  if (flag) {
    f.b[1] = 0;
    f.b[2] = 1;
    f.b[3] = lo(channel);
    f.b[20] = 0;
  } else {
    mux_split_table(s, f.b);
  }
  return send(f, MICOM_DELAY_100MS);
}

int micom_cmd_pb_live_layout(int flag, const mux_state* s) {
  micom_frame f = frame_of(flag ? MICOM_PB_LAYOUT : MICOM_PB_LAYOUT_26);
  const mux_state::playback_block& pb = s->pb;
  f.b[1] = 1;
  // Writes the kind at byte 2, the count at byte 3 and n channels from byte 4.
  auto tiles = [&f](uint8_t kind, const int32_t* t, int n) {
    f.b[2] = kind;
    f.b[3] = static_cast<uint8_t>(n);
    for (int i = 0; i < n; ++i) f.b[4 + i] = lo(t[i]);
  };
  // The mixed layouts send their kind and live channels; the others leave
  // bytes 2 and 3 at 0.
  const display_mode_desc* d = display_mode_get(s->mux_mode);
  // Without a descriptor the kind and the live count are both 0, so a mixed mode sends kind 0 and
  // no channels.
  const uint8_t kind = d ? static_cast<uint8_t>(d->split_kind) : 0;
  const int live = d ? d->live_tiles : 0;
  switch (s->mux_mode) {
    case DISPLAY_PB_1_LIVE_1:
      // pb_live_ch is passed as a one-word array.
      tiles(kind, &pb.pb_live_ch, live);
      f.b[16] = lo(pb.pb_two_tile_pos);
      break;
    case DISPLAY_PB_1_LIVE_5:
      tiles(kind, pb.pb_live5, live);
      break;
    case DISPLAY_PB_1_LIVE_12:
      tiles(kind, pb.pb_live12, live);
      break;
    case DISPLAY_PB_1_LIVE_8:
      tiles(kind, pb.pb_live8, live);
      // Byte 17 is 1 unless pb_channel is exactly 1.
      f.b[17] = pb.pb_channel != 1 ? 1 : 0;
      break;
    case DISPLAY_PB_1_LIVE_15:
      tiles(kind, pb.pb_live15, live);
      break;
    default:
      break;
  }
  return send(f, MICOM_DELAY_100MS);
}

// --- start-up ---------------------------------------------------------------------

void micom_init(const mux_state* s) {
  std::printf("########### MICOM Init ....\n");
  std::fflush(stdout);
  micom_cmd_hello();
  // Three seconds pass after hello before the init frame; every later pause here adds to the
  // frame's own delay class.
  plat_sleep(3);
  micom_cmd_init_begin();
  plat_msleep(100);
  micom_cmd_alarm_config(s);
  plat_msleep(100);
  micom_nec_update_md_info(s);
  plat_msleep(100);
  // One motion-area frame per channel, each followed by 100 ms more.
  for (int ch = 0; ch < MUX_CHANNELS; ++ch) {
    micom_cmd_md_area(ch, s->hmc.area[ch]);
    plat_msleep(100);
  }
  // Kinds 0..2 are exactly the three arrays that picture_values accepts.
  for (int kind = 0; kind < 3; ++kind) {
    micom_cmd_picture_table(kind, s);
    plat_sleep(1);
  }
  micom_cmd_remote_id(s->remote.remocon_id, s->remote.remocon_onoff);
  plat_msleep(100);
  micom_cmd_init_end();
  std::printf("########### MICOM Init Done....\n");
  std::fflush(stdout);
}

void micom_reset(int kind) {
  std::printf("### micom reset ###\n");
  std::fflush(stdout);
  // Opens its own handle, outside the frame mutex and the pacing of micom_write_frame.
  plat_fd fd(plat_open(kMicomDev, O_RDWR));
  if (!fd.ok()) {
    // The message names the board device of older boards; kept for field logs.
    std::printf("ERROR : open commdev\n");
    std::fflush(stdout);
    return;
  }
  // A non-zero kind selects the reset after a failed check and 0 the reset before init; the ioctl
  // argument is 0, and a failure is only traced.
  if (plat_ioctl(fd.get(), kind ? MICOM_IOC_RESET_AFTER_CHECK : MICOM_IOC_RESET_BEFORE_INIT, 0UL) != 0)
    TRACE_ERR("micom reset request failed (%s)\n", std::strerror(errno));
}
