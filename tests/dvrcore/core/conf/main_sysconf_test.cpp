/*
 * Pins down the stored layout of sysconf_record and the helpers around the live record. Fields are
 * set by name, saved with save_sysconf and read back by offset through peek, so the 15500-byte
 * little-endian format is checked apart from sysconf_encode. Further tests cover an encode/decode
 * round trip, the camera channel masks, working-copy write-back and text cutting. All tests here
 * work on the shared live record behind getconf_ptr.
 */
#include "main_sysconf.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conf_test_env.h"
#include "hal_mux_micom_api.h"
#include "main_sysconf_file.h"

namespace {

using SysconfRecord = conf_env;

// Every field is set through its name, the record is stored, and an outside
// reader finds each value at the byte offset the file format fixes.
TEST_F(SysconfRecord, StoredFieldsSitAtTheirOffsetsLittleEndian) {
  sysconf_record& c = *getconf_ptr();
  struct field {
    std::string spec;
    std::string want;
  };
  // Each entry pairs a peek spec with the text expected back. "i:" and "u:" read a signed or
  // unsigned 32-bit word at the offset, "s:off:width" reads a text field, and "b:off:1" reads one
  // byte shown as two lowercase hex digits.
  std::vector<field> fields;
  auto word = [&](int32_t& f, int off, int32_t v) {
    f = v;
    fields.push_back({"i:" + std::to_string(off), std::to_string(v)});
  };
  auto uword = [&](uint32_t& f, int off, uint32_t v) {
    f = v;
    fields.push_back({"u:" + std::to_string(off), std::to_string(v)});
  };
  // Texts go through conf_set_text, so each expected value must already fit its width, for example
  // 8 characters in a 9-byte password.
  auto text = [&](char* f, size_t width, int off, const char* v) {
    conf_set_text(f, width, v);
    fields.push_back({"s:" + std::to_string(off) + ":" + std::to_string(width), v});
  };
  system_conf& s = c.m_system;
  word(s.m_date_time.date_format, 0, 2);
  word(s.m_date_time.lang, 8, 7);
  uword(s.m_date_time.dst_start, 16, 0x00030C02);
  word(s.m_date_time.dst_end_hour, 52, -3);
  text(s.m_passwd.passwd[0], 9, 56, "adm12345");
  text(s.m_passwd.passwd[5], 9, 101, "user5");
  word(s.m_passwd.passwd_option[1], 124, 0x1234);
  word(s.m_passwd.passwd_lock, 144, 1);
  word(s.key_lock, 148, 1);
  word(s.rec_lock, 152, 1);
  text(s.version, 40, 156, "B1.05a-K1.00-V2.18_0705022211");
  word(s.video_std, 196, 1);
  word(s.m_remote_control.dev, 216, 1);
  word(s.m_remote_control.remocon_id, 248, 42);
  word(s.m_disk_mode.disk_end_mode, 252, 1);
  word(s.m_usb_mode.usb_include_N_W, 264, 1);
  camera_conf& cam = c.m_camera;
  text(cam.m_camera_config.cams[0].title, 16, 268, "Front door");
  word(cam.m_camera_config.cams[0].video, 284, 3);
  // Array strides are written out: camera config entries are 28 bytes apart, so camera 15's
  // auto_seq is at 292 + 420 = 712.
  word(cam.m_camera_config.cams[15].auto_seq, 292 + 28 * 15, 6);
  word(cam.m_ptz_dev.cams[0].id, 716, 17);
  word(cam.m_ptz_dev.cams[15].stop, 736 + 24 * 15, 1);
  word(cam.m_ptz_dev.serial_mode, 1100, 1);
  word(cam.m_screen.cams[0].bright, 1104, 11);
  word(cam.m_screen.cams[15].color, 1112 + 12 * 15, 99);
  word(c.m_monitoring.eve_dur, 1296, 4);
  word(c.m_monitoring.only_one_channel, 1336, 1);
  word(c.m_record.m_record_mode.cams[15].rate, 1348 + 12 * 15, 6);
  word(c.m_record.m_record_video.rec_size, 1532, 1);
  word(c.m_record.m_record_video.auto_del_date, 1540, 33);
  word(c.m_event.m_event_record.cams[15].post, 1556 + 16 * 15, 9);
  uword(c.m_event.m_event_alarm.sensor[0].cams, 1804, 0x8001);
  word(c.m_event.m_event_alarm.sensor[15].beep_out, 1812 + 16 * 15, 6);
  word(c.m_event.m_event_motion.cams[0].state, 2056, 1);
  c.m_event.m_event_motion.cams[15].area[79] = 0xA5;
  fields.push_back({"b:" + std::to_string(2060 + 96 * 15 + 79) + ":1", "a5"});
  word(c.m_event.m_event_motion.cams[15].sens, 2140 + 96 * 15, 2);
  word(c.m_event.m_event_motion.cams[15].beep_out, 2148 + 96 * 15, 5);
  word(c.m_event.m_event_videoloss.cams[15].beep_out, 3600 + 12 * 15, 4);
  // A channel's schedule is 8 rows of 24 hourly bytes, 192 in all. Channel 15, row 7, hour 23 is
  // therefore at 3784 + 2880 + 168 + 23 = 6855, the last byte before the holiday dates at 6856.
  c.m_schedule.sched[15][7][23] = 3;
  fields.push_back({"b:" + std::to_string(3784 + 192 * 15 + 24 * 7 + 23) + ":1", "03"});
  c.m_schedule.holiday_date[11][30] = 1;
  fields.push_back({"b:" + std::to_string(6856 + 31 * 11 + 30) + ":1", "01"});
  // Holiday weeks take 35 bytes per month, 5 weeks of 7 days, starting right after the 12 months
  // of 31 holiday dates at 6856 + 372 = 7228.
  c.m_schedule.holiday_week[11][4][6] = 1;
  fields.push_back({"b:" + std::to_string(7228 + 35 * 11 + 7 * 4 + 6) + ":1", "01"});
  c.m_alarmout_sched.sched[4][7][23] = 1;
  fields.push_back({"b:" + std::to_string(7648 + 192 * 4 + 24 * 7 + 23) + ":1", "01"});
  c.m_alarmout_sched.holiday_week[0][0][0] = 1;
  fields.push_back({"b:8980:1", "01"});
  network_conf& n = c.m_network;
  word(n.m_mode.mode, 9400, 2);
  text(n.m_mode.admin_passwd, 9, 9408, "netadmin");
  text(n.m_mode.user_passwd, 9, 9417, "netuser");
  word(n.m_mode.ip[0], 9428, 10);
  word(n.m_mode.dns[3], 9488, 8);
  text(n.m_mode.adsl_id, 50, 9492, "pppoe-user");
  text(n.m_mode.adsl_passwd, 50, 9542, "pppoe-secret");
  word(n.m_trans.tcp_port, 9596, 8554);
  word(n.m_trans.multicast_ip[3], 9620, 1);
  word(n.m_trans.ttl, 9624, 32);
  text(n.m_trans.host, 45, 9632, "dvr.example.net");
  text(n.m_trans.user_passwd, 45, 9722, "ddns-secret");
  word(n.m_callback.onoff, 9768, 1);
  word(n.m_callback.retry, 9792, 20);
  word(c.m_live_order.fold16[15], 9796 + 60, 3);
  word(c.m_live_order.fold9[1][8], 9860 + 4 * 17, 255);
  word(c.m_live_order.fold4[3][3], 9932 + 4 * 15, 12);
  word(c.m_live_order.fold2[1], 10176, 9);
  text(c.m_preset_name.name[15][19], 16, 10188 + 320 * 15 + 16 * 19, "last preset");
  word(c.m_ptz_flag.flag[15][2], 15308 + 12 * 15 + 8, 1);
  // The last MAC byte sits at 205, just after the video standard word at 196.
  c.m_system.mac[5] = 0x5E;
  fields.push_back({"b:205:1", "5e"});

  ASSERT_EQ(save_sysconf(), 0);
  std::vector<std::string> specs;
  for (const auto& f : fields) specs.push_back(f.spec);
  specs.push_back("size");
  // The trailing "size" spec asks peek for the file length, which must be 15500.
  auto got = peek("/mnt/hda1/etc/sysconf.dat", specs);
  ASSERT_EQ(got.size(), fields.size() + 1);
  for (size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(got[i], fields[i].want) << fields[i].spec;
  EXPECT_EQ(got.back(), "15500");
}

// With tcp_port at offset 9596, a little-endian word puts 0x04 at 9596 and 0x01 at 9599. Decoding
// must give a record equal to the live one under memcmp over the whole struct.
TEST_F(SysconfRecord, EncodingRoundTripsAndWritesWordsLittleEndian) {
  sysconf_record& c = *getconf_ptr();
  c.m_network.m_trans.tcp_port = 0x01020304;
  conf_set_text(c.m_camera.m_camera_config.cams[0].title, "ABCD");
  std::vector<uint8_t> bytes(SYSCONF_SIZE);
  sysconf_encode(c, bytes.data());
  EXPECT_EQ(bytes[9596], 0x04);
  EXPECT_EQ(bytes[9599], 0x01);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&bytes[268]), 4), "ABCD");
  sysconf_record back;
  sysconf_decode(bytes.data(), &back);
  EXPECT_EQ(std::memcmp(&back, &c, sizeof back), 0);
}

// Video codes are non-zero for cameras 0, 2, 3, 4, 5 and 15, giving 0x3D plus 0x8000 = 0x803D, and
// exactly 1 only for 0, 5 and 15. Audio is on for 0, 1, 2 and 15 but counts only with video on, so
// camera 1 drops out and the mask is 0x8005.
TEST_F(SysconfRecord, ChannelFunctions) {
  auto& cams = getconf_camera_ptr()->m_camera_config.cams;
  int video[16] = {1, 0, 2, 3, 4, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  int audio[16] = {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) {
    cams[i].video = video[i];
    cams[i].audio = audio[i];
  }
  EXPECT_EQ(get_video_on_mask(), 0x803Du);
  EXPECT_EQ(count_video_on_cams(1), 6);     // every non-zero code
  EXPECT_EQ(count_video_on_cams(0), 3);     // exactly 1 only
  EXPECT_EQ(get_audio_on_mask(), 0x8005u);  // camera 1 has audio but no video
  // Size class 2 with 6 cameras on: the second frame-rate step.
  EXPECT_EQ(get_active_fps_index(2), 1);
  EXPECT_EQ(get_active_fps_index(0), 0);
}

// conf_copy_back writes and returns 1 only when the working copy differs from the live struct,
// otherwise it returns 0. The third call sees equal data again.
TEST_F(SysconfRecord, WorkingCopyIsWrittenBackOnlyWhenItDiffers) {
  monitoring_conf work = conf_working_copy(getconf_monitoring_ptr());
  EXPECT_EQ(conf_copy_back(getconf_monitoring_ptr(), work), 0);
  work.spot_out = 16;
  EXPECT_EQ(conf_copy_back(getconf_monitoring_ptr(), work), 1);
  EXPECT_EQ(getconf_monitoring_ptr()->spot_out, 16);
  EXPECT_EQ(conf_copy_back(getconf_monitoring_ptr(), work), 0);
}

// Both control characters become blanks, and the result is cut to 15 characters plus the
// terminator of the 16-byte title: 4 + 2 + 9. A null source empties the field.
TEST_F(SysconfRecord, TextsAreCutTerminatedAndFreeOfControlCharacters) {
  char title[CONF_TITLE_LEN];
  std::memset(title, 'x', sizeof title);
  conf_set_text(title, "Gate\r\nNET_ADMIN_PASSWD : x");
  EXPECT_EQ(std::string(title), "Gate  NET_ADMIN");
  EXPECT_EQ(title[15], 0);
  conf_set_text(title, nullptr);
  EXPECT_EQ(title[0], 0);
}

}  // namespace
