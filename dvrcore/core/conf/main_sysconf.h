// The recorder's whole configuration: one fixed-layout record of 15,500
// bytes that every component reads in place.  The record is also a file
// format (sysconf.dat: other units read and write it byte for byte), so
// every offset, width and reserved area below is fixed and checked by
// static_asserts; numbers are 32-bit words stored little-endian,
// texts are zero-terminated inside their width, schedule cells and motion
// areas are bytes.
//
// Road of a change: a setup screen (or the web-server bridge) takes a working
// copy of a section (`conf_working_copy`), edits it, writes it back on OK
// when it differs (`conf_copy_back`) and announces the change with
// `send_message_menu_update` (main_sysconf_update.h), which posts
// `msg_menu_update`, updates the microcontroller where needed and saves the
// whole record.
//
// Locking: single words are read and written in place without a lock.  A
// whole-section copy-back, a bulk change of the live record (defaults, loads)
// and the snapshot a save writes hold the configuration mutex
// (`sysconf_mutex`), so a save never writes a half-copied section.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "mid_util_channels.h"

constexpr int SYSCONF_SIZE = 15500;
constexpr int CONF_CAMS = DVR_CHANNELS;
constexpr int CONF_SENSORS = 16;
constexpr int CONF_PRESETS = 20;
constexpr int CONF_ALARM_OUTS = 5;
constexpr int CONF_SCHED_DAYS = 8;  // Sunday to Saturday, then the holiday row
constexpr int CONF_SCHED_HOURS = 24;
constexpr int CONF_PASSWD_LEN = 9;  // 8 characters and the terminating zero
constexpr int CONF_TITLE_LEN = 16;
constexpr int CONF_VERSION_LEN = 40;
constexpr int CONF_ADSL_LEN = 50;
constexpr int CONF_DDNS_LEN = 45;
constexpr int CONF_PRESET_LEN = 16;
constexpr int CONF_MOTION_AREA = 80;

// ---- m_system ---------------------------------------------------------------

struct date_time_conf {
  int32_t date_format;  // 0 "%Y-%m-%d", 1 "%d-%m-%Y", 2 "%m-%d-%Y"
  int32_t time_format;  // 0 24 h, 1 12 h
  int32_t lang;         // language slot 0 to 15
  int32_t dst_enable;
  uint32_t dst_start;  // month << 16 | day << 8 | hour
  uint32_t dst_end;
  int32_t dst_start_month;  // 0 = January
  int32_t dst_end_month;
  int32_t dst_start_week;  // 0 to 4, 4 = the last
  int32_t dst_end_week;
  int32_t dst_start_wday;  // 0 = Sunday
  int32_t dst_end_wday;
  int32_t dst_start_hour;
  int32_t dst_end_hour;
};

struct passwd_conf {
  char passwd[6][CONF_PASSWD_LEN];  // [0] administrator, [1]..[5] users 1 to 5
  uint8_t reserved[10];
  int32_t passwd_option[6];
  int32_t passwd_lock;
};

struct remote_control_conf {
  int32_t dev;            // system keyboard on the RS-485 line: 0 none, 1 keyboard
  int32_t id;             // the recorder's address on the line
  int32_t baudrate;       // 0..6 = 600 .. 38400
  int32_t parity;         // 0..2
  int32_t data;           // 0 = 7 bits, 1 = 8 bits
  int32_t stop;           // 0 = 1 bit, 1 = 2 bits
  int32_t duplex;         // 0 or 1
  int32_t remocon_onoff;  // infrared remote accepted
  int32_t remocon_id;     // infrared remote id
};

struct disk_mode_conf {
  int32_t disk_end_mode;  // 1 overwrite the oldest hour, 0 stop recording
  int32_t disk_end_beep;
};

struct usb_mode_conf {
  int32_t usb_export_import;
  int32_t usb_include_N_W;  // network settings in USB export/import
};

struct system_conf {
  date_time_conf m_date_time;
  passwd_conf m_passwd;
  int32_t key_lock;  // exactly 1: a key with no screen open asks for the password
  int32_t rec_lock;
  char version[CONF_VERSION_LEN];  // rebuilt at every start
  int32_t video_std;               // 0 NTSC, 1 PAL; from the board at every start
  uint8_t mac[6];                  // from the board settings at every start
  uint8_t reserved[10];
  remote_control_conf m_remote_control;
  disk_mode_conf m_disk_mode;
  usb_mode_conf m_usb_mode;
};

// ---- m_camera ---------------------------------------------------------------

struct camera_cam {
  char title[CONF_TITLE_LEN];
  int32_t video;  // 0 off; 1 on; 2..4 further codes (every non-zero is video on)
  int32_t audio;
  int32_t auto_seq;  // dwell code 0..6 in the full-screen auto sequence; 0 = left out
};
struct camera_config_conf {
  camera_cam cams[CONF_CAMS];
};

struct ptz_cam {
  int32_t id;
  int32_t protocol;  // 0..12
  int32_t baudrate;
  int32_t parity;
  int32_t data;
  int32_t stop;
};
struct ptz_dev_conf {
  ptz_cam cams[CONF_CAMS];
  int32_t serial_mode;
};

struct screen_cam {
  int32_t bright;  // 0..100
  int32_t contrast;
  int32_t color;
};
struct screen_conf {
  screen_cam cams[CONF_CAMS];
};

struct camera_conf {
  camera_config_conf m_camera_config;
  ptz_dev_conf m_ptz_dev;
  screen_conf m_screen;
};

// ---- m_monitoring -------------------------------------------------------------

struct monitoring_conf {
  int32_t eve_dur;  // event screen duration code 0..6, 0 = none
  int32_t osg_date;
  int32_t osg_time;
  int32_t osg_title;
  int32_t osg_status;
  int32_t spot_out;  // camera 0..15, 16 = spot-out auto sequence
  int32_t spot_eve_dur;
  int32_t monitor_out;  // 0..2, from the board's video-out setting at start
  int32_t pb_channel;
  int32_t multi_channel;  // dwell code of the multi-tile auto sequence
  int32_t only_one_channel;
};

// ---- m_record -----------------------------------------------------------------

struct record_mode_cam {
  int32_t mode;     // continuous recording on
  int32_t quality;  // 0..3
  int32_t rate;     // 0..6
};
struct record_mode_conf {
  record_mode_cam cams[CONF_CAMS];
};
struct record_video_conf {
  int32_t rec_size;  // record size class 0..2
  int32_t auto_del_onoff;
  int32_t auto_del_date;  // days 0..99
};
struct record_conf {
  record_mode_conf m_record_mode;
  record_video_conf m_record_video;
};

// ---- m_event ------------------------------------------------------------------

struct event_record_cam {
  int32_t quality;
  int32_t rate;
  int32_t pre;   // pre-event time code 0..4
  int32_t post;  // post-event time code
};
struct event_record_conf {
  event_record_cam cams[CONF_CAMS];
};

struct alarm_sensor {
  int32_t state;      // 0 off, 1 and 2 the two contact types
  uint32_t cams;      // 16-bit mask of the cameras the input triggers
  int32_t alarm_out;  // bits 0..3 alarm outputs 1..4, bit 4 the beeper
  int32_t beep_out;   // duration code 0..6
};
struct event_alarm_conf {
  alarm_sensor sensor[CONF_SENSORS];
};

struct motion_cam {
  int32_t state;
  uint8_t area[CONF_MOTION_AREA];  // grid as the microcontroller takes it
  int32_t sens;                    // 0..2
  int32_t alarm_out;
  int32_t beep_out;
};
struct event_motion_conf {
  motion_cam cams[CONF_CAMS];
};

struct videoloss_cam {
  int32_t state;
  int32_t alarm_out;
  int32_t beep_out;
};
struct event_videoloss_conf {
  videoloss_cam cams[CONF_CAMS];
};

struct event_conf {
  event_record_conf m_event_record;
  event_alarm_conf m_event_alarm;
  event_motion_conf m_event_motion;
  event_videoloss_conf m_event_videoloss;
};

// ---- schedules ----------------------------------------------------------------

// Weekly schedule of `N` rows (cameras or alarm outputs): cell codes 0..3;
// day 7 is the holiday row.  Holiday marks: fixed dates (month, day - 1) and
// recurring days (month, week of the month, weekday).
template <int N>
struct sched_conf {
  uint8_t sched[N][CONF_SCHED_DAYS][CONF_SCHED_HOURS];
  uint8_t holiday_date[12][31];
  uint8_t holiday_week[12][5][7];
};
using schedule_conf = sched_conf<CONF_CAMS>;
using alarmout_sched_conf = sched_conf<CONF_ALARM_OUTS>;

// ---- m_network ----------------------------------------------------------------

struct net_mode_conf {
  int32_t mode;       // 0 static, 1 DHCP, 2 ADSL (PPPoE)
  int32_t bandwidth;  // 0..9
  char admin_passwd[CONF_PASSWD_LEN];
  char user_passwd[CONF_PASSWD_LEN];
  uint8_t reserved[2];
  int32_t ip[4];  // one byte value per word, most significant first
  int32_t gateway[4];
  int32_t subnet[4];
  int32_t dns[4];
  char adsl_id[CONF_ADSL_LEN];
  char adsl_passwd[CONF_ADSL_LEN];
};

struct net_trans_conf {
  int32_t protocol_type;
  int32_t tcp_port;  // base port P: RTSP P, user channel P+1, RTP/TCP P+2, web P+3
  int32_t udp_port;
  int32_t multicast;
  int32_t multicast_ip[4];
  int32_t ttl;
  int32_t ddns_site;
  char host[CONF_DDNS_LEN];
  char user_name[CONF_DDNS_LEN];
  char user_passwd[CONF_DDNS_LEN];
  uint8_t reserved[1];
};

struct net_callback_conf {
  int32_t onoff;
  int32_t ip[4];
  int32_t ipport;  // 7900..7999
  int32_t retry;   // 0..20
};

struct network_conf {
  net_mode_conf m_mode;
  net_trans_conf m_trans;
  net_callback_conf m_callback;
};

// ---- live orders, presets, PTZ flags ------------------------------------------

constexpr int32_t LIVE_EMPTY_TILE = 255;

// Camera shown in each tile of each live split layout (255 = empty tile).
struct live_order_conf {
  int32_t fold16[16];
  int32_t fold9[2][9];  // page, tile
  int32_t fold4[4][4];  // page, tile
  int32_t fold6[6];
  int32_t fold7[7];
  int32_t fold8[8];
  int32_t fold10[10];
  int32_t fold13[13];
  int32_t fold2[2];
  uint8_t reserved[8];
};

struct preset_name_conf {
  char name[CONF_CAMS][CONF_PRESETS][CONF_PRESET_LEN];
};

struct ptz_flag_conf {
  int32_t flag[CONF_CAMS][3];
};

// ---- the record ---------------------------------------------------------------

// The record type; `sysconf` itself is taken by the C library.
struct sysconf_record {
  system_conf m_system;
  camera_conf m_camera;
  monitoring_conf m_monitoring;
  record_conf m_record;
  event_conf m_event;
  schedule_conf m_schedule;
  alarmout_sched_conf m_alarmout_sched;
  network_conf m_network;
  live_order_conf m_live_order;
  preset_name_conf m_preset_name;
  ptz_flag_conf m_ptz_flag;
};

// Layout of the stored record.
static_assert(sizeof(sysconf_record) == SYSCONF_SIZE, "sysconf size");
static_assert(offsetof(sysconf_record, m_system) == 0, "m_system");
static_assert(offsetof(sysconf_record, m_camera) == 268, "m_camera");
static_assert(offsetof(sysconf_record, m_monitoring) == 1296, "m_monitoring");
static_assert(offsetof(sysconf_record, m_record) == 1340, "m_record");
static_assert(offsetof(sysconf_record, m_event) == 1544, "m_event");
static_assert(offsetof(sysconf_record, m_schedule) == 3784, "m_schedule");
static_assert(offsetof(sysconf_record, m_alarmout_sched) == 7648, "m_alarmout_sched");
static_assert(offsetof(sysconf_record, m_network) == 9400, "m_network");
static_assert(offsetof(sysconf_record, m_live_order) == 9796, "m_live_order");
static_assert(offsetof(sysconf_record, m_preset_name) == 10188, "m_preset_name");
static_assert(offsetof(sysconf_record, m_ptz_flag) == 15308, "m_ptz_flag");
static_assert(sizeof(system_conf) == 268 && sizeof(camera_conf) == 1028 && sizeof(monitoring_conf) == 44 &&
                  sizeof(record_conf) == 204 && sizeof(event_conf) == 2240 && sizeof(schedule_conf) == 3864 &&
                  sizeof(alarmout_sched_conf) == 1752 && sizeof(network_conf) == 396 &&
                  sizeof(live_order_conf) == 392 && sizeof(preset_name_conf) == 5120 && sizeof(ptz_flag_conf) == 192,
              "section sizes");
// m_system
static_assert(offsetof(system_conf, m_date_time) == 0 && sizeof(date_time_conf) == 56, "m_date_time");
static_assert(offsetof(date_time_conf, dst_start) == 16 && offsetof(date_time_conf, dst_end_hour) == 52, "dst");
static_assert(offsetof(system_conf, m_passwd) == 56 && sizeof(passwd_conf) == 92, "m_passwd");
static_assert(offsetof(passwd_conf, reserved) == 54 && offsetof(passwd_conf, passwd_option) == 64 &&
                  offsetof(passwd_conf, passwd_lock) == 88,
              "m_passwd fields");
static_assert(offsetof(system_conf, key_lock) == 148 && offsetof(system_conf, rec_lock) == 152 &&
                  offsetof(system_conf, version) == 156 && offsetof(system_conf, video_std) == 196 &&
                  offsetof(system_conf, mac) == 200 && offsetof(system_conf, reserved) == 206,
              "m_system words");
static_assert(offsetof(system_conf, m_remote_control) == 216 && sizeof(remote_control_conf) == 36, "remote");
static_assert(offsetof(system_conf, m_disk_mode) == 252 && offsetof(system_conf, m_usb_mode) == 260, "disk/usb");
// m_camera (offsets inside the section; the section starts at 268)
static_assert(sizeof(camera_cam) == 28 && offsetof(camera_cam, video) == 16, "camera entry");
static_assert(offsetof(camera_conf, m_ptz_dev) == 716 - 268 && sizeof(ptz_cam) == 24, "m_ptz_dev");
static_assert(offsetof(camera_conf, m_ptz_dev) + offsetof(ptz_dev_conf, serial_mode) == 1100 - 268, "serial_mode");
static_assert(offsetof(camera_conf, m_screen) == 1104 - 268 && sizeof(screen_cam) == 12, "m_screen");
// m_record
static_assert(offsetof(record_conf, m_record_video) == 1532 - 1340, "m_record_video");
// m_event
static_assert(sizeof(event_record_cam) == 16 && sizeof(alarm_sensor) == 16, "event entries");
static_assert(offsetof(event_conf, m_event_alarm) == 1800 - 1544, "m_event_alarm");
static_assert(offsetof(event_conf, m_event_motion) == 2056 - 1544 && sizeof(motion_cam) == 96 &&
                  offsetof(motion_cam, area) == 4 && offsetof(motion_cam, sens) == 84 &&
                  offsetof(motion_cam, beep_out) == 92,
              "m_event_motion");
static_assert(offsetof(event_conf, m_event_videoloss) == 3592 - 1544 && sizeof(videoloss_cam) == 12,
              "m_event_videoloss");
// schedules
static_assert(offsetof(schedule_conf, holiday_date) == 6856 - 3784 &&
                  offsetof(schedule_conf, holiday_week) == 7228 - 3784,
              "m_schedule");
static_assert(offsetof(alarmout_sched_conf, holiday_date) == 8608 - 7648 &&
                  offsetof(alarmout_sched_conf, holiday_week) == 8980 - 7648,
              "m_alarmout_sched");
// m_network
static_assert(offsetof(network_conf, m_trans) == 192 && offsetof(network_conf, m_callback) == 368, "m_network");
static_assert(offsetof(net_mode_conf, admin_passwd) == 8 && offsetof(net_mode_conf, user_passwd) == 17 &&
                  offsetof(net_mode_conf, ip) == 28 && offsetof(net_mode_conf, gateway) == 44 &&
                  offsetof(net_mode_conf, subnet) == 60 && offsetof(net_mode_conf, dns) == 76 &&
                  offsetof(net_mode_conf, adsl_id) == 92 && offsetof(net_mode_conf, adsl_passwd) == 142,
              "m_mode");
static_assert(offsetof(net_trans_conf, tcp_port) == 4 && offsetof(net_trans_conf, multicast_ip) == 16 &&
                  offsetof(net_trans_conf, ttl) == 32 && offsetof(net_trans_conf, host) == 40 &&
                  offsetof(net_trans_conf, user_name) == 85 && offsetof(net_trans_conf, user_passwd) == 130 &&
                  offsetof(net_trans_conf, reserved) == 175,
              "m_trans");
static_assert(offsetof(net_callback_conf, ipport) == 20 && offsetof(net_callback_conf, retry) == 24, "m_callback");
// m_live_order
static_assert(offsetof(live_order_conf, fold9) == 9860 - 9796 && offsetof(live_order_conf, fold4) == 9932 - 9796 &&
                  offsetof(live_order_conf, fold6) == 9996 - 9796 && offsetof(live_order_conf, fold7) == 10020 - 9796 &&
                  offsetof(live_order_conf, fold8) == 10048 - 9796 &&
                  offsetof(live_order_conf, fold10) == 10080 - 9796 &&
                  offsetof(live_order_conf, fold13) == 10120 - 9796 &&
                  offsetof(live_order_conf, fold2) == 10172 - 9796 &&
                  offsetof(live_order_conf, reserved) == 10180 - 9796,
              "m_live_order");

// ---- accessors ----------------------------------------------------------------

// Pointers into the one live record; never null.
sysconf_record* getconf_ptr();
system_conf* getconf_system_ptr();
camera_conf* getconf_camera_ptr();
monitoring_conf* getconf_monitoring_ptr();
record_conf* getconf_record_ptr();
event_conf* getconf_event_ptr();
schedule_conf* getconf_schedule_ptr();
alarmout_sched_conf* getconf_alarmout_sched_ptr();
network_conf* getconf_network_ptr();
live_order_conf* getconf_live_order_ptr();
preset_name_conf* getconf_preset_ptr();
ptz_flag_conf* getconf_ptz_flag_ptr();
// `video_std` of m_system: 0 NTSC, 1 PAL.
int get_video_standard();

// ---- channel functions --------------------------------------------------------

// Bit i set when camera i's video is non-zero.
uint32_t get_video_on_mask();
// Cameras whose video is non-zero (any != 0), or exactly 1 (any == 0).
int count_video_on_cams(int any);
// Bit i set when camera i has both video and audio on.
uint32_t get_audio_on_mask();

// ---- locking and the working-copy road ----------------------------------------

// The configuration mutex (recursive): held by copy-backs, bulk changes of the
// live record and the snapshot of a save.  Never held while waiting on the
// controller queue or on a file.
std::recursive_mutex& sysconf_mutex();

// Copies `n` bytes of the live record at `section` into `work` under the
// configuration mutex.  `section` must lie inside the live record.
void sysconf_copy_out(void* work, const void* section, size_t n);
// Writes `work` back over `n` bytes of the live record at `section` under the
// configuration mutex when they differ.  1 when written, 0 when equal.
int sysconf_copy_back(void* section, const void* work, size_t n);
// A consistent copy of the whole live record.
void sysconf_snapshot(sysconf_record* out);

template <class T>
T conf_working_copy(const T* section) {
  T work;
  sysconf_copy_out(&work, section, sizeof(T));
  return work;
}
template <class T>
int conf_copy_back(T* section, const T& work) {
  return sysconf_copy_back(section, &work, sizeof(T));
}

// Copies a text into a text field of the record: cut to the field's width
// minus one, always terminated, control characters (CR, LF, TAB, ...) turned
// into blanks so that no text can start a new line in the text form.
void conf_set_text(char* field, size_t width, const char* text);
template <size_t N>
void conf_set_text(char (&field)[N], const char* text) {
  conf_set_text(field, N, text);
}

// A PPPoE account text (ID or password) that pppd's option and secrets files
// can hold as one word: not empty, printable, without blanks, quotes, '#' or
// backslash.  A line feed or blank there would add pppd options of the text's
// making (some start programs), so nothing else reaches those files.
bool pppoe_account_valid(const char* text);

// ---- stored form --------------------------------------------------------------

// The record as stored (sysconf.dat): every word little-endian, bytes and
// texts as they stand.
void sysconf_encode(const sysconf_record& rec, uint8_t out[SYSCONF_SIZE]);
void sysconf_decode(const uint8_t in[SYSCONF_SIZE], sysconf_record* rec);
