#include "main_sysstat.h"

namespace {
sysstat s_stat;
}  // namespace

sysstat* getstat_ptr() { return &s_stat; }
int getstat_video_std() { return s_stat.video_std; }
int getstat_op_mode() { return s_stat.op_mode; }
int getstat_vloss_mask() { return s_stat.vloss_mask; }
int getstat_mux_mode() { return s_stat.mux_mode; }
int getstat_single_channel() { return s_stat.single_channel; }
int getstat_audio_single() { return s_stat.audio_single; }
int getstat_audio_split() { return s_stat.audio_split; }
int getstat_event_screen() { return s_stat.event_screen; }
int getstat_event_ch_mask() { return s_stat.event_ch_mask; }
int getstat_event_audio_ch() { return s_stat.event_audio_ch; }
int getstat_zoom() { return s_stat.zoom; }
int getstat_zoom_x() { return s_stat.zoom_x; }
int getstat_zoom_y() { return s_stat.zoom_y; }
int getstat_zoom_box() { return s_stat.zoom_box; }
int getstat_freeze() { return s_stat.freeze; }
int getstat_pb_live_ch() { return s_stat.pb_live_ch; }
stat_word* getstat_pb_live5_ptr() { return s_stat.pb_live5; }
stat_word* getstat_pb_live8_ptr() { return s_stat.pb_live8; }
stat_word* getstat_pb_live12_ptr() { return s_stat.pb_live12; }
stat_word* getstat_pb_live15_ptr() { return s_stat.pb_live15; }
int getstat_seq_audio() { return s_stat.seq_audio; }
int getstat_two_tile_pos() { return s_stat.two_tile_pos; }
int getstat_pb_two_tile_pos() { return s_stat.pb_two_tile_pos; }
int getstat_page9() { return s_stat.page9; }
int getstat_page4() { return s_stat.page4; }
int getstat_seq_page() { return s_stat.seq_page; }
