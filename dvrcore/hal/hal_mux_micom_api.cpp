/*
 * Turns each microcontroller request into a `mux_*` call, mostly by passing the arguments straight
 * to the matching `micom_cmd_*` sender. A few calls add logic of their own. The alarm-output cache
 * skips repeated values. The picture-adjust helper chooses between the whole-table and
 * single-channel frames. The frame-rate helpers map a size class and channel count to an fps index
 * and a slot count. `change_fps_mux` feeds those into `mux_path_bytes`, then sends the 16 path
 * bytes and returns the index.
 */
#include "hal_mux_micom_api.h"
#include "hal_mux_micom_api_testing.h"

#include <atomic>

#include "main_sysconf.h"
#include "mid_util_trace.h"

namespace {
// Last value sent to each alarm output.
std::atomic<int> s_alarm_out[MUX_ALARM_OUTPUTS];

// Each pass clears the lowest set bit, so the loop runs once per set bit: 0b1011 gives 3.
int count_bits(uint32_t v) {
  int n = 0;
  for (; v; v &= v - 1) ++n;
  return n;
}
}  // namespace

// The reset comes before the initial configuration so that the configuration reaches a freshly
// reset controller; the results of both calls are ignored and 0 is always returned.
int mux_init(const mux_state* s) {
  micom_reset(0);
  micom_init(s);
  return 0;
}

int mux_alarm_config(const mux_state* s) { return micom_cmd_alarm_config(s); }
int mux_md_info(const mux_state* s) { return micom_nec_update_md_info(s); }
int mux_md_area(int channel, const uint8_t* area) { return micom_cmd_md_area(channel, area); }
int mux_cmd_29(int channel) { return micom_cmd_29(channel); }
int mux_split_screen(int flag, const mux_state* s) { return micom_cmd_split(flag, s); }
// Same as `mux_split_screen` with flag 0.
int mux_split_screen_25(const mux_state* s) { return micom_cmd_split(0, s); }
int mux_cmd_21_mode10() { return micom_cmd_21_mode10(); }
int mux_split_by_mask(const mux_state* s) { return micom_cmd_split_by_mask(s); }
int mux_cmd_21_table(int channel, int flag, const mux_state* s) { return micom_cmd_21_table(channel, flag, s); }
int mux_pb_live_layout(int flag, const mux_state* s) { return micom_cmd_pb_live_layout(flag, s); }
// The three ints are ignored and the flag is always 1.
int mux_pb_live_layout_on(int, int, int, const mux_state* s) { return micom_cmd_pb_live_layout(1, s); }
int mux_zoom(int on, const mux_state* s) { return micom_cmd_zoom(on, s); }
int mux_cmd_23b(int on, const mux_state* s) { return micom_cmd_23b(on, s); }
int mux_cmd_24(int, int, int position) { return micom_cmd_24(position); }

int mux_alarm_out(int output, int value) {
  if (output < 0 || output >= MUX_ALARM_OUTPUTS) {
    TRACE_ERR("alarm output %d does not exist\n", output);
    return -1;
  }
  // `exchange` returns the previous value, so an unchanged value returns 0 with no frame;
  // repeating the same value after a failed send also returns 0 without a frame.
  if (s_alarm_out[output].exchange(value) == value) return 0;
  return micom_cmd_alarm_out(output, value);
}

void mux_alarm_out_reset_cache() {
  // Zero is the same all-off state the static atomics start in.
  for (auto& v : s_alarm_out) v.store(0);
}

int mux_inject_key(int code) { return micom_cmd_inject_key(code); }
int mux_cmd_30(int mode) { return micom_cmd_30(mode); }
int mux_set_rec_path(const uint8_t* paths) { return micom_cmd_path(paths); }
int mux_remote_ctrl_id(int remocon_id, int remocon_onoff) { return micom_cmd_remote_id(remocon_id, remocon_onoff); }
int mux_cmd_31(int value) { return micom_cmd_31(value); }
int mux_audio_pb_channel(int on) { return micom_cmd_audio_channel(on); }
int mux_cmd_2f(int value) { return micom_cmd_2f(value); }
int mux_playback_display(int first, int second) { return micom_cmd_playback_display(first, second); }

namespace {
int picture_adjust(int kind, int channel, const mux_state* s, int extra) {
  // With a negative channel, `extra` is dropped and the kind's whole table is sent.
  if (channel < 0) return micom_cmd_picture_table(kind, s);
  return micom_cmd_picture_adjust(kind, channel, s, extra);
}
}  // namespace

int mux_picture_adjust0(int channel, int, const mux_state* s, int extra) {
  return picture_adjust(0, channel, s, extra);
}
int mux_picture_adjust1(int channel, int, const mux_state* s, int extra) {
  return picture_adjust(1, channel, s, extra);
}
int mux_picture_adjust2(int channel, int, const mux_state* s, int extra) {
  return picture_adjust(2, channel, s, extra);
}

// Size class 1 steps at 2/4/8 channels and class 2 at 4/8; for example, class 1 with 3 channels
// gives 1 and class 2 with 3 channels gives 0, and any other class gives 0.
int get_mux_fps_index(int size_class, int channels) {
  switch (size_class) {
    case 1:
      return channels <= 2 ? 0 : channels <= 4 ? 1 : channels <= 8 ? 2 : 3;
    case 2:
      return channels <= 4 ? 0 : channels <= 8 ? 1 : 2;
    default:
      return 0;
  }
}

int get_active_fps_index(int size_class) { return get_mux_fps_index(size_class, count_video_on_cams(1)); }

// The next slot size at or above the channel count: 2/4/8/16 for class 1, 4/8/16 for class 2, and
// 1 for other classes; counts above the top size give 16.
int get_mux_slot_count(int size_class, int channels) {
  switch (size_class) {
    case 1:
      return channels <= 2 ? 2 : channels <= 4 ? 4 : channels <= 8 ? 8 : 16;
    case 2:
      return channels <= 4 ? 4 : channels <= 8 ? 8 : 16;
    default:
      return 1;
  }
}

void mux_path_bytes(int size_class, uint32_t channel_mask, uint8_t* paths) {
  // Only cameras 0 to 15 count.
  channel_mask &= 0xFFFF;
  const int n = count_bits(channel_mask);
  // Example: class 1, mask 0b10101, so n = 3, slots = 4, spare = 1 and path = 0x11; channels 0, 1,
  // 2 and 4 get 0x11, and channel 1 is the idle one that takes the spare slot. With a slot count
  // below n, spare is negative and no idle channel gets a path.
  int spare = get_mux_slot_count(size_class, n) - n;
  const uint8_t path = static_cast<uint8_t>((size_class << 4) | get_mux_fps_index(size_class, n));
  for (int ch = 0; ch < MUX_CHANNELS; ++ch) {
    if (channel_mask & (1u << ch)) {
      paths[ch] = path;
    } else if (spare > 0) {
      paths[ch] = path;
      --spare;
    } else {
      paths[ch] = 0;
    }
  }
}

int change_fps_mux(int size_class, uint32_t channel_mask) {
  uint8_t paths[MUX_CHANNELS];
  mux_path_bytes(size_class, channel_mask, paths);
  // The returned index does not depend on whether the frame was delivered.
  TRACE_FAILURE(mux_set_rec_path(paths));
  return get_mux_fps_index(size_class, count_bits(channel_mask & 0xFFFF));
}

int mux_live_key_stub() { return 0; }
int mux_event_stub(int) { return 0; }
int mux_live_mode_stub(int, int, int) { return 0; }
int mux_ptz_stub1() { return 0; }
int mux_ptz_stub2() { return 0; }
int board_init_stub() { return 0; }
int board_system_msg_stub() { return 0; }
int mux_spotout_channel(int channel) { return channel; }
