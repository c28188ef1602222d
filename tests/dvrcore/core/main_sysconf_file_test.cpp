/*
 * Tests how the configuration record is saved to and loaded from its disk and flash copies, and a
 * few related start-up helpers, inside the sandbox that conf_env sets up. Most tests start with
 * start_up, change fields through the getconf_* pointers, save, zero the live record and load
 * again, so any value checked afterwards must have come from a file. peek reads typed values at
 * fixed byte offsets of a saved file. Other tests inject filesystem faults, kill a saving child
 * process, or drive the simulated RTC chip and NVRAM settings.
 */
#include "main_sysconf_file.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "conf_test_env.h"
#include "main_sysconf.h"
#include "main_sysconf_update.h"
#include "mid_osg_text.h"
#include "plat_fs_testing.h"

namespace {

using SysconfFiles = conf_env;

// Clears the whole live record, so a value seen after a later load came from a file and not from
// what an earlier step left in memory.
void zero_live_record() { std::memset(static_cast<void*>(getconf_ptr()), 0, sizeof(sysconf_record)); }

// Start-up's configuration steps: load, then save at once.
void start_up() {
  zero_live_record();
  load_sysconf();
  save_sysconf();
}

TEST_F(SysconfFiles, AStartOnAnEmptySandboxWritesEveryFileWithItsSize) {
  start_up();
  // These are the exact file sizes the loaders check; the size tests below rely on a size one byte
  // off being refused.
  EXPECT_EQ(size_of("/mnt/hda1/etc/sysconf.dat"), 15500);
  EXPECT_EQ(size_of("/root/sysconf.dat"), 15500);
  EXPECT_EQ(size_of("/mnt/hda1/etc/rec_sched_conf.dat"), 3864);
  EXPECT_EQ(size_of("/mnt/hda1/etc/alarmout_sched_conf.dat"), 1752);
  // The copies hold passwords.
  EXPECT_EQ(mode_of("/mnt/hda1/etc/sysconf.dat"), 0600u);
  EXPECT_EQ(mode_of("/root/sysconf.dat"), 0600u);
  EXPECT_EQ(test_sandbox::read_file(sb.host("/mnt/hda1/etc/sysconf.dat")),
            test_sandbox::read_file(sb.host("/root/sysconf.dat")));
  // The save goes through a temporary name and renames it into place, so a finished save leaves no
  // .tmp file.
  EXPECT_FALSE(plat_exists("/mnt/hda1/etc/sysconf.dat.tmp"));
}

TEST_F(SysconfFiles, LoadTakesTheDiskCopyThenTheFlashCopy) {
  start_up();
  getconf_system_ptr()->rec_lock = 1;
  ASSERT_EQ(save_sysconf(), 0);
  // The flash copy now differs from the disk copy in one word.
  std::string flash = test_sandbox::read_file(sb.host("/root/sysconf.dat"));
  // The test treats byte 152 as rec_lock. The disk copy keeps 1 here while the flash copy gets 2,
  // so the loaded value shows which copy was used.
  flash[152] = 2;
  test_sandbox::write_file(sb.host("/root/sysconf.dat"), flash);

  zero_live_record();
  load_sysconf();
  EXPECT_EQ(getconf_system_ptr()->rec_lock, 1);

  // A disk copy of the wrong size is refused.
  std::string disk = test_sandbox::read_file(sb.host("/mnt/hda1/etc/sysconf.dat"));
  // Both one byte short and one byte long are checked, so the size test is exact equality and not
  // a minimum.
  for (size_t size : {size_t(15499), size_t(15501)}) {
    std::string bad = disk;
    bad.resize(size, '\0');
    test_sandbox::write_file(sb.host("/mnt/hda1/etc/sysconf.dat"), bad);
    zero_live_record();
    load_sysconf();
    EXPECT_EQ(getconf_system_ptr()->rec_lock, 2) << size;
  }
  plat_unlink("/mnt/hda1/etc/sysconf.dat");
  zero_live_record();
  load_sysconf();
  EXPECT_EQ(getconf_system_ptr()->rec_lock, 2);
  // Argument 1 selects the disk copy and 0 the flash copy. With the disk file gone, only the flash
  // load succeeds.
  EXPECT_EQ(load_sysconf_from_file(1), 0);
  EXPECT_EQ(load_sysconf_from_file(0), 1);
}

TEST_F(SysconfFiles, AChangeThroughTheWorkingCopyIsStoredAtItsOffset) {
  start_up();
  // The change is made on a copy of the network settings and committed with conf_copy_back. The
  // menu update message is what leads to both files being written.
  net_trans_conf work = conf_working_copy(&getconf_network_ptr()->m_trans);
  work.tcp_port = 8554;
  conf_set_text(work.host, "cam.example.org");
  ASSERT_EQ(conf_copy_back(&getconf_network_ptr()->m_trans, work), 1);
  send_message_menu_update(0, 7, 3);
  for (const char* path : {"/mnt/hda1/etc/sysconf.dat", "/root/sysconf.dat"}) {
    // Reads an integer at offset 9596 (tcp_port) and a 45-byte string at offset 9632 (host) from
    // each saved copy.
    auto got = peek(path, {"i:9596", "s:9632:45"});
    ASSERT_EQ(got.size(), 2u) << path;
    EXPECT_EQ(got[0], "8554") << path;
    EXPECT_EQ(got[1], "cam.example.org") << path;
  }
}

TEST_F(SysconfFiles, ASaveKilledAtAnyMomentLeavesLoadableCopies) {
  start_up();
  // The fixed seed keeps the kill delays, 0.5 to 30 ms, the same on every run.
  std::mt19937 rng(12345);
  for (int round = 0; round < 12; ++round) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Saves as fast as it can, each with a new value.
      for (int32_t v = 1;; ++v) {
        // A new udp_port on each pass makes each save write different bytes, so a kill part-way
        // through a write would leave a detectable partial file.
        getconf_network_ptr()->m_trans.udp_port = v;
        save_sysconf();
      }
    }
    ::usleep(std::uniform_int_distribution<int>(500, 30000)(rng));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // After each kill, both copies must still load and keep their full size. This holds because
    // each copy is replaced by rename, never rewritten in place.
    for (int where : {1, 0}) {
      zero_live_record();
      EXPECT_EQ(load_sysconf_from_file(where), 1) << "round " << round << " copy " << where;
    }
    EXPECT_EQ(size_of("/mnt/hda1/etc/sysconf.dat"), 15500);
    EXPECT_EQ(size_of("/root/sysconf.dat"), 15500);
  }
  // The next save clears what a killed one left behind.
  ASSERT_EQ(save_sysconf(), 0);
  // A kill can leave a temporary file behind; the next successful save must remove it.
  EXPECT_FALSE(plat_exists("/root/sysconf.dat.tmp"));
}

TEST_F(SysconfFiles, AFailingWriteKeepsTheOldCopy) {
  start_up();
  getconf_system_ptr()->rec_lock = 1;
  ASSERT_EQ(save_sysconf(), 0);
  // The flash copy cannot be written (its temporary name is taken by a folder
  // that cannot be removed as a file).
  ASSERT_EQ(plat_mkdirs("/root/sysconf.dat.tmp/x", 0755), 0);
  getconf_system_ptr()->rec_lock = 0;
  getconf_network_ptr()->m_trans.tcp_port = 9999;
  save_sysconf();
  auto flash = peek("/root/sysconf.dat", {"size", "i:152", "i:9596"});
  // The flash copy keeps the earlier save's rec_lock of 1 and its port of 554. The disk copy holds
  // the new values 0 and 9999.
  EXPECT_EQ(flash, (std::vector<std::string>{"15500", "1", "554"}));
  auto disk = peek("/mnt/hda1/etc/sysconf.dat", {"size", "i:152", "i:9596"});
  EXPECT_EQ(disk, (std::vector<std::string>{"15500", "0", "9999"}));
  zero_live_record();
  EXPECT_EQ(load_sysconf_from_file(0), 1);
  EXPECT_EQ(getconf_system_ptr()->rec_lock, 1);
}

// Every step of a file save that can fail (create, write, flush, rename)
// fails the save with -1, leaves the old file as it was and no temporary
// file behind; the next save succeeds.
TEST_F(SysconfFiles, EachFailingStepOfAFileSaveKeepsTheOldFile) {
  const char* path = "/mnt/hda1/etc/probe.dat";
  ASSERT_EQ(sysconf_write_file(path, "old", 3, 0600), 0);
  const plat_fs_op steps[] = {plat_fs_op::open, plat_fs_op::write, plat_fs_op::fsync, plat_fs_op::rename};
  for (plat_fs_op op : steps) {
    SCOPED_TRACE(int(op));
    {
      plat_fs_fault_scope scope;
      // One failure with ENOSPC is injected at this step for the temporary path only. The fault
      // scope ends at the closing brace, so the checks that follow run without faults.
      plat_fs_add_fault({op, "/mnt/hda1/etc/probe.dat.tmp", 1, ENOSPC, false});
      EXPECT_EQ(sysconf_write_file(path, "new", 3, 0600), -1);
      EXPECT_EQ(plat_fs_fault_hits(), 1);
    }
    // Whichever step failed, the target still holds its old bytes and the temporary file is gone.
    EXPECT_EQ(test_sandbox::read_file(sb.host(path)), "old");
    EXPECT_FALSE(plat_exists("/mnt/hda1/etc/probe.dat.tmp"));
  }
  EXPECT_EQ(sysconf_write_file(path, "new", 3, 0600), 0);
  EXPECT_EQ(test_sandbox::read_file(sb.host(path)), "new");
}

// The whole configuration save: the disk copy failing at any step keeps its
// old contents, and the flash copy still takes the new record.
TEST_F(SysconfFiles, AFailingDiskCopyKeepsItsOldRecordAndTheFlashCopyTakesTheNew) {
  start_up();
  getconf_network_ptr()->m_trans.tcp_port = 1234;
  ASSERT_EQ(save_sysconf(), 0);
  for (plat_fs_op op : {plat_fs_op::open, plat_fs_op::write, plat_fs_op::fsync, plat_fs_op::rename}) {
    SCOPED_TRACE(int(op));
    getconf_network_ptr()->m_trans.tcp_port = 4321;
    {
      plat_fs_fault_scope scope;
      // Only the disk copy's path fails, with EIO. save_sysconf must return -1 but still write the
      // flash copy.
      plat_fs_add_fault({op, "/mnt/hda1/etc/sysconf.dat", 1, EIO, true});
      EXPECT_EQ(save_sysconf(), -1);
      EXPECT_GE(plat_fs_fault_hits(), 1);
    }
    EXPECT_EQ(peek("/mnt/hda1/etc/sysconf.dat", {"size", "i:9596"}), (std::vector<std::string>{"15500", "1234"}));
    EXPECT_EQ(peek("/root/sysconf.dat", {"size", "i:9596"}), (std::vector<std::string>{"15500", "4321"}));
    EXPECT_FALSE(plat_exists("/mnt/hda1/etc/sysconf.dat.tmp"));
    // The port is set back and saved cleanly, so each loop pass starts from a disk copy holding
    // 1234.
    getconf_network_ptr()->m_trans.tcp_port = 1234;
    ASSERT_EQ(save_sysconf(), 0);
  }
}

TEST_F(SysconfFiles, SchedulesAreReadBackOnlyWhenTheirSizeMatches) {
  start_up();
  getconf_schedule_ptr()->sched[2][3][4] = 3;
  getconf_alarmout_sched_ptr()->sched[4][7][23] = 1;
  ASSERT_EQ(save_schedule_config(), 0);
  zero_live_record();
  EXPECT_EQ(load_schedule_conf_from_file(), 1);
  EXPECT_EQ(getconf_schedule_ptr()->sched[2][3][4], 3);
  EXPECT_EQ(getconf_alarmout_sched_ptr()->sched[4][7][23], 1);
  // A record schedule file one byte short, filled with 1s, is refused; sched[0][0][0] would read 1
  // if it had been accepted.
  test_sandbox::write_file(sb.host("/mnt/hda1/etc/rec_sched_conf.dat"), std::string(3863, '\1'));
  zero_live_record();
  load_schedule_conf_from_file();
  EXPECT_EQ(getconf_schedule_ptr()->sched[0][0][0], 0);
  // The alarm-output schedule has its own file, still intact, so it loads even though the record
  // schedule file is refused.
  EXPECT_EQ(getconf_alarmout_sched_ptr()->sched[4][7][23], 1);
}

TEST_F(SysconfFiles, ModelNameFollowsTheHostNameRules) {
  struct {
    const char* host;
    const char* model;
  } cases[] = {{"01", "ZRK-7382"}, {"0", "ZRK-7380"}, {"x", "ZRK-7380"},
               {"xy", "ZRK-7382"}, {"", "ZRK-7380"},  {"22", "ZRK-7382"}};
  for (const auto& c : cases) {
    ASSERT_EQ(nvram_set_config("HOST_NAME", c.host), 0);
    set_model_name();
    EXPECT_STREQ(getstat_ptr()->model_name, c.model) << c.host;
  }
  save_host_name_env('1');
  char text[NVRAM_TEXT_MAX] = {};
  nvram_get_config("HOST_NAME", text);
  EXPECT_STREQ(text, "1");
  // Any character other than '1' is tested only with 'x', which is stored as "0".
  save_host_name_env('x');
  nvram_get_config("HOST_NAME", text);
  EXPECT_STREQ(text, "0");
}

TEST_F(SysconfFiles, VersionTextIsBuiltFromBootLoaderKernelAndBuild) {
  // Bytes 1, 5 and 'a' at chip offset 9 become "B1.05a" in the version text.
  const uint8_t bios[3] = {1, 5, 'a'};
  chip->poke(9, bios, 3);
  test_sandbox::write_file(sb.host("/proc/version"), "Linux version 2.4.19-rmk7\n");
  get_cur_image_version();
  EXPECT_STREQ(getconf_system_ptr()->version, "B1.05a-K1.00-V2.18_0705022211");
  EXPECT_EQ(getstat_ptr()->oem_variant, 0);

  test_sandbox::write_file(sb.host("/proc/version"), "2.4.19-rmk7-pxa1\n");
  plat_touch("/root/support_q9");
  plat_touch("/root/china_ver");
  get_cur_image_version();
  // The kernel part changes with the /proc/version text, and the two marker files add the "Q_CHN"
  // suffix and set oem_variant to 1.
  EXPECT_STREQ(getconf_system_ptr()->version, "B1.05a-K2.4.-V2.18_0705022211Q_CHN");
  EXPECT_EQ(getstat_ptr()->oem_variant, 1);

  plat_unlink("/proc/version");
  plat_unlink("/root/support_q9");
  plat_unlink("/root/china_ver");
  get_cur_image_version();
  // Without /proc/version the kernel part is just "K", and with the marker files gone the suffix
  // goes too.
  EXPECT_STREQ(getconf_system_ptr()->version, "B1.05a-K-V2.18_0705022211");
}

TEST_F(SysconfFiles, MacAddressComesFromTheBoard) {
  ASSERT_EQ(nvram_set_config("MAC_ADDRESS", "00:1a:2B:3c:4D:5e"), 0);
  load_mac_address();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(getconf_system_ptr()->mac), 6),
            std::string("\x00\x1A\x2B\x3C\x4D\x5E", 6));
  // Hex digits are read in either case, and a character that is not a hex digit counts as 0, so
  // 'f','G' gives 0xF0.
  EXPECT_EQ(hex_pair_to_byte('f', 'G'), 0xF0);
}

TEST_F(SysconfFiles, ClockCheckReportsTheFirstFieldOutOfRange) {
  // tm_year 137 passes while 138 fails below, and tm_mday 0 passes, so only the month and the year
  // are range-checked here.
  sim_rtc_time t = {0, 0, 0, 0, 5, 137, 0, 0, 0};  // day 0 passes
  chip->force_time(&t);
  EXPECT_EQ(check_rtc_time(), 1);
  t.tm_mon = 12;
  chip->force_time(&t);
  testing::internal::CaptureStderr();
  EXPECT_EQ(check_rtc_time(), 0);
  // Only the first field out of range is printed, in this exact format.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "RTC FAIL  rtc_tm.tm_mon= 12\n");
  t.tm_mon = 0;
  t.tm_year = 138;
  chip->force_time(&t);
  EXPECT_EQ(check_rtc_time(), 0);
  // With no forced time the check passes again; with the device unregistered it fails.
  chip->force_time(nullptr);
  EXPECT_EQ(check_rtc_time(), 1);
  plat_dev_unregister("/dev/rtc");
  EXPECT_EQ(check_rtc_time(), 0);
}

TEST_F(SysconfFiles, StartUpTakesBoardSettingsAndStatus) {
  ASSERT_EQ(nvram_set_config("VIDEO_OUT", "1"), 0);
  ASSERT_EQ(nvram_set_config("HOST_NAME", "00"), 0);
  // Month 12 is out of range, so start-up must set rtc_fail.
  sim_rtc_time bad = {0, 0, 0, 1, 12, 100, 0, 0, 0};
  chip->force_time(&bad);
  start_up();
  EXPECT_EQ(getconf_monitoring_ptr()->monitor_out, 1);
  EXPECT_STREQ(getstat_ptr()->model_name, "ZRK-7380");
  EXPECT_EQ(getstat_ptr()->rtc_fail, 1);
  EXPECT_EQ(cur_lang, getconf_system_ptr()->m_date_time.lang);
  // Start-up also sets the current language and the video standard from the loaded record and the
  // board status.
  EXPECT_EQ(getconf_system_ptr()->video_std, getstat_video_std());
}

TEST_F(SysconfFiles, OneChannelInstallationSwitchesTheOtherCamerasOff) {
  start_up();
  sysconf_record& c = *getconf_ptr();
  c.m_monitoring.only_one_channel = 1;
  for (int i = 0; i < 16; ++i) {
    c.m_camera.m_camera_config.cams[i].video = 1;
    c.m_event.m_event_alarm.sensor[i].state = 1;
    c.m_event.m_event_motion.cams[i].state = 1;
    c.m_event.m_event_videoloss.cams[i].state = 1;
  }
  c.m_camera.m_camera_config.cams[0].auto_seq = 3;
  c.m_monitoring.spot_out = 5;
  c.m_event.m_event_alarm.sensor[0].cams = 0xFFFF;
  save_sysconf();
  zero_live_record();
  load_sysconf();
  // With one-channel installation, loading keeps only camera 0's video on (mask 1). The other
  // cameras' sensor, motion and video-loss states are cleared, sensor 0 is narrowed to camera 0,
  // and auto_seq and spot_out are reset.
  EXPECT_EQ(get_video_on_mask(), 1u);
  EXPECT_EQ(c.m_event.m_event_alarm.sensor[0].cams, 1u);
  EXPECT_EQ(c.m_event.m_event_alarm.sensor[0].state, 1);
  EXPECT_EQ(c.m_event.m_event_alarm.sensor[1].state, 0);
  EXPECT_EQ(c.m_event.m_event_motion.cams[15].state, 0);
  EXPECT_EQ(c.m_event.m_event_videoloss.cams[1].state, 0);
  EXPECT_EQ(c.m_camera.m_camera_config.cams[0].auto_seq, 0);
  EXPECT_EQ(c.m_monitoring.spot_out, 0);
}

TEST_F(SysconfFiles, BoardSettingsWrittenByOneRunAreReadByTheNext) {
  start_up();
  getconf_monitoring_ptr()->monitor_out = 1;
  ASSERT_EQ(save_video_out_env(), 0);
  save_host_name_env(0);
  // The program ends; a new run finds the chip's state file.
  rtc_close();
  plat_dev_clear();
  chip = sim_rtc_register(sb.root());
  getconf_monitoring_ptr()->monitor_out = 0;
  start_up();
  EXPECT_EQ(getconf_monitoring_ptr()->monitor_out, 1);
  EXPECT_STREQ(getstat_ptr()->model_name, "ZRK-7380");
  // Any monitor output other than 1 is stored as 0.
  getconf_monitoring_ptr()->monitor_out = 2;
  save_video_out_env();
  EXPECT_EQ(get_monitor_out(), 0);
}

class SysconfNoDisk : public conf_env {
 protected:
  // Passing false builds the sandbox without a disk, so only the flash copy exists.
  SysconfNoDisk() : conf_env(false) {}
};

TEST_F(SysconfNoDisk, NothingIsWrittenAndTheFlashCopyIsLoaded) {
  test_sandbox::write_file(sb.host("/root/sysconf.dat"), std::string(15500, '\0'));
  std::string flash = test_sandbox::read_file(sb.host("/root/sysconf.dat"));
  flash[152] = 1;
  test_sandbox::write_file(sb.host("/root/sysconf.dat"), flash);
  zero_live_record();
  load_sysconf();
  EXPECT_EQ(getconf_system_ptr()->rec_lock, 1);
  getconf_system_ptr()->rec_lock = 0;
  // A save without a disk fails (nothing was kept) and says why.
  testing::internal::CaptureStderr();
  EXPECT_EQ(save_sysconf(), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[save_sysconf]no hdd\n"), std::string::npos);
  // The failed save leaves the flash copy byte-for-byte unchanged and creates no disk copy.
  EXPECT_EQ(test_sandbox::read_file(sb.host("/root/sysconf.dat")), flash);
  EXPECT_FALSE(plat_exists("/mnt/hda1/etc/sysconf.dat"));
}

}  // namespace
