// Video display control, the resolution code of an I-picture and the black
// screen's order of work, on the player record with the player task not
// running.
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "main_sysstat.h"
#include "play_api.h"
#include "play_black_screen_testing.h"
#include "play_stream.h"
#include "play_stream_testing.h"
#include "play_vcdc.h"
#include "test_control_spy.h"
#include "test_rec_fixture.h"
#include "test_sandbox.h"
#include "test_wait.h"

namespace {

// A stored video packet header of channel `ch` at second `t`; picture type 1
// (I) or 2 (P); the video object layer's width and height at bytes 44-47.
std::vector<uint8_t> packet(int ch, uint32_t t, int type, uint32_t width = 352, uint32_t height = 240) {
  recfx::packet p;
  p.channel = static_cast<uint8_t>(ch);
  p.picture_type = static_cast<uint8_t>(type);
  p.length = 64;
  p.time = t;
  std::vector<uint8_t> b = recfx::packet_bytes(p);
  b[44] = static_cast<uint8_t>(width >> 2);
  b[45] = static_cast<uint8_t>((width >> 10) & 7);
  b[46] = static_cast<uint8_t>(height);
  b[47] = static_cast<uint8_t>((width & 3) << 6 | ((height >> 8) & 31));
  return b;
}

class play_vcdc_test : public ::testing::Test {
 protected:
  void SetUp() override {
    play_test_stop(nullptr);
    black_screen_test_clear();
    pi_ = play_info();
    for (auto& e : pi_->enc_ch) e = -1;
    pi_->sel_ch = -1;
    pi_->speed = 1;
    pi_->start_sec = 1000;
    reset_disp_cont(pi_);
  }
  void TearDown() override { reset_disp_cont(pi_); }
  int feed(int ch, uint32_t t, int type = 1, uint32_t w = 352, uint32_t h = 240) {
    const std::vector<uint8_t> p = packet(ch, t, type, w, h);
    return video_display_control(pi_, p.data());
  }
  test_sandbox sb_;
  player_info* pi_ = nullptr;
};

}  // namespace

TEST(play_vcdc, ResolutionCodeOfAnIPicture) {
  struct row {
    uint32_t width, height;
    int code;
  };
  const row rows[] = {
      {352, 240, 1}, {352, 480, 1}, {703, 576, 1}, {704, 240, 2}, {720, 288, 2},
      {720, 300, 2}, {720, 301, 3}, {720, 480, 3}, {720, 576, 3}, {2047, 8191, 3},
  };
  for (const row& r : rows) {
    const std::vector<uint8_t> p = packet(0, 1000, 1, r.width, r.height);
    EXPECT_EQ(resol_code(p.data(), static_cast<uint32_t>(p.size())), r.code) << r.width << "x" << r.height;
  }
  const std::vector<uint8_t> p = packet(0, 1000, 1, 720, 576);
  EXPECT_EQ(resol_code(p.data(), 47), 0) << "too short to hold the sizes";
}

// One channel shown alone: other channels' packets never reach the decoder.
TEST_F(play_vcdc_test, SingleLayoutDropsOtherChannels) {
  pi_->sel_ch = 2;
  EXPECT_EQ(feed(3, 1000), -1);
  EXPECT_EQ(pi_->disp[3].shown.load(), 0u);
  EXPECT_EQ(feed(2, 1000), 0);
  EXPECT_EQ(pi_->disp[2].shown.load(), 1u);
  EXPECT_EQ(feed(3, 1001, 2), -1);
  EXPECT_EQ(feed(2, 1100), 0) << "no window check while one channel is shown";
}

// A split layout: a channel whose last frame lies more than 16 seconds (60
// at a fast speed) from another channel's new I-picture goes off, and comes
// back with its next frame; resolution and audio are taken from I-pictures.
TEST_F(play_vcdc_test, SplitWindowsGoOffAndComeBack) {
  struct step {
    int32_t speed;
    int ch;
    uint32_t t;
    int type;
    uint32_t shown_mask;  // channels 0-2
  };
  const step steps[] = {
      {1, 0, 1000, 1, 0x1}, {1, 1, 1000, 1, 0x3},  {1, 2, 1002, 2, 0x7}, {1, 0, 1016, 1, 0x7},  // 16 s: still on
      {1, 0, 1017, 2, 0x7},                         // a P-picture checks nothing
      {1, 0, 1017, 1, 0x5},                         // 17 s after channel 1's last
      {1, 0, 1019, 1, 0x1},                         // 17 s after channel 2's last
      {1, 1, 1019, 2, 0x3},                         // back with its next frame
      {8, 2, 1050, 1, 0x7}, {8, 2, 1079, 1, 0x7},   // 60 s at a fast speed
      {8, 2, 1080, 1, 0x4}, {-2, 0, 1000, 1, 0x1},  // backward: 80 s the other way
  };
  for (const step& s : steps) {
    pi_->speed = s.speed;
    EXPECT_EQ(feed(s.ch, s.t, s.type), 0);
    uint32_t mask = 0;
    for (int k = 0; k < 3; ++k) mask |= pi_->disp[k].shown.load() << k;
    EXPECT_EQ(mask, s.shown_mask) << "ch" << s.ch << " at " << s.t << " speed " << s.speed;
  }
  EXPECT_EQ(feed(1, 1000, 1, 720, 480), 0);
  EXPECT_EQ(pi_->disp[1].resol.load(), 3u);
  EXPECT_EQ(pi_->cur_resol.load(), 3u);
}

namespace {
std::vector<std::string> s_calls_play_vcdc;
std::mutex s_calls_lock;
void note(const std::string& s) {
  std::lock_guard<std::mutex> g(s_calls_lock);
  s_calls_play_vcdc.push_back(s);
}
void rec_off() { note("osg_off mux_mode " + std::to_string(getstat_mux_mode())); }
void rec_on() { note("osg_on mux_mode " + std::to_string(getstat_mux_mode())); }
void rec_regs(int single, int ntsc) { note("layout_regs " + std::to_string(single) + " " + std::to_string(ntsc)); }
void rec_clock(time_t t) { note("clock " + std::to_string(t)); }
void rec_speed(int s) { note("speed " + std::to_string(s)); }
void rec_tile(int mode, int tile, int ch, int size, int cursor, int clear, int audio, int force) {
  note("tile " + std::to_string(mode) + " " + std::to_string(tile) + " ch" + std::to_string(ch) + " size " +
       std::to_string(size) + " cursor " + std::to_string(cursor) + " clear " + std::to_string(clear) + " audio " +
       std::to_string(audio));
}
}  // namespace

// A black-screen period: the OSD goes off (painted black), the layout is
// applied, the OSD comes back and every decoration is drawn again; the flag
// covers the period and play_osd draws nothing meanwhile.
TEST_F(play_vcdc_test, BlackScreenPeriod) {
  const play_display_hooks hooks = {rec_off, rec_on, rec_regs, rec_clock, rec_speed, rec_tile, nullptr};
  play_set_display_hooks(&hooks);
  test_spy_install("player");
  msg_queue* q = q_create(PLAY_BS_QUEUE);
  setstat_mux_mode(1);
  pi_->play_layout = 0;
  pi_->ch_count = 2;
  pi_->enc_ch[0] = 4;
  pi_->enc_ch[1] = 6;
  pi_->state = PLAY_ST_PLAYING;
  pi_->speed = 4;
  pi_->prev_playtime = 1'700'000'123;
  pi_->audio = 1;
  pi_->audio_ch = 6;
  s_calls_play_vcdc.clear();
  ASSERT_EQ(black_screen_timer(q, 500), 0);
  EXPECT_TRUE(is_black_screen());
  EXPECT_EQ(play_osd(1), 0);
  EXPECT_TRUE(s_calls_play_vcdc.empty()) << "nothing drawn on the blank screen";
  black_screen_start(q);
  ASSERT_TRUE(test_eventually([] { return !is_black_screen(); }));
  ASSERT_TRUE(test_eventually([] {
    std::lock_guard<std::mutex> g(s_calls_lock);
    return s_calls_play_vcdc.size() >= 8;
  }));
  const std::vector<std::string> want = {
      "osg_off mux_mode 1",
      "layout_regs 1 1",
      "osg_on mux_mode 9",
      "tile -1 0 ch0 size 0 cursor 0 clear 0 audio 0",
      "clock 1700000123",
      "speed 4",
      "tile 9 0 ch4 size 0 cursor 2 clear 1 audio 0",
      "tile 9 1 ch6 size 0 cursor 2 clear 1 audio 2",
  };
  {
    std::lock_guard<std::mutex> g(s_calls_lock);
    EXPECT_EQ(s_calls_play_vcdc, want);
  }
  const std::vector<dvr_message> layout = test_spy_taken(msg_play_display_mode);
  ASSERT_EQ(layout.size(), 1u);
  EXPECT_EQ(layout[0].p1, 0u);
  black_screen_test_stop(q);
  q_destroy(q);
  test_spy_remove();
  play_set_display_hooks(nullptr);
  for (auto& e : pi_->enc_ch) e = -1;
  pi_->state = PLAY_ST_IDLE;
  pi_->speed = 1;
  pi_->audio = 0;
  pi_->audio_ch = -1;
  setstat_mux_mode(0);
}
