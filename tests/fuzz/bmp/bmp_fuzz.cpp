// BMP files as the root file system may hold them: any bytes are decoded
// without reading outside the input, and a picture that decodes has the
// size its header gives, within the sides the reader takes, with whole
// 24-bit rows.
#include <cstdint>

#include "fuzz_support.h"
#include "mid_osg_bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bmp_image* img = bmp_decode(data, size, "fuzz.bmp");
  if (!img) return 0;
  int w = 0, h = 0;
  bmp_get_size(&w, &h, img);
  fuzz_check(w > 0 && h > 0 && w <= BMP_MAX_SIDE && h <= BMP_MAX_SIDE, "sides within the reader's limits");
  fuzz_check(img->pixels.size() == size_t(bmp_row_length(w)) * size_t(h), "whole 24-bit rows");
  const int bits = img->header.bits_per_pixel;
  fuzz_check(bits == 1 || bits == 4 || bits == 8 || bits == 24, "a depth the reader takes");
  fuzz_check(img->palette.size() == (bits < 24 ? (size_t(4) << bits) : 0), "a full palette below 24 bits");
  uint32_t sum = 0;
  for (int y = 0; y < h; ++y) sum += bmp_pixel(img, w - 1, y);
  (void)sum;
  bmp_free(img);
  return 0;
}
