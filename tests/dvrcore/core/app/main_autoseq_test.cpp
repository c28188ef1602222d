// Live and spot-out auto sequences on a clock that the test steps: every
// sleep of a sequence thread waits until the test lets it end, so between
// two steps the thread is asleep and everything it posted is in the
// controller queue.  The posts are noted with the clock's time by a control
// of the controller.
#include "main_autoseq.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hal_skbd_testing.h"
#include "live_fixture.h"
#include "main_autoseq_testing.h"
#include "main_controller_testing.h"
#include "main_sysconf.h"
#include "main_sysstat.h"

namespace {

// A clock whose sleeps end only when the test steps it: wait_sleep() waits
// for a thread to sleep and says how long it asked for, wake() moves the
// clock by that much and lets the thread go on.  The test's own thread (the
// controller's, pausing after microcontroller frames) does not wait and does
// not move the clock.
class step_clock : public plat_clock {
 public:
  explicit step_clock(time_t start) : wall_us_(int64_t(start) * 1000000) {}
  void wall(struct timeval* tv) override {
    std::lock_guard<std::mutex> g(lock_);
    tv->tv_sec = static_cast<time_t>(wall_us_ / 1000000);
    tv->tv_usec = static_cast<suseconds_t>(wall_us_ % 1000000);
  }
  uint64_t mono_us() override {
    std::lock_guard<std::mutex> g(lock_);
    return mono_us_;
  }
  int set_wall(const struct timeval* tv) override {
    std::lock_guard<std::mutex> g(lock_);
    wall_us_ = int64_t(tv->tv_sec) * 1000000 + tv->tv_usec;
    return 0;
  }
  void sleep_us(uint64_t us) override {
    if (std::this_thread::get_id() == owner_) return;
    std::unique_lock<std::mutex> g(lock_);
    if (released_) return;
    asked_us_ = us;
    const uint64_t ticket = ++tickets_;
    cv_.notify_all();
    cv_.wait(g, [&] { return released_ || woken_ >= ticket; });
  }
  // Waits (real time, 10 s) until a thread sleeps; the length of its sleep
  // in µs, or 0 when none came.
  uint64_t wait_sleep() {
    std::unique_lock<std::mutex> g(lock_);
    if (!cv_.wait_for(g, std::chrono::seconds(10), [&] { return released_ || tickets_ > woken_; })) return 0;
    return released_ ? 0 : asked_us_;
  }
  // Ends that sleep and moves the clock by its length.
  void wake() {
    std::lock_guard<std::mutex> g(lock_);
    wall_us_ += static_cast<int64_t>(asked_us_);
    mono_us_ += asked_us_;
    woken_ = tickets_;
    cv_.notify_all();
  }
  // A thread sleeps now.
  bool sleeping() {
    std::lock_guard<std::mutex> g(lock_);
    return tickets_ > woken_;
  }
  // Sleeps end at once from now on.
  void release() {
    std::lock_guard<std::mutex> g(lock_);
    released_ = true;
    cv_.notify_all();
  }
  int64_t now_ms() {
    std::lock_guard<std::mutex> g(lock_);
    return wall_us_ / 1000;
  }

 private:
  const std::thread::id owner_ = std::this_thread::get_id();
  std::mutex lock_;
  std::condition_variable cv_;
  int64_t wall_us_;
  uint64_t mono_us_ = 1'000'000;
  uint64_t asked_us_ = 0;
  uint64_t tickets_ = 0, woken_ = 0;
  bool released_ = false;
};

// A post of a sequence as the controller took it: time since the test's
// start in ms, message, parameters.
struct post {
  int64_t ms;
  uint32_t id;
  int p1, p2;
  bool operator==(const post& o) const { return ms == o.ms && id == o.id && p1 == o.p1 && p2 == o.p2; }
};
std::ostream& operator<<(std::ostream& os, const post& p) {
  return os << "{" << p.ms << "ms " << get_msg_name(p.id) << " " << p.p1 << " " << p.p2 << "}";
}

std::mutex g_posts_lock;
std::vector<std::pair<uint32_t, std::pair<int, int>>> g_posts;

int note_post(dvr_message* m) {
  if (m->id == msg_autoseq_ch_change || m->id == msg_draw_autoseq_icon) {
    std::lock_guard<std::mutex> g(g_posts_lock);
    g_posts.push_back({static_cast<uint32_t>(m->id), {static_cast<int32_t>(m->p1), static_cast<int32_t>(m->p2)}});
  }
  return 0;
}
const control_desc kNoter = {"autoseq_posts", 0, nullptr, note_post};
const control_desc* noter() { return &kNoter; }
const control_getter kTable[] = {noter, nullptr};

constexpr time_t kStart = 1'700'000'000;
constexpr uint32_t kChange = msg_autoseq_ch_change;
constexpr uint32_t kIcon = msg_draw_autoseq_icon;

class autoseq : public live_test {
 protected:
  void SetUp() override {
    live_test::SetUp();
    clock_ = std::make_shared<step_clock>(kStart);
    plat_set_clock(clock_);
    controller_reset();
    controller_set_control_table(kTable);
    controller_init();
    {
      std::lock_guard<std::mutex> g(g_posts_lock);
      g_posts.clear();
    }
    // No camera takes part unless a test says so.
    for (int c = 0; c < 16; ++c) cam(c).video = 0;
    st()->vloss_mask = 0;
    st()->freeze = 0;
    st()->seq_audio = 1;
    forget();
  }
  void TearDown() override {
    // Stop first, then let every sleep end, and make room for a last post.
    stop_autoseq();
    stop_spotout_autoseq();
    clock_->release();
    drain();
    EXPECT_EQ(autoseq_stop_all(10000), 0);
    plat_set_clock(nullptr);
    live_test::TearDown();
  }
  sysstat* st() { return getstat_ptr(); }
  camera_cam& cam(int c) { return getconf_camera_ptr()->m_camera_config.cams[c]; }
  void camera_on(int c, int code, int video = 1) {
    cam(c).video = video;
    cam(c).auto_seq = code;
  }

  // Lets the sequence thread run, sleep by sleep, until `ms` after the
  // start (it stays in the sleep that would end later) and returns what it
  // posted, with the time of each post.
  std::vector<post> run_until(int64_t ms) {
    std::vector<post> out;
    for (;;) {
      const uint64_t asked = clock_->wait_sleep();
      collect(out);
      if (asked == 0) {
        ADD_FAILURE() << "no sequence thread sleeps";
        break;
      }
      if (now() + static_cast<int64_t>(asked / 1000) > ms) break;
      clock_->wake();
    }
    return out;
  }
  // Steps the clock until no sequence thread is alive (real time, 10 s).
  bool no_threads_left() {
    for (int i = 0; i < 2000 && autoseq_threads() > 0; ++i) {
      if (clock_->sleeping()) clock_->wake();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return autoseq_threads() == 0;
  }
  int64_t now() { return clock_->now_ms() - int64_t(kStart) * 1000; }
  // Takes what the controller queue holds and notes it with the time now.
  void collect(std::vector<post>& out) {
    drain();
    std::lock_guard<std::mutex> g(g_posts_lock);
    for (const auto& p : g_posts) out.push_back({now(), p.first, p.second.first, p.second.second});
    g_posts.clear();
  }
  std::shared_ptr<step_clock> clock_;
};

TEST_F(autoseq, DwellTable) {
  const int want[] = {0, 3, 5, 10, 20, 30, 30};
  for (int code = 0; code <= 6; ++code) EXPECT_EQ(autoseq_dwell_seconds(code), want[code]) << code;
  EXPECT_EQ(autoseq_dwell_seconds(-1), 0);
  EXPECT_EQ(autoseq_dwell_seconds(7), 0);
}

TEST_F(autoseq, FullScreenSequenceShowsEachCameraForItsDwell) {
  camera_on(2, 1);     // 3 s
  camera_on(5, 3);     // 10 s
  camera_on(7, 0);     // no dwell: never shown
  camera_on(9, 2, 2);  // video setting 2: not in the full-screen sequence
  st()->mux_mode = DISPLAY_SEQUENCE;
  st()->op_mode = OP_MODE_LIVE;
  start_autoseq();
  EXPECT_EQ(
      run_until(16100),
      std::vector<post>({{0, kChange, 8, 0}, {3000, kChange, 8, 0}, {13000, kChange, 8, 0}, {16000, kChange, 8, 0}}));
  EXPECT_EQ(getstat_single_channel(), 5);
  EXPECT_EQ(getstat_audio_single(), 5);  // the audio follows (seq_audio)
  // The main thread asked the multiplexer for each camera and drew it.
  const std::vector<std::vector<uint8_t>> f = frame_bytes();
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0][0], 0x21);
}

TEST_F(autoseq, VideoLossSkipsACameraUntilItEnds) {
  camera_on(1, 1);
  camera_on(3, 1);
  st()->vloss_mask = 1 << 3;
  st()->mux_mode = DISPLAY_SEQUENCE;
  st()->seq_audio = 0;
  start_autoseq();
  std::vector<int> shown;
  for (int64_t t = 1500; t < 18000; t += 3000) {
    if (t == 10500) st()->vloss_mask = 0;
    run_until(t);
    shown.push_back(getstat_single_channel());
  }
  EXPECT_EQ(shown, std::vector<int>({1, 1, 1, 3, 1, 3}));
  EXPECT_EQ(getstat_audio_single(), -1);
}

TEST_F(autoseq, NoCameraIsToldOnceNotEverySecond) {
  st()->mux_mode = DISPLAY_SEQUENCE;
  start_autoseq();
  EXPECT_EQ(run_until(5500), std::vector<post>({{0, kChange, -1, 0}}));
  EXPECT_EQ(getstat_single_channel(), -1);
  // The main thread asks for the empty layout.
  EXPECT_EQ(frames(), std::vector<std::string>({"21 0a 00 00"}));
  // A camera comes back: found within a second.
  camera_on(4, 1);
  EXPECT_EQ(run_until(6500), std::vector<post>({{6000, kChange, 8, 0}}));
  EXPECT_EQ(getstat_single_channel(), 4);
}

TEST_F(autoseq, FreezeHoldsTheCameraThenTheSequenceGoesOn) {
  camera_on(2, 1);
  camera_on(5, 1);
  st()->mux_mode = DISPLAY_SEQUENCE;
  start_autoseq();
  EXPECT_EQ(run_until(1000).size(), 1u);
  st()->freeze = 1;
  EXPECT_EQ(run_until(21000), std::vector<post>());
  EXPECT_EQ(getstat_single_channel(), 2);
  st()->freeze = 0;
  const int64_t thawed = now();
  const std::vector<post> got = run_until(23000);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].id, kIcon);
  EXPECT_EQ(got[1].id, kChange);
  EXPECT_LE(got[1].ms - thawed, 1200);
  EXPECT_EQ(getstat_single_channel(), 5);
}

TEST_F(autoseq, FourTileSequenceSkipsPagesWithoutCameras) {
  for (int c = 8; c < 12; ++c) camera_on(c, 0);  // page 2 of four tiles
  getconf_monitoring_ptr()->multi_channel = 1;   // 3 s
  st()->mux_mode = DISPLAY_4;
  st()->page4 = STAT_PAGE4_AUTO;
  start_autoseq();
  EXPECT_EQ(run_until(6100), std::vector<post>({{0, kChange, 3, 2}, {3000, kChange, 3, 2}, {6000, kChange, 3, 2}}));
  EXPECT_EQ(getstat_seq_page(), 2);
}

TEST_F(autoseq, NineTileSequenceTurnsPagesAndFollowsTheLayout) {
  camera_on(0, 0);
  camera_on(12, 0);
  getconf_monitoring_ptr()->multi_channel = 2;  // 5 s
  st()->mux_mode = DISPLAY_9;
  st()->page9 = STAT_PAGE9_AUTO;
  start_autoseq();
  EXPECT_EQ(run_until(10100), std::vector<post>({{0, kChange, 2, 0}, {5000, kChange, 2, 1}, {10000, kChange, 2, 0}}));
  // MODE to the four-tile layout on its auto page: the sequence starts over
  // there within a step.
  st()->mux_mode = DISPLAY_4;
  st()->page4 = STAT_PAGE4_AUTO;
  EXPECT_EQ(run_until(15300), std::vector<post>({{10200, kChange, 3, 0}, {15200, kChange, 3, 3}}));
}

TEST_F(autoseq, MultiTileSequenceWithoutCamerasTellsEveryThirdPass) {
  getconf_monitoring_ptr()->multi_channel = 1;
  st()->mux_mode = DISPLAY_9;
  st()->page9 = STAT_PAGE9_AUTO;
  start_autoseq();
  EXPECT_EQ(run_until(7500), std::vector<post>({{0, kChange, -1, 0}, {3000, kChange, -1, 0}, {6000, kChange, -1, 0}}));
  EXPECT_EQ(getstat_single_channel(), -1);
}

TEST_F(autoseq, CamerasOnNoPageDoNotSpinTheThread) {
  // A camera with video, but no page of nine tiles shows it: the thread
  // waits a second per pass instead of turning pages without end.
  camera_on(3, 1);
  live_order_conf* lo = getconf_live_order_ptr();
  for (auto& page : lo->fold9)
    for (int32_t& t : page) t = t == 3 ? 255 : t;
  getconf_monitoring_ptr()->multi_channel = 1;
  st()->mux_mode = DISPLAY_9;
  st()->page9 = STAT_PAGE9_AUTO;
  start_autoseq();
  EXPECT_EQ(clock_->wait_sleep(), 1000000u);
  EXPECT_EQ(run_until(3500), std::vector<post>({{0, kChange, -1, 0}, {3000, kChange, -1, 0}}));
}

TEST_F(autoseq, OneThreadOfAKind) {
  camera_on(1, 1);
  camera_on(2, 1);
  st()->mux_mode = DISPLAY_SEQUENCE;
  start_autoseq();
  start_autoseq();
  EXPECT_EQ(autoseq_threads(), 1);
  EXPECT_EQ(run_until(3100).size(), 2u);
  // Stop and start within one step: the running thread goes on.
  stop_autoseq();
  start_autoseq();
  EXPECT_EQ(run_until(6100), std::vector<post>({{6000, kChange, 8, 0}}));
  EXPECT_EQ(autoseq_threads(), 1);
  // A stop ends it at its next step.
  stop_autoseq();
  EXPECT_TRUE(no_threads_left());
}

// The system keyboard's status asks the start-up wiring whether the live
// display is in a sequence.
TEST_F(autoseq, KeyboardStatusAsksWhetherASequenceRuns) {
  ASSERT_EQ(skbd_get_autoseq_hook(), &is_autoseq_active);
  st()->mux_mode = DISPLAY_SEQUENCE;
  EXPECT_NE(skbd_get_autoseq_hook()(), 0);
  st()->mux_mode = DISPLAY_4;
  st()->page4 = 0;
  EXPECT_EQ(skbd_get_autoseq_hook()(), 0);
}

TEST_F(autoseq, SpotOutSequenceFollowsTheSpotSetting) {
  camera_on(6, 1, 3);  // any video setting but 0
  getconf_monitoring_ptr()->spot_out = 16;
  renew_spotout_channel();
  EXPECT_EQ(autoseq_threads(), 1);
  // Camera 6 for its 3 s, in 200 ms steps, then again.
  int steps = 0;
  for (;;) {
    ASSERT_EQ(clock_->wait_sleep(), 200000u);
    if (now() == 6000) break;
    clock_->wake();
    ++steps;
  }
  EXPECT_EQ(steps, 30);
  // A camera of its own for the spot monitor: the sequence ends.
  getconf_monitoring_ptr()->spot_out = 2;
  renew_spotout_channel();
  EXPECT_TRUE(no_threads_left());
  // No camera at all: the sequence ends by itself.
  cam(6).video = 0;
  start_spotout_autoseq();
  EXPECT_TRUE(no_threads_left());
  // A camera mask with spot_out 16 stops a running sequence.
  cam(6).video = 1;
  getconf_monitoring_ptr()->spot_out = 16;
  start_spotout_autoseq();
  EXPECT_EQ(autoseq_threads(), 1);
  spotout_channel_from_mask(0x30);
  EXPECT_TRUE(no_threads_left());
}

}  // namespace
