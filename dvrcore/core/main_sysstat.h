// The recorder's run-time status (fields read by the display multiplexer
// only; the full record replaces this).  Each word is an atomic so a reader
// sees either the old or the new value.
#pragma once

#include <atomic>
#include <cstdint>

using stat_word = std::atomic<int32_t>;

struct sysstat {
  stat_word video_std, op_mode, vloss_mask, mux_mode, single_channel, audio_single, audio_split;
  stat_word event_screen, event_ch_mask, event_audio_ch, zoom, zoom_x, zoom_y, zoom_box, freeze;
  stat_word pb_live_ch, pb_live5[6], pb_live8[9], pb_live12[13], pb_live15[16];
  stat_word seq_audio, two_tile_pos, pb_two_tile_pos, page9, page4, seq_page;
};

sysstat* getstat_ptr();
int getstat_video_std();
int getstat_op_mode();
int getstat_vloss_mask();
int getstat_mux_mode();
int getstat_single_channel();
int getstat_audio_single();
int getstat_audio_split();
int getstat_event_screen();
int getstat_event_ch_mask();
int getstat_event_audio_ch();
int getstat_zoom();
int getstat_zoom_x();
int getstat_zoom_y();
int getstat_zoom_box();
int getstat_freeze();
int getstat_pb_live_ch();
stat_word* getstat_pb_live5_ptr();
stat_word* getstat_pb_live8_ptr();
stat_word* getstat_pb_live12_ptr();
stat_word* getstat_pb_live15_ptr();
int getstat_seq_audio();
int getstat_two_tile_pos();
int getstat_pb_two_tile_pos();
int getstat_page9();
int getstat_page4();
int getstat_seq_page();
