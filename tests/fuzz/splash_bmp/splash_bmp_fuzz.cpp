// The boot picture program's BMP reader and drawer on any bytes: a picture
// that is read has sides and a depth it takes, rows it holds whole, and
// drawing it at a position chosen by the input onto a 720 x 480 screen
// writes inside the screen only.  The first 4 bytes are the position (two
// signed 16-bit values), the rest the file.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "splash_bmp.h"

namespace {

class fake_screen : public splash_screen {
 public:
  int width() const override { return kW; }
  int height() const override { return kH; }
  void put_pixel(int x, int y, uint32_t rgb) override {
    fuzz_check(x >= 0 && y >= 0 && x < kW && y < kH, "put-pixel inside the screen");
    px_[size_t(y) * kW + size_t(x)] = rgb;
  }
  static constexpr int kW = 720, kH = 480;

 private:
  std::vector<uint32_t> px_ = std::vector<uint32_t>(size_t(kW) * kH);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input in(data, size);
  const int x0 = static_cast<int16_t>(in.u16());
  const int y0 = static_cast<int16_t>(in.u16());
  std::string file = in.rest();
  FILE* f = ::fmemopen(file.empty() ? nullptr : &file[0], file.size(), "rb");
  if (!f) return 0;
  splash_bmp* img = read_bmp_stream(f, "fuzz.bmp");
  std::fclose(f);
  if (!img) return 0;
  const int w = img->info.width, h = img->info.height, bits = img->info.bit_count;
  fuzz_check(w >= 1 && h >= 1 && w <= SPLASH_BMP_MAX_SIDE && h <= SPLASH_BMP_MAX_SIDE, "sides the reader takes");
  fuzz_check(bits == 1 || bits == 4 || bits == 8 || bits == 24, "a depth the reader takes");
  fuzz_check((bits == 24) == (img->palette == nullptr), "a palette below 24 bits only");
  fuzz_check(img->stride == splash_bmp_row_bytes(w, 24) && img->bytes == size_t(img->stride) * size_t(h),
             "whole 24-bit rows");
  static fake_screen screen;  // one screen for every input: nothing of it is checked between them
  draw_bmp_image(screen, x0, y0, img);
  free_bmp_image(img);
  return 0;
}
