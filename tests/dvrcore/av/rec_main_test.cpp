// The recorder control's handler on the controller's thread: which messages
// reach the recorder's queue, its result, and the schedule windows and timer
// calls it makes first.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "main_controller.h"
#include "main_controller_testing.h"
#include "main_msg.h"
#include "main_sched.h"
#include "main_sched_testing.h"
#include "main_sysconf.h"
#include "main_sysconf_default.h"
#include "mid_util_first_hdd.h"
#include "mid_util_vbuf.h"
#include "plat_clock.h"
#include "rec_avwriter_testing.h"
#include "rec_codec_fixture.h"
#include "rec_encoder_testing.h"
#include "rec_main_testing.h"
#include "rec_mode_testing.h"
#include "rec_pam_testing.h"
#include "rec_sched_testing.h"
#include "sim_micom.h"
#include "test_sandbox.h"
#include "test_tools.h"

namespace {

constexpr time_t kNow = 1'700'000'000;

enum class timer { running, paused };

struct row_rec_main {
  uint32_t id;
  uintptr_t p1;
  bool forwarded;
  const char* windows;  // camera 2's window in each table posted first
  timer hour_clock;     // state of timer client 8 afterwards
};

// The windows posted to the controller since the last call, as camera 2's
// "(start,end)" each; the copies are freed.
std::string posted_windows() {
  std::string s;
  dvr_message m;
  while (msg_take(&m, 0) == 0) {
    if (m.id != msg_tmr_sched_rec_start) continue;
    const sched_window* w = reinterpret_cast<const sched_window*>(m.p1);
    s += "(" + std::to_string(w[1].start) + "," + std::to_string(w[1].end) + ")";
    sched_window_free(m.p1);
  }
  return s;
}

int quiet_handler(dvr_message*) { return 0; }
const control_desc* quiet_control() {
  static const control_desc c = {"quiet", 0, nullptr, quiet_handler};
  return &c;
}

}  // namespace

TEST(RecorderControl, HandlerForwardsRecordingMessagesAfterTheirMainThreadSteps) {
  test_sandbox sb;
  sb.fake_clock(kNow);  // sleeps (the microcontroller's pauses) move it on at once
  test_local_zone utc("UTC0");
  auto micom = sim_micom_install();
  micom->set_report_period_ms(0);
  first_hdd_init();
  load_default_sysconf(getconf_ptr());
  // Camera 2 records by schedule from 22:00 on Tuesdays (kNow is Tuesday
  // 22:13:20 UTC): as of now its window is {0, 23:00}; computed for the
  // coming hour (now + 10 s, the hour before off) it is {22:00, 23:00}.
  getconf_schedule_ptr()->sched[1][2][21] = 0;
  getconf_schedule_ptr()->sched[1][2][22] = 1;
  const control_getter table[] = {quiet_control, nullptr};
  controller_reset();
  controller_set_control_table(table);
  ASSERT_EQ(controller_init(), 0);
  sched_svc_reset();
  recorder_test_init_without_thread();
  // Timer client 8 as recorder_ready starts it.
  const sched_request hour = {SCHED_PERIODIC | SCHED_LOCKED | SCHED_ALIGN_HOUR | SCHED_EARLY_3S, 3600, 0, nullptr};
  ASSERT_EQ(req_sched_svc(SCHED_CLIENT_HOUR_CLOCK, SCHED_CMD_START, &hour), 0);
  posted_windows();

  // Nothing below sleeps: the clock stands still.
  const int32_t now = static_cast<int32_t>(plat_time());
  const char* as_of_now = "(0,1700002800)";
  const char* coming_hour = "(1699999200,1700002800)";
  const row_rec_main rows[] = {
      {msg_key_rec, 0, true, "", timer::running},
      {msg_evt_video_loss, 0x0003, true, "", timer::running},
      {msg_evt_alarm_in, 0x0001, true, "", timer::running},
      {msg_evt_motion_detect, 0x0010, true, "", timer::running},
      {msg_tmr_sched_rec_start, 0, true, "", timer::running},
      {msg_rec_hddfull, 0, true, "", timer::running},
      {msg_rec_add_network_send, 0, true, "", timer::running},
      {msg_rec_del_network_send, 0, true, "", timer::running},
      {msg_rec_key_release, 4, true, "", timer::running},
      {msg_rec_key_release, 0, true, "", timer::running},
      // Schedule and holiday edits move the windows; other menus do not.
      {msg_menu_update, 5, true, as_of_now, timer::running},
      {msg_menu_update, 8, true, as_of_now, timer::running},
      {msg_menu_update, 3, true, "", timer::running},
      {msg_system_pause, 0, true, "", timer::paused},
      // The hour clock's fire: the windows of the coming hour.
      {msg_ontimer, 8, true, coming_hour, timer::paused},
      {msg_ontimer, 7, true, "", timer::paused},
      {msg_system_resume, 0, true, as_of_now, timer::running},
      // Everything else is left to the other controls.
      {msg_key_search, 0, false, "", timer::running},
      {msg_change_rec_info, 0, false, "", timer::running},
      {msg_sub_system_paused, 0, false, "", timer::running},
      {msg_tmr_sched_rec_stop, 0, false, "", timer::running},
      {msg_rec_start, 0, false, "", timer::running},
  };
  for (const row_rec_main& r : rows) {
    SCOPED_TRACE(std::string(get_msg_name(r.id)) + " p1=" + std::to_string(r.p1));
    dvr_message m = {r.id, r.p1, 7, 9};
    EXPECT_EQ(recorder_msg_handler(&m), r.forwarded ? 1 : 0);
    dvr_message q;
    if (r.forwarded) {
      ASSERT_EQ(recorder_test_take(&q), 0);
      EXPECT_EQ(q.id, r.id);
      EXPECT_EQ(q.p1, r.p1);
      EXPECT_EQ(q.p2, 7u);
      EXPECT_EQ(q.p3, 9u);
    }
    EXPECT_NE(recorder_test_take(&q), 0) << "one copy forwarded at most";
    EXPECT_EQ(posted_windows(), r.windows);
    sched_client c;
    ASSERT_EQ(sched_svc_get_client(SCHED_CLIENT_HOUR_CLOCK, &c), 0);
    EXPECT_EQ(c.state, r.hour_clock == timer::paused ? SCHED_STATE_PAUSED : SCHED_STATE_RUNNING);
  }
  EXPECT_EQ(plat_time(), now);
  recorder_test_reset();
  pam_test_reset();
  avwriter_test_reset();
  rec_mode_test_reset();
  rec_encoder_test_reset();
  rec_sched_test_reset();
  sched_svc_reset();
  controller_reset();
  controller_set_control_table(nullptr);
}

TEST(RecorderControl, PostWaitsForRoomAndNeedsTheQueue) {
  test_sandbox sb;
  sb.fake_clock(kNow);
  const dvr_message m = {msg_key_rec, 0, 0, 0};
  EXPECT_EQ(rec_post_msg(&m), -1) << "no queue before the recorder's start";
  auto micom = sim_micom_install();
  first_hdd_init();
  load_default_sysconf(getconf_ptr());
  recorder_init();
  EXPECT_EQ(rec_post_msg(&m), -1) << "no recorder without the codec device";
  recorder_test_init_without_thread();
  for (int i = 0; i < REC_QUEUE_DEPTH; ++i) EXPECT_EQ(rec_post_msg(&m), 0);
  // The eleventh waits until the recorder takes one.
  std::atomic<bool> done{false};
  std::thread poster([&] {
    const dvr_message last = {msg_key_rec, 1, 0, 0};
    rec_post_msg(&last);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done.load());
  dvr_message q;
  ASSERT_EQ(recorder_test_take(&q), 0);
  poster.join();
  int n = 1;
  while (recorder_test_take(&q) == 0) ++n;
  EXPECT_EQ(n, REC_QUEUE_DEPTH + 1);
  EXPECT_EQ(q.p1, 1u) << "the waiting one came last";
  recorder_test_reset();
  pam_test_reset();
  avwriter_test_reset();
  rec_mode_test_reset();
  rec_encoder_test_reset();
}

namespace {
std::vector<rec_mode_snapshot> s_snaps;
std::vector<dvr_message>& s_seen = rec_test_seen();
void snapshot_sink(const dvr_message* m) {
  s_seen.push_back(*m);
  s_snaps.push_back(*reinterpret_cast<const rec_mode_snapshot*>(m->p2));
  rec_mode_snapshot_free(m->p2);
}
}  // namespace

// Mode messages wait in the queues of the recording road while the
// recorder's ring of ten snapshots is reused: each carries its own copy.
TEST(RecordModes, EachModeMessageCarriesTheMasksOfItsMoment) {
  test_sandbox sb;
  sb.fake_clock(kNow);
  writer_set_sink(snapshot_sink);
  s_seen.clear();
  s_snaps.clear();
  for (uint32_t i = 0; i < 3 * REC_SNAPSHOT_RING; ++i) {
    rec_mode_set(CUR_REC_NORMAL, i);
    rec_mode_set(CUR_REC_VIDEOLOSS, 0xFFFF - i);
    if (i % 2)
      rec_mode_off(CUR_REC_VIDEOLOSS);
    else
      rec_mode_on(CUR_REC_NORMAL);
  }
  writer_set_sink(nullptr);
  ASSERT_EQ(s_snaps.size(), 3u * REC_SNAPSHOT_RING);
  for (uint32_t i = 0; i < s_snaps.size(); ++i) {
    EXPECT_EQ(s_seen[i].id, i % 2 ? WR_MSG_MODE_OFF : WR_MSG_MODE_ON);
    EXPECT_EQ(s_seen[i].p1, i % 2 ? 5u : 1u);
    EXPECT_EQ(s_seen[i].p3, static_cast<uintptr_t>(plat_time()));
    EXPECT_EQ(s_snaps[i].mask[CUR_REC_NORMAL], i);
    EXPECT_EQ(s_snaps[i].mask[CUR_REC_VIDEOLOSS], 0xFFFF - i);
    EXPECT_EQ(s_snaps[i].mask[0], 0u);
  }
  rec_mode_test_reset();
}

// Until the stream file exists the writer keeps nothing: records go back
// to the pool, snapshots are freed, and close-all is answered at once.
TEST(StreamWriter, KeepsNothingYetAndAnswersClosingAtOnce) {
  test_sandbox sb;
  sb.fake_clock(kNow);
  const control_getter table[] = {rec_test_seen_control, nullptr};
  controller_reset();
  controller_set_control_table(table);
  ASSERT_EQ(controller_init(), 0);
  s_seen.clear();
  ASSERT_GE(vbuf_init(REC_VBUF_SIZE), 0);
  vbuf* b = vbuf_alloc();
  const int free_before = vbuf_free_count();
  const dvr_message rec = {WR_MSG_RECORD, reinterpret_cast<uintptr_t>(b), 1, 2};
  EXPECT_EQ(writer_put(&rec), 0);
  EXPECT_EQ(vbuf_free_count(), free_before + 1);
  rec_mode_on(CUR_REC_TIMER);  // its snapshot is freed (the leak check sees it)
  const dvr_message close_all = {WR_MSG_CLOSE_ALL, 0, 0, 0};
  EXPECT_EQ(writer_put(&close_all), 0);
  while (controller_dispatch_one(0) == 0) {
  }
  ASSERT_EQ(s_seen.size(), 1u);
  EXPECT_EQ(s_seen[0].id, msg_sub_system_paused);
  EXPECT_EQ(s_seen[0].p1, 0u) << "the recorder's answer";
  controller_reset();
  controller_set_control_table(nullptr);
}
