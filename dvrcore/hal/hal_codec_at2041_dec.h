// Decoder control: what the player uses to play recordings on chip 0 — the
// decoder and playback-window set-up of a new playback and of a layout
// change, the trick word (normal and fast play in both directions, single
// steps, pause), packet feeding, flushing, the single-step check and the
// showing and hiding of channel windows.
#pragma once

#include <cstdint>

// The player's frame message as the decoder control reads it: the buffer
// (a stored packet or a later piece of one, with 6 spare bytes behind the
// data), its length, flags and the sync code.
struct frame_msg {
  uint8_t* buf;
  uint32_t len;
  uint32_t flags;  // bits 0-3 the channel of a video piece; FRM_INFO_LAST
  uint32_t sync;
};
constexpr uint32_t FRM_INFO_LAST = 0x200;  // the piece completes a frame

// Trick word: 0x100 | (speed & 7) << 5 | (direction & 1) << 4 | (exponent & 15).
// Speeds: 0 normal play, 1 fast play (exponent: the fast speed is 2 to its
// power, 1 to 6), 3 single step, 4 pause or stop; direction 0 forward, 1
// backward.
constexpr uint16_t DEC_TRICK_BASE = 0x100;
constexpr uint16_t DEC_TRICK_FLUSH = 0x180;  // pause, used during a flush
constexpr int DEC_SPEED_PLAY = 0;
constexpr int DEC_SPEED_FAST = 1;
constexpr int DEC_SPEED_STEP = 3;
constexpr int DEC_SPEED_PAUSE = 4;
// Player state whose flush leaves the trick word alone (paused).
constexpr int DEC_PLAYER_PAUSED = 3;
// Windows of a playback layout at most.
constexpr int DEC_MAX_WINDOWS = 16;

// Decoder and display set-up for a new playback: empties the decoder input,
// the display standard (1 PAL, else NTSC) and its settings, hides the 16
// windows, lays out n windows (the selected channel alone when n is 1, else
// list[0..n-1]) and selects the selected channel's audio unless it is
// negative.  `unused` is not read.  0.
int dec_set_param(int n, const int* list, int selected, int unused, int video_std);
// Lays the windows out again for a layout change during playback and shows
// them (non-zero standard: PAL positions).  The last command's result.
int display_playback_channel(const int* list, int n, int selected, int video_std);
// Builds the trick word, keeps it as the current one and sends it.  0.
int dec_trick_mode(int speed, int direction, int exponent);
// The current trick word (0 before the first).
uint16_t dec_trick_word();
// Writes one piece to the decoder: behind its `length` data bytes the spare
// word (0), the parameter word ((trick word & 0x3FF) << 2, bit 0 on the last
// piece of a frame) and the discontinuity count.  Blocks until the driver
// has a free buffer.  0 for the last piece of a frame, 1 for another piece,
// -1 for a bad length.
int send_data_decoder(const frame_msg* msg, int discontinuity, int length);
// 0xC025 {a}, 0x902D {b}, screen mode {mode}, each only when not -1.  0.
int dec_screen_set(int a, int b, int mode);
// Empties the decoder.  Unless the player is paused (state 3) the decoder is
// paused first and given its trick word back afterwards.  0.
int decoder_buffer_flush(int player_state);
// 0x9005 {3}.  0.
int decoder_start();
// After a single step: 1 when the decoder still holds data of the frames
// sent (the step was taken), -1 when all three input buffers are free (the
// player feeds another frame).
int check_decstep_done(int direction_changed);
// Shows (1) or hides (0) a channel's window.  0.
int dec_display_channel(int channel, int on);
