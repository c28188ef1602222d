/*
 * Describes every field of the configuration record in one read-only table of rows, built at
 * compile time by the small row makers below, and answers questions about those rows for the range
 * check and the text form. A row gives an offset, an element count and stride, and a number of
 * sub-entries with their stride, so conf_field_ptr turns (row, element, sub) into a byte address
 * inside a sysconf_record. conf_get_word and conf_put_word read and write through that address,
 * conf_field_key turns the same pair into its text key, and conf_field_default turns it into its
 * factory value. conf_text_line_count sums the keyed entries, and no function here keeps state
 * between calls.
 */
#include "main_sysconf_fields.h"

#include <cstdio>
#include <cstring>

#include "main_sysconf_factory.h"
#include "plat_fs.h"

namespace {

// Cells of the two schedules.
constexpr int kRecSchedCells = CONF_CAMS * CONF_SCHED_DAYS * CONF_SCHED_HOURS;
// One byte per cell: the schedule rows use these totals as their element count with a stride of 1,
// so every cell of every camera or alarm output, day and hour is an element of its own and is
// range-checked on its own.
constexpr int kAlarmSchedCells = CONF_ALARM_OUTS * CONF_SCHED_DAYS * CONF_SCHED_HOURS;

// Row makers: a plain number, a number with a range check, a text, a byte
// array.  Arguments in the order of the record's description.
constexpr conf_field num(uint8_t block, const char* key, uint16_t off, int32_t def, uint16_t count = 1,
                         uint16_t stride = 0, uint16_t flags = CF_NONE) {
  // A single 32-bit word per element with one sub-entry and check 0, so the range check passes it
  // by; conf_field_default returns def unchanged unless one of the flags says otherwise.
  return conf_field{block, key, 0, off, count, stride, 1, 0, CONF_NUM, 4, def, flags, FAC_NONE, 0, 0, 0, nullptr};
}
// Like num, plus the check number that places the row in the range check's order, the inclusive
// range lo..hi and the stderr line printed with the bad value; rows that share a check number are
// walked together, element by element, up to the count of the first of them.
constexpr conf_field chk(uint8_t block, const char* key, uint16_t off, int32_t def, uint8_t check, int32_t lo,
                         int32_t hi, const char* msg, uint16_t count = 1, uint16_t stride = 0,
                         uint16_t flags = CF_NONE) {
  return conf_field{block, key, 0, off, count, stride, 1, 0, CONF_NUM, 4, def, flags, FAC_NONE, check, lo, hi, msg};
}
// clang-format off: the rows read as the record describes them
constexpr conf_field addr(uint8_t block, const char* key, uint16_t off, uint32_t def, uint8_t check, const char* msg,
                          conf_factory_item fac = FAC_NONE) {
  // An address: one element of four words 4 bytes apart, each word holding one byte of the address
  // in 0..255; def packs the four bytes most significant first, so 0xFFFFFF00 yields the defaults
  // 255, 255, 255 and 0. Passing a factory item also sets CF_FACTORY.
  return conf_field{block,
                    key,
                    0,
                    off,
                    1,
                    0,
                    4,
                    4,
                    CONF_NUM,
                    4,
                    static_cast<int32_t>(def),
                    static_cast<uint16_t>(CF_ADDRESS | (fac ? CF_FACTORY : 0)),
                    fac,
                    check,
                    0,
                    255,
                    msg};
}
// A zero-terminated text of width bytes per element; key_first shifts the number printed in the
// key, so SET_USER%d_PASSWD with key_first 1 names element 0 SET_USER1_PASSWD.
constexpr conf_field text(uint8_t block, const char* key, uint16_t off, uint8_t width, uint16_t count = 1,
                          uint16_t stride = 0, uint16_t flags = CF_NONE, conf_factory_item fac = FAC_NONE,
                          uint8_t key_first = 0) {
  return conf_field{block, key, key_first, off, count, stride, 1, 0, CONF_TEXT, width, 0, flags, fac, 0, 0, 0, nullptr};
}
// A live-view layout: count pages of subs tiles, each tile a word, with defaults from
// CF_DEF_INDEX; a value outside 0..15 that is not the empty tile is reset to that default.
constexpr conf_field live(uint8_t block, const char* key, uint16_t off, uint16_t count, uint8_t subs, uint8_t check,
                          const char* msg) {
  // The sub-entry stride of 4 and the element stride of 4 * subs put tile t of page p at offset +
  // 4 * (p * subs + t), the same linear index CF_DEF_INDEX uses for the default, so the pages lie
  // back to back.
  return conf_field{block,    key,   0,        off, count, static_cast<uint16_t>(4 * subs),
                    subs,     4,     CONF_NUM, 4,   0,     CF_DEF_INDEX | CF_CAMERA_OR_EMPTY,
                    FAC_NONE, check, 0,        15,  msg};
}
// clang-format on

// Checks 1 to 51 keep the order and messages the loader has always printed
// (their irregular blanks included); 52 and up guard fields that later code
// uses as indexes or port bases.
const conf_field kFields[] = {
    // m_date_time
    chk(1, "DATE_FORMAT", 0, 0, 1, 0, 2, "ERROR :  getconf_ptr()->m_system.m_date_time.date_format = %d"),
    chk(1, "TIME_FORMAT", 4, 0, 2, 0, 1, "ERROR :  getconf_ptr()->m_system.m_date_time.time_format = %d"),
    chk(1, "LANGUAGE", 8, 0, 3, 0, 15, "ERROR :  getconf_ptr()->m_system.m_date_time.lang = %d", 1, 0, CF_LANG),
    chk(1, "DST_ENABLE", 12, 0, 4, 0, 1, "ERROR :  getconf_ptr()->m_system.m_date_time.dst_enable = %d"),
    num(1, "DST_START", 16, 0x00010100),  // 1 January, 0 h
    num(1, "DST_END", 20, 0x000C1F17),    // 31 December, 23 h
    num(1, nullptr, 24, 2),               // dst_start_month: March
    num(1, nullptr, 28, 9),               // dst_end_month: October
    num(1, nullptr, 32, 4),               // dst_start_week: the last
    num(1, nullptr, 36, 4),               // dst_end_week
    num(1, nullptr, 40, 0),               // dst_start_wday: Sunday
    num(1, nullptr, 44, 0),               // dst_end_wday
    num(1, nullptr, 48, 1),               // dst_start_hour
    num(1, nullptr, 52, 1),               // dst_end_hour
    // m_passwd
    text(2, "SET_PASSWD", 56, CONF_PASSWD_LEN, 1, 0, CF_FACTORY, FAC_ADMIN_PASSWD),
    text(3, "SET_USER%d_PASSWD", 65, CONF_PASSWD_LEN, 5, CONF_PASSWD_LEN, CF_FACTORY, FAC_USER_PASSWD, 1),
    conf_field{4, "USER%d PASSWD OPTION", 1, 124, 5, 4, 1, 0, CONF_NUM, 4, 0, CF_NONE, FAC_NONE, 0, 0, 0, nullptr},
    chk(5, "PASSWD LOCK", 144, 1, 5, 0, 1, "ERROR :  getconf_ptr()->m_system.m_passwd.passwd_lock = %d"),
    num(5, "REC_LOCK", 152, 0),
    text(5, nullptr, 156, CONF_VERSION_LEN),  // version, rebuilt at start
    chk(5, "DISK_END_MODE", 252, 1, 6, 0, 1, "ERROR : getconf_ptr()->m_system.m_disk_mode.disk_end_mode  = %d"),
    chk(5, "DISK_END_BEEP", 256, 0, 7, 0, 1, "ERROR :  getconf_ptr()->m_system.m_disk_mode.disk_end_beep = %d"),
    chk(5, "USB_EXPORT_IMPORT_MODE", 260, 1, 8, 0, 1,
        "ERROR :  getconf_ptr()->m_system.m_usb_mode.usb_export_import = %d"),
    chk(5, "USB_INCIUDE_NW_MODE", 264, 0, 9, 0, 1, "ERROR :  getconf_ptr()->m_system.m_usb_mode.usb_include_N_W = %d"),
    // m_remote_control
    chk(5, "REM_CONT_DEV", 216, 0, 52, 0, 1, "ERROR : getconf_ptr()->m_system.m_remote_control.dev = %d"),
    num(5, "REM_CONT_ID", 220, 0),
    chk(5, "REM_CONT_BAUD", 224, 4, 10, 0, 6, "ERROR :  getconf_ptr()->m_system.m_remote_control.baudrate = %d"),
    chk(5, "REM_CONT_PARI", 228, 0, 11, 0, 2, "ERROR :  getconf_ptr()->m_system.m_remote_control.parity = %d"),
    chk(5, "REM_CONT_DATA", 232, 1, 12, 0, 1, "ERROR :  getconf_ptr()->m_system.m_remote_control.data = %d"),
    chk(5, "REM_CONT_STOP", 236, 0, 13, 0, 1, "ERROR :  getconf_ptr()->m_system.m_remote_control.stop = %d"),
    chk(5, "REM_CONT_DUP", 240, 0, 14, 0, 1, "ERROR :  getconf_ptr()->m_system.m_remote_control.duplex = %d"),
    num(5, "REMOCON_ONOFF", 244, 1),
    num(5, "REMOCON_ID", 248, 0),
    // m_camera_config, per camera
    chk(6, "VIDEO_%02d", 284, 1, 15, 0, 4, "ERROR :  getconf_ptr()->m_camera.m_camera_config.cams[i].video = %d",
        CONF_CAMS, 28),
    chk(6, "AUDIO_%02d", 288, 0, 15, 0, 1, "ERROR :  getconf_ptr()->m_camera.m_camera_config.cams[i].audio = %d",
        CONF_CAMS, 28, CF_AUDIO_RESET),
    chk(6, "AUTOSEQ_%02d", 292, 2, 15, 0, 6, "ERROR :  getconf_ptr()->m_camera.m_camera_config.cams[i].auto_seq = %d",
        CONF_CAMS, 28),
    text(6, "CAM_TITLE_%02d", 268, CONF_TITLE_LEN, CONF_CAMS, 28, CF_DEF_TITLE),
    // m_ptz_dev, per camera
    num(7, "PTZ_ID_%02d", 716, 0, CONF_CAMS, 24, CF_DEF_INDEX),
    chk(7, "PTZ_PROTOCOL_%02d", 720, 0, 16, 0, 12, "ERROR : getconf_ptr()->m_camera.m_ptz_dev.cams[i].protocol = %d",
        CONF_CAMS, 24),
    chk(7, "PTZ_BAUD_%02d", 724, 4, 16, 0, 6, "ERROR : getconf_ptr()->m_camera.m_ptz_dev.cams[i].baudrate = %d",
        CONF_CAMS, 24),
    chk(7, "PTZ_PARITY_%02d", 728, 0, 16, 0, 2, "ERROR : getconf_ptr()->m_camera.m_ptz_dev.cams[i].parity = %d",
        CONF_CAMS, 24),
    chk(7, "PTZ_DATA_%02d", 732, 1, 16, 0, 1, "ERROR : getconf_ptr()->m_camera.m_ptz_dev.cams[i].data = %d", CONF_CAMS,
        24),
    chk(7, "PTZ_STOP_%02d", 736, 0, 16, 0, 1, "ERROR : getconf_ptr()->m_camera.m_ptz_dev.cams[i].stop = %d", CONF_CAMS,
        24),
    chk(8, "PTZ_SERIAL", 1100, 0, 17, 0, 1, "ERROR : getconf_ptr()->m_camera.m_ptz_dev.serial_mode = %d"),
    // m_screen, per camera: colour before contrast
    chk(9, "BRIGHT_%02d", 1104, 50, 18, 0, 100, "ERROR : getconf_ptr()->m_camera.m_screen.cams[i].bright = %d",
        CONF_CAMS, 12),
    chk(9, "COLOR_%02d", 1112, 50, 18, 0, 100, "ERROR : getconf_ptr()->m_camera.m_screen.cams[i].color = %d", CONF_CAMS,
        12),
    chk(9, "CONTRAST_%02d", 1108, 50, 18, 0, 100, "ERROR : getconf_ptr()->m_camera.m_screen.cams[i].contrast = %d",
        CONF_CAMS, 12),
    // m_monitoring
    chk(10, "EVENT_MONITORING", 1296, 0, 19, 0, 6, "ERROR : getconf_ptr()->m_monitoring.eve_dur = %d"),
    chk(10, "OSG_DATE", 1300, 1, 20, 0, 1, "ERROR :  getconf_ptr()->m_monitoring.osg_date = %d"),
    chk(10, "OSG_TIME", 1304, 1, 21, 0, 1, "ERROR :  getconf_ptr()->m_monitoring.osg_time = %d"),
    chk(10, "OSG_TITLE", 1308, 1, 22, 0, 1, "ERROR :  getconf_ptr()->m_monitoring.osg_title = %d"),
    chk(10, "OSG_STATUS", 1312, 1, 23, 0, 1, "ERROR :  getconf_ptr()->m_monitoring.osg_status = %d"),
    chk(10, "SPOT_OUT", 1316, 0, 24, 0, 16, "ERROR : getconf_ptr()->m_monitoring.spot_out  = %d"),
    chk(10, "EVENT_SPOT_OUT", 1320, 0, 25, 0, 6, "ERROR :  getconf_ptr()->m_monitoring.spot_eve_dur = %d"),
    chk(10, "MONITOR_OUT", 1324, 0, 26, 0, 2, "ERROR :  getconf_ptr()->m_monitoring.monitor_out = %d"),
    chk(10, "PB_CHANNEL_POS", 1328, 0, 27, 0, 1, "ERROR :  getconf_ptr()->m_monitoring.pb_channel = %d"),
    chk(10, "MULTI_CH_AUTOSEQ", 1332, 2, 28, 0, 6, "ERROR :  getconf_ptr()->m_monitoring.multi_channel = %d"),
    num(10, "ONLY_ONE_CHANNEL", 1336, 0),
    // m_record_mode, per camera
    chk(11, "REC_MODE_ONOFF_%02d", 1340, 1, 31, 0, 1,
        "ERROR :  getconf_ptr()->m_record.m_record_mode.cams[i].mode = %d", CONF_CAMS, 12),
    chk(11, "REC_QUALITY_%02d", 1344, 2, 31, 0, 3, "ERROR : getconf_ptr()->m_record.m_record_mode.cams[i].quality = %d",
        CONF_CAMS, 12),
    chk(11, "REC_RATE_%02d", 1348, 2, 31, 0, 6, "ERROR : getconf_ptr()->m_record.m_record_mode.cams[i].rate = %d",
        CONF_CAMS, 12),
    // m_record_video
    chk(12, "REC_SIZE", 1532, 2, 53, 0, 2, "ERROR : getconf_ptr()->m_record.m_record_video.rec_size = %d"),
    chk(12, "AUTO_DEL_ONOFF", 1536, 0, 29, 0, 1, "ERROR :  getconf_ptr()->m_record.m_record_video.auto_del_onoff = %d"),
    chk(12, "AUTO_DEL_DATE", 1540, 99, 30, 0, 99, "ERROR :  getconf_ptr()->m_record.m_record_video.auto_del_date = %d"),
    // m_event_record, per camera
    chk(13, "EVENT_REC_QUALITY_%02d", 1544, 2, 32, 0, 3,
        "ERROR : getconf_ptr()->m_event.m_event_record.cams[i].quality = %d", CONF_CAMS, 16),
    chk(13, "EVENT_REC_RATE_%02d", 1548, 2, 32, 0, 6, "ERROR : getconf_ptr()->m_event.m_event_record.cams[i].rate = %d",
        CONF_CAMS, 16),
    chk(13, "EVENT_REC_PRE_%02d", 1552, 0, 32, 0, 4, "ERROR : getconf_ptr()->m_event.m_event_record.cams[i].pre = %d",
        CONF_CAMS, 16),
    chk(13, "EVENT_REC_POST_%02d", 1556, 5, 54, 0, 9, "ERROR : getconf_ptr()->m_event.m_event_record.cams[i].post = %d",
        CONF_CAMS, 16),
    // m_event_alarm, per input
    chk(14, "ALARM_STATE_%02d", 1800, 0, 33, 0, 2, "ERROR : getconf_ptr()->m_event.m_event_alarm.sensor[i].state = %d",
        CONF_SENSORS, 16),
    num(14, "ALARM_CAMS_%02d", 1804, 0, CONF_SENSORS, 16, CF_DEF_BIT),
    num(14, "ALARM_ALARM_OUT_%02d", 1808, 0, CONF_SENSORS, 16),
    chk(14, "ALARM_BEEP_%02d", 1812, 3, 33, 0, 6,
        "ERROR : getconf_ptr()->m_event.m_event_alarm.sensor[i].beep_out = %d", CONF_SENSORS, 16),
    // m_event_motion, per camera (the areas are binary only)
    chk(15, "MOTION_STATE_%02d", 2056, 0, 34, 0, 1, "ERROR : getconf_ptr()->m_event.m_event_motion.cams[i].state  = %d",
        CONF_CAMS, 96),
    chk(15, "MOTION_SENS_%02d", 2140, 2, 34, 0, 2, "ERROR : getconf_ptr()->m_event.m_event_motion.cams[i].sens = %d",
        CONF_CAMS, 96),
    num(15, "MOTION_ALARM_OUT_%02d", 2144, 0, CONF_CAMS, 96),
    chk(15, "MOTION_BEEP_%02d", 2148, 3, 34, 0, 6,
        "ERROR : getconf_ptr()->m_event.m_event_motion.cams[i].beep_out = %d", CONF_CAMS, 96),
    // m_event_videoloss, per camera
    chk(16, "VIDEOLOSS_STATE_%02d", 3592, 0, 35, 0, 1,
        "ERROR : getconf_ptr()->m_event.m_event_videoloss.cams[i].state = %d", CONF_CAMS, 12),
    num(16, "VIDEOLOSS_ALARM_OUT_%02d", 3596, 0, CONF_CAMS, 12),
    chk(16, "VIDEOLOSS_BEEP_%02d", 3600, 3, 35, 0, 6,
        "ERROR : getconf_ptr()->m_event.m_event_videoloss.cams[i].beep_out = %d", CONF_CAMS, 12),
    // schedules (binary only): every cell, camera by camera, day by day, hour by hour
    conf_field{17, nullptr, 0, 3784, kRecSchedCells, 1, 1, 0, CONF_BYTE, 1, 2, CF_NONE, FAC_NONE, 36, 0, 3,
               "ERROR : getconf_ptr()->m_schedule.sched[i][j][k] = %d"},
    conf_field{18, nullptr, 0, 7648, kAlarmSchedCells, 1, 1, 0, CONF_BYTE, 1, 2, CF_NONE, FAC_NONE, 37, 0, 3,
               "ERROR : getconf_ptr()->m_alarmout_sched.sched[i][j][k] = %d"},
    // PTZ flags and preset names, per camera
    conf_field{19, "PTZ_FLAG_%02d_%02d", 0, 15308, CONF_CAMS, 12, 3, 4, CONF_NUM, 4, 0, CF_NONE, FAC_NONE, 0, 0, 0,
               nullptr},
    conf_field{19, "PRESET_NAME_%02d_%02d", 0, 10188, CONF_CAMS, 320, CONF_PRESETS, CONF_PRESET_LEN, CONF_TEXT,
               CONF_PRESET_LEN, 0, CF_NONE, FAC_NONE, 0, 0, 0, nullptr},
    // m_network
    chk(20, "NET_MODE", 9400, 0, 38, 0, 2, "ERROR : getconf_ptr()->m_network.m_mode.mode = %d"),
    chk(20, "NET_BANDWIDTH", 9404, 1, 39, 0, 9, "ERROR : getconf_ptr()->m_network.m_mode.bandwidth = %d"),
    text(20, "NET_ADMIN_PASSWD", 9408, CONF_PASSWD_LEN, 1, 0, CF_FACTORY, FAC_NET_ADMIN_PASSWD),
    text(20, "NET_USER_PASSWD", 9417, CONF_PASSWD_LEN, 1, 0, CF_FACTORY, FAC_NET_USER_PASSWD),
    text(20, "NET_ADSL_ID", 9492, CONF_ADSL_LEN, 1, 0, CF_FACTORY, FAC_ADSL_ID),
    text(20, "NET_ADSL_PASSWD", 9542, CONF_ADSL_LEN, 1, 0, CF_FACTORY, FAC_ADSL_PASSWD),
    addr(20, "NET_IP_%02d", 9428, 0xC0A801C8, 40, "ERROR : getconf_ptr()->m_network.m_mode.ip[i] = %d"),
    addr(20, "NET_GATE_%02d", 9444, 0xC0A80101, 41, "ERROR : getconf_ptr()->m_network.m_mode.gateway[i] = %d"),
    addr(20, "NET_SUBNET_%02d", 9460, 0xFFFFFF00, 42, "ERROR : getconf_ptr()->m_network.m_mode.subnet[i] = %d"),
    addr(20, "NET_DNS_%02d", 9476, 0, 43, "ERROR : getconf_ptr()->m_network.m_mode.dns[i] = %d", FAC_DNS),
    chk(20, "NET_TRANS_PROTOCOL", 9592, 1, 44, 0, 1, "ERROR : getconf_ptr()->m_network.m_trans.protocol_type = %d"),
    chk(20, "NET_TRANS_TCP_PORT", 9596, 554, 55, 1, 65532, "ERROR : getconf_ptr()->m_network.m_trans.tcp_port = %d"),
    chk(20, "NET_TRANS_UDP_PORT", 9600, 8000, 56, 1, 65532, "ERROR : getconf_ptr()->m_network.m_trans.udp_port = %d"),
    chk(20, "NET_TRANS_MULTICAST", 9604, 0, 45, 0, 1, "ERROR : getconf_ptr()->m_network.m_trans.multicast = %d"),
    addr(20, "NET_TRANS_MUL_IP_%02d", 9608, 0xE07E3F01, 46,
         "ERROR : getconf_ptr()->m_network.m_trans.multicast_ip[i] = %d"),
    chk(20, "NET_TRANS_TTL", 9624, 5, 47, 0, 255, "ERROR : getconf_ptr()->m_network.m_trans.ttl = %d"),
    num(20, "NET_TRANS_DDNS_SITE", 9628, 0),
    text(20, "NET_TRANS_HOST", 9632, CONF_DDNS_LEN),
    text(20, "NET_TRANS_USER_NAME", 9677, CONF_DDNS_LEN),
    text(20, "NET_TRANS_USER_PASSWD", 9722, CONF_DDNS_LEN),
    chk(20, "NET_CALL_ONOFF", 9768, 0, 48, 0, 1, "ERROR :  getconf_ptr()->m_network.m_callback.onoff = %d"),
    addr(20, "NET_CALL_IP_%02d", 9772, 0xC0A8010A, 49, "ERROR : getconf_ptr()->m_network.m_callback.ip[i] = %d"),
    chk(20, "NET_CALL_IPPORT", 9788, 7900, 50, 7900, 7999, "ERROR : getconf_ptr()->m_network.m_callback.ipport = %d"),
    chk(20, "NET_CALL_RETRY", 9792, 5, 51, 0, 20, "ERROR : getconf_ptr()->m_network.m_callback.retry = %d"),
    // m_live_order: tile t shows camera t (255 = empty tile)
    live(21, "LIVE_16FOLD_%02d", 9796, 16, 1, 57, "ERROR : getconf_ptr()->m_live_order.fold16[i] = %d"),
    live(22, "LIVE_9FOLD_%02d_%02d", 9860, 2, 9, 58, "ERROR : getconf_ptr()->m_live_order.fold9[i][j] = %d"),
    live(23, "LIVE_4FOLD_%02d_%02d", 9932, 4, 4, 59, "ERROR : getconf_ptr()->m_live_order.fold4[i][j] = %d"),
    live(24, "LIVE_6FOLD_%02d", 9996, 6, 1, 60, "ERROR : getconf_ptr()->m_live_order.fold6[i] = %d"),
    live(25, "LIVE_7FOLD_%02d", 10020, 7, 1, 61, "ERROR : getconf_ptr()->m_live_order.fold7[i] = %d"),
    live(26, "LIVE_8FOLD_%02d", 10048, 8, 1, 62, "ERROR : getconf_ptr()->m_live_order.fold8[i] = %d"),
    live(27, "LIVE_10FOLD_%02d", 10080, 10, 1, 63, "ERROR : getconf_ptr()->m_live_order.fold10[i] = %d"),
    live(28, "LIVE_13FOLD_%02d", 10120, 13, 1, 64, "ERROR : getconf_ptr()->m_live_order.fold13[i] = %d"),
    live(29, "LIVE_2FOLD_%02d", 10172, 2, 1, 65, "ERROR : getconf_ptr()->m_live_order.fold2[i] = %d"),
};

}  // namespace

// Hands out the table and its number of rows through count; callers walk it by index and cannot
// change it, as it is const.
const conf_field* conf_fields(size_t* count) {
  *count = sizeof kFields / sizeof kFields[0];
  return kFields;
}

// Byte rows (the schedule cells) come back zero-extended, 0 to 255; every other row is read as a
// native-order 32-bit word through memcpy, so the read does not depend on the alignment of the
// address built from offsets and strides.
int32_t conf_get_word(const sysconf_record* rec, const conf_field& f, int element, int sub) {
  const uint8_t* p = conf_field_ptr(rec, f, element, sub);
  if (f.kind == CONF_BYTE) return *p;
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Byte rows keep only the low 8 bits of v, so 258 is stored as 2; word rows take all four bytes.
void conf_put_word(sysconf_record* rec, const conf_field& f, int element, int sub, int32_t v) {
  uint8_t* p = conf_field_ptr(rec, f, element, sub);
  if (f.kind == CONF_BYTE) {
    *p = static_cast<uint8_t>(v);
    return;
  }
  std::memcpy(p, &v, 4);
}

// The key format takes the element number, the sub-entry number, both, or neither, chosen by
// whether count and subs exceed 1: PTZ_FLAG_%02d_%02d at element 3, sub 2 gives PTZ_FLAG_03_02,
// and NET_IP_%02d (one element, four subs) gives NET_IP_00 to NET_IP_03. snprintf cuts the key to
// n bytes.
void conf_field_key(const conf_field& f, int element, int sub, char* out, size_t n) {
  // key_first shifts only the element number; the sub-entry number is printed as it is.
  int e = element + f.key_first;
  if (f.count > 1 && f.subs > 1)
    std::snprintf(out, n, f.key, e, sub);
  else if (f.subs > 1)
    std::snprintf(out, n, f.key, sub);
  else if (f.count > 1)
    std::snprintf(out, n, f.key, e);
  else
    std::snprintf(out, n, "%s", f.key);
}

int32_t conf_field_default(const conf_field& f, int element, int sub) {
  // Flags are tested in this order and the first that matches decides; the language default
  // depends on whether /root/china_ver exists at the moment of the call.
  if (f.flags & CF_LANG) return plat_exists("/root/china_ver") ? 5 : 0;
  // One bit per input: element 2 of ALARM_CAMS defaults to 4.
  if (f.flags & CF_DEF_BIT) return static_cast<int32_t>(1u << element);
  if (f.flags & CF_DEF_INDEX) {
    // Tiles are numbered across pages: LIVE_4FOLD page 2, tile 1 gives 2 * 4 + 1 = 9, while an
    // index at or past CONF_CAMS becomes the empty tile.
    int idx = element * f.subs + sub;
    return idx < CONF_CAMS ? idx : LIVE_EMPTY_TILE;
  }
  if (f.flags & CF_ADDRESS) {
    // The DNS default comes from the factory settings, read anew on every call, with sub picking
    // one of the four words of dns; the return value of get_factory_settings is not looked at.
    if (f.fac == FAC_DNS) {
      factory_settings fs;
      get_factory_settings(&fs);
      return fs.dns[sub];
    }
    // Any other address unpacks def with sub 0 taken from the top byte: with def 0xFFFFFF00, sub 1
    // shifts by 16 and masks to 255, and sub 3 shifts by 0 and gives 0.
    return static_cast<int32_t>((static_cast<uint32_t>(f.def) >> (24 - 8 * sub)) & 0xFF);
  }
  // With none of these flags the row's def is returned as written.
  return f.def;
}

// Counts the keyed entries of the text form, with or without the network rows: each keyed row adds
// count * subs, so a camera row adds CONF_CAMS and an address adds 4, while rows without a key
// (the DST details, the version, the schedules) add none. Password keys are counted like any
// other.
int conf_text_line_count(int skip_network) {
  size_t n = 0;
  const conf_field* rows = conf_fields(&n);
  int lines = 0;
  for (size_t i = 0; i < n; ++i)
    if (rows[i].key && !(skip_network && conf_field_is_network(rows[i]))) lines += rows[i].count * rows[i].subs;
  return lines;
}
