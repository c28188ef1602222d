// Shared set-up of the player task tests: a sandbox without disks on a fake
// clock, the codec driver over the simulated chip (encoder held, decoder
// unpaced), the simulated microcontroller, the factory settings, a control
// spy in place of the player's control, empty storage tables, and the
// reader, black-screen and player tasks stopped until a test starts them.
// Tear-down stops the tasks first and leaves nothing running for the next
// test of the program.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "hal_codec_at2041_api.h"
#include "hal_codec_at2041_api_testing.h"
#include "hal_codec_at2041_dec_testing.h"
#include "hal_codec_at2041_vft.h"
#include "kshim.h"
#include "main_sysconf.h"
#include "main_sysconf_default.h"
#include "main_sysstat.h"
#include "mid_fman_eve_list.h"
#include "mid_fman_eve_list_testing.h"
#include "mid_fman_hdd.h"
#include "mid_fman_hdd_testing.h"
#include "mid_storage_main_testing.h"
#include "play_api.h"
#include "play_black_screen_testing.h"
#include "play_data_read_testing.h"
#include "play_stream_testing.h"
#include "sim_at2041.h"
#include "sim_codec.h"
#include "sim_micom.h"
#include "sim_storage_cmds.h"
#include "test_control_spy.h"
#include "test_play_frames.h"
#include "test_sandbox.h"
#include "test_wait.h"

class play_task_fixture : public ::testing::Test {
 public:
  static constexpr uint32_t kT0 = 1'700'002'800;  // an hour start; the fake clock starts 3000 s on

 protected:
  play_task_fixture() : sb_(false) {}

  void SetUp() override {
    sb_.fake_clock(kT0 + 3000);
    kshim_reset();
    ASSERT_EQ(sim_codec_install(), 0);
    chip_ = sim_codec_chip(0);
    s_chip = chip_;
    chip_->set_speed(0);
    chip_->set_hold(true);
    chip_->set_decoder_pace(0);
    micom_ = sim_micom_install();
    micom_->set_report_period_ms(0);
    before_codec_init();
    load_default_sysconf(getconf_ptr());
    setstat_pb_on(0);
    setstat_live_mux_mode(1);
    at2041_init(0);
    ASSERT_TRUE(chip_->booted());
    dec_reset_trick_word();
    vft_init();
    test_spy_install("player");
    sim_storage_install_commands(sb_.runner());
    storage_table_reset();
    hddman_reset();
    evelist_reset();
    drm_test_stop();
    play_test_stop(nullptr);
    bs_q_ = q_create(PLAY_BS_QUEUE);
    ASSERT_NE(bs_q_, nullptr);
  }

  void TearDown() override {
    play_test_stop(free_decoder);
    black_screen_test_stop(bs_q_);
    drm_test_stop();
    q_destroy(bs_q_);
    after_tasks_stopped();
    evelist_reset();
    hddman_reset();
    storage_table_reset();
    test_spy_remove();
    at2041_close();
    micom_.reset();
    s_chip.reset();
    chip_.reset();
    sim_codec_remove();
    kshim_reset();
  }

  // Hooks of the test programs: outputs that follow the chip and the
  // microcontroller from their start, and what to put back once the tasks
  // no longer run.
  virtual void before_codec_init() {}
  virtual void after_tasks_stopped() {}

  // The reader, the black-screen task and the player task.
  void start_tasks() {
    ASSERT_EQ(drm_test_start(fq_.queue()), 0);
    black_screen_start(bs_q_);
    ASSERT_EQ(play_test_start(fq_.queue(), bs_q_), 0);
  }

  // Puts a command in the slot as the interface does and waits until the
  // task has run it.
  static void command(uint32_t code, int32_t speed = 1, int32_t arg = -1) {
    ASSERT_EQ(wait_cmdq(1, "test"), 0);
    player_cmd* c = get_player_cmd_slot();
    c->code = code;
    c->arg = arg;
    c->speed = speed;
    notify_player_cmd();
    ASSERT_TRUE(test_eventually([] { return !is_cmd_pending(); }));
  }

  // Lets a decoder write that waits go on while the task is ended.
  static void free_decoder() {
    if (s_chip) s_chip->decoder_request();
  }

  test_sandbox sb_;
  std::shared_ptr<sim_at2041> chip_;
  std::shared_ptr<sim_micom> micom_;
  test_frame_queue fq_;
  msg_queue* bs_q_ = nullptr;

 private:
  inline static std::shared_ptr<sim_at2041> s_chip;
};
