// The recorder as a whole program plays back what it recorded: cameras 1-4
// record on the simulated board until the orderly pause closes the
// recording, "dvrctl search" starts playback of the four
// channels as a search screen would, and the front-panel keys drive it: PLAY
// pauses (nothing more is taken) and plays on, FF hands the decoder
// I-pictures only, STOP brings the live screen back and PLAY then plays on
// from where it stopped.  A second run steps
// picture by picture and plays at every fast speed either way; a third
// presses FF and FB over and over through every speed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "play_program_fixture.h"
#include "sim_display.h"
#include "test_key_codes.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

const char kCheckerPlayControl[] = "tests/dvrcore/osd/live_screen_check.py";

constexpr int kJogBack = 80, kJogOn = 81;
// The shuttle: clockwise positions 1 to 7 are codes 48 to 54,
// counter-clockwise positions 0 to 6 codes 192 to 198.
constexpr int kShuttleOnFirst = 48, kShuttleBackCentre = 192;

// At 4 channels the reader takes an I-picture of a channel at speed 2^n only
// when it lies more than 0.134 s x 2^n beyond the one taken before: in whole
// seconds of the time codes, at least the whole seconds of that interval.
unsigned reader_gap(unsigned n) { return (134u << n) / 1000u; }

// Cameras 1-4 record at hour 10 of every day kind, nothing else.
class DvrcorePlayControl : public play_program_test {
 protected:
  void SetUp() override { ASSERT_EQ(test_write_schedule_hours(sb_.root(), {10, 10, 10, 10}), 0); }
};

}  // namespace

TEST_F(DvrcorePlayControl, ASearchPlaysFourCamerasAndTheKeysDriveIt) {
  DVR_REQUIRE_HOST_TOOL("python3");
  if (test_emulated()) GTEST_SKIP() << "records and plays in real time: the host builds only";
  ASSERT_TRUE(start(test_local_time(2024, 3, 13, 10, 20, 0)));
  ASSERT_TRUE(encoders_on(0x000F));
  const time_t from = static_cast<time_t>(board_now()) + 2;
  record_until(from + 14);
  ASSERT_TRUE(close_recording());
  const bool png = sim_png_available();
  // Clock apart, the screen changes no more (the pause's record-state
  // icons reach it a moment after the recording ends on a busy machine).
  auto clock_only = [](const std::string& box) {
    int x0 = -1, y0 = -1, x1 = -1, y1 = -1;
    return box.rfind("same", 0) == 0 || (std::sscanf(box.c_str(), "%d %d %d %d", &x0, &y0, &x1, &y1) == 4 &&
                                         x0 >= 229 && y0 >= 29 && x1 <= 540 && y1 <= 61);
  };
  if (png) {
    std::string box;
    for (int i = 0; i < 30; ++i) {
      const std::string live = screen("live");
      EXPECT_TRUE(board_sleep(1.2)) << rec_.output();
      box = test_python(kCheckerPlayControl, {"--diff", live, screen("live2")});
      if (clock_only(box)) break;
    }
    ASSERT_TRUE(clock_only(box)) << "the live screen keeps changing: " << box;
  }
  ctl("decoded clear");

  // The search: pictures of the four channels at rising times from `from`.
  EXPECT_EQ(ctl("search " + std::to_string(from) + " 0 1 2 3"), "posted 77\n");
  std::map<int, std::vector<unsigned>> iframes;
  auto all_four = [&] {
    for (int c = 0; c < 4; ++c)
      if (iframes[c].size() < 2) return false;
    return true;
  };
  unsigned play_trick = 0x10000;  // the trick word of normal play
  for (int i = 0; i < 120 && !all_four(); ++i) {
    sleep_ms(250);
    for (const decoded_piece& p : decoded_pieces(ctl("decoded clear"))) {
      if (!p.first || p.kind == 'A') continue;
      if (p.kind == 'I') iframes[p.ch].push_back(p.tc);
      if (play_trick == 0x10000) play_trick = p.trick;
      EXPECT_EQ(p.trick, play_trick);
    }
  }
  ASSERT_TRUE(all_four()) << rec_.output();
  for (const auto& c : iframes) {
    SCOPED_TRACE(c.first);
    EXPECT_GE(c.first, 0);
    EXPECT_LE(c.first, 3) << "a channel outside the search";
    EXPECT_GE(c.second.front() + 1, static_cast<unsigned>(from));
    for (size_t i = 1; i < c.second.size(); ++i) EXPECT_GE(c.second[i], c.second[i - 1]);
  }

  // PLAY pauses: after the pieces in flight nothing more is taken, long
  // before the end of the recording.
  key(kKeyPlay);
  size_t last = SIZE_MAX;
  unsigned latest = 0;
  for (int i = 0; i < 8; ++i) {
    sleep_ms(500);
    const std::vector<decoded_piece> got = decoded_pieces(ctl("decoded clear"));
    for (const decoded_piece& p : got) latest = std::max(latest, p.tc);
    if (got.empty() && last == 0) break;
    last = got.size();
  }
  EXPECT_EQ(last, 0u) << "the decoder still takes pictures while paused";
  EXPECT_LT(latest, static_cast<unsigned>(from + 10)) << "played on to the end of the recording";
  sleep_ms(1000);
  EXPECT_TRUE(decoded_pieces(ctl("decoded")).empty());

  // PLAY again plays on; FF then hands the decoder I-pictures only (up to
  // the end of what is recorded, where it pauses).
  key(kKeyPlay);
  bool played = false;
  for (int i = 0; i < 40 && !played; ++i) {
    sleep_ms(250);
    played = !decoded_pieces(ctl("decoded")).empty();
  }
  EXPECT_TRUE(played) << rec_.output();
  key(kKeyFf);
  // The pictures handed over in the fast trick mode (from the reader's new
  // start on) are I-pictures.
  int fast_i = 0, fast_other = 0;
  unsigned fast_latest = 0;
  for (const double end = board_now() + 4; board_now() < end;) {
    sleep_ms(250);
    for (const decoded_piece& p : decoded_pieces(ctl("decoded clear"))) {
      if (!p.first || p.kind == 'A' || p.trick == play_trick) continue;
      fast_latest = std::max(fast_latest, p.tc);
      if (p.kind == 'I')
        ++fast_i;
      else
        ++fast_other;
    }
  }
  EXPECT_GT(fast_i, 0) << rec_.output();
  EXPECT_EQ(fast_other, 0);

  // STOP: the live screen of before the search (the clock apart).
  key(kKeyStop);
  if (png) {
    std::string box;
    for (int i = 0; i < 60; ++i) {
      sleep_ms(500);
      box = test_python(kCheckerPlayControl, {"--diff", sb_.host("/sim/screens/live.png"), screen("after")});
      if (clock_only(box)) break;
      box = "differs: " + box;
    }
    EXPECT_EQ(box.rfind("differs", 0), std::string::npos) << box;
  }
  ctl("decoded clear");
  sleep_ms(1000);
  EXPECT_TRUE(decoded_pieces(ctl("decoded")).empty());

  // PLAY after STOP plays the last search again from where it stopped, not
  // from the searched time, once a user with the right gave the password
  // (the factory settings ask for it: Admin's factory password).
  key(kKeyPlay);
  for (int code : {7, 10, 8, 5, kKeyEnter}) {
    EXPECT_TRUE(board_sleep(0.3)) << rec_.output();
    key(code);
  }
  unsigned resumed = 0;
  for (int i = 0; i < 40 && !resumed; ++i) {
    sleep_ms(250);
    for (const decoded_piece& p : decoded_pieces(ctl("decoded")))
      if (p.first && p.kind != 'A' && p.ch >= 0 && (!resumed || p.tc < resumed)) resumed = p.tc;
  }
  ASSERT_GT(resumed, 0u) << "PLAY after STOP plays nothing\n" << rec_.output();
  EXPECT_GE(resumed + 3, fast_latest) << "resumed at " << resumed - from << " s, stopped at " << fast_latest - from;
  EXPECT_GT(fast_latest, static_cast<unsigned>(from + 6)) << "the fast play ran too short to tell";
  EXPECT_FALSE(rec_.ended()) << rec_.output();
}

// Single steps and fast play by the keys.  Paused, each jog turn, FF or FB
// hands the decoder exactly one more picture: forward in the order of the
// file, backward from I-picture to I-picture.  PLAY plays on; FF then runs
// at speed 2 on I-pictures only, their times rising, and at the end of the
// recording the player pauses on the last picture; there FB steps back.  A
// new search replaces the paused one, and FB runs at speed -2 on
// I-pictures, their times falling, down to the start of the recording,
// where it pauses again.  The shuttle's positions give every fast speed
// either way, each on the I-pictures the reader's interval lets through.
TEST_F(DvrcorePlayControl, SingleStepsAndFastPlayByTheKeys) {
  DVR_REQUIRE_HOST_TOOL("python3");
  if (test_emulated()) GTEST_SKIP() << "records and plays in real time: the host builds only";
  ASSERT_TRUE(start(test_local_time(2024, 3, 13, 10, 20, 0)));
  ASSERT_TRUE(encoders_on(0x000F));
  const time_t from = static_cast<time_t>(board_now()) + 2;
  const time_t until = from + 30;
  record_until(until);
  ASSERT_TRUE(close_recording());
  ctl("decoded clear");

  // Normal play until pictures are shown (a step starts from the decoder's
  // frame time).
  EXPECT_EQ(ctl("search " + std::to_string(from + 5) + " 0 1 2 3"), "posted 77\n");
  ASSERT_TRUE(playing()) << rec_.output();
  key(kKeyPlay);
  settle();

  // Forward: the jog and, while paused, the FF key; the pictures that follow
  // the paused one in the file (the decoder may hold them already).
  std::vector<unsigned> times = {latest_};
  for (int code : {kJogOn, kKeyFf, kJogOn}) {
    SCOPED_TRACE("forward step by key " + std::to_string(code));
    const std::vector<decoded_piece> got = step(code);
    ASSERT_EQ(got.size(), 1u) << seen_;
    EXPECT_FALSE(trick_backward(got[0].trick)) << std::hex << got[0].trick;
    times.push_back(got[0].tc);
  }
  // File order: the cameras' packets lie up to a second or two apart in it.
  for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] + 2, times[i - 1]) << seen_;
  // Backward: the jog and, while paused, the FB key.
  times.clear();
  for (int code : {kJogBack, kKeyFb, kJogBack}) {
    SCOPED_TRACE("backward step by key " + std::to_string(code));
    const std::vector<decoded_piece> got = step(code);
    ASSERT_EQ(got.size(), 1u) << seen_;
    EXPECT_EQ(got[0].kind, 'I');
    EXPECT_EQ(trick_mode(got[0].trick), kTrickStep) << std::hex << got[0].trick;
    EXPECT_TRUE(trick_backward(got[0].trick));
    times.push_back(got[0].tc);
  }
  EXPECT_TRUE(std::is_sorted(times.rbegin(), times.rend())) << seen_;

  // Fast play at speed 2 (exponent 1) in `backward` direction from normal
  // play, up to the end of the recording: I-pictures only, times in the
  // direction; then nothing more.  The times of what was taken.
  auto fast = [&](int code, bool backward) {
    EXPECT_TRUE(playing()) << seen_;
    key(code);
    std::vector<unsigned> tcs;
    for (const decoded_piece& p : settle()) {
      if (trick_mode(p.trick) != kTrickFast) continue;
      EXPECT_EQ(p.kind, 'I') << "ch" << p.ch << " tc " << p.tc;
      EXPECT_EQ(trick_backward(p.trick), backward) << std::hex << p.trick;
      EXPECT_EQ(trick_exponent(p.trick), 1u) << std::hex << p.trick;
      tcs.push_back(p.tc);
    }
    return tcs;
  };
  // PLAY plays on from the paused picture.
  key(kKeyPlay);
  std::vector<unsigned> tcs = fast(kKeyFf, false);
  ASSERT_GE(tcs.size(), 8u) << seen_;
  EXPECT_TRUE(std::is_sorted(tcs.begin(), tcs.end())) << seen_;
  EXPECT_GE(tcs.back() + 5, static_cast<unsigned>(until)) << "stopped before the end of the recording";
  // Paused on the last picture: FB steps back.
  {
    const std::vector<decoded_piece> got = step(kKeyFb);
    ASSERT_EQ(got.size(), 1u) << seen_;
    EXPECT_EQ(got[0].kind, 'I');
    EXPECT_EQ(trick_mode(got[0].trick), kTrickStep) << std::hex << got[0].trick;
    EXPECT_TRUE(trick_backward(got[0].trick));
    EXPECT_LE(got[0].tc, tcs.back());
  }
  // A new search replaces the paused one.
  EXPECT_EQ(ctl("search " + std::to_string(from + 20) + " 0 1 2 3"), "posted 77\n");
  tcs = fast(kKeyFb, true);
  ASSERT_GE(tcs.size(), 8u) << seen_;
  EXPECT_TRUE(std::is_sorted(tcs.rbegin(), tcs.rend())) << seen_;
  EXPECT_LE(tcs.back(), static_cast<unsigned>(from + 2)) << "stopped before the start of the recording";

  // The shuttle: position n plays at 2^n either way, on the I-pictures the
  // reader's interval lets through.
  for (int n = 1; n <= 6; ++n) {
    for (bool backward : {false, true}) {
      SCOPED_TRACE("shuttle " + std::string(backward ? "counter-clockwise" : "clockwise") + " position " +
                   std::to_string(n));
      EXPECT_EQ(ctl("search " + std::to_string(backward ? until - 3 : from + 3) + " 0 1 2 3"), "posted 77\n");
      EXPECT_TRUE(playing()) << seen_;
      key(backward ? kShuttleBackCentre + n : kShuttleOnFirst - 1 + n);
      std::map<int, std::vector<unsigned>> per_ch;
      size_t taken = 0;
      for (const decoded_piece& p : settle()) {
        if (trick_mode(p.trick) != kTrickFast) continue;
        EXPECT_EQ(p.kind, 'I') << "ch" << p.ch << " tc " << p.tc;
        EXPECT_EQ(trick_backward(p.trick), backward) << std::hex << p.trick;
        EXPECT_EQ(trick_exponent(p.trick), static_cast<unsigned>(n)) << std::hex << p.trick;
        per_ch[p.ch].push_back(p.tc);
        ++taken;
      }
      EXPECT_GE(taken, 4u) << seen_;
      const unsigned gap = reader_gap(static_cast<unsigned>(n));
      for (const auto& c : per_ch)
        for (size_t i = 1; i < c.second.size(); ++i) {
          const unsigned d = backward ? c.second[i - 1] - c.second[i] : c.second[i] - c.second[i - 1];
          EXPECT_GE(d, gap) << "ch" << c.first << " at " << c.second[i] << "\n" << seen_;
          EXPECT_LT(d, 1000u) << "against the direction: ch" << c.first << " at " << c.second[i];
        }
    }
  }
  EXPECT_FALSE(rec_.ended()) << rec_.output();
}

// FF pressed over and over doubles the speed up to 64, where it stays; FB
// pressed during fast forward turns to -2 and doubles from there to -64,
// where it stays.  After each press the decoder takes I-pictures only, with
// the new speed in their trick word, their times moving in the direction of
// play, per channel as far apart as the reader's interval asks.  The reader
// works ahead of the decoder by the frame queue (20 buffers, and the frame
// in the player's hand; it chooses a picture before it waits for a buffer
// and takes a new speed between pictures): a picture was chosen at a speed
// at least that of the picture taken 25 before it, one more round of the
// four channels (speeds only grow between two presses of one key, and FB's
// first press flushes the reader).  The simulated decoder
// shows each fast picture for its time-stamp distance over the speed; at a
// twentieth of real time the recording lasts long enough to press the keys
// one after the other at every speed.
TEST_F(DvrcorePlayControl, FfAndFbPressedOverAndOverDoubleTheSpeedUpTo64) {
  DVR_REQUIRE_HOST_TOOL("python3");
  if (test_emulated()) GTEST_SKIP() << "records and plays in real time: the host builds only";
#if DVR_TEST_ASAN || DVR_TEST_TSAN
  // Each press must find the recording still playing at the last speed; a
  // sanitizer build on a shared machine lags.  The keys' fast-play paths run
  // in every build in the single-step test above.
  GTEST_SKIP() << "times key presses against the playback: the normal builds only";
#endif
  ASSERT_TRUE(start(test_local_time(2024, 3, 13, 10, 20, 0)));
  ASSERT_TRUE(encoders_on(0x000F));
  const time_t from = static_cast<time_t>(board_now()) + 2;
  record_until(from + 70);
  ASSERT_TRUE(close_recording());
  EXPECT_EQ(ctl("decoded pace 0.05"), "");
  ctl("decoded clear");
  EXPECT_EQ(ctl("search " + std::to_string(from + 1) + " 0 1 2 3"), "posted 77\n");
  ASSERT_TRUE(playing()) << rec_.output();

  // Press after press, the trick word it gives.
  struct press {
    int code;
    unsigned trick;
  };
  std::vector<press> presses;
  for (unsigned n : {1, 2, 3, 4, 5, 6, 6}) presses.push_back({kKeyFf, 0x120u | n});
  for (unsigned n : {1, 2, 3, 4, 5, 6, 6}) presses.push_back({kKeyFb, 0x130u | n});
  // The fast video pictures in the order taken, and how many each trick
  // word and channel had.
  std::vector<decoded_piece> fast;
  std::map<unsigned, std::map<int, size_t>> count;
  auto note = [&](const std::vector<decoded_piece>& got) {
    for (const decoded_piece& p : decoded_video_only(got)) {
      if (trick_mode(p.trick) != kTrickFast) continue;
      fast.push_back(p);
      ++count[p.trick][p.ch];
    }
  };
  note(take());
  for (size_t i = 0; i < presses.size(); ++i) {
    const press& k = presses[i];
    SCOPED_TRACE("press " + std::to_string(i + 1) + " of key " + std::to_string(k.code));
    // Every channel twice more at the word of this press; once more at the
    // word that stays (a picture at 64 lies 8.6 s of recording beyond the
    // one before).
    const size_t more = i + 1 < presses.size() && presses[i + 1].code == k.code ? 2 : 1;
    std::map<int, size_t> before = count[k.trick];
    key(k.code);
    bool enough = false;
    for (int t = 0; t < 600 && !enough; ++t) {
      sleep_ms(100);
      note(take());
      enough = true;
      for (int c = 0; c < 4; ++c) enough = enough && count[k.trick][c] >= before[c] + more;
    }
    ASSERT_TRUE(enough) << std::hex << k.trick << "\n" << seen_;
  }
  settle();
  note(take());
  ctl("decoded pace 1");

  // The words in the order of the presses, none else.
  std::vector<unsigned> want, got;
  for (const press& k : presses)
    if (want.empty() || want.back() != k.trick) want.push_back(k.trick);
  for (const decoded_piece& p : fast)
    if (got.empty() || got.back() != p.trick) got.push_back(p.trick);
  EXPECT_EQ(got, want) << seen_;
  // Per direction, picture by picture: an I-picture, its channel's time
  // moving in the direction, at least the reader's interval beyond the
  // channel's picture before at the speed of the picture taken 25 before.
  constexpr size_t kAhead = 25;
  for (bool backward : {false, true}) {
    std::vector<const decoded_piece*> run;
    for (const decoded_piece& p : fast)
      if (trick_backward(p.trick) == backward) run.push_back(&p);
    ASSERT_GE(run.size(), 52u) << "backward " << backward;
    std::map<int, unsigned> last;
    for (size_t j = 0; j < run.size(); ++j) {
      const decoded_piece& p = *run[j];
      const unsigned n = trick_exponent(run[j >= kAhead ? j - kAhead : 0]->trick);
      SCOPED_TRACE("picture " + std::to_string(j) + " of the " + (backward ? "backward" : "forward") + " run: ch" +
                   std::to_string(p.ch) + " tc " + std::to_string(p.tc) + " trick " + std::to_string(p.trick) +
                   ", chosen at speed 2^" + std::to_string(n) + " or more");
      EXPECT_EQ(p.kind, 'I');
      if (last.count(p.ch)) {
        const unsigned d = backward ? last[p.ch] - p.tc : p.tc - last[p.ch];
        EXPECT_GE(d, reader_gap(n)) << seen_;
        EXPECT_LT(d, 1000u) << "against the direction";
      }
      last[p.ch] = p.tc;
    }
  }
  EXPECT_FALSE(rec_.ended()) << rec_.output();
}
