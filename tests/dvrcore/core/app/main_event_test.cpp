// Event monitoring: what motion, alarm inputs, video loss, the ALARM key and
// the end of the event time do to the status record, the screen (recorded
// drawing calls), the microcontroller (alarm outputs, event layout, alarm
// indicator) and the beeper, with the end times run by the timer service on
// the fake clock.
#include <cstring>
#include <string>
#include <vector>

#include "hal_skbd.h"
#include "live_fixture.h"
#include "main_event.h"
#include "main_event_testing.h"
#include "main_sched.h"
#include "main_sched_testing.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "mid_osg_live.h"

namespace {

using S = std::vector<std::string>;

class event_monitoring : public live_test {
 protected:
  void SetUp() override {
    live_test::SetUp();
    fakes().real_events = true;
    // Every camera shown, no outputs, event screen 5 s; sixteen tiles.
    for (int c = 0; c < 16; ++c) {
      getconf_camera_ptr()->m_camera_config.cams[c].video = 1;
      auto& m = getconf_event_ptr()->m_event_motion.cams[c];
      m.alarm_out = 0;
      m.beep_out = 0;
      auto& v = getconf_event_ptr()->m_event_videoloss.cams[c];
      v.state = 1;
      v.alarm_out = 0;
      v.beep_out = 0;
      auto& a = getconf_event_ptr()->m_event_alarm.sensor[c];
      a.cams = 0;
      a.alarm_out = 0;
      a.beep_out = 0;
    }
    getconf_monitoring_ptr()->eve_dur = 2;
    getconf_monitoring_ptr()->multi_channel = 0;
    st()->mux_mode = DISPLAY_16;
    st()->fan_ok = 1;
    forget();
  }
  sysstat* st() { return getstat_ptr(); }

  // Lets the fake clock run `ms` and the timer service look at its slots;
  // the messages its callbacks posted are then taken.
  void run_ms(unsigned ms) {
    clock_->advance_ms(ms);
    sched_svc_tick();
    drain();
  }
  static std::string frame(int code, int b1 = 0, int b2 = 0, int b3 = 0) {
    char b[16];
    std::snprintf(b, sizeof b, "%02x %02x %02x %02x", code, b1, b2, b3);
    return b;
  }
  // Only the frames of one command code.
  std::vector<std::string> frames_of(int code) {
    std::vector<std::string> out;
    char prefix[4];
    std::snprintf(prefix, sizeof prefix, "%02x ", code);
    for (const std::string& f : frames())
      if (f.rfind(prefix, 0) == 0) out.push_back(f);
    return out;
  }
  // The ALARM key and the end message it posts.
  void alarm_key() {
    press(msg_key_alarm);
    drain();
  }
  // A tile drawn whole (cursor kept, not cleared) or updated.
  static std::string tile(int mode, int t, int ch, int flags) {
    return call("draw_live_tile", {mode, t, ch, 0, 0, flags});
  }
};

// ---- the event screen --------------------------------------------------------------

TEST_F(event_monitoring, MotionShowsTheCameraFullScreenForTheEventTimeThenTheLayoutReturns) {
  press(msg_evt_motion_detect, 1u << 3);
  EXPECT_EQ(getstat_event_state(), 1);
  EXPECT_EQ(getstat_motion_mask(), 1 << 3);
  EXPECT_EQ(getstat_event_screen(), 1);
  EXPECT_EQ(getstat_event_ch_mask(), 1 << 3);
  EXPECT_EQ(getstat_event_audio_ch(), 3);
  EXPECT_EQ(calls(), S({call("osg_clear_screen"), call("update_live_clock", {1}), tile(DISPLAY_SINGLE, 0, 3, 2),
                        call("draw_split_borders", {1, DISPLAY_SINGLE})}));
  // The alarm indicator, then the multiplexer shows the event camera.
  const S f = frames();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0], frame(0x20, 1));
  EXPECT_EQ(f[1].substr(0, 2), "21");
  EXPECT_EQ(outputs(), S());  // no output or beeper linked

  run_ms(4999);
  EXPECT_EQ(getstat_event_screen(), 1);
  EXPECT_EQ(calls(), S());
  run_ms(1);
  EXPECT_EQ(getstat_event_screen(), 0);
  EXPECT_EQ(getstat_event_ch_mask(), 0);
  EXPECT_EQ(calls(),
            S({call("osg_clear_screen"), call("update_live_clock", {1}), call("draw_live_layout", {DISPLAY_16, 0})}));
  EXPECT_EQ(frames_of(0x21).size(), 1u);  // the multiplexer back on the layout
  // The event state stays until the ALARM key.
  EXPECT_EQ(getstat_event_state(), 1);
}

TEST_F(event_monitoring, ASecondCameraGrowsTheScreenAndRestartsItsTime) {
  press(msg_evt_motion_detect, 1u << 3);
  run_ms(2000);
  calls();
  press(msg_evt_motion_detect, 1u << 7);
  EXPECT_EQ(getstat_event_ch_mask(), (1 << 3) | (1 << 7));
  EXPECT_EQ(getstat_event_audio_ch(), 7);
  EXPECT_EQ(event_monitoring_layout(), DISPLAY_4);
  EXPECT_EQ(calls(), S({call("osg_clear_screen"), call("update_live_clock", {1}), tile(DISPLAY_4, 0, 3, 0),
                        tile(DISPLAY_4, 1, 7, 2), call("draw_split_borders", {1, DISPLAY_4})}));
  // 5 s from the second camera, not from the first.
  run_ms(4999);
  EXPECT_EQ(getstat_event_screen(), 1);
  run_ms(1);
  EXPECT_EQ(getstat_event_screen(), 0);

  // The same camera again while it is shown: only the end time restarts.
  press(msg_evt_motion_detect, 1u << 3);
  calls();
  run_ms(3000);
  press(msg_evt_motion_detect, 1u << 3);
  EXPECT_EQ(calls(), S());
  run_ms(4999);
  EXPECT_EQ(getstat_event_screen(), 1);
  run_ms(1);
  EXPECT_EQ(getstat_event_screen(), 0);
}

TEST_F(event_monitoring, LayoutFollowsTheNumberOfEventCameras) {
  const struct {
    uint32_t cams;
    int layout;
  } rows[] = {{0x0001, DISPLAY_SINGLE}, {0x0011, DISPLAY_4},  {0x000F, DISPLAY_4}, {0x001F, DISPLAY_9},
              {0x01FF, DISPLAY_9},      {0x03FF, DISPLAY_16}, {0xFFFF, DISPLAY_16}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.cams);
    press(msg_evt_motion_detect, r.cams);
    EXPECT_EQ(event_monitoring_layout(), r.layout);
    S tiles;
    for (const std::string& c : calls())
      if (c.rfind("draw_live_tile", 0) == 0) tiles.push_back(c);
    EXPECT_EQ(tiles.size(), static_cast<size_t>(__builtin_popcount(r.cams)));
    alarm_key();
    forget();
  }
}

TEST_F(event_monitoring, ACameraWithoutVideoIsNeverShownButDrivesItsOutputs) {
  getconf_camera_ptr()->m_camera_config.cams[5].video = 0;
  getconf_event_ptr()->m_event_motion.cams[5].alarm_out = 0x11;
  getconf_event_ptr()->m_event_motion.cams[5].beep_out = 1;
  press(msg_evt_motion_detect, 1u << 5);
  EXPECT_EQ(getstat_event_state(), 1);
  EXPECT_EQ(getstat_event_screen(), 0);
  // The motion icon of its tile instead.
  EXPECT_EQ(calls(), S({tile(DISPLAY_16, 5, 5, TILE_UPD_MOTION)}));
  EXPECT_EQ(frames(), S({frame(0x20, 1), frame(0x27, 0, 1)}));
  EXPECT_EQ(outputs(), S({"beeper 1"}));
}

TEST_F(event_monitoring, NoEventScreenInZoomFreezeCursorPopupOrWithoutAnEventTime) {
  const struct {
    const char* what;
    int zoom, zoom_box, freeze, cursor, popup, op_mode, eve_dur;
  } rows[] = {
      {"zoom", 1, 0, 0, 0, 0, OP_MODE_LIVE, 2},          {"zoom box", 0, 1, 0, 0, 0, OP_MODE_LIVE, 2},
      {"freeze", 0, 0, 1, 0, 0, OP_MODE_LIVE, 2},        {"cursor", 0, 0, 0, 1, 0, OP_MODE_LIVE, 2},
      {"popup", 0, 0, 0, 0, 1, OP_MODE_LIVE, 2},         {"PTZ", 0, 0, 0, 0, 0, OP_MODE_PTZ, 2},
      {"no event time", 0, 0, 0, 0, 0, OP_MODE_LIVE, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    st()->zoom = r.zoom;
    st()->zoom_box = r.zoom_box;
    st()->freeze = r.freeze;
    st()->cursor_mode = r.cursor;
    st()->popup_busy = r.popup;
    st()->op_mode = r.op_mode;
    getconf_monitoring_ptr()->eve_dur = r.eve_dur;
    st()->motion_mask = 0;
    st()->alarm_mask = 0;
    getconf_event_ptr()->m_event_alarm.sensor[1].cams = 1u << 9;
    press(msg_evt_motion_detect, 1u << 4);
    press(msg_evt_alarm_in, 1u << 1);
    EXPECT_EQ(getstat_event_screen(), 0);
    EXPECT_EQ(getstat_event_ch_mask(), 0);
    EXPECT_EQ(getstat_alarm_mask(), 1 << 9);
    // Icons are redrawn only where the live tiles are on screen (not with a
    // popup open).
    S want;
    if (!r.popup) want = {tile(DISPLAY_16, 4, 4, TILE_UPD_MOTION), tile(DISPLAY_16, 9, 9, TILE_UPD_ALARM)};
    S got;
    for (const std::string& c : calls())
      if (c.rfind("draw_live_tile", 0) == 0) got.push_back(c);
    EXPECT_EQ(got, want);
    EXPECT_EQ(frames_of(0x21), S());
  }
}

// ---- alarm outputs and the beeper ----------------------------------------------------

// Output 1 and the beeper as their frames and commdev requests say, at a
// moment: "1" on, "0" off, "" unchanged since the last look.
class event_outputs : public event_monitoring {
 protected:
  // An end time runs from the moment its timer starts; the frames sent after
  // it (each with its pause on the board's clock) end the message up to this
  // much later.
  static constexpr unsigned kFrameSlack = 300;
  std::string out1() {
    std::string s;
    for (const std::string& f : frames_of(0x27)) s += f == frame(0x27, 0, 1) ? "1" : f == frame(0x27, 0, 0) ? "0" : "?";
    return s;
  }
  std::string beeper() {
    std::string s;
    for (const std::string& o : outputs()) s += o == "beeper 1" ? "1" : o == "beeper 0" ? "0" : "";
    return s;
  }
  void alarm_input_2(int code) {
    alarm_sensor& a = getconf_event_ptr()->m_event_alarm.sensor[2];
    a.alarm_out = 0x11;  // output 1 and the beeper
    a.beep_out = code;
    press(msg_evt_alarm_in, 1u << 2);
  }
};

TEST_F(event_outputs, AlarmInputDrivesOutputAndBeeperForItsTime) {
  alarm_input_2(1);
  EXPECT_EQ(out1(), "1");
  EXPECT_EQ(beeper(), "1");
  EXPECT_EQ(getstat_alarm_in_mask(), 1 << 2);
  run_ms(3000 - kFrameSlack);
  EXPECT_EQ(out1(), "");
  EXPECT_EQ(beeper(), "");
  run_ms(kFrameSlack);
  EXPECT_EQ(out1(), "0");
  EXPECT_EQ(beeper(), "0");
}

TEST_F(event_outputs, EveryEventRestartsTheOutputsWithItsOwnTime) {
  // Code 1 then code 3 two seconds later: 10 s from the second alarm.
  alarm_input_2(1);
  run_ms(2000);
  alarm_input_2(3);
  out1();
  beeper();
  run_ms(10000 - kFrameSlack);
  EXPECT_EQ(out1(), "");
  EXPECT_EQ(beeper(), "");
  run_ms(kFrameSlack);
  EXPECT_EQ(out1(), "0");
  EXPECT_EQ(beeper(), "0");

  // Code 5 then code 1: off 3 s after the second, the shorter time wins.
  alarm_input_2(5);
  run_ms(2000);
  alarm_input_2(1);
  // Each switched on once: both were on already at the second alarm.
  EXPECT_EQ(out1(), "1");
  EXPECT_EQ(beeper(), "1");
  run_ms(3000 - kFrameSlack);
  EXPECT_EQ(out1(), "");
  run_ms(kFrameSlack);
  EXPECT_EQ(out1(), "0");
  EXPECT_EQ(beeper(), "0");
}

TEST_F(event_outputs, OneEventTakesTheLongestCodeOfItsSources) {
  getconf_event_ptr()->m_event_alarm.sensor[0].alarm_out = 0x01;
  getconf_event_ptr()->m_event_alarm.sensor[0].beep_out = 4;  // 20 s
  getconf_event_ptr()->m_event_alarm.sensor[1].alarm_out = 0x01;
  getconf_event_ptr()->m_event_alarm.sensor[1].beep_out = 2;  // 5 s
  press(msg_evt_alarm_in, 0x3);
  EXPECT_EQ(out1(), "1");
  run_ms(20000 - kFrameSlack);
  EXPECT_EQ(out1(), "");
  run_ms(kFrameSlack);
  EXPECT_EQ(out1(), "0");
}

TEST_F(event_outputs, CodeSixLastsUntilTheAlarmKeyOrALaterTimedEvent) {
  alarm_input_2(6);
  EXPECT_EQ(out1(), "1");
  run_ms(600000);
  EXPECT_EQ(out1(), "");
  EXPECT_EQ(beeper(), "1");
  // A later event with a timed code gives it an end again.
  alarm_input_2(2);
  run_ms(5000);
  EXPECT_EQ(out1(), "0");
  EXPECT_EQ(beeper(), "0");

  alarm_input_2(6);
  run_ms(600000);
  out1();
  beeper();
  alarm_key();
  EXPECT_EQ(out1(), "0");
  EXPECT_EQ(beeper(), "0");
  EXPECT_EQ(getstat_event_state(), 0);
}

TEST_F(event_outputs, TimerSlotsAndTheirEnds) {
  EXPECT_EQ(event_duration_seconds(0), 0);
  EXPECT_EQ(event_duration_seconds(5), 30);
  EXPECT_EQ(event_duration_seconds(6), -1);
  EXPECT_EQ(event_duration_seconds(7), 0);
  EXPECT_EQ(event_timer_end(6), -6);
  EXPECT_EQ(start_oneshot_timer(6, 3), 0);
  sched_client c;
  ASSERT_EQ(sched_svc_get_client(6, &c), 0);
  EXPECT_EQ(c.state, SCHED_STATE_IDLE);  // slot 6 belongs to the watchdog
  ASSERT_EQ(start_oneshot_timer(EVENT_TIMER_SCREEN, 10), 0);
  ASSERT_EQ(sched_svc_get_client(EVENT_TIMER_SCREEN, &c), 0);
  EXPECT_EQ(c.state, SCHED_STATE_RUNNING);
  EXPECT_EQ(c.period.tv_sec, 10);
  ASSERT_EQ(start_oneshot_timer(EVENT_TIMER_SCREEN, -1), 0);
  ASSERT_EQ(sched_svc_get_client(EVENT_TIMER_SCREEN, &c), 0);
  EXPECT_EQ(c.state, SCHED_STATE_IDLE);
}

// ---- the ALARM key and the end message ------------------------------------------------

TEST_F(event_monitoring, AlarmKeyWithoutAnEventDoesNothing) {
  testing::internal::CaptureStderr();
  press(msg_key_alarm);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("getstat_event_state() = 0\n"), std::string::npos);
  EXPECT_EQ(calls(), S());
  EXPECT_EQ(frames(), S());
  EXPECT_EQ(outputs(), S());
}

TEST_F(event_monitoring, AlarmKeyClearsIconsOutputsAndTheEventScreen) {
  getconf_event_ptr()->m_event_alarm.sensor[0].cams = 1u << 2;
  getconf_event_ptr()->m_event_alarm.sensor[0].alarm_out = 0x13;
  getconf_event_ptr()->m_event_alarm.sensor[0].beep_out = 6;
  press(msg_evt_motion_detect, 1u << 6);
  press(msg_evt_alarm_in, 1u << 0);
  EXPECT_EQ(getstat_event_ch_mask(), (1 << 2) | (1 << 6));
  forget();

  alarm_key();
  EXPECT_EQ(getstat_event_state(), 0);
  EXPECT_EQ(getstat_event_screen(), 0);
  EXPECT_EQ(getstat_alarm_in_mask(), 0);
  EXPECT_EQ(getstat_alarm_mask(), 0);
  EXPECT_EQ(getstat_motion_mask(), 0);
  EXPECT_EQ(getstat_event_ch_mask(), 0);
  EXPECT_EQ(calls(),
            S({call("osg_clear_screen"), call("update_live_clock", {1}), call("draw_live_layout", {DISPLAY_16, 0}),
               tile(DISPLAY_16, 2, 2, TILE_UPD_ALARM), tile(DISPLAY_16, 6, 6, TILE_UPD_MOTION)}));
  const S f = frames();
  EXPECT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0].substr(0, 2), "21");  // the live layout back on the multiplexer
  EXPECT_EQ(f[1], frame(0x27, 0, 0));
  EXPECT_EQ(f[2], frame(0x27, 1, 0));
  EXPECT_EQ(f[3], frame(0x20, 0));
  EXPECT_EQ(outputs(), S({"beeper 0"}));
}

TEST_F(event_monitoring, EndMessageWhileFrozenKeepsTheEventScreen) {
  press(msg_evt_motion_detect, 1u << 3);
  st()->freeze = 1;
  forget();
  run_ms(5000);
  EXPECT_EQ(getstat_event_screen(), 1);
  EXPECT_EQ(getstat_event_ch_mask(), 1 << 3);
  EXPECT_EQ(calls(), S());
  // The ALARM key ends it and releases the freeze.
  alarm_key();
  EXPECT_EQ(getstat_event_screen(), 0);
  EXPECT_EQ(getstat_freeze(), 0);
  const S c = calls();
  ASSERT_GE(c.size(), 2u);
  EXPECT_EQ(c[0], call("draw_freeze_icon", {0}));
  EXPECT_EQ(c[1], call("skbd_send_state", {SKBD_ITEM_FREEZE, 0}));
}

TEST_F(event_monitoring, EndOfTheEventScreenResumesTheAutoSequence) {
  st()->mux_mode = DISPLAY_SEQUENCE;
  press(msg_evt_motion_detect, 1u << 1);
  EXPECT_EQ(calls(), S({call("draw_autoseq_icon", {0}), call("stop_autoseq"), call("osg_clear_screen"),
                        call("update_live_clock", {1}), tile(DISPLAY_SINGLE, 0, 1, 2),
                        call("draw_split_borders", {1, DISPLAY_SINGLE})}));
  run_ms(5000);
  EXPECT_EQ(calls(), S({call("osg_clear_screen"), call("update_live_clock", {1}), call("start_autoseq")}));
}

// ---- video loss ----------------------------------------------------------------------

TEST_F(event_monitoring, VideoLossOnTheLiveViewAndOnTheEventScreen) {
  getconf_monitoring_ptr()->eve_dur = 0;
  getconf_event_ptr()->m_event_videoloss.cams[4].alarm_out = 0x02;
  getconf_event_ptr()->m_event_videoloss.cams[4].beep_out = 1;
  // Camera 4 lost, with no event screen: its tile redrawn whole, output 2 on.
  press(msg_evt_video_loss, 1u << 4);
  EXPECT_EQ(getstat_vloss_mask(), 1 << 4);
  EXPECT_EQ(getstat_event_state(), 1);
  EXPECT_EQ(calls(), S({call("draw_live_tile", {DISPLAY_16, 4, 4, 0, 1, 0})}));
  EXPECT_EQ(frames_of(0x27), S({frame(0x27, 1, 1)}));
  // Camera 5 lost with its events off: only redrawn; camera 4 back: only its tile.
  getconf_event_ptr()->m_event_videoloss.cams[5].state = 0;
  press(msg_evt_video_loss, (1u << 4) | (1u << 5));
  EXPECT_EQ(calls(), S({call("draw_live_tile", {DISPLAY_16, 5, 5, 0, 1, 0})}));
  press(msg_evt_video_loss, 1u << 5);
  EXPECT_EQ(calls(), S({call("draw_live_tile", {DISPLAY_16, 4, 4, 0, 1, 0})}));
  EXPECT_EQ(frames_of(0x27), S());

  // With the event screen: camera 8 lost shows it, and its return redraws
  // the event screen with the new state.
  getconf_monitoring_ptr()->eve_dur = 1;
  press(msg_evt_video_loss, (1u << 5) | (1u << 8));
  EXPECT_EQ(getstat_event_screen(), 1);
  EXPECT_EQ(getstat_event_ch_mask(), 1 << 8);
  EXPECT_EQ(calls(), S({call("osg_clear_screen"), call("update_live_clock", {1}), tile(DISPLAY_SINGLE, 0, 8, 2),
                        call("draw_split_borders", {1, DISPLAY_SINGLE})}));
  // The status repeated unchanged (as the microcontroller does every
  // second) leaves the event screen and its audio alone.
  frames();
  press(msg_evt_video_loss, (1u << 5) | (1u << 8));
  EXPECT_EQ(calls(), S());
  EXPECT_EQ(frames(), S());
  EXPECT_EQ(getstat_event_audio_ch(), 8);
  press(msg_evt_video_loss, 1u << 5);
  EXPECT_EQ(getstat_event_screen(), 1);
  EXPECT_EQ(calls(), S({call("osg_clear_screen"), call("update_live_clock", {1}), tile(DISPLAY_SINGLE, 0, 8, 0),
                        call("draw_split_borders", {1, DISPLAY_SINGLE})}));
  run_ms(3000);
  EXPECT_EQ(getstat_event_screen(), 0);
}

// ---- record-state icons ---------------------------------------------------------------

TEST_F(event_monitoring, RecordStateIconsFollowTheScreenShown) {
  // Live sixteen tiles: the camera's tile.
  handler_msg_change_rec_info(6);
  EXPECT_EQ(calls(), S({tile(DISPLAY_16, 6, 6, TILE_UPD_REC)}));
  // On the event screen: its place among the event cameras, in the event layout.
  press(msg_evt_motion_detect, (1u << 2) | (1u << 6) | (1u << 9));
  calls();
  handler_msg_change_rec_info(6);
  handler_msg_change_rec_info(7);  // not on the event screen
  EXPECT_EQ(calls(), S({tile(DISPLAY_4, 1, 6, TILE_UPD_REC)}));
  // With a popup open nothing is drawn.
  st()->popup_busy = 1;
  handler_msg_change_rec_info(6);
  EXPECT_EQ(calls(), S());
  st()->popup_busy = 0;
  // Playback: only the layouts with live tiles, in their tile layout.
  alarm_key();
  calls();
  st()->op_mode = OP_MODE_PLAYBACK;
  st()->mux_mode = 19;
  for (int t = 0; t < 15; ++t) getstat_pb_live15_ptr()[t] = t;
  handler_msg_change_rec_info(6);
  EXPECT_EQ(calls(), S({tile(DISPLAY_16, 6, 6, TILE_UPD_REC)}));
  st()->mux_mode = 11;
  handler_msg_change_rec_info(6);
  EXPECT_EQ(calls(), S());
}

TEST_F(event_monitoring, RecordStateChangeReachesTheIconThroughTheController) {
  getstat_rec_state_ptr()[3] = 1;
  press(msg_change_rec_info);
  const S c = calls();
  ASSERT_FALSE(c.empty());
  EXPECT_EQ(c[0], tile(DISPLAY_16, 3, 3, TILE_UPD_REC));
}

TEST_F(event_monitoring, AudioKeyOnTheEventScreenRedrawsOnlyTheAudioIcons) {
  press(msg_evt_motion_detect, (1u << 1) | (1u << 4));
  calls();
  press(msg_key_audio);
  EXPECT_EQ(getstat_event_audio(), 0);
  EXPECT_EQ(calls(), S({tile(DISPLAY_4, 0, 1, TILE_UPD_AUDIO), tile(DISPLAY_4, 1, 4, TILE_UPD_AUDIO)}));
}

}  // namespace
