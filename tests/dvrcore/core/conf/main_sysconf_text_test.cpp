/*
 * Covers the text form of the configuration. save_text_config writes one padded "KEY : value" line
 * per field, optionally behind a header and without the network block. load_text_config reads such
 * a file back into the live record, with or without the network fields. The conf_fields table
 * drives the comparison helper, so every keyed field is checked without being named. Further tests
 * fix the line rules, the guard against newlines in saved texts, and the order load_sysconf falls
 * back through: binary copies, then text form, then defaults.
 */
#include "main_sysconf_text.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conf_test_env.h"
#include "golden.h"
#include "main_sysconf_default.h"
#include "main_sysconf_fields.h"
#include "main_sysconf_file.h"
#include "test_dump.h"

namespace {

using SysconfText = conf_env;

const char* kText = "/mnt/hda1/etc/dvr_conf.txt";

// Splits on newlines: a last line without a newline is kept, but nothing is added after a final
// newline.
std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Zeroing the whole live record means any value later found there came from the file just read.
void zero_live_record() { std::memset(static_cast<void*>(getconf_ptr()), 0, sizeof(sysconf_record)); }

// Every field the text form carries has the same value in both records.
void expect_same_text_fields(const sysconf_record& a, const sysconf_record& b) {
  // Rows without a key are not in the text form and are skipped. Keyed rows expand over count
  // entries and subs sub-items, and conf_field_key builds the key name used in failure messages.
  size_t n = 0;
  const conf_field* rows = conf_fields(&n);
  for (size_t r = 0; r < n; ++r) {
    const conf_field& f = rows[r];
    if (!f.key) continue;
    for (int e = 0; e < f.count; ++e)
      for (int s = 0; s < f.subs; ++s) {
        char key[32];
        conf_field_key(f, e, s, key, sizeof key);
        // Text fields compare only up to their terminator, so bytes after it may differ; every
        // other kind compares through conf_get_word.
        if (f.kind == CONF_TEXT)
          EXPECT_STREQ(reinterpret_cast<const char*>(conf_field_ptr(&a, f, e, s)),
                       reinterpret_cast<const char*>(conf_field_ptr(&b, f, e, s)))
              << key;
        else
          EXPECT_EQ(conf_get_word(&a, f, e, s), conf_get_word(&b, f, e, s)) << key;
      }
  }
}

TEST_F(SysconfText, TextOfTheDefaultsMatchesTheGoldenFile) {
  load_default_sysconf(getconf_ptr());
  ASSERT_EQ(save_text_config(kText, nullptr, 0), 0);
  EXPECT_SAME_LINES(test_sandbox::read_file(sb.host(kText)), golden("default_dvr_conf.txt"));
  // The file is created with mode 0600. Of its 1049 lines, 1007 remain without the network block,
  // so that block has 42 lines.
  EXPECT_EQ(mode_of(kText), 0600u);
  EXPECT_EQ(conf_text_line_count(0), 1049);
  EXPECT_EQ(conf_text_line_count(1), 1007);

  // Without the network block, behind a header: the export body.
  ASSERT_EQ(save_text_config("/mnt/hda1/export.dat", "CONF_VER=0.1\nMODEL=ZRK-738x\n", 1), 0);
  auto lines = lines_of(test_sandbox::read_file(sb.host("/mnt/hda1/export.dat")));
  ASSERT_EQ(lines.size(), 1009u);
  EXPECT_EQ(lines[0], "CONF_VER=0.1");
  for (const auto& l : lines) EXPECT_NE(l.compare(0, 4, "NET_"), 0) << l;
}

TEST_F(SysconfText, DefaultsSurviveTheTextRoundTrip) {
  sysconf_record defaults;
  load_default_sysconf(&defaults);
  // A recorder set up differently in every kind of field.
  sysconf_record set = defaults;
  // Each text is set at its longest: 15 characters in a title, 8 in a password, and 44 and 49 in
  // the two network fields. This shows that no character is lost at the width limit.
  conf_set_text(set.m_camera.m_camera_config.cams[3].title, "Loading bay 15c");  // 15 characters
  conf_set_text(set.m_system.m_passwd.passwd[2], "12345678");
  conf_set_text(set.m_network.m_trans.user_passwd, std::string(44, 'p').c_str());
  conf_set_text(set.m_network.m_mode.adsl_passwd, std::string(49, 'a').c_str());
  conf_set_text(set.m_preset_name.name[15][19], "Last preset");
  set.m_network.m_trans.tcp_port = 8554;
  set.m_network.m_mode.dns[0] = 1;
  set.m_event.m_event_alarm.sensor[15].cams = 0xFFFF;
  set.m_live_order.fold9[1][8] = 3;
  set.m_ptz_flag.flag[7][2] = 1;
  set.m_system.m_date_time.lang = 3;
  sysconf_copy_back(getconf_ptr(), &set, sizeof set);
  ASSERT_EQ(save_text_config(kText, nullptr, 0), 0);

  // Read into the defaults, as a start without binary copies does.
  load_default_sysconf(getconf_ptr());
  // load_text_config returns 1 after reading the file over the defaults.
  EXPECT_EQ(load_text_config(0), 1);
  expect_same_text_fields(*getconf_ptr(), set);

  // A file that is not there leaves the record; the named form says so.
  EXPECT_EQ(load_text_config_from("/mnt/hda1/etc/absent.txt", 0), -1);
  expect_same_text_fields(*getconf_ptr(), set);
  EXPECT_EQ(load_text_config_from(kText, 0), 1);

  // Into a zero record, the text form alone brings back the defaults' text fields.
  sysconf_copy_back(getconf_ptr(), &defaults, sizeof defaults);
  ASSERT_EQ(save_text_config(kText, nullptr, 0), 0);
  // Starting from zeros, every keyed field must be filled from the file alone.
  zero_live_record();
  load_text_config(0);
  expect_same_text_fields(*getconf_ptr(), defaults);
}

TEST_F(SysconfText, LineRules) {
  load_default_sysconf(getconf_ptr());
  // Values begin after the 26-column key and " : ". The file is read over the defaults, so keys
  // absent from it keep their default values.
  test_sandbox::write_file(sb.host(kText),
                           "LANGUAGE                  : 3\n"
                           "LANGUAGE                  : 4\n"                    // a later duplicate is never read
                           "REC_SIZE                  : abc\n"                  // nothing readable gives 0
                           "SET_PASSWD                : 20-characters-value\n"  // cut to 8
                           "NET_ADMIN_PASSWD          : \n"                     // empty value
                           "CAM_TITLE_00\n"                                     // ends before the value column
                           "NET_MODE                  :  -1\n");
  load_text_config(0);
  const sysconf_record& c = *getconf_ptr();
  EXPECT_EQ(c.m_system.m_date_time.lang, 3);
  EXPECT_EQ(c.m_record.m_record_video.rec_size, 0);
  EXPECT_STREQ(c.m_system.m_passwd.passwd[0], "20-chara");
  EXPECT_STREQ(c.m_network.m_mode.admin_passwd, "");
  EXPECT_STREQ(c.m_camera.m_camera_config.cams[0].title, "");
  EXPECT_EQ(c.m_network.m_mode.mode, 0);                             // read as -1, mended by the range check
  EXPECT_STREQ(c.m_camera.m_camera_config.cams[1].title, "CAM 02");  // missing keys keep their values
  EXPECT_EQ(c.m_network.m_trans.tcp_port, 554);

  // load_text_value reads one key from the saved file. It returns 1 when the key is present and -1
  // when it is absent, and in that case leaves the target unchanged, as v stays 7.
  EXPECT_EQ(load_text_value("REC_SIZE", &getconf_ptr()->m_record.m_record_video.rec_size, 0, 4), 1);
  int32_t v = 7;
  EXPECT_EQ(load_text_value("NO_SUCH_KEY", &v, 0, 4), -1);
  EXPECT_EQ(v, 7);
}

// With the skip flag set, the whole network struct stays byte for byte as it was even though the
// file sets two network keys, while a system key is still read.
TEST_F(SysconfText, SkippingTheNetworkLeavesItAlone) {
  load_default_sysconf(getconf_ptr());
  test_sandbox::write_file(sb.host(kText),
                           "NET_MODE                  : 1\n"
                           "NET_ADMIN_PASSWD          : other\n"
                           "LANGUAGE                  : 2\n");
  network_conf before = *getconf_network_ptr();
  load_text_config(1);
  EXPECT_EQ(std::memcmp(&before, getconf_network_ptr(), sizeof before), 0);
  EXPECT_EQ(getconf_system_ptr()->m_date_time.lang, 2);
}

// A title holding a newline and a carriage return bypasses conf_set_text through the working copy.
// Saving must still give 1049 lines, with the control characters shown as blanks and " : " at
// column 25 on every line, so no separate NET_MODE line appears.
TEST_F(SysconfText, ATextWithANewlineDoesNotAddALine) {
  load_default_sysconf(getconf_ptr());
  // The web-server bridge writes a title straight into a working copy.
  camera_config_conf work = conf_working_copy(&getconf_camera_ptr()->m_camera_config);
  std::memcpy(work.cams[0].title, "a\nNET_MODE:2\r", 14);
  conf_copy_back(&getconf_camera_ptr()->m_camera_config, work);
  ASSERT_EQ(save_sysconf(), 0);
  auto lines = lines_of(test_sandbox::read_file(sb.host(kText)));
  EXPECT_EQ(lines.size(), 1049u);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "CAM_TITLE_00              : a NET_MODE:2 "), lines.end());
  for (const auto& l : lines) ASSERT_EQ(l.compare(25, 3, " : "), 0) << l;
}

// When both binary copies are missing, load_sysconf starts from the defaults and then reads the
// text form. The saved title and port return and the schedule keeps its default 2, and
// save_sysconf then recreates the 15500-byte binary copy.
TEST_F(SysconfText, StartUpFallsBackToTheTextFormThenToTheDefaults) {
  // A configured recorder.
  load_default_sysconf(getconf_ptr());
  conf_set_text(getconf_camera_ptr()->m_camera_config.cams[4].title, "Yard");
  getconf_network_ptr()->m_trans.tcp_port = 10554;
  ASSERT_EQ(save_sysconf(), 0);

  // Both binary copies lost: the text form completes the defaults.
  plat_unlink("/mnt/hda1/etc/sysconf.dat");
  plat_unlink("/root/sysconf.dat");
  zero_live_record();
  load_sysconf();
  EXPECT_STREQ(getconf_camera_ptr()->m_camera_config.cams[4].title, "Yard");
  EXPECT_EQ(getconf_network_ptr()->m_trans.tcp_port, 10554);
  EXPECT_EQ(getconf_schedule_ptr()->sched[0][0][0], 2);
  save_sysconf();
  EXPECT_EQ(size_of("/mnt/hda1/etc/sysconf.dat"), 15500);

  // All three lost: the defaults alone.
  plat_unlink("/mnt/hda1/etc/sysconf.dat");
  plat_unlink("/root/sysconf.dat");
  plat_unlink(kText);
  zero_live_record();
  load_sysconf();
  EXPECT_STREQ(getconf_camera_ptr()->m_camera_config.cams[4].title, "CAM 05");
  EXPECT_EQ(getconf_network_ptr()->m_trans.tcp_port, 554);
  EXPECT_STREQ(getconf_system_ptr()->m_passwd.passwd[0], "7085");
}

}  // namespace
