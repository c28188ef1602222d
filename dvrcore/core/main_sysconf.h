// The recorder's configuration record: one fixed-layout record of 15,500
// bytes, stored byte for byte as sysconf.dat.  Every subsystem reads it in
// place through getconf_ptr and the section getters.
//
// Sections whose fields nobody reads yet are kept as reserved bytes of their
// exact size, so the layout and the file size stay right while the sections
// are filled in.
#pragma once

#include <cstddef>
#include <cstdint>

// Fourteen 32-bit fields make 56 bytes with no padding; the field order is part of the file
// layout.
struct date_time_conf {
  int32_t date_format;
  int32_t time_format;
  int32_t lang;
  int32_t dst_enable;
  uint32_t dst_start;
  uint32_t dst_end;
  int32_t dst_start_month;
  int32_t dst_end_month;
  int32_t dst_start_week;
  int32_t dst_end_week;
  int32_t dst_start_wday;
  int32_t dst_end_wday;
  int32_t dst_start_hour;
  int32_t dst_end_hour;
};
static_assert(sizeof(date_time_conf) == 56, "m_date_time");

// Six 9-byte password slots (54 bytes) plus 10 reserved bytes make 64, so the six options start
// 4-aligned at 64 and the whole is 92 bytes.
struct passwd_conf {
  char passwd[6][9];
  uint8_t reserved[10];
  int32_t passwd_option[6];
  int32_t passwd_lock;
};
static_assert(sizeof(passwd_conf) == 92, "m_passwd");

struct remote_control_conf {
  int32_t dev;
  int32_t id;
  int32_t baudrate;
  int32_t parity;
  int32_t data;
  int32_t stop;
  int32_t duplex;
  int32_t remocon_onoff;
  int32_t remocon_id;
};
static_assert(sizeof(remote_control_conf) == 36, "m_remote_control");

// disk_mode_conf and usb_mode_conf have no size assert of their own; the offset asserts of
// system_conf pin them to 8 bytes each (252 + 8 = 260, 260 + 8 = 268).
struct disk_mode_conf {
  int32_t disk_end_mode;
  int32_t disk_end_beep;
};

struct usb_mode_conf {
  int32_t usb_export_import;
  int32_t usb_include_N_W;
};

// The static asserts below check the offsets in the trailing comments; the section is 268 bytes in
// all.
struct system_conf {
  date_time_conf m_date_time;        // 0
  passwd_conf m_passwd;              // 56
  int32_t key_lock;                  // 148: exactly 1 locks the keys
  int32_t rec_lock;                  // 152
  char version[40];                  // 156
  int32_t video_std;                 // 196
  // 6 MAC bytes plus 10 reserved bytes end at 216, which keeps m_remote_control 4-aligned where
  // its assert puts it.
  uint8_t mac[6];                    // 200
  uint8_t reserved[10];              // 206
  remote_control_conf m_remote_control;  // 216
  disk_mode_conf m_disk_mode;        // 252
  usb_mode_conf m_usb_mode;          // 260
};
static_assert(sizeof(system_conf) == 268, "m_system");
static_assert(offsetof(system_conf, key_lock) == 148, "key_lock");
static_assert(offsetof(system_conf, version) == 156, "version");
static_assert(offsetof(system_conf, m_remote_control) == 216, "m_remote_control");
static_assert(offsetof(system_conf, m_usb_mode) == 260, "m_usb_mode");

struct monitoring_conf {
  int32_t eve_dur;
  int32_t osg_date;
  int32_t osg_time;
  int32_t osg_title;
  int32_t osg_status;
  int32_t spot_out;
  int32_t spot_eve_dur;
  int32_t monitor_out;
  int32_t pb_channel;
  int32_t multi_channel;
  int32_t only_one_channel;
};
static_assert(sizeof(monitoring_conf) == 44, "m_monitoring");

struct record_mode_cam {
  int32_t mode;
  int32_t quality;
  int32_t rate;
};

struct record_video_conf {
  int32_t rec_size;
  int32_t auto_del_onoff;
  int32_t auto_del_date;
};

// 16 cameras of three 32-bit fields are 192 bytes, and the video part adds 12, for 204.
struct record_conf {
  struct {
    record_mode_cam cams[16];
  } m_record_mode;
  record_video_conf m_record_video;
};
static_assert(sizeof(record_conf) == 204, "m_record");

// The record type; `sysconf` itself is taken by the C library.
struct sysconf_record {
  system_conf m_system;              // 0
  uint8_t m_camera[1028];            // 268
  monitoring_conf m_monitoring;      // 1,296
  record_conf m_record;              // 1,340
  uint8_t m_event[2240];             // 1,544
  uint8_t m_schedule[3864];          // 3,784
  uint8_t m_alarmout_sched[1752];    // 7,648
  uint8_t m_network[396];            // 9,400
  uint8_t m_live_order[392];         // 9,796
  uint8_t m_preset_name[5120];       // 10,188
  uint8_t m_ptz_flag[192];           // 15,308
};
// The sections add up: 268 + 1028 = 1296, + 44 = 1340, + 204 = 1544, and so on to 15308 + 192 =
// 15500. A changed field size fails here at compile time rather than as a file of the wrong size.
static_assert(sizeof(sysconf_record) == 15500, "sysconf.dat is 15,500 bytes");
static_assert(offsetof(sysconf_record, m_monitoring) == 1296, "m_monitoring");
static_assert(offsetof(sysconf_record, m_record) == 1340, "m_record");
static_assert(offsetof(sysconf_record, m_event) == 1544, "m_event");
static_assert(offsetof(sysconf_record, m_schedule) == 3784, "m_schedule");
static_assert(offsetof(sysconf_record, m_alarmout_sched) == 7648, "m_alarmout_sched");
static_assert(offsetof(sysconf_record, m_network) == 9400, "m_network");
static_assert(offsetof(sysconf_record, m_live_order) == 9796, "m_live_order");
static_assert(offsetof(sysconf_record, m_preset_name) == 10188, "m_preset_name");
static_assert(offsetof(sysconf_record, m_ptz_flag) == 15308, "m_ptz_flag");

// Each getter returns a pointer into the one static record and takes no lock; the file code holds
// sysconf_mutex around its whole-record decodes and field writes.
sysconf_record* getconf_ptr();
system_conf* getconf_system_ptr();
monitoring_conf* getconf_monitoring_ptr();
record_conf* getconf_record_ptr();
