/*
 * Checks the runtime status block behind getstat_ptr. It covers the start values set by
 * sysstat_load_start_values, the alarm indicator and keyboard state that follow the event state
 * once hooks are installed, bounds checks in the per-channel setters, and reads made without a
 * lock while another thread writes. The block is shared by all tests, so each test sets what it
 * later reads.
 */
#include "main_sysstat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "hal_skbd.h"
#include "hal_skbd_testing.h"
#include "main_hooks.h"
#include "test_micom.h"

namespace {
TEST(Sysstat, StartValues) {
  sysstat* st = getstat_ptr();
  // These fields are first set to values other than their start values so the load must overwrite
  // them. The model name is set here and must come through the load unchanged.
  st->zoom_x = 99;
  st->fan_ok = 0;
  st->mux_mode = 0;
  std::snprintf(st->model_name, sizeof st->model_name, "%s", "ZRK-7380");
  sysstat_load_start_values();
  struct row {
    const char* field;
    int value, expect;
  };
  const row rows[] = {
      {"op_mode", getstat_op_mode(), 0},
      {"mux_mode", getstat_mux_mode(), 3},
      {"popup_busy", getstat_popup_busy(), 0},
      {"audio_single", getstat_audio_single(), -1},
      {"audio_split", getstat_audio_split(), -1},
      {"event_audio", getstat_event_audio(), 1},
      {"zoom", getstat_zoom(), 0},
      {"zoom_box", getstat_zoom_box(), 0},
      {"zoom_x", getstat_zoom_x(), 10},
      {"zoom_y", getstat_zoom_y(), 5},
      {"freeze", getstat_freeze(), 0},
      {"pb_on", getstat_pb_on(), 0},
      {"pb_live_ch", getstat_pb_live_ch(), 0},
      {"event_state", getstat_event_state(), 0},
      {"diag_mode", getstat_diag_mode(), 0},
      {"fan_ok", getstat_fan_ok(), 1},
      {"ptz_active", st->ptz_active, 0},
      {"seq_audio", getstat_seq_audio(), 1},
      {"cd_busy", st->cd_busy, 0},
      {"oem_variant", getstat_oem_variant(), 0},
      {"init_done", getstat_init_done(), 0},
      {"time_offset", st->time_offset, 0},
  };
  for (const row& r : rows) EXPECT_EQ(r.value, r.expect) << r.field;
  // Each playback live table starts as the identity order 0 to n-1.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(getstat_pb_live5_ptr()[i], i);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(getstat_pb_live8_ptr()[i], i);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(getstat_pb_live12_ptr()[i], i);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(getstat_pb_live15_ptr()[i], i);
  EXPECT_EQ(getstat_pb_live15_ptr()[15], 0);       // the spare word
  EXPECT_STREQ(getstat_model_name(), "ZRK-7380");  // set by the configuration loader, not here
}

using SysstatMicom = micom_test;

// The alarm indicator is the microcontroller's frame 0x20 {on}.
TEST_F(SysstatMicom, EventStateDrivesAlarmIndicatorAndKeyboard) {
  // Hooks are installed first, as at start-up, so the event-state setter's effects reach the
  // microcontroller frames and keyboard state checked below.
  main_install_hooks();  // as at start-up
  setstat_event_state(1);
  EXPECT_EQ(getstat_event_state(), 1);
  EXPECT_EQ(skbd_last_state(46), 1);
  setstat_event_state(0);
  EXPECT_EQ(getstat_event_state(), 0);
  EXPECT_EQ(skbd_last_state(46), 0);
  // Exactly one frame per change, in order: first on, then off.
  const auto frames = micom_->frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], bytes({{0, 0x20}, {1, 1}}));
  EXPECT_EQ(frames[1], bytes({{0, 0x20}, {1, 0}}));
}

TEST(Sysstat, ChannelIndexesOutsideTheTableAreIgnored) {
  // Each channel gets the distinct value ch+1, so a stray write from index -1, STAT_CHANNELS or
  // 1<<20 would show here or in the neighbouring table.
  for (int ch = 0; ch < STAT_CHANNELS; ++ch) setstat_sched_mode(ch, ch + 1);
  setstat_sched_mode(-1, 77);
  setstat_sched_mode(STAT_CHANNELS, 77);
  setstat_sched_mode(1 << 20, 77);
  for (int ch = 0; ch < STAT_CHANNELS; ++ch) EXPECT_EQ(getstat_sched_mode_ptr()[ch], ch + 1);
  EXPECT_EQ(getstat_rec_state_shown_ptr()[0], 0);  // the neighbours are untouched
}

// Words are written by one thread and read by others without a lock.
TEST(Sysstat, ConcurrentAccessIsRaceFree) {
  // The writer keeps op mode within 0 to 7, rec states non-negative and the vloss mask within 16
  // bits. Any out-of-range value read in the loop below would therefore point to a torn read.
  std::thread writer([] {
    for (int i = 0; i < 20000; ++i) {
      setstat_op_mode(i & 7);
      getstat_rec_state_ptr()[i & 15] = i;
      setstat_vloss_mask(i & 0xFFFF);
    }
  });
  int seen = 0;
  for (int i = 0; i < 20000; ++i) {
    const int mode = getstat_op_mode();
    ASSERT_GE(mode, 0);
    ASSERT_LE(mode, 7);
    seen += getstat_rec_state_ptr()[i & 15] >= 0;
    ASSERT_LE(getstat_vloss_mask(), 0xFFFF);
  }
  writer.join();
  EXPECT_EQ(seen, 20000);
}
}  // namespace
