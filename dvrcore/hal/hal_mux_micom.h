// Command frames to the board microcontroller (/dev/micom).
//
// Everything the program tells the microcontroller travels as a fixed-size
// frame: 26 bytes, 82 for the motion-area frame (0x12).  Byte 0 is the
// command code; every byte a command does not set is 0; 16-bit values are
// little-endian and a 16-bit channel mask has channels 0-7 in its first byte.
//
// One writer serialises and paces all frames: micom_write_frame() holds the
// frame mutex for the open, the single write, the pause of the frame's delay
// class and the close, so two frames never leave closer than the first one's
// delay, whichever threads send them.  A frame that cannot be delivered is
// traced and lost; nothing is read back and nothing is retried.
//
// The builders take their values from a `mux_state` snapshot that the caller
// made just before (build_mux_state of the core); each returns what micom_write_frame
// returns.
#pragma once

#include <cstdint>

#include "mid_util_channels.h"

// The snapshot every frame is built from (filled by build_mux_state of the
// core, main_mux_state.h).
constexpr int MUX_CHANNELS = DVR_CHANNELS;
constexpr int MUX_MD_AREA_BYTES = 80;

// Every field a 32-bit word or an array of 16 words, except the motion
// areas.  Blocks in the order they are filled.  The arrays of the split and
// playback blocks carry meaning only in their first n words (n = tiles).
struct mux_state {
  // head: the frame builders take the display mode from here
  int32_t op_mode;       // operating mode (0 live, 2 playback, 4 PTZ, ...)
  int32_t mux_mode;      // display mode 0..19
  int32_t event_screen;  // 1 while the event screen is shown

  struct camera_block {
    int32_t video[MUX_CHANNELS];
    int32_t audio[MUX_CHANNELS];
    int32_t auto_seq[MUX_CHANNELS];     // dwell code of the full-screen sequence
    int32_t alarm_state[MUX_CHANNELS];  // alarm sensor: 0 off, 1 N.O, 2 N.C
  } cam;

  struct spot_block {
    int32_t spot_out;  // 0..15 a camera, 16 the spot-out sequence
    int32_t spot_eve_dur;
  } spot;

  struct remote_block {
    int32_t remocon_id;
    int32_t remocon_onoff;
  } remote;

  struct motion_block {
    int32_t state[MUX_CHANNELS];
    int32_t sens[MUX_CHANNELS];  // 0..2
    uint8_t area[MUX_CHANNELS][MUX_MD_AREA_BYTES];
  } hmc;

  struct picture_block {
    int32_t bright[MUX_CHANNELS];
    int32_t contrast[MUX_CHANNELS];
    int32_t color[MUX_CHANNELS];
  } pic;

  struct split_block {
    int32_t mux_mode;
    int32_t page;            // page of the 9- and 4-tile layouts
    int32_t single_channel;  // -1 none
    int32_t order16[MUX_CHANNELS];
    int32_t order9[MUX_CHANNELS];
    int32_t order4[MUX_CHANNELS];
    int32_t order6[MUX_CHANNELS];
    int32_t order7[MUX_CHANNELS];
    int32_t order8[MUX_CHANNELS];
    int32_t order2[MUX_CHANNELS];
    int32_t two_tile_pos;
    int32_t seq_audio;     // audio follows the full-screen sequence
    int32_t audio_single;  // -1 none
    int32_t audio_split;   // -1 none
  } split;

  struct event_block {
    int32_t mux_mode;
    int32_t event_ch_mask;
    int32_t event_audio_ch;
  } event;

  struct playback_block {
    int32_t mux_mode;
    int32_t pb_two_tile_pos;
    int32_t pb_live_ch;
    int32_t pb_live8[MUX_CHANNELS];
    int32_t pb_live12[MUX_CHANNELS];
    int32_t pb_live15[MUX_CHANNELS];
    int32_t pb_live5[MUX_CHANNELS];
    int32_t pb_channel;  // PB_CHANNEL_POS
  } pb;

  // tail
  int32_t vloss_mask;
  int32_t freeze;
  int32_t zoom;
  int32_t zoom_box;
  int32_t video_std;  // 0 NTSC, 1 PAL
};

constexpr int MICOM_FRAME_LEN = 26;
constexpr int MICOM_MD_AREA_FRAME_LEN = 82;
constexpr int MICOM_WORK_LEN = 100;  // the builders' cleared work area

enum micom_cmd : uint8_t {
  MICOM_HELLO = 0x01,
  MICOM_INIT = 0x02,
  MICOM_ALARM_CONFIG = 0x10,
  MICOM_MD_INFO = 0x11,
  MICOM_MD_AREA = 0x12,
  MICOM_ALARM_INDICATOR = 0x20,
  MICOM_SPLIT = 0x21,
  MICOM_PB_LAYOUT = 0x22,
  MICOM_ZOOM_FREEZE = 0x23,
  MICOM_TWO_TILE_POS = 0x24,
  MICOM_SPLIT_25 = 0x25,
  MICOM_PB_LAYOUT_26 = 0x26,
  MICOM_ALARM_OUT = 0x27,
  MICOM_AUDIO_CHANNEL = 0x28,
  MICOM_MD_VIEW = 0x29,
  MICOM_CMD_2F = 0x2F,
  MICOM_CMD_30 = 0x30,
  MICOM_CMD_31 = 0x31,
  MICOM_REMOTE_ID = 0x32,
  MICOM_PB_DISPLAY = 0x33,
  MICOM_PATH = 0x42,
  MICOM_PICTURE_TABLE = 0x50,
  MICOM_PICTURE_ADJUST = 0x51,
  MICOM_INJECT_KEY = 0xFF,
};

// Pause after a frame: 0 = 100 ms, 1 = 200 ms, 2 = 1.1 s, 3 = 1.2 s.
enum micom_delay { MICOM_DELAY_100MS = 0, MICOM_DELAY_200MS = 1, MICOM_DELAY_1100MS = 2, MICOM_DELAY_1200MS = 3 };
// Milliseconds of a delay class (0 for an unknown class).
unsigned micom_delay_ms(int delay_class);

// The micom_frame work area.
struct micom_frame {
  uint8_t b[MICOM_WORK_LEN];
};

// Opens "/dev/micom", writes `length` bytes in one call, sleeps for the delay
// class and closes, all under the frame mutex.  0, or -1 when the open or the
// write failed (traced; the frame is lost).
int micom_write_frame(const uint8_t* frame, int length, int delay_class);

// --- builders, one per command ----------------------------------------------
int micom_cmd_hello();
int micom_cmd_init_begin();
int micom_cmd_init_end();
int micom_cmd_alarm_config(const mux_state* s);
// A sensitivity outside 0..2 is clamped into it and traced.
int micom_nec_update_md_info(const mux_state* s);
int micom_cmd_md_area(int channel, const uint8_t* area);  // 80 area bytes
int micom_cmd_alarm_indicator(int on);
int micom_cmd_split(int flag, const mux_state* s);  // 0x21 (flag != 0) or 0x25
int micom_cmd_21_mode10();
int micom_cmd_split_by_mask(const mux_state* s);
int micom_cmd_21_table(int channel, int flag, const mux_state* s);
int micom_cmd_pb_live_layout(int flag, const mux_state* s);  // 0x22 (flag != 0) or 0x26
int micom_cmd_zoom(int on, const mux_state* s);
int micom_cmd_23b(int on, const mux_state* s);
int micom_cmd_24(int position);
int micom_cmd_alarm_out(int output, int on);
int micom_cmd_audio_channel(int on);
int micom_cmd_29(int channel);
int micom_cmd_2f(int value);
int micom_cmd_30(int mode);
int micom_cmd_31(int value);
int micom_cmd_remote_id(int remocon_id, int remocon_onoff);
int micom_cmd_playback_display(int first, int second);
int micom_cmd_path(const uint8_t* paths);                   // 16 path bytes
int micom_cmd_picture_table(int kind, const mux_state* s);  // kind 0 bright, 1 contrast, 2 color
// Sends the kind's value stored in `s` for the channel, not a caller's
// value.  A channel outside 0..15 is traced and nothing is sent (-1).
int micom_cmd_picture_adjust(int kind, int channel, const mux_state* s, int extra);
int micom_cmd_inject_key(int code);

// --- tables shared by the builders ------------------------------------------
// Fills bytes 1..20 of `frame` with the split table of the current live
// layout and tells the system keyboard whether a tile carries the audio
// (state item 96).
void mux_split_table(const mux_state* s, uint8_t* frame);
// Fills bytes 1..22 with the split table of the event channels.
void mux_split_from_mask(const mux_state* s, uint8_t* frame);
// Bit i set when entry i of the n-word array is non-zero.
uint32_t channel_mask_of(const int32_t* values, int n);
// Bit 0 becomes bit 7, and so on.
uint8_t bit_reverse_byte(uint8_t v);

// The initial configuration: hello, init begin, camera and sensor frame,
// motion info, the 16 motion areas, the three picture tables, the remote
// control id and init end, with the pauses between them (about 12 s).
void micom_init(const mux_state* s);

// Resets the microcontroller: ioctl 1 when kind is non-zero (it failed to
// answer), ioctl 2 when kind is 0 (before the initial configuration).
void micom_reset(int kind);
