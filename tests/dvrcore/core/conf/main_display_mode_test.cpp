// The display-mode table walked against the layouts as the screen's own
// tables give them (kind, tiles, played tiles, short titles, logo, the
// microcontroller's split kinds, the playback classes), typed here from
// those tables rather than from the code.
#include "main_display_mode.h"

#include <gtest/gtest.h>

#include "main_sysconf.h"

namespace {

struct expect_row {
  int mode;
  display_kind kind;
  int tiles;
  const char* played;       // '1' per tile that shows recorded video
  const char* short_title;  // '1' per tile whose title is cut
  bool logo;
  int split;        // microcontroller split kind, -1 none
  int live_tiles;   // live channels
  int live_layout;  // layout drawing the live tiles of a mixed layout, -1
};

constexpr display_kind L = DISPLAY_KIND_LIVE, P = DISPLAY_KIND_PLAYBACK, M = DISPLAY_KIND_MIXED;

// pb_channel 0 for layout 18 (its played tile 8).
const expect_row kRows[] = {
    {0, L, 1, "0", "0", false, 0, 1, -1},
    {1, L, 16, "0000000000000000", "1111111111111111", false, 1, 16, -1},
    {2, L, 9, "000000000", "000000000", true, 2, 9, -1},
    {3, L, 4, "0000", "0000", false, 3, 4, -1},
    {4, L, 6, "000000", "000000", false, 4, 6, -1},
    {5, L, 7, "0000000", "0001111", false, 5, 7, -1},
    {6, L, 8, "00000000", "01111111", false, 6, 8, -1},
    {7, L, 2, "00", "00", false, 7, 2, -1},
    {8, L, 1, "0", "0", false, 0, 1, -1},
    {9, P, 4, "1111", "0000", false, -1, 0, -1},
    {10, M, 9, "011011001", "000000000", true, -1, 4, 2},
    {11, P, 1, "1", "0", false, -1, 0, -1},
    {12, P, 9, "111111111", "000000000", true, -1, 0, -1},
    {13, P, 16, "1111111111111111", "1111111111111111", false, -1, 0, -1},
    {14, M, 9, "011011001", "000000000", true, -1, 4, 2},
    {15, M, 2, "10", "00", false, 2, 1, 7},
    {16, M, 9, "000000000", "000000000", true, 6, 5, 2},
    {17, M, 16, "0000000001000000", "1111111111111111", false, 4, 12, 1},
    {18, M, 9, "000000001", "000000000", true, 3, 8, 2},
    {19, M, 16, "1111111111111111", "1111111111111111", false, 5, 15, 1},
};

TEST(DisplayModeTable, EveryModeAsTheLayoutTablesSay) {
  getconf_monitoring_ptr()->pb_channel = 0;
  ASSERT_EQ(sizeof kRows / sizeof kRows[0], static_cast<size_t>(DISPLAY_MODES));
  for (const expect_row& r : kRows) {
    SCOPED_TRACE(r.mode);
    const display_mode_desc* d = display_mode_get(r.mode);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->kind, r.kind);
    EXPECT_EQ(d->tiles, r.tiles);
    EXPECT_EQ(display_mode_tiles(r.mode), r.tiles);
    const uint16_t played = display_playback_tile_mask(r.mode);
    for (int t = 0; t < r.tiles; ++t) {
      SCOPED_TRACE(t);
      EXPECT_EQ((played >> t & 1) != 0, r.played[t] == '1');
      const bool cut = d->short_title_from < d->tiles && t >= d->short_title_from;
      EXPECT_EQ(cut, r.short_title[t] == '1');
    }
    EXPECT_EQ(d->logo, r.logo);
    EXPECT_EQ(d->split_kind, r.split);
    if (r.kind != P) {
      EXPECT_EQ(d->live_tiles, r.live_tiles);
    }
    EXPECT_EQ(d->live_tile_layout, r.live_layout);
  }
  EXPECT_EQ(display_mode_get(-1), nullptr);
  EXPECT_EQ(display_mode_get(DISPLAY_MODES), nullptr);
  EXPECT_EQ(display_mode_tiles(DISPLAY_MODES), 0);
}

TEST(DisplayModeTable, LayoutEighteenFollowsThePlaybackChannelSetting) {
  monitoring_conf* m = getconf_monitoring_ptr();
  const int saved = m->pb_channel;
  m->pb_channel = 1;
  EXPECT_EQ(display_playback_tile_mask(DISPLAY_PB_1_LIVE_8), 1u << 4);
  m->pb_channel = 0;
  EXPECT_EQ(display_playback_tile_mask(DISPLAY_PB_1_LIVE_8), 1u << 8);
  m->pb_channel = saved;
}

TEST(DisplayModeTable, PlaybackClassesSelectTheirLayouts) {
  const int expect[DISPLAY_PLAY_CLASSES] = {9, 12, 13, 11, 15, 16, 18, 17, 19, 10, 14};
  for (int c = 0; c < DISPLAY_PLAY_CLASSES; ++c) EXPECT_EQ(display_mode_of_play_class(c), expect[c]) << c;
  EXPECT_EQ(display_mode_of_play_class(-1), -1);
  EXPECT_EQ(display_mode_of_play_class(DISPLAY_PLAY_CLASSES), -1);
}

}  // namespace
