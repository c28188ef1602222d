// Windows BMP pictures as the boot picture program reads and draws them: 1,
// 4 and 8 bits per pixel with a palette, or 24 bits, bottom row first.  A
// picture is read whole into a record of 24-bit rows (blue, green, red) and
// drawn pixel by pixel, upright, onto a screen that takes one pixel at a
// time (the display kit's put-pixel, or a test's memory).
//
// Unlike the display's own BMP loader (the OSD's), this reader takes the
// pixel data from byte 54 (after the palette), not from the file header's
// data offset, as the pictures of the boot have always been read.
//
// What the reader refuses besides the broken files: sides of 0, below 0 or
// beyond SPLASH_BMP_MAX_SIDE, depths other than 1, 4, 8 and 24, and a 24-bit
// picture whose image size is 0 or shorter than its rows.  Drawing skips
// every position outside the screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr int SPLASH_BMP_MAX_SIDE = 8192;
constexpr long SPLASH_BMP_INFO_AT = 14;  // the info header follows the 14-byte file header
constexpr long SPLASH_BMP_DATA_AT = 54;  // palette, then pixels: 14 + 40
constexpr size_t SPLASH_BMP_INFO_SIZE = 40;

// The info header's ten 32-bit words, in their file order (little-endian).
struct splash_bmp_info {
  uint32_t size;
  int32_t width;
  int32_t height;
  uint16_t planes;
  uint16_t bit_count;
  uint32_t compression;  // copied, not used
  uint32_t size_image;   // bytes of pixel data (24-bit pictures are read by it)
  int32_t x_pels_per_meter;
  int32_t y_pels_per_meter;
  uint32_t clr_used;
  uint32_t clr_important;
};

// A picture read by read_bmp_file.
struct splash_bmp {
  splash_bmp_info info;
  uint8_t* palette;  // 2^bits entries of blue, green, red, reserved; null for 24-bit pictures
  uint32_t stride;   // bytes per row of `pixels`: width x 3 rounded up to 4
  size_t bytes;      // bytes of `pixels`: stride x height
  uint8_t* pixels;   // rows of blue, green, red, bottom row first
};

// Bytes of a BMP row of `width` pixels at `bits` per pixel: whole bytes,
// rounded up to a multiple of 4.
uint32_t splash_bmp_row_bytes(int32_t width, int bits);

// Reads a picture (a board path, mapped by the file seam).  Failures print
// their text on the error stream and give null; a file whose pixel data ends
// early ("Fail to read bmp data.") gives the record as far as it was filled
// (the rest black).  Release the record with free_bmp_image.
splash_bmp* read_bmp_file(const char* path);
// The same on an open stream (`name` for the messages); the stream stays open.
splash_bmp* read_bmp_stream(FILE* f, const char* name);
void free_bmp_image(splash_bmp* img);

// A screen that takes one pixel at a time (colour 0xRRGGBB).
class splash_screen {
 public:
  virtual ~splash_screen() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
  virtual void put_pixel(int x, int y, uint32_t rgb) = 0;
};

// Draws the picture with its top-left corner at (x0, y0): screen row y0 + i
// takes record row height - 1 - i.  Positions outside the screen are skipped.
void draw_bmp_image(splash_screen& screen, int x0, int y0, const splash_bmp* img);

// Reads the picture and draws it centred horizontally, 50 pixels above the
// bottom edge: x0 = (W - width) / 2, y0 = H - (height + 50); prints
// "DISK BMP : x = %d, y = %d" on the error stream.  1 drawn, 0 when the
// picture cannot be read.
int show_disk_bmp(splash_screen& screen, const char* path);
