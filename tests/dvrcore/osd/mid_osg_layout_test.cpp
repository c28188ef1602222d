// Tile geometry, playback and short-title tiles, date and time texts and the
// grey borders, on the simulated chip.
#include "mid_osg_layout.h"

#include <cstring>
#include <string>
#include <vector>

#include "main_sysconf.h"
#include "main_sysstat.h"
#include "mid_osg_bmp.h"
#include "mid_osg_draw.h"
#include "osd_fixture.h"
#include "test_screen.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

// Anchor of one tile as reported by get_tile_osd_pos; equality compares all three fields, so a
// wrong x, y or width each fails the check.
struct pos {
  int x, y, w;
  bool operator==(const pos& o) const { return x == o.x && y == o.y && w == o.w; }
};

pos at(int mode, int tile) {
  pos p{-7, -7, -7};
  get_tile_osd_pos(mode, tile, &p.x, &p.y, &p.w, nullptr, nullptr);
  return p;
}

class layout_test : public osd_test {
 protected:
  // Sets up the simulated screen, then resets monitor output, playback channel, mode of operation
  // and both two-tile positions. Every table row can then start from the same status, whatever the
  // row before it left behind.
  void screen(int w, int h, int pal, int monitor_out = 0) {
    start(w, h, pal, monitor_out);
    setstat_video_std(pal);
    getconf_monitoring_ptr()->monitor_out = monitor_out;
    getconf_monitoring_ptr()->pb_channel = 0;
    setstat_op_mode(OP_MODE_LIVE);
    getstat_ptr()->two_tile_pos = 0;
    getstat_ptr()->pb_two_tile_pos = 0;
  }
};

// Each row sets up its own screen, so the rows are independent; the streamed text names the
// failing row.
TEST_F(layout_test, AnchorsFollowTheTablesOfEachScreen) {
  struct row {
    int w, h, pal, monitor_out, mode, tile;
    pos want;
  };
  const row rows[] = {
      // six tiles at 720 NTSC
      {720, 480, 0, 0, 4, 0, {51, 266, 183}},
      {720, 480, 0, 0, 4, 1, {494, 106, 183}},
      {720, 480, 0, 0, 4, 2, {494, 266, 183}},
      {720, 480, 0, 0, 4, 3, {51, 414, 183}},
      {720, 480, 0, 0, 4, 4, {262, 414, 183}},
      {720, 480, 0, 0, 4, 5, {494, 414, 183}},
      // sixteen playback tiles at 720 NTSC: moved rows, left column 10 left
      {720, 480, 0, 0, 13, 0, {41, 74, 127}},
      {720, 480, 0, 0, 13, 4, {41, 186, 127}},
      {720, 480, 0, 0, 13, 8, {41, 298, 127}},
      {720, 480, 0, 0, 13, 12, {41, 399, 127}},
      {720, 480, 0, 0, 13, 1, {203, 74, 127}},
      {720, 480, 0, 1, 13, 12, {26, 409, 127}},
      // nine playback tiles: 640 moves the columns, VGA the left one
      {640, 480, 0, 0, 12, 0, {43, 114, 183}},
      {640, 480, 0, 0, 12, 1, {243, 114, 183}},
      {640, 480, 0, 0, 12, 2, {444, 114, 183}},
      {720, 480, 0, 1, 12, 3, {46, 266, 183}},
      {720, 480, 0, 0, 12, 3, {51, 266, 183}},
      {640, 480, 1, 0, 13, 12, {33, 431, 127}},
      {640, 480, 0, 0, 13, 13, {190, 418, 127}},
      // other screens
      {800, 600, 1, 0, 1, 15, {618, 548, 127}},
      {800, 600, 0, 1, 2, 0, {21, 154, 183}},
      {640, 480, 0, 0, 2, 8, {449, 431, 183}},
      {720, 480, 0, 1, 1, 12, {26, 424, 127}},
      {720, 576, 1, 0, 3, 3, {377, 500, 183}},
      {720, 576, 1, 0, 5, 4, {554, 370, 127}},
      {720, 576, 1, 0, 6, 0, {51, 370, 183}},
      {720, 576, 1, 0, 6, 7, {554, 500, 127}},
      {720, 576, 1, 0, 0, 0, {51, 500, 183}},
  };
  for (const row& r : rows) {
    screen(r.w, r.h, r.pal, r.monitor_out);
    EXPECT_EQ(at(r.mode, r.tile), r.want) << r.w << "x" << r.h << " mode " << r.mode << " tile " << r.tile;
  }
}

// In live mode, modes 7 and 15 both take their second tile from two_tile_pos (2), giving (438,
// 328). In playback, mode 15 uses pb_two_tile_pos (4) instead, giving (438, 184), while tile 0
// stays at (51, 500).
TEST_F(layout_test, PictureInPictureTakesItsRowFromTheModeOfOperation) {
  screen(720, 576, 1);
  getstat_ptr()->two_tile_pos = 2;
  getstat_ptr()->pb_two_tile_pos = 4;
  EXPECT_EQ(at(7, 1), (pos{438, 328, 183}));
  EXPECT_EQ(at(15, 1), (pos{438, 328, 183}));
  setstat_op_mode(OP_MODE_PLAYBACK);
  EXPECT_EQ(at(15, 1), (pos{438, 184, 183}));
  EXPECT_EQ(at(15, 0), (pos{51, 500, 183}));
  getstat_ptr()->pb_two_tile_pos = 5;  // outside the table
  // Row 5 has no entry, so nothing is written and the -7 fill from at() comes back.
  EXPECT_EQ(at(15, 1), (pos{-7, -7, -7}));
}

// Single-picture modes 0, 8 and 11, four-split modes 3 and 9, and sixteen-split modes 1, 17 and 19
// share anchors. Mode 13 matches mode 1 only on PAL, because its NTSC rows are moved, as the table
// above shows.
TEST_F(layout_test, LayoutsThatShareAGridShareItsAnchors) {
  for (int pal = 0; pal < 2; ++pal) {
    screen(720, pal ? 576 : 480, pal);
    EXPECT_EQ(at(0, 0), at(8, 0));
    EXPECT_EQ(at(0, 0), at(11, 0));
    for (int t = 0; t < 4; ++t) EXPECT_EQ(at(3, t), at(9, t));
    for (int t = 0; t < 16; ++t) {
      EXPECT_EQ(at(1, t), at(17, t));
      EXPECT_EQ(at(1, t), at(19, t));
      if (pal) {
        EXPECT_EQ(at(13, t), at(1, t)) << t;
      }
    }
  }
}

TEST_F(layout_test, OutsideItsTableNothingIsWritten) {
  screen(720, 480, 0);
  // Each pair is a mode and tile with no table entry: modes 20, -1 and 99, tile 16 of sixteen,
  // tile 6 of six, tile 1 of a single picture, tile 2 of the two-tile layout, and a negative tile.
  const int cases[][2] = {{20, 0}, {-1, 0}, {1, 16}, {4, 6}, {0, 1}, {7, 2}, {2, -1}, {99, 3}};
  for (const auto& c : cases) {
    int x = -7, y = -7, w = -7, lx = -7, ly = -7;
    EXPECT_EQ(get_tile_osd_pos(c[0], c[1], &x, &y, &w, &lx, &ly), -1);
    // All five outputs must keep their fill: 5 × -7 = -35.
    EXPECT_EQ(x + y + w + lx + ly, -35) << c[0] << " " << c[1];
  }
}

TEST_F(layout_test, TheLogoIsCentredInTheTilesCell) {
  screen(720, 480, 0);
  int lw = 0, lh = 0;
  bmp_get_size(&lw, &lh, live_logo());
  // A zero-sized logo would make the centring check trivially true.
  ASSERT_GT(lw, 0);
  int x = 0, y = 0, lx = -7, ly = -7;
  // Tile 4 of the nine-split: anchor (262, 266), cells 232 wide and 160 high.
  get_tile_osd_pos(2, 4, &x, &y, nullptr, &lx, &ly);
  // For example, a 100 × 40 logo gives lx = 262 - 20 + 66 = 308 and ly = 266 + 50 - 160 + 60 =
  // 216.
  EXPECT_EQ(lx, 262 - 20 + (232 - lw) / 2);
  EXPECT_EQ(ly, 266 + 50 - 160 + (160 - lh) / 2);
  // Layouts without empty logo tiles leave the logo outputs.
  lx = ly = -7;
  get_tile_osd_pos(1, 4, &x, &y, nullptr, &lx, &ly);
  // Both logo outputs untouched: 2 × -7.
  EXPECT_EQ(lx + ly, -14);
}

TEST_F(layout_test, PlaybackAndShortTitleTiles) {
  screen(720, 480, 0);
  struct row {
    int mode;
    const char* playback;  // one character per tile
    const char* shortened;
  };
  const row rows[] = {
      {0, "0", "0"},
      {1, "0000000000000000", "1111111111111111"},
      {2, "000000000", "000000000"},
      {5, "0000000", "0001111"},
      {6, "00000000", "01111111"},
      {8, "0", "0"},
      {9, "1111", "0000"},
      {10, "011011001", "000000000"},
      {11, "1", "0"},
      {12, "111111111", "000000000"},
      {13, "1111111111111111", "1111111111111111"},
      {14, "011011001", "000000000"},
      {15, "10", "00"},
      {16, "000000000", "000000000"},
      {17, "0000000001000000", "1111111111111111"},
      {18, "000000001", "000000000"},
      {19, "1111111111111111", "1111111111111111"},
  };
  // The loop runs to the length of the playback string, so both strings of a row must be equally
  // long.
  for (const row& r : rows)
    for (int t = 0; r.playback[t]; ++t) {
      EXPECT_EQ(is_playback_tile(r.mode, t), r.playback[t] - '0') << r.mode << " " << t;
      EXPECT_EQ(is_short_title_tile(r.mode, t), r.shortened[t] - '0') << r.mode << " " << t;
    }
  // With pb_channel 1, mode 18 moves its playback tile from 8 to 4.
  getconf_monitoring_ptr()->pb_channel = 1;
  EXPECT_EQ(is_playback_tile(18, 4), 1);
  EXPECT_EQ(is_playback_tile(18, 8), 0);
}

// The date and time texts equal python's strftime of gmtime, with a local
// zone far from UTC in force.
TEST(format_date_time_test, EqualsPythonStrftimeOfGmtime) {
  DVR_REQUIRE_HOST_TOOL("python3");
  // With a zone nine hours from UTC in force, any use of local time would fail against the gmtime
  // texts.
  test_local_zone zone("JST-9");
  const time_t times[] = {1178143860, 0, 43200, 946684799, 1700000000, 2147483647, 1583020800};
  const char* const dates[] = {"%Y-%m-%d", "%d-%m-%Y", "%m-%d-%Y"};
  const char* const times_f[] = {"%H:%M:%S", "%I:%M:%S %p"};
  std::string code = "import time\nfor t in [";
  for (time_t t : times) code += std::to_string(static_cast<long long>(t)) + ",";
  code += "]:\n for d in ['%Y-%m-%d','%d-%m-%Y','%m-%d-%Y']:\n  for f in ['%H:%M:%S','%I:%M:%S %p']:\n";
  code += "   print(time.strftime(d, time.gmtime(t)) + '|' + time.strftime(f, time.gmtime(t)))\n";
  std::string out;
  ASSERT_EQ(test_run({"python3", "-c", code}, &out), 0);
  const std::vector<std::string> want = test_lines(out);
  // Seven times × three date formats × two time formats = 42 lines.
  ASSERT_EQ(want.size(), sizeof times / sizeof times[0] * 6);
  size_t i = 0;
  for (time_t t : times)
    for (int d = 0; d < 3; ++d)
      for (int f = 0; f < 2; ++f) {
        char date[DATE_TIME_TEXT], time[DATE_TIME_TEXT];
        // d and f are indexes into the date formats (0 to 2) and the time formats (0 to 1).
        format_date_time(d, f, t, date, time);
        EXPECT_EQ(std::string(date) + "|" + time, want[i++]) << t << " " << dates[d] << " " << times_f[f];
      }
}

TEST(format_date_time_test, FormatsOutsideTheTablesCountAsZero) {
  char date[DATE_TIME_TEXT], time[DATE_TIME_TEXT];
  format_date_time(1, 1, 1178143860, date, time);
  EXPECT_STREQ(date, "02-05-2007");
  EXPECT_STREQ(time, "10:11:00 PM");
  // Indexes past the end or negative in either position fall back to format 0 for both texts.
  const int bad[][2] = {{3, 2}, {-1, -1}, {1000, 7}};
  for (const auto& b : bad) {
    format_date_time(b[0], b[1], 1178143860, date, time);
    EXPECT_STREQ(date, "2007-05-02");
    EXPECT_STREQ(time, "22:11:00");
  }
  // A null date buffer is accepted and the time text is still written.
  format_date_time(0, 0, 0, nullptr, time);
  EXPECT_STREQ(time, "00:00:00");
}

class border_test : public layout_test {
 protected:
  // Runs of one screen row after the borders are drawn on a cleared screen.
  std::string row(int y, int x0, int x1) {
    // The answer is runs of the form "colour*count", separated by spaces; an empty answer gives an
    // empty string.
    const auto a = probe({"row " + std::to_string(y) + " " + std::to_string(x0) + " " + std::to_string(x1)});
    return a.empty() ? "" : a[0];
  }
};

TEST_F(border_test, SixteenPlaybackTilesShareTheirLines) {
  screen(720, 480, 0);
  osg_clear_screen();
  // The runs sum to the width: 6 + 2 + 169 + 2 + 174 + 2 + 174 + 2 + 174 + 2 + 13 = 720.
  draw_split_borders(0, 2);
  // Columns 6, 177, 353, 529, 705 and the next of each.
  EXPECT_EQ(row(180, 0, 719),
            "eeeeee*6 777777*2 eeeeee*169 777777*2 eeeeee*174 777777*2 eeeeee*174 777777*2 eeeeee*174 777777*2 "
            "eeeeee*13");
  // Tile (1, 1) spans (177, 124) to (354, 237).
  const auto a = probe(
      {"pixel 177 124", "pixel 354 237", "pixel 355 238", "count 179 126 174 110 777777", "count 0 0 720 480 777777"});
  ASSERT_EQ(a.size(), 5u);
  EXPECT_EQ(a[0], "777777");
  EXPECT_EQ(a[1], "777777");
  EXPECT_EQ(a[2], "eeeeee");
  // The inside of the tile, (179, 126) to (352, 235), holds no line pixels.
  EXPECT_EQ(a[3], "0");
  // 5 columns of 2 over the grid's height and 5 rows of 2 over its width,
  // less the crossings counted twice.
  const int h = 460 - 12 + 1, w = 706 - 6 + 1;
  // 10 × 449 + 10 × 701 - 100 = 11400. Each of the 25 crossings is a 2 × 2 block that the column
  // and row terms both count.
  EXPECT_EQ(a[4], std::to_string(5 * 2 * h + 5 * 2 * w - 25 * 4));
}

TEST_F(border_test, LiveOutlineAndOnePictureByScreen) {
  struct c {
    int w, h, pal, monitor_out, frame, value, y;
    const char* runs;  // the row from x 0 to 19 and from w - 20 to w - 1
  };
  const c cases[] = {
      {640, 480, 0, 0, 1, 7, 200, "eeeeee*12 777777*2 eeeeee*6|eeeeee*15 777777*2 eeeeee*3"},
      {640, 480, 0, 0, 1, 1, 200, "eeeeee*12 777777*2 eeeeee*6|eeeeee*18 777777*2"},
      {720, 480, 0, 0, 1, 1, 200, "eeeeee*5 777777*2 eeeeee*13|eeeeee*9 777777*2 eeeeee*9"},
      {720, 576, 1, 0, 1, 7, 200, "eeeeee*5 777777*2 eeeeee*13|eeeeee*7 777777*2 eeeeee*11"},
      {800, 600, 1, 0, 1, 1, 200, "eeeeee*3 777777*2 eeeeee*15|eeeeee*18 777777*2"},
      {800, 600, 0, 0, 1, 1, 200, "777777*2 eeeeee*18|eeeeee*16 777777*2 eeeeee*2"},
      // one playback picture at 720 PAL: right boundary 707 on TV, 709 on VGA
      {720, 576, 1, 0, 0, 5, 200, "eeeeee*8 777777*2 eeeeee*10|eeeeee*7 777777*2 eeeeee*11"},
      {720, 576, 1, 1, 0, 5, 200, "eeeeee*8 777777*2 eeeeee*10|eeeeee*9 777777*2 eeeeee*9"},
  };
  // Every case clears first, so only the borders of that case show. For example, at 640 with value
  // 7 the right line lies at x 635 and 636, and with value 1 at x 638 and 639.
  for (const c& k : cases) {
    screen(k.w, k.h, k.pal, k.monitor_out);
    osg_clear_screen();
    draw_split_borders(k.frame, k.value);
    EXPECT_EQ(row(k.y, 0, 19) + "|" + row(k.y, k.w - 20, k.w - 1), k.runs)
        << k.w << "x" << k.h << " frame " << k.frame << " value " << k.value;
  }
  // The live outline at 720 PAL starts at line 4 in the two-tile layout.
  screen(720, 576, 1);
  osg_clear_screen();
  draw_split_borders(1, 7);
  // The outline is two rows thick: rows 4 and 5 are grey, rows 3 and 6 are not.
  const auto a = probe({"pixel 100 3", "pixel 100 4", "pixel 100 5", "pixel 100 6"});
  EXPECT_EQ(a, (std::vector<std::string>{"eeeeee", "777777", "777777", "eeeeee"}));
}

}  // namespace
