// Input threads: the key guards, the alarm and motion filters and hold-offs
// as tables on given clock values, and the five threads together on the
// simulated microcontroller, driven through the board's control commands
// and seen by the controller's controls.
#include "main_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hal_event_inputs.h"
#include "hal_event_inputs_testing.h"
#include "main_controller.h"
#include "main_controller_testing.h"
#include "main_event_testing.h"
#include "main_input_testing.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "mid_util_first_hdd.h"
#include "mid_util_string.h"
#include "mid_util_string_testing.h"
#include "mid_util_variant_testing.h"
#include "plat_thread_testing.h"
#include "sim_control.h"
#include "sim_micom.h"
#include "test_control_spy.h"
#include "test_sandbox.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

// Configuration of these tests: sensors 0-3 on (input 4 off), cameras 0-7
// on, motion detection on for channels 0-3 and 8.
void input_config() {
  std::memset(static_cast<void*>(getconf_ptr()), 0, sizeof(sysconf_record));
  event_conf* ev = getconf_event_ptr();
  for (int i = 0; i < 4; ++i) ev->m_event_alarm.sensor[i].state = 1 + i % 2;
  for (int i = 0; i < 8; ++i) getconf_camera_ptr()->m_camera_config.cams[i].video = 1;
  for (int i : {0, 1, 2, 3, 8}) ev->m_event_motion.cams[i].state = 1;
}

class InputFilters : public ::testing::Test {
 protected:
  void SetUp() override {
    input_threads_reset();
    input_config();
    setstat_alarm_in_mask(0);
    setstat_vloss_mask(0);
    for (int ch = 0; ch < 16; ++ch) setstat_sched_mode(ch, 0);
  }
  void TearDown() override {
    input_threads_reset();
    setstat_alarm_in_mask(0);
    setstat_vloss_mask(0);
    for (int ch = 0; ch < 16; ++ch) setstat_sched_mode(ch, 0);
  }
};

TEST_F(InputFilters, KeyGuards) {
  struct press {
    uint32_t id;
    uint32_t at_ms;
    int taken;
  };
  struct row {
    const char* name;
    std::vector<press> presses;
  };
  constexpr uint32_t kNearWrap = 0xFFFFFF00u;  // 256 ms before the clock wraps
  const row rows[] = {
      {"MENU 400 ms apart: one", {{msg_key_menu, 10000, 1}, {msg_key_menu, 10400, 0}}},
      {"MENU 600 ms apart: two", {{msg_key_menu, 10000, 1}, {msg_key_menu, 10600, 1}}},
      {"500 ms is too soon, 501 is not",
       {{msg_key_mode, 10000, 1}, {msg_key_mode, 10500, 0}, {msg_key_mode, 10501, 1}}},
      {"SEARCH", {{msg_key_search, 10000, 1}, {msg_key_search, 10300, 0}, {msg_key_search, 10900, 1}}},
      {"REC 1.5 s apart: one", {{msg_key_rec, 10000, 1}, {msg_key_rec, 11500, 0}, {msg_key_rec, 12001, 1}}},
      {"PANIC", {{msg_key_panic, 10000, 1}, {msg_key_panic, 12000, 0}, {msg_key_panic, 12001, 1}}},
      {"a refused press does not move the time",
       {{msg_key_menu, 10000, 1}, {msg_key_menu, 10400, 0}, {msg_key_menu, 10800, 1}}},
      {"each key has its own time",
       {{msg_key_menu, 10000, 1}, {msg_key_search, 10100, 1}, {msg_key_mode, 10200, 1}, {msg_key_rec, 10300, 1}}},
      {"other keys are never held back",
       {{msg_key_stop, 10000, 1}, {msg_key_stop, 10000, 1}, {msg_key_enter, 10001, 1}, {msg_key_rec_lock, 10002, 1}}},
      {"across the clock's wrap",
       {{msg_key_menu, 0x80000000u, 1}, {msg_key_menu, kNearWrap, 1}, {msg_key_menu, 100, 0}, {msg_key_menu, 300, 1}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    input_threads_reset();
    for (const press& p : r.presses)
      EXPECT_EQ(key_guard_accept(p.id, p.at_ms), p.taken) << get_msg_name(p.id) << " at " << p.at_ms;
  }
}

TEST_F(InputFilters, AlarmInputs) {
  struct step {
    time_t at;
    uint32_t fired;
    uint32_t held;  // alarm_in_mask of event monitoring
    uint32_t posted;
  };
  struct row {
    const char* name;
    std::vector<step> steps;
  };
  const time_t t = 1'700'000'000;
  const row rows[] = {
      {"a switched-off sensor is dropped", {{t, 0x0010, 0, 0}, {t, 0x0013, 0, 0x0003}}},
      {"again 2 s later while still held: dropped", {{t, 0x1, 0, 0x1}, {t + 2, 0x1, 0x1, 0}}},
      {"again 2 s later once monitoring cleared it: reported", {{t, 0x1, 0, 0x1}, {t + 2, 0x1, 0, 0x1}}},
      {"3 s is held off, 4 s is not", {{t, 0x1, 0, 0x1}, {t + 3, 0x1, 0x1, 0}, {t + 4, 0x1, 0x1, 0x1}}},
      {"a dropped report does not move the time", {{t, 0x1, 0, 0x1}, {t + 2, 0x1, 0x1, 0}, {t + 4, 0x1, 0x1, 0x1}}},
      {"the same second while held: dropped", {{t, 0x1, 0, 0x1}, {t, 0x1, 0x1, 0}}},
      {"the clock set back: reported", {{t, 0x1, 0, 0x1}, {t - 10, 0x1, 0x1, 0x1}}},
      {"inputs are held off one by one", {{t, 0x1, 0, 0x1}, {t + 1, 0x3, 0x1, 0x2}, {t + 2, 0x3, 0x3, 0}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    input_threads_reset();
    for (const step& s : r.steps) {
      setstat_alarm_in_mask(static_cast<int>(s.held));
      EXPECT_EQ(alarm_holdoff(alarm_input_filter(s.fired), s.at), s.posted) << "at " << s.at - t;
    }
  }
}

TEST_F(InputFilters, Motion) {
  struct step {
    time_t at;
    uint32_t seen;
    uint32_t posted;
  };
  struct row {
    const char* name;
    uint32_t vloss;
    std::vector<step> steps;
  };
  const time_t t = 1'700'000'000;
  const row rows[] = {
      {"camera off, detection off or no video: never reported",
       0x0002,
       {{t, 0x0100, 0}, {t, 0x0010, 0}, {t, 0x0002, 0}, {t, 0x0107, 0x0005}}},
      {"2 s after the last report: dropped; 4 s: reported", 0, {{t, 0x1, 0x1}, {t + 2, 0x1, 0}, {t + 4, 0x1, 0x1}}},
      {"3 s is held off", 0, {{t, 0x1, 0x1}, {t + 3, 0x1, 0}}},
      {"the clock set back: reported", 0, {{t, 0x1, 0x1}, {t - 1, 0x1, 0x1}}},
      {"channels are held off one by one", 0, {{t, 0x1, 0x1}, {t + 1, 0x3, 0x2}, {t + 4, 0x3, 0x1}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    input_threads_reset();
    setstat_vloss_mask(static_cast<int>(r.vloss));
    for (const step& s : r.steps)
      EXPECT_EQ(motion_holdoff(motion_input_filter(s.seen), s.at), s.posted) << "at " << s.at - t;
  }
}

// Cameras 0-7 are on: dvrcore reports video loss on every channel, the
// earlier build only on the cameras switched on.
TEST_F(InputFilters, VideoLossChannelsPerBuild) {
  struct row {
    dvr_build_kind build;
    uint32_t seen;
    uint32_t reported;
  };
  const row rows[] = {
      {dvr_build_kind::current, 0xffff, 0xffff}, {dvr_build_kind::current, 0x0100, 0x0100},
      {dvr_build_kind::earlier, 0xffff, 0x00ff}, {dvr_build_kind::earlier, 0x8101, 0x0001},
      {dvr_build_kind::earlier, 0xff00, 0x0000},
  };
  for (const row& r : rows) {
    dvr_build_set_for_test(r.build);
    EXPECT_EQ(vloss_input_filter(r.seen), r.reported) << std::hex << r.seen;
  }
  dvr_build_set_for_test(dvr_build_linked());
}

// The motion time is what the recorder reads: the last motion of a channel
// recording by schedule, held off or not.
TEST_F(InputFilters, MotionTimeFollowsScheduledChannelsOnly) {
  const time_t t = 1'700'000'000;
  setstat_sched_mode(1, 2);
  setstat_sched_mode(0, 1);
  EXPECT_EQ(motion_holdoff(motion_input_filter(0x3), t), 0x3u);
  EXPECT_EQ(get_motion_time(1), t);
  EXPECT_EQ(get_motion_time(0), 0);
  EXPECT_EQ(motion_holdoff(motion_input_filter(0x3), t + 2), 0u);
  EXPECT_EQ(get_motion_time(1), t + 2);
  EXPECT_EQ(get_motion_time(-1), 0);
  EXPECT_EQ(get_motion_time(16), 0);
}

// ---- the threads ----------------------------------------------------------

class InputThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = &sb_.fake_clock(1'700'000'000, plat_fake_clock::mode::manual);
    first_hdd_init();
    input_config();
    input_threads_reset();
    fan_filter_reset();
    mclock_reset();
    // Only the controls see the messages: no post-dispatch (event
    // monitoring) and no event left by an earlier test.
    controller_set_menu_hook(nullptr);
    controller_set_post_dispatch_hook(nullptr);
    sysstat_set_event_state_hook(nullptr);
    event_monitoring_reset();
    setstat_init_done(0);
    setstat_vloss_mask(0);
    setstat_alarm_in_mask(0);
    getstat_ptr()->fan_ok = 1;
    getstat_ptr()->cd_present = 0;
    micom_ = sim_micom_install();
    micom_->set_report_period_ms(0);
    sim_control_register_micom();
    test_spy_install("recorder");
  }
  void TearDown() override {
    micom_->shutdown();
    clock_->release();
    EXPECT_EQ(input_threads_stop(10000), 0);
    test_spy_remove();
    input_threads_reset();
    fan_filter_reset();
    setstat_init_done(0);
    setstat_vloss_mask(0);
    getstat_ptr()->fan_ok = 1;
  }

  void start_all() {
    start_video_loss_thread();
    start_key_thread();
    start_motion_thread();
    start_alarm_thread();
    start_fan_thread();
  }

  // Waits (real time) until `done` holds.
  template <class F>
  static bool eventually(F done, int seconds = 20) {
    return test_eventually(done, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(seconds)),
                           std::chrono::milliseconds(1));
  }

  // Dispatches until the recorder has seen `n` more messages; those
  // messages as "<name> <p1> <p3>".
  std::vector<std::string> next(size_t n) {
    const size_t from = test_spy_seen().size();
    eventually([&] {
      while (controller_dispatch_one(0) == 0) {
      }
      return test_spy_seen().size() >= from + n;
    });
    std::vector<std::string> out;
    for (size_t i = from; i < test_spy_seen().size(); ++i) {
      const dvr_message& m = test_spy_seen()[i];
      out.push_back(std::string(get_msg_name(m.id)) + " " + std::to_string(m.p1) + " " + std::to_string(m.p3));
    }
    return out;
  }

  static void control(const std::string& line) { ASSERT_EQ(sim_control_execute(line), "ok\n") << line; }
  static void control_quiet(const std::string& line) {
    const std::string answer = sim_control_execute(line);
    ASSERT_EQ(answer.substr(answer.size() - 3), "ok\n") << line << ": " << answer;
  }

  test_sandbox sb_;
  plat_fake_clock* clock_ = nullptr;
  std::shared_ptr<sim_micom> micom_;
};

// The system gives no thread: each start says so and leaves no thread
// counted as running (the stop would otherwise wait for it).
TEST_F(InputThreads, NoThreadIsAFailedStart) {
  {
    const plat_thread_refusal refuse;
    EXPECT_EQ(start_video_loss_thread(), -1);
    EXPECT_EQ(start_key_thread(), -1);
    EXPECT_EQ(start_motion_thread(), -1);
    EXPECT_EQ(start_alarm_thread(), -1);
    EXPECT_EQ(start_fan_thread(), -1);
  }
  EXPECT_EQ(input_threads_running(), 0);
}

TEST_F(InputThreads, FromTheBoardToTheRecorderControl) {
  start_all();
  // Before start-up is done only the video-loss thread reads: its mask goes
  // into the status record without a message.
  ASSERT_TRUE(eventually([&] { return clock_->sleepers() == 4; }));
  control_quiet("key 22");
  control("alarm 0x0011");
  control("vloss 0x0003");
  ASSERT_TRUE(eventually([&] { return clock_->sleepers() == 5; }));
  EXPECT_EQ(getstat_vloss_mask(), 3);
  EXPECT_EQ(get_vloss_read_flag(), 1);
  EXPECT_EQ(micom_->keys_queued(), 1u);
  EXPECT_EQ(controller_dispatch_one(0), -1);

  // Start-up done: the waiting key and alarm are read and posted; the
  // switched-off input 4 is dropped.
  setstat_init_done(1);
  clock_->advance_ms(1000);
  std::vector<std::string> got = next(2);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"msg_evt_alarm_in 1 0", "msg_key_menu 0 0"}));

  // After start-up every video-loss report is posted.
  control("vloss 0x0004");
  EXPECT_EQ(next(1), std::vector<std::string>{"msg_evt_video_loss 4 0"});
  // Channel 0 has no video (the mask read before start-up), camera 8 is off.
  control("motion 0x0109");
  EXPECT_EQ(next(1), std::vector<std::string>{"msg_evt_motion_detect 8 0"});

  // MENU again at once is held back; the key behind it still comes.
  control_quiet("key 22");
  control_quiet("key 28");
  EXPECT_EQ(next(1), std::vector<std::string>{"msg_key_stop 0 0"});

  // Fan: three readings with a failure bit, then an all-clear reading.
  for (int i = 0; i < 3; ++i) control("fan 4");
  EXPECT_EQ(next(1), std::vector<std::string>{"msg_fan_info 1 0"});
  EXPECT_EQ(getstat_fan_ok(), 0);
  EXPECT_EQ(fan_status_ready(), 1);
  control("fan 0");
  EXPECT_EQ(next(1), std::vector<std::string>{"msg_fan_info 0 0"});
  EXPECT_EQ(getstat_fan_ok(), 1);
}

// Start-up finished while the video-loss thread was reading: that first mask
// is posted instead of being stored.
TEST_F(InputThreads, VideoLossReadAcrossTheEndOfStartUpIsPosted) {
  setstat_vloss_mask(0x0100);
  start_video_loss_thread();
  // Most likely the thread waits in its read by now; had it not started
  // reading yet, it finds start-up done and posts the mask all the same.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  setstat_init_done(1);
  control("vloss 0x0020");
  EXPECT_EQ(next(1), std::vector<std::string>{"msg_evt_video_loss 32 0"});
  EXPECT_EQ(getstat_vloss_mask(), 0x0100);
}

// A board without the microcontroller's driver: the threads report it once
// and wait a second between tries instead of spinning.
TEST_F(InputThreads, MissingDeviceIsTriedOnceASecond) {
  micom_->set_fail_open(true);
  setstat_init_done(1);
  testing::internal::CaptureStderr();
  start_alarm_thread();
  ASSERT_TRUE(eventually([&] { return clock_->sleepers() == 1; }));
  for (int i = 0; i < 3; ++i) {
    clock_->advance_ms(1000);
    ASSERT_TRUE(eventually([&] { return clock_->sleepers() == 1; }));
  }
  micom_->set_fail_open(false);
  clock_->advance_ms(1000);
  control("alarm 0x0002");
  EXPECT_EQ(next(1), std::vector<std::string>{"msg_evt_alarm_in 2 0"});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(test_count(err, "cannot open /dev/micom"), 1) << err;
}

}  // namespace
