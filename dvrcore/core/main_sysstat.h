// Status record (temporary minimal declarations until the status record lands:
// the fields the configuration and the display multiplexer read).  Each word
// is an atomic so a reader sees either the old or the new value.
#pragma once

#include <atomic>
#include <cstdint>

using stat_word = std::atomic<int32_t>;

struct sysstat {
  stat_word video_std, op_mode, no_hdd, alarm_mask, motion_mask, audio_single, audio_split;
  stat_word cd_present, oem_variant, rtc_fail, wide_osd;
  char model_name[20];
  stat_word vloss_mask, mux_mode, single_channel;
  stat_word event_screen, event_ch_mask, event_audio_ch, zoom, zoom_x, zoom_y, zoom_box, freeze;
  stat_word pb_live_ch, pb_live5[6], pb_live8[9], pb_live12[13], pb_live15[16];
  stat_word seq_audio, two_tile_pos, pb_two_tile_pos, page9, page4, seq_page;
};

sysstat* getstat_ptr();
inline int getstat_no_hdd() { return getstat_ptr()->no_hdd; }
inline int getstat_op_mode() { return getstat_ptr()->op_mode; }
inline void setstat_op_mode(int v) { getstat_ptr()->op_mode = v; }
inline void setstat_video_std(int v) { getstat_ptr()->video_std = v; }
inline int getstat_video_std() { return getstat_ptr()->video_std; }
inline int getstat_alarm_mask() { return getstat_ptr()->alarm_mask; }
inline void setstat_alarm_mask(int v) { getstat_ptr()->alarm_mask = v; }
inline int getstat_motion_mask() { return getstat_ptr()->motion_mask; }
inline void setstat_motion_mask(int v) { getstat_ptr()->motion_mask = v; }
inline int getstat_audio_single() { return getstat_ptr()->audio_single; }
inline void setstat_audio_single(int v) { getstat_ptr()->audio_single = v; }
inline int getstat_audio_split() { return getstat_ptr()->audio_split; }
inline void setstat_audio_split(int v) { getstat_ptr()->audio_split = v; }
inline int getstat_vloss_mask() { return getstat_ptr()->vloss_mask; }
inline int getstat_mux_mode() { return getstat_ptr()->mux_mode; }
inline int getstat_single_channel() { return getstat_ptr()->single_channel; }
inline int getstat_event_screen() { return getstat_ptr()->event_screen; }
inline int getstat_event_ch_mask() { return getstat_ptr()->event_ch_mask; }
inline int getstat_event_audio_ch() { return getstat_ptr()->event_audio_ch; }
inline int getstat_zoom() { return getstat_ptr()->zoom; }
inline int getstat_zoom_x() { return getstat_ptr()->zoom_x; }
inline int getstat_zoom_y() { return getstat_ptr()->zoom_y; }
inline int getstat_zoom_box() { return getstat_ptr()->zoom_box; }
inline int getstat_freeze() { return getstat_ptr()->freeze; }
inline int getstat_pb_live_ch() { return getstat_ptr()->pb_live_ch; }
inline stat_word* getstat_pb_live5_ptr() { return getstat_ptr()->pb_live5; }
inline stat_word* getstat_pb_live8_ptr() { return getstat_ptr()->pb_live8; }
inline stat_word* getstat_pb_live12_ptr() { return getstat_ptr()->pb_live12; }
inline stat_word* getstat_pb_live15_ptr() { return getstat_ptr()->pb_live15; }
inline int getstat_seq_audio() { return getstat_ptr()->seq_audio; }
inline int getstat_two_tile_pos() { return getstat_ptr()->two_tile_pos; }
inline int getstat_pb_two_tile_pos() { return getstat_ptr()->pb_two_tile_pos; }
inline int getstat_page9() { return getstat_ptr()->page9; }
inline int getstat_page4() { return getstat_ptr()->page4; }
inline int getstat_seq_page() { return getstat_ptr()->seq_page; }
// Start values that load_sysconf gives the record.
void sysstat_load_start_values();
