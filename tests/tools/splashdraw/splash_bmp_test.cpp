// The boot picture program's reader and drawer: positions, palettes, the bit
// order and row strides of 1-bit pictures, refused files, and pictures of
// every depth written by python3-pil (4-bit ones by struct, which Pillow
// cannot write) compared pixel for pixel with Pillow's own decoding.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "plat_endian.h"
#include "splash_bmp.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

// A screen in memory that remembers every pixel put and every position
// outside it.
class memory_screen : public splash_screen {
 public:
  memory_screen(int w, int h) : w_(w), h_(h), px_(size_t(w) * size_t(h), kUnset) {}
  int width() const override { return w_; }
  int height() const override { return h_; }
  void put_pixel(int x, int y, uint32_t rgb) override {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) {
      ++outside;
      return;
    }
    px_[size_t(y) * size_t(w_) + size_t(x)] = rgb;
    ++puts;
  }
  uint32_t at(int x, int y) const { return px_[size_t(y) * size_t(w_) + size_t(x)]; }
  static constexpr uint32_t kUnset = 0xFF000000;
  int puts = 0, outside = 0;

 private:
  int w_, h_;
  std::vector<uint32_t> px_;
};

// A BMP file as the format lays it out: 14-byte file header, 40-byte info
// header, palette, rows bottom first, each padded to 4 bytes.  `rows` holds
// the packed row bytes (without padding), bottom row first.
std::string make_bmp(int w, int h, int bits, const std::vector<uint32_t>& palette_rgb,
                     const std::vector<std::string>& rows, uint32_t size_image = UINT32_MAX) {
  const uint32_t stride = ((uint32_t(w) * uint32_t(bits) + 7) / 8 + 3) / 4 * 4;
  std::string data;
  for (const auto& r : rows) {
    std::string row = r;
    row.resize(stride, '\0');
    data += row;
  }
  std::string pal;
  for (uint32_t c : palette_rgb) {
    pal += static_cast<char>(c & 0xFF);  // blue
    pal += static_cast<char>((c >> 8) & 0xFF);
    pal += static_cast<char>((c >> 16) & 0xFF);
    pal += '\0';
  }
  uint8_t head[54] = {'B', 'M'};
  put_le32(head + 2, uint32_t(54 + pal.size() + data.size()));
  put_le32(head + 10, uint32_t(54 + pal.size()));
  put_le32(head + 14, 40);
  put_le32(head + 18, uint32_t(w));
  put_le32(head + 22, uint32_t(h));
  put_le16(head + 26, 1);
  put_le16(head + 28, uint32_t(bits));
  put_le32(head + 34, size_image == UINT32_MAX ? uint32_t(data.size()) : size_image);
  return std::string(reinterpret_cast<char*>(head), sizeof head) + pal + data;
}

std::vector<uint32_t> grey_palette(int entries) {
  std::vector<uint32_t> p;
  for (int i = 0; i < entries; ++i) p.push_back(uint32_t(i) * 0x010101u);
  return p;
}

splash_bmp* read_text(const std::string& bytes, const char* name = "t.bmp") {
  FILE* f = ::fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
  if (!f) return nullptr;
  splash_bmp* img = read_bmp_stream(f, name);
  std::fclose(f);
  return img;
}

}  // namespace

// A 200 x 100 picture on a 720 x 480 screen: centred, 50 pixels above the
// bottom edge, drawn upright (the file's first row is the screen's last).
TEST(SplashBmp, ShownCentredAboveTheBottomEdge) {
  test_sandbox sb(false);
  std::vector<std::string> rows;
  for (int r = 0; r < 100; ++r) {
    std::string row;
    for (int x = 0; x < 200; ++x) row += std::string{static_cast<char>(x), static_cast<char>(r), 0x40};
    rows.push_back(row);
  }
  test_sandbox::write_file(sb.host("/root/bmp/p.bmp"), make_bmp(200, 100, 24, {}, rows));
  memory_screen screen(720, 480);
  testing::internal::CaptureStderr();
  EXPECT_EQ(show_disk_bmp(screen, "/root/bmp/p.bmp"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "DISK BMP : x = 260, y = 330\n");
  EXPECT_EQ(screen.puts, 200 * 100);
  EXPECT_EQ(screen.outside, 0);
  // Screen row 330 + i shows file row 99 - i; blue = x, green = file row.
  EXPECT_EQ(screen.at(260, 330), 0x406300u);
  EXPECT_EQ(screen.at(459, 429), 0x4000C7u);
  EXPECT_EQ(screen.at(259, 330), memory_screen::kUnset);
  EXPECT_EQ(screen.at(260, 329), memory_screen::kUnset);
  EXPECT_EQ(screen.at(460, 429), memory_screen::kUnset);
  EXPECT_EQ(screen.at(260, 430), memory_screen::kUnset);
}

// Palette pictures: the value of a pixel picks its palette entry (blue,
// green, red in the file), drawn as 0xRRGGBB.
TEST(SplashBmp, EightBitPaletteEntry) {
  std::vector<uint32_t> pal = grey_palette(256);
  pal[5] = 0x302010;  // red 0x30, green 0x20, blue 0x10
  splash_bmp* img = read_text(make_bmp(3, 1, 8, pal, {std::string("\x05\x00\x05", 3)}));
  ASSERT_NE(img, nullptr);
  memory_screen screen(4, 1);
  draw_bmp_image(screen, 0, 0, img);
  EXPECT_EQ(screen.at(0, 0), 0x302010u);
  EXPECT_EQ(screen.at(1, 0), 0x000000u);
  EXPECT_EQ(screen.at(2, 0), 0x302010u);
  EXPECT_EQ(img->stride, 12u);  // output rows of 3 x 3 bytes, padded to 4
  free_bmp_image(img);
}

// 1-bit pictures: bits from the most significant one down, rows at a stride
// of whole bytes rounded up to 4 (10 pixels: 2 bytes in 4; 33: 5 in 8).
TEST(SplashBmp, OneBitRowsAndBitOrder) {
  EXPECT_EQ(splash_bmp_row_bytes(10, 1), 4u);
  EXPECT_EQ(splash_bmp_row_bytes(33, 1), 8u);
  EXPECT_EQ(splash_bmp_row_bytes(3, 24), 12u);
  EXPECT_EQ(splash_bmp_row_bytes(5, 4), 4u);
  const std::vector<uint32_t> pal = {0x000000, 0xFFFFFF};
  struct {
    int width;
    std::vector<std::string> rows;  // bottom first
  } cases[] = {
      // Row 0: 1011 0000 01.. ; row 1: all ones.
      {10, {std::string("\xB0\x40", 2), std::string("\xFF\xC0", 2)}},
      // 33 pixels: only the last one set in row 0, only the first in row 1.
      {33, {std::string("\x00\x00\x00\x00\x80", 5), std::string("\x80\x00\x00\x00\x00", 5)}},
  };
  for (const auto& c : cases) {
    splash_bmp* img = read_text(make_bmp(c.width, 2, 1, pal, c.rows));
    ASSERT_NE(img, nullptr) << c.width;
    memory_screen screen(40, 2);
    draw_bmp_image(screen, 0, 0, img);
    for (int fr = 0; fr < 2; ++fr)
      for (int x = 0; x < c.width; ++x) {
        const uint8_t byte = static_cast<uint8_t>(c.rows[size_t(fr)][size_t(x / 8)]);
        const uint32_t want = (byte >> (7 - x % 8)) & 1 ? 0xFFFFFFu : 0u;
        EXPECT_EQ(screen.at(x, 1 - fr), want) << c.width << " row " << fr << " x " << x;
      }
    EXPECT_EQ(screen.puts, 2 * c.width);
    free_bmp_image(img);
  }
}

// Files that are not drawn: each with the reader's own text.
TEST(SplashBmp, RefusedFiles) {
  const std::string good = make_bmp(4, 2, 24, {}, {std::string(12, 'a'), std::string(12, 'b')});
  std::string ba = good;
  ba[1] = 'A';
  std::string wide = good;
  put_le32(reinterpret_cast<uint8_t*>(&wide[18]), 8193);
  std::string flat = good;
  put_le32(reinterpret_cast<uint8_t*>(&flat[22]), 0);
  std::string deep = good;
  put_le16(reinterpret_cast<uint8_t*>(&deep[28]), 32);
  struct {
    const char* what;
    std::string bytes;
    const char* text;
  } cases[] = {
      {"short header", good.substr(0, 15), "Fail to read BITMAPFILEHEADER."},
      {"BA", ba, "\"t.bmp\" file is not bitmap format."},
      {"short info", good.substr(0, 40), "Fail to read BITMAPINFOHEADER."},
      {"too wide", wide, "is not drawn"},
      {"no rows", flat, "is not drawn"},
      {"32 bits", deep, "bits per pixel are not drawn"},
      {"image size 0", make_bmp(4, 2, 24, {}, {std::string(12, 'a'), std::string(12, 'b')}, 0), "does not hold"},
      {"image size short", make_bmp(4, 2, 24, {}, {std::string(12, 'a'), std::string(12, 'b')}, 16), "does not hold"},
      {"pixels cut", good.substr(0, good.size() - 1), "Fail to read bits data."},
      {"palette cut", make_bmp(4, 1, 8, grey_palette(256), {"abcd"}).substr(0, 54 + 100),
       "Fail to read BITMAPINFOHEADER."},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    splash_bmp* img = read_text(c.bytes);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(img, nullptr) << c.what;
    EXPECT_NE(err.find(c.text), std::string::npos) << c.what << ": " << err;
    free_bmp_image(img);
  }
  memory_screen screen(720, 480);
  testing::internal::CaptureStderr();
  EXPECT_EQ(show_disk_bmp(screen, "/no/such.bmp"), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Can't open /no/such.bmp file."), std::string::npos);
  EXPECT_EQ(screen.puts, 0);
}

// A palette picture whose pixel rows end early is drawn as far as it was
// read; the rest stays black.
TEST(SplashBmp, CutPaletteRowsKeepWhatWasRead) {
  const std::vector<uint32_t> pal = {0x000000, 0xFFFFFF};
  const std::string full = make_bmp(8, 2, 1, pal, {"\xFF", "\xFF"});
  testing::internal::CaptureStderr();
  splash_bmp* img = read_text(full.substr(0, 54 + 8 + 4));  // the bottom row only
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Fail to read bmp data."), std::string::npos);
  ASSERT_NE(img, nullptr);
  memory_screen screen(8, 2);
  draw_bmp_image(screen, 0, 0, img);
  EXPECT_EQ(screen.at(0, 1), 0xFFFFFFu);
  EXPECT_EQ(screen.at(0, 0), 0u);
  free_bmp_image(img);
}

// A picture larger than the screen, or placed partly off it, is drawn where
// it falls on the screen and nowhere else.
TEST(SplashBmp, PositionsOffTheScreenAreSkipped) {
  std::vector<std::string> rows(30, std::string(30 * 3, '\x11'));
  splash_bmp* img = read_text(make_bmp(30, 30, 24, {}, rows));
  ASSERT_NE(img, nullptr);
  memory_screen screen(20, 10);
  testing::internal::CaptureStderr();
  draw_bmp_image(screen, -5, -25, img);  // rows 25..29 land on screen rows 0..4
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(screen.outside, 0);
  EXPECT_EQ(screen.puts, 20 * 5);
  EXPECT_EQ(screen.at(19, 4), 0x111111u);
  EXPECT_EQ(screen.at(0, 5), memory_screen::kUnset);
  free_bmp_image(img);
}

// Pictures of every depth: Pillow writes the 1-, 8- and 24-bit ones (struct
// the 4-bit one) and decodes each; the drawing at (x0, y0) matches its
// decoding pixel for pixel.
TEST(SplashBmp, MatchesPillowAtEveryDepth) {
  DVR_REQUIRE_HOST_TOOL("python3");
  test_sandbox sb(false);
  const std::string dir = sb.host("/root/bmp");
  std::string out;
  ASSERT_EQ(test_run({"python3", std::string(DVR_SOURCE_DIR) + "/tests/tools/splashdraw/make_test_bmps.py", dir}, &out),
            0)
      << out;
  const struct {
    const char* name;
    int w, h;
  } pics[] = {{"d1.bmp", 37, 11}, {"d4.bmp", 23, 9}, {"d8.bmp", 41, 13}, {"d24.bmp", 29, 7}};
  for (const auto& p : pics) {
    const std::string want = test_sandbox::read_file(dir + "/" + p.name + ".rgb");
    ASSERT_EQ(want.size(), size_t(p.w) * size_t(p.h) * 3) << p.name;
    memory_screen screen(720, 480);
    testing::internal::CaptureStderr();
    ASSERT_EQ(show_disk_bmp(screen, ("/root/bmp/" + std::string(p.name)).c_str()), 1) << p.name;
    testing::internal::GetCapturedStderr();
    const int x0 = (720 - p.w) / 2, y0 = 480 - (p.h + 50);
    int wrong = 0;
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) {
        const uint8_t* c = reinterpret_cast<const uint8_t*>(want.data()) + (size_t(y) * size_t(p.w) + size_t(x)) * 3;
        const uint32_t rgb = uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
        if (screen.at(x0 + x, y0 + y) != rgb) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << p.name;
    EXPECT_EQ(screen.puts, p.w * p.h) << p.name;
  }
}
