// Drawing primitives, save stack, modes and the popup slot, checked on
// screenshots of the simulated chip read with python3-pil.
#include "mid_osg_draw.h"
#include "mid_osg_draw_testing.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "mid_osg_tvia.h"
#include "osd_fixture.h"
#include "test_screen.h"

namespace {

// Pure channels make any mixing of colours visible in the probe answers.
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;
// The background colour in the form probe prints, used to build the expected run strings.
const std::string bg = test_rgb(OSG_BACKGROUND);

class draw_test : public osd_test {
 protected:
  void SetUp() override {
    // Every test starts on a 720 x 480 screen cleared to the background.
    start(720, 480, 0);
    osg_clear_screen();
  }
  // Row y from x0 to x1 as colour runs.
  std::string row(int y, int x0, int x1) {
    return "row " + std::to_string(y) + " " + std::to_string(x0) + " " + std::to_string(x1);
  }
  // Asks how many pixels in the rectangle have exactly colour c.
  std::string count(int x, int y, int w, int h, uint32_t c) {
    return "count " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " + std::to_string(h) +
           " " + test_rgb(c);
  }
  std::string whole(uint32_t c) { return count(0, 0, 720, 480, c); }
  // The chip counts rectangles it received outside the screen. Tests expect 0, since clipping must
  // happen before any request reaches the chip.
  uint64_t outside() { return chip_->state().outside_requests; }
};

TEST_F(draw_test, ColoursKeepTheirChannels) {
  osg_fill_rect(10, 10, 5, 5, kRed, 1);
  osg_fill_rect(20, 10, 5, 5, 0x123456, 1);
  // A 5 x 5 fill at 10,10 covers 10..14, so pixel 15,10 stays background and 25 pixels are red.
  EXPECT_EQ(probe({"size", "pixel 10 10", "pixel 14 14", "pixel 20 10", "pixel 15 10", count(10, 10, 5, 5, kRed)}),
            std::vector<std::string>({"720x480 RGB 8", "ff0000", "ff0000", "123456", bg, "25"}));
}

TEST_F(draw_test, FramesOfThicknessTwo) {
  osg_draw_frame(100, 50, 40, 30, 2, kRed);
  // Corner form: 339,79 is 300 + 40 - 1 and 50 + 30 - 1, so this is the same 40 x 30 outline as
  // the red one.
  osg_draw_frame_corners(300, 50, 339, 79, 2, kBlue);
  const std::string r = test_rgb(kRed), b = test_rgb(kBlue);
  const std::vector<std::string> a =
      probe({row(50, 99, 140), row(51, 99, 140), row(52, 99, 140), row(78, 99, 140), row(79, 99, 140), row(80, 99, 140),
             count(100, 50, 40, 30, kRed), row(50, 299, 340), row(52, 299, 340), row(79, 299, 340),
             count(300, 50, 40, 30, kBlue), whole(kRed), whole(kBlue)});
  // Rows 50, 51, 78 and 79 are fully red across the frame's 40 columns.
  const std::string full = bg + "*1 " + r + "*40 " + bg + "*1";
  // Inner rows show only the two 2-pixel sides.
  const std::string sides = bg + "*1 " + r + "*2 " + bg + "*36 " + r + "*2 " + bg + "*1";
  // 264 = 2 bands * 2 rows * 40 + 26 rows * 2 sides * 2. whole() matching 264 shows that no colour
  // spilled outside the frame.
  EXPECT_EQ(a, std::vector<std::string>({full, full, sides, full, full, bg + "*42", "264",
                                         bg + "*1 " + b + "*40 " + bg + "*1",
                                         bg + "*1 " + b + "*2 " + bg + "*36 " + b + "*2 " + bg + "*1",
                                         bg + "*1 " + b + "*40 " + bg + "*1", "264", "264", "264"}));
}

TEST_F(draw_test, OutlinesAtTheScreenEdgeAreClipped) {
  // An outline one pixel outside the screen leaves a one-pixel border; its
  // four sides each reached past the screen.
  const uint64_t cut = osg_clipped_requests();
  // Covers columns -1..720 at thickness 2, so only columns 0 and 719 and rows 0 and 479 land on
  // screen. That is 720 * 2 + 478 * 2 pixels.
  osg_draw_frame(-1, -1, 722, 482, 2, kRed);
  EXPECT_EQ(osg_clipped_requests() - cut, 4u);
  EXPECT_EQ(probe({whole(kRed), row(0, 0, 719), row(1, 0, 719), row(479, 0, 719)}),
            std::vector<std::string>({std::to_string(720 * 2 + 478 * 2), test_rgb(kRed) + "*720",
                                      test_rgb(kRed) + "*1 " + bg + "*718 " + test_rgb(kRed) + "*1",
                                      test_rgb(kRed) + "*720"}));
  osg_clear_screen();
  osg_draw_frame_corners(-1, -1, 720, 480, 2, kBlue);
  // Past the bottom right corner only the top and left edges are on screen;
  // they cover four pixels of the blue border.
  osg_draw_frame(700, 470, 40, 20, 2, kGreen);
  EXPECT_EQ(
      probe({whole(kBlue), count(0, 0, 720, 480, kGreen), row(470, 698, 719), row(475, 698, 719)}),
      std::vector<std::string>({std::to_string(720 * 2 + 478 * 2 - 4), "56", bg + "*2 " + test_rgb(kGreen) + "*20",
                                bg + "*2 " + test_rgb(kGreen) + "*2 " + bg + "*17 " + test_rgb(kBlue) + "*1"}));
  EXPECT_EQ(outside(), 0u) << "the chip never saw a rectangle outside the screen";
}

TEST_F(draw_test, LinesEndOnePixelShortOfTheirLength) {
  // The end point itself is not drawn: columns 10..109 turn green and column 110 stays background.
  osg_draw_line(10, 200, 100, 0, kGreen);  // 100 pixels across
  osg_draw_line(300, 100, 0, 50, kRed);    // 50 pixels down
  osg_draw_line(5, 5, -3, 0, kBlue);       // one pixel
  osg_draw_line(-50, 300, 100, 0, kBlue);  // half on screen
  osg_draw_line(710, 400, 20, 20, kRed);   // diagonal leaving at the right
  // A one-pixel line touches only 5,5. The half-off line keeps columns 0..49, and the diagonal
  // keeps 10 pixels ending at 719,409.
  EXPECT_EQ(probe({whole(kGreen), row(200, 0, 719), count(300, 0, 1, 480, kRed), count(300, 100, 1, 50, kRed),
                   count(0, 0, 720, 5, kBlue), "pixel 5 5", count(0, 300, 720, 1, kBlue), "pixel 49 300",
                   count(700, 390, 20, 30, kRed), "pixel 719 409"}),
            std::vector<std::string>({"100", bg + "*10 " + test_rgb(kGreen) + "*100 " + bg + "*610", "50", "50", "0",
                                      test_rgb(kBlue), "50", test_rgb(kBlue), "10", test_rgb(kRed)}));
  EXPECT_EQ(outside(), 0u);
}

TEST_F(draw_test, FillsWaitOnlyWhenAsked) {
  const sim_display_state before = chip_->state();
  // A wait flag of 0 adds no engine waits.
  osg_fill_rect(0, 0, 10, 10, kRed, 0);
  osg_fill_rect(0, 0, 10, 10, kRed, 0);
  EXPECT_EQ(chip_->state().engine_waits, before.engine_waits);
  // A frame of thickness 1 costs one wait and six engine operations, by the chip's counters.
  osg_draw_frame(0, 0, 10, 10, 1, kRed);
  const sim_display_state after = chip_->state();
  EXPECT_EQ(after.engine_waits, before.engine_waits + 1);
  EXPECT_EQ(after.engine_ops, before.engine_ops + 6);
}

TEST_F(draw_test, NestedPushAndPopRestoreTheExactPixels) {
  // A picture with detail in every region, then four overlays, each saved
  // under the one before.
  for (int i = 0; i < 40; ++i) osg_fill_rect(i * 18, 0, 9, 480, 0x010203u * uint32_t(i) + 0x102030, 0);
  osg_draw_line(0, 0, 720, 480, kRed);
  // The engine must be finished before the reference rows are read.
  osg_wait_idle();
  struct region {
    int x, y, w, h;
  } regions[4] = {{50, 40, 300, 120}, {100, 80, 200, 100}, {-10, 150, 120, 60}, {600, 400, 200, 100}};
  std::vector<std::string> rows;
  // Every seventh row, from 0 to 476.
  for (int y = 0; y < 480; y += 7) rows.push_back(row(y, 0, 719));
  const std::vector<std::string> original = probe(rows);
  ASSERT_EQ(original.size(), rows.size());

  std::vector<std::vector<std::string>> states;
  for (int n = 0; n < 4; ++n) {
    // The snapshot is taken before each push, so states[n] is the screen that overlay n covered.
    states.push_back(probe(rows));
    const region& r = regions[n];
    osg_push_region(r.x, r.y, r.w, r.h);
    osg_fill_rect(r.x, r.y, r.w, r.h, 0x400000u * uint32_t(n + 1), 1);
  }
  EXPECT_EQ(osg_save_depth(), 4);
  // Popping in reverse order must restore each earlier state exactly.
  for (int n = 3; n >= 0; --n) {
    osg_pop_region(regions[n].x, regions[n].y);
    EXPECT_EQ(probe(rows), states[n]) << "after popping overlay " << n;
  }
  EXPECT_EQ(probe(rows), original);
  EXPECT_EQ(osg_save_depth(), 0);
  EXPECT_EQ(outside(), 0u);
}

TEST_F(draw_test, SaveAreaHoldsTheEntriesOneBelowTheOther) {
  osg_fill_rect(10, 10, 30, 20, kRed, 1);
  osg_fill_rect(100, 100, 10, 5, kGreen, 1);
  // In the save area, entries stack at x 0: the first 30 x 20 at y 0, the second 10 x 5 at y 20.
  osg_push_region(10, 10, 30, 20);
  osg_push_region(100, 100, 10, 5);
  EXPECT_EQ(probe({count(0, 0, 30, 20, kRed), count(0, 20, 10, 5, kGreen), count(0, 0, 720, 480, kRed),
                   count(0, 0, 720, 480, kGreen)},
                  OSG_AREA_SAVE),
            std::vector<std::string>({"600", "50", "600", "50"}));
  // A pop takes its destination. The last entry, the green 10 x 5, goes to 0,300, and the red one
  // to 0,400.
  osg_pop_region(0, 300);
  osg_pop_region(0, 400);
  EXPECT_EQ(probe({count(0, 300, 10, 5, kGreen), count(0, 400, 30, 20, kRed)}),
            std::vector<std::string>({"50", "600"}));
}

TEST_F(draw_test, SaveStackMisuseHalts) {
  // Misuse ends the process: exit code 58 for a push that does not fit and 59 for a pop from an
  // empty stack.
  EXPECT_EXIT(
      {
        for (int i = 0; i < 5; ++i) osg_push_region(0, 0, 10, 10);
      },
      ::testing::ExitedWithCode(58), "stack.i < MAX_BACKUP");
  // 300 + 181 lines overrun the 480-line save area.
  EXPECT_EXIT(
      {
        osg_push_region(0, 0, 10, 300);
        osg_push_region(0, 0, 10, 181);
      },
      ::testing::ExitedWithCode(58), "\\(dy\\+height\\) <= surfDst.dwHeight");
  EXPECT_EXIT(osg_push_region(0, 0, 720, 481), ::testing::ExitedWithCode(58), "surfDst.dwHeight");
  EXPECT_EXIT(osg_pop_region(0, 0), ::testing::ExitedWithCode(59), "stack.i > 0");
  // An entry that ends exactly on the last line fits.
  osg_push_region(0, 0, 10, 300);
  osg_push_region(0, 0, 10, 180);
  osg_pop_region(0, 0);
  osg_pop_region(0, 0);
  EXPECT_EQ(osg_save_depth(), 0);
}

TEST_F(draw_test, OsdOffIsBlackAndOnIsTheBackground) {
  // With the OSD off the screen reads all black and the key is 255,255,255. Turning it on shows
  // the background with key 230,230,230.
  osg_fill_rect(0, 0, 100, 100, kRed, 1);
  osg_off();
  std::string answer;
  EXPECT_EQ(probe({whole(OSG_BLACK)}, 0, &answer), std::vector<std::string>({"345600"}));
  EXPECT_EQ(answer, "720x480 key 255,255,255 menu 0 off 1");
  EXPECT_TRUE(osg_is_off());
  osg_on();
  EXPECT_EQ(probe({whole(OSG_BACKGROUND)}, 0, &answer), std::vector<std::string>({"345600"}));
  EXPECT_EQ(answer, "720x480 key 230,230,230 menu 0 off 0");
  EXPECT_FALSE(osg_is_off());
}

TEST_F(draw_test, MenuModeSwitchesOnlyOnAChange) {
  // Asking for the mode already in force makes no chip call. Each real switch makes two calls, so
  // the return to live mode brings the total to four.
  chip_->clear_kit_calls();
  osg_set_menu_mode(0);
  EXPECT_TRUE(chip_->kit_calls().empty()) << "the display starts in live mode";
  osg_set_menu_mode(1);
  osg_set_menu_mode(1);
  EXPECT_EQ(chip_->kit_calls(), std::vector<std::string>({"osd_key 0 0,0,0", "osd_enable 1 1"}));
  std::string answer;
  probe({}, 0, &answer);
  EXPECT_EQ(answer, "720x480 key 0,0,0 menu 1 off 0");
  EXPECT_TRUE(osg_is_menu_mode());
  osg_set_menu_mode(0);
  EXPECT_EQ(chip_->kit_calls().size(), 4u);
  probe({}, 0, &answer);
  EXPECT_EQ(answer, "720x480 key 230,230,230 menu 0 off 0");
}

TEST_F(draw_test, ClearScreenWaitsUntilThePopupSlotIsEmpty) {
  // With a manual clock, time moves only when the test advances it, so each 10 ms poll of the
  // clearing thread is stepped by hand.
  plat_fake_clock& clock = sb_.fake_clock(1'700'000'000, plat_fake_clock::mode::manual);
  int popup = 0;
  osg_register_popup(&popup);
  osg_fill_rect(0, 0, 720, 480, kRed, 1);
  std::atomic<bool> cleared{false};
  std::thread t([&] {
    osg_clear_screen();
    cleared = true;
  });
  // A few polls pass while the popup is drawn.
  for (int poll = 0; poll < 3; ++poll) {
    while (clock.sleepers() == 0) std::this_thread::yield();
    EXPECT_FALSE(cleared);
    clock.advance_ms(10);
  }
  while (clock.sleepers() == 0) std::this_thread::yield();
  // The screen is still red, so the clear has not drawn yet.
  EXPECT_EQ(probe({whole(kRed)}), std::vector<std::string>({"345600"}));
  osg_unregister_popup();
  // The next poll finds the slot empty.
  while (!cleared) {
    clock.advance_ms(10);
    std::this_thread::yield();
  }
  t.join();
  EXPECT_TRUE(cleared);
  EXPECT_EQ(probe({whole(OSG_BACKGROUND)}), std::vector<std::string>({"345600"}));
}

// Runs osg_clear_screen on a thread; true when it returned within a
// minute of the machine's time.  `release` then frees whatever the call
// waits on, so a call that would wait for ever fails the test instead of
// hanging it.
bool clear_screen_returns(const std::function<void()>& release) {
  std::promise<void> done;
  std::future<void> returned = done.get_future();
  std::thread t([&] {
    osg_clear_screen();
    done.set_value();
  });
  const bool in_time = returned.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  // release runs whether or not the call finished, so the join cannot block.
  release();
  t.join();
  return in_time;
}

TEST_F(draw_test, ClearScreenGivesUpOnAPopupThatNeverEnds) {
  int popup = 0;
  osg_register_popup(&popup);
  osg_fill_rect(0, 0, 720, 480, kRed, 1);
  const uint64_t before = clock_->mono_us();
  ::testing::internal::CaptureStderr();
  // The popup stays registered for the whole call; the clear gives up after 3000 ms, reports the
  // pointer and clears anyway.
  const bool returned = clear_screen_returns([] { osg_unregister_popup(); });
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(returned) << "osg_clear_screen waited for ever on the popup slot";
  char expect[96];
  std::snprintf(expect, sizeof expect, "osg_clear_screen: the popup (%p) still draws after 3000 ms",
                static_cast<void*>(&popup));
  EXPECT_NE(err.find(expect), std::string::npos) << err;
  // The fake clock must have moved exactly 3,000,000 us.
  EXPECT_EQ(clock_->mono_us() - before, 3'000'000u) << "300 polls of 10 ms";
  EXPECT_EQ(probe({whole(OSG_BACKGROUND)}), std::vector<std::string>({"345600"}));
}

TEST_F(draw_test, ClearScreenGivesUpOnAnEngineThatNeverFinishes) {
  osg_fill_rect(0, 0, 720, 480, kRed, 1);
  // A hung engine makes the clear give up after 100 ms and count one timeout.
  chip_->set_engine_hung(true);
  const uint64_t before = clock_->mono_us();
  ::testing::internal::CaptureStderr();
  const bool returned = clear_screen_returns([this] { chip_->set_engine_hung(false); });
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(returned) << "osg_clear_screen waited for ever on the 2D engine";
  EXPECT_NE(err.find("osg_clear_screen: the 2D engine is still busy after 100 ms"), std::string::npos) << err;
  EXPECT_EQ(chip_->state().engine_timeouts, 1u);
  // At most 101,000 us may pass on the clock.
  EXPECT_LE(clock_->mono_us() - before, 101'000u);
  // The fill itself was given to the engine.
  EXPECT_EQ(probe({whole(OSG_BACKGROUND)}), std::vector<std::string>({"345600"}));
  // A working engine is waited for without a trace.
  ::testing::internal::CaptureStderr();
  osg_clear_screen();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(chip_->state().engine_timeouts, 1u);
}

TEST_F(draw_test, PopupSlotMisuseIsReported) {
  int a = 0, b = 0;
  ::testing::internal::CaptureStderr();
  // A second register reports the pointer held before it, and a second unregister reports that
  // nothing is held.
  osg_register_popup(&a);
  osg_register_popup(&b);
  osg_unregister_popup();
  osg_unregister_popup();
  const std::string err = ::testing::internal::GetCapturedStderr();
  char expect[64];
  std::snprintf(expect, sizeof expect, "another pointer registered before(%p)!\n", static_cast<void*>(&a));
  EXPECT_EQ(err, std::string(expect) + "there is no registered global popup before!\n");
}

TEST_F(draw_test, PutPixelIsClipped) {
  const uint64_t cut = osg_clipped_requests();
  // Corner pixels are in range and are not counted as clipped.
  osg_put_pixel(0, 0, kRed);
  osg_put_pixel(719, 479, kRed);
  EXPECT_EQ(osg_clipped_requests(), cut) << "pixels on the screen are not counted";
  osg_put_pixel(-1, 5, kRed);
  osg_put_pixel(720, 5, kRed);
  osg_put_pixel(5, 480, kRed);
  // The three pixels off screen are counted and never reach the chip, which sees only two.
  EXPECT_EQ(osg_clipped_requests() - cut, 3u);
  EXPECT_EQ(probe({whole(kRed), "pixel 719 479"}), std::vector<std::string>({"2", test_rgb(kRed)}));
  EXPECT_EQ(outside(), 0u);
  EXPECT_EQ(chip_->state().pixels, 2u);
}

}  // namespace

namespace {

// Drawing threads share the engine (the main thread, the clock thread, the
// player's tasks): every operation lands whole while screenshots are taken.
TEST_F(draw_test, ThreadsShareTheEngine) {
  // One colour per 180-column quarter; each thread draws only inside its own quarter.
  const uint32_t colours[4] = {kRed, kGreen, kBlue, OSG_PAGE};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < 200; ++i) {
        // Fills alternate between black and the thread's colour without waiting, mixed with lines
        // and single pixels.
        osg_fill_rect(t * 180, 0, 180, 480, i % 2 ? OSG_BLACK : colours[t], 0);
        osg_draw_line(t * 180, i % 480, 180, 0, colours[t]);
        osg_put_pixel(t * 180 + i % 180, 0, colours[t]);
      }
      // The final fill waits, so each quarter ends wholly in its colour.
      osg_fill_rect(t * 180, 0, 180, 480, colours[t], 1);
    });
  go = true;
  std::vector<uint8_t> rgb;
  // Snapshots taken while the threads draw must all succeed.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(chip_->snapshot_rgb(0, &rgb), 0);
  for (auto& t : threads) t.join();
  // Each quarter must be 180 * 480 = 86400 pixels of its colour.
  for (int t = 0; t < 4; ++t) EXPECT_EQ(probe({count(t * 180, 0, 180, 480, colours[t])})[0], "86400") << t;
}

}  // namespace
