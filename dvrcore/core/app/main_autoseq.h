// Live auto sequences: the full-screen sequence (display mode 8) shows one
// camera after the other, each for its own dwell time; the multi-tile
// sequence turns the pages of the nine- or four-tile layout standing on its
// auto page.  Each runs in a thread of its own that only changes the status
// record and posts msg_autoseq_ch_change / msg_draw_autoseq_icon; the main
// thread redraws.
//
// Least form until the sequences are built: the stop request and the live
// status are kept, no thread runs.
#pragma once

// 1 when a live auto sequence is the current display: mux_mode 8, or the
// nine-tile layout on page 2 or the four-tile layout on page 4 while the
// multi-tile dwell (multi_channel) is not 0.  With multi_channel 0 a layout
// on its auto page is put back on page 0 and 0 is returned.
int is_autoseq_active();
// Clears the stop request, shows camera 0 first and starts the sequence of
// the current layout (never a second thread of one kind).
void start_autoseq();
// Asks the running sequence to stop.
void stop_autoseq();
// AUDIO while the full-screen sequence runs: the live audio follows the
// shown camera, or stops.
void toggle_seq_audio();
