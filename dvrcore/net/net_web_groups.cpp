// The web-server bridge's settings groups: one table per group saying where
// each setting lies in the request buffer and in the configuration record,
// the common get and set handlers that walk the tables, and the steps single
// groups add (clock, passwords, disks, keyboard line, monitor output, the
// network groups' apply operations).
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>

#include "hal_skbd.h"
#include "main_msg.h"
#include "main_net_apply.h"
#include "main_sysconf.h"
#include "main_sysconf_range.h"
#include "main_sysconf_update.h"
#include "main_sysstat.h"
#include "mid_fman_hdd.h"
#include "mid_util_string.h"
#include "net_connect.h"
#include "net_web.h"
#include "plat_clock.h"
#include "plat_endian.h"

namespace {

// How a setting is carried.
enum webs_kind : uint8_t {
  WK_WORD,       // one 32-bit word
  WK_TEXT,       // NUL-terminated text of `width` bytes in the buffer
  WK_PASSWD,     // answer: the text padded with blanks to 8 and a NUL; set: ends at the first blank
  WK_FLAGS,      // `width` words 0/1, bit b of the mask; a set rebuilds the whole mask
  WK_FLAGS_LOW,  // the same, but a set keeps the mask's bits from `width` up
  WK_CLOCK,      // answer: the system time; set: the new time (used with the clock word)
  WK_SET_CLOCK,  // set: 1 = set the clock; answer: reserved
  WK_VERSION,    // the version text cut to `width` bytes
  WK_MAC,        // the MAC address as text
  WK_DISKS,      // the storage groups (n, then the entries)
  WK_LINK_IP,    // answer: the link's address, gateway, netmask; set: the configured one
  WK_LINK_GW,
  WK_LINK_MASK,
  WK_RESTART,   // answer only: 1 when the set restarted a network service
  WK_RESERVED,  // neither written nor read
};

// A field marked WA_GET is written into every answer but skipped by take_block and write_back, so
// a set never changes it even when the page sends a value there.
enum webs_access : uint8_t {
  WA_GET,  // answered, not taken from a set
  WA_SET,  // answered and taken from a set
};

// One table entry covers `count` elements. Element e lies at buf + buf_stride*e in the request
// buffer and at conf + conf_stride*e in sysconf_record, so a per-camera run is a single entry.
struct webs_field {
  uint16_t buf;          // buffer offset of element 0
  uint16_t conf;         // record offset of element 0
  uint8_t count;         // elements
  uint8_t buf_stride;    // bytes between elements in the buffer
  uint16_t conf_stride;  // bytes between elements in the record
  webs_kind kind;
  uint16_t width;      // bytes (texts, reserved), flags (WK_FLAGS*), words (addresses); 4 for a word
  uint8_t conf_width;  // bytes of a text in the record
  webs_access access;
};

// Bytes a field takes in the buffer, all elements.
constexpr int field_end(const webs_field& f) {
  // `one` is the buffer size of one element: 4 bytes for the word-like kinds, `width` words for
  // flags and link addresses, and `width` bytes for texts, passwords, version, MAC, disks and
  // reserved gaps.
  const int one = f.kind == WK_WORD || f.kind == WK_CLOCK || f.kind == WK_SET_CLOCK || f.kind == WK_RESTART ? 4
                  : f.kind == WK_FLAGS || f.kind == WK_FLAGS_LOW || f.kind == WK_LINK_IP || f.kind == WK_LINK_GW ||
                          f.kind == WK_LINK_MASK
                      ? 4 * f.width
                      : f.width;
  // The end is the last element's offset plus its size. For example, kDateTime's last word, W(56,
  // ...), gives 56 + 0*0 + 4 = 60, which is the 4 + 56 its static_assert checks.
  return f.buf + f.buf_stride * (f.count - 1) + one;
}
template <size_t N>
constexpr int table_end(const webs_field (&t)[N]) {
  // Takes the largest end over all fields, not the last field's end. This is why each
  // static_assert compares it with 4 (the code word) plus the block size.
  int end = 0;
  for (size_t i = 0; i < N; ++i)
    if (field_end(t[i]) > end) end = field_end(t[i]);
  return end;
}
// Fields follow each other without overlap, in buffer order.
template <size_t N>
constexpr bool table_ordered(const webs_field (&t)[N]) {
  // Only neighbours that both have a single element are compared, so runs of per-camera elements
  // are never checked for overlap here.
  for (size_t i = 1; i < N; ++i)
    if (t[i].count == 1 && t[i - 1].count == 1 && t[i].buf < field_end(t[i - 1])) return false;
  return true;
}

// Byte offset of a member inside sysconf_record. The tables hold record offsets in 16 bits.
#define CONF(member) static_cast<uint16_t>(offsetof(sysconf_record, member))
#define CSTRIDE(type) static_cast<uint16_t>(sizeof(type))
// A single word.
#define W(buf, member, acc) \
  { buf, CONF(member), 1, 0, 0, WK_WORD, 4, 0, acc }
// A word per camera (or input) spaced 4 bytes in the buffer.
#define WC(buf, member0, type, acc) \
  { buf, CONF(member0), CONF_CAMS, 4, CSTRIDE(type), WK_WORD, 4, 0, acc }
// Four address words.
#define ADDR(buf, member0, acc) \
  { buf, CONF(member0), 4, 4, 4, WK_WORD, 4, 0, acc }
// A reserved gap has no record offset and is WA_GET. fill_block leaves it zero through its memset,
// and take_block never reads it.
#define RES(buf, n) \
  { buf, 0, 1, 0, 0, WK_RESERVED, n, 0, WA_GET }

// ---- the tables ------------------------------------------------------------------------

constexpr webs_field kDateTime[] = {
    {4, 0, 1, 0, 0, WK_CLOCK, 4, 0, WA_SET},
    {8, 0, 1, 0, 0, WK_SET_CLOCK, 4, 0, WA_SET},
    W(12, m_system.m_date_time.date_format, WA_SET),
    W(16, m_system.m_date_time.time_format, WA_SET),
    W(20, m_system.m_date_time.dst_enable, WA_SET),
    RES(24, 4),
    W(28, m_system.m_date_time.dst_start_month, WA_SET),
    W(32, m_system.m_date_time.dst_end_month, WA_SET),
    W(36, m_system.m_date_time.dst_start_week, WA_SET),
    W(40, m_system.m_date_time.dst_end_week, WA_SET),
    W(44, m_system.m_date_time.dst_start_wday, WA_SET),
    W(48, m_system.m_date_time.dst_end_wday, WA_SET),
    W(52, m_system.m_date_time.dst_start_hour, WA_SET),
    W(56, m_system.m_date_time.dst_end_hour, WA_SET),
};
// The clock word at 4 and the set-clock word at 8 have no record offset. serve_set reads them
// straight from the buffer before take_block, which passes over both kinds.
static_assert(table_end(kDateTime) == 4 + 56 && table_ordered(kDateTime), "date and time block");

// The six passwords lie back to back from byte 4, each CONF_PASSWD_LEN bytes in both the buffer
// and the record, with the option words following from 68.
constexpr webs_field kPasswords[] = {
    {4, CONF(m_system.m_passwd.passwd[0]), 6, CONF_PASSWD_LEN, CONF_PASSWD_LEN, WK_PASSWD, CONF_PASSWD_LEN,
     CONF_PASSWD_LEN, WA_SET},
    RES(58, 10),
    {68, CONF(m_system.m_passwd.passwd_option[0]), 6, 4, 4, WK_WORD, 4, 0, WA_SET},
    W(92, m_system.m_passwd.passwd_lock, WA_SET),
    W(96, m_system.rec_lock, WA_SET),
};
static_assert(table_end(kPasswords) == 4 + 96 && table_ordered(kPasswords), "passwords block");

// The version text fills bytes 4 to 38. WK_VERSION may copy all 35 bytes without a NUL, so the
// reserved byte 39 after it is what ends the text for the reader.
constexpr int kVersionBytes = 35;
// mac_to_text writes into an 18-byte array that fill_block copies whole to bytes 40 to 57.
constexpr int kMacTextBytes = 18;
constexpr webs_field kSystemInfo[] = {
    {4, CONF(m_system.version), 1, 0, 0, WK_VERSION, kVersionBytes, 0, WA_GET},
    RES(39, 1),
    {40, CONF(m_system.mac), 1, 0, 0, WK_MAC, kMacTextBytes, 0, WA_GET},
    RES(58, 2),
    W(60, m_system.video_std, WA_GET),
};
static_assert(table_end(kSystemInfo) == 4 + 60 && table_ordered(kSystemInfo), "system information block");

// The disks block: n at 12, then up to 4 entries of 116 bytes from 16.
constexpr int kDiskCount = 12;
// Entry k starts at 16 + 116*k.
constexpr int kDiskEntries = 16;
constexpr int kDiskEntrySize = 116;
constexpr int kDiskEntryMax = 4;
// Offset inside an entry of the four words bus, kind, usage and device count. Entry bytes 0 to 47
// are never written and stay zero.
constexpr int kDiskWords = 48;  // file system, kind, usage, devices
// Offset inside an entry of the used/total size text. Its 32 bytes end the entry exactly, as the
// static_assert below checks.
constexpr int kDiskSizeText = 84;
constexpr int kDiskSizeTextBytes = 32;
static_assert(kDiskSizeText + kDiskSizeTextBytes == kDiskEntrySize, "disk entry");
// The WK_DISKS field covers the count word and four full entries: 12 + 4 + 116*4 = 480, which is 4
// + 476.
constexpr webs_field kDisks[] = {
    W(4, m_system.m_disk_mode.disk_end_mode, WA_SET),
    W(8, m_system.m_disk_mode.disk_end_beep, WA_SET),
    {kDiskCount, 0, 1, 0, 0, WK_DISKS, 4 + kDiskEntrySize* kDiskEntryMax, 0, WA_GET},
};
static_assert(table_end(kDisks) == 4 + 476 && table_ordered(kDisks), "disks block");

// The language lives in the date-and-time part of the record and is announced as the same system
// page 0 as kDateTime.
constexpr webs_field kLanguage[] = {
    W(4, m_system.m_date_time.lang, WA_SET),
};
static_assert(table_end(kLanguage) == 4 + 4, "language block");

constexpr webs_field kRemote[] = {
    W(4, m_system.m_remote_control.dev, WA_SET),         W(8, m_system.m_remote_control.id, WA_SET),
    W(12, m_system.m_remote_control.baudrate, WA_SET),   W(16, m_system.m_remote_control.parity, WA_SET),
    W(20, m_system.m_remote_control.data, WA_SET),       W(24, m_system.m_remote_control.stop, WA_SET),
    W(28, m_system.m_remote_control.duplex, WA_SET),     W(32, m_system.m_remote_control.remocon_onoff, WA_SET),
    W(36, m_system.m_remote_control.remocon_id, WA_SET),
};
static_assert(table_end(kRemote) == 4 + 36 && table_ordered(kRemote), "remote control block");

// Each field is a run of per-camera elements spaced 4 bytes in the buffer, or CONF_TITLE_LEN bytes
// for titles.
constexpr webs_field kCameras[] = {
    WC(4, m_camera.m_camera_config.cams[0].video, camera_cam, WA_SET),
    WC(68, m_camera.m_camera_config.cams[0].audio, camera_cam, WA_SET),
    {132, CONF(m_camera.m_camera_config.cams[0].title), CONF_CAMS, CONF_TITLE_LEN, CSTRIDE(camera_cam), WK_TEXT,
     CONF_TITLE_LEN, CONF_TITLE_LEN, WA_SET},
    WC(388, m_camera.m_camera_config.cams[0].auto_seq, camera_cam, WA_SET),
};
static_assert(table_end(kCameras) == 4 + 448, "cameras block");

constexpr webs_field kPtz[] = {
    WC(4, m_camera.m_ptz_dev.cams[0].id, ptz_cam, WA_SET),
    WC(68, m_camera.m_ptz_dev.cams[0].protocol, ptz_cam, WA_SET),
    WC(132, m_camera.m_ptz_dev.cams[0].baudrate, ptz_cam, WA_SET),
    WC(196, m_camera.m_ptz_dev.cams[0].parity, ptz_cam, WA_SET),
    WC(260, m_camera.m_ptz_dev.cams[0].data, ptz_cam, WA_SET),
    WC(324, m_camera.m_ptz_dev.cams[0].stop, ptz_cam, WA_SET),
    W(388, m_camera.m_ptz_dev.serial_mode, WA_SET),
};
static_assert(table_end(kPtz) == 4 + 388, "PTZ block");

constexpr webs_field kMonitoring[] = {
    W(4, m_monitoring.eve_dur, WA_SET),       W(8, m_monitoring.osg_date, WA_SET),
    W(12, m_monitoring.osg_time, WA_SET),     W(16, m_monitoring.osg_title, WA_SET),
    W(20, m_monitoring.osg_status, WA_SET),   W(24, m_monitoring.spot_out, WA_SET),
    W(28, m_monitoring.spot_eve_dur, WA_SET), W(32, m_monitoring.monitor_out, WA_SET),
    W(36, m_monitoring.pb_channel, WA_SET),   W(40, m_monitoring.multi_channel, WA_SET),
};
static_assert(table_end(kMonitoring) == 4 + 40 && table_ordered(kMonitoring), "monitoring block");

// Besides the record mode's own settings, the block also answers the video standard, the cameras'
// video switches and only_one_channel for the page to show. A set takes only the WA_SET fields.
constexpr webs_field kRecordMode[] = {
    W(4, m_system.video_std, WA_GET),
    WC(8, m_record.m_record_mode.cams[0].mode, record_mode_cam, WA_SET),
    WC(72, m_record.m_record_mode.cams[0].quality, record_mode_cam, WA_SET),
    WC(136, m_record.m_record_mode.cams[0].rate, record_mode_cam, WA_SET),
    W(200, m_record.m_record_video.auto_del_onoff, WA_SET),
    W(204, m_record.m_record_video.auto_del_date, WA_SET),
    W(208, m_record.m_record_video.rec_size, WA_SET),
    WC(212, m_camera.m_camera_config.cams[0].video, camera_cam, WA_GET),
    W(276, m_monitoring.only_one_channel, WA_GET),
};
static_assert(table_end(kRecordMode) == 4 + 276, "record mode block");

// rec_size is WA_SET in kRecordMode and kRecRate but only answered here, so this group's set
// leaves it as it was.
constexpr webs_field kEventRecord[] = {
    W(4, m_system.video_std, WA_GET),
    WC(8, m_event.m_event_record.cams[0].quality, event_record_cam, WA_SET),
    WC(72, m_event.m_event_record.cams[0].rate, event_record_cam, WA_SET),
    WC(136, m_event.m_event_record.cams[0].pre, event_record_cam, WA_SET),
    WC(200, m_event.m_event_record.cams[0].post, event_record_cam, WA_SET),
    W(264, m_record.m_record_video.rec_size, WA_GET),
    WC(268, m_camera.m_camera_config.cams[0].video, camera_cam, WA_GET),
    W(332, m_monitoring.only_one_channel, WA_GET),
};
static_assert(table_end(kEventRecord) == 4 + 332, "event record block");

// Each sensor's camera mask appears as 17 words (bits 0 to 16). Being WK_FLAGS, a set rebuilds the
// whole mask, so any higher bits become 0.
constexpr int kAlarmCamFlags = 17;
// Output masks appear as 5 words. Being WK_FLAGS_LOW, a set replaces bits 0 to 4 and keeps bits 5
// and up.
constexpr int kOutFlags = 5;
constexpr webs_field kAlarm[] = {
    WC(4, m_event.m_event_alarm.sensor[0].state, alarm_sensor, WA_SET),
    {68, CONF(m_event.m_event_alarm.sensor[0].cams), CONF_SENSORS, 4 * kAlarmCamFlags, CSTRIDE(alarm_sensor), WK_FLAGS,
     kAlarmCamFlags, 0, WA_SET},
    {1156, CONF(m_event.m_event_alarm.sensor[0].alarm_out), CONF_SENSORS, 4 * kOutFlags, CSTRIDE(alarm_sensor),
     WK_FLAGS_LOW, kOutFlags, 0, WA_SET},
    WC(1476, m_event.m_event_alarm.sensor[0].beep_out, alarm_sensor, WA_SET),
};
static_assert(table_end(kAlarm) == 4 + 1536, "alarm inputs block");

constexpr webs_field kMotion[] = {
    WC(4, m_event.m_event_motion.cams[0].state, motion_cam, WA_SET),
    WC(68, m_event.m_event_motion.cams[0].sens, motion_cam, WA_SET),
    {132, CONF(m_event.m_event_motion.cams[0].alarm_out), CONF_CAMS, 4 * kOutFlags, CSTRIDE(motion_cam), WK_FLAGS_LOW,
     kOutFlags, 0, WA_SET},
    WC(452, m_event.m_event_motion.cams[0].beep_out, motion_cam, WA_SET),
};
static_assert(table_end(kMotion) == 4 + 512, "motion block");

constexpr webs_field kVideoLoss[] = {
    WC(4, m_event.m_event_videoloss.cams[0].state, videoloss_cam, WA_SET),
    {68, CONF(m_event.m_event_videoloss.cams[0].alarm_out), CONF_CAMS, 4 * kOutFlags, CSTRIDE(videoloss_cam),
     WK_FLAGS_LOW, kOutFlags, 0, WA_SET},
    WC(388, m_event.m_event_videoloss.cams[0].beep_out, videoloss_cam, WA_SET),
};
static_assert(table_end(kVideoLoss) == 4 + 448, "video loss block");

// The admin password sits at 4 and the user password at 13. Each answer is blank-padded by
// put_password, and take_password strips the blanks again on a set.
constexpr webs_field kNetPasswords[] = {
    {4, CONF(m_network.m_mode.admin_passwd), 1, 0, 0, WK_PASSWD, CONF_PASSWD_LEN, CONF_PASSWD_LEN, WA_SET},
    {13, CONF(m_network.m_mode.user_passwd), 1, 0, 0, WK_PASSWD, CONF_PASSWD_LEN, CONF_PASSWD_LEN, WA_SET},
    RES(22, 2),
};
static_assert(table_end(kNetPasswords) == 4 + 20 && table_ordered(kNetPasswords), "network passwords block");

// The ADSL id spans bytes 76 to 125 and its password bytes 126 to 166, then come one reserved byte
// and the restart word at 168.
constexpr int kAdslIdBytes = 50;
constexpr int kAdslPasswdBytes = 41;
// On a get, the three link fields show what the interface uses now (get_current_ip,
// get_current_gateway, get_current_netmask). On a set, the four words go into the configured
// m_mode address instead, so the two can differ.
constexpr webs_field kNetMode[] = {
    W(4, m_network.m_mode.bandwidth, WA_SET),
    W(8, m_network.m_mode.mode, WA_SET),
    {12, CONF(m_network.m_mode.ip[0]), 1, 0, 0, WK_LINK_IP, 4, 0, WA_SET},
    {28, CONF(m_network.m_mode.gateway[0]), 1, 0, 0, WK_LINK_GW, 4, 0, WA_SET},
    {44, CONF(m_network.m_mode.subnet[0]), 1, 0, 0, WK_LINK_MASK, 4, 0, WA_SET},
    ADDR(60, m_network.m_mode.dns[0], WA_SET),
    {76, CONF(m_network.m_mode.adsl_id), 1, 0, 0, WK_TEXT, kAdslIdBytes, CONF_ADSL_LEN, WA_SET},
    {126, CONF(m_network.m_mode.adsl_passwd), 1, 0, 0, WK_PASSWD, kAdslPasswdBytes, CONF_ADSL_LEN, WA_SET},
    RES(167, 1),
    {168, 0, 1, 0, 0, WK_RESTART, 4, 0, WA_GET},
};
static_assert(table_end(kNetMode) == 4 + 168 && table_ordered(kNetMode), "network mode block");

constexpr webs_field kCallback[] = {
    W(4, m_network.m_callback.onoff, WA_SET),
    ADDR(8, m_network.m_callback.ip[0], WA_SET),
    W(24, m_network.m_callback.ipport, WA_SET),
    W(28, m_network.m_callback.retry, WA_SET),
};
static_assert(table_end(kCallback) == 4 + 28, "call-back block");

// The link mode is only shown here; it is changed through kNetMode.
constexpr webs_field kTransfer[] = {
    W(4, m_network.m_mode.mode, WA_GET),
    W(8, m_network.m_trans.protocol_type, WA_SET),
    W(12, m_network.m_trans.tcp_port, WA_SET),
    W(16, m_network.m_trans.udp_port, WA_SET),
    W(20, m_network.m_trans.multicast, WA_SET),
    ADDR(24, m_network.m_trans.multicast_ip[0], WA_SET),
    W(40, m_network.m_trans.ttl, WA_SET),
    W(44, m_network.m_trans.ddns_site, WA_SET),
    {48, CONF(m_network.m_trans.host), 1, 0, 0, WK_TEXT, CONF_DDNS_LEN, CONF_DDNS_LEN, WA_SET},
    {93, CONF(m_network.m_trans.user_name), 1, 0, 0, WK_TEXT, CONF_DDNS_LEN, CONF_DDNS_LEN, WA_SET},
    {138, CONF(m_network.m_trans.user_passwd), 1, 0, 0, WK_PASSWD, CONF_DDNS_LEN, CONF_DDNS_LEN, WA_SET},
    RES(183, 1),
    {184, 0, 1, 0, 0, WK_RESTART, 4, 0, WA_GET},
};
static_assert(table_end(kTransfer) == 4 + 184 && table_ordered(kTransfer), "transfer block");

// A second view of the same quality and auto-delete fields as kRecordMode and kEventRecord.
// serve_set keeps the old auto_del_date when auto delete is switched off.
constexpr webs_field kRecQuality[] = {
    WC(4, m_record.m_record_mode.cams[0].quality, record_mode_cam, WA_SET),
    WC(68, m_event.m_event_record.cams[0].quality, event_record_cam, WA_SET),
    W(132, m_record.m_record_video.auto_del_onoff, WA_SET),
    W(136, m_record.m_record_video.auto_del_date, WA_SET),
};
static_assert(table_end(kRecQuality) == 4 + 136, "record quality block");

constexpr webs_field kRecRate[] = {
    W(4, m_system.video_std, WA_GET),
    W(8, m_record.m_record_video.rec_size, WA_SET),
    WC(12, m_camera.m_camera_config.cams[0].video, camera_cam, WA_GET),
    WC(76, m_record.m_record_mode.cams[0].rate, record_mode_cam, WA_SET),
    WC(140, m_event.m_event_record.cams[0].rate, event_record_cam, WA_SET),
};
static_assert(table_end(kRecRate) == 4 + 200, "record rate block");

#undef CONF
#undef CSTRIDE
#undef W
#undef WC
#undef ADDR
#undef RES

// How a set is applied.
enum webs_apply : uint8_t {
  APPLY_NONE,      // no set (system information)
  APPLY_ANNOUNCE,  // written back and announced (menu, page)
  APPLY_NET_MODE,  // the link group through apply_network_mode
  APPLY_NET_TRANS,
  APPLY_NET_CALLBACK,
};

// `code` is the get; find_group also matches code + 2 as the set. The answer code, code + 1, never
// matches, so dispatch_webs_request rejects it.
struct webs_group {
  int32_t code;  // the get; answer + 1, set + 2
  const webs_field* fields;
  size_t n;
  webs_apply apply;
  int menu;  // announced menu and page
  int page;
};

#define GROUP(code, table, apply, menu, page) \
  { code, table, sizeof(table) / sizeof(table[0]), apply, menu, page }
// Codes step by 3 except after the system information group, which has no set. Its would-be set
// code 2312 is taken by the disks get, because find_group skips the set match of APPLY_NONE
// groups. Between 2348 and 2353, the codes 2351 and 2352 are WEBS_CLOSE and WEBS_REFUSED.
const webs_group kGroups[] = {
    GROUP(2304, kDateTime, APPLY_ANNOUNCE, CONF_MENU_SYSTEM, 0),
    GROUP(2307, kPasswords, APPLY_ANNOUNCE, CONF_MENU_SYSTEM, 1),
    GROUP(2310, kSystemInfo, APPLY_NONE, 0, 0),
    GROUP(2312, kDisks, APPLY_ANNOUNCE, CONF_MENU_SYSTEM, 6),
    GROUP(2315, kLanguage, APPLY_ANNOUNCE, CONF_MENU_SYSTEM, 0),
    GROUP(2318, kRemote, APPLY_ANNOUNCE, CONF_MENU_SYSTEM, 8),
    GROUP(2321, kCameras, APPLY_ANNOUNCE, CONF_MENU_CAMERA, 0),
    GROUP(2324, kPtz, APPLY_ANNOUNCE, CONF_MENU_CAMERA, 1),
    GROUP(2327, kMonitoring, APPLY_ANNOUNCE, CONF_MENU_MONITORING, 0),
    GROUP(2330, kRecordMode, APPLY_ANNOUNCE, CONF_MENU_RECORD, 0),
    GROUP(2333, kEventRecord, APPLY_ANNOUNCE, CONF_MENU_EVENT, 0),
    GROUP(2336, kAlarm, APPLY_ANNOUNCE, CONF_MENU_EVENT, CONF_EVENT_ALARM),
    GROUP(2339, kMotion, APPLY_ANNOUNCE, CONF_MENU_EVENT, CONF_EVENT_MOTION),
    GROUP(2342, kVideoLoss, APPLY_ANNOUNCE, CONF_MENU_EVENT, CONF_EVENT_VIDEO_LOSS),
    GROUP(2345, kNetPasswords, APPLY_NET_MODE, 0, 0),
    GROUP(2348, kNetMode, APPLY_NET_MODE, 0, 0),
    GROUP(2353, kCallback, APPLY_NET_CALLBACK, 0, 0),
    GROUP(2356, kTransfer, APPLY_NET_TRANS, 0, 0),
    GROUP(2359, kRecQuality, APPLY_ANNOUNCE, CONF_MENU_RECORD, 0),
    GROUP(2362, kRecRate, APPLY_ANNOUNCE, CONF_MENU_RECORD, 1),
};
#undef GROUP

// Set codes are each group's get plus 2; for example, 2306 = 2304 + 2 for the date and time.
constexpr int32_t kCodeTimeSet = 2306;
constexpr int32_t kCodeRemoteSet = 2320;
constexpr int32_t kCodeMonitoringSet = 2329;
constexpr int32_t kCodeDisksSet = 2314;
constexpr int32_t kCodeNetModeSet = 2350;
constexpr int32_t kCodeRecQualitySet = 2361;
constexpr int kKeyboardChanged = 254;  // keyboard state item told after a line change
// The link mode value for which a mode set also resets the live transfer protocol_type to 0.
constexpr int32_t kPppoeMode = 2;

// Record fields are reached by byte offset and copied with memcpy, so no alignment of the record
// member is assumed. Record words are in host order; buffer words are little-endian.
uint8_t* rec_at(sysconf_record* rec, uint16_t off) { return reinterpret_cast<uint8_t*>(rec) + off; }
const uint8_t* rec_at(const sysconf_record* rec, uint16_t off) { return reinterpret_cast<const uint8_t*>(rec) + off; }
int32_t rec_word(const sysconf_record* rec, uint16_t off) {
  int32_t v;
  std::memcpy(&v, rec_at(rec, off), sizeof v);
  return v;
}
void rec_put_word(sysconf_record* rec, uint16_t off, int32_t v) { std::memcpy(rec_at(rec, off), &v, sizeof v); }
int32_t buf_word(const uint8_t* buf, int off) { return static_cast<int32_t>(get_le32(buf + off)); }
void buf_put_word(uint8_t* buf, int off, int32_t v) { put_le32(buf + off, static_cast<uint32_t>(v)); }

// Four words, first octet first, from an address in host order.
void put_address(uint8_t* p, uint32_t a) {
  // For example, 0x0A000102 becomes the four words 10, 0, 1, 2.
  for (int i = 0; i < 4; ++i) buf_put_word(p, 4 * i, static_cast<int32_t>(a >> (24 - 8 * i) & 0xFF));
}

// A password as the web pages show it: blanks up to 8 characters, then a NUL.
void put_password(uint8_t* out, int width, const char* text, int conf_width) {
  // Copies at most conf_width characters and at most width - 1. It then pads with blanks up to
  // CONF_PASSWD_LEN - 1 characters and puts the NUL at n. An empty password thus shows as all
  // blanks, and a longer text (the ADSL password's width 41) gets no padding beyond its own
  // length.
  int n = 0;
  for (; n < conf_width && n < width - 1 && text[n]; ++n) out[n] = static_cast<uint8_t>(text[n]);
  for (; n < CONF_PASSWD_LEN - 1 && n < width - 1; ++n) out[n] = ' ';
  out[n] = 0;
}

// Writes at fixed offsets from buf, not from the field's position. When get_stoinfo fails the
// count is 0, and at most 4 rows are shown however many there are.
void fill_disks(uint8_t* buf) {
  const std::unique_ptr<stoinfo> holder(new stoinfo);
  stoinfo& info = *holder;
  int n = 0;
  if (get_stoinfo(&info) == 0) n = static_cast<int>(info.count < kDiskEntryMax ? info.count : kDiskEntryMax);
  buf_put_word(buf, kDiskCount, n);
  for (int k = 0; k < n; ++k) {
    uint8_t* e = buf + kDiskEntries + kDiskEntrySize * k;
    const stoinfo_row& r = info.row[k];
    buf_put_word(e, kDiskWords, static_cast<int32_t>(r.bus));
    buf_put_word(e, kDiskWords + 4, static_cast<int32_t>(r.kind));
    buf_put_word(e, kDiskWords + 8, static_cast<int32_t>(r.usage));
    buf_put_word(e, kDiskWords + 12, static_cast<int32_t>(r.num_dev));
    char text[kDiskSizeTextBytes] = {};
    midstr_normalized_size(static_cast<int64_t>(r.used), static_cast<int64_t>(r.total), text);
    // Forces an end inside the 32 bytes before the strlen, so the copy never runs past the entry.
    text[kDiskSizeTextBytes - 1] = 0;
    std::memcpy(e + kDiskSizeText, text, std::strlen(text) + 1);
  }
}

// Fills the block of a group from `rec`; `restart` is the restart word.
void fill_block(uint8_t* buf, const webs_group& g, const sysconf_record& rec, int restart) {
  // Everything after the code word is cleared first. Reserved gaps, text tails, unused disk
  // entries and the WK_SET_CLOCK word are therefore zero, and every copied text keeps a NUL after
  // it.
  std::memset(buf + 4, 0, WEBS_BUF_SIZE - 4);
  for (size_t i = 0; i < g.n; ++i) {
    const webs_field& f = g.fields[i];
    for (int e = 0; e < f.count; ++e) {
      uint8_t* p = buf + f.buf + f.buf_stride * e;
      const uint16_t c = static_cast<uint16_t>(f.conf + f.conf_stride * e);
      switch (f.kind) {
        case WK_WORD:
          buf_put_word(p, 0, rec_word(&rec, c));
          break;
        case WK_TEXT: {
          const char* t = reinterpret_cast<const char*>(rec_at(&rec, c));
          const size_t n = strnlen(t, f.conf_width);
          // For example, the ADSL id of width 50 copies at most 49 bytes, leaving byte 125 zero.
          const size_t m = n < static_cast<size_t>(f.width - 1) ? n : f.width - 1u;
          std::memcpy(p, t, m);
          break;
        }
        case WK_PASSWD:
          put_password(p, f.width, reinterpret_cast<const char*>(rec_at(&rec, c)), f.conf_width);
          break;
        case WK_FLAGS:
        case WK_FLAGS_LOW: {
          const uint32_t mask = static_cast<uint32_t>(rec_word(&rec, c));
          // Word b is bit b of the mask, 0 or 1. WK_FLAGS and WK_FLAGS_LOW answer the same way;
          // they differ only on a set.
          for (int b = 0; b < f.width; ++b) buf_put_word(p, 4 * b, static_cast<int32_t>(mask >> b & 1));
          break;
        }
        case WK_CLOCK:
          buf_put_word(p, 0, static_cast<int32_t>(plat_time()));
          break;
        case WK_VERSION: {
          const char* t = rec.m_system.version;
          const size_t n = strnlen(t, CONF_VERSION_LEN);
          std::memcpy(p, t, n < f.width ? n : f.width);
          break;
        }
        case WK_MAC: {
          char text[kMacTextBytes];
          mac_to_text(rec.m_system.mac, text);
          std::memcpy(p, text, sizeof text);
          break;
        }
        case WK_DISKS:
          fill_disks(buf);
          break;
        case WK_LINK_IP:
          put_address(p, get_current_ip());
          break;
        case WK_LINK_GW:
          put_address(p, get_current_gateway());
          break;
        case WK_LINK_MASK:
          put_address(p, get_current_netmask());
          break;
        case WK_RESTART:
          buf_put_word(p, 0, restart);
          break;
        case WK_SET_CLOCK:
        case WK_RESERVED:
          break;
      }
    }
  }
}

// A text of the buffer, at most `width - 1` bytes, as the record keeps texts.
void take_text(const uint8_t* p, int width, char* field, int conf_width) {
  // The local copy bounds the text, so a field's width and conf_width must not exceed 256. n is
  // the smaller of width - 1 and conf_width - 1.
  char t[256];
  const int n = width - 1 < conf_width - 1 ? width - 1 : conf_width - 1;
  std::memcpy(t, p, static_cast<size_t>(n));
  t[n] = 0;
  conf_set_text(field, static_cast<size_t>(conf_width), t);
}

// A password of the buffer: ends at its first blank, control character or
// NUL; the record's field is cleared first.
void take_password(const uint8_t* p, int width, char* field, int conf_width) {
  // The field is cleared first, so a shorter password leaves no old characters behind. Copying
  // stops at the first byte that is a blank, control character, NUL or 0x7F, so "ab" followed by
  // padding blanks is stored as "ab", and a password with an inner blank is cut at that blank.
  std::memset(field, 0, static_cast<size_t>(conf_width));
  const int max = width - 1 < conf_width - 1 ? width - 1 : conf_width - 1;
  for (int i = 0; i < max && p[i] > ' ' && p[i] != 0x7F; ++i) field[i] = static_cast<char>(p[i]);
}

// Copies the set fields of the buffer into `rec`.
void take_block(const uint8_t* buf, const webs_group& g, sysconf_record* rec) {
  for (size_t i = 0; i < g.n; ++i) {
    const webs_field& f = g.fields[i];
    // WK_CLOCK and WK_SET_CLOCK are WA_SET but fall to the default branch; serve_set reads them
    // itself.
    if (f.access != WA_SET) continue;
    for (int e = 0; e < f.count; ++e) {
      const uint8_t* p = buf + f.buf + f.buf_stride * e;
      const uint16_t c = static_cast<uint16_t>(f.conf + f.conf_stride * e);
      switch (f.kind) {
        case WK_WORD:
          rec_put_word(rec, c, buf_word(p, 0));
          break;
        case WK_TEXT:
          take_text(p, f.width, reinterpret_cast<char*>(rec_at(rec, c)), f.conf_width);
          break;
        case WK_PASSWD:
          take_password(p, f.width, reinterpret_cast<char*>(rec_at(rec, c)), f.conf_width);
          break;
        case WK_FLAGS:
        case WK_FLAGS_LOW: {
          // For width 5, low is 0x1F. WK_FLAGS_LOW starts from the stored mask with bits 0 to 4
          // cleared, WK_FLAGS starts from 0, and any nonzero word then sets its bit.
          const uint32_t low = (1u << f.width) - 1;
          uint32_t mask = f.kind == WK_FLAGS ? 0 : static_cast<uint32_t>(rec_word(rec, c)) & ~low;
          for (int b = 0; b < f.width; ++b)
            if (buf_word(p, 4 * b) != 0) mask |= 1u << b;
          rec_put_word(rec, c, static_cast<int32_t>(mask));
          break;
        }
        case WK_LINK_IP:
        case WK_LINK_GW:
        case WK_LINK_MASK:
          // The configured address takes the four words as sent, in the record's host-order word
          // layout.
          for (int k = 0; k < 4; ++k) rec_put_word(rec, static_cast<uint16_t>(c + 4 * k), buf_word(p, 4 * k));
          break;
        default:
          break;
      }
    }
  }
}

// Bytes of the record a set field covers (element e).
int conf_bytes(const webs_field& f) {
  // Record bytes of one element: texts and passwords their record width, link addresses four
  // words. Everything else, including each element of an ADDR run, is one 4-byte word.
  switch (f.kind) {
    case WK_TEXT:
    case WK_PASSWD:
      return f.conf_width;
    case WK_LINK_IP:
    case WK_LINK_GW:
    case WK_LINK_MASK:
      return 16;
    default:
      return 4;
  }
}

// Writes the set fields of `work` over the live record.
void write_back(const webs_group& g, const sysconf_record& work) {
  // Only the group's WA_SET bytes are copied from the checked copy onto the live record, under the
  // configuration mutex. Settings outside the group that changed after serve_set's snapshot are
  // therefore kept.
  std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
  sysconf_record* live = getconf_ptr();
  for (size_t i = 0; i < g.n; ++i) {
    const webs_field& f = g.fields[i];
    if (f.access != WA_SET) continue;
    for (int e = 0; e < f.count; ++e) {
      const uint16_t c = static_cast<uint16_t>(f.conf + f.conf_stride * e);
      std::memcpy(rec_at(live, c), rec_at(&work, c), static_cast<size_t>(conf_bytes(f)));
    }
  }
}

const webs_group* find_group(int32_t code, int32_t* op) {
  for (const webs_group& g : kGroups) {
    // The get match is tried before the set match, group by group in table order.
    if (code == g.code) {
      *op = 0;
      return &g;
    }
    // op 2 marks a set. Groups with APPLY_NONE have no set, so for example 2312 falls through to
    // the disks group as its get.
    if (code == g.code + 2 && g.apply != APPLY_NONE) {
      *op = 2;
      return &g;
    }
  }
  return nullptr;
}

void serve_get(uint8_t* buf, const webs_group& g, int32_t answer) {
  // Answers from a snapshot, never the live record, with the restart word 0.
  const std::unique_ptr<sysconf_record> snap(new sysconf_record);
  sysconf_snapshot(snap.get());
  fill_block(buf, g, *snap, 0);
  buf_put_word(buf, 0, answer);
}

void serve_set(uint8_t* buf, const webs_group& g) {
  const int32_t code = g.code + 2;
  // While a setup menu is open, nothing is taken. The buffer is answered like a get of the values
  // in force, with WEBS_REFUSED as the code.
  if (getstat_op_mode() == OP_MODE_SETUP) {
    serve_get(buf, g, WEBS_REFUSED);
    return;
  }
  // Both words are read before the buffer is overwritten by the answer. They matter only to the
  // date-and-time set.
  const int32_t new_time = buf_word(buf, 4);
  const int32_t set_clock = buf_word(buf, 8);

  const std::unique_ptr<sysconf_record> holder(new sysconf_record);
  sysconf_record& work = *holder;
  sysconf_snapshot(&work);
  // Values from before the set, compared afterwards to decide the keyboard state item, the
  // auto-delete date and the video-out message.
  const remote_control_conf old_remote = work.m_system.m_remote_control;
  const int32_t old_monitor_out = work.m_monitoring.monitor_out;
  const int32_t old_del_date = work.m_record.m_record_video.auto_del_date;
  take_block(buf, g, &work);
  // With auto delete switched off, a record quality set keeps the stored deletion date instead of
  // the page's.
  if (code == kCodeRecQualitySet && work.m_record.m_record_video.auto_del_onoff == 0)
    work.m_record.m_record_video.auto_del_date = old_del_date;
  // Values out of range are told and take their default, as on a load.
  check_sysconf_range(&work);

  int restart = 0;
  switch (g.apply) {
    case APPLY_ANNOUNCE:
      // A disks set that chooses end mode 1 while the disk is marked full clears the full mark
      // before the write-back.
      if (code == kCodeDisksSet && getstat_hdd_full() && work.m_system.m_disk_mode.disk_end_mode == 1)
        setstat_hdd_full(0);
      // The write-back comes before the announcement, so whatever handles the menu update reads
      // the new values.
      write_back(g, work);
      if (code == kCodeRemoteSet) {
        // The remote control settings are compared before the keyboard line is set up again. The
        // serial port is always reconfigured, but the state item goes out only when something
        // changed.
        const bool changed = std::memcmp(&old_remote, &work.m_system.m_remote_control, sizeof old_remote) != 0;
        skbd_set_serial_port();
        if (changed) skbd_send_state(kKeyboardChanged, 1);
      }
      send_message_menu_update(CONF_FROM_WEB, g.menu, g.page);
      // Marking the time change lets wait_web_time_change give this request time to finish before
      // the web server is stopped.
      if (code == kCodeTimeSet && set_clock == 1) {
        webs_mark_time_change();
        send_message(msg_system_time_change, static_cast<uint32_t>(new_time), 0, 0, 1);
      }
      break;
    case APPLY_NET_MODE: {
      // This writes the live record directly and only for the mode set 2350. The network passwords
      // group, 2345, also comes here, and its whole m_mode copy goes to apply_network_mode.
      if (code == kCodeNetModeSet && work.m_network.m_mode.mode == kPppoeMode)
        getconf_network_ptr()->m_trans.protocol_type = 0;
      // The network groups are not written back here; apply_network_mode gets a copy of the
      // checked mode part. Any nonzero `out` turns into the answer's restart word 1.
      net_mode_conf copy = work.m_network.m_mode;
      int out = 0;
      apply_network_mode(&copy, &out);
      restart = out != 0 ? 1 : 0;
      break;
    }
    case APPLY_NET_TRANS: {
      net_trans_conf copy = work.m_network.m_trans;
      int out = 0;
      apply_network_trans(&copy, &out);
      restart = out != 0 ? 1 : 0;
      break;
    }
    case APPLY_NET_CALLBACK: {
      net_callback_conf copy = work.m_network.m_callback;
      apply_network_callback(&copy);
      break;
    }
    case APPLY_NONE:
      break;
  }

  // The working record is reused for a fresh snapshot, so the answer shows the values in force
  // after the range check and the apply step, not the ones sent.
  sysconf_record& now = work;
  sysconf_snapshot(&now);
  fill_block(buf, g, now, restart);
  buf_put_word(buf, 0, g.code + 1);
  // The video-out change message goes only when the monitoring set really changed monitor_out.
  if (code == kCodeMonitoringSet && now.m_monitoring.monitor_out != old_monitor_out)
    send_message(msg_video_out_change, 0, 0, 0, 1);
}

}  // namespace

// Codes outside 2304 to 2364 fail at once. Inside the range, answer codes, WEBS_CLOSE,
// WEBS_REFUSED and the set code of a group without one find no group, and the buffer is left as it
// was. Both gets and sets return 0, a refused set included.
int dispatch_webs_request(uint8_t* buf) {
  const int32_t code = buf_word(buf, 0);
  if (code < WEBS_CODE_FIRST || code > WEBS_CODE_LAST) return -1;
  int32_t op = 0;
  const webs_group* g = find_group(code, &op);
  if (!g) return -1;
  if (op == 0)
    serve_get(buf, *g, g->code + 1);
  else
    serve_set(buf, *g);
  return 0;
}
