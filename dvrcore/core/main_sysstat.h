// Status record (temporary minimal declarations until the status record lands).
#pragma once

#include <atomic>
#include <cstdint>

using stat_word = std::atomic<int32_t>;

struct sysstat {
  stat_word video_std, op_mode, no_hdd, alarm_mask, motion_mask, audio_single, audio_split;
  stat_word cd_present, oem_variant, rtc_fail, wide_osd;
  char model_name[20];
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
// Start values that load_sysconf gives the record.
void sysstat_load_start_values();
