// Pictures of the simulated board's video: MPEG-4 Part 2 pictures decoded
// with Debian's FFmpeg libraries (libavcodec, scaled with libswscale) into
// RGB rectangles, and the rectangles put together into a frame.  A build
// without the libraries (the board build's library root has none) decodes
// nothing: its video shows no pictures.
#pragma once

#include <cstdint>
#include <vector>

// width × height RGB triplets, row after row.
struct sim_rgb_frame {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;

  sim_rgb_frame() = default;
  // A frame of one colour (0xRRGGBB).
  sim_rgb_frame(int w, int h, uint32_t colour = 0);
  uint8_t* at(int x, int y) { return rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3; }
  const uint8_t* at(int x, int y) const { return rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3; }
  // Fills the rectangle (clipped to the frame) with one colour.
  void fill(int x, int y, int w, int h, uint32_t colour);
  // Copies `pic` with its top left corner at (x, y), clipped to the frame.
  void put(int x, int y, const sim_rgb_frame& pic);
};

// One coded picture: its elementary-stream bytes (an I-picture with the
// headers in front of it).
using sim_coded = std::vector<uint8_t>;

// True when this build decodes pictures.
bool sim_picture_available();

// Decodes `coded` (pictures in coding order, beginning with an I-picture
// that carries its headers) and scales the picture at position `index` in
// display order to width × height (at least 1 × 1) into `out`.  0, or -1
// when that picture did not come out of the decoder (or nothing decodes).
int sim_picture_decode(const std::vector<const sim_coded*>& coded, int index, int width, int height,
                       sim_rgb_frame* out);

// Scales `in` to width × height (area averaging where it shrinks).
sim_rgb_frame sim_picture_scale(const sim_rgb_frame& in, int width, int height);
