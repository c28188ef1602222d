// The recorder's configuration record (sections read by the display
// multiplexer only; the full record with its file layout replaces this).
#pragma once

#include <cstdint>

constexpr int CONF_CAMS = 16;
constexpr int CONF_SENSORS = 16;
constexpr int CONF_MOTION_AREA = 80;

struct remote_control_conf {
  int32_t remocon_onoff;
  int32_t remocon_id;
};
struct system_conf {
  remote_control_conf m_remote_control;
};

struct camera_cam {
  int32_t video;
  int32_t audio;
  int32_t auto_seq;
};
struct camera_config_conf {
  camera_cam cams[CONF_CAMS];
};
struct screen_cam {
  int32_t bright;
  int32_t contrast;
  int32_t color;
};
struct screen_conf {
  screen_cam cams[CONF_CAMS];
};
struct camera_conf {
  camera_config_conf m_camera_config;
  screen_conf m_screen;
};

struct monitoring_conf {
  int32_t spot_out;
  int32_t spot_eve_dur;
  int32_t pb_channel;
};

struct alarm_sensor {
  int32_t state;
};
struct event_alarm_conf {
  alarm_sensor sensor[CONF_SENSORS];
};
struct motion_cam {
  int32_t state;
  uint8_t area[CONF_MOTION_AREA];
  int32_t sens;
};
struct event_motion_conf {
  motion_cam cams[CONF_CAMS];
};
struct event_conf {
  event_alarm_conf m_event_alarm;
  event_motion_conf m_event_motion;
};

struct live_order_conf {
  int32_t fold16[16];
  int32_t fold9[2][9];
  int32_t fold4[4][4];
  int32_t fold6[6];
  int32_t fold7[7];
  int32_t fold8[8];
  int32_t fold2[2];
};

struct sysconf_record {
  system_conf m_system;
  camera_conf m_camera;
  monitoring_conf m_monitoring;
  event_conf m_event;
  live_order_conf m_live_order;
};

sysconf_record* getconf_ptr();
system_conf* getconf_system_ptr();
camera_conf* getconf_camera_ptr();
monitoring_conf* getconf_monitoring_ptr();
event_conf* getconf_event_ptr();
live_order_conf* getconf_live_order_ptr();
