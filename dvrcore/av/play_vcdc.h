// Video display control: every video packet on its way from the player task
// to the decoder passes here.  A channel's decoder window goes on with its
// first frame and off when the channel has fallen far behind the others;
// packets of other channels are dropped while one channel is shown alone;
// a change of resolution or audio redraws the playback OSD.  Also the
// application of a playback layout (the black-screen task's work).
#pragma once

#include <cstdint>

struct player_info;

// Resolution code of a video I-frame from the width and height of the video
// object layer at stored bytes 44 to 47: 1 below 704 wide, else 2 below 301
// high, else 3.  0 for a packet shorter than 48 bytes.
int resol_code(const uint8_t* pkt, uint32_t len);
// For a video packet about to be written: -1 drops it, 0 lets it through.
// Player task only.
int video_display_control(player_info* pi, const uint8_t* pkt);
// All 16 channels: no resolution, no audio, window off, last second = the
// start time of the last new play.
void reset_disp_cont(player_info* pi);
// Applies play_layout to the multiplexer, the decoder windows and the layout
// registers.
void change_display_mode(player_info* pi);
// The layout class of a search of n channels: 3 for one, 0 for two to four,
// 1 for five to nine, else 2.
uint32_t play_class_of_count(uint32_t n);
// The status display mode each layout class shows (main_display_mode.h; 0
// for a class outside the table).
int play_class_display_mode(uint32_t cls);
// Resets the playback tile OSD and posts msg_play_display_mode {class}.
void post_play_layout(uint32_t layout_class);

// Windows of a split playback: a channel whose last frame lies further than
// this from a new I-frame of another channel is switched off.
constexpr int32_t VCDC_WINDOW_NORMAL = 16;
constexpr int32_t VCDC_WINDOW_FAST = 60;
