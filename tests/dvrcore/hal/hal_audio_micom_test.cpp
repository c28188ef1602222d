// Keys, beeper, indicators, strap and audio outputs: the whole key code
// table, the held-key repeat rule on the fake clock, the /dev/commdev
// requests as the simulated board logs them, and the playback audio path.
#include "hal_audio_micom.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "hal_codec_fixture.h"
#include "hal_input_fixture.h"
#include "hal_skbd.h"
#include "hal_skbd_testing.h"
#include "main_controller.h"
#include "mid_util_string.h"
#include "mid_util_string_testing.h"
#include "mid_util_variant_testing.h"
#include "plat_dev.h"
#include "sim_commdev.h"
#include "sim_micom.h"
#include "test_sandbox.h"
#include "test_tools.h"

namespace {

// The key codes as the microcontroller's documentation lists them: message
// name and p1 (kArg: the record's argument byte).
constexpr int kArg = -1;
// Each entry holds the message name that get_msg_name() must give for a code, and the p1 it must
// carry; kArg means p1 is the record's third byte.
struct key_expect {
  std::string name;
  int p1;
};
// Builds the map from key code to expected message. Codes missing from the map must be rejected by
// micom_key_to_msg. Codes 1 to 9 and 11 to 16 give msg_key_numN for their own number, while 10
// gives msg_key_num0. Clockwise shuttle codes 48 to 54 carry p1 = code - 47, so 48 gives 1 and 54
// gives 7. Counter-clockwise codes 192 to 198 carry code - 192, which is 0 to 6.
std::map<int, key_expect> expected_key_table() {
  std::map<int, key_expect> t;
  for (int c = 1; c <= 9; ++c) t[c] = {"msg_key_num" + std::to_string(c), 0};
  t[10] = {"msg_key_num0", 0};
  for (int c = 11; c <= 16; ++c) t[c] = {"msg_key_num" + std::to_string(c), 0};
  t[17] = {"msg_key_mode", 0};
  t[0] = {"msg_shuttle_clockwize", 0};
  t[18] = {"msg_key_ptz", 0};
  t[19] = {"msg_key_freeze", 0};
  t[20] = {"msg_key_alarm", 0};
  t[21] = {"msg_key_search", 0};
  t[22] = {"msg_key_menu", 0};
  t[23] = {"msg_key_rec", 0};
  t[25] = {"msg_key_rec_lock", 0};
  t[26] = {"msg_key_zoom", 0};
  t[27] = {"msg_key_fb", 0};
  t[28] = {"msg_key_stop", 0};
  t[29] = {"msg_key_play", 0};
  t[30] = {"msg_key_ff", 0};
  t[38] = {"msg_key_remocon_id", kArg};
  for (int c = 48; c <= 54; ++c) t[c] = {"msg_shuttle_clockwize", c - 47};
  t[65] = {"msg_dkey_num2", 0};
  t[66] = {"msg_dkey_num1", 0};
  t[75] = {"msg_dkey_num4", 0};
  t[80] = {"msg_jog_counterclockwize", 0};
  t[81] = {"msg_jog_clockwize", 0};
  t[82] = {"msg_key_eject", 0};
  t[98] = {"msg_key_audio", 0};
  t[128] = {"msg_ptz_stop", 0};
  t[147] = {"msg_key_wide", 0};
  t[149] = {"msg_key_view", 0};
  t[150] = {"msg_key_preset", 0};
  t[154] = {"msg_key_tele", 0};
  for (int c = 192; c <= 198; ++c) t[c] = {"msg_shuttle_counterclockwize", c - 192};
  t[240] = {"msg_key_up", 0};
  t[241] = {"msg_key_down", 0};
  t[242] = {"msg_key_left", 0};
  t[243] = {"msg_key_right", 0};
  t[244] = {"msg_key_enter", 0};
  t[254] = {"msg_micom_version", kArg};
  return t;
}

TEST(KeyCodes, EveryCodeOfBothSourcesMapsAsTabled) {
  const auto table = expected_key_table();
  // The ranges and single entries add up to 63: 16 number codes, 23 other single codes, two runs
  // of 7 shuttle codes, and 5 arrow keys.
  ASSERT_EQ(table.size(), 63u);
  // Types 1 and 7 are the two key sources. Every code from 0 to 255 is tried for both. p2 tells
  // them apart: 2 for type 7 and 0 for type 1.
  for (int type : {1, 7}) {
    for (int code = 0; code <= 255; ++code) {
      SCOPED_TRACE("type " + std::to_string(type) + " code " + std::to_string(code));
      // The third byte 0x5A is the argument, so kArg entries expect p1 to be 0x5A.
      const uint8_t rec[3] = {uint8_t(type), uint8_t(code), 0x5A};
      // The fields start at 777, so a mapping that leaves p1 or p2 unset fails the checks below.
      dvr_message m{777, 777, 777, 777};
      const int known = micom_key_to_msg(rec, &m);
      auto it = table.find(code);
      if (it == table.end()) {
        EXPECT_EQ(known, 0);
        continue;
      }
      ASSERT_EQ(known, 1);
      EXPECT_STREQ(get_msg_name(m.id), it->second.name.c_str());
      EXPECT_EQ(m.p1, uintptr_t(it->second.p1 == kArg ? 0x5A : it->second.p1));
      EXPECT_EQ(m.p2, uintptr_t(type == 7 ? 2 : 0));
    }
  }
}

// The scripted microcontroller runs on the sandbox's fake clock. mclock is reset and read before
// the key handle is opened.
class Keys : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = &sb_.fake_clock();
    dev_ = scripted_micom_install(clock_);
    mclock_reset();
    mclock();
    ASSERT_GE(key_dev_open(), 0);
  }
  void TearDown() override { key_dev_close(); }

  // Reads until the script is used up: "<name> p1 p2 p3" per message.
  std::vector<std::string> read_all(const std::vector<scripted_micom::key>& script) {
    // Each scripted record is type, code, argument and the delay in ms before it. Reading stops at
    // the first get_key_data result other than 1, which happens once the script is used up.
    dev_->script_keys(script);
    std::vector<std::string> out;
    dvr_message m{};
    while (get_key_data(&m) == 1)
      out.push_back(std::string(get_msg_name(m.id)) + " " + std::to_string(m.p1) + " " + std::to_string(m.p2) + " " +
                    std::to_string(m.p3));
    return out;
  }

  test_sandbox sb_;
  plat_fake_clock* clock_ = nullptr;
  std::shared_ptr<scripted_micom> dev_;
};

// The rule as the rows trace it: a record equal to the last one within 99 ms is dropped the first
// time. Further equal records are reported as held, with p3 = 1. A gap of 100 ms or more starts a
// new press. For example, in the "99 ms" row, four records give press, dropped, press, press, so
// three messages.
TEST_F(Keys, RepeatRule) {
  using K = scripted_micom::key;
  struct row {
    const char* name;
    std::vector<K> script;
    std::vector<std::string> expect;
    // What the earlier build reads, when it differs.
    std::vector<std::string> expect_earlier = {};
  };
  // In the "unknown code" row, code 24 produces no message. Because it is still the last record,
  // the following code 28 only 20 ms later counts as a new press.
  const row rows[] = {
      {"three records 40 ms apart: press, dropped, held",
       {{1, 22, 0, 1000}, {1, 22, 0, 40}, {1, 22, 0, 40}},
       {"msg_key_menu 0 0 0", "msg_key_menu 0 0 1"}},
      {"held on: every further record is a held press",
       {{1, 28, 0, 1000}, {1, 28, 0, 50}, {1, 28, 0, 50}, {1, 28, 0, 50}, {1, 28, 0, 99}},
       {"msg_key_stop 0 0 0", "msg_key_stop 0 0 1", "msg_key_stop 0 0 1", "msg_key_stop 0 0 1"}},
      {"the same record 150 ms later is a new press",
       {{1, 22, 0, 1000}, {1, 22, 0, 150}},
       {"msg_key_menu 0 0 0", "msg_key_menu 0 0 0"}},
      {"99 ms is a repeat, 100 ms is not",
       {{1, 28, 0, 1000}, {1, 28, 0, 99}, {1, 28, 0, 100}, {1, 28, 0, 100}},
       {"msg_key_stop 0 0 0", "msg_key_stop 0 0 0", "msg_key_stop 0 0 0"}},
      {"two keys within 99 ms are two presses",
       {{1, 22, 0, 1000}, {1, 21, 0, 10}},
       {"msg_key_menu 0 0 0", "msg_key_search 0 0 0"}},
      {"a different argument is a different record",
       {{7, 38, 1, 1000}, {7, 38, 2, 10}},
       {"msg_key_remocon_id 1 2 0", "msg_key_remocon_id 2 2 0"}},
      {"a held key ends: the next press starts again",
       {{1, 28, 0, 1000}, {1, 28, 0, 50}, {1, 28, 0, 50}, {1, 28, 0, 500}, {1, 28, 0, 50}},
       {"msg_key_stop 0 0 0", "msg_key_stop 0 0 1", "msg_key_stop 0 0 0"}},
      {"an unknown code is dropped but still is the last record",
       {{1, 28, 0, 1000}, {1, 24, 0, 20}, {1, 28, 0, 20}},
       {"msg_key_stop 0 0 0", "msg_key_stop 0 0 0"}},
      {"a record of another type is skipped and not remembered",
       {{1, 28, 0, 1000}, {5, 28, 0, 20}, {1, 28, 0, 20}, {1, 28, 0, 20}},
       {"msg_key_stop 0 0 0", "msg_key_stop 0 0 1"},
       // there it is a panel key and the last record
       {"msg_key_stop 0 0 0", "msg_key_stop 0 0 0", "msg_key_stop 0 0 0"}},
      {"remote and shuttle records",
       {{7, 22, 0, 1000}, {1, 53, 0, 200}, {1, 192, 0, 200}, {7, 254, 0x31, 200}},
       {"msg_key_menu 0 2 0", "msg_shuttle_clockwize 6 0 0", "msg_shuttle_counterclockwize 0 0 0",
        "msg_micom_version 49 2 0"}},
  };
  // Each row runs under both builds. The build the binary was linked for is restored afterwards,
  // so later tests are not left on the earlier build.
  for (const dvr_build_kind build : {dvr_build_kind::current, dvr_build_kind::earlier}) {
    dvr_build_set_for_test(build);
    for (const row& r : rows) {
      SCOPED_TRACE(std::string(r.name) + (build == dvr_build_kind::earlier ? " (earlier build)" : ""));
      // Only rows with their own earlier-build expectation use it. All other rows expect the same
      // result under both builds.
      const bool own = build == dvr_build_kind::earlier && !r.expect_earlier.empty();
      EXPECT_EQ(read_all(r.script), own ? r.expect_earlier : r.expect);
    }
  }
  dvr_build_set_for_test(dvr_build_linked());
}

// The earlier build does not look at the type byte: records of any type
// are mapped as panel keys, and nothing is reported.
TEST_F(Keys, EarlierBuildMapsRecordsOfEveryType) {
  // Under the earlier build, types 5, 0 and 0xff all map as panel keys. The third record differs
  // in code, so it is a press despite the 500 ms gap.
  dvr_build_set_for_test(dvr_build_kind::earlier);
  testing::internal::CaptureStdout();
  EXPECT_EQ(read_all({{5, 22, 0, 10}, {0, 22, 0, 10}, {0xff, 28, 0, 500}}),
            (std::vector<std::string>{"msg_key_menu 0 0 0", "msg_key_menu 0 0 0", "msg_key_stop 0 0 0"}));
  const std::string out = testing::internal::GetCapturedStdout();
  // The linked build is restored before the output is checked, so a failing check cannot leave the
  // earlier build set.
  dvr_build_set_for_test(dvr_build_linked());
  EXPECT_EQ(test_count(out, "Wrong Key input"), 0) << out;
}

TEST_F(Keys, WrongTypeIsReportedAndAFailedReadReturns) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // On the current build, types 5 and 0 produce no message. Each prints its type in hex to stdout.
  EXPECT_EQ(read_all({{5, 22, 0, 10}, {0, 22, 0, 10}}), std::vector<std::string>{});
  // The used-up script is a failing read: reported once, however often tried.
  dvr_message m{};
  // After the script runs out, each read returns -1, but the device complaint on stderr appears
  // only once.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(get_key_data(&m), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Wrong Key input : 0x5\nWrong Key input : 0x0\n");
  EXPECT_EQ(test_count(err, "/dev/micom"), 1) << err;
}

// Without a device the key handle cannot be opened: reported once, and the
// read tries the open again.
TEST(KeysNoDevice, OpenFailureIsReportedOnce) {
  // The sandbox has no micom device registered, so opening fails. Each get_key_data retries the
  // open and fails again without a second report.
  test_sandbox sb;
  testing::internal::CaptureStderr();
  EXPECT_EQ(key_dev_open(), -1);
  dvr_message m{};
  EXPECT_EQ(get_key_data(&m), -1);
  EXPECT_EQ(get_key_data(&m), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(test_count(err, "cannot open /dev/micom"), 1) << err;
  // Once a simulated device is installed, the next read opens it and maps the pushed type 1, code
  // 22 record to msg_key_menu.
  auto micom = sim_micom_install();
  ASSERT_EQ(micom->push_key(1, 22, 0), 0);
  EXPECT_EQ(get_key_data(&m), 1);
  EXPECT_EQ(m.id, uintptr_t(msg_key_menu));
  key_dev_close();
}

// sim_commdev reads its strap from the sandbox's display.desc and logs each state change it is
// told about.
class Commdev : public ::testing::Test {
 protected:
  void SetUp() override {
    sb_.fake_clock();
    dev_ = sim_commdev_install(sb_.host("/sim/display.desc"));
  }
  std::vector<std::string> changes() {
    std::vector<std::string> out;
    for (const auto& e : dev_->take_log()) out.push_back(e.name + " " + std::to_string(e.value));
    return out;
  }
  test_sandbox sb_;
  std::shared_ptr<sim_commdev> dev_;
};

// A repeated buzzer_on still returns 0 but adds no log entry, so only one "beeper 1" appears.
// skbd_last_state(11) follows the record indicator. The open count stays 0 through all these
// calls.
TEST_F(Commdev, BeeperAndIndicatorsAreRequestsOnTheirOwnHandles) {
  EXPECT_EQ(buzzer_on(), 0);
  EXPECT_EQ(buzzer_on(), 0);  // no change
  EXPECT_EQ(buzzer_off(), 0);
  rec_indicator(1);
  EXPECT_EQ(skbd_last_state(11), 1);
  backup_indicator(1);
  rec_indicator(0);
  EXPECT_EQ(skbd_last_state(11), 0);
  backup_indicator(0);
  EXPECT_EQ(changes(), (std::vector<std::string>{"beeper 1", "beeper 0", "rec_indicator 1", "second_indicator 1",
                                                 "rec_indicator 0", "second_indicator 0"}));
  EXPECT_EQ(dev_->open_count(), 0);
}

// With opening refused, each buzzer call prints the open error yet returns 0. The record indicator
// is still passed to the keyboard state, and nothing reaches the device log.
TEST_F(Commdev, BeeperWithoutTheDeviceIsReported) {
  dev_->set_fail_open(true);
  testing::internal::CaptureStdout();
  EXPECT_EQ(buzzer_on(), 0);
  EXPECT_EQ(buzzer_off(), 0);
  rec_indicator(1);  // not reported, still told to the keyboard
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "ERROR : open buzzer\nERROR : open buzzer\n");
  EXPECT_EQ(skbd_last_state(11), 1);
  rec_indicator(0);
  EXPECT_TRUE(changes().empty());
}

// Each row gives display.desc contents, or none, and the expected standard. "standard = PAL" with
// spaces and capitals still selects PAL. A mode line alone leaves NTSC.
TEST_F(Commdev, StrapGivesTheVideoStandard) {
  struct row {
    const char* desc;  // null: no file
    int expect;        // 0 NTSC, 1 PAL
    const char* printed;
  };
  const row rows[] = {
      {nullptr, 0, "IS_NTSC = 1\n"},
      {"mode=720x480\n", 0, "IS_NTSC = 1\n"},
      {"mode=720x576\nstandard=pal\n", 1, "IS_NTSC = 0\n"},
      {"standard = PAL\n", 1, "IS_NTSC = 0\n"},
      {"standard=ntsc\n", 0, "IS_NTSC = 1\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.desc ? r.desc : "(none)");
    ::unlink(sb_.host("/sim/display.desc").c_str());
    if (r.desc) test_sandbox::write_file(sb_.host("/sim/display.desc"), r.desc);
    testing::internal::CaptureStdout();
    EXPECT_EQ(get_video_std_strap(), r.expect);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), r.printed);
  }
  // Without the device: NTSC, nothing printed.
  test_sandbox::write_file(sb_.host("/sim/display.desc"), "standard=pal\n");
  // Even with a PAL description present, a device that cannot be opened gives 0 and prints
  // nothing.
  dev_->set_fail_open(true);
  testing::internal::CaptureStdout();
  EXPECT_EQ(get_video_std_strap(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(dev_->open_count(), 0);
}

// A device that takes the open but refuses the strap request: NTSC, as when
// it is missing (the word is never left unread).
TEST_F(Commdev, StrapRequestRefusedCountsAsNtsc) {
  // A device type that overrides nothing is registered over /dev/commdev, so the open succeeds but
  // the strap request is not served.
  class refusing : public plat_device {};
  plat_dev_register("/dev/commdev", std::make_shared<refusing>());
  test_sandbox::write_file(sb_.host("/sim/display.desc"), "standard=pal\n");
  EXPECT_EQ(get_video_std_strap(), 0);
}

// With the report period set to 0, the log is expected to hold only the six frames of three
// blinks. Each frame is 26 bytes, starts with 0x20, and alternates on (1) and off (0).
TEST_F(Commdev, AlarmIndicatorBlinksThroughTheMicrocontroller) {
  auto micom = sim_micom_install();
  micom->set_report_period_ms(0);
  micom_alarm_indicator_blink(3);
  const auto log = micom->log();
  ASSERT_EQ(log.size(), 6u);
  for (size_t i = 0; i < log.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(log[i].bytes.size(), 26u);
    EXPECT_EQ(log[i].bytes[0], 0x20);
    EXPECT_EQ(log[i].bytes[1], i % 2 == 0 ? 1 : 0);
    // Each frame's 100 ms pause, then the blink's 300 ms.
    if (i) {
      // Consecutive frames are 400000 us apart on the fake clock: 100 ms for the frame plus 300 ms
      // for the blink.
      EXPECT_EQ(log[i].mono_us - log[i - 1].mono_us, 400000u);
    }
  }
}

// Playback audio: chip 0's audio decoder and channel, and the
// microcontroller's audio switch, as the simulated board's output log shows.
class Audio : public hal_codec_test {
 protected:
  // The commdev is installed and made to follow the micom and chip 0 before boot(), so later audio
  // changes show up in its log.
  void SetUp() override {
    hal_codec_test::SetUp();
    commdev_ = sim_commdev_install(sb_.host("/sim/display.desc"));
    sim_commdev_follow(commdev_, micom_, chip_);
    boot();
  }
  // The command listener on chip_ is cleared before the base fixture tears down.
  void TearDown() override {
    chip_->set_command_listener(nullptr);
    hal_codec_test::TearDown();
  }
  std::vector<std::string> changes() {
    std::vector<std::string> out;
    for (const auto& e : commdev_->take_log()) out.push_back(e.name + " " + std::to_string(e.value));
    return out;
  }
  std::shared_ptr<sim_commdev> commdev_;
};

// audio_pb_channel(3) produces the audio decoder start (9005 0002) and the audio channel word d00f
// with 3. The micom's last frame is 0x28 with 1, and the commdev logs decoder, playback and
// channel as on.
TEST_F(Audio, PlaybackAudioOnChannelAndMute) {
  EXPECT_EQ(audio_is_on(), 0);
  EXPECT_EQ(audio_pb(), 0);
  EXPECT_EQ(audio_pb_channel(3), 0);
  EXPECT_EQ(audio_is_on(), 1);
  EXPECT_EQ(command_lines(), "9005 0002\nd00f 0003\n");
  EXPECT_EQ(micom_->frames().back()[0], 0x28);
  EXPECT_EQ(micom_->frames().back()[1], 1);
  EXPECT_EQ(changes(), (std::vector<std::string>{"audio_decoder 1", "audio_pb 1", "audio_channel 3"}));

  // Muting outside playback only clears the flag.
  chip_->clear_logs();
  testing::internal::CaptureStdout();
  EXPECT_EQ(audio_mute(0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(audio_is_on(), 0);
  EXPECT_EQ(command_lines(), "");
  EXPECT_TRUE(changes().empty());

  // Playback is started again, so mute(1) prints its message, sends 9007 0002 to stop the audio
  // decoder, and logs decoder and playback as off.
  audio_pb();
  testing::internal::CaptureStdout();
  EXPECT_EQ(audio_mute(1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "audio mute\n");
  EXPECT_EQ(audio_is_on(), 0);
  EXPECT_EQ(command_lines(), "9005 0002\n9007 0002\n");
  EXPECT_EQ(changes(), (std::vector<std::string>{"audio_decoder 0", "audio_pb 0"}));
}

}  // namespace
