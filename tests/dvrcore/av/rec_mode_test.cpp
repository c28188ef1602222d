// Record modes driven by messages: each scenario posts messages into the
// recorder's queue and runs the recorder thread's message step on the test
// thread (fake clock), with the writer replaced by a sink that keeps every
// mode message.  Packets are stood in for by their times: the packet path
// checks the post-event times once a packet's seconds reach the earliest end.
//
// Settings (on top of the codec fixture's cameras 1-4): every camera records
// events with a post-event time of 5 s and no pre-event time, except camera
// 4 (pre-event 5 s, video-loss recording on); alarm input 1 triggers cameras
// 1 and 2, input 2 is switched off (camera 3), input 3 triggers no camera;
// motion detection on for cameras 1-4; every hour allows events.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "log_eve.h"
#include "main_input.h"
#include "main_input_testing.h"
#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "mid_util_first_hdd.h"
#include "plat_fs.h"
#include "rec_avwriter_testing.h"
#include "rec_codec_fixture.h"
#include "rec_encoder.h"
#include "rec_main.h"
#include "rec_main_testing.h"
#include "rec_mode.h"
#include "rec_mode_testing.h"
#include "rec_pam_testing.h"
#include "rec_sched.h"

namespace {

constexpr int32_t kT = 1'700'000'000;  // the fixture's fake clock at start
constexpr const char* kMarker = "/root/mark_key_rec";

// What reached the writer: "+A 0003" (mode on, letter, the mode's mask),
// "-N 0000", "close" or "notice"; a mode message whose snapshot differs
// from the masks in force when it was made is reported as such.
std::vector<std::string>& road() {
  static std::vector<std::string> v;
  return v;
}

void road_sink(const dvr_message* m) {
  char line[64];
  if (m->id == WR_MSG_MODE_ON || m->id == WR_MSG_MODE_OFF) {
    const rec_mode_snapshot* s = reinterpret_cast<const rec_mode_snapshot*>(m->p2);
    const rec_mode_snapshot now = rec_mode_copy();
    bool same = s != nullptr;
    for (int i = 1; same && i < REC_MODES; ++i) same = s->mask[i] == now.mask[i];
    const int mode = static_cast<int>(m->p1);
    std::snprintf(line, sizeof line, "%c%c %04X%s", m->id == WR_MSG_MODE_ON ? '+' : '-', " NSAMV"[mode],
                  s ? s->mask[mode] : 0xFFFFu, same ? "" : " (snapshot differs from the masks)");
    rec_mode_snapshot_free(m->p2);
  } else {
    std::snprintf(line, sizeof line, "type %u", static_cast<unsigned>(m->id));
  }
  road().push_back(line);
}

// Event-log entries as "alarm 1", "motion 3", "vloss 4" (1-based numbers).
std::vector<std::string>& evelog() {
  static std::vector<std::string> v;
  return v;
}

void evelog_sink(const evelog_record* r) {
  static const char* const names[] = {"vloss", "alarm", "motion"};
  evelog().push_back(std::string(r->type < 3 ? names[r->type] : "?") + " " + std::to_string(r->channel));
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& l : v) s += (s.empty() ? "" : ", ") + l;
  return s;
}

class rec_mode_test : public rec_codec_test {
 protected:
  void SetUp() override {
    rec_codec_test::SetUp();
    clock_ = &sb_.fake_clock(kT);
    event_conf* ev = getconf_event_ptr();
    for (int ch = 0; ch < CONF_CAMS; ++ch) {
      ev->m_event_record.cams[ch] = {0, 2, 0, 1};
      ev->m_event_motion.cams[ch].state = ch < 4;
      ev->m_event_videoloss.cams[ch].state = ch == 3;
      ev->m_event_alarm.sensor[ch] = {0, 0, 0, 0};
      getstat_sched_mode_ptr()[ch].store(2);
    }
    ev->m_event_record.cams[3].pre = 1;
    ev->m_event_alarm.sensor[0] = {1, 0x0003, 0, 0};
    ev->m_event_alarm.sensor[1] = {0, 0x0004, 0, 0};
    ev->m_event_alarm.sensor[2] = {1, 0, 0, 0};
    getconf_system_ptr()->rec_lock = 0;
    ASSERT_EQ(first_hdd_init(), 0);
    ASSERT_EQ(open_evelog(), 0);
    log_eve_set_notify_hook(evelog_sink);
    writer_set_sink(road_sink);
    input_threads_reset();
    // The pre-event buffer stays out of the road: mode messages reach the
    // sink as they are put.
    pam_test_set_off(true);
    recorder_test_init_without_thread();
    ASSERT_EQ(rec_no_disk(), 0);
    drain();
    clear();
  }
  void TearDown() override {
    log_eve_set_notify_hook(nullptr);
    close_evelog();
    recorder_test_reset();
    pam_test_reset();
    pam_test_set_off(false);
    avwriter_test_reset();
    input_threads_reset();
    rec_codec_test::TearDown();
  }

  static void clear() {
    road().clear();
    evelog().clear();
  }
  // Hands a message to the recorder and lets its thread's step carry it out.
  static void post(uint32_t id, uintptr_t p1 = 0) {
    const dvr_message m = {id, p1, 0, 0};
    ASSERT_EQ(rec_post_msg(&m), 0);
    rec_proc_msg();
  }
  // A packet of time t on the recording road, as far as the modes see it:
  // the schedule's edges, then the post-event ends.
  static void packet(int32_t t) {
    sched_eval(t);
    const int32_t post = get_post_time();
    if (post && post <= t) chk_post_time(t);
  }
  // Packets at the times of `steps`: what each put on the road and the
  // next post-event check after it.
  struct packet_step {
    int32_t t;
    const char* road;
    int32_t next;
  };
  static void packets(std::initializer_list<packet_step> steps) {
    for (const packet_step& p : steps) {
      SCOPED_TRACE(p.t - kT);
      packet(p.t);
      EXPECT_EQ(joined(road()), p.road);
      EXPECT_EQ(get_post_time(), p.next);
      clear();
    }
  }
  void at(int32_t t) {
    const int64_t now = plat_time();
    ASSERT_GE(t, now);
    clock().advance_us(static_cast<uint64_t>(t - now) * 1'000'000);
  }
  plat_fake_clock& clock() { return *clock_; }
  bool marker() { return plat_exists(kMarker); }
  static std::string masks() {
    const rec_mode_snapshot m = rec_mode_copy();
    char s[64];
    std::snprintf(s, sizeof s, "N%04X S%04X A%04X M%04X V%04X", m.mask[1], m.mask[2], m.mask[3], m.mask[4], m.mask[5]);
    return s;
  }

  plat_fake_clock* clock_ = nullptr;
};

// The record key toggles record-key recording and its marker; with the
// record lock it only stops after the granted release; a full disk stops it
// and never starts it; while the marker exists it follows video loss.
TEST_F(rec_mode_test, RecordKeyTogglesModeOneAndTheMarker) {
  struct step {
    const char* name;
    int rec_lock, hdd_full;
    uint32_t id;
    uintptr_t p1;
    const char* road;
    bool marker;
    bool asks_password;  // msg_rec_key_release {0} to the controller
    uint32_t encoded;    // camera 4 is encoded for its pre-event time
  };
  const step steps[] = {
      {"REC starts every recordable camera", 0, 0, msg_key_rec, 0, "+N 000F", true, false, 0xF},
      {"REC again stops", 0, 0, msg_key_rec, 0, "-N 0000", false, false, 0x8},
      {"REC with the lock on starts", 1, 0, msg_key_rec, 0, "+N 000F", true, false, 0xF},
      {"REC with the lock on while recording asks for the password", 1, 0, msg_key_rec, 0, "", true, true, 0xF},
      {"a release without the password is ignored", 1, 0, msg_rec_key_release, 0, "", true, false, 0xF},
      {"the granted release stops", 1, 0, msg_rec_key_release, 4, "-N 0000", false, false, 0x8},
      {"REC starts again", 0, 0, msg_key_rec, 0, "+N 000F", true, false, 0xF},
      {"camera 2 loses video: it leaves", 0, 0, msg_evt_video_loss, 0x0002, "-N 000D", true, false, 0xD},
      {"its video is back: it joins", 0, 0, msg_evt_video_loss, 0, "+N 000F", true, false, 0xF},
      {"REC with the disk full stops", 0, 1, msg_key_rec, 0, "-N 0000", false, false, 0x8},
      {"and never starts", 0, 1, msg_key_rec, 0, "", false, false, 0x8},
  };
  for (const step& s : steps) {
    SCOPED_TRACE(s.name);
    getconf_system_ptr()->rec_lock = s.rec_lock;
    setstat_hdd_full(s.hdd_full);
    post(s.id, s.p1);
    EXPECT_EQ(joined(road()), s.road);
    EXPECT_EQ(marker(), s.marker);
    EXPECT_EQ(is_key_recording(), s.marker);
    EXPECT_EQ(get_enc_on_mask(), s.encoded);
    int asked = 0, icons = 0;
    for (const dvr_message& m : drain()) {
      if (m.id == msg_rec_key_release && m.p1 == 0) ++asked;
      if (m.id == msg_check_rec_lock_icon) ++icons;
    }
    EXPECT_EQ(asked, s.asks_password ? 1 : 0);
    EXPECT_EQ(icons, road().empty() || s.id == msg_evt_video_loss ? 0 : 1) << "the lock icon follows the marker";
    clear();
  }
}

// Alarm inputs: logged always; recorded on the linked cameras of inputs
// switched on until the post-event time after the last trigger.
TEST_F(rec_mode_test, AlarmsRecordTheLinkedCamerasUntilTheLastPostTime) {
  // Input 2 is switched off, input 3 is linked to no camera.
  post(msg_evt_alarm_in, 0x0006);
  EXPECT_EQ(joined(evelog()), "alarm 2, alarm 3");
  EXPECT_EQ(joined(road()), "");
  EXPECT_EQ(get_post_time(), 0);
  EXPECT_EQ(get_rec_ch(), 0u);
  clear();

  post(msg_evt_alarm_in, 0x0001);
  EXPECT_EQ(joined(evelog()), "alarm 1");
  EXPECT_EQ(joined(road()), "+A 0003");
  EXPECT_EQ(get_rec_ch(), 0x0003u);
  EXPECT_EQ(getstat_rec_state_ptr()[0].load() & 0xFF, CUR_REC_ALARM);
  EXPECT_EQ(get_post_time(), kT + 7);
  clear();

  // The second alarm 4 s later moves both ends to its time + 5 + 2 s; camera
  // 1's post-event time now set to none keeps its later end.
  at(kT + 4);
  getconf_event_ptr()->m_event_record.cams[0].post = 0;
  post(msg_evt_alarm_in, 0x0001);
  EXPECT_EQ(joined(road()), "") << "already recording";
  EXPECT_EQ(rec_mode_test_post_end(0), kT + 7) << "never earlier";
  EXPECT_EQ(rec_mode_test_post_end(1), kT + 11);
  EXPECT_EQ(get_post_time(), kT + 7);

  packets({
      {kT + 6, "", kT + 7},
      {kT + 7, "-A 0002", kT + 11},
      {kT + 10, "", kT + 11},
      {kT + 12, "-A 0000", 0},
  });
  EXPECT_EQ(get_rec_ch(), 0u);
  EXPECT_EQ(masks(), "N0000 S0000 A0000 M0000 V0000");

  // With the disk full an alarm is logged and records nothing.
  setstat_hdd_full(1);
  post(msg_evt_alarm_in, 0x0001);
  EXPECT_EQ(joined(evelog()), "alarm 1");
  EXPECT_EQ(joined(road()), "");
  EXPECT_EQ(get_post_time(), 0);
}

// Motion records while it goes on: a camera whose post-event time ran out
// while motion was seen within the last post time + 2 s keeps recording,
// after the other cameras have ended.  The post-event time is the camera's,
// whatever started it: the camera stays in alarm recording as long.
TEST_F(rec_mode_test, MotionKeepsACameraRecordingWhileItGoesOn) {
  // Camera 6 has no video, camera 5 no motion detection in the settings
  // (the input threads filter it; here it arrives anyway and records: the
  // recorder follows event recording and the schedule).
  getstat_sched_mode_ptr()[2].store(1);  // camera 3: no events this hour
  ASSERT_EQ(motion_holdoff(0x0007, kT), 0x0007u);
  post(msg_evt_motion_detect, 0x0027);
  EXPECT_EQ(joined(evelog()), "motion 1, motion 2, motion 3") << "camera 6 has no video";
  EXPECT_EQ(joined(road()), "+M 0003") << "camera 3's hour allows no events";
  EXPECT_EQ(get_post_time(), kT + 7);
  clear();

  // An alarm on camera 1 and 2: they are recording already, but the alarm
  // joins.
  const int32_t state_before = getstat_rec_state_ptr()[0].load();
  post(msg_evt_alarm_in, 0x0001);
  EXPECT_EQ(joined(road()), "+A 0003");
  EXPECT_EQ(state_before & 0xFF, CUR_REC_MOTION);
  EXPECT_EQ(getstat_rec_state_ptr()[0].load() & 0xFF, CUR_REC_MOTION) << "highest mode";
  clear();

  // Motion on camera 2 two seconds later: within the hold-off, so no
  // message, but its motion time moves.
  EXPECT_EQ(motion_holdoff(0x0002, kT + 2), 0u);
  EXPECT_EQ(get_motion_time(1), kT + 2);
  packets({
      {kT + 7, "-A 0002, -M 0002", kT + 9},  // camera 1 ends; camera 2 goes on
      {kT + 8, "", kT + 9},
      {kT + 9, "-A 0000, -M 0000", 0},
  });
  EXPECT_EQ(get_rec_ch(), 0u);
}

// Video loss: logged once when it begins (and again when reported
// unchanged); the camera leaves key, schedule, alarm and motion recording at
// once; with a pre-event time and video-loss recording it gets a mode-on and
// a mode-off in one instant.
TEST_F(rec_mode_test, VideoLossEndsTheCamerasRecordingAndMarksItsPreEventSpan) {
  post(msg_key_rec);
  // Cameras 3 and 4 record by schedule this hour.
  sched_window* w = new sched_window[SCHED_WINDOWS];
  for (int i = 0; i < SCHED_WINDOWS; ++i) w[i] = {static_cast<uint32_t>(i), i == 2 || i == 3 ? 0 : -1, kT + 3600};
  post(msg_tmr_sched_rec_start, reinterpret_cast<uintptr_t>(w));
  packet(kT);
  post(msg_evt_alarm_in, 0x0001);
  ASSERT_EQ(motion_holdoff(0x0008, kT), 0x0008u);
  post(msg_evt_motion_detect, 0x0008);
  ASSERT_EQ(masks(), "N000F S000C A0003 M0008 V0000");
  clear();

  struct step {
    uintptr_t lost;
    const char* evelog;
    const char* road;
    const char* masks;
  };
  const step steps[] = {
      {0x0009, "vloss 1, vloss 4", "-N 0006, -S 0004, -A 0002, -M 0000, +V 0008, -V 0000",
       "N0006 S0004 A0002 M0000 V0000"},
      {0x0009, "vloss 1, vloss 4", "+V 0008, -V 0000", "N0006 S0004 A0002 M0000 V0000"},
      {0x000B, "vloss 2", "-N 0004, -A 0000, +V 0008, -V 0000", "N0004 S0004 A0000 M0000 V0000"},
      {0x0000, "", "+N 000F", "N000F S0004 A0000 M0000 V0000"},
  };
  for (const step& s : steps) {
    SCOPED_TRACE(s.lost);
    post(msg_evt_video_loss, s.lost);
    EXPECT_EQ(joined(evelog()), s.evelog);
    EXPECT_EQ(joined(road()), s.road);
    EXPECT_EQ(masks(), s.masks);
    EXPECT_EQ(get_rec_vloss_mask(), s.lost);
    clear();
  }

  // Camera 4 is then encoded only for its pre-event time: its loss changes
  // no mode, yet it is no longer encoded, and it is again once its video is
  // back.
  post(msg_key_rec);
  EXPECT_EQ(masks(), "N0000 S0004 A0000 M0000 V0000");
  EXPECT_EQ(get_enc_on_mask(), 0x000Cu);
  clear();
  for (const uint32_t lost : {0x0008u, 0x0000u}) {
    SCOPED_TRACE(lost);
    setstat_vloss_mask(static_cast<int>(lost));
    post(msg_evt_video_loss, lost);
    EXPECT_EQ(joined(road()), lost ? "+V 0008, -V 0000" : "");
    EXPECT_EQ(get_enc_on_mask(), lost ? 0x0004u : 0x000Cu);
    clear();
  }
  setstat_vloss_mask(0);
}

// Menu updates end the event recording the new settings no longer allow.
TEST_F(rec_mode_test, SettingsChangesEndTheEventRecordingTheyNoLongerAllow) {
  getconf_event_ptr()->m_event_record.cams[0].pre = 1;  // camera 1 pre-event too
  post(msg_menu_update, 4);
  ASSERT_EQ(get_pam_ch(), 0x0009u);
  post(msg_key_rec);
  post(msg_evt_alarm_in, 0x0001);
  ASSERT_EQ(motion_holdoff(0x000F, kT), 0x000Fu);
  post(msg_evt_motion_detect, 0x000F);
  ASSERT_EQ(masks(), "N000F S0000 A0003 M000F V0000");
  clear();

  struct step {
    const char* name;
    void (*edit)(sysconf_record*);
    uintptr_t menu;
    const char* road;
    const char* masks;
    uint32_t pam;
  };
  const step steps[] = {
      {"camera 3's event rate off", [](sysconf_record* c) { c->m_event.m_event_record.cams[2].rate = 6; }, 3, "-M 000B",
       "N000F S0000 A0003 M000B V0000", 0x0009},
      {"camera 4's video off", [](sysconf_record* c) { c->m_camera.m_camera_config.cams[3].video = 0; }, 1,
       "-N 0007, -M 0003", "N0007 S0000 A0003 M0003 V0000", 0x0009},
      {"an unrelated menu changes nothing", [](sysconf_record*) {}, 2, "", "N0007 S0000 A0003 M0003 V0000", 0x0009},
      // Kept as it is: event settings end alarm and motion recording of the
      // cameras without a pre-event time.
      {"event settings saved", [](sysconf_record*) {}, 4, "-A 0001, -M 0001", "N0007 S0000 A0001 M0001 V0000", 0x0001},
  };
  for (const step& s : steps) {
    SCOPED_TRACE(s.name);
    s.edit(getconf_ptr());
    post(msg_menu_update, s.menu);
    EXPECT_EQ(joined(road()), s.road);
    EXPECT_EQ(masks(), s.masks);
    EXPECT_EQ(get_pam_ch(), s.pam);
    clear();
  }
}

// Pause ends everything without mode-off messages and closes the writer's
// files; events are ignored until the resume, which inspects the disks again
// (the configuration sequence follows its result) and brings key recording
// back.
TEST_F(rec_mode_test, PauseClearsEverythingAndResumeBringsKeyRecordingBack) {
  getconf_event_ptr()->m_event_record.cams[3].pre = 1;
  post(msg_key_rec);
  sched_window* w = new sched_window[SCHED_WINDOWS];
  for (int i = 0; i < SCHED_WINDOWS; ++i) w[i] = {static_cast<uint32_t>(i), i == 0 ? 0 : -1, kT + 3600};
  post(msg_tmr_sched_rec_start, reinterpret_cast<uintptr_t>(w));
  EXPECT_EQ(get_sched_rec_state(), 0);
  packet(kT);
  EXPECT_EQ(get_sched_rec_state(), 1);
  post(msg_evt_alarm_in, 0x0001);
  clear();

  post(msg_system_pause);
  EXPECT_EQ(joined(road()), "type 3") << "only the close-all";
  EXPECT_EQ(masks(), "N0000 S0000 A0000 M0000 V0000");
  EXPECT_EQ(get_pam_ch(), 0u);
  EXPECT_EQ(get_post_time(), 0);
  EXPECT_EQ(get_sched_rec_state(), 0);
  EXPECT_EQ(get_enc_on_mask(), 0u);
  EXPECT_TRUE(marker()) << "key recording comes back after the pause";
  clear();

  post(msg_evt_alarm_in, 0x0001);
  post(msg_key_rec);
  post(msg_evt_video_loss, 0x0004);
  EXPECT_EQ(joined(road()), "");
  EXPECT_EQ(joined(evelog()), "") << "nothing is handled while paused";
  EXPECT_EQ(get_rec_vloss_mask(), 0x0004u) << "but the video-loss mask is kept";

  rec_set_config_seq(3);
  post(msg_system_resume);
  EXPECT_EQ(rec_is_paused(), 0);
  EXPECT_EQ(joined(road()), "+N 000B");
  EXPECT_EQ(get_pam_ch(), 0x0008u);
  EXPECT_EQ(get_enc_on_mask(), 0x000Bu);
  // The inspection's result was 0: the sequence restarts at 1 and the
  // encoders' start moves it on once.
  EXPECT_EQ(rec_config_seq(), 2);
  clear();
  post(msg_system_resume);
  EXPECT_EQ(joined(road()), "") << "resume only while paused";
}

}  // namespace
