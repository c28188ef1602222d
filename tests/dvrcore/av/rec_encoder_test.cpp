// Encoder settings and record state, driven directly on the test thread
// against the codec driver over the simulated chip: the commands each
// reconfiguration sends (golden logs), the configuration sequence, the
// saved settings the network reads, and the record-state words with the
// record indicator.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "golden.h"
#include "hal_codec_at2041_api.h"
#include "hal_codec_at2041_enc.h"
#include "hal_mux_micom_api.h"
#include "hal_skbd_testing.h"
#include "kshim.h"
#include "main_controller.h"
#include "main_sysconf.h"
#include "main_sysconf_default.h"
#include "main_sysstat.h"
#include "rec_codec_fixture.h"
#include "rec_encoder.h"
#include "rec_encoder_testing.h"
#include "rec_main_testing.h"
#include "rec_mode_testing.h"
#include "sim_codec.h"

namespace {

constexpr const char* kGoldenDir = "tests/dvrcore/av/golden";
constexpr int kSkbdItemRecord = 11;

using rec_encoder_test = rec_codec_test;

}  // namespace

// Start, an alarm's event rate in place and back, an audio switch, a record
// size change (restart without a sequence step) and the stop.
TEST_F(rec_encoder_test, ChangesGoInPlaceAndOnlyTheRecordSizeRestarts) {
  std::string log;
  uint32_t m[REC_MODES] = {0, 0, 0x000F, 0, 0, 0};
  log += step("schedule on cameras 1-4: start", m, 1);
  EXPECT_TRUE(chip_->encoding());
  EXPECT_EQ(rec_config_seq(), 2);
  EXPECT_EQ(rec_format_bits(0), 4 | 2) << "camera 1 records its audio";
  EXPECT_EQ(rec_format_bits(1), 0);

  m[CUR_REC_ALARM] = 0x0002;
  log += step("alarm on camera 2: event rate and quality in place", m, 1);
  EXPECT_EQ(rec_config_seq(), 3);
  log += step("the same modes again: nothing sent", m, 1);
  EXPECT_EQ(rec_config_seq(), 3);
  m[CUR_REC_ALARM] = 0;
  log += step("alarm over: back to the record rate", m, 1);
  EXPECT_EQ(rec_config_seq(), 0);

  getconf_ptr()->m_camera.m_camera_config.cams[0].audio = 0;
  log += step("audio of camera 1 off: type change, rates sent again", m, 0);
  EXPECT_EQ(rec_format_bits(0), 0);
  EXPECT_EQ(rec_config_seq(), 1);

  getconf_ptr()->m_record.m_record_video.rec_size = AT2041_FULL_D1;
  log += step("record size full D1: stop, settle, set, start", m, 1);
  EXPECT_EQ(rec_config_seq(), 1) << "a restart does not advance the sequence";
  EXPECT_EQ(rec_resol(), AT2041_FULL_D1);
  EXPECT_TRUE(chip_->encoding());

  m[CUR_REC_TIMER] = 0;
  log += step("nothing to encode: stop", m, 1);
  EXPECT_FALSE(chip_->encoding());
  const enc_settings zero{};
  const enc_settings saved = get_rec_enc_settings();
  EXPECT_EQ(0, std::memcmp(&saved, &zero, sizeof zero)) << "saved settings zeroed";
  // Kept as it is: the rate and bit rate of zeroed settings are those of
  // class 0, quality 0, index 0, even for a channel not encoded.
  EXPECT_EQ(get_rec_fps(1), get_fps_from_index(0));
  EXPECT_EQ(get_rec_bit_rate(1), get_bit_rate(0, 0, 0));
  expect_golden_lines(log, kGoldenDir, "rec_encoder_steps.txt");
}

// Channels whose record and event rates are off are encoded for network
// viewers at the budget rate with the record quality.
TEST_F(rec_encoder_test, NetworkViewersGetTheBudgetRateWhereRatesAreOff) {
  for (int ch = 0; ch < 4; ++ch) {
    getconf_ptr()->m_record.m_record_mode.cams[ch] = {1, 2, 6};
    getconf_ptr()->m_event.m_event_record.cams[ch] = {0, 7, 0, 0};
  }
  getconf_ptr()->m_record.m_record_mode.cams[3] = {1, 3, 1};  // camera 4 has a record rate
  setstat_vloss_mask(0x0004);                                 // camera 3 has lost its video
  const uint32_t none[REC_MODES] = {};
  std::string log;
  recorder_test_set_net_send_on(1);
  chip_->clear_logs();
  reconfig_for_network();
  const int budget = get_active_fps_index(AT2041_CIF);
  char line[64];
  std::snprintf(line, sizeof line, "budget index %d\n", budget);
  log += std::string("== network viewer, no mode\n") + line + sim_codec_command_lines(chip_->commands());
  EXPECT_EQ(get_enc_on_mask(), 0x000Bu) << "video on, without video loss";
  const enc_settings s = get_rec_enc_settings();
  EXPECT_EQ(s.ch[0].fps_index, budget);
  EXPECT_EQ(s.ch[0].quality, 2);
  EXPECT_EQ(s.ch[3].fps_index, 1);
  EXPECT_EQ(s.ch[3].quality, 3);
  EXPECT_EQ(s.ch[2].type, ENC_TYPE_OFF);
  EXPECT_EQ(get_rec_ch(), 0u) << "nothing recorded";
  recorder_test_set_net_send_on(0);
  log += step("last viewer gone: stop", none, 0);
  EXPECT_FALSE(chip_->encoding());
  expect_golden_lines(log, kGoldenDir, "rec_encoder_network.txt");
}

TEST_F(rec_encoder_test, RecordStateWordsFollowTheHighestModeAndPostOnlyChanges) {
  struct row {
    const char* name;
    uint32_t modes[REC_MODES];
    int vloss;
    int resol;  // -1: none yet, the record size setting counts
    int32_t state[4];
    bool posted;
    int indicator;
  };
  const row rows[] = {
      {"alarm and schedule, key, video loss",
       {0, 0x0004, 0x0003, 0x0001, 0, 0x0002},
       0x0002,
       2,
       {0x0203, 0, 0x0201, 0},
       true,
       1},
      {"unchanged", {0, 0x0004, 0x0003, 0x0001, 0, 0x0002}, 0x0002, 2, {0x0203, 0, 0x0201, 0}, false, 1},
      {"motion above alarm, video back",
       {0, 0x0004, 0x0003, 0x0001, 0x0001, 0x0002},
       0,
       2,
       {0x0204, 0x0205, 0x0201, 0},
       true,
       1},
      {"resolution not known yet: the setting", {0, 0, 0x0008, 0, 0, 0}, 0, -1, {0, 0, 0, 0x0202}, true, 1},
      {"every recording channel without video", {0, 0, 0x0008, 0, 0, 0}, 0x0008, 0, {0, 0, 0, 0}, true, 0},
      {"nothing", {}, 0, 0, {0, 0, 0, 0}, false, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    setstat_vloss_mask(r.vloss);
    rec_set_resol(r.resol);
    skbd_reset();
    rec_state_update(r.modes);
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(getstat_rec_state_ptr()[ch].load(), r.state[ch]) << "channel " << ch;
    int posted = 0;
    for (const dvr_message& msg : drain()) posted += msg.id == msg_change_rec_info;
    EXPECT_EQ(posted, r.posted ? 1 : 0);
    EXPECT_EQ(commdev_->state(SIM_COMMDEV_REC_LED), r.indicator);
    EXPECT_EQ(skbd_last_state(kSkbdItemRecord), r.indicator) << "the keyboard is told every time";
  }
}
