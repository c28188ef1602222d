// Requests to the board microcontroller as the rest of the program sees
// them: one function per request, each taking a `mux_state` snapshot (built
// by the core's build_mux_state) or plain values and sending the matching
// command frame (hal_mux_micom.h).  Also the reset with the initial configuration, the
// per-channel frame-rate paths of the video multiplexer, and the requests
// this board does not need, which send nothing.
//
// Nothing of the microcontroller's state is kept here except the last value
// sent to each alarm output.  Requests return 0, or -1 when the frame could
// not be delivered (already traced by the frame writer).
#pragma once

#include <cstdint>

#include "hal_mux_micom.h"

constexpr int MUX_ALARM_OUTPUTS = 4;

// Reset (ioctl 2), then the initial configuration.  Once at start-up,
// before the input threads start.
[[nodiscard]] int mux_init(const mux_state* s);

[[nodiscard]] int mux_alarm_config(const mux_state* s);                            // 0x10
[[nodiscard]] int mux_md_info(const mux_state* s);                                 // 0x11
[[nodiscard]] int mux_md_area(int channel, const uint8_t* area);                   // 0x12, 80 area bytes
[[nodiscard]] int mux_cmd_29(int channel);                                         // 0x29 {channel + 1, 0 for -1}
[[nodiscard]] int mux_split_screen(int flag, const mux_state* s);                  // 0x21 (flag) or 0x25
[[nodiscard]] int mux_split_screen_25(const mux_state* s);                         // 0x25
[[nodiscard]] int mux_cmd_21_mode10();                                             // 0x21 {10}
[[nodiscard]] int mux_split_by_mask(const mux_state* s);                           // 0x21, event channels
[[nodiscard]] int mux_cmd_21_table(int channel, int flag, const mux_state* s);     // 0x21
[[nodiscard]] int mux_pb_live_layout(int flag, const mux_state* s);                // 0x22 (flag) or 0x26
[[nodiscard]] int mux_pb_live_layout_on(int a, int b, int c, const mux_state* s);  // 0x22; a, b, c unused
[[nodiscard]] int mux_zoom(int on, const mux_state* s);                            // 0x23 {on, freeze}
[[nodiscard]] int mux_cmd_23b(int on, const mux_state* s);                         // 0x23 {zoom | zoom box, on}
[[nodiscard]] int mux_cmd_24(int first, int second, int position);  // 0x24 {position}; first, second unused
// Sends 0x27 only when `value` differs from the last value sent to the
// output (all off at start); the remembered value changes before the frame
// goes out.  An output outside 0..3 is traced and refused (-1).
[[nodiscard]] int mux_alarm_out(int output, int value);
[[nodiscard]] int mux_inject_key(int code);                               // 0xFF {code}
[[nodiscard]] int mux_cmd_30(int mode);                                   // 0x30, mode 0, 1 or 2
[[nodiscard]] int mux_set_rec_path(const uint8_t* paths);                 // 0x42, 16 path bytes
[[nodiscard]] int mux_remote_ctrl_id(int remocon_id, int remocon_onoff);  // 0x32 {onoff, id}
[[nodiscard]] int mux_cmd_31(int value);                                  // 0x31
[[nodiscard]] int mux_audio_pb_channel(int on);                           // 0x28
[[nodiscard]] int mux_cmd_2f(int value);                                  // 0x2F
[[nodiscard]] int mux_playback_display(int first, int second);            // 0x33
// Picture kinds 0 (bright), 1 (contrast), 2 (color): a negative channel
// sends the whole table of the kind (0x50), else that channel's stored
// value with the extra byte (0x51).  `value` is not used: the frame carries
// the value of the snapshot.
[[nodiscard]] int mux_picture_adjust0(int channel, int value, const mux_state* s, int extra);
[[nodiscard]] int mux_picture_adjust1(int channel, int value, const mux_state* s, int extra);
[[nodiscard]] int mux_picture_adjust2(int channel, int value, const mux_state* s, int extra);

// Frame-rate index and slot count of the multiplexer for a record size class
// (0..2) and a number of channels.
int get_mux_fps_index(int size_class, int channels);
// The index for a record size class and the cameras with video on now.
int get_active_fps_index(int size_class);
int get_mux_slot_count(int size_class, int channels);
// Sends the 16 path bytes for the size class and the 16-bit mask of cameras
// with video on (0x42) and returns the frame-rate index.  The spare slots of
// the size class go to the lowest-numbered idle channels.
int change_fps_mux(int size_class, uint32_t channel_mask);
// The path bytes change_fps_mux sends.
void mux_path_bytes(int size_class, uint32_t channel_mask, uint8_t* paths);

// Requests this board does not need: they send nothing.
int mux_live_key_stub();
int mux_event_stub(int value);
int mux_live_mode_stub(int a, int b, int c);
int mux_ptz_stub1();
int mux_ptz_stub2();
int board_init_stub();
int board_system_msg_stub();
int mux_spotout_channel(int channel);  // returns its argument
