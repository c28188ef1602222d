/*
 * Implements the RGB frame's constructor, rectangle fill and clipped copy, plus the area-averaging
 * scaler; all of them work on packed 3-byte pixels addressed through at(). Clipping in fill and
 * put lets callers pass rectangles partly or wholly outside the frame without checks of their own.
 */
#include "sim_picture.h"

#include <algorithm>

// Negative sizes clamp to 0, giving an empty frame whose loops never run.
sim_rgb_frame::sim_rgb_frame(int w, int h, uint32_t colour) : width(std::max(w, 0)), height(std::max(h, 0)) {
  rgb.resize(size_t(width) * size_t(height) * 3);
  fill(0, 0, width, height, colour);
}

void sim_rgb_frame::fill(int x, int y, int w, int h, uint32_t colour) {
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + w, width), y1 = std::min(y + h, height);
  // 0xRRGGBB splits into bytes in R, G, B order, the order each triplet is stored in.
  const uint8_t c[3] = {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)};
  for (int r = y0; r < y1; ++r)
    for (int col = x0; col < x1; ++col) std::copy(c, c + 3, at(col, r));
}

void sim_rgb_frame::put(int x, int y, const sim_rgb_frame& pic) {
  const int x0 = std::max(x, 0), x1 = std::min(x + pic.width, width);
  // No horizontal overlap, e.g. x = -20 with a 10-wide picture gives x0 = 0, x1 = -10.
  if (x0 >= x1) return;
  // Each row copies from the clipped start inside pic: put at x = -3 copies from pic column 3 onto
  // frame column 0.
  for (int r = std::max(y, 0); r < std::min(y + pic.height, height); ++r)
    std::copy(pic.at(x0 - x, r - y), pic.at(x0 - x, r - y) + size_t(x1 - x0) * 3, at(x0, r));
}

sim_rgb_frame sim_picture_scale(const sim_rgb_frame& in, int width, int height) {
  sim_rgb_frame out(width, height);
  // An empty source leaves the output all black (colour 0).
  if (in.width <= 0 || in.height <= 0) return out;
  for (int y = 0; y < out.height; ++y) {
    // The source lines and columns that fall into this pixel (one at least:
    // an enlarged picture repeats its pixels).
    const int sy0 = int(int64_t(y) * in.height / out.height);
    // Shrinking 10 rows to 4, y = 1 gives sy0 = 2 and sy1 = 5, so rows 2 to 4 are averaged;
    // enlarging 2 rows to 5, y = 1 gives 0 and 0, raised to 1, so row 0 alone.
    const int sy1 = std::max(sy0 + 1, int(int64_t(y + 1) * in.height / out.height));
    for (int x = 0; x < out.width; ++x) {
      const int sx0 = int(int64_t(x) * in.width / out.width);
      const int sx1 = std::max(sx0 + 1, int(int64_t(x + 1) * in.width / out.width));
      unsigned sum[3] = {0, 0, 0};
      for (int sy = sy0; sy < sy1; ++sy)
        for (int sx = sx0; sx < sx1; ++sx)
          for (int c = 0; c < 3; ++c) sum[c] += in.at(sx, sy)[c];
      // The number of source pixels averaged, at least 1, so the division below never divides by
      // zero.
      const unsigned n = unsigned((sy1 - sy0) * (sx1 - sx0));
      // Adding n / 2 rounds to nearest: a sum of 5 over n = 2 gives 3, not 2.
      for (int c = 0; c < 3; ++c) out.at(x, y)[c] = uint8_t((sum[c] + n / 2) / n);
    }
  }
  return out;
}
