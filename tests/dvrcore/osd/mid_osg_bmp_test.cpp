// BMP reading, pixel drawing with the transparent colour, and the bitmap
// cache, on the simulated chip.  Pictures are made by bmp_fixtures.py
// (python3-pil and struct); the reference decoder is python3-pil.
#include "mid_osg_bmp.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mid_osg_draw.h"
#include "mid_osg_tvia.h"
#include "osd_fixture.h"
#include "test_screen.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

// Script run by test_python both to write the fixture pictures ("write") and to check decoded
// dumps against its own decoder ("compare").
constexpr char kFixtures[] = "tests/dvrcore/osd/bmp_fixtures.py";

// Adds to osd_test the three helpers the tests below share: the fixture writer, a single-query
// probe and a full pixel dump.
class bmp_test : public osd_test {
 protected:
  // Writes the test pictures into the sandbox's /root/bmp.
  void write_fixtures() {
    // Callers check HasFatalFailure and IsSkipped right after this call, because a failure or skip
    // inside a helper does not end the test body.
    DVR_REQUIRE_HOST_TOOL("python3");
    test_python(kFixtures, {"write", sb_.host("/root/bmp")});
  }
  // Sends one query and returns its one answer, or an empty string when no answer comes back, so a
  // comparison fails instead of reading past the end.
  std::string probe1(const std::string& q, int area = 0) {
    const auto a = probe({q}, area);
    return a.empty() ? "" : a[0];
  }
  // Every pixel of a held picture, top row first.
  static std::vector<uint32_t> pixels(const bmp_image* img) {
    // Rows are read in order, then columns, through bmp_pixel. Two pictures of the same size
    // therefore compare equal only when every pixel matches, whatever bit depth each was stored
    // in.
    std::vector<uint32_t> v;
    for (int y = 0; y < img->header.height; ++y)
      for (int x = 0; x < img->header.width; ++x) v.push_back(bmp_pixel(img, x, y));
    return v;
  }
};

// Each set holds one pattern saved at several bit depths and header forms. The first picture's
// pixels are the reference for the others, both as decoded and as drawn.
TEST_F(bmp_test, EveryDepthDecodesAndDrawsAlike) {
  start(720, 480, 0);
  write_fixtures();
  if (HasFatalFailure() || IsSkipped()) return;
  // A black background keeps drawn pixels apart from untouched ones in the row runs.
  osg_fill_rect(0, 0, 720, 480, OSG_BLACK, 1);
  struct set {
    std::vector<const char*> names;
    int w, h;
  };
  // Each set pairs its file names with the width and height that every one of them must report.
  const set sets[] = {{{"depth_24.bmp", "depth_8.bmp", "depth_4.bmp", "depth_1.bmp"}, 13, 7},
                      {{"rich_24.bmp", "rich_8.bmp", "rich_4.bmp", "v5_24.bmp", "v5_8.bmp"}, 11, 5}};
  // Each set is drawn on its own band: the first set at y 10 and the second at y 30. The step of
  // 20 is taller than either picture.
  int y = 10;
  for (const set& s : sets) {
    std::vector<uint32_t> first;
    std::vector<std::string> rows;
    for (size_t i = 0; i < s.names.size(); ++i) {
      SCOPED_TRACE(s.names[i]);
      bmp_image* img = read_bmp(s.names[i]);
      ASSERT_NE(img, nullptr);
      int w = 0, h = 0;
      bmp_get_size(&w, &h, img);
      EXPECT_EQ(w, s.w);
      EXPECT_EQ(h, s.h);
      bmp_get_size(nullptr, &h, img);  // either output may be left out
      // The held buffer has bmp_row_length(w) entries per row and h rows; for 13 x 7 that is 7 *
      // bmp_row_length(13).
      EXPECT_EQ(img->pixels.size(), size_t(bmp_row_length(w)) * size_t(h));
      // The first picture sets the reference, so the check below holds trivially for i 0 and
      // compares every later depth against it.
      if (i == 0) first = pixels(img);
      EXPECT_EQ(pixels(img), first);
      // Copies sit 30 pixels apart at x 20, 50, 80 and so on, which is wider than either picture.
      draw_bmp(20 + int(i) * 30, y, img);
      bmp_free(img);
      for (int r = 0; r < s.h; ++r)
        rows.push_back("row " + std::to_string(y + r) + " " + std::to_string(20 + i * 30) + " " +
                       std::to_string(20 + i * 30 + s.w - 1));
    }
    // On the screen every copy shows the same runs of colours.
    const auto a = probe(rows);
    // Answers come back in query order, so line r of picture i is at a[i * s.h + r].
    ASSERT_EQ(a.size(), rows.size());
    for (size_t i = 1; i < s.names.size(); ++i)
      for (int r = 0; r < s.h; ++r) EXPECT_EQ(a[i * s.h + r], a[r]) << s.names[i] << " line " << r;
    // Moves the next set down to its own band.
    y += 20;
  }
  // The two-colour picture's colours where the pattern puts them.
  EXPECT_EQ(probe1("pixel 20 10"), "1080f0");  // (0, 0): x*x + 3y = 0
  EXPECT_EQ(probe1("pixel 21 10"), "c02030");
}

TEST_F(bmp_test, EveryPictureOfTheSystemDecodesAsPythonPilDoes) {
  start(720, 480, 0);
  DVR_REQUIRE_HOST_TOOL("python3");
  // mkdir must succeed, which fails if the directory already exists, so the dumps compared are
  // only the ones written here.
  const std::string dumps = sb_.root() + "/dumps";
  ASSERT_EQ(::mkdir(dumps.c_str(), 0755), 0);
  DIR* d = opendir(sb_.host("/root/bmp").c_str());
  ASSERT_NE(d, nullptr);
  int count = 0;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    // Keeps only names ending in ".bmp" with at least one character before the suffix; this also
    // drops "." and "..".
    if (name.size() < 5 || name.substr(name.size() - 4) != ".bmp") continue;
    bmp_image* img = read_bmp(name.c_str());
    ASSERT_NE(img, nullptr) << name;
    FILE* f = std::fopen((dumps + "/" + name + ".rgb").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Each dump is a text line "width height" followed by 3 bytes per pixel, top row first. The
    // bytes are red, green and blue, taken from bits 23..16, 15..8 and 7..0.
    std::fprintf(f, "%d %d\n", img->header.width, img->header.height);
    for (uint32_t p : pixels(img)) {
      const unsigned char rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
      std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
    bmp_free(img);
    ++count;
  }
  closedir(d);
  // The directory must hold at least the table's pictures; any extra .bmp files are counted too.
  EXPECT_GE(count, BMP_TABLE_SIZE);
  // The script must print "ok" and the number of dumps, for example "ok 20\n" for 20 pictures.
  EXPECT_EQ(test_python(kFixtures, {"compare", sb_.host("/root/bmp"), dumps}), "ok " + std::to_string(count) + "\n");
}

TEST_F(bmp_test, MalformedFilesGiveNone) {
  start(720, 480, 0);
  write_fixtures();
  if (HasFatalFailure() || IsSkipped()) return;
  const char* const bad[] = {"bad_text.bmp",       "bad_short.bmp",   "bad_width0.bmp",     "bad_width_negative.bmp",
                             "bad_top_down.bmp",   "bad_height0.bmp", "bad_huge.bmp",       "bad_depth16.bmp",
                             "bad_depth32.bmp",    "bad_rle8.bmp",    "bad_os2_header.bmp", "bad_truncated24.bmp",
                             "bad_truncated8.bmp", "bad_palette.bmp", "bad_colours.bmp",    "bad_offset.bmp"};
  // Every malformed name must give null from read_bmp and must leave the black screen untouched
  // through draw_bmp_file.
  osg_fill_rect(0, 0, 720, 480, OSG_BLACK, 1);
  for (const char* name : bad) {
    SCOPED_TRACE(name);
    EXPECT_EQ(read_bmp(name), nullptr);
    draw_bmp_file(100, 100, name);
  }
  // 720 * 480 = 345600, so every pixel being black shows that none of the draws left a trace.
  EXPECT_EQ(probe1("colours 0 0 720 480"), "000000:345600");
  // Names that do not fit a path are refused.
  EXPECT_EQ(read_bmp(std::string(300, 'a').c_str()), nullptr);
  // A null name is refused as well.
  EXPECT_EQ(read_bmp(nullptr), nullptr);
}

TEST_F(bmp_test, AMissingFileIsReportedOnceWhenDrawn) {
  start(720, 480, 0);
  ::testing::internal::CaptureStderr();
  // Both calls meet the same missing file, yet the captured stderr must hold the message exactly
  // once.
  EXPECT_EQ(read_bmp("no_such.bmp"), nullptr);
  draw_bmp_file(0, 0, "no_such.bmp");
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The message names the full path under /root/bmp.
  const std::string line = "*** OSG : read_bmp(): BMP File /root/bmp/no_such.bmp Open Failuar!\n";
  ASSERT_NE(err.find(line), std::string::npos) << err;
  // Searching again from one past the first match finds nothing only when there is a single copy.
  EXPECT_EQ(err.find(line, err.find(line) + 1), std::string::npos) << "reported twice: " << err;
  // A line of 56 asterisks must also be printed.
  EXPECT_NE(err.find(std::string(56, '*') + "\n"), std::string::npos);
}

TEST_F(bmp_test, AMissingFileAtStartEndsTheProgramWith62) {
  start(720, 480, 0);
  // The first name exists, so the failure comes at the second entry. EXPECT_EXIT runs each call in
  // a child process that must exit with 62 and print matching text.
  const char* names[] = {"top_bar.bmp", "no_such.bmp"};
  EXPECT_EXIT(loadbmp2vm(names, 2), ::testing::ExitedWithCode(62), "no_such.bmp Open Failuar");
  EXPECT_EXIT(read_bmp_required("no_such.bmp"), ::testing::ExitedWithCode(62), "Open Failuar");
}

TEST_F(bmp_test, DrawBmpLeavesMagentaTheCacheCopiesIt) {
  start(720, 480, 0);
  // fan_fail.bmp (6) is 32 x 32 with 2 x 2 magenta corners.
  int w = 0, h = 0;
  // Table index 6 is fan_fail.bmp, as the comment above states.
  cached_bmp_size(&w, &h, 6);
  ASSERT_EQ(w, 32);
  ASSERT_EQ(h, 32);
  // A distinct fill shows through wherever the file draw treats a pixel as transparent.
  osg_fill_rect(0, 0, 720, 480, 0x123456, 1);
  draw_bmp_file(100, 100, "fan_fail.bmp");
  draw_cached_bmp(200, 100, 6);
  // Each 2 x 2 "colours" query covers one corner: top left at 100,100 and bottom right at 130,130,
  // which is 100 + 32 - 2. The cached copy uses the same corners at x 200.
  const auto a = probe({"colours 100 100 2 2", "colours 130 130 2 2", "colours 200 100 2 2", "colours 230 130 2 2",
                        "pixel 110 110", "pixel 210 110", "colours 100 100 32 32"});
  ASSERT_EQ(a.size(), 7u);
  EXPECT_EQ(a[0], "123456:4");
  EXPECT_EQ(a[1], "123456:4");
  EXPECT_EQ(a[2], "ff00ff:4");
  EXPECT_EQ(a[3], "ff00ff:4");
  EXPECT_EQ(a[4], a[5]);  // the same picture inside the corners
  // No magenta remains anywhere in the copy drawn from the file.
  EXPECT_EQ(a[6].find("ff00ff"), std::string::npos);
}

TEST_F(bmp_test, TheCacheHoldsEveryMenuBitmapAsItsFileShowsIt) {
  // Each cached rectangle, copied to the screen, shows the file's pixels.
  start(720, 480, 0);
  int loaded = 0;
  // Each table picture is read again from its file and compared pixel by pixel with its rectangle
  // in the bitmap area of video memory.
  for (int i = 0; i < BMP_TABLE_SIZE; ++i) {
    SCOPED_TRACE(bmp_name_table[i]);
    bmp_image* img = read_bmp(bmp_name_table[i]);
    ASSERT_NE(img, nullptr);
    const bmp_rect& r = bmp_cache_rect[i];
    ASSERT_EQ(r.width, img->header.width);
    ASSERT_EQ(r.height, img->header.height);
    ASSERT_LE(r.x + r.width, 720);
    ASSERT_LE(r.y + r.height, BMP_CACHE_LINES);
    const uint8_t* area = osg_video_memory() + osg_area_offset(OSG_AREA_BITMAPS);
    bool same = true;
    for (int y = 0; y < r.height && same; ++y)
      for (int x = 0; x < r.width && same; ++x) {
        // The area stores 720 pixels per line at 3 bytes each, with byte 2 red and byte 0 blue.
        // The bytes are reassembled as 0xRRGGBB before comparing with bmp_pixel.
        const uint8_t* p = area + (size_t(r.y + y) * 720 + size_t(r.x + x)) * 3;
        same = (uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]) == bmp_pixel(img, x, y);
      }
    EXPECT_TRUE(same);
    bmp_free(img);
    ++loaded;
  }
  EXPECT_EQ(loaded, BMP_TABLE_SIZE);
  // Unknown numbers draw nothing and measure 0.
  int w = 7, h = 7;
  // BMP_TABLE_SIZE is one past the last valid number.
  cached_bmp_size(&w, &h, BMP_TABLE_SIZE);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  // A null width is accepted; entry 0 is 40 lines high.
  cached_bmp_size(nullptr, &h, 0);
  EXPECT_EQ(h, 40);
  // Numbers out of range on either side must return without drawing.
  draw_cached_bmp(0, 0, -1);
  draw_cached_bmp(0, 0, BMP_TABLE_SIZE);
}

TEST_F(bmp_test, ANonBmpAmongTheTableLeavesAnEmptyRectangle) {
  start(720, 480, 0);
  test_sandbox::write_file(sb_.host("/root/bmp/key.bmp"), "not a picture\n");
  // The count of pictures loaded is one short because key.bmp is now plain text.
  EXPECT_EQ(loadbmp2vm(bmp_name_table, BMP_TABLE_SIZE), BMP_TABLE_SIZE - 1);
  const bmp_rect& r = bmp_cache_rect[13];
  // Slot 13 is the replaced file. OR-ing its fields checks all four for zero at once.
  EXPECT_EQ(r.x | r.y | r.width | r.height, 0);
  osg_fill_rect(0, 0, 720, 480, 0x123456, 1);
  // Drawing the empty slot must change no pixel.
  draw_cached_bmp(10, 10, 13);
  EXPECT_EQ(probe1("colours 0 0 720 480"), "123456:345600");
  // The width starts at -1 so that 0 proves it was written; the height output is left null.
  int w = -1;
  cached_bmp_size(&w, nullptr, 13);
  EXPECT_EQ(w, 0);
}

TEST_F(bmp_test, WideBitmapsKeepTheirMiddleOnAShelfOfTheirOwn) {
  start(640, 480, 0);
  write_fixtures();
  if (HasFatalFailure() || IsSkipped()) return;
  const char* names[] = {"pack_small.bmp", "pack_bar.bmp", "pack_small.bmp"};
  // On this 640-wide screen the bar is stored cut to 640 columns, on its own shelf at x 0 and y
  // 10. The next small picture starts a new shelf below it.
  ASSERT_EQ(loadbmp2vm(names, 3), 3);
  EXPECT_EQ(bmp_cache_rect[0].x, 0);
  EXPECT_EQ(bmp_cache_rect[1].x, 0);
  EXPECT_EQ(bmp_cache_rect[1].y, 10);
  EXPECT_EQ(bmp_cache_rect[1].width, 640);
  EXPECT_EQ(bmp_cache_rect[1].height, 6);
  EXPECT_EQ(bmp_cache_rect[2].y, 16);  // a new shelf after the wide one
  EXPECT_EQ(bmp_cache_rect[2].x, 0);
  // The bar's pixel x is (x % 256, x / 256 * 80, y * 40): the cached row
  // begins at the bar's column 40 and ends at its column 679.
  const auto a = probe({"pixel 0 10", "pixel 639 10", "pixel 639 15", "pixel 30 0", "pixel 0 16"}, OSG_AREA_BITMAPS);
  ASSERT_EQ(a.size(), 5u);
  // Cached column 0 is bar column 40 on row 0: 40 % 256 = 0x28, 40 / 256 * 80 = 0 and 0 * 40 = 0,
  // which gives 0x280000.
  EXPECT_EQ(a[0], test_rgb(0x280000));
  // Bar column 679 gives red 679 % 256 = 167 and green 679 / 256 * 80 = 160.
  EXPECT_EQ(a[1], test_rgb(uint32_t(679 % 256) << 16 | uint32_t(679 / 256 * 80) << 8));
  // The bar's last row is y 5, so blue is 5 * 40 = 200.
  EXPECT_EQ(a[2], test_rgb(uint32_t(679 % 256) << 16 | uint32_t(679 / 256 * 80) << 8 | 200));
  // The third picture was not placed on the first shelf next to the first small one.
  EXPECT_NE(a[3], test_rgb(0x0AC80A));  // nothing right of the first small one
  // It starts the shelf at 0,16 instead.
  EXPECT_EQ(a[4], test_rgb(0x0AC80A));
}

TEST_F(bmp_test, ShelvesMayEndOnTheLastCacheLine) {
  start(720, 480, 0);
  write_fixtures();
  if (HasFatalFailure() || IsSkipped()) return;
  const char* names[] = {"pack_half.bmp", "pack_half.bmp", "pack_line.bmp"};
  // Loading only the first two names fills the cache lines exactly.
  EXPECT_EQ(loadbmp2vm(names, 2), 2);
  EXPECT_EQ(bmp_cache_rect[1].y + bmp_cache_rect[1].height, 480);
  // A third picture cannot fit, and the stated assertion must fail; the regex escapes its
  // parentheses and plus sign.
  EXPECT_DEATH(loadbmp2vm(names, 3), "Assertion `\\(y\\+height\\)<480' failed");
}

}  // namespace
