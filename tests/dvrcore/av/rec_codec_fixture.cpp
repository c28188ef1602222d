/*
 * Builds and tears down the recorder environment for the settings tests: a fake-clock sandbox, the
 * simulated codec chip held at speed 0, the microcontroller without periodic reports, and commdev,
 * with default settings narrowed to four cameras. The controller gets a one-control table whose
 * handler copies each dispatched message into a static vector, which drain empties and returns.
 * step clears the chip logs before reconfiguring, so its text holds only that step's commands.
 */
#include "rec_codec_fixture.h"

#include <cstdio>

#include "hal_codec_at2041_api.h"
#include "hal_codec_at2041_api_testing.h"
#include "hal_codec_at2041_enc.h"
#include "hal_skbd_testing.h"
#include "kshim.h"
#include "main_controller_testing.h"
#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysconf_default.h"
#include "main_sysstat.h"
#include "rec_avwriter_testing.h"
#include "rec_encoder.h"
#include "rec_encoder_testing.h"
#include "rec_main_testing.h"
#include "rec_mode_testing.h"
#include "rec_sched.h"
#include "rec_sched_testing.h"
#include "sim_codec.h"

// A function-local static, so the kept messages outlive each test; SetUp clears it and drain swaps
// it out.
std::vector<dvr_message>& rec_test_seen() {
  static std::vector<dvr_message> seen;
  return seen;
}

namespace {
// Returns 0 for every message, after copying it.
int seen_handler(dvr_message* m) {
  rec_test_seen().push_back(*m);
  return 0;
}
}  // namespace

const control_desc* rec_test_seen_control() {
  static const control_desc c = {"seen", 0, nullptr, seen_handler};
  return &c;
}

namespace {

// The nullptr ends the table.
const control_getter kTableRecCodec[] = {rec_test_seen_control, nullptr};

// Cameras 1-4 have video (camera 1 also audio), record at rate index 4 with
// quality 1 and record events at index 2 with quality 0; CIF.
void four_cameras(sysconf_record* c) {
  for (int ch = 0; ch < CONF_CAMS; ++ch) {
    c->m_camera.m_camera_config.cams[ch].video = ch < 4;
    c->m_camera.m_camera_config.cams[ch].audio = ch == 0;
    c->m_record.m_record_mode.cams[ch] = {1, 1, 4};
    c->m_event.m_event_record.cams[ch] = {0, 2, 0, 0};
  }
  c->m_record.m_record_video.rec_size = AT2041_CIF;
}

}  // namespace

void rec_codec_test::SetUp() {
  sb_.fake_clock();
  kshim_reset();
  ASSERT_EQ(sim_codec_install(), 0);
  chip_ = sim_codec_chip(0);
  chip_->set_speed(0);
  chip_->set_hold(true);
  micom_ = sim_micom_install();
  micom_->set_report_period_ms(0);
  sim_codec_follow_micom(micom_);
  commdev_ = sim_commdev_install(sb_.root() + "/sim/display.desc");
  load_default_sysconf(getconf_ptr());
  four_cameras(getconf_ptr());
  setstat_vloss_mask(0);
  setstat_hdd_full(0);
  // Each channel's record-state word starts at 0, so state tests compare against a known start.
  for (int ch = 0; ch < STAT_CHANNELS; ++ch) getstat_rec_state_ptr()[ch].store(0);
  at2041_init(0);
  ASSERT_TRUE(chip_->booted());
  controller_reset();
  controller_set_control_table(kTableRecCodec);
  ASSERT_EQ(controller_init(), 0);
  rec_test_seen().clear();
  rec_encoder_test_reset();
  rec_mode_test_reset();
  rec_sched_test_reset();
  rec_set_config_seq(1);  // as after a normal start-up
  skbd_reset();
  set_rec_fps_budget();
  // Cleared last, so commands sent during set-up do not reach the first step's log.
  chip_->clear_logs();
}

void rec_codec_test::TearDown() {
  writer_set_sink(nullptr);
  recorder_test_set_net_send_on(0);
  rec_encoder_test_reset();
  rec_mode_test_reset();
  rec_sched_test_reset();
  dvr_message left;
  while (msg_take(&left, 0) == 0)
    if (left.id == msg_tmr_sched_rec_start) sched_window_free(left.p1);
  controller_reset();
  controller_set_control_table(nullptr);
  at2041_close();
  micom_->set_frame_listener(nullptr);
  micom_.reset();
  commdev_.reset();
  chip_.reset();
  sim_codec_remove();
  kshim_reset();
}

std::string rec_codec_test::step(const char* name, const uint32_t* m, int ch) {
  chip_->clear_logs();
  reconfig_encoder(m);
  // snprintf truncates anything past 160 bytes.
  char tail[160];
  std::snprintf(tail, sizeof tail, "seq %d enc_on %d mask 0x%04x ch%d fps %.3f bit_rate %u\n", rec_config_seq(),
                rec_enc_on(), get_enc_on_mask(), ch + 1, get_rec_fps(ch), get_rec_bit_rate(ch));
  return std::string("== ") + name + "\n" + sim_codec_command_lines(chip_->commands()) + tail;
}

std::vector<dvr_message> rec_codec_test::drain() {
  // Dispatches while the call returns 0, stopping at the first nonzero result.
  while (controller_dispatch_one(0) == 0) {
  }
  std::vector<dvr_message> out;
  // The swap leaves the kept list empty, so the next call returns only newer messages.
  out.swap(rec_test_seen());
  return out;
}
