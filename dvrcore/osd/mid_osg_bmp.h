// Bitmaps of the on-screen display and the bitmap cache.
//
// Every picture the OSD shows is a Windows BMP file in /root/bmp (delivered
// with the root file system).  read_bmp holds one in memory as 24-bit rows,
// whatever its depth (1, 4, 8 or 24 bits per pixel); draw_bmp puts it on
// the visible plane pixel by pixel, leaving magenta (0xFF00FF) pixels
// unchanged.  At start the 101 menu bitmaps of bmp_name_table are packed
// into the bitmap cache (video-memory area 3, mid_osg_tvia.h) in shelves,
// and draw_cached_bmp copies one to the screen with the 2D engine by its
// number - a plain copy, magenta included.
//
// A missing file at start (the cache, the live icons) ends the program with
// code 62; one missing when it is drawn is reported once and not drawn.  A
// file that is not a BMP this reader takes (depth other than 1, 4, 8 or 24,
// compression, a side of 0, negative width, top-down rows, a side above
// 4096, truncated data) is reported and gives none.
//
// Threads: the cache is filled once by the display set-up before any other
// thread draws; afterwards it is only read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The file's 40-byte information header as stored (the first 40 bytes of a
// longer header).
struct bmp_info_header {
  uint32_t size;
  int32_t width;
  int32_t height;
  uint16_t planes;
  uint16_t bits_per_pixel;
  uint32_t compression;
  uint32_t image_size;
  int32_t x_resolution;
  int32_t y_resolution;
  uint32_t colours_used;
  uint32_t important_colours;
};
static_assert(sizeof(bmp_info_header) == 40, "BMP information header");

// One BMP held in memory.  `palette`: the file's colour table (blue, green,
// red, reserved per entry, 2^depth entries, those the file does not give
// black), only for depths below 24.  `pixels`: 24-bit rows (blue, green,
// red), each padded to a multiple of 4 bytes, bottom row first.
struct bmp_image {
  bmp_info_header header;
  std::vector<uint8_t> palette;
  std::vector<uint8_t> pixels;
};

// Bytes of one 24-bit pixel row of a picture `width` pixels wide.
constexpr int bmp_row_length(int width) { return (width * 3 + 3) & ~3; }

// Largest width and height read_bmp takes.
constexpr int BMP_MAX_SIDE = 4096;

// Reads "/root/bmp/<name>".  None (null) when the file is not a BMP it
// takes; a missing file is reported (once per name) and gives none.
bmp_image* read_bmp(const char* name);
// The same for pictures the program cannot run without: a missing file ends
// the program (62).
bmp_image* read_bmp_required(const char* name);
// Decodes the bytes of a BMP file (what read_bmp does once the file is
// read); `name` names it in messages.  None for a file it does not take.
bmp_image* bmp_decode(const uint8_t* data, size_t size, const char* name);
// Size of a held picture; either output may be null.
void bmp_get_size(int* width, int* height, const bmp_image* image);
// Frees a picture made by read_bmp (null is ignored).
void bmp_free(bmp_image* image);
// Colour 0xRRGGBB of pixel (x, y), y counted from the top.
uint32_t bmp_pixel(const bmp_image* image, int x, int y);

// Draws a held picture with its top-left corner at (x, y) of the visible
// plane, leaving magenta pixels unchanged.
void draw_bmp(int x, int y, const bmp_image* image);
// read_bmp, draw_bmp, bmp_free: nothing is drawn when the file cannot be read.
void draw_bmp_file(int x, int y, const char* name);

// The cached menu bitmaps, by number.
constexpr int BMP_TABLE_SIZE = 101;
constexpr int BMP_CHECK_NO = 80;   // "check_no.bmp": an empty check box
constexpr int BMP_CHECK_YES = 81;  // "check_yes.bmp": a ticked one
extern const char* const bmp_name_table[BMP_TABLE_SIZE];

// Lines of the bitmap cache.
constexpr int BMP_CACHE_LINES = 480;

// A bitmap's place in the cache; all 0 for one that could not be read.
struct bmp_rect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};
extern bmp_rect bmp_cache_rect[BMP_TABLE_SIZE];

// Packs the pictures `names[0..count)` (at most BMP_TABLE_SIZE) into the
// cache in shelves as wide as the usable width, left to right and top to
// bottom in order, and fills bmp_cache_rect.  A picture wider than the usable
// width gets a shelf of its own and keeps only the middle of each row.  A
// missing file ends the program (62); pictures that overflow the 480 lines
// end it too.  Returns the number of pictures loaded.
int loadbmp2vm(const char* const* names, int count);

// Copies cached bitmap `number` to (x, y) of the visible plane and waits for
// the engine; nothing for an unknown or unloaded number.
void draw_cached_bmp(int x, int y, int number);
// The cached rectangle's size (0 for an unknown number); either output may
// be null.
void cached_bmp_size(int* width, int* height, int number);
