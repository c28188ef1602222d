/*
 * Checks what load_default_sysconf puts in a record and on disk. The encoded record must equal a
 * golden 15500-byte file whatever the record held before and whether or not a disk is present. A
 * marker file switches the start language, and a per-unit settings file overrides passwords, the
 * network account, the name server and the keys that get_factory_settings reads. Every test runs
 * in the conf_env sandbox, so files written through sb.host or plat_touch are what the loader
 * sees. Bad values in the settings file fall back to built-in ones and are reported on stderr
 * without echoing the value.
 */
#include "main_sysconf_default.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conf_test_env.h"
#include "golden.h"
#include "main_sysconf_factory.h"
#include "test_dump.h"

namespace {

using SysconfDefaults = conf_env;

// Encodes through sysconf_encode into a SYSCONF_SIZE buffer, so comparisons cover the stored byte
// layout and not the in-memory struct.
std::string stored(const sysconf_record& rec) {
  std::vector<uint8_t> bytes(SYSCONF_SIZE);
  sysconf_encode(rec, bytes.data());
  return std::string(bytes.begin(), bytes.end());
}

// First differing byte, for a readable failure.
int first_difference(const std::string& a, const std::string& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) return static_cast<int>(i);
  // When no byte differs within the shorter string, unequal lengths still count as a difference:
  // "ab" against "abc" gives 2, and equal strings give -1.
  return a.size() == b.size() ? -1 : static_cast<int>(std::min(a.size(), b.size()));
}

TEST_F(SysconfDefaults, DefaultRecordMatchesTheGoldenFile) {
  sysconf_record rec;
  // Filling with 0x5A shows that load_default_sysconf sets every stored byte, because any byte it
  // left alone would differ from the golden file.
  std::memset(static_cast<void*>(&rec), 0x5A, sizeof rec);  // old contents do not matter
  load_default_sysconf(&rec);
  std::string want = golden("default_sysconf.dat");
  // The golden file's length is checked first, so a truncated golden file fails here and not as a
  // byte difference.
  ASSERT_EQ(want.size(), 15500u);
  std::string got = stored(rec);
  EXPECT_EQ(first_difference(got, want), -1);
}

// The marker file is read on each call, with the same record reused in between: present gives
// language 5, absent gives 0. The remaining checks spot other defaults: sensor 5 has mask bit 5
// (0x20), and event-record quality equals record-mode quality.
TEST_F(SysconfDefaults, ChinaEditionStartsInLanguageFive) {
  sysconf_record rec;
  plat_touch("/root/china_ver");
  load_default_sysconf(&rec);
  EXPECT_EQ(rec.m_system.m_date_time.lang, 5);
  plat_unlink("/root/china_ver");
  load_default_sysconf(&rec);
  EXPECT_EQ(rec.m_system.m_date_time.lang, 0);
  EXPECT_EQ(rec.m_event.m_event_alarm.sensor[5].cams, 0x20u);
  EXPECT_EQ(rec.m_event.m_event_record.cams[9].quality, rec.m_record.m_record_mode.cams[9].quality);
  EXPECT_EQ(rec.m_system.key_lock, 0);
}

TEST_F(SysconfDefaults, FactorySettingsFileGivesPasswordsAccountAndNameServer) {
  // Keys are matched per line. Comment lines and unknown keys are skipped and a trailing carriage
  // return is dropped. Values are cut to the field width, so ten characters give the first eight.
  // A control character inside a value becomes a blank, and keys absent from the file keep their
  // built-in values.
  test_sandbox::write_file(sb.host("/root/factory_settings.conf"),
                           "# per-unit settings\n"
                           "ADMIN_PASSWD=a1b2c3d4e5\n"  // longer than 8: cut
                           "USER_PASSWD=u\n"
                           "NET_ADMIN_PASSWD=netadm\r\n"
                           "ADSL_ID=isp\tuser\n"  // control character: blank
                           "DNS_SERVER=9.9.9.9\n"
                           "UNKNOWN=1\n");
  sysconf_record rec;
  load_default_sysconf(&rec);
  EXPECT_STREQ(rec.m_system.m_passwd.passwd[0], "a1b2c3d4");
  EXPECT_STREQ(rec.m_system.m_passwd.passwd[5], "u");
  EXPECT_STREQ(rec.m_network.m_mode.admin_passwd, "netadm");
  EXPECT_STREQ(rec.m_network.m_mode.user_passwd, "7085");  // not in the file: built-in
  EXPECT_STREQ(rec.m_network.m_mode.adsl_id, "isp user");
  EXPECT_STREQ(rec.m_network.m_mode.adsl_passwd, "quillmot");
  EXPECT_EQ(rec.m_network.m_mode.dns[0], 9);
  EXPECT_EQ(rec.m_network.m_mode.dns[3], 9);

  // A DNS address with a part over 255 is refused as a whole and the built-in address stays, seen
  // here in its first part.
  test_sandbox::write_file(sb.host("/root/factory_settings.conf"), "DNS_SERVER=300.1.1.1\n");
  load_default_sysconf(&rec);
  EXPECT_EQ(rec.m_network.m_mode.dns[0], 8);  // malformed: built-in address
}

// A key with a leading blank and a carriage return is still accepted. An IV of only 31 hex digits
// is refused, so the built-in IV stays and only the key name is reported.
TEST_F(SysconfDefaults, FactorySettingsFileGivesTheQ9CipherKeyAndIvNeverShown) {
  factory_settings fs;
  get_factory_settings(&fs);
  EXPECT_EQ(fs.q9_seed_key[0], 0x3A);  // built-in
  EXPECT_EQ(fs.q9_seed_iv[15], 0xB1);
  test_sandbox::write_file(sb.host("/root/factory_settings.conf"),
                           "Q9_SEED_KEY= 00112233445566778899aabbccddeeff\r\n"
                           "Q9_SEED_IV=0F0E0D0C0B0A0908070605040302010\n");  // 31 digits
  // stderr is captured to show that the rejection names the key but never repeats its digits.
  testing::internal::CaptureStderr();
  get_factory_settings(&fs);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(fs.q9_seed_key[0], 0x00);
  EXPECT_EQ(fs.q9_seed_key[15], 0xFF);
  EXPECT_EQ(fs.q9_seed_iv[0], 0x6E) << "malformed: built-in";
  EXPECT_NE(said.find("Q9_SEED_IV is not 32 hex digits"), std::string::npos) << said;
  EXPECT_EQ(said.find("0F0E0D"), std::string::npos) << "the value is never shown";
}

TEST_F(SysconfDefaults, FactorySettingsFileGivesTheWebPasswordKeyWhenItIsWhole) {
  factory_settings fs;
  get_factory_settings(&fs);
  // The built-in key has 44 characters, and a replacement must be 44 printable characters with no
  // blank.
  const std::string builtin = fs.web_passwd_key;
  EXPECT_EQ(builtin.size(), 44u);
  const std::string key = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQR";
  test_sandbox::write_file(sb.host("/root/factory_settings.conf"), "WEB_PASSWD_KEY=" + key + "\n");
  get_factory_settings(&fs);
  EXPECT_EQ(std::string(fs.web_passwd_key), key);
  // Too short, or with a blank: the built-in key, the value never shown.
  for (const char* bad : {"short1234", "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQ"}) {
    test_sandbox::write_file(sb.host("/root/factory_settings.conf"), std::string("WEB_PASSWD_KEY=") + bad + "\n");
    testing::internal::CaptureStderr();
    get_factory_settings(&fs);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(fs.web_passwd_key), builtin) << bad;
    EXPECT_NE(said.find("WEB_PASSWD_KEY is not 44 printable characters"), std::string::npos) << said;
    EXPECT_EQ(said.find(bad), std::string::npos) << "the value is never shown";
  }
}

// All five paths are created first. After the defaults load, the three binary files on the first
// disk are gone, the text form and the copy under /root remain, and the only stderr output is the
// one announcement line.
TEST_F(SysconfDefaults, BinaryCopiesOfTheFirstDiskAreRemovedTheTextFormStays) {
  for (const char* f : {"/mnt/hda1/etc/sysconf.dat", "/mnt/hda1/etc/rec_sched_conf.dat",
                        "/mnt/hda1/etc/alarmout_sched_conf.dat", "/mnt/hda1/etc/dvr_conf.txt", "/root/sysconf.dat"})
    plat_touch(f);
  testing::internal::CaptureStderr();
  load_default_sysconf(getconf_ptr());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Load Default System Configuration !!!\n");
  EXPECT_FALSE(plat_exists("/mnt/hda1/etc/sysconf.dat"));
  EXPECT_FALSE(plat_exists("/mnt/hda1/etc/rec_sched_conf.dat"));
  EXPECT_FALSE(plat_exists("/mnt/hda1/etc/alarmout_sched_conf.dat"));
  EXPECT_TRUE(plat_exists("/mnt/hda1/etc/dvr_conf.txt"));
  EXPECT_TRUE(plat_exists("/root/sysconf.dat"));
  // The live record is the one refilled here, so the last channel's schedule cell shows the
  // default 2.
  EXPECT_EQ(getconf_schedule_ptr()->sched[15][7][23], 2);
}

// Fixture variant built with conf_env(false), under which the loader reports that there is no hdd.
class SysconfDefaultsNoDisk : public conf_env {
 protected:
  SysconfDefaultsNoDisk() : conf_env(false) {}
};

// Without a disk the loader logs the missing disk yet still produces exactly the golden bytes.
TEST_F(SysconfDefaultsNoDisk, TheRecordIsFilledAllTheSame) {
  sysconf_record rec;
  testing::internal::CaptureStderr();
  load_default_sysconf(&rec);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[load_default_sysconf]no hdd\n"), std::string::npos) << err;
  EXPECT_SAME_BYTES(stored(rec), golden("default_sysconf.dat"));
}

}  // namespace
