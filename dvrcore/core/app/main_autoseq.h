// Live auto sequences: the full-screen sequence (display mode 8) shows one
// camera after the other, each for its own dwell time; the multi-tile
// sequence turns the pages of the nine- or four-tile layout standing on its
// auto page, one dwell time for all pages.  Each runs in a detached thread of
// its own that only changes the status record (single_channel, audio_single,
// seq_page) and posts msg_autoseq_ch_change {display mode or -1, page} and
// msg_draw_autoseq_icon (after a freeze); the main thread redraws.  A third
// thread can step the camera of the spot-monitor output; nothing in the
// program starts it (the spot monitor follows the spot_out setting of the
// camera and sensor frame).
//
// Dwell codes (camera auto_seq, monitoring multi_channel): 0 left out, 1 3 s,
// 2 5 s, 3 10 s, 4 20 s, 5 and 6 30 s; any other code counts as 0.
#pragma once

// Seconds of a dwell code.
int autoseq_dwell_seconds(int code);

// Whether a live auto sequence is the current display: mux_mode 8, or the
// nine-tile layout on page 2 or the four-tile layout on page 4 while the
// multi-tile dwell (multi_channel) is not 0.  With multi_channel 0 a layout
// on its auto page is put back on page 0 and false is returned.
bool is_autoseq_active();
// Clears the stop request, sets single_channel 0 and starts the sequence of
// the current layout: the full-screen one in mode 8, else the multi-tile
// one.  While a thread of that kind runs (or is ending) no second one is
// made: that one goes on.
void start_autoseq();
// Asks both live sequences to stop; they notice it within one 200 ms step.
// The sequence icon stays (callers clear it or redraw).
void stop_autoseq();
// AUDIO while the full-screen sequence runs: the live audio follows the
// shown camera, or stops.
void toggle_seq_audio();

// The spot-out sequence: steps the spot-monitor camera through the cameras
// with video on, each for its dwell.
void start_spotout_autoseq();
void stop_spotout_autoseq();
// Follows the spot_out setting: a camera (0 to 15) stops the sequence and is
// requested, 16 starts the sequence.
void renew_spotout_channel();
// Requests the lowest camera of `mask` (0 when none) for the spot monitor,
// stopping the spot-out sequence first when spot_out is 16.
void spotout_channel_from_mask(int mask);
