/*
 * Exercises check_sysconf_range, which returns 1, writes one ERROR line per out-of-range field and
 * mends that field in place. A default record passes silently. A record damaged in many places
 * must produce the golden report and end up with the mended values checked afterwards, and a
 * second check then stays quiet. Further tests pin down the all-zero record, the bandwidth rule
 * and the language reset.
 */
#include "main_sysconf_range.h"

#include <string>

#include <gtest/gtest.h>

#include "conf_test_env.h"
#include "golden.h"
#include "main_sysconf_default.h"
#include "test_dump.h"

namespace {

using SysconfRange = conf_env;

// Captures stderr around one check and requires the return value 1 whatever the record holds.
std::string check_output(sysconf_record* rec) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(check_sysconf_range(rec), 1);
  return testing::internal::GetCapturedStderr();
}

TEST_F(SysconfRange, DamagedRecordIsReportedAndMendedAsTheGoldenFileSays) {
  sysconf_record rec;
  load_default_sysconf(&rec);
  EXPECT_EQ(check_output(&rec), "");  // the defaults are in range

  // Each assignment below pushes one field out of range, covering plain words, camera arrays,
  // schedule cells, IP parts, ports, live-order slots and an unterminated title.
  rec.m_system.m_date_time.date_format = 3;
  rec.m_system.m_date_time.lang = 16;
  rec.m_system.m_disk_mode.disk_end_mode = 2;
  auto& cams = rec.m_camera.m_camera_config.cams;
  cams[0].video = -1;
  cams[2].audio = 7;
  cams[5].audio = 7;
  rec.m_camera.m_ptz_dev.cams[3].protocol = 13;
  rec.m_camera.m_screen.cams[15].bright = 101;
  rec.m_monitoring.spot_out = 17;
  rec.m_record.m_record_video.auto_del_date = 100;
  rec.m_record.m_record_mode.cams[1].quality = 4;
  rec.m_event.m_event_record.cams[0].pre = 5;
  rec.m_event.m_event_alarm.sensor[4].state = 3;
  rec.m_event.m_event_motion.cams[6].state = 2;
  rec.m_schedule.sched[0][0][0] = 4;
  rec.m_schedule.sched[0][0][1] = 3;
  rec.m_alarmout_sched.sched[4][7][23] = 9;
  rec.m_network.m_mode.mode = 2;
  rec.m_network.m_mode.bandwidth = 2;
  int32_t ip[4] = {10, 300, -1, 5};
  std::memcpy(rec.m_network.m_mode.ip, ip, sizeof ip);
  rec.m_network.m_mode.dns[3] = 256;
  rec.m_network.m_trans.multicast_ip[0] = 256;
  rec.m_network.m_trans.ttl = 256;
  rec.m_network.m_callback.retry = 21;
  rec.m_system.m_remote_control.dev = 2;
  rec.m_record.m_record_video.rec_size = 3;
  rec.m_event.m_event_record.cams[2].post = 10;
  rec.m_network.m_trans.tcp_port = 65533;
  rec.m_network.m_trans.udp_port = 0;
  rec.m_live_order.fold16[0] = -1;
  rec.m_live_order.fold9[1][8] = 16;
  std::memset(cams[7].title, 'T', sizeof cams[7].title);  // no terminating zero

  EXPECT_SAME_LINES(check_output(&rec), golden("range_check_damaged.txt"));

  EXPECT_EQ(rec.m_system.m_date_time.lang, 0);
  EXPECT_EQ(cams[0].video, 1);
  EXPECT_EQ(cams[2].audio, 1);  // cameras 0 to 3 get audio
  EXPECT_EQ(cams[5].audio, 0);
  // Cell 0 held 4 and is reset to 2, while cell 1 held 3, which is in range, so it is kept.
  EXPECT_EQ(rec.m_schedule.sched[0][0][0], 2);
  EXPECT_EQ(rec.m_schedule.sched[0][0][1], 3);
  EXPECT_EQ(rec.m_network.m_mode.bandwidth, 8);  // ADSL with a low bandwidth
  EXPECT_EQ(rec.m_network.m_mode.ip[0], 192);
  EXPECT_EQ(rec.m_network.m_mode.ip[2], 1);
  EXPECT_EQ(rec.m_network.m_mode.dns[0], 8);
  EXPECT_EQ(rec.m_network.m_callback.retry, 5);
  EXPECT_EQ(rec.m_record.m_record_video.rec_size, 2);
  EXPECT_EQ(rec.m_event.m_event_record.cams[2].post, 5);
  EXPECT_EQ(rec.m_network.m_trans.tcp_port, 554);
  EXPECT_EQ(rec.m_network.m_trans.udp_port, 8000);
  EXPECT_EQ(rec.m_live_order.fold16[0], 0);
  // A 9-way live-order slot of 16 becomes 255, whereas -1 in the 16-way order becomes 0.
  EXPECT_EQ(rec.m_live_order.fold9[1][8], 255);
  EXPECT_EQ(std::string(cams[7].title), "TTTTTTTTTTTTTTT");
  // Mended once, quiet the second time.
  EXPECT_EQ(check_output(&rec), "");
}

// Zero is in range for nearly every field. Only the call-back port and the TCP and UDP ports are
// reported, and the call-back port is mended to 7900.
TEST_F(SysconfRange, AllZeroRecordOnlyMissesTheCallBackPortAndItsIndexes) {
  sysconf_record rec;
  std::memset(static_cast<void*>(&rec), 0, sizeof rec);
  std::string out = check_output(&rec);
  // Of the loader's own checks only the call-back port; then the ports that
  // 0 cannot be.
  EXPECT_EQ(out,
            "ERROR : getconf_ptr()->m_network.m_callback.ipport = 0\n"
            "ERROR : getconf_ptr()->m_network.m_trans.tcp_port = 0\n"
            "ERROR : getconf_ptr()->m_network.m_trans.udp_port = 0\n");
  EXPECT_EQ(rec.m_network.m_callback.ipport, 7900);
}

// Each case is {mode, value read, value after}. In mode 2, values 5 and 9 are kept, -3 and 2
// become 8, and 12 becomes 1. In mode 0, 2 is kept, and in mode 1, -3 becomes 1.
TEST_F(SysconfRange, AdslBandwidthRule) {
  struct {
    int mode, read, want;
  } cases[] = {{2, -3, 8}, {2, 2, 8}, {2, 12, 1}, {2, 5, 5}, {2, 9, 9}, {0, 2, 2}, {1, -3, 1}};
  for (const auto& c : cases) {
    sysconf_record rec;
    load_default_sysconf(&rec);
    rec.m_network.m_mode.mode = c.mode;
    rec.m_network.m_mode.bandwidth = c.read;
    check_output(&rec);
    EXPECT_EQ(rec.m_network.m_mode.bandwidth, c.want) << c.mode << " " << c.read;
  }
}

// The reset value depends on the marker file at check time: with the file present, an out-of-range
// language 16 becomes 5 instead of 0.
TEST_F(SysconfRange, LanguageResetFollowsTheChinaMarker) {
  sysconf_record rec;
  load_default_sysconf(&rec);
  plat_touch("/root/china_ver");
  rec.m_system.m_date_time.lang = 16;
  check_output(&rec);
  EXPECT_EQ(rec.m_system.m_date_time.lang, 5);
}

}  // namespace
