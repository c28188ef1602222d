// Encoder control: the record-codec interface the recorder thread drives
// (set every encoder parameter, change frame rates, change one channel's
// quality, start and stop encoding, read one encoder record at a time), and
// below it the codec commands that turn the recorder's per-channel settings
// into picture size, rate values, frame intervals and audio enables.  Also
// the frame rate and bit rate a setting yields, for the recorder's channel
// statistics and the frame-rate menu.
//
// Frame budget: the video multiplexer lets each recorded channel through at
// the full frame rate divided by 2^b, b (0..3) given by the resolution class
// and the number of recorded channels; frame-rate index i (0..6) asks for
// the full rate / 2^i, but never more than the budget allows, so the
// encoder's frame interval is 2^(i - b) (index 6: no pictures).
//
// All of it runs on chip 0, on the recorder thread; the audio mask it keeps
// is read by reccodec_get_packet on the same thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hal_codec_at2041_api.h"
#include "mid_util_channels.h"

// Resolution (record size) classes.
constexpr int AT2041_FULL_D1 = 0;
constexpr int AT2041_HALF_D1 = 1;
constexpr int AT2041_CIF = 2;

constexpr int AT2041_CHANNELS = DVR_CHANNELS;
constexpr int AT2041_FPS_INDEXES = 7;

// Channel types of the settings record.
constexpr int32_t ENC_TYPE_OFF = 0;
constexpr int32_t ENC_TYPE_AUDIO = 2;  // bit 1: the channel's audio is recorded

// The recorder's encoder settings record, all 32-bit words.
struct enc_channel_settings {
  int32_t type;       // 0 the channel's encoder is off; bit 1 record its audio (1 video, 3 video and audio)
  int32_t fps_index;  // frame-rate index 0..6
  int32_t quality;    // quality class 0 (best) .. 3
};
struct enc_settings {
  int32_t resolution;                        // word 0: resolution class
  int32_t cam_count;                         // word 1: cameras with video on
  uint32_t ch_mask;                          // word 2: the recorded channels
  uint32_t ch_mask2;                         // word 3: the same mask
  enc_channel_settings ch[AT2041_CHANNELS];  // from word 4
};
static_assert(sizeof(enc_channel_settings) == 12, "channel row");
static_assert(sizeof(enc_settings) == 208, "settings record");
static_assert(offsetof(enc_settings, ch_mask) == 8, "word 2");
static_assert(offsetof(enc_settings, ch) == 16, "word 4");

// The recorder's description of one encoder record (11 words; the encoder
// control fills the first five, the caller clears it before the first use).
struct enc_packet_info {
  int32_t stream;      // stream code: prefix word p0 bits 0-3
  int32_t channel;     // p0 bits 4-7
  int32_t frame_type;  // p0 bits 12-13 of a video packet's first piece, else 0
  int32_t size;        // payload bytes: p1 x 32
  int32_t last;        // p0 bit 11: 1 this record ends the packet
  int32_t rest[6];     // the recorder's own words
};
static_assert(sizeof(enc_packet_info) == 44, "packet info");

// Rate values per frame (sent with 0xA80D), by resolution class, quality
// class and frame-rate index; the bit rate is derived from them.
using at2041_rate_table = uint32_t[3][4][AT2041_FPS_INDEXES];
extern const at2041_rate_table at2041_rates_ntsc;
extern const at2041_rate_table at2041_rates_pal;

// ---- record-codec interface (chip 0) ---------------------------------------

int reccodec_set_param(const enc_settings* s);               // at2041_set_param(0, s, 0); 0
void reccodec_change_fps(const enc_settings* s);             // at2041_change_fps(0, s)
int reccodec_change_quality(int ch, const enc_settings* s);  // the rate value sent
int reccodec_venc_start();                                   // 0x8805 {3}
int reccodec_venc_stop();                                    // 0x8807 {3}
void reccodec_settle_delay();                                // 1.5 s after a stop
// Reads the next encoder record the recorder keeps into `buf`
// (AT2041_RECORD_MAX bytes; the packet starts at buf + 8) and fills `info`;
// audio records of channels whose audio is not recorded are dropped here.
// Returns the last-piece flag (0 or 1), or -1 when the device read failed.
int reccodec_get_packet(uint8_t* buf, enc_packet_info* info);

// ---- frame budget and rates ------------------------------------------------

// Sets the frame budget for the resolution class and the cameras in
// `channel_mask` and routes the multiplexer's record paths accordingly;
// returns change_fps_mux's result.
int at2041_set_fps_budget(int resolution, uint32_t channel_mask);
// The budget index b and the budget rate in thousandths of a frame/s.
int at2041_fps_budget_index();
int at2041_fps_budget_rate();
// Frame interval of frame-rate index i: {1, 2, 4, 8, 16, 32, 0}[max(i - b, 0)].
// i - b >= 7 is a broken invariant.
int get_fps_interval(int i);
// Bit rate of a setting: budget rate x rate value / interval (0 when the
// interval is 0 or i is negative).  Classes outside the tables count as CIF
// and quality 3.
uint32_t get_bit_rate(int resolution, int quality, int i);
// Frames per second of index i in single precision (0 when no pictures).
float get_fps_from_index(int i);
// The frame rates the frame-rate menu offers for a resolution class and a
// number of channels: entry n is index b' + n.  Returns the count; a 0
// follows the last entry.  `list` holds at least 8 entries.
int get_fps_list(int resolution, int channels, float* list);

// ---- codec commands (one chip) ---------------------------------------------

// Picture size, encoder set-up of every channel (with its rate value unless
// keep_quality), then the frame rates.  0.
int at2041_set_param(int chip, const enc_settings* s, int keep_quality);
// All channel encoders off, multiplexer paths, frame intervals, audio mask,
// then each enabled channel on again with its audio restarted.
void at2041_change_fps(int chip, const enc_settings* s);
// Sends the channel's rate value (0xA80D) and returns it; -1 for a channel
// outside 0..15.
int at2041_change_quality(int chip, int ch, const enc_settings* s);
// Channels whose audio records reach the recorder (bit n = channel n).
uint32_t at2041_audio_mask(int chip);
