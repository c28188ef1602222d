// PNG writer of the simulated board, over libpng.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "sim_display.h"

namespace {
void on_png_error(png_structp png, png_const_charp msg) {
  auto* err = static_cast<std::string*>(png_get_error_ptr(png));
  if (err) *err = std::string("png: ") + msg;
  png_longjmp(png, 1);
}
void on_png_warning(png_structp, png_const_charp) {}

// Encodes the picture into `f`.  libpng reports its errors by a long jump
// back here (its message already in *err): this function holds no object
// with a destructor, and nothing below the jump holds a resource it would
// skip.
int encode(FILE* f, int width, int height, const uint8_t* rgb, std::string* err) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, err, on_png_error, on_png_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return -2;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return -1;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, rgb + size_t(y) * size_t(width) * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return 0;
}
}  // namespace

bool sim_png_available() { return true; }

int sim_png_write(const std::string& host_path, int width, int height, const std::vector<uint8_t>& rgb,
                  std::string* err) {
  if (width <= 0 || height <= 0 || rgb.size() < size_t(width) * size_t(height) * 3) {
    *err = "no picture";
    return -1;
  }
  FILE* f = std::fopen(host_path.c_str(), "wbe");
  if (!f) {
    *err = "cannot write " + host_path + ": " + std::strerror(errno);
    return -1;
  }
  const int r = encode(f, width, height, rgb.data(), err);
  if (r != 0) {
    std::fclose(f);
    if (r == -2) *err = "png: out of memory";
    return -1;
  }
  if (std::fclose(f) != 0) {
    *err = "cannot write " + host_path + ": " + std::strerror(errno);
    return -1;
  }
  return 0;
}
