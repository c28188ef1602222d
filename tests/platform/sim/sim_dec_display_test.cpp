// The simulated decoder's display: pictures shown at their presentation
// times, taken as the display clock reaches the decoding stamp of the one
// before (so a clip dec_picture with B-pictures passes at its recorded pace), fast
// play at its speed either way, gaps and jumps in the stamps, pause, single
// step, the unpaced decoder, the flush and the windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "sim_at2041.h"
#include "sim_dec_display.h"
#include "sim_media.h"

namespace {

using dev_clk = sim_dec_display::clock;
constexpr uint64_t kPictureStamps = 3000;      // one picture of a 30 per second camera, in 90 kHz stamps
constexpr uint64_t kRecordedFrom = 90000 * 7;  // stamps where the recording begins

dev_clk::time_point dev_at(int64_t us) { return dev_clk::time_point(dev_clk::duration(us)); }
int64_t dev_us(dev_clk::time_point t) { return t.time_since_epoch().count(); }
// Device microseconds of a span of stamps at pace 1.
int64_t stamps_us(double stamps) { return static_cast<int64_t>(stamps * 1000000.0 / 90000.0 + 0.5); }

struct dec_picture {
  int type;
  uint64_t pts, dts;
};

// The pictures of a camera's clip as its encoder delivers them: coding
// order, the decoding stamp one picture time apart, the presentation stamp
// later by the picture's delay.
std::vector<dec_picture> clip_as_encoded(size_t n) {
  auto clip = sim_media_clip({0, 0, 2, 1, 1});
  std::vector<dec_picture> v;
  if (!clip) return v;
  for (size_t i = 0; i < n; ++i) {
    const sim_frame& f = clip->frames[i % clip->frames.size()];
    const uint64_t dts = kRecordedFrom + i * kPictureStamps;
    v.push_back({f.type, dts + uint64_t(f.pts_delay) * kPictureStamps, dts});
  }
  return v;
}

sim_at2041_command dec_cmd(uint16_t word, std::vector<uint16_t> params = {}) { return {word, std::move(params)}; }

// Takes `pics` of channel 0 as the chip does: each picture as soon as the
// display lets it, from device time `start` on.
class dec_taker {
 public:
  dec_taker(sim_dec_display& d, std::vector<dec_picture> pics, int64_t start)
      : d_(d), pics_(std::move(pics)), next_(dev_at(start)) {}
  // Takes the pictures due up to device time `t`.
  void until(int64_t t) {
    while (i_ < pics_.size() && dev_us(next_) <= t) {
      const dec_picture& c = pics_[i_++];
      taken_.push_back(dev_us(next_));
      next_ = std::max(next_, d_.picture(0, c.type, c.pts, c.dts, sim_coded(1, uint8_t(i_ - 1)), next_));
    }
  }
  // Takes them all; when each was taken.
  const std::vector<int64_t>& all() {
    until(INT64_MAX);
    return taken_;
  }
  int64_t next() const { return dev_us(next_); }

 private:
  sim_dec_display& d_;
  std::vector<dec_picture> pics_;
  size_t i_ = 0;
  dev_clk::time_point next_;
  std::vector<int64_t> taken_;
};

// A tick of the display clock at pace 1, in microseconds (rounding of the
// waits).
constexpr int64_t kClockTickUs = 12;

}  // namespace

TEST(SimDecDisplay, AClipWithBPicturesPassesAtItsRecordedPace) {
  const std::vector<dec_picture> pics = clip_as_encoded(130);
  ASSERT_EQ(pics.size(), 130u);
  ASSERT_EQ(pics[2].type, 3) << "the clip is dec_picture with B-pictures";
  constexpr int64_t kStart = 1000000;
  sim_dec_display d;
  dec_taker p(d, pics, kStart);
  // On screen, at each moment, the picture whose presentation time came
  // last: display order, one picture time each (the I-picture one picture
  // time after it was taken).
  for (int m = 2; m < 120; ++m) {
    const int64_t t = kStart + stamps_us((m - 0.5) * kPictureStamps);
    p.until(t);
    EXPECT_EQ(d.view(dev_at(t)).pic[0].pts, kRecordedFrom + uint64_t(m - 1) * kPictureStamps)
        << "after " << m << " picture times";
  }
  // Taken: the first two pictures at once, then one each picture time.
  const std::vector<int64_t>& taken = p.all();
  for (size_t i = 1; i < taken.size(); ++i)
    EXPECT_NEAR(taken[i] - kStart, stamps_us(double((i - 1) * kPictureStamps)), kClockTickUs) << "picture " << i;
}

TEST(SimDecDisplay, TheShownPictureIsFoundInItsGroupByDisplayOrder) {
  // I0 P3 B1 taken; the clock half a picture past B1's presentation.
  sim_dec_display d;
  dec_taker p(d, clip_as_encoded(3), 0);
  p.all();
  const sim_dec_view v = d.view(dev_at(p.next() + stamps_us(kPictureStamps / 2.0)));
  ASSERT_EQ(v.pic[0].group.size(), 3u);
  EXPECT_EQ(v.pic[0].pts, kRecordedFrom + 2 * kPictureStamps) << "B1 is on screen";
  EXPECT_EQ(v.pic[0].index, 1) << "the second picture in display order";
  EXPECT_EQ((*v.pic[0].group[2])[0], 2) << "the group in coding order";
  EXPECT_EQ(v.pic[1].index, -1) << "another channel shows nothing";
}

TEST(SimDecDisplay, FastPlayRunsAtItsSpeedEitherWay) {
  struct row {
    const char* what;
    uint16_t trick;
    bool backward;
    double speed;
  };
  for (const row& r : {row{"forward x4", 0x122, false, 4}, row{"forward x64", 0x126, false, 64},
                       row{"backward x2", 0x131, true, 2}, row{"backward x16", 0x134, true, 16}}) {
    SCOPED_TRACE(r.what);
    sim_dec_display d;
    d.command(dec_cmd(0x9021, {r.trick}), dev_at(0));
    // I-pictures one group of 13 pictures apart, in the direction of play.
    std::vector<dec_picture> pics;
    for (int i = 0; i < 6; ++i) {
      const uint64_t dts =
          kRecordedFrom + 13 * kPictureStamps * 100 + (r.backward ? -1 : 1) * int64_t(i * 13 * kPictureStamps);
      pics.push_back({1, dts + kPictureStamps, dts});
    }
    const std::vector<int64_t> taken = dec_taker(d, pics, 0).all();
    for (size_t i = 2; i < taken.size(); ++i)
      EXPECT_NEAR(taken[i] - taken[i - 1], stamps_us(13.0 * kPictureStamps / r.speed), kClockTickUs) << i;
  }
}

TEST(SimDecDisplay, AGapOrAJumpBackInTheStampsHoldsPlayNoLongerThanAMoment) {
  sim_dec_display d;
  std::vector<dec_picture> pics = {{1, kRecordedFrom + kPictureStamps, kRecordedFrom},
                                   {2, kRecordedFrom + 2 * kPictureStamps, kRecordedFrom + kPictureStamps}};
  // Twenty seconds later (a gap in the recording), then an earlier
  // recording's stamps.
  pics.push_back({1, kRecordedFrom + 90000 * 20 + kPictureStamps, kRecordedFrom + 90000 * 20});
  pics.push_back({2, kRecordedFrom + 90000 * 20 + 2 * kPictureStamps, kRecordedFrom + 90000 * 20 + kPictureStamps});
  pics.push_back({1, 90000 + kPictureStamps, 90000});
  pics.push_back({2, 90000 + 2 * kPictureStamps, 90000 + kPictureStamps});
  pics.push_back({2, 90000 + 3 * kPictureStamps, 90000 + 2 * kPictureStamps});
  const std::vector<int64_t> taken = dec_taker(d, pics, 0).all();
  const int64_t longest = stamps_us(double(SIM_AT2041_MAX_SHOWN_TICKS));
  EXPECT_EQ(taken[3] - taken[2], longest) << "the last picture stays, at most that long";
  EXPECT_LE(taken[5] - taken[4], stamps_us(double(kPictureStamps))) << "the clock follows the stream back";
  EXPECT_NEAR(taken[6] - taken[5], stamps_us(double(kPictureStamps)), kClockTickUs) << "and keeps its pace there";
}

TEST(SimDecDisplay, PauseHoldsThePictureAndStepShowsEachPictureTaken) {
  const std::vector<dec_picture> pics = clip_as_encoded(8);
  sim_dec_display d;
  dev_clk::time_point now = dev_at(0);
  for (size_t i = 0; i < 4; ++i) now = std::max(now, d.picture(0, pics[i].type, pics[i].pts, pics[i].dts, {}, now));
  const uint64_t shown = d.view(now).pic[0].pts;
  d.command(dec_cmd(0x9021, {0x180}), now);  // pause
  EXPECT_EQ(d.view(now + std::chrono::seconds(10)).pic[0].pts, shown) << "paused, the picture stays";
  // Single steps forward: each picture taken is on screen at once,
  // whatever its stamp.
  d.command(dec_cmd(0x9021, {0x160}), now + std::chrono::seconds(10));
  for (size_t i = 4; i < 8; ++i) {
    now = now + std::chrono::seconds(11);
    d.picture(0, pics[i].type, pics[i].pts, pics[i].dts, {}, now);
    EXPECT_EQ(d.view(now + std::chrono::seconds(5)).pic[0].pts, pics[i].pts) << "step " << i;
  }
}

TEST(SimDecDisplay, UnpacedTheDecoderTakesAtOnceAndShowsTheNewestPicture) {
  const std::vector<dec_picture> pics = clip_as_encoded(13);
  sim_dec_display d;
  d.set_pace(0, dev_at(0));
  const std::vector<int64_t> taken = dec_taker(d, pics, 5).all();
  EXPECT_EQ(taken.back(), 5);
  EXPECT_EQ(d.view(dev_at(5)).pic[0].pts, kRecordedFrom + 13 * kPictureStamps) << "the last picture in display order";
}

TEST(SimDecDisplay, AFlushKeepsTheStillImageUnlessTheBlueScreenIsOn) {
  for (uint16_t mode : {0, 1}) {
    SCOPED_TRACE(mode);
    const std::vector<dec_picture> pics = clip_as_encoded(4);
    sim_dec_display d;
    const std::vector<int64_t> taken = dec_taker(d, pics, 0).all();
    const dev_clk::time_point later = dev_at(taken.back() + 1000000);
    ASSERT_GE(d.view(later).pic[0].index, 0);
    d.command(dec_cmd(0xC04B, {mode}), later);
    d.command(dec_cmd(0x9023, {0}), later);
    const sim_dec_view v = d.view(later);
    EXPECT_EQ(v.blue_screen, mode == 1);
    EXPECT_EQ(v.pic[0].index >= 0, mode == 0);
  }
}

TEST(SimDecDisplay, WindowsFollowTheirCommands) {
  sim_dec_display d;
  const dev_clk::time_point t = dev_at(0);
  d.command(dec_cmd(0xC003, {1}), t);                  // PAL
  d.command(dec_cmd(0xC829 | (5 << 7), {0x44}), t);    // channel 5: a third
  d.command(dec_cmd(0xC825 | (5 << 7), {30, 10}), t);  // at (30, 10) units
  d.command(dec_cmd(0xC809 | (5 << 7), {1}), t);       // shown
  d.command(dec_cmd(0xC809 | (6 << 7), {1}), t);       // channel 6 shown
  d.command(dec_cmd(0xC809 | (6 << 7), {0}), t);       // and hidden
  const sim_dec_view v = d.view(t);
  EXPECT_EQ(v.standard, 1);
  EXPECT_TRUE(v.win[5].shown);
  EXPECT_EQ(v.win[5].size, 0x44);
  EXPECT_EQ(v.win[5].x, 30);
  EXPECT_EQ(v.win[5].y, 10);
  EXPECT_FALSE(v.win[6].shown);
  EXPECT_FALSE(v.win[0].shown);
  // A window placed (0xC045) or raised (0xC80B) later lies over the others.
  d.command(dec_cmd(0xC045 | (7 << 7)), t);
  d.command(dec_cmd(0xC045 | (8 << 7)), t);
  EXPECT_LT(d.view(t).win[7].layer, d.view(t).win[8].layer);
  d.command(dec_cmd(0xC80B | (7 << 7), {1}), t);
  EXPECT_GT(d.view(t).win[7].layer, d.view(t).win[8].layer);
}
