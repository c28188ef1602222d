// The settings the whole-program log tests start the recorder with.
#pragma once

#include "main_sysconf.h"

// Cameras 1 to kLogRecordingCams may record.
constexpr int kLogRecordingCams = 4;

// Cameras 1 to 4 may record (the others have no record rate); alarm input 1
// is watched and records no camera; no motion or video-loss events.
inline void log_program_settings(sysconf_record* c) {
  for (int ch = 0; ch < CONF_CAMS; ++ch) {
    c->m_camera.m_camera_config.cams[ch].video = 1;
    c->m_record.m_record_mode.cams[ch].rate = ch < kLogRecordingCams ? 3 : 6;
    c->m_event.m_event_motion.cams[ch].state = 0;
    c->m_event.m_event_videoloss.cams[ch].state = 0;
    c->m_event.m_event_alarm.sensor[ch].state = 0;
  }
  c->m_event.m_event_alarm.sensor[0].state = 1;
  c->m_event.m_event_alarm.sensor[0].cams = 0;
}
